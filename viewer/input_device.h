#pragma once
// CInputDevice: the program's one reader of the keyboard and the game
// controllers for the running layout. Consumers ask by virtual-key code and
// by pad number; between two polls every answer comes from the same
// snapshot, so all consumers of a frame agree.
//
// Pads the system knows the layout of are read as XInput pads 0 to 3 (a
// pad plugged in later is picked up by the next poll). Other joysticks,
// listed once when the device opens, are "other controllers": while there
// is one, the button queries of pad n read other controller n (their
// buttons and hat translated into the same bits), and the stick queries
// still read the XInput record.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "layout/objects/base/run/camera_offset.h"

namespace platform {
class GamePads;
}

// The XINPUT_STATE layout and whether the pad answered at the last poll.
struct GamepadState {
    std::uint32_t packetNumber = 0;
    std::uint16_t buttons = 0;
    std::uint8_t leftTrigger = 0, rightTrigger = 0;
    std::int16_t leftX = 0, leftY = 0, rightX = 0, rightY = 0;
    std::uint8_t connected = 0;
};

struct JoystickEntry {
    int index = 0; // in the platform's list of other controllers
    std::uint8_t needsPolling = 0;
    std::uint32_t buttons = 0; // XInput bits, rebuilt at every poll
};

class CInputDevice {
public:
    static constexpr int kPads = 4;
    // A keyboard read that keeps failing is given up for the frame.
    static constexpr int kMaxReacquire = 3;

    CInputDevice();
    ~CInputDevice();
    CInputDevice(const CInputDevice&) = delete;
    CInputDevice& operator=(const CInputDevice&) = delete;

    // Opens the controllers; the keyboard comes from the window layer.
    // False when the controller subsystem cannot start (the keyboard still
    // works).
    bool Init(void* window, void* instance);
    // Reads every device once; once per frame, before anything else of it.
    void Poll();
    // Activation (true) and deactivation (false) of the program; a
    // deactivated program lets go of every key. Keys that still reach the
    // program's windows while it is not the active one are read.
    void SetAcquire(bool flag);
    void Release();

    bool IsKeyDown(int virtualKey) const;
    bool IsGamepadConnected(int n) const;
    bool GetGamepadUP(int n) const { return Button(n, 0x0001); }
    bool GetGamepadDOWN(int n) const { return Button(n, 0x0002); }
    bool GetGamepadLEFT(int n) const { return Button(n, 0x0004); }
    bool GetGamepadRIGHT(int n) const { return Button(n, 0x0008); }
    bool GetGamepadSTART(int n) const { return Button(n, 0x0010); }
    bool GetGamepadBACK(int n) const { return Button(n, 0x0020); }
    bool GetGamepadLB(int n) const { return Button(n, 0x0100); }
    bool GetGamepadRB(int n) const { return Button(n, 0x0200); }
    bool GetGamepadA(int n) const { return Button(n, 0x1000); }
    bool GetGamepadB(int n) const { return Button(n, 0x2000); }
    bool GetGamepadX(int n) const { return Button(n, 0x4000); }
    bool GetGamepadY(int n) const { return Button(n, 0x8000); }
    // The XInput record of pad n (an empty one outside 0 to 3).
    const GamepadState& GetGamepadState(int n) const;
    int GetControllerCount() const { return static_cast<int>(m_controllers.size()); }

    // The key code table: virtual key to the keyboard's key code, 0 for
    // none.
    static int KeyCodeOf(int virtualKey);
    // The XInput button bits of another controller's buttons 0 to 7 and
    // hat position (hundredths of a degree, 0xFFFFFFFF centred).
    static std::uint32_t ControllerButtons(std::uint32_t rawButtons, std::uint32_t hat);
    // The dead zone and the 128 rule on a pad's sticks.
    static void ApplyDeadZone(GamepadState& pad);

private:
    bool Button(int n, std::uint32_t bit) const;

    std::array<GamepadState, kPads> m_pads{};
    void* m_window = nullptr;
    std::array<std::uint8_t, 256> m_keyState{};
    bool m_keyboardOpen = false; // from Init to Release
    std::unique_ptr<platform::GamePads> m_gamePads;
    std::vector<JoystickEntry> m_controllers;
};

// An input device as the camera controllers read it: keys, and pad 0's
// buttons.
class CInputDeviceCameraSource final : public CCameraInputSource {
public:
    explicit CInputDeviceCameraSource(const CInputDevice& device) : m_device(device) {}
    bool IsKeyDown(int virtualKey) const override { return m_device.IsKeyDown(virtualKey); }
    bool IsPadButtonDown(CameraPadButton button) const override;

private:
    const CInputDevice& m_device;
};

CInputDevice& GetInputDevice();
// Makes the input device the application's (start-up, activation, the
// document window's poll) and the camera controllers' input.
void InstallInputDeviceService();
