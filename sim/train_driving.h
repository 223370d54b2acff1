#pragma once
// Driving the active train by keyboard and game pad: the notch model (how
// many power and brake notches, the speed each power notch pulls up to and
// where it stops pulling, a factor per notch), the per-frame key and pad
// handling in voltage mode (the arrows ramp the speed factor) and notch
// mode (the arrows step the notch, the notch drives the factor), the home,
// insert, end and space keys, and the small train operations behind them
// and behind the train's event commands.
//
// Keys are asked for by virtual-key code; pad buttons of pad 0 by their
// XInput bit. A button a script disabled for the layout is not read.
//
// Index
//   [SECTION] Input
//   [SECTION] Notch data and settings
//   [SECTION] Keys
#include <cstdint>
#include <string_view>

class CKZRSYSTrain;

// [SECTION] Input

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

class CTrainDriving {
public:
    static constexpr int kMinNotches = 2;
    static constexpr int kMaxNotches = 16;
    static constexpr double kStickThreshold = 32000.0;
    static constexpr std::int32_t kSoundPriority = 1000;

    // [SECTION] Notch data and settings
    static void BuildNotchTable(CKZRSYSTrain& train);
    // Counts clamped to 2..16, the notch pulled into the range, every notch
    // factor 1.0, the tables rebuilt.
    static void SetNotchACC(CKZRSYSTrain& train, int count);
    static void SetNotchBRK(CKZRSYSTrain& train, int count);
    static void SetNotchFactor(CKZRSYSTrain& train, int notch, double factor);
    static double GetNotchFactor(const CKZRSYSTrain& train, int notch);
    static void SetCurrentNotch(CKZRSYSTrain& train, int notch);
    // False (nothing changed) outside 1..ACC, a speed outside 0..maximum
    // or a threshold outside 0..maximum + 10.
    static bool SetNotchSpeed(CKZRSYSTrain& train, int notch, double speed, double threshold);
    // Halts the train (status 3); only 0 and 1 are stored.
    static void SetInputMode(CKZRSYSTrain& train, int mode);
    static void SetSpeedFactor(CKZRSYSTrain& train, double accFactor, double brkFactor);
    static void SetSoundPlayMode(CKZRSYSTrain& train, int mode);
    // At most 63 bytes of the text and 23 units of its wide form, each cut
    // between characters.
    static void SetTrainNumberUtf8(CKZRSYSTrain& train, std::string_view text);
    static void SetTrainNumberWide(CKZRSYSTrain& train, const char16_t* text);
    // Whistle 0 or 1 of the front car.
    static void PlayHorn(CKZRSYSTrain& train, int number);

    // [SECTION] Keys
    // One frame of the active train's keys; always false, so the viewer's
    // own keys are handled after it.
    static bool ProcessFocusKeys(CKZRSYSTrain& train);
    static bool ProcessFocusKeys(CKZRSYSTrain& train, const CTrainDriveInput& input);
    // The factor after one notch-mode step of dn (notches) and dt (coasting)
    // seconds, not yet clamped.
    static double NotchStep(const CKZRSYSTrain& train, double factor, double dn, double dt);
};
