// Injected keys and virtual controllers for tests.
#include "platform/input/input_testing.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <SDL.h>

#include <map>
#include <memory>

#include "platform/input/keys.h"
#include "platform/windows/window_qt.h"

namespace platform {
namespace {

// Lets tests act as keyboard, application state and game controllers without any hardware. Keys
// are translated from virtual-key codes into Qt key events and delivered directly to a widget.
// Controllers are SDL virtual devices: attaching one returns an id, the setters use that id to
// change its buttons, axes or hat, and detaching ends it. A changed value becomes visible to
// GamePads at its next Update, and a setter given an unknown id does nothing.
struct KeyInfo {
    int qtKey;
    unsigned symbol;
    Qt::KeyboardModifiers keypad;
};

// Translates a virtual-key code into the Qt key and the X key symbol. Left and right Shift,
// Control and Alt share a Qt key, so only the symbol tells them apart; the code without a side
// counts as left. An unlisted code gives zeros, and SendKeyForTesting still sends its event.
KeyInfo KeyFor(int vk)
{
    switch (vk) {
    case VK_SHIFT:
    case VK_LSHIFT:
        return {Qt::Key_Shift, 0xFFE1, {}};
    case VK_RSHIFT:
        return {Qt::Key_Shift, 0xFFE2, {}};
    case VK_CONTROL:
    case VK_LCONTROL:
        return {Qt::Key_Control, 0xFFE3, {}};
    case VK_RCONTROL:
        return {Qt::Key_Control, 0xFFE4, {}};
    case VK_MENU:
    case VK_LMENU:
        return {Qt::Key_Alt, 0xFFE9, {}};
    case VK_RMENU:
        return {Qt::Key_Alt, 0xFFEA, {}};
    case VK_ESCAPE:
        return {Qt::Key_Escape, 0xFF1B, {}};
    case VK_SPACE:
        return {Qt::Key_Space, 0x20, {}};
    case VK_LEFT:
        return {Qt::Key_Left, 0xFF51, {}};
    case VK_UP:
        return {Qt::Key_Up, 0xFF52, {}};
    case VK_RIGHT:
        return {Qt::Key_Right, 0xFF53, {}};
    case VK_DOWN:
        return {Qt::Key_Down, 0xFF54, {}};
    default:
        break;
    }
    // Letters carry the lower-case symbol: 'C' gives Qt::Key_C and 'c'.
    if (vk >= 'A' && vk <= 'Z')
        return {Qt::Key_A + (vk - 'A'), static_cast<unsigned>('a' + (vk - 'A')), {}};
    if (vk >= '0' && vk <= '9')
        return {Qt::Key_0 + (vk - '0'), static_cast<unsigned>(vk), {}};
    // Keypad digits share the Qt keys of the top row and differ by symbol and modifier: VK_NUMPAD0
    // + 5 gives Qt::Key_5, 0xFFB5 and KeypadModifier.
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        return {Qt::Key_0 + (vk - VK_NUMPAD0), 0xFFB0u + unsigned(vk - VK_NUMPAD0), Qt::KeypadModifier};
    if (vk >= VK_F1 && vk < VK_F1 + 12)
        return {Qt::Key_F1 + (vk - VK_F1), 0xFFBEu + unsigned(vk - VK_F1), {}};
    return {0, 0, {}};
}

QWidget* KeyTarget()
{
    if (QWidget* focus = QApplication::focusWidget())
        return focus;
    static QWidget* target = nullptr;
    if (!target) {
        target = new QWidget;
        target->setAttribute(Qt::WA_DontShowOnScreen);
    }
    return target;
}

struct VirtualPad {
    VirtualPadKind kind;
    SDL_Joystick* joystick = nullptr;
};

// Attached devices by SDL instance id. Each entry holds the open handle that the setters write
// through, until DetachVirtualPadForTesting closes it.
std::map<int, VirtualPad>& Pads()
{
    static std::map<int, VirtualPad> pads;
    return pads;
}

} // namespace

void SendKeyForTesting(int virtualKey, bool down)
{
    detail::EnsureApplication();
    const KeyInfo info = KeyFor(virtualKey);
    // Scan codes only need to be one per key here.
    const unsigned scan = static_cast<unsigned>(virtualKey) + 8;
    // The keypad flag is the only modifier passed, so a Shift sent earlier does not appear in the
    // modifiers of later keys.
    QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, info.qtKey, info.keypad, scan, info.symbol, 0);
    // sendEvent delivers before it returns, so the event can live on the stack and a test can
    // check the effect at once.
    QApplication::sendEvent(KeyTarget(), &e);
}

void SetApplicationActiveForTesting(bool active)
{
    // The application object is the receiver below, so it must exist first.
    detail::EnsureApplication();
    QApplicationStateChangeEvent e(active ? Qt::ApplicationActive : Qt::ApplicationInactive);
    QApplication::sendEvent(QCoreApplication::instance(), &e);
}

int AttachVirtualPadForTesting(VirtualPadKind kind)
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return -1;
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    // The declared type decides where GamePads puts the device: a game controller gets a pad slot
    // at the next Update, while the other kind goes into the joystick list, which only Open fills,
    // so it must be attached before Open.
    if (kind == VirtualPadKind::KnownPad) {
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        // One bit for each axis SDL defines: 6 axes give (1 << 6) - 1 = 0x3F. The button mask is
        // built the same way.
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        desc.name = "Test pad";
    } else {
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = 2;
        desc.nbuttons = 8;
        desc.nhats = 1;
        desc.name = "Test joystick";
    }
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0)
        return -1;
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    if (!joystick)
        return -1;
    // The instance id is returned and not the device index, because indexes shift when another
    // device is attached or removed.
    const int id = SDL_JoystickInstanceID(joystick);
    Pads()[id] = VirtualPad{kind, joystick};
    return id;
}

void DetachVirtualPadForTesting(int id)
{
    auto found = Pads().find(id);
    // A second call with the same id ends here, so the subsystem start taken by the attach is not
    // given back twice.
    if (found == Pads().end())
        return;
    // SDL detaches by device index, so the current index is looked up from the id. The loop stops
    // after the detach because the indexes have then changed.
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    SDL_JoystickClose(found->second.joystick);
    Pads().erase(found);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void SetVirtualPadButtonsForTesting(int id, std::uint32_t buttons)
{
    auto found = Pads().find(id);
    if (found == Pads().end())
        return;
    SDL_Joystick* j = found->second.joystick;
    // The mask is the complete state: a clear bit releases its button. For a joystick, bit n is
    // button n, so 0x05 holds buttons 0 and 2, and bits from 8 up are ignored.
    if (found->second.kind == VirtualPadKind::Joystick) {
        for (int b = 0; b < 8; ++b)
            SDL_JoystickSetVirtualButton(j, b, (buttons >> b) & 1 ? SDL_PRESSED : SDL_RELEASED);
        return;
    }
    static constexpr struct {
        SDL_GameControllerButton button;
        std::uint32_t bit;
    } kBits[] = {
        {SDL_CONTROLLER_BUTTON_A, 0x1000},           {SDL_CONTROLLER_BUTTON_B, 0x2000},
        {SDL_CONTROLLER_BUTTON_X, 0x4000},           {SDL_CONTROLLER_BUTTON_Y, 0x8000},
        {SDL_CONTROLLER_BUTTON_BACK, 0x20},          {SDL_CONTROLLER_BUTTON_START, 0x10},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x40},     {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x80},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x100}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x200},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x1},        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x2},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x4},      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x8},
    };
    // A known pad takes the PadButton bits that ReadPad returns: 0x1010 holds A and Start and
    // releases the rest of the table.
    for (const auto& b : kBits)
        SDL_JoystickSetVirtualButton(j, b.button, (buttons & b.bit) ? SDL_PRESSED : SDL_RELEASED);
}

void SetVirtualPadAxisForTesting(int id, int axis, std::int16_t value)
{
    auto found = Pads().find(id);
    // The value is SDL's own, with y growing downwards: -32768 on the left stick's y axis is read
    // back by ReadPad as 32767.
    if (found != Pads().end())
        SDL_JoystickSetVirtualAxis(found->second.joystick, axis, value);
}

void SetVirtualPadHatForTesting(int id, std::uint32_t hat)
{
    auto found = Pads().find(id);
    if (found == Pads().end())
        return;
    static constexpr Uint8 kHats[8] = {SDL_HAT_UP,   SDL_HAT_RIGHTUP,  SDL_HAT_RIGHT, SDL_HAT_RIGHTDOWN,
                                       SDL_HAT_DOWN, SDL_HAT_LEFTDOWN, SDL_HAT_LEFT,  SDL_HAT_LEFTUP};
    // The angle is rounded down to a step of 45 degrees: 9000 / 4500 = 2 is right, and 5000 gives
    // 1, up and right. From 36000 on the index would leave the table, so the hat is centred.
    const Uint8 value = hat == 0xFFFFFFFFu || hat / 4500 >= 8 ? SDL_HAT_CENTERED : kHats[hat / 4500];
    SDL_JoystickSetVirtualHat(found->second.joystick, 0, value);
}

} // namespace platform
