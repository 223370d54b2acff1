#pragma once
// CCarSound: the sounds of running cars. Each car has wave slots (brake,
// horns, running sounds, joints, idle, inverter, steam, compressor, power,
// diesel start, doors) that play the wave a script or event command
// assigned, or else the default wave of the car's part. The trains nearest
// to the camera get a sound priority each frame; their cars near the
// camera choose their sounds by the train's power level, and every sound
// that should go on is touched each frame (the engine stops the others at
// the end of the frame).
//
// Time is the car's viewer clock in seconds (injected in tests through the
// document's run clock).
//
// Index
//   [SECTION] Slots
//   [SECTION] One-shots and steps of a car
//   [SECTION] Trains
#include <cstdint>
#include <string>

#include "content/cars/car_run_state.h"
#include "core/math/geometry.h"

class CKZRCar;
class CKZRSYSTrain;
class COptionResource;
struct ViewerSound;

class CCarSound {
public:
    // [SECTION] Slots
    // Stores the id and tag (cut to 47 units) and looks the wave up in the
    // train's sound index (the layout's in system-resource mode); the wave's
    // wave-bank entry, or none. The low, high, idle, power and diesel setters
    // restart their loop with the new wave; every SL setter restarts SL 3.
    static const void* SetWave(CKZRCar& car, CarWaveSlotIndex slot, std::int32_t id, const std::u16string& tag);
    static const void* SetWaveHorn(CKZRCar& car, int index, std::int32_t id, const std::u16string& tag);
    static const void* SetWaveGap(CKZRCar& car, int index, std::int32_t id, const std::u16string& tag);
    static const void* SetWaveSL(CKZRCar& car, int index, std::int32_t id, const std::u16string& tag);
    static const void* SetWaveDoor(CKZRCar& car, int index, std::int32_t id, const std::u16string& tag);
    static void ResolveWaves(CKZRCar& car);

    // [SECTION] One-shots and steps of a car
    static void PlayBrake(CKZRCar& car, std::int32_t priority);
    static void PlayCompressor(CKZRCar& car, std::int32_t priority);
    static void PlayVVVF(CKZRCar& car, std::int32_t priority);
    // Index 0 or 1; others do nothing.
    static void PlayHorn(CKZRCar& car, int index, std::int32_t priority);
    static void PlayDoorSound(CKZRCar& car, bool open, std::int32_t priority);
    static void PlayJointSound(CKZRCar& car, std::int32_t priority, int index, double voltage);
    static void UpdateRunningSound(CKZRCar& car, std::int32_t priority, double voltage);
    static void UpdateSteamSound(CKZRCar& car, std::int32_t priority, double voltage);
    static void UpdateSoundPositions(CKZRCar& car, std::int32_t priority, double voltage);
    static void DetectRailJoint(CKZRCar& car, int index);

    // [SECTION] Trains
    static void UpdateNearestCar(CKZRSYSTrain& train, const Vec3d& camera);
    static void SetSoundPriority(CKZRSYSTrain& train, std::int32_t priority);
    static void UpdateCarSound(CKZRSYSTrain& train, CKZRCar& car);
    static void UpdateCarSounds(CKZRSYSTrain& train);

    // The slot's wave in the part's sound slots (two door slots share one).
    static int PartSoundSlot(CarWaveSlotIndex slot);
    // The train's sound range, 1..10000.
    static double SoundRange(const CKZRSYSTrain& train);
};
