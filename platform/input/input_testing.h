#pragma once
// Test support of the input layers: keys as the window system delivers
// them (with the key symbols and scan codes a real keyboard gives) and
// virtual game controllers that the controller layer finds like real ones.
#include <cstdint>

namespace platform {

// A key press or release by virtual-key code (the sided codes 160 to 165
// for the modifiers), sent to the program's focus window as the window
// system would.
void SendKeyForTesting(int virtualKey, bool down);
// The program stops (false) or starts (true) being the active application.
void SetApplicationActiveForTesting(bool active);

enum class VirtualPadKind {
    KnownPad, // a pad with the standard layout
    Joystick, // 8 buttons and a hat, no known layout
};

// Attaches a virtual controller; its id, or -1.
int AttachVirtualPadForTesting(VirtualPadKind kind);
void DetachVirtualPadForTesting(int id);
// Known pads: XInput button bits; joysticks: raw buttons 0 to 7.
void SetVirtualPadButtonsForTesting(int id, std::uint32_t buttons);
// Known pads: left x, left y, right x, right y, left trigger, right
// trigger, in the controller layer's own convention (y grows downwards).
void SetVirtualPadAxisForTesting(int id, int axis, std::int16_t value);
// Joysticks: hat in hundredths of a degree (0xFFFFFFFF centred).
void SetVirtualPadHatForTesting(int id, std::uint32_t hat);

} // namespace platform
