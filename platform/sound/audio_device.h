#pragma once
// The audio output: one mixer device with a reverb, and voices that play a
// PCM buffer with a gain, a pitch, a low-pass on the dry path and a send to
// the reverb. Positional voices are placed by a direction in the listener's
// own frame (x to the right, y up, z ahead); distance attenuation, Doppler
// and cone effects are the caller's to compute and hand in as gains and
// pitch, so the mixer only pans.
//
// Having no audio device is normal (servers, tests): Open answers null with
// the reason, and the caller runs silent.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Reverb parameters in the mixer's own units: gains are linear factors,
// times and delays in seconds, the HF reference in Hz.
struct AudioReverbParams {
    float density = 1.0f;
    float diffusion = 1.0f;
    float gain = 0.32f;
    float gainHF = 0.89f;
    float decayTime = 1.49f;
    float decayHFRatio = 0.83f;
    float reflectionsGain = 0.05f;
    float reflectionsDelay = 0.007f;
    float lateReverbGain = 1.26f;
    float lateReverbDelay = 0.011f;
    float hfReference = 5000.0f;
    float roomRolloffFactor = 0.0f;
};

// What a voice can play directly: 8-bit unsigned or 16-bit signed
// little-endian PCM, one or two interleaved channels, any rate.
struct AudioPcmFormat {
    int channels = 1;
    int sampleRate = 22050;
    int bitsPerSample = 8;
};

class AudioVoice {
public:
    virtual ~AudioVoice() = default;
    // Copies the samples into the voice (stopping it first); false for a
    // format the voice cannot play or bytes that are not whole frames.
    virtual bool SetData(const void* bytes, std::size_t size, const AudioPcmFormat& format) = 0;
    virtual bool HasData() const = 0;
    // From the start; endless with loop.
    virtual bool Play(bool loop) = 0;
    // Stops and drops what was queued.
    virtual void Stop() = 0;
    virtual bool IsPlaying() const = 0;
    virtual void SetGain(float gain) = 0;
    virtual void SetPitch(float ratio) = 0;
    // The direction of the sound in the listener's frame (positional
    // voices only).
    virtual void SetDirection(float x, float y, float z) = 0;
    // Within this distance the sound surrounds the listener.
    virtual void SetInnerRadius(float radius) = 0;
    // The dry path's level and its high-frequency level (0..1 each).
    virtual void SetDirectFilter(float gain, float gainHF) = 0;
    // The send to the reverb (positional voices only).
    virtual void SetReverbSend(float gain, float gainHF) = 0;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // The default output; null with the reason when there is none.
    static std::unique_ptr<AudioDevice> Open(std::string* error = nullptr);

    virtual int SampleRate() const = 0;
    // The gain of the whole mix, 1 at the start (0..1).
    virtual void SetMasterGain(float gain) = 0;
    virtual bool HasReverb() const = 0;
    virtual bool SetReverb(const AudioReverbParams& params) = 0;
    // A positional voice pans and sends to the reverb; the others play
    // straight to the output.
    virtual std::unique_ptr<AudioVoice> CreateVoice(bool positional) = 0;
};

} // namespace platform
