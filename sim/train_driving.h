#pragma once
// Driving the active train by keyboard and game pad: the notch model (how
// many power and brake notches, the speed each power notch pulls up to and
// where it stops pulling, a factor per notch), the per-frame key and pad
// handling in voltage mode (the arrows ramp the speed factor) and notch
// mode (the arrows step the notch, the notch drives the factor), the home,
// insert, end and space keys, and the small train operations behind them
// and behind the train's event commands.
//
// The keys and pad buttons are read through the drive input
// (train_drive_input.h).
//
// Index
//   [SECTION] Notch data and settings
//   [SECTION] Keys
#include <cstdint>
#include <string_view>

#include "sim/train_drive_input.h"

class CKZRSYSTrain;

class CTrainDriving {
public:
    static constexpr double kStickThreshold = 32000.0;
    static constexpr std::int32_t kSoundPriority = 1000;

    // [SECTION] Notch data and settings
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
