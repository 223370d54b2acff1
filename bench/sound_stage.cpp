// The per-frame sound stage of a run with 42 positional voices playing:
// every voice refreshed through the voice table (acquire) and placed again
// (3D update), the listener moved with the camera and the end-of-frame
// sweep. The peer, timed in the same rounds, interleaved, is a bare mixer
// loop that sets the same source parameters (pitch, direction, spread, the
// dry and reverb filters) on 42 sources with values worked out beforehand.
// Both play to the mixer's null output. Prints min/median/max of the ratio.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sim/viewer_sound.h"

namespace {

// Times 3000 simulated frames of our sound code and the same number of frames of direct OpenAL
// calls, both on one tone built in memory. Each runner does its own set-up and tear-down outside
// the timed loop and returns seconds, or -1 when it can't start. The benchmark runs the peer and
// then ours in each round, keeps the ratio of that pair, and reports medians over the rounds.
constexpr int kVoices = 42;
constexpr int kFrames = 3000;
constexpr int kRounds = 7;

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// A one-second tone in 16-bit mono.
std::vector<std::uint8_t> Tone()
{
    std::vector<std::uint8_t> out;
    // Writes the lowest byte first, as RIFF wants, whatever the byte order of the machine.
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto id = [&](const char* s) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(s[i]));
    };
    const std::uint32_t frames = 48000;
    id("RIFF");
    // The size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk, 8 of the
    // data header and 96,000 of samples, 96,036 in all.
    u32(36 + frames * 2);
    id("WAVE");
    id("fmt ");
    u32(16);
    // Two 16-bit fields in one word: format 1 (PCM) in the low half, one channel in the high half.
    u32(1 | (1 << 16));
    u32(48000);
    u32(96000);
    // Again two fields: 2 bytes per sample frame, then 16 bits per sample.
    u32(2 | (16 << 16));
    id("data");
    u32(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // A step of 0.0576 radians at 48,000 samples a second is a tone of about 440 Hz.
        const auto s = static_cast<std::int16_t>(8000 * std::sin(i * 0.0576));
        out.push_back(static_cast<std::uint8_t>(s & 0xFF));
        out.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    return out;
}

// A circle of radius 400 around (1000, 1000). Voices stand 0.15 radians apart, so the last of 42
// is at 6.15, just short of a full turn, and every frame turns them all by 0.01.
Vec3d SourceAt(int i, int frame)
{
    const double a = i * 0.15 + frame * 0.01;
    return Vec3d{1000 + 400 * std::cos(a), 20, 1000 + 400 * std::sin(a)};
}

double RunOurs(const std::vector<std::uint8_t>& wave)
{
    ViewerSound sound;
    if (!sound.Start())
        return -1.0;
    const WaveEntry* entry = sound.bank.AddWave(1, wave.data(), wave.size());
    std::array<std::int32_t, kVoices> handles{};
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        // Simulated time at 60 frames a second, starting at 1: frame 60 is at 2.0 however long the
        // loop really takes.
        const double time = 1.0 + frame / 60.0;
        // ClearUsed comes before the first Acquire of the frame and StopUnused after the last, so
        // the sweep sees the whole frame's acquires.
        sound.channels.ClearUsed();
        for (int i = 0; i < kVoices; ++i) {
            std::int32_t& h = handles[static_cast<std::size_t>(i)];
            // Read before Acquire, the one call here that can change the handle: zero means the
            // voice has not been started yet, so it gets its wave and Play instead of an update.
            const bool had = h != 0;
            const int index = sound.channels.Acquire(h, 1000 + i);
            CSoundBuffer* voice = sound.engine.FindVoice(index);
            if (!voice)
                continue;
            const Vec3d at = SourceAt(i, frame);
            if (had) {
                voice->Update3D(time, at, Vec3d{0, 0, 1}, Vec3d{0, 1, 0});
            } else {
                voice->SetWave(*entry);
                voice->Play(true, time, at, Vec3d{0, 0, 1}, Vec3d{0, 1, 0});
                voice->SetDistanceScaler(3000.0);
            }
        }
        sound.UpdateListener(time, Vec3d{1000 + frame * 0.5, 100, 1000}, Vec3d{1000, 0, 800});
        sound.channels.StopUnused();
    }
    // Taken before Release, so that shutting down is not timed.
    const double t = Seconds(start);
    sound.Release();
    return t;
}

double RunPeer(const std::vector<std::uint8_t>& wave)
{
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device)
        return -1.0;
    // One send per source is enough: the loop below sets only send 0, for the reverb.
    const ALCint attributes[] = {ALC_MAX_AUXILIARY_SENDS, 1, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    alcMakeContextCurrent(context);
    // With no distance model OpenAL does not weaken sources by distance, so the levels come from
    // the filters alone.
    alDistanceModel(AL_NONE);
    ALuint slot = 0, effect = 0;
    alGenAuxiliaryEffectSlots(1, &slot);
    alGenEffects(1, &effect);
    alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // Skips the header that Tone wrote: 12 bytes of RIFF, 24 of format and 8 of data header make
    // 44.
    alBufferData(buffer, AL_FORMAT_MONO16, wave.data() + 44, static_cast<ALsizei>(wave.size() - 44), 48000);
    std::array<ALuint, kVoices> sources{}, direct{}, send{};
    alGenSources(kVoices, sources.data());
    alGenFilters(kVoices, direct.data());
    alGenFilters(kVoices, send.data());
    for (int i = 0; i < kVoices; ++i) {
        alFilteri(direct[i], AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        alFilteri(send[i], AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        // Positions are relative to the listener, so the peer never has to move one.
        alSourcei(sources[i], AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcei(sources[i], AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(sources[i], AL_LOOPING, AL_TRUE);
        alSourcePlay(sources[i]);
    }
    // The values a caller worked out before: no per-frame geometry at all.
    std::array<std::array<float, 3>, kVoices> places{};
    for (int i = 0; i < kVoices; ++i)
        places[static_cast<std::size_t>(i)] = {float(i), 0.0f, -100.0f};
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int i = 0; i < kVoices; ++i) {
            const ALuint s = sources[static_cast<std::size_t>(i)];
            const auto& p = places[static_cast<std::size_t>(i)];
            // Runs through 1.000 to 1.006, so two frames in a row never set the same pitch.
            alSourcef(s, AL_PITCH, 1.0f + 0.001f * float(frame % 7));
            alSource3f(s, AL_POSITION, p[0], p[1], p[2]);
            alSourcef(s, AL_SOURCE_RADIUS, 120.0f);
            alFilterf(direct[i], AL_LOWPASS_GAIN, 0.5f);
            alFilterf(direct[i], AL_LOWPASS_GAINHF, 0.9f);
            // A source takes over the filter's values when it is attached; later changes to the
            // filter don't reach it, so it is attached again after each change. The send filter
            // below works the same way.
            alSourcei(s, AL_DIRECT_FILTER, static_cast<ALint>(direct[i]));
            alFilterf(send[i], AL_LOWPASS_GAIN, 0.4f);
            alFilterf(send[i], AL_LOWPASS_GAINHF, 0.8f);
            alSource3i(s, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), 0, static_cast<ALint>(send[i]));
            ALint state = 0;
            alGetSourcei(s, AL_SOURCE_STATE, &state);
            benchmark::DoNotOptimize(state);
        }
    }
    const double t = Seconds(start);
    // Sources go first, since OpenAL refuses to delete a buffer or an effect slot that is still in
    // use. The context is released before it is destroyed, and the device closes last.
    alSourceStopv(kVoices, sources.data());
    alDeleteSources(kVoices, sources.data());
    alDeleteFilters(kVoices, direct.data());
    alDeleteFilters(kVoices, send.data());
    alDeleteBuffers(1, &buffer);
    alDeleteAuxiliaryEffectSlots(1, &slot);
    alDeleteEffects(1, &effect);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return t;
}

void BM_SoundStage42Voices(benchmark::State& state)
{
    const std::vector<std::uint8_t> wave = Tone();
    for (auto _ : state) {
        std::vector<double> ours, ratios;
        for (int round = 0; round < kRounds; ++round) {
            const double peer = RunPeer(wave);
            const double mine = RunOurs(wave);
            // Catches the -1 of a failed start and also keeps a zero out of the division.
            if (peer <= 0.0 || mine <= 0.0) {
                state.SkipWithError("no mixer");
                return;
            }
            ours.push_back(mine);
            // Above 1 means ours is slower. The ratio is taken within the round, so sorting the
            // two lists separately below does no harm.
            ratios.push_back(mine / peer);
        }
        std::sort(ratios.begin(), ratios.end());
        std::sort(ours.begin(), ours.end());
        std::printf("sound stage, 42 voices, %d frames: %.1f us a frame median; ratio to a bare mixer loop min %.2f "
                    "median %.2f max %.2f\n",
                    kFrames, ours[ours.size() / 2] / kFrames * 1e6, ratios.front(), ratios[ratios.size() / 2],
                    ratios.back());
        // The time of a whole run of 3000 frames, not of one frame; the single iteration already
        // holds all the rounds.
        state.SetIterationTime(ours[ours.size() / 2]);
        state.counters["ratio_median"] = ratios[ratios.size() / 2];
    }
}
BENCHMARK(BM_SoundStage42Voices)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The mixer plays to nowhere unless told otherwise.
const bool kNullOutput = [] {
    // Runs while globals are initialised, before a benchmark opens a device. The last 0 leaves a
    // value the user has already set.
    setenv("ALSOFT_DRIVERS", "null", 0);
    return true;
}();

} // namespace
