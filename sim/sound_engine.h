#pragma once
// The sound engine of a running layout: the mixer device with its reverb,
// the listener that follows the viewer camera, and the voices
// (CSoundBuffer) that the channel table hands out. A voice plays one wave in
// its own format; a positional voice is placed relative to the listener
// with a distance curve, a low-pass, a reverb send and Doppler.
//
// Without an audio device (none is normal on a server or in a test) every
// call answers neutrally and nothing plays.
//
// Index
//   [SECTION] Reverb presets
//   [SECTION] 3D calculation
//   [SECTION] Voice
//   [SECTION] Engine
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/result.h"
#include "core/math/geometry.h"
#include "sim/sound_bank.h"

namespace platform {
class AudioDevice;
class AudioVoice;
struct AudioReverbParams;
} // namespace platform

class CSoundEngine;

// [SECTION] Reverb presets

constexpr int kReverbPresetCount = 30;
constexpr int kReverbPresetAuditorium = 8;

// A room in the I3DL2 terms: levels in millibels, times in seconds,
// diffusion and density in percent, the HF reference in Hz.
struct I3DL2Reverb {
    float wetDryMix;
    int room, roomHF;
    float roomRolloffFactor, decayTime, decayHFRatio;
    int reflections;
    float reflectionsDelay;
    int reverb;
    float reverbDelay, diffusion, density, hfReference;
};

// Presets 0 to 29: FOREST, DEFAULT, GENERIC, PADDEDCELL, ROOM, BATHROOM,
// LIVINGROOM, STONEROOM, AUDITORIUM, CONCERTHALL, CAVE, ARENA, HANGAR,
// CARPETEDHALLWAY, HALLWAY, STONECORRIDOR, ALLEY, CITY, MOUNTAINS, QUARRY,
// PLAIN, PARKINGLOT, SEWERPIPE, UNDERWATER, SMALLROOM, MEDIUMROOM,
// LARGEROOM, MEDIUMHALL, LARGEHALL, PLATE.
const I3DL2Reverb& GetReverbPreset(int n);
void ConvertReverb(const I3DL2Reverb& room, platform::AudioReverbParams& out);

// [SECTION] 3D calculation

// A distance curve: points (normalised distance, factor) in rising
// distance; before the first and after the last point the end values hold.
struct SoundCurvePoint {
    float distance;
    float factor;
};
float EvaluateSoundCurve(const SoundCurvePoint* points, std::size_t count, float distance);

struct SoundEmitter {
    Vec3d position; // relative to the listener, in the listener record's frame
    Vec3d velocity;
    float curveDistanceScaler = 140.0f;
    float innerRadius = 120.0f;
};

struct SoundListener {
    Vec3d front{0, 0, 1};
    Vec3d top{0, 1, 0};
    Vec3d velocity;
};

struct Sound3DResult {
    float volume = 0.0f;
    float reverbLevel = 0.0f;
    float lowPassDirect = 1.0f;
    float lowPassReverb = 1.0f;
    float doppler = 1.0f;
    // Where the sound comes from in the listener's frame: x right, y up,
    // z ahead (the distance kept).
    Vec3d direction;
};

// The listener record holds the scene turned through the origin (positions,
// front and top negated): a sound's side is found in the scene as it is.
Sound3DResult CalculateSound3D(const SoundListener& listener, const SoundEmitter& emitter);

// [SECTION] Voice

class CSoundBuffer {
public:
    CSoundBuffer(CSoundEngine& engine, int index);
    ~CSoundBuffer();
    CSoundBuffer(const CSoundBuffer&) = delete;
    CSoundBuffer& operator=(const CSoundBuffer&) = delete;

    HRESULT Create(bool positional);
    // The samples to play, in their format. Waves the mixer cannot take
    // directly are converted to 16 bits; a stereo wave on a positional
    // voice is mixed down to one channel so that it can be placed. The
    // bytes are the mixer's after this call; copy only says whether the
    // voice must keep them alive itself.
    HRESULT SetWaveData(bool copy, const std::uint8_t* bytes, std::size_t size,
                        const WaveFormat& format = WaveFormat{});
    HRESULT SetWave(const WaveEntry& wave) { return SetWaveData(false, wave.data, wave.dataSize, wave.format); }
    HRESULT Play(bool loop, double time, const Vec3d& position, const Vec3d& front, const Vec3d& top);
    HRESULT Start(bool loop);
    void Update3D(double time, const Vec3d& position, const Vec3d& front, const Vec3d& top);
    bool IsPlaying() const;
    void Stop();
    void SetDistanceScaler(double d);
    void SetVolume(float v);
    void SetPitch(float p) { m_pitch = p; }
    // What the voice may add to the mix at most: its volume, its distance
    // and reverb levels and its wave's loudest sample (0 without data).
    float MixLoad() const;

    int GetIndex() const { return m_index; }
    bool IsPositional() const { return m_positional; }
    bool HasData() const { return m_hasData; }
    const SoundEmitter& Emitter() const { return m_emitter; }
    const Sound3DResult& Last3D() const { return m_last3D; }
    float GetPitch() const { return m_pitch; }

private:
    CSoundEngine& m_engine;
    int m_index = 0;
    bool m_positional = false;
    std::unique_ptr<platform::AudioVoice> m_voice;
    bool m_hasData = false;
    bool m_3d = false;
    SoundEmitter m_emitter;
    Vec3d m_previousPosition;
    double m_lastTime = 0.0;
    float m_pitch = 1.0f;
    float m_volume = 1.0f;
    float m_peak = 1.0f; // of the wave, 0..1
    Sound3DResult m_last3D;
    std::vector<std::uint8_t> m_converted;
};

// [SECTION] Engine

class CSoundEngine {
public:
    static constexpr float kSpeedOfSound = 343.5f;
    static constexpr float kMaxFrequencyRatio = 2.0f;

    CSoundEngine();
    ~CSoundEngine();
    CSoundEngine(const CSoundEngine&) = delete;
    CSoundEngine& operator=(const CSoundEngine&) = delete;

    // 0, or E_FAIL without an audio device (the run goes on silent).
    HRESULT Init();
    void Release();
    bool IsRunning() const { return m_device != nullptr; }

    HRESULT CreateVoice(int index, bool positional);
    CSoundBuffer* FindVoice(int index) const;
    // E_FAIL for a preset outside 0 to 29; 0 without an engine.
    HRESULT SetReverbPreset(int n);
    int GetReverbPreset() const { return m_reverbPreset; }
    void UpdateListener(double time, const Vec3d& position, const Vec3d& front, const Vec3d& top);
    // The gain of the whole mix, so that every playing voice together
    // (and `starting`, about to play) stays within kMixBudget of full scale
    // even when all their loudest samples meet: 1 while they fit, less
    // when they would not. Called before a voice starts and at the end of
    // every frame.
    void UpdateMixBudget(const CSoundBuffer* starting = nullptr);
    float GetMasterGain() const { return m_masterGain; }
    static constexpr float kMixBudget = 0.7f;

    const SoundListener& Listener() const { return m_listener; }
    // The listener's place as the voices see it (the camera's eye negated).
    const Vec3d& GetListenerPosition() const { return m_listenerPosition; }
    platform::AudioDevice* GetDevice() const { return m_device.get(); }
    int GetSampleRate() const { return m_sampleRate; }

private:
    std::unique_ptr<platform::AudioDevice> m_device;
    int m_sampleRate = 0;
    bool m_hasLfe = false;
    int m_reverbPreset = -1;
    SoundListener m_listener;
    Vec3d m_listenerPosition;
    Vec3d m_previousListener;
    double m_lastListenerTime = 0.0;
    float m_masterGain = 1.0f;
    std::vector<std::unique_ptr<CSoundBuffer>> m_voices; // newest first
};
