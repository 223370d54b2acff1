// The sounds of a running car, played through the mixer into a wave file:
// which slots sound at which power level (idle, power, compressor, inverter,
// low and high running sounds, diesel start, steam chuffs), the horns, the
// wave assignments, and a train too far from the camera falling silent.
//
// Frames are driven by hand with the document's run clock; the voices are
// the engine's, so "playing" is what the mixer plays.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "content/cars/car.h"
#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/train_parts.h"
#include "sim/car_sound.h"
#include "sim/run_fixture.h"
#include "sim/run_install.h"
#include "sim/sound_test_support.h"
#include "sim/view_runtime.h"
#include "sim/viewer_sound.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {
namespace {

// A distinct tone per slot, long enough to be still playing a few frames
// later however slowly a busy machine runs them.
double FrequencyOf(CarWaveSlotIndex slot)
{
    return 220.0 + 40.0 * static_cast<int>(slot);
}

class CarSound : public ViewerDocumentTest {
protected:
    CarSound()
    {
        InstallSimRuntime();
        document->SetRunClock([this] { return now; });
        track = Track(1000, 1000, 10);
        train = Train(track[5], 1);
        car = dynamic_cast<CKZRCar*>(train->cars[0].get());
    }
    ~CarSound() override
    {
        if (world && !world->IsReleased())
            world->ViewerRelease();
        RemoveSimRuntime();
    }
    // The run started, with default waves for the listed slots.
    bool StartWith(std::initializer_list<CarWaveSlotIndex> slots)
    {
        Start();
        ViewerSound& sound = GetViewerSound();
        if (!sound.engine.IsRunning())
            return false;
        std::fill(std::begin(car->part->sounds), std::end(car->part->sounds), 0);
        for (CarWaveSlotIndex slot : slots) {
            ToneFormat tone;
            tone.bits = 16;
            tone.seconds = 10.0;
            tone.frequency = FrequencyOf(slot);
            const std::vector<std::uint8_t> bytes = ToneWave(tone);
            const std::int32_t key = 7000 + static_cast<int>(slot);
            EXPECT_NE(sound.bank.AddWave(key, bytes.data(), bytes.size())->data, nullptr);
            car->part->sounds[CCarSound::PartSoundSlot(slot)] = key;
        }
        train->soundRadius = 400.0f;
        const Vec3d at = car->GetCarPosition();
        sound.UpdateListener(now, at + Vec3d{0, 0, 50}, at);
        return true;
    }
    // One frame at the power level: the train's nearest car, its priority
    // and sound steps, then the engine stops what was not touched.
    void Frame(double voltage, double step = 0.1)
    {
        ViewerSound& sound = GetViewerSound();
        now += step;
        TrainRunState& m = TrainRun(*train);
        m.frameStartFactor = m.factor;
        m.factor = voltage;
        sound.channels.ClearUsed();
        const Vec3d at = car->GetCarPosition();
        CCarSound::UpdateNearestCar(*train, at + Vec3d{0, 0, 50});
        CCarSound::SetSoundPriority(*train, 1000);
        CCarSound::UpdateCarSounds(*train);
        sound.channels.StopUnused();
        for (int i = 0; i < kWaveSlotCount; ++i) {
            const std::int32_t handle = CarRunRecord(*car).waves[i].handle;
            if (handle > 0 && handle != lastHandle[i])
                ++starts[static_cast<CarWaveSlotIndex>(i)];
            lastHandle[i] = handle;
        }
    }
    bool Playing(CarWaveSlotIndex slot)
    {
        ViewerSound& sound = GetViewerSound();
        const CarWaveSlot& s = CarRunRecord(*car).waves[slot];
        if (s.handle < 1 || !sound.channels.HasHandle(s.handle))
            return false;
        const CSoundBuffer* voice = sound.engine.FindVoice(s.voice);
        return voice && voice->IsPlaying();
    }
    std::vector<CarWaveSlotIndex> PlayingSlots()
    {
        std::vector<CarWaveSlotIndex> playing;
        for (int i = 0; i < kWaveSlotCount; ++i)
            if (Playing(static_cast<CarWaveSlotIndex>(i)))
                playing.push_back(static_cast<CarWaveSlotIndex>(i));
        return playing;
    }

    double now = 0.0;
    std::vector<CKZRData*> track;
    CKZRSYSTrain* train = nullptr;
    CKZRCar* car = nullptr;
    std::int32_t lastHandle[kWaveSlotCount] = {};
    std::map<CarWaveSlotIndex, int> starts;
};

#define START_WITH(...) ASSERT_TRUE(StartWith({__VA_ARGS__})) << "the mixer writing to its wave file"

using Slots = std::vector<CarWaveSlotIndex>;

TEST_F(CarSound, PlayModeOneIsSilentAtRest)
{
    START_WITH(kWaveIdle, kWavePower, kWaveCompressor, kWaveLow);
    TrainRun(*train).soundPlayMode = 1;
    for (int i = 0; i < 70; ++i)
        Frame(0.0, 0.5);
    EXPECT_EQ(PlayingSlots(), Slots{});
    EXPECT_EQ(starts[kWaveCompressor], 0);
    // Running, mode 1 sounds.
    Frame(0.3);
    EXPECT_EQ(PlayingSlots(), (Slots{kWaveLow, kWavePower}));
}

TEST_F(CarSound, StandingTrainPlaysIdleAndPowerAndTheCompressorEvery30Seconds)
{
    START_WITH(kWaveIdle, kWavePower, kWaveCompressor, kWaveLow);
    TrainRun(*train).soundPlayMode = 2;
    Frame(0.0);
    EXPECT_EQ(PlayingSlots(), (Slots{kWaveIdle, kWavePower}));
    // 65 seconds at a standstill: the compressor at 30 and at 60 (the
    // second time on the voice still playing it, in the mixer's real time).
    std::vector<double> compressorTimes;
    for (int i = 0; i < 130; ++i) {
        const double before = TrainRun(*train).lastCompressorTime;
        Frame(0.0, 0.5);
        if (TrainRun(*train).lastCompressorTime != before)
            compressorTimes.push_back(TrainRun(*train).lastCompressorTime);
    }
    ASSERT_EQ(compressorTimes.size(), 2u);
    EXPECT_NEAR(compressorTimes[0], 30.1, 1e-6); // the first frame was at 0.1
    EXPECT_NEAR(compressorTimes[1], 60.6, 1e-6);
    EXPECT_EQ(starts[kWaveCompressor], 1);
    EXPECT_TRUE(Playing(kWaveCompressor));
    EXPECT_EQ(starts[kWaveIdle], 1); // the loop is kept, not restarted

    // What the mixer wrote from now on holds the idle tone.
    const MixerSpan span = MixFromNow(0.3);
    Frame(0.0);
    world->ViewerRelease();
    const MixedOutput mixed = ReadMixedOutput().Span(span);
    ASSERT_EQ(mixed.left.size(), span.to - span.from);
    EXPECT_GT(Rms(mixed.left), 0.005);
}

TEST_F(CarSound, InverterOnceWhenStartingAndLowThenHighAbove04)
{
    START_WITH(kWaveVVVF, kWaveLow, kWaveHigh, kWavePower, kWaveIdle);
    Frame(0.0);
    Frame(0.2);
    EXPECT_TRUE(Playing(kWaveVVVF));
    for (double v : {0.3, 0.4})
        Frame(v);
    EXPECT_EQ(starts[kWaveVVVF], 1);
    EXPECT_TRUE(Playing(kWaveLow));
    EXPECT_FALSE(Playing(kWaveHigh));
    EXPECT_FALSE(Playing(kWaveIdle));
    const CSoundBuffer* low = GetViewerSound().engine.FindVoice(CarRunRecord(*car).waves[kWaveLow].voice);
    ASSERT_NE(low, nullptr);
    EXPECT_FLOAT_EQ(low->GetPitch(), 1.08f);
    Frame(0.41);
    EXPECT_TRUE(Playing(kWaveHigh));
    EXPECT_FALSE(Playing(kWaveLow));
    EXPECT_EQ(starts[kWaveVVVF], 1);
}

TEST_F(CarSound, WithoutAHighWaveTheLowSoundGoesOnAtEveryLevel)
{
    START_WITH(kWaveLow, kWavePower);
    for (double v : {0.1, 0.5, 1.0}) {
        Frame(v);
        EXPECT_TRUE(Playing(kWaveLow)) << v;
    }
    EXPECT_EQ(starts[kWaveLow], 1);
}

TEST_F(CarSound, DieselStartHoldsTheLowSoundBackUpTo04)
{
    START_WITH(kWaveDiesel, kWaveLow, kWaveHigh, kWavePower);
    Frame(0.1);
    EXPECT_TRUE(Playing(kWaveDiesel));
    EXPECT_FALSE(Playing(kWaveLow));
    Frame(0.3);
    EXPECT_TRUE(Playing(kWaveDiesel));
    EXPECT_FALSE(Playing(kWaveLow));
    EXPECT_EQ(starts[kWaveDiesel], 1);
    Frame(0.6);
    EXPECT_FALSE(Playing(kWaveDiesel));
    EXPECT_TRUE(Playing(kWaveHigh));
}

TEST_F(CarSound, SteamCarChuffsPerHalfTurnThenLoopsAbove05)
{
    START_WITH(kWaveSL1, kWaveSL2, kWaveSL3);
    for (double fraction : {0.2, 0.7, 0.8, 0.1}) {
        CarRunRecord(*car).wheelFraction = fraction;
        Frame(0.4);
    }
    EXPECT_EQ(starts[kWaveSL1], 1); // the second chuff of SL 1 keeps its voice
    EXPECT_EQ(starts[kWaveSL2], 1);
    EXPECT_FALSE(Playing(kWaveSL3));
    Frame(0.6);
    EXPECT_TRUE(Playing(kWaveSL3));
}

TEST_F(CarSound, HornsAndAssignedWaves)
{
    START_WITH(kWaveHorn1, kWaveHorn2, kWaveLow);
    CCarSound::PlayHorn(*car, 2, 1000);
    CCarSound::PlayHorn(*car, -1, 1000);
    EXPECT_EQ(PlayingSlots(), Slots{});
    CCarSound::PlayHorn(*car, 1, 1000);
    EXPECT_TRUE(Playing(kWaveHorn2));

    // An assignment that finds nothing keeps the part's default; a setter
    // of a looping slot restarts it.
    Frame(0.3);
    const std::int32_t handle = CarRunRecord(*car).waves[kWaveLow].handle;
    ASSERT_GT(handle, 0);
    EXPECT_EQ(CCarSound::SetWave(*car, kWaveLow, 99, u""), nullptr);
    EXPECT_EQ(CarRunRecord(*car).waves[kWaveLow].handle, 0);
    EXPECT_EQ(CCarSound::SetWaveHorn(*car, 5, 1, u"x"), nullptr);
    const std::u16string longTag(60, u'a');
    CCarSound::SetWaveSL(*car, 9, 0, longTag);
    EXPECT_EQ(CarRunRecord(*car).waves[kWaveSL3].tag.size(), 47u);
    Frame(0.3);
    EXPECT_TRUE(Playing(kWaveLow));
}

// The viewer's sound stage through the simulation: a train whose nearest car
// is farther than 1.5 times its sound range takes no sound step.
TEST_F(CarSound, TrainBeyondOneAndAHalfRangesIsSilent)
{
    START_WITH(kWaveIdle, kWavePower);
    CViewRuntime& runtime = GetViewRuntime();
    const Vec3d at = car->GetCarPosition();
    EXPECT_NEAR(runtime.UpdateCameraDistance(*train, at + Vec3d{0, 0, 300}), 300.0, 1e-6);
    train->soundRadius = 100.0f;
    EXPECT_DOUBLE_EQ(runtime.GetSoundRange(*train), 100.0);
    // The world's own frames, the camera where the run put it.
    train->soundRadius = 1.0f;
    Frames(3);
    EXPECT_EQ(PlayingSlots(), Slots{});
    train->soundRadius = 10000.0f;
    Frames(3);
    EXPECT_EQ(PlayingSlots(), (Slots{kWaveIdle, kWavePower}));
}

} // namespace
} // namespace kzr_test
