#pragma once
// Game controllers: pads the system knows the layout of (read like XInput
// pads: button bits, triggers, sticks with y up) and other joysticks (read
// as raw buttons and a hat switch). Only the game-controller part of the
// library is started; nothing here needs a window or an event loop.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// XInput button bits.
enum PadButton : std::uint16_t {
    kPadUp = 0x0001,
    kPadDown = 0x0002,
    kPadLeft = 0x0004,
    kPadRight = 0x0008,
    kPadStart = 0x0010,
    kPadBack = 0x0020,
    kPadLeftThumb = 0x0040,
    kPadRightThumb = 0x0080,
    kPadLB = 0x0100,
    kPadRB = 0x0200,
    kPadA = 0x1000,
    kPadB = 0x2000,
    kPadX = 0x4000,
    kPadY = 0x8000,
};

struct PadReading {
    std::uint16_t buttons = 0;
    std::uint8_t leftTrigger = 0, rightTrigger = 0;
    std::int16_t leftX = 0, leftY = 0, rightX = 0, rightY = 0;
};

// Hat positions in hundredths of a degree clockwise from up; centred is
// 0xFFFFFFFF.
constexpr std::uint32_t kHatCentred = 0xFFFFFFFFu;

struct JoystickReading {
    std::uint32_t buttons = 0; // bit n: button n held (the first 32)
    std::uint32_t hat = kHatCentred;
};

class GamePads {
public:
    static constexpr int kPadSlots = 4;

    GamePads();
    ~GamePads();
    GamePads(const GamePads&) = delete;
    GamePads& operator=(const GamePads&) = delete;

    // Starts the controller subsystem and lists the joysticks that are not
    // known pads (once: later ones are not added). False with the reason
    // when the subsystem cannot start.
    bool Open(std::string* error = nullptr);
    void Close();
    bool IsOpen() const { return m_open; }
    // Reads every device once; known pads plugged in since take the first
    // free slot, unplugged ones free theirs.
    void Update();
    // Pad slot n (0 to 3): false when no pad is there.
    bool ReadPad(int n, PadReading& out) const;
    int GetJoystickCount() const;
    // False when the joystick cannot be read (unplugged).
    bool ReadJoystick(int i, JoystickReading& out) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    bool m_open = false;
};

} // namespace platform
