// The sound engine: reverb presets, the 3D calculation of a voice, voices
// and the engine with its listener.
//
// Index
//   [SECTION] Reverb presets
//   [SECTION] 3D calculation
//   [SECTION] Voice
//   [SECTION] Engine
#include "sim/sound_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/base/app_log.h"
#include "platform/sound/audio_device.h"

// [SECTION] Reverb presets

namespace {

// The standard I3DL2 rooms, FOREST first.
constexpr I3DL2Reverb kPresets[kReverbPresetCount] = {
    {100, -1000, -3300, 0.0f, 1.49f, 0.54f, -2560, 0.162f, -613, 0.088f, 79.0f, 100.0f, 5000.0f},       // FOREST
    {100, -10000, -10000, 0.0f, 1.00f, 0.50f, -10000, 0.020f, -10000, 0.040f, 100.0f, 100.0f, 5000.0f}, // DEFAULT
    {100, -1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f},        // GENERIC
    {100, -1000, -6000, 0.0f, 0.17f, 0.10f, -1204, 0.001f, 207, 0.002f, 100.0f, 100.0f, 5000.0f},       // PADDEDCELL
    {100, -1000, -454, 0.0f, 0.40f, 0.83f, -1646, 0.002f, 53, 0.003f, 100.0f, 100.0f, 5000.0f},         // ROOM
    {100, -1000, -1200, 0.0f, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100.0f, 60.0f, 5000.0f},        // BATHROOM
    {100, -1000, -6000, 0.0f, 0.50f, 0.10f, -1376, 0.003f, -1104, 0.004f, 100.0f, 100.0f, 5000.0f},     // LIVINGROOM
    {100, -1000, -300, 0.0f, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100.0f, 100.0f, 5000.0f},          // STONEROOM
    {100, -1000, -476, 0.0f, 4.32f, 0.59f, -789, 0.020f, -289, 0.030f, 100.0f, 100.0f, 5000.0f},        // AUDITORIUM
    {100, -1000, -500, 0.0f, 3.92f, 0.70f, -1230, 0.020f, -2, 0.029f, 100.0f, 100.0f, 5000.0f},         // CONCERTHALL
    {100, -1000, 0, 0.0f, 2.91f, 1.30f, -602, 0.015f, -302, 0.022f, 100.0f, 100.0f, 5000.0f},           // CAVE
    {100, -1000, -698, 0.0f, 7.24f, 0.33f, -1166, 0.020f, 16, 0.030f, 100.0f, 100.0f, 5000.0f},         // ARENA
    {100, -1000, -1000, 0.0f, 10.05f, 0.23f, -602, 0.020f, 198, 0.030f, 100.0f, 100.0f, 5000.0f},       // HANGAR
    {100, -1000, -4000, 0.0f, 0.30f, 0.10f, -1831, 0.002f, -1630, 0.030f, 100.0f, 100.0f, 5000.0f}, // CARPETEDHALLWAY
    {100, -1000, -300, 0.0f, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100.0f, 100.0f, 5000.0f},    // HALLWAY
    {100, -1000, -237, 0.0f, 2.70f, 0.79f, -1214, 0.013f, 395, 0.020f, 100.0f, 100.0f, 5000.0f},    // STONECORRIDOR
    {100, -1000, -270, 0.0f, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100.0f, 100.0f, 5000.0f},     // ALLEY
    {100, -1000, -800, 0.0f, 1.49f, 0.67f, -2273, 0.007f, -2217, 0.011f, 50.0f, 100.0f, 5000.0f},   // CITY
    {100, -1000, -2500, 0.0f, 1.49f, 0.21f, -2780, 0.300f, -2014, 0.100f, 27.0f, 100.0f, 5000.0f},  // MOUNTAINS
    {100, -1000, -1000, 0.0f, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f, 5000.0f},  // QUARRY
    {100, -1000, -2000, 0.0f, 1.49f, 0.50f, -2466, 0.179f, -2514, 0.100f, 21.0f, 100.0f, 5000.0f},  // PLAIN
    {100, -1000, 0, 0.0f, 1.65f, 1.50f, -1363, 0.008f, -1153, 0.012f, 100.0f, 100.0f, 5000.0f},     // PARKINGLOT
    {100, -1000, -1000, 0.0f, 2.81f, 0.14f, 429, 0.014f, 648, 0.021f, 80.0f, 60.0f, 5000.0f},       // SEWERPIPE
    {100, -1000, -4000, 0.0f, 1.49f, 0.10f, -449, 0.007f, 1700, 0.011f, 100.0f, 100.0f, 5000.0f},   // UNDERWATER
    {100, -1000, -600, 0.0f, 1.10f, 0.83f, -400, 0.005f, 500, 0.010f, 100.0f, 100.0f, 5000.0f},     // SMALLROOM
    {100, -1000, -600, 0.0f, 1.30f, 0.83f, -1000, 0.010f, -200, 0.020f, 100.0f, 100.0f, 5000.0f},   // MEDIUMROOM
    {100, -1000, -600, 0.0f, 1.50f, 0.83f, -1600, 0.020f, -1000, 0.040f, 100.0f, 100.0f, 5000.0f},  // LARGEROOM
    {100, -1000, -600, 0.0f, 1.80f, 0.70f, -1300, 0.015f, -800, 0.030f, 100.0f, 100.0f, 5000.0f},   // MEDIUMHALL
    {100, -1000, -600, 0.0f, 1.80f, 0.70f, -2000, 0.030f, -1400, 0.060f, 100.0f, 100.0f, 5000.0f},  // LARGEHALL
    {100, -1000, -200, 0.0f, 1.30f, 0.90f, 0, 0.002f, 0, 0.010f, 100.0f, 75.0f, 5000.0f},           // PLATE
};

// One hundred millibels are a decibel, and 20 dB are a factor of ten in amplitude, hence the 2000:
// 0 gives 1.0, -1000 about 0.316 and -10000 gives 0.00001.
float FromMillibels(int mB)
{
    return std::pow(10.0f, static_cast<float>(mB) / 2000.0f);
}

} // namespace

// A number out of range gives the nearest end of the table, so the reference is valid for any n;
// SetReverbPreset refuses such numbers instead.
const I3DL2Reverb& GetReverbPreset(int n)
{
    return kPresets[std::clamp(n, 0, kReverbPresetCount - 1)];
}

// Percentages become 0..1, so a diffusion of 79 turns into 0.79, and millibel levels become linear
// gains. Times, ratios and the reference frequency pass through unchanged.
void ConvertReverb(const I3DL2Reverb& room, platform::AudioReverbParams& out)
{
    out.density = room.density / 100.0f;
    out.diffusion = room.diffusion / 100.0f;
    out.gain = FromMillibels(room.room);
    out.gainHF = FromMillibels(room.roomHF);
    out.decayTime = room.decayTime;
    out.decayHFRatio = room.decayHFRatio;
    out.reflectionsGain = FromMillibels(room.reflections);
    out.reflectionsDelay = room.reflectionsDelay;
    out.lateReverbGain = FromMillibels(room.reverb);
    out.lateReverbDelay = room.reverbDelay;
    out.hfReference = room.hfReference;
    out.roomRolloffFactor = room.roomRolloffFactor;
}

// [SECTION] 3D calculation

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kInnerRadius = 120.0f;
// Applied to the velocities of the listener (UpdateListener) and of the voices (Update3D). Both
// need the same factor, because CalculateSound3D sets them against one speed of sound.
constexpr double kVelocityScale = 0.1;

// The curves run over the distance divided by the emitter's scaler, so a sound falls silent at
// 1.0. Their points must ascend in distance for EvaluateSoundCurve to find the right segment.
constexpr SoundCurvePoint kVolumeCurve[] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
constexpr SoundCurvePoint kReverbCurve[] = {{0.0f, 0.5f}, {0.75f, 1.0f}, {1.0f, 0.0f}};
constexpr SoundCurvePoint kLowPassDirectCurve[] = {{0.0f, 1.0f}, {1.0f, 0.75f}};
constexpr SoundCurvePoint kLowPassReverbCurve[] = {{0.0f, 0.75f}, {1.0f, 0.75f}};

// The listener's hearing cone: full angles, and the values inside and
// outside it.
constexpr double kConeInnerAngle = 5.0 * kPi / 6.0;
// Halved in CalculateSound3D, the two angles put the inner edge 75 degrees from straight ahead and
// the outer edge at 165.
constexpr double kConeOuterAngle = 11.0 * kPi / 6.0;
constexpr float kConeInnerVolume = 1.0f, kConeOuterVolume = 0.75f;
constexpr float kConeInnerLowPass = 0.0f, kConeOuterLowPass = 0.25f;
constexpr float kConeInnerReverb = 0.708f, kConeOuterReverb = 1.0f;

double Dot(const Vec3d& a, const Vec3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3d Cross(const Vec3d& a, const Vec3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3d Scale(const Vec3d& v, double s)
{
    return {v.x * s, v.y * s, v.z * s};
}

double Length(const Vec3d& v)
{
    return std::sqrt(Dot(v, v));
}

Vec3d Normalised(const Vec3d& v, const Vec3d& fallback)
{
    const double length = Length(v);
    return length > 1e-12 ? Scale(v, 1.0 / length) : fallback;
}

float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

// The high-frequency level at the mixer's 5 kHz reference of the two-pole
// low-pass (1/Q = 1) that a coefficient of the distance curves stands for.
float LowPassGainHF(float coefficient, int sampleRate)
{
    // Leaving early also keeps the division by cutoff below from dividing by zero.
    if (coefficient <= 0.0f || sampleRate <= 0)
        return 0.0f;
    const double cutoff = sampleRate * std::min(coefficient, 1.0f) / 6.0;
    const double x = 5000.0 / cutoff;
    const double response = 1.0 / std::sqrt((1.0 - x * x) * (1.0 - x * x) + x * x);
    // Below its cutoff this filter rises slightly above 1, and the level is held at 1 there. At
    // 48000 Hz a coefficient of 0.75 puts the cutoff at 6000 Hz and gives 1.0; 0.5 puts it at 4000
    // Hz, where x is 1.25 and the level about 0.73.
    return static_cast<float>(std::min(1.0, response));
}

} // namespace

// Outside the curve the nearest end point's factor holds, and an empty curve gives a neutral 1.0.
// On the reverb curve a distance of 0.9 lies 0.6 of the way from 0.75 to 1.0 and gives 0.4.
float EvaluateSoundCurve(const SoundCurvePoint* points, std::size_t count, float distance)
{
    if (count == 0)
        return 1.0f;
    if (distance <= points[0].distance)
        return points[0].factor;
    for (std::size_t i = 1; i < count; ++i) {
        if (distance > points[i].distance)
            continue;
        const float span = points[i].distance - points[i - 1].distance;
        const float t = span > 0.0f ? (distance - points[i - 1].distance) / span : 1.0f;
        return Lerp(points[i - 1].factor, points[i].factor, t);
    }
    return points[count - 1].factor;
}

// Takes negated coordinates: Update3D and UpdateListener pass positions and axes with their signs
// turned, and offset, front and top turn them back. From these come the direction in the
// listener's axes, the cone factor t, the levels and the Doppler ratio. It keeps no state;
// movement enters only through the two velocities.
Sound3DResult CalculateSound3D(const SoundListener& listener, const SoundEmitter& emitter)
{
    Sound3DResult result;
    const double distance = Length(emitter.position);
    const float normalised = static_cast<float>(distance / std::max(1.0f, emitter.curveDistanceScaler));

    // The scene as it is: the offset from the listener, its front and top.
    const Vec3d offset = Scale(emitter.position, -1.0);
    const Vec3d front = Normalised(Scale(listener.front, -1.0), Vec3d{0, 0, -1});
    const Vec3d top = Scale(listener.top, -1.0);
    // Falls back to the x axis when front and top are parallel or top is zero, since the cross
    // product then has no direction.
    const Vec3d right = Normalised(Cross(front, top), Vec3d{1, 0, 0});
    const Vec3d up = Cross(right, front);
    result.direction = {Dot(offset, right), Dot(offset, up), Dot(offset, front)};

    float t = 0.0f;
    if (distance > 1e-9) {
        // The clamp keeps rounding from pushing the cosine past 1, where acos returns NaN. At 120
        // degrees t is (120 - 75) / (165 - 75) = 0.5, so the cone volume is 0.875 and the cone
        // reverb 0.854.
        const double angle = std::acos(std::clamp(Dot(offset, front) / distance, -1.0, 1.0));
        const double inner = kConeInnerAngle / 2.0, outer = kConeOuterAngle / 2.0;
        t = static_cast<float>(std::clamp((angle - inner) / (outer - inner), 0.0, 1.0));
    }
    const float coneVolume = Lerp(kConeInnerVolume, kConeOuterVolume, t);
    const float coneLowPass = Lerp(kConeInnerLowPass, kConeOuterLowPass, t);
    const float coneReverb = Lerp(kConeInnerReverb, kConeOuterReverb, t);

    result.volume = EvaluateSoundCurve(kVolumeCurve, std::size(kVolumeCurve), normalised) * coneVolume;
    result.reverbLevel = EvaluateSoundCurve(kReverbCurve, std::size(kReverbCurve), normalised) * coneReverb;
    result.lowPassDirect = std::clamp(
        EvaluateSoundCurve(kLowPassDirectCurve, std::size(kLowPassDirectCurve), normalised) - coneLowPass, 0.0f, 1.0f);
    result.lowPassReverb = std::clamp(
        EvaluateSoundCurve(kLowPassReverbCurve, std::size(kLowPassReverbCurve), normalised) - coneLowPass, 0.0f, 1.0f);

    // Doppler along the line between the two: positive speeds close in.
    if (distance > 1e-9) {
        const Vec3d towardEmitter = Scale(emitter.position, 1.0 / distance);
        const double c = CSoundEngine::kSpeedOfSound;
        const double listenerCloses = Dot(listener.velocity, towardEmitter);
        const double emitterCloses = -Dot(emitter.velocity, towardEmitter);
        // With the emitter closing in at a tenth of the speed of sound and the listener still, the
        // ratio is c / 0.9c, about 1.11. Below the limit the ratio is left as computed; Update3D
        // caps it together with the voice's own pitch.
        const double denominator = c - emitterCloses;
        // A source at or beyond the speed of sound is held at the highest
        // ratio the voices play.
        result.doppler = denominator > c * 1e-3 ? static_cast<float>(std::max(0.0, (c + listenerCloses) / denominator))
                                                : CSoundEngine::kMaxFrequencyRatio;
    }
    return result;
}

// [SECTION] Voice

namespace {

float SampleAt(const std::uint8_t* p, const WaveFormat& format)
{
    switch (format.bitsPerSample) {
    case 8:
        return (static_cast<int>(p[0]) - 128) / 128.0f;
    case 16:
        return static_cast<std::int16_t>(p[0] | (p[1] << 8)) / 32768.0f;
    case 24: {
        std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
        // Bit 23 is the sign and has to be extended by hand: 0xFFFFFF becomes -1, not 16777215.
        if (v & 0x800000)
            v -= 0x1000000;
        return static_cast<float>(v) / 8388608.0f;
    }
    case 32: {
        const std::uint32_t u = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        if (format.isFloat) {
            float f;
            static_assert(sizeof f == sizeof u);
            std::memcpy(&f, &u, sizeof f);
            // NaN or infinity in a file would carry on into the mixed-down samples and the peak,
            // so it is read as silence.
            return std::isfinite(f) ? std::clamp(f, -1.0f, 1.0f) : 0.0f;
        }
        return static_cast<float>(static_cast<std::int32_t>(u) / 2147483648.0);
    }
    default:
        return 0.0f;
    }
}

// 16-bit samples with the given channel count (1 mixes the channels down).
void ConvertTo16(const std::uint8_t* bytes, std::size_t size, const WaveFormat& format, std::uint32_t channels,
                 std::vector<std::uint8_t>& out)
{
    const std::size_t sampleBytes = format.bitsPerSample / 8;
    const std::size_t frameBytes = sampleBytes * format.channels;
    const std::size_t frames = frameBytes ? size / frameBytes : 0;
    out.resize(frames * channels * 2);
    std::uint8_t* o = out.data();
    for (std::size_t f = 0; f < frames; ++f) {
        const std::uint8_t* frame = bytes + f * frameBytes;
        // Two slots are enough because ReadFormat admits one or two channels; a caller with a
        // WaveFormat from elsewhere must keep to that.
        float values[2] = {SampleAt(frame, format), 0.0f};
        if (format.channels == 2)
            values[1] = SampleAt(frame + sampleBytes, format);
        if (channels == 1 && format.channels == 2)
            values[0] = (values[0] + values[1]) * 0.5f;
        for (std::uint32_t c = 0; c < channels; ++c) {
            // Scaling by 32767 keeps both ends within 16 bits: 1.0 gives 32767, -1.0 gives -32767
            // and 0.5 gives 16384.
            const auto s = static_cast<std::int16_t>(std::lround(std::clamp(values[c], -1.0f, 1.0f) * 32767.0f));
            *o++ = static_cast<std::uint8_t>(s & 0xFF);
            *o++ = static_cast<std::uint8_t>((s >> 8) & 0xFF);
        }
    }
}

// The loudest sample of the wave, 0..1.
float WavePeak(const std::uint8_t* bytes, std::size_t size, const WaveFormat& format)
{
    const std::size_t sampleBytes = format.bitsPerSample / 8;
    if (sampleBytes == 0)
        return 1.0f;
    // Channels are scanned as one row of samples. For a stereo wave later mixed to mono the result
    // is an upper bound, as averaging cannot raise a peak.
    float peak = 0.0f;
    for (std::size_t at = 0; at + sampleBytes <= size; at += sampleBytes)
        peak = std::max(peak, std::fabs(SampleAt(bytes + at, format)));
    return std::min(peak, 1.0f);
}

} // namespace

CSoundBuffer::CSoundBuffer(CSoundEngine& engine, int index) : m_engine(engine), m_index(index)
{
}

CSoundBuffer::~CSoundBuffer()
{
    if (m_voice)
        m_voice->Stop();
}

// Puts the placement back to its defaults, including the distance scaler, so SetDistanceScaler has
// to follow Create. Volume and pitch are not touched. After a failure the buffer has no voice, and
// Play and Start do nothing.
HRESULT CSoundBuffer::Create(bool positional)
{
    m_voice.reset();
    m_positional = positional;
    m_hasData = false;
    m_3d = false;
    m_emitter = SoundEmitter{};
    m_previousPosition = Vec3d{};
    m_lastTime = 0.0;
    platform::AudioDevice* device = m_engine.GetDevice();
    if (!device)
        return E_FAIL;
    m_voice = device->CreateVoice(positional);
    return m_voice ? S_OK : E_FAIL;
}

HRESULT CSoundBuffer::SetWaveData(bool copy, const std::uint8_t* bytes, std::size_t size, const WaveFormat& format)
{
    (void)copy; // the mixer keeps its own copy of what it plays
    if (!m_engine.IsRunning() || !m_voice)
        return S_OK;
    // Cleared first, so that a failed load leaves Play and Start with nothing to play instead of
    // the previous wave.
    m_hasData = false;
    if (!bytes || size == 0)
        return E_FAIL;
    m_peak = WavePeak(bytes, size, format);
    // Integer PCM of 8 or 16 bits goes to the mixer as it stands, the rest through ConvertTo16. So
    // does stereo on a positional voice, whatever its bits.
    const bool direct = (format.bitsPerSample == 8 || format.bitsPerSample == 16) && !format.isFloat &&
                        (format.channels == 1 || (format.channels == 2 && !m_positional));
    platform::AudioPcmFormat pcm;
    pcm.sampleRate = static_cast<int>(format.sampleRate);
    if (direct) {
        pcm.channels = static_cast<int>(format.channels);
        pcm.bitsPerSample = static_cast<int>(format.bitsPerSample);
        m_hasData = m_voice->SetData(bytes, size, pcm);
    } else {
        // A positional voice places one channel.
        const std::uint32_t channels = m_positional ? 1 : format.channels;
        ConvertTo16(bytes, size, format, channels, m_converted);
        pcm.channels = static_cast<int>(channels);
        pcm.bitsPerSample = 16;
        m_hasData = !m_converted.empty() && m_voice->SetData(m_converted.data(), m_converted.size(), pcm);
        m_converted.clear();
    }
    return m_hasData ? S_OK : E_FAIL;
}

HRESULT CSoundBuffer::Play(bool loop, double time, const Vec3d& position, const Vec3d& front, const Vec3d& top)
{
    if (!m_engine.IsRunning() || !m_voice || !m_hasData)
        return S_OK;
    // Update3D does nothing until m_3d is set, so this has to come first.
    m_3d = true;
    // Placed, and the mix made room for it, before it sounds.
    Update3D(time, position, front, top);
    m_engine.UpdateMixBudget(this);
    return m_voice->Play(loop) ? S_OK : E_FAIL;
}

// For voices without a place: there is no Update3D, and a voice already sounding is left alone
// rather than restarted.
HRESULT CSoundBuffer::Start(bool loop)
{
    if (!m_engine.IsRunning() || !m_voice || !m_hasData || m_voice->IsPlaying())
        return S_OK;
    // Passing this counts the voice before it plays, so the gain is lowered before its first
    // samples and not after them.
    m_engine.UpdateMixBudget(this);
    return m_voice->Play(loop) ? S_OK : E_FAIL;
}

float CSoundBuffer::MixLoad() const
{
    if (!m_hasData)
        return 0.0f;
    // A placed voice reaches one side at its distance level; its reverb
    // send adds at most half as much again.
    const float level = m_positional ? m_last3D.volume + 0.5f * m_last3D.reverbLevel : 1.0f;
    // With m_volume 0.8, a distance volume of 0.5, a reverb level of 0.6 and a peak of 0.9, the
    // load is 0.8 * (0.5 + 0.3) * 0.9 = 0.576.
    return std::max(0.0f, m_volume) * level * m_peak;
}

void CSoundBuffer::Update3D(double time, const Vec3d& position, const Vec3d& front, const Vec3d& top)
{
    if (!m_engine.IsRunning() || !m_voice || !m_3d)
        return;
    const Vec3d& listener = m_engine.GetListenerPosition();
    // Both positions enter negated: with a source at x = 10 and the listener at 4, relative is -10
    // - (-4) = -6, which CalculateSound3D turns back into +6. The listener has to be updated first
    // in a frame, or the offset uses its previous place.
    const Vec3d relative{-position.x - listener.x, -position.y - listener.y, -position.z - listener.z};
    Vec3d velocity;
    const double dt = time - m_lastTime;
    // The first update after Create has no earlier position, and a repeated time would divide by
    // zero; no movement is derived in either case.
    if (m_lastTime > 0.0 && dt > 0.0)
        velocity = Scale(Vec3d{relative.x - m_previousPosition.x, relative.y - m_previousPosition.y,
                               relative.z - m_previousPosition.z},
                         kVelocityScale / dt);
    (void)front;
    (void)top;
    m_emitter.innerRadius = kInnerRadius;
    m_emitter.position = relative;
    m_emitter.velocity = velocity;
    m_last3D = CalculateSound3D(m_engine.Listener(), m_emitter);

    const int rate = m_engine.GetSampleRate();
    // The cap applies to the product, so a raised m_pitch and a fast approach together stay within
    // what the voices play.
    m_voice->SetPitch(std::min(m_last3D.doppler * m_pitch, CSoundEngine::kMaxFrequencyRatio));
    m_voice->SetDirection(static_cast<float>(m_last3D.direction.x), static_cast<float>(m_last3D.direction.y),
                          static_cast<float>(m_last3D.direction.z));
    m_voice->SetInnerRadius(kInnerRadius);
    // The distance volume goes into the direct filter while SetVolume sets the voice's gain, so
    // neither level overwrites the other.
    m_voice->SetDirectFilter(m_last3D.volume, LowPassGainHF(m_last3D.lowPassDirect, rate));
    m_voice->SetReverbSend(m_last3D.reverbLevel, LowPassGainHF(m_last3D.lowPassReverb, rate));
    m_previousPosition = relative;
    m_lastTime = time;
}

bool CSoundBuffer::IsPlaying() const
{
    return m_voice && m_voice->IsPlaying();
}

void CSoundBuffer::Stop()
{
    if (m_voice)
        m_voice->Stop();
}

void CSoundBuffer::SetDistanceScaler(double d)
{
    m_emitter.curveDistanceScaler = static_cast<float>(std::max(d, 1.0));
}

void CSoundBuffer::SetVolume(float v)
{
    m_volume = v;
    if (m_voice)
        m_voice->SetGain(v);
}

// [SECTION] Engine

CSoundEngine::CSoundEngine() = default;

CSoundEngine::~CSoundEngine()
{
    Release();
}

// Releasing first lets Init be called again on an open engine. When the device does not open,
// m_device stays null, and the calls that need it then return early, which keeps a silent run
// going.
HRESULT CSoundEngine::Init()
{
    Release();
    std::string error;
    m_device = platform::AudioDevice::Open(&error);
    if (!m_device) {
        BootLog().PrintW(u"sound: %hs; the run goes on silent", error.c_str());
        return E_FAIL;
    }
    m_sampleRate = m_device->SampleRate();
    // Stereo output: no low-frequency channel of its own.
    m_hasLfe = false;
    m_reverbPreset = -1;
    SetReverbPreset(kReverbPresetAuditorium);
    m_listener = SoundListener{};
    m_listenerPosition = m_previousListener = Vec3d{};
    m_lastListenerTime = 0.0;
    m_masterGain = 1.0f;
    // Sent although 1.0 is the neutral gain: UpdateMixBudget sends only changes against
    // m_masterGain, so the device and the field must start out equal.
    m_device->SetMasterGain(m_masterGain);
    return S_OK;
}

void CSoundEngine::UpdateMixBudget(const CSoundBuffer* starting)
{
    if (!m_device)
        return;
    float load = 0.0f;
    for (const auto& voice : m_voices)
        if (voice.get() == starting || voice->IsPlaying())
            load += voice->MixLoad();
    // All voices are scaled together, which keeps their balance: a load of twice kMixBudget halves
    // the master gain. The loads are added as if all peaks fell at the same moment, the loudest
    // case.
    const float gain = load > kMixBudget ? kMixBudget / load : 1.0f;
    if (std::abs(gain - m_masterGain) > 1e-4f) {
        m_masterGain = gain;
        m_device->SetMasterGain(gain);
    }
}

void CSoundEngine::Release()
{
    // The voices go before the device that created them, since their destructors still call Stop
    // on it.
    m_voices.clear();
    m_device.reset();
    m_reverbPreset = -1;
}

HRESULT CSoundEngine::CreateVoice(int index, bool positional)
{
    if (!m_device)
        return E_FAIL;
    auto voice = std::make_unique<CSoundBuffer>(*this, index);
    const HRESULT hr = voice->Create(positional);
    // Added even when Create failed, so FindVoice still returns a buffer, though one that plays
    // nothing. The newest goes in front and is found first if an index is used twice.
    m_voices.insert(m_voices.begin(), std::move(voice));
    return hr;
}

CSoundBuffer* CSoundEngine::FindVoice(int index) const
{
    for (const auto& voice : m_voices)
        if (voice->GetIndex() == index)
            return voice.get();
    return nullptr;
}

HRESULT CSoundEngine::SetReverbPreset(int n)
{
    if (n < 0 || n >= kReverbPresetCount)
        return E_FAIL;
    if (!m_device)
        return S_OK;
    platform::AudioReverbParams params;
    ConvertReverb(::GetReverbPreset(n), params);
    if (!m_device->SetReverb(params))
        return E_FAIL;
    // Stored only once the device has taken the parameters, so a refused preset leaves the
    // previous number in place.
    m_reverbPreset = n;
    return S_OK;
}

void CSoundEngine::UpdateListener(double time, const Vec3d& position, const Vec3d& front, const Vec3d& top)
{
    if (!m_device)
        return;
    m_listenerPosition = Scale(position, -1.0);
    Vec3d velocity;
    const double dt = time - m_lastListenerTime;
    if (m_lastListenerTime > 0.0 && dt > 0.0) {
        // Only the movement over the ground moves the pitch.
        velocity.x = (m_listenerPosition.x - m_previousListener.x) / dt * kVelocityScale;
        // A move of 5 units in 0.05 seconds is 100 units a second, scaled here to 10.
        velocity.z = (m_listenerPosition.z - m_previousListener.z) / dt * kVelocityScale;
    }
    m_lastListenerTime = time;
    m_listener.front = Scale(front, -1.0);
    m_listener.top = Scale(top, -1.0);
    m_listener.velocity = velocity;
    m_previousListener = m_listenerPosition;
}
