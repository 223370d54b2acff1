// What the mixer really played: each test reads back the wave file that the
// mixer wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "sim/viewer_sound.h"
#include "sound_test_support.h"

using namespace kzr_test;

namespace {

const Vec3d kTop{0, 1, 0};

class SoundOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sound.Start()) << "the mixer writing to its wave file";
        // The listener at the origin, looking along -z: its right is +x.
        sound.UpdateListener(1.0, Vec3d{0, 0, 0}, Vec3d{0, 0, -1});
    }
    void TearDown() override { sound.Release(); }

    const WaveEntry& Add(std::int32_t key, const ToneFormat& tone)
    {
        const std::vector<std::uint8_t> bytes = ToneWave(tone);
        const WaveEntry* entry = sound.bank.AddWave(key, bytes.data(), bytes.size());
        EXPECT_NE(entry->data, nullptr);
        return *entry;
    }
    // A positional voice playing the wave at the place, refreshed once.
    CSoundBuffer* PlayAt(const WaveEntry& wave, const Vec3d& at, double scaler, bool loop = true)
    {
        std::int32_t handle = 0;
        const int index = sound.channels.Acquire(handle, 100);
        CSoundBuffer* voice = sound.engine.FindVoice(index);
        EXPECT_NE(voice, nullptr);
        if (!voice)
            return nullptr;
        EXPECT_EQ(voice->SetWave(wave), S_OK);
        voice->Play(loop, 1.0, at, Vec3d{0, 0, 1}, kTop);
        voice->SetDistanceScaler(scaler);
        voice->Update3D(1.0, at, Vec3d{0, 0, 1}, kTop);
        return voice;
    }
    // What the mixer played in `seconds` of output mixed after this call
    // (the device is closed afterwards).
    MixedOutput PlayedFromNow(double seconds)
    {
        const MixerSpan span = MixFromNow(seconds);
        sound.Release();
        return ReadMixedOutput().Span(span);
    }
    // The whole output once `seconds` more of it has been mixed after this
    // call (the device is closed afterwards).
    MixedOutput WholeOutputAfter(double seconds)
    {
        MixFromNow(seconds);
        sound.Release();
        return ReadMixedOutput();
    }

    ViewerSound sound;
};

double Decibels(double a, double b)
{
    return 20.0 * std::log10(a / std::max(b, 1e-9));
}

} // namespace

TEST_F(SoundOutput, AToneToTheListenersRightIsLouderOnTheRight)
{
    PlayAt(Add(1, ToneFormat{1, 48000, 16}), Vec3d{300, 0, 0}, 1000.0);
    const MixedOutput mix = PlayedFromNow(0.4);
    ASSERT_GT(Rms(mix.right), 0.01) << "nothing was played";
    EXPECT_GE(Decibels(Rms(mix.right), Rms(mix.left)), 6.0);
}

TEST_F(SoundOutput, AStereoWaveOnAPositionalVoiceIsPlacedToo)
{
    PlayAt(Add(1, ToneFormat{2, 44100, 16}), Vec3d{-300, 0, 0}, 1000.0);
    const MixedOutput mix = PlayedFromNow(0.4);
    ASSERT_GT(Rms(mix.left), 0.01) << "nothing was played";
    EXPECT_GE(Decibels(Rms(mix.left), Rms(mix.right)), 6.0);
}

TEST_F(SoundOutput, AVoiceAtTheCurveDistanceIsSilent)
{
    PlayAt(Add(1, ToneFormat{1, 48000, 16}), Vec3d{0, 0, -500}, 500.0);
    const MixedOutput mix = PlayedFromNow(0.3);
    ASSERT_EQ(mix.left.size(), 14400u) << "the mixer wrote too little";
    EXPECT_LT(Rms(mix.left) + Rms(mix.right), 1e-4);
}

// Each wave keeps its own rate and sample size (one-shot voices, no 3D).
TEST_F(SoundOutput, WavesPlayAtTheirOwnPitchWhateverTheirFormat)
{
    const struct {
        ToneFormat tone;
        const char* name;
    } cases[] = {
        {ToneFormat{1, 22050, 8, false, false, 0.5, 440.0}, "8-bit 22050 Hz mono"},
        {ToneFormat{2, 44100, 24, false, true, 0.5, 660.0}, "24-bit 44100 Hz stereo, extensible"},
        {ToneFormat{1, 32000, 32, true, false, 0.5, 550.0}, "float 32000 Hz mono"},
    };
    // Each on a device of its own: the file then holds this tone alone,
    // played to its end (the voice stops once the mixer has mixed it all).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!sound.engine.IsRunning()) {
            ASSERT_TRUE(sound.Start());
        }
        const WaveEntry& wave = Add(static_cast<std::int32_t>(&c - cases), c.tone);
        const int id = sound.channels.PlayOneShot(false, wave.data, wave.dataSize, false, wave.format);
        ASSERT_GT(id, 0);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (sound.channels.IsOneShotPlaying(id) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(sound.channels.IsOneShotPlaying(id)) << "the tone never ended";
        sound.Release();
        const MixedOutput mix = ReadMixedOutput();
        ASSERT_GT(Rms(mix.left), 0.001) << "nothing was played";
        EXPECT_NEAR(MeasuredFrequency(mix.left, mix.rate), c.tone.frequency, c.tone.frequency * 0.01);
    }
}

// Every voice of the engine playing the same loud tone beside the
// listener, in step: their sum would be many times full scale, yet the mix
// stays below it and is still heard.
TEST_F(SoundOutput, AllVoicesPlayingLoudTogetherStayBelowFullScale)
{
    const WaveEntry& wave = Add(1, ToneFormat{1, 48000, 16, false, false, 1.0, 440.0, 0.9});
    // The placed voices first, then the one-shot voices, until none is left.
    int playing = 0;
    for (int i = 0; i < ViewerSound::kVoices; ++i) {
        std::int32_t handle = 0;
        CSoundBuffer* voice = sound.engine.FindVoice(sound.channels.Acquire(handle, 100));
        if (!voice)
            break;
        ASSERT_EQ(voice->SetWave(wave), S_OK);
        voice->Play(true, 1.0, Vec3d{0, 0, -1}, Vec3d{0, 0, 1}, kTop);
        voice->SetDistanceScaler(10000.0);
        voice->Update3D(1.0, Vec3d{0, 0, -1}, Vec3d{0, 0, 1}, kTop);
        ++playing;
    }
    while (playing < ViewerSound::kVoices &&
           sound.channels.PlayOneShot(false, wave.data, wave.dataSize, true, wave.format) > 0)
        ++playing;
    EXPECT_EQ(playing, ViewerSound::kVoices);
    const MixedOutput mix = PlayedFromNow(0.4);
    float peak = 0.0f;
    for (const std::vector<float>* side : {&mix.left, &mix.right})
        for (const float sample : *side)
            peak = std::max(peak, std::fabs(sample));
    ASSERT_GT(Rms(mix.left), 0.01) << "nothing was played";
    EXPECT_LT(peak, 32767.0f / 32768.0f) << "the mix reached full scale";
}

TEST_F(SoundOutput, AnApproachingVoiceRisesByItsDopplerRatio)
{
    CSoundBuffer* voice = PlayAt(Add(1, ToneFormat{1, 48000, 16}), Vec3d{0, 0, -2000}, 10000.0);
    ASSERT_NE(voice, nullptr);
    // 1000 units a second towards the listener.
    voice->Update3D(1.1, Vec3d{0, 0, -1900}, Vec3d{0, 0, 1}, kTop);
    const double ratio = voice->Last3D().doppler;
    EXPECT_NEAR(ratio, 343.5 / (343.5 - 100.0), 1e-4);
    const MixedOutput mix = PlayedFromNow(0.4);
    ASSERT_GT(Rms(mix.left), 0.01) << "nothing was played";
    EXPECT_NEAR(MeasuredFrequency(mix.left, mix.rate), 440.0 * ratio, 440.0 * ratio * 0.01);
}

// A short burst, then what the room gives back once the dry sound ended.
class ReverbTail : public SoundOutput {
protected:
    double TailEnergy(int preset)
    {
        EXPECT_EQ(sound.engine.SetReverbPreset(preset), S_OK);
        ToneFormat burst{1, 48000, 16};
        burst.seconds = 0.1;
        PlayAt(Add(1, burst), Vec3d{0, 0, -100}, 1000.0, false);
        const MixedOutput mix = WholeOutputAfter(0.9);
        // The burst's end: the last sample as loud as a tenth of its peak.
        float peak = 0.0f;
        for (float x : mix.left)
            peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 0.01f) << "nothing was played";
        std::size_t start = 0;
        while (start < mix.left.size() && std::fabs(mix.left[start]) < peak * 0.5f)
            ++start;
        const std::size_t tail = start + static_cast<std::size_t>(mix.rate * 0.15);
        return Rms(mix.left, tail, tail + static_cast<std::size_t>(mix.rate * 0.5));
    }
};

TEST_F(ReverbTail, ArenaKeepsMoreTailThanAuditorium)
{
    const double auditorium = TailEnergy(kReverbPresetAuditorium);
    // The second room on a fresh device, which starts the file afresh.
    ASSERT_TRUE(sound.Start());
    sound.UpdateListener(1.0, Vec3d{0, 0, 0}, Vec3d{0, 0, -1});
    const double arena = TailEnergy(11);
    EXPECT_GT(auditorium, 1e-5) << "the auditorium gave no tail at all";
    EXPECT_GT(arena, auditorium * 1.2);
}
