// The sound engine and the voice table on the mixer of the tests (it writes
// a wave file), and without any audio output.
#include "sim/sound_engine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sim/sound_channel_table.h"
#include "sim/viewer_sound.h"
#include "sound_test_support.h"

using namespace kzr_test;

namespace {

class SoundTest : public ::testing::Test {
protected:
    SoundTest()
    {
        wave = ToneWave(ToneFormat{});
        ParseWave(wave.data(), wave.size(), parsed);
    }
    ~SoundTest() override { sound.Release(); }

    // Claims a voice for the handle and starts the wave on it, looping.
    int Claim(std::int32_t& handle, int priority)
    {
        const int index = sound.channels.Acquire(handle, priority);
        if (index >= 0) {
            CSoundBuffer* voice = sound.engine.FindVoice(index);
            EXPECT_EQ(voice->SetWaveData(false, parsed.data, parsed.dataSize, parsed.format), S_OK);
            voice->Play(true, 1.0, Vec3d{}, Vec3d{0, 0, 1}, Vec3d{0, 1, 0});
        }
        return index;
    }

    ViewerSound sound;
    std::vector<std::uint8_t> wave;
    ParsedWave parsed;
};

} // namespace

TEST_F(SoundTest, WithoutAMixerEveryCallAnswersNeutrally)
{
    {
        const NoMixerOutput none;
        EXPECT_FALSE(sound.Start());
    }
    std::int32_t handle = 5;
    EXPECT_EQ(sound.channels.Acquire(handle, 100), -1);
    EXPECT_EQ(handle, 0);
    handle = 5;
    EXPECT_EQ(sound.channels.FindPlaying(handle), -1);
    EXPECT_EQ(sound.channels.PlayOneShot(false, parsed.data, parsed.dataSize, false, parsed.format), -1);
    EXPECT_FALSE(sound.channels.IsOneShotPlaying(1));
    EXPECT_EQ(sound.engine.FindVoice(0), nullptr);
    EXPECT_EQ(sound.engine.SetReverbPreset(11), S_OK);
    EXPECT_EQ(sound.engine.SetReverbPreset(30), E_FAIL);
    sound.UpdateListener(1.0, Vec3d{1, 2, 3}, Vec3d{1, 2, 0});
    sound.channels.StopUnused();
    sound.Release();

    // The output is back for whatever runs next in this process.
    EXPECT_TRUE(sound.Start());
}

TEST_F(SoundTest, FortyEightVoicesTheFirstSixWithoutPosition)
{
    ASSERT_TRUE(sound.Start());
    EXPECT_EQ(sound.channels.GetVoiceCount(), 48);
    EXPECT_EQ(sound.channels.GetOneShotCount(), 6);
    EXPECT_EQ(sound.channels.GetPositionalCount(), 42);
    for (int i = 0; i < 48; ++i) {
        CSoundBuffer* voice = sound.engine.FindVoice(i);
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(voice->IsPositional(), i >= 6);
    }
    EXPECT_EQ(sound.channels.Entry(0).voiceIndex, 6);
    EXPECT_EQ(sound.engine.GetReverbPreset(), kReverbPresetAuditorium);
    EXPECT_EQ(sound.engine.SetReverbPreset(-1), E_FAIL);
    EXPECT_EQ(sound.engine.SetReverbPreset(11), S_OK);
    EXPECT_EQ(sound.engine.GetReverbPreset(), 11);
}

TEST_F(SoundTest, AHandleKeepsItsVoiceWhileRefreshedAndLosesItAtTheEndOfTheFirstFrameWithout)
{
    ASSERT_TRUE(sound.Start());
    std::int32_t a = 0, b = 0;
    const int va = Claim(a, 100);
    const int vb = Claim(b, 100);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(va, 6);
    EXPECT_EQ(vb, 7);
    EXPECT_TRUE(sound.channels.HasHandle(a));
    EXPECT_FALSE(sound.channels.HasHandle(0));
    EXPECT_FALSE(sound.channels.HasHandle(99));
    std::int32_t again = a;
    EXPECT_EQ(sound.channels.Acquire(again, 100), va);
    EXPECT_EQ(again, a);
    sound.channels.StopUnused();
    EXPECT_TRUE(sound.engine.FindVoice(va)->IsPlaying());

    // Next frame: a's owner refreshes it through FindPlaying, b's owner is
    // gone.
    sound.channels.ClearUsed();
    EXPECT_EQ(sound.channels.FindPlaying(a), va);
    sound.channels.StopUnused();
    EXPECT_TRUE(sound.engine.FindVoice(va)->IsPlaying());
    EXPECT_FALSE(sound.engine.FindVoice(vb)->IsPlaying());
    EXPECT_EQ(sound.channels.Entry(1).handle, 0);
    EXPECT_FALSE(sound.channels.HasHandle(b));
    EXPECT_EQ(sound.channels.FindPlaying(b), -1);
    EXPECT_EQ(b, 0);

    // A voice that played to its end frees its handle too.
    sound.engine.FindVoice(va)->Stop();
    EXPECT_EQ(sound.channels.FindPlaying(a), -1);
    EXPECT_EQ(a, 0);
}

TEST_F(SoundTest, WhenAllVoicesAreTakenOnlyUnrefreshedLessImportantSoundsGiveWay)
{
    ASSERT_TRUE(sound.Start());
    std::vector<std::int32_t> handles(42, 0);
    for (int i = 0; i < 42; ++i)
        ASSERT_GE(Claim(handles[static_cast<std::size_t>(i)], i % 3 == 0 ? 500 : 100), 0);
    std::int32_t extra = 0;
    EXPECT_EQ(sound.channels.Acquire(extra, 1), -1) << "every sound was refreshed in this frame";
    EXPECT_EQ(extra, 0);

    sound.channels.ClearUsed();
    // Three newcomers of priority 200 take the first unrefreshed entries
    // with a larger number, in entry order, stopping what played there.
    for (int n = 0; n < 3; ++n) {
        std::int32_t h = 0;
        const int index = sound.channels.Acquire(h, 200);
        EXPECT_EQ(index, 6 + 3 * n);
        EXPECT_GT(h, 42);
        EXPECT_FALSE(sound.engine.FindVoice(index)->IsPlaying());
    }
    // A refreshed newcomer never gives way, whatever its number.
    std::int32_t h = 0;
    EXPECT_EQ(sound.channels.Acquire(h, 100), 6 + 9);
    h = 0;
    EXPECT_EQ(sound.channels.Acquire(h, 600), -1);
    EXPECT_EQ(h, 0);
}

TEST_F(SoundTest, OneShotsTakeTheFirstIdleVoiceUntilAllAreBusy)
{
    ASSERT_TRUE(sound.Start());
    auto play = [&] { return sound.channels.PlayOneShot(false, parsed.data, parsed.dataSize, true, parsed.format); };
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(play(), i);
    EXPECT_EQ(play(), -1);
    EXPECT_TRUE(sound.channels.IsOneShotPlaying(3));
    sound.channels.StopOneShot(3);
    EXPECT_FALSE(sound.channels.IsOneShotPlaying(3));
    EXPECT_FALSE(sound.engine.FindVoice(2)->IsPlaying());
    EXPECT_EQ(play(), 7);
    EXPECT_TRUE(sound.engine.FindVoice(2)->IsPlaying());
    EXPECT_TRUE(sound.channels.IsOneShotPlaying(7));
}

TEST_F(SoundTest, TheListenerVelocityIsItsMovementOverTheGroundTimesATenth)
{
    ASSERT_TRUE(sound.Start());
    sound.UpdateListener(1.0, Vec3d{0, 0, 0}, Vec3d{0, 0, -1});
    EXPECT_EQ(sound.engine.Listener().velocity.x, 0.0);
    sound.UpdateListener(1.1, Vec3d{10, 5, 0}, Vec3d{10, 5, -1});
    const Vec3d& v = sound.engine.Listener().velocity;
    EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 10.0, 1e-9);
    EXPECT_EQ(v.y, 0.0);
    // The record holds the scene turned through the origin.
    EXPECT_NEAR(v.x, -10.0, 1e-9);
    EXPECT_EQ(sound.engine.GetListenerPosition().x, -10.0);
}

TEST(Sound3D, DistanceSideAndApproachOfAVoice)
{
    SoundListener listener; // the record of a camera looking along -z
    listener.front = Vec3d{0, 0, 1};
    listener.top = Vec3d{0, -1, 0};
    struct Case {
        const char* name;
        Vec3d offset; // emitter minus listener in the scene
        float volume;
        double side; // sign of the direction's x
    } cases[] = {
        {"at the listener", {0, 0, 0}, 1.0f, 0.0},
        {"ahead at half the scaler", {0, 0, -500}, 0.5f, 0.0},
        {"right at half the scaler", {500, 0, 0}, 0.5f, 1.0},
        {"left at the scaler", {-1000, 0, 0}, 0.0f, -1.0},
        {"behind, beyond the scaler", {0, 0, 2000}, 0.0f, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundEmitter emitter;
        emitter.curveDistanceScaler = 1000.0f;
        emitter.position = Vec3d{-c.offset.x, -c.offset.y, -c.offset.z};
        const Sound3DResult r = CalculateSound3D(listener, emitter);
        // Right and left lie just outside the inner cone.
        EXPECT_NEAR(r.volume, c.volume, c.side != 0.0 ? 0.06 : 1e-6);
        EXPECT_EQ(r.direction.x > 1e-9 ? 1.0 : r.direction.x < -1e-9 ? -1.0 : 0.0, c.side);
        EXPECT_FLOAT_EQ(r.doppler, 1.0f);
    }
    // An emitter closing in at 100 units a second (after the tenth).
    SoundEmitter emitter;
    emitter.position = Vec3d{0, 0, 300};
    emitter.velocity = Vec3d{0, 0, -100};
    EXPECT_NEAR(CalculateSound3D(listener, emitter).doppler, 343.5 / 243.5, 1e-5);
    emitter.velocity = Vec3d{0, 0, -400};
    EXPECT_FLOAT_EQ(CalculateSound3D(listener, emitter).doppler, CSoundEngine::kMaxFrequencyRatio);
}
