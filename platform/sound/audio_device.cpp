// The audio output on OpenAL Soft with its effects extension: one context,
// one reverb slot, one source per voice. The mixer's own distance model and
// Doppler are switched off; every voice is listener-relative, so the mixer
// only pans what the caller placed.
#define AL_ALEXT_PROTOTYPES
#include "platform/sound/audio_device.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>

namespace platform {
namespace {

// Owns the device and context; voices keep it alive so that a voice let go
// after the device still finds its context.
struct AlContext {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    ALuint slot = 0;
    ALuint effect = 0;
    // Once Open has succeeded, this is true only when both the slot and the effect were made, so
    // the rest of the code tests this flag before it touches either.
    bool efx = false;
    bool sourceRadius = false;

    // Runs when the device and the last voice have both let go of their shared pointer, or when
    // Open gives up early. Either handle may still be null then, so each is tested.
    ~AlContext()
    {
        if (context) {
            alcMakeContextCurrent(context);
            if (efx) {
                // The slot lets go of the effect before either is deleted.
                alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
                alDeleteAuxiliaryEffectSlots(1, &slot);
                alDeleteEffects(1, &effect);
            }
            // A context must not be current while it is destroyed, and the device can only be
            // closed once its contexts are gone.
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
        }
        if (device)
            alcCloseDevice(device);
    }
};

// A NaN comes out as lo: the comparison lo < NaN is false, so std::max keeps its first argument.
float Clamp(float v, float lo, float hi)
{
    return std::min(hi, std::max(lo, v));
}

// One source with one buffer of its own, plus low-pass filters when the effects extension is
// there. SetData fills the buffer, Play attaches it and starts the source, Stop detaches it again.
// The setters act on the source directly, so they work before and during playback.
class AlVoice : public AudioVoice {
public:
    // Errors are not looked at here: they stay latched in the context, and CreateVoice reads them
    // once the constructor is done.
    AlVoice(std::shared_ptr<AlContext> al, bool positional) : m_al(std::move(al)), m_positional(positional)
    {
        alGenSources(1, &m_source);
        alGenBuffers(1, &m_buffer);
        // Relative to the listener and at its origin, the source is centred; a voice that is not
        // positional stays there.
        alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(m_source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(m_source, AL_ROLLOFF_FACTOR, 0.0f);
        if (m_al->efx) {
            alGenFilters(1, &m_direct);
            alFilteri(m_direct, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
            // With the automatic adjustments off, the filter levels handed in by the caller are
            // the ones that count.
            alSourcei(m_source, AL_DIRECT_FILTER_GAINHF_AUTO, AL_FALSE);
            alSourcei(m_source, AL_AUXILIARY_SEND_FILTER_GAIN_AUTO, AL_FALSE);
            alSourcei(m_source, AL_AUXILIARY_SEND_FILTER_GAINHF_AUTO, AL_FALSE);
            alSourcef(m_source, AL_AIR_ABSORPTION_FACTOR, 0.0f);
            if (positional) {
                alGenFilters(1, &m_send);
                alFilteri(m_send, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
                // The send starts silent, so a positional voice gives nothing to the reverb until
                // SetReverbSend is called.
                alFilterf(m_send, AL_LOWPASS_GAIN, 0.0f);
                alSource3i(m_source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(m_al->slot), 0,
                           static_cast<ALint>(m_send));
            }
        }
    }

    ~AlVoice() override
    {
        // The al calls below act on whichever context is current, so the voice's own one is
        // selected first.
        alcMakeContextCurrent(m_al->context);
        alSourceStop(m_source);
        // A buffer still attached to a source cannot be deleted, so it is detached and the source
        // goes first.
        alSourcei(m_source, AL_BUFFER, 0);
        alDeleteSources(1, &m_source);
        alDeleteBuffers(1, &m_buffer);
        if (m_direct)
            alDeleteFilters(1, &m_direct);
        if (m_send)
            alDeleteFilters(1, &m_send);
    }

    bool SetData(const void* bytes, std::size_t size, const AudioPcmFormat& format) override
    {
        ALenum alFormat = 0;
        if (format.channels == 1 && format.bitsPerSample == 8)
            alFormat = AL_FORMAT_MONO8;
        else if (format.channels == 1 && format.bitsPerSample == 16)
            alFormat = AL_FORMAT_MONO16;
        else if (format.channels == 2 && format.bitsPerSample == 8)
            alFormat = AL_FORMAT_STEREO8;
        else if (format.channels == 2 && format.bitsPerSample == 16)
            alFormat = AL_FORMAT_STEREO16;
        // Bytes per frame: 2 channels of 16 bits give 4, so 10 bytes are refused below because 10
        // % 4 leaves 2. An odd format can make this 0, for example 1 channel of 4 bits; the test
        // of alFormat comes first in the condition and keeps the division from being reached.
        const std::size_t frame = static_cast<std::size_t>(format.channels * format.bitsPerSample / 8);
        // The buffer has to be detached before it can be refilled. With the flag cleared as well,
        // a refused call leaves the voice without data, and Play then answers false.
        Stop();
        m_hasData = false;
        if (!alFormat || format.sampleRate <= 0 || !bytes || size == 0 || size % frame != 0 || size > 0x7FFFFFFFu)
            return false;
        // Reading the error clears it, so the check after the upload sees only what the upload
        // caused.
        alGetError();
        alBufferData(m_buffer, alFormat, bytes, static_cast<ALsizei>(size), format.sampleRate);
        m_hasData = alGetError() == AL_NO_ERROR;
        return m_hasData;
    }
    bool HasData() const override { return m_hasData; }

    bool Play(bool loop) override
    {
        if (!m_hasData)
            return false;
        // The buffer can be changed only on a source that is not playing. Stopping first also
        // makes a second Play start again from the beginning.
        alSourceStop(m_source);
        alSourcei(m_source, AL_BUFFER, static_cast<ALint>(m_buffer));
        alSourcei(m_source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        alGetError();
        alSourcePlay(m_source);
        return alGetError() == AL_NO_ERROR;
    }

    void Stop() override
    {
        alSourceStop(m_source);
        alSourcei(m_source, AL_BUFFER, 0);
    }

    bool IsPlaying() const override
    {
        ALint state = AL_STOPPED;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    }

    void SetGain(float gain) override { alSourcef(m_source, AL_GAIN, std::max(0.0f, gain)); }
    // The pitch must stay above zero: a ratio of 0 or less becomes 1/1024, and 3 becomes 2, one
    // octave up.
    void SetPitch(float ratio) override { alSourcef(m_source, AL_PITCH, Clamp(ratio, 1.0f / 1024.0f, 2.0f)); }

    // Since rolloff and the distance model are off, the length of the vector does not change the
    // level.
    void SetDirection(float x, float y, float z) override
    {
        if (!m_positional)
            return;
        // The mixer's listener looks down its -z axis.
        alSource3f(m_source, AL_POSITION, x, y, -z);
    }

    void SetInnerRadius(float radius) override
    {
        // Inside the radius the sound spreads around the listener instead of
        // coming from one point.
        if (m_positional && m_al->sourceRadius)
            alSourcef(m_source, AL_SOURCE_RADIUS, std::max(0.0f, radius));
    }

    void SetDirectFilter(float gain, float gainHF) override
    {
        if (m_direct) {
            alFilterf(m_direct, AL_LOWPASS_GAIN, Clamp(gain, 0.0f, 1.0f));
            alFilterf(m_direct, AL_LOWPASS_GAINHF, Clamp(gainHF, 0.0f, 1.0f));
            // The source copies the filter's values when it is attached, so a change reaches it
            // only by attaching the filter again.
            alSourcei(m_source, AL_DIRECT_FILTER, static_cast<ALint>(m_direct));
        } else {
            // Without a filter object the level goes to the source's gain, the same property
            // SetGain writes, so the later of the two calls counts. gainHF has no effect here.
            alSourcef(m_source, AL_GAIN, Clamp(gain, 0.0f, 1.0f));
        }
    }

    void SetReverbSend(float gain, float gainHF) override
    {
        // The send filter exists only for positional voices on a device with reverb; for others
        // the call does nothing.
        if (!m_send)
            return;
        alFilterf(m_send, AL_LOWPASS_GAIN, Clamp(gain, 0.0f, 1.0f));
        alFilterf(m_send, AL_LOWPASS_GAINHF, Clamp(gainHF, 0.0f, 1.0f));
        alSource3i(m_source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(m_al->slot), 0, static_cast<ALint>(m_send));
    }

private:
    // Released after the destructor's body has run, so the context is still there for the clean-up
    // calls.
    std::shared_ptr<AlContext> m_al;
    bool m_positional = false;
    bool m_hasData = false;
    ALuint m_source = 0;
    ALuint m_buffer = 0;
    // Zero means that the filter was not made; the setters and the destructor test for it.
    ALuint m_direct = 0;
    ALuint m_send = 0;
};

class AlDevice : public AudioDevice {
public:
    explicit AlDevice(std::shared_ptr<AlContext> al) : m_al(std::move(al))
    {
        alcGetIntegerv(m_al->device, ALC_FREQUENCY, 1, &m_rate);
    }

    int SampleRate() const override { return m_rate; }
    void SetMasterGain(float gain) override { alListenerf(AL_GAIN, Clamp(gain, 0.0f, 1.0f)); }
    bool HasReverb() const override { return m_al->efx; }

    // Each value is clamped to the range the effect accepts, because one outside it would be
    // refused with an error and leave the old value in place. A decayTime of 0 becomes 0.1, and 30
    // becomes 20.
    bool SetReverb(const AudioReverbParams& p) override
    {
        if (!m_al->efx)
            return false;
        const ALuint e = m_al->effect;
        alGetError();
        alEffectf(e, AL_EAXREVERB_DENSITY, Clamp(p.density, 0.0f, 1.0f));
        alEffectf(e, AL_EAXREVERB_DIFFUSION, Clamp(p.diffusion, 0.0f, 1.0f));
        alEffectf(e, AL_EAXREVERB_GAIN, Clamp(p.gain, 0.0f, 1.0f));
        alEffectf(e, AL_EAXREVERB_GAINHF, Clamp(p.gainHF, 0.0f, 1.0f));
        alEffectf(e, AL_EAXREVERB_GAINLF, 1.0f);
        alEffectf(e, AL_EAXREVERB_DECAY_TIME, Clamp(p.decayTime, 0.1f, 20.0f));
        alEffectf(e, AL_EAXREVERB_DECAY_HFRATIO, Clamp(p.decayHFRatio, 0.1f, 2.0f));
        alEffectf(e, AL_EAXREVERB_REFLECTIONS_GAIN, Clamp(p.reflectionsGain, 0.0f, 3.16f));
        alEffectf(e, AL_EAXREVERB_REFLECTIONS_DELAY, Clamp(p.reflectionsDelay, 0.0f, 0.3f));
        alEffectf(e, AL_EAXREVERB_LATE_REVERB_GAIN, Clamp(p.lateReverbGain, 0.0f, 10.0f));
        alEffectf(e, AL_EAXREVERB_LATE_REVERB_DELAY, Clamp(p.lateReverbDelay, 0.0f, 0.1f));
        alEffectf(e, AL_EAXREVERB_HFREFERENCE, Clamp(p.hfReference, 1000.0f, 20000.0f));
        alEffectf(e, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, Clamp(p.roomRolloffFactor, 0.0f, 10.0f));
        alEffecti(e, AL_EAXREVERB_DECAY_HFLIMIT, AL_TRUE);
        // The slot takes a copy of the effect: load it again after a change.
        alAuxiliaryEffectSloti(m_al->slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(e));
        // The first error stays latched until it is read, so this one check covers all the calls
        // since the clearing above.
        return alGetError() == AL_NO_ERROR;
    }

    std::unique_ptr<AudioVoice> CreateVoice(bool positional) override
    {
        alGetError();
        auto voice = std::make_unique<AlVoice>(m_al, positional);
        // On an error the voice is destroyed on return, which releases what its constructor had
        // made.
        if (alGetError() != AL_NO_ERROR)
            return nullptr;
        return voice;
    }

private:
    std::shared_ptr<AlContext> m_al;
    ALCint m_rate = 0;
};

} // namespace

// The order matters: the device is asked for the extension before the context is made, as the
// context's attributes depend on it, and the al calls need a current context. On an early return
// the AlContext destructor closes what was opened.
std::unique_ptr<AudioDevice> AudioDevice::Open(std::string* error)
{
    auto al = std::make_shared<AlContext>();
    al->device = alcOpenDevice(nullptr);
    if (!al->device) {
        if (error)
            *error = "no audio output device";
        return nullptr;
    }
    al->efx = alcIsExtensionPresent(al->device, "ALC_EXT_EFX") == ALC_TRUE;
    // Pairs of name and value, ended by 0: one auxiliary send per source, which is send number 0
    // in AlVoice.
    const ALCint attributes[] = {ALC_MAX_AUXILIARY_SENDS, 1, 0};
    al->context = alcCreateContext(al->device, al->efx ? attributes : nullptr);
    if (!al->context || alcMakeContextCurrent(al->context) != ALC_TRUE) {
        if (error)
            *error = "the audio device gave no mixing context";
        return nullptr;
    }
    alDistanceModel(AL_NONE);
    alDopplerFactor(0.0f);
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    alListener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    // The first three numbers are the viewing direction, the last three the up vector.
    // SetDirection negates z to match this.
    const ALfloat orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    alListenerfv(AL_ORIENTATION, orientation);
    al->sourceRadius = alIsExtensionPresent("AL_EXT_SOURCE_RADIUS") == AL_TRUE;
    if (al->efx) {
        alGetError();
        alGenAuxiliaryEffectSlots(1, &al->slot);
        alGenEffects(1, &al->effect);
        alEffecti(al->effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        if (alGetError() != AL_NO_ERROR) {
            // A mixer without the reverb still plays the dry sound.
            if (al->effect)
                alDeleteEffects(1, &al->effect);
            if (al->slot)
                alDeleteAuxiliaryEffectSlots(1, &al->slot);
            // Back to zero and false, so that later code and the destructor leave the deleted
            // objects alone.
            al->effect = al->slot = 0;
            al->efx = false;
        } else {
            alAuxiliaryEffectSloti(al->slot, AL_EFFECTSLOT_AUXILIARY_SEND_AUTO, AL_FALSE);
        }
    }
    return std::make_unique<AlDevice>(std::move(al));
}

} // namespace platform
