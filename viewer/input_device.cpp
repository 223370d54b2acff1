// The input device: the keyboard snapshot through the key code table, the
// XInput pads and the other controllers.
#include "viewer/input_device.h"

#include <string>

#include "core/app/app_base.h"
#include "core/app/app_services.h"
#include "core/base/app_log.h"
#include "platform/input/game_pads.h"
#include "platform/input/keyboard_state.h"

namespace {

// Virtual key to the key code of the same key on a Japanese keyboard.
struct KeyCodeTable {
    std::array<std::int32_t, 256> code{};
    constexpr void Range(int firstKey, std::initializer_list<int> codes)
    {
        for (int c : codes)
            code[static_cast<std::size_t>(firstKey++)] = c;
    }
    constexpr KeyCodeTable()
    {
        for (auto [key, c] :
             {std::pair{8, 14}, {9, 15},   {13, 28},   {16, 42},  {17, 29},  {18, 56},  {19, 197}, {20, 58},
              {21, 112},        {25, 148}, {27, 1},    {28, 121}, {29, 123}, {32, 57},  {33, 201}, {34, 209},
              {35, 207},        {36, 199}, {37, 203},  {38, 200}, {39, 205}, {40, 208}, {45, 210}, {46, 211},
              {91, 219},        {92, 220}, {93, 221},  {95, 223}, {106, 55}, {107, 78}, {109, 74}, {110, 83},
              {111, 181},       {122, 87}, {123, 88},  {144, 69}, {145, 70}, {160, 42}, {161, 54}, {162, 29},
              {163, 157},       {164, 56}, {165, 184}, {187, 39}, {188, 51}, {189, 12}, {190, 52}, {191, 53},
              {219, 26},        {220, 43}, {221, 27},  {222, 144}})
            code[static_cast<std::size_t>(key)] = c;
        Range('0', {11, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        Range('A',
              {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44});
        Range(96, {82, 79, 80, 81, 75, 76, 77, 71, 72, 73});
        Range(112, {59, 60, 61, 62, 63, 64, 65, 66, 67, 68});
    }
};

constexpr KeyCodeTable kKeyCodes;

// The combined Shift, Ctrl and Alt codes follow from the sided ones.
constexpr bool IsCombinedModifier(int virtualKey)
{
    return virtualKey >= 16 && virtualKey <= 18;
}

// Whole stick values from -7864 to 7864 lie inside the dead zone.
constexpr float kDeadZone = 7864.0796f;

bool InDeadZone(std::int16_t x, std::int16_t y)
{
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    return fx > -kDeadZone && fx < kDeadZone && fy > -kDeadZone && fy < kDeadZone;
}

const GamepadState kNoPad{};

} // namespace

CInputDevice::CInputDevice() : m_gamePads(std::make_unique<platform::GamePads>())
{
    m_controllers.reserve(16);
}

CInputDevice::~CInputDevice()
{
    Release();
}

bool CInputDevice::Init(void* window, void* instance)
{
    (void)instance;
    m_window = window;
    m_keyState.fill(0);
    m_keyboardOpen = true;
    m_controllers.clear();
    std::string error;
    if (!m_gamePads->Open(&error)) {
        BootLog().PrintW(u"game controllers not available: %hs", error.c_str());
        return false;
    }
    for (int i = 0; i < m_gamePads->GetJoystickCount(); ++i)
        m_controllers.push_back(JoystickEntry{i, 0, 0});
    return true;
}

std::uint32_t CInputDevice::ControllerButtons(std::uint32_t raw, std::uint32_t hat)
{
    static constexpr std::uint32_t kButtonBits[8] = {0x1000, 0x2000, 0x4000, 0x8000, 0x100, 0x200, 0x20, 0x10};
    static constexpr std::uint32_t kHatBits[8] = {0x1, 0x9, 0x8, 0xA, 0x2, 0x6, 0x4, 0x5};
    std::uint32_t buttons = 0;
    for (int b = 0; b < 8; ++b)
        if (raw & (1u << b))
            buttons |= kButtonBits[b];
    if ((hat & 0xFFFF) != 0xFFFF) {
        const std::uint32_t s = hat / 4500;
        if (s < 8)
            buttons |= kHatBits[s];
    }
    return buttons;
}

void CInputDevice::ApplyDeadZone(GamepadState& pad)
{
    if (InDeadZone(pad.leftX, pad.leftY))
        pad.leftX = pad.leftY = 0;
    if (InDeadZone(pad.rightX, pad.rightY))
        pad.rightX = pad.rightY = 0;
    for (std::int16_t* v : {&pad.leftX, &pad.leftY, &pad.rightX, &pad.rightY})
        if (*v == 128)
            *v = 0;
}

void CInputDevice::Poll()
{
    m_gamePads->Update();
    for (JoystickEntry& entry : m_controllers) {
        entry.buttons = 0;
        platform::JoystickReading reading;
        // A controller that cannot be read reports nothing this frame.
        if (m_gamePads->ReadJoystick(entry.index, reading))
            entry.buttons = ControllerButtons(reading.buttons, reading.hat);
    }

    for (int n = 0; n < kPads; ++n) {
        GamepadState& pad = m_pads[static_cast<std::size_t>(n)];
        platform::PadReading reading;
        const bool connected = m_gamePads->ReadPad(n, reading);
        const std::uint32_t packet = pad.packetNumber;
        pad = GamepadState{};
        pad.connected = connected ? 1 : 0;
        if (!connected)
            continue;
        pad.buttons = reading.buttons;
        pad.leftTrigger = reading.leftTrigger;
        pad.rightTrigger = reading.rightTrigger;
        pad.leftX = reading.leftX;
        pad.leftY = reading.leftY;
        pad.rightX = reading.rightX;
        pad.rightY = reading.rightY;
        pad.packetNumber = packet + 1;
        ApplyDeadZone(pad);
    }

    if (!m_keyboardOpen)
        return;
    // Read whether the program counts as active or not: the window layer
    // only sees keys the window system gives the program's windows. Where
    // nothing hands the focus back (no window manager, focus left on the
    // root window when a focused window went away), keys still come to the
    // window under the pointer and are the user's keys for the program.
    platform::KeyboardState down;
    // A lost keyboard is tried again a few times, never without end; the
    // last state stays until a read succeeds.
    for (int attempt = 0; attempt < kMaxReacquire; ++attempt) {
        if (!platform::ReadKeyboardState(down))
            continue;
        m_keyState.fill(0);
        for (int vk = 0; vk < 256; ++vk) {
            const int code = kKeyCodes.code[static_cast<std::size_t>(vk)];
            if (down[static_cast<std::size_t>(vk)] && code && !IsCombinedModifier(vk))
                m_keyState[static_cast<std::size_t>(code)] = 0x80;
        }
        return;
    }
}

void CInputDevice::SetAcquire(bool flag)
{
    // Keys released while another program had the keyboard were never
    // seen: nothing stays held. Reading goes on (see Poll).
    if (!flag) {
        m_keyState.fill(0);
        platform::ClearKeyboardState();
    }
}

void CInputDevice::Release()
{
    m_controllers.clear();
    if (m_gamePads)
        m_gamePads->Close();
    m_pads.fill(GamepadState{});
    m_keyState.fill(0);
    m_keyboardOpen = false;
}

int CInputDevice::KeyCodeOf(int virtualKey)
{
    return virtualKey >= 0 && virtualKey < 256 ? kKeyCodes.code[static_cast<std::size_t>(virtualKey)] : 0;
}

bool CInputDevice::IsKeyDown(int virtualKey) const
{
    const int code = KeyCodeOf(virtualKey);
    if (!code)
        return false;
    auto at = [this](int c) { return (m_keyState[static_cast<std::size_t>(c)] & 0x80) != 0; };
    switch (virtualKey) {
    case 16:
        return at(42) || at(54);
    case 17:
        return at(29) || at(157);
    case 18:
        return at(56) || at(184);
    default:
        return at(code);
    }
}

bool CInputDevice::IsGamepadConnected(int n) const
{
    if (!m_controllers.empty())
        return n >= 0 && n < GetControllerCount();
    return n >= 0 && n < kPads && m_pads[static_cast<std::size_t>(n)].connected;
}

bool CInputDevice::Button(int n, std::uint32_t bit) const
{
    if (!m_controllers.empty())
        return n >= 0 && n < GetControllerCount() && (m_controllers[static_cast<std::size_t>(n)].buttons & bit);
    if (n < 0 || n >= kPads || !m_pads[static_cast<std::size_t>(n)].connected)
        return false;
    return m_pads[static_cast<std::size_t>(n)].buttons & bit;
}

const GamepadState& CInputDevice::GetGamepadState(int n) const
{
    return n >= 0 && n < kPads ? m_pads[static_cast<std::size_t>(n)] : kNoPad;
}

bool CInputDeviceCameraSource::IsPadButtonDown(CameraPadButton button) const
{
    switch (button) {
    case kPadA:
        return m_device.GetGamepadA(0);
    case kPadB:
        return m_device.GetGamepadB(0);
    case kPadX:
        return m_device.GetGamepadX(0);
    case kPadY:
        return m_device.GetGamepadY(0);
    case kPadLB:
        return m_device.GetGamepadLB(0);
    case kPadRB:
        return m_device.GetGamepadRB(0);
    }
    return false;
}

CInputDevice& GetInputDevice()
{
    static CInputDevice device;
    return device;
}

namespace {

class CInputDeviceService : public InputDeviceService {
public:
    void Init(void* windowHandle, void* instanceHandle) override
    {
        GetInputDevice().Init(windowHandle, instanceHandle);
    }
    void Release() override { GetInputDevice().Release(); }
    void Poll() override { GetInputDevice().Poll(); }
    void SetAcquire(bool flag) override { GetInputDevice().SetAcquire(flag); }
    bool IsKeyDown(int virtualKey) const override { return GetInputDevice().IsKeyDown(virtualKey); }
    bool GetGamepadSTART(int n) const override { return GetInputDevice().GetGamepadSTART(n); }
};

} // namespace

void InstallInputDeviceService()
{
    CAppBase::Get()->SetInputDevices(std::make_unique<CInputDeviceService>());
    static const CInputDeviceCameraSource cameraInput(GetInputDevice());
    SetCameraInputSource(&cameraInput);
}
