// The sounds of running cars: wave slots and their lookup, the common play
// step on the engine's positional voices, the running, steam and joint
// sounds, the position refresh, and the choice of the cars that sound.
#include "sim/car_sound.h"

#include <algorithm>
#include <cmath>

#include "content/cars/car.h"
#include "core/base/text.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/train_parts.h"
#include "sim/car_run.h"
#include "sim/run_states.h"
#include "sim/viewer_sound.h"

namespace {

// The same fixed front and top go to each Play and Update3D below, so a voice follows the car's
// position but not its heading.
const Vec3d kFront{1.0, 0.0, 0.0};
const Vec3d kTop{0.0, 1.0, 0.0};

// How a slot's wave is played. The table below is indexed by the slot number, so a new slot needs
// its row at the matching place.
struct SlotTraits {
    bool loop;
    float scaler; // times the train's sound range
};
// By CarWaveSlotIndex.
constexpr SlotTraits kSlotTraits[kWaveSlotCount] = {
    {false, 1.0f}, // brake
    {false, 1.5f}, // horn 1
    {false, 1.5f}, // horn 2
    {true, 1.0f},  // low
    {true, 1.0f},  // high
    {false, 1.0f}, // joint 1
    {false, 1.0f}, // joint 2
    {true, 1.0f},  // idle
    {false, 1.5f}, // VVVF
    {false, 1.5f}, // SL 1
    {false, 1.5f}, // SL 2
    {true, 1.5f},  // SL 3
    {false, 1.0f}, // compressor
    {true, 1.0f},  // power
    {false, 1.0f}, // diesel
    {false, 1.0f}, // door open
    {false, 1.0f}, // door close
};

// The samples of a slot: the assigned wave, else the part's default.
bool SlotWave(const CKZRCar& car, const CarRunState& run, CarWaveSlotIndex slot, ParsedWave& out)
{
    const CarWaveSlot& s = run.waves[slot];
    // An assigned entry wins over the part's default even when it holds no data; the slot is then
    // silent and the default isn't tried.
    const WaveEntry* entry = static_cast<const WaveEntry*>(s.wave);
    if (!entry) {
        // Key 0 means the part has no sound here, so the bank isn't asked.
        const std::int32_t key = car.part ? car.part->sounds[CCarSound::PartSoundSlot(slot)] : 0;
        entry = key != 0 ? GetViewerSound().bank.Find(key) : nullptr;
    }
    if (!entry || !entry->data)
        return false;
    out.data = entry->data;
    out.dataSize = entry->dataSize;
    out.format = entry->format;
    return true;
}

bool HasWave(const CKZRCar& car, const CarRunState& run, CarWaveSlotIndex slot)
{
    ParsedWave unused;
    return SlotWave(car, run, slot, unused);
}

Vec3d FrontWheelPoint(const CKZRCar& car)
{
    return car.tirePositions[0].point;
}

// Plays or keeps playing a slot; the voice, or null when nothing plays.
CSoundBuffer* PlayStep(CKZRCar& car, CarRunState& run, CarWaveSlotIndex slot, std::int32_t priority,
                       const Vec3d& position)
{
    ParsedWave wave;
    if (!SlotWave(car, run, slot, wave))
        return nullptr;
    ViewerSound& sound = GetViewerSound();
    CarWaveSlot& s = run.waves[slot];
    // Asked before Acquire, because afterwards the slot holds a handle in either case and a fresh
    // voice could not be told from one already playing.
    const bool had = sound.channels.HasHandle(s.handle);
    const int voice = sound.channels.Acquire(s.handle, priority);
    if (s.handle < 1 || voice < 0)
        return nullptr;
    CSoundBuffer* buffer = sound.engine.FindVoice(voice);
    if (!buffer)
        return nullptr;
    s.voice = voice;
    const double now = CCarRun::Now(car);
    // A voice already held is only moved; its samples, loop flag and range stay as they were at
    // the start. A newly assigned wave is therefore heard only once the slot's handle has been
    // dropped, which is why SetWave and ResolveWaves zero the handles of the loops.
    if (had) {
        buffer->Update3D(now, position, kFront, kTop);
        return buffer;
    }
    buffer->SetWaveData(false, wave.data, wave.dataSize, wave.format);
    buffer->Play(kSlotTraits[slot].loop, now, position, kFront, kTop);
    // A train range of 200 gives 300 for a horn (scaler 1.5) and 200 for the brake (1.0). A car
    // without a train gets a plain 1.0, without the slot's factor.
    buffer->SetDistanceScaler(car.train ? CCarSound::SoundRange(*car.train) * kSlotTraits[slot].scaler : 1.0);
    return buffer;
}

// Moves a slot's voice when it still plays.
CSoundBuffer* Refresh(CKZRCar& car, CarRunState& run, CarWaveSlotIndex slot, const Vec3d& position)
{
    // Unlike PlayStep this never acquires a voice, so a one-shot that has ended is not started
    // again by a position update.
    ViewerSound& sound = GetViewerSound();
    CarWaveSlot& s = run.waves[slot];
    if (s.handle < 1)
        return nullptr;
    const int voice = sound.channels.FindPlaying(s.handle);
    CSoundBuffer* buffer = voice >= 0 ? sound.engine.FindVoice(voice) : nullptr;
    if (buffer)
        buffer->Update3D(CCarRun::Now(car), position, kFront, kTop);
    return buffer;
}

// The wave-bank entry of a sound of the car's train, or of the layout in
// system-resource mode, through that list's sound index.
const void* LookUp(const CKZRCar& car, const CarRunState& run, std::int32_t id, const std::u16string& tag)
{
    if (!car.train)
        return nullptr;
    const ResourceIndex* sounds = &car.train->soundIndex;
    // The mode replaces the train's index rather than adding to it: without a document of the
    // right type nothing is found, even if the train has the sound.
    if (run.systemResourceMode) {
        auto* document = dynamic_cast<CKZRDocument*>(car.train->document);
        sounds = document ? &document->LayoutSoundIndex() : nullptr;
    }
    if (!sounds)
        return nullptr;
    // A nonzero id decides alone; when it isn't found, the tag is not tried.
    if (id != 0)
        return sounds->FindDataById(id);
    if (!tag.empty())
        return sounds->FindDataByName(tag);
    return nullptr;
}

} // namespace

// [SECTION] Slots

int CCarSound::PartSoundSlot(CarWaveSlotIndex slot)
{
    // The part keeps its waves in the slot order above, the two door sounds
    // in one slot.
    return slot >= kWaveDoorOpen ? 15 : static_cast<int>(slot);
}

// Non-finite values are caught before the clamp, since std::clamp would hand a NaN through. An
// infinite radius gives 1, not 10000; 0.5 gives 1 and 20000 gives 10000.
double CCarSound::SoundRange(const CKZRSYSTrain& train)
{
    const double range = train.soundRadius;
    return std::isfinite(range) ? std::clamp(range, 1.0, 10000.0) : 1.0;
}

const void* CCarSound::SetWave(CKZRCar& car, CarWaveSlotIndex slot, std::int32_t id, const std::u16string& tag)
{
    CarRunState& run = RunRecordOrBlank(car);
    CarWaveSlot& s = run.waves[slot];
    s.id = id;
    // The lookup below uses the cut tag, the same one ResolveWaves reads later, so both find the
    // same entry.
    s.tag = tag.substr(0, Utf16CutLength(tag, CarWaveSlot::kTagUnits));
    s.wave = LookUp(car, run, s.id, s.tag);
    // Dropping the handle detaches the slot from its voice, so the next PlayStep loads the new
    // samples instead of just moving the old voice. Slots in the default branch keep their handle,
    // and a sound in progress goes on with its old wave.
    switch (slot) {
    case kWaveLow:
    case kWaveHigh:
    case kWaveIdle:
    case kWavePower:
    case kWaveDiesel:
        s.handle = 0;
        break;
    // Only SL 3 loops; SL 1 and SL 2 are short strokes and keep their handles.
    case kWaveSL1:
    case kWaveSL2:
    case kWaveSL3:
        run.waves[kWaveSL3].handle = 0;
        break;
    default:
        break;
    }
    return s.wave;
}

const void* CCarSound::SetWaveHorn(CKZRCar& car, int index, std::int32_t id, const std::u16string& tag)
{
    // Horn indexes outside 0 and 1 are refused, while the joint, steam and door setters below
    // clamp theirs: a joint index of 7 sets joint 2.
    if (index < 0 || index > 1)
        return nullptr;
    return SetWave(car, index == 0 ? kWaveHorn1 : kWaveHorn2, id, tag);
}

const void* CCarSound::SetWaveGap(CKZRCar& car, int index, std::int32_t id, const std::u16string& tag)
{
    return SetWave(car, std::clamp(index, 0, 1) == 0 ? kWaveJoint1 : kWaveJoint2, id, tag);
}

const void* CCarSound::SetWaveSL(CKZRCar& car, int index, std::int32_t id, const std::u16string& tag)
{
    // Relies on the three SL slots being consecutive in the enum: index 2 gives SL 3.
    return SetWave(car, static_cast<CarWaveSlotIndex>(kWaveSL1 + std::clamp(index, 0, 2)), id, tag);
}

const void* CCarSound::SetWaveDoor(CKZRCar& car, int index, std::int32_t id, const std::u16string& tag)
{
    return SetWave(car, std::clamp(index, 0, 1) == 0 ? kWaveDoorOpen : kWaveDoorClose, id, tag);
}

// Looks up each slot again from its stored id and tag, so the cached entry pointers follow a
// change of the sound index or of the resource mode. The handles dropped are those SetWave drops,
// so the loops start again with whatever was found.
void CCarSound::ResolveWaves(CKZRCar& car)
{
    CarRunState& run = RunRecordOrBlank(car);
    for (CarWaveSlot& s : run.waves)
        s.wave = LookUp(car, run, s.id, s.tag);
    for (CarWaveSlotIndex slot : {kWaveLow, kWaveHigh, kWaveIdle, kWavePower, kWaveSL3, kWaveDiesel})
        run.waves[slot].handle = 0;
}

// [SECTION] One-shots and steps of a car

void CCarSound::PlayBrake(CKZRCar& car, std::int32_t priority)
{
    PlayStep(car, RunRecordOrBlank(car), kWaveBrake, priority, car.GetCarPosition());
}

void CCarSound::PlayCompressor(CKZRCar& car, std::int32_t priority)
{
    PlayStep(car, RunRecordOrBlank(car), kWaveCompressor, priority, car.GetCarPosition());
}

void CCarSound::PlayVVVF(CKZRCar& car, std::int32_t priority)
{
    PlayStep(car, RunRecordOrBlank(car), kWaveVVVF, priority, car.GetCarPosition());
}

void CCarSound::PlayHorn(CKZRCar& car, int index, std::int32_t priority)
{
    if (index < 0 || index > 1)
        return;
    PlayStep(car, RunRecordOrBlank(car), index == 0 ? kWaveHorn1 : kWaveHorn2, priority, FrontWheelPoint(car));
}

void CCarSound::PlayDoorSound(CKZRCar& car, bool open, std::int32_t priority)
{
    PlayStep(car, RunRecordOrBlank(car), open ? kWaveDoorOpen : kWaveDoorClose, priority, FrontWheelPoint(car));
}

void CCarSound::PlayJointSound(CKZRCar& car, std::int32_t priority, int index, double voltage)
{
    if (voltage == 0.0)
        return;
    PlayStep(car, RunRecordOrBlank(car), std::clamp(index, 0, 1) == 0 ? kWaveJoint1 : kWaveJoint2, priority,
             car.GetCarPosition());
}

// Picks the loops for power level v by touching only those that should sound; a loop left
// untouched is stopped by the engine at the end of the frame. Starting at v = 0.1 plays the diesel
// start and holds back the low loop until that voice ends; above 0.4 the high loop takes over, and
// at 0 or below the idle loop plays.
void CCarSound::UpdateRunningSound(CKZRCar& car, std::int32_t priority, double v)
{
    CarRunState& r = RunRecordOrBlank(car);
    const Vec3d at = car.GetCarPosition();
    ViewerSound& sound = GetViewerSound();
    if (v > 0.0) {
        CarWaveSlot& diesel = r.waves[kWaveDiesel];
        if (diesel.handle > 0) {
            // While the start sound lasts and v stays at or below 0.4, it is touched to keep it
            // alive. Once it has ended, or v has passed 0.4, the flag is cleared here, before the
            // low loop is considered below, so the low loop can begin in the same call.
            if (v <= 0.4 && sound.channels.HasHandle(diesel.handle)) {
                PlayStep(car, r, kWaveDiesel, priority, at);
            } else {
                r.dieselStart = false;
                diesel.handle = 0;
            }
        }
        // Only a rise in v triggers the start sound. Without a diesel wave PlayStep returns null,
        // the flag stays clear and the low loop plays at once.
        if (v - r.previousVoltage > 0.0 && v <= 0.4) {
            if (PlayStep(car, r, kWaveDiesel, priority, at))
                r.dieselStart = true;
        }
        r.previousVoltage = v;
        // Without a high wave the low loop goes on above 0.4.
        const bool high = v > 0.4 && HasWave(car, r, kWaveHigh);
        if (!high) {
            if (!r.dieselStart)
                if (CSoundBuffer* voice = PlayStep(car, r, kWaveLow, priority, at))
                    voice->SetPitch(static_cast<float>(1.0 + 0.2 * v));
        } else if (CSoundBuffer* voice = PlayStep(car, r, kWaveHigh, priority, at)) {
            // The pitch rises with power in both loops: 1.1 at v = 0.5 and 1.2 at v = 1.
            voice->SetPitch(static_cast<float>(1.0 + 0.2 * v));
        }
    } else {
        PlayStep(car, r, kWaveIdle, priority, at);
    }
    // The power loop plays beside the others at every level, standstill included.
    PlayStep(car, r, kWavePower, priority, at);
}

void CCarSound::UpdateSteamSound(CKZRCar& car, std::int32_t priority, double v)
{
    if (v <= 0.0)
        return;
    CarRunState& r = RunRecordOrBlank(car);
    const Vec3d at = car.GetCarPosition();
    // At low power the two strokes alternate with the wheel: steamState remembers the last one, so
    // each plays once per half. A wheelFraction going from 0.4 to 0.6 plays SL 2 on the first call
    // past 0.5, then nothing until it falls back to 0.5 or below. UpdateSoundPositions keeps the
    // strokes touched in between.
    if (v <= 0.5) {
        if (r.wheelFraction > 0.5 && r.steamState != 2) {
            r.steamState = 2;
            PlayStep(car, r, kWaveSL2, priority, at);
        } else if (r.wheelFraction <= 0.5 && r.steamState != 1) {
            r.steamState = 1;
            PlayStep(car, r, kWaveSL1, priority, at);
        }
        return;
    }
    // Above 0.5 the looping SL 3 replaces the strokes and is touched on each call.
    PlayStep(car, r, kWaveSL3, priority, at);
}

// Carries on the one-shots that were started in an earlier frame; the loops are touched by
// UpdateRunningSound and UpdateSteamSound instead. The priority is not needed, because Refresh
// acquires no voice.
void CCarSound::UpdateSoundPositions(CKZRCar& car, std::int32_t, double voltage)
{
    CarRunState& r = RunRecordOrBlank(car);
    const Vec3d at = car.GetCarPosition();
    Refresh(car, r, kWaveCompressor, at);
    if (voltage > 0.0) {
        for (CarWaveSlotIndex slot : {kWaveVVVF, kWaveBrake, kWaveSL1, kWaveSL2})
            Refresh(car, r, slot, at);
        for (CarWaveSlotIndex slot : {kWaveJoint1, kWaveJoint2})
            if (CSoundBuffer* voice = Refresh(car, r, slot, at))
                voice->SetVolume(static_cast<float>((1.0 - 0.7 * voltage) * 0.5));
    }
    Vec3d horn = FrontWheelPoint(car);
    // Raises a local copy; the car's wheel point is unchanged.
    horn.y += 20.0;
    Refresh(car, r, kWaveHorn1, horn);
    Refresh(car, r, kWaveHorn2, horn);
    Refresh(car, r, kWaveDoorOpen, at);
    Refresh(car, r, kWaveDoorClose, at);
}

// Reports a joint each time the train has run far enough since the last marks. With a length of 20
// and both marks at 0, passing 16 gives event 2 and moves the second mark only; passing 20 gives
// event 1 and moves both, so the pair starts over. The event is cleared on every call and must be
// used before the next one.
void CCarSound::DetectRailJoint(CKZRCar& car, int index)
{
    CarRunState& r = RunRecordOrBlank(car);
    r.jointEvent = 0;
    if (!car.train || !car.part)
        return;
    const TrainRunState& m = RunRecordOrBlank(*car.train);
    const double length = car.part->value12F0[0];
    const double mark = m.odometer + index * length * 1.2;
    if (m.factor > 0.0) {
        if (std::abs(mark - r.jointMarks[0]) > length) {
            r.jointEvent = 1;
            r.jointMarks[0] = r.jointMarks[1] = mark;
        } else if (std::abs(mark - r.jointMarks[1]) > 0.8 * length) {
            r.jointEvent = 2;
            r.jointMarks[1] = mark;
        }
    } else {
        // Without positive power the marks follow the train, so no distance builds up to fire a
        // joint at the next start.
        r.jointMarks[0] = r.jointMarks[1] = mark;
    }
}

// [SECTION] Trains

namespace {

// Null for an index outside the train, such as the -1 of no nearest car, and for an entry that is
// not a CKZRCar.
CKZRCar* CarAt(CKZRSYSTrain& train, int index)
{
    if (index < 0 || index >= static_cast<int>(train.cars.size()))
        return nullptr;
    return dynamic_cast<CKZRCar*>(train.cars[static_cast<std::size_t>(index)].get());
}

} // namespace

// Must run before SetSoundPriority, which reads the nearest car and joint events set here. On
// equal distances the car with the lower index wins.
void CCarSound::UpdateNearestCar(CKZRSYSTrain& train, const Vec3d& camera)
{
    TrainRunState& m = RunRecordOrBlank(train);
    m.nearestCar = -1;
    m.nearestCarDistance = 999999999.9;
    for (int i = 0; i < static_cast<int>(train.cars.size()); ++i) {
        CKZRCar* car = CarAt(train, i);
        if (!car)
            continue;
        const Vec3d d = car->GetCarPosition() - camera;
        CarRunState& r = RunRecordOrBlank(*car);
        r.cameraDistance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (r.cameraDistance < m.nearestCarDistance) {
            m.nearestCarDistance = r.cameraDistance;
            m.nearestCar = i;
        }
    }
    // Covers the whole train, so the marks of cars too far away to sound stay current as well.
    for (int i = 0; i < static_cast<int>(train.cars.size()); ++i)
        if (CKZRCar* car = CarAt(train, i))
            DetectRailJoint(*car, i);
}

void CCarSound::SetSoundPriority(CKZRSYSTrain& train, std::int32_t priority)
{
    TrainRunState& m = RunRecordOrBlank(train);
    m.soundPriority = priority;
    const int nearest = m.nearestCar;
    CKZRCar* car = CarAt(train, nearest);
    if (!car)
        return;
    // The nearest car goes first because the compressor and joint times belong to the train: the
    // first car to meet the condition uses up the turn. With nearest 5 the order is 5, 4, 3, 6, 7;
    // with nearest 2 it is 2, 3, 4.
    UpdateCarSound(train, *car);
    if (nearest >= 3)
        if (CKZRCar* before = CarAt(train, nearest - 1))
            UpdateCarSound(train, *before);
    if (nearest >= 5)
        if (CKZRCar* before = CarAt(train, nearest - 2))
            UpdateCarSound(train, *before);
    for (int k = 1; k <= 2; ++k)
        if (CKZRCar* after = CarAt(train, nearest + k))
            UpdateCarSound(train, *after);
}

void CCarSound::UpdateCarSound(CKZRSYSTrain& train, CKZRCar& car)
{
    TrainRunState& m = RunRecordOrBlank(train);
    const double v = m.factor;
    // Play mode 0 silences the train, mode 1 silences it only at standstill, and other modes let
    // it idle aloud.
    if (m.soundPriority == 0 || m.soundPlayMode == 0 || (m.soundPlayMode == 1 && v == 0.0))
        return;
    const std::int32_t priority = m.soundPriority;
    // The inverter sound marks the frame in which the train leaves standstill.
    if (m.frameStartFactor == 0.0 && v != m.frameStartFactor)
        PlayVVVF(car, priority);
    UpdateRunningSound(car, priority, v);
    // The part's own SL 1 sound marks a steam car; a wave assigned to the slot is not enough.
    if (car.part && car.part->sounds[PartSoundSlot(kWaveSL1)] != 0)
        UpdateSteamSound(car, priority, v);
    const double now = CCarRun::Now(car);
    // At standstill the compressor runs at most once in 30 seconds for the whole train.
    if (v == 0.0 && now > m.lastCompressorTime + 30.0) {
        m.lastCompressorTime = now;
        PlayCompressor(car, priority);
    }
    // The least gap between joint sounds shrinks with power: 3 seconds at v = 0.5, 0.5 seconds at
    // v = 1.
    if (v > 0.0 && now > (1.0 - v) * 5.0 + 0.5 + m.lastJointTime) {
        m.lastJointTime = now;
        const std::int32_t jointEvent = RunRecordOrBlank(car).jointEvent;
        // The numbers cross over: event 1, at the full length, plays joint 2, and event 2, at 0.8
        // of it, plays joint 1.
        if (jointEvent == 1)
            PlayJointSound(car, priority, 1, v);
        else if (jointEvent == 2)
            PlayJointSound(car, priority, 0, v);
    }
}

// Goes through all cars, not just those around the nearest, so a one-shot still follows its car
// after another car has become the nearest.
void CCarSound::UpdateCarSounds(CKZRSYSTrain& train)
{
    const TrainRunState& m = RunRecordOrBlank(train);
    for (int i = 0; i < static_cast<int>(train.cars.size()); ++i)
        if (CKZRCar* car = CarAt(train, i))
            UpdateSoundPositions(*car, m.soundPriority, m.factor);
}
