#pragma once
// What the driving keys of a running train read: the keyboard and pad 0 of
// the world the train runs in, the pad buttons a script disabled for the
// layout, and the edge latches that turn a held key into one step.
//
// Keys are asked for by virtual-key code; pad buttons of pad 0 by their
// XInput bit. A button a script disabled for the layout is not read.
#include <cstdint>

class CKZRSYSTrain;

// The edge latches of TrainRunState::keyEdges.
enum TrainKeyLatch : int {
    kLatchHome,
    kLatchInsert,
    kLatchLeft,
    kLatchRight,
    kLatchEnd,
    kLatchNotchDown, // up arrow
    kLatchNotchUp,   // down arrow
    kLatchPadB,
    kLatchPadY,
    kLatchPadUp,
    kLatchPadDown,
    kLatchPadBack,
    kLatchStickUp,
    kLatchStickDown,
};

// What the driving keys read: the keyboard and pad 0 through the input
// device, and Control and Shift as the interface sees them. The base reads
// no key and no pad, and Control and Shift from the frame's input; a run's
// world gives the input of its window (CRunWorld::DriveInput).
class CTrainDriveInput {
public:
    virtual ~CTrainDriveInput() = default;
    virtual bool IsKeyDown(int virtualKey) const;
    virtual std::uint16_t PadButtons() const;
    virtual std::int16_t PadLeftY() const;
    virtual bool InterfaceControl() const;
    virtual bool InterfaceShift() const;
};

// What the train's keys read: the installed input, else the input of the
// world the train runs in, else the base (no key). Null puts the worlds'
// own back; the caller keeps the object alive.
void SetTrainDriveInput(const CTrainDriveInput* input);
const CTrainDriveInput& GetTrainDriveInput(const CKZRSYSTrain& train);

// A driving button of pad 0: its XInput bit and its index in the layout's
// per-button flags.
struct DrivingPadButton {
    std::uint16_t bit;
    int flagIndex;
};
inline constexpr DrivingPadButton kPadButtonA{0x1000, 0}, kPadButtonB{0x2000, 1}, kPadButtonY{0x8000, 3},
    kPadButtonUp{0x0001, 4}, kPadButtonDown{0x0002, 5}, kPadButtonBack{0x0020, 11};

// Down on pad 0 and not disabled by the train's layout.
bool IsPadButtonDown(const CKZRSYSTrain& train, const CTrainDriveInput& input, DrivingPadButton button);
// Shift, Control and Alt all up.
bool KeysFree(const CTrainDriveInput& input);
// True on the frame the input goes down; the latch remembers it until it
// is up again.
bool TakeEdge(CKZRSYSTrain& train, TrainKeyLatch latch, bool down);
