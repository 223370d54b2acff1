#pragma once
// Waves built in memory, and the mixer's output written to a wave file in
// the test's home so that a test can read back what was played.
//
// The mixer reads its settings once per process: a test that routes the
// output to a file must be the first in its process to open a device (ctest
// runs every test in a process of its own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_home.h"
#include "viewer/sound_bank.h"

namespace kzr_test {

struct ToneFormat {
    int channels = 1;
    int rate = 22050;
    int bits = 8;
    bool isFloat = false;
    bool extensible = false;
    double seconds = 0.5;
    double frequency = 440.0;
    double amplitude = 0.5;
};

inline void PutU16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

inline void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

inline void PutId(std::vector<std::uint8_t>& out, const char* id)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(id[i]));
}

// The "fmt " chunk of a tone's format, header included.
inline std::vector<std::uint8_t> FormatChunk(const ToneFormat& s)
{
    std::vector<std::uint8_t> out;
    PutId(out, "fmt ");
    PutU32(out, s.extensible ? 40 : 16);
    const std::uint32_t tag = s.isFloat ? 3 : 1;
    PutU16(out, s.extensible ? 0xFFFE : tag);
    PutU16(out, static_cast<std::uint32_t>(s.channels));
    PutU32(out, static_cast<std::uint32_t>(s.rate));
    const std::uint32_t align = static_cast<std::uint32_t>(s.channels * s.bits / 8);
    PutU32(out, static_cast<std::uint32_t>(s.rate) * align);
    PutU16(out, align);
    PutU16(out, static_cast<std::uint32_t>(s.bits));
    if (s.extensible) {
        PutU16(out, 22);
        PutU16(out, static_cast<std::uint32_t>(s.bits));
        PutU32(out, s.channels == 2 ? 3 : 4);
        PutU16(out, tag);
        const std::uint8_t rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        for (std::uint8_t b : rest)
            out.push_back(b);
    }
    return out;
}

// The samples of a sine tone in its format.
inline std::vector<std::uint8_t> ToneSamples(const ToneFormat& s)
{
    std::vector<std::uint8_t> out;
    const int frames = static_cast<int>(s.seconds * s.rate);
    for (int f = 0; f < frames; ++f) {
        const double v = s.amplitude * std::sin(2.0 * 3.14159265358979323846 * s.frequency * f / s.rate);
        for (int c = 0; c < s.channels; ++c) {
            if (s.isFloat) {
                const float x = static_cast<float>(v);
                std::uint32_t u;
                std::memcpy(&u, &x, 4);
                PutU32(out, u);
            } else if (s.bits == 8) {
                out.push_back(static_cast<std::uint8_t>(std::lround(128.0 + v * 127.0)));
            } else {
                const auto i = static_cast<std::int64_t>(std::llround(v * ((1LL << (s.bits - 1)) - 1)));
                for (int b = 0; b < s.bits / 8; ++b)
                    out.push_back(static_cast<std::uint8_t>((static_cast<std::uint64_t>(i) >> (8 * b)) & 0xFF));
            }
        }
    }
    return out;
}

// A whole RIFF/WAVE file: the format chunk, then the data chunk.
inline std::vector<std::uint8_t> ToneWave(const ToneFormat& s)
{
    const std::vector<std::uint8_t> fmt = FormatChunk(s);
    const std::vector<std::uint8_t> samples = ToneSamples(s);
    std::vector<std::uint8_t> out;
    PutId(out, "RIFF");
    PutU32(out, static_cast<std::uint32_t>(4 + fmt.size() + 8 + samples.size()));
    PutId(out, "WAVE");
    for (std::uint8_t b : fmt)
        out.push_back(b);
    PutId(out, "data");
    PutU32(out, static_cast<std::uint32_t>(samples.size()));
    for (std::uint8_t b : samples)
        out.push_back(b);
    return out;
}

// Routes the mixer to a 48 kHz 16-bit stereo wave file in the test's home
// (written when the device closes). Empty when this process already chose
// another output.
inline std::filesystem::path UseWaveFileOutput()
{
    static std::filesystem::path chosen;
    if (!chosen.empty())
        return {};
    const std::filesystem::path conf = TestHome() / "alsoft.conf";
    chosen = TestHome() / "mixed.wav";
    std::ofstream(conf) << "[general]\ndrivers=wave\nfrequency=48000\nchannels=stereo\nsample-type=int16\n"
                           "hrtf=false\ndither=false\noutput-limiter=false\n[wave]\nfile="
                        << chosen.string() << "\n";
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    return chosen;
}

// The left and right samples of the mixer's wave file.
struct MixedOutput {
    std::vector<float> left, right;
    int rate = 0;
};

inline MixedOutput ReadMixedOutput(const std::filesystem::path& path)
{
    MixedOutput out;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ParsedWave wave;
    std::string error;
    if (!ParseWave(bytes.data(), bytes.size(), wave, &error)) {
        ADD_FAILURE() << "mixer output: " << error;
        return out;
    }
    EXPECT_EQ(wave.format.channels, 2u);
    EXPECT_EQ(wave.format.bitsPerSample, 16u);
    out.rate = static_cast<int>(wave.format.sampleRate);
    for (std::size_t i = 0; i + 3 < wave.dataSize; i += 4) {
        const std::uint8_t* p = wave.data + i;
        out.left.push_back(static_cast<std::int16_t>(p[0] | (p[1] << 8)) / 32768.0f);
        out.right.push_back(static_cast<std::int16_t>(p[2] | (p[3] << 8)) / 32768.0f);
    }
    return out;
}

inline double Rms(const std::vector<float>& v, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    to = std::min(to, v.size());
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(v[i]) * v[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// The tone's frequency from its rising zero crossings (interpolated),
// over the samples whose level is above a tenth of the peak.
inline double MeasuredFrequency(const std::vector<float>& v, int rate)
{
    float peak = 0.0f;
    for (float x : v)
        peak = std::max(peak, std::fabs(x));
    std::size_t first = 0, last = v.size();
    while (first < v.size() && std::fabs(v[first]) < peak * 0.1f)
        ++first;
    while (last > first && std::fabs(v[last - 1]) < peak * 0.1f)
        --last;
    // Leave the ramps at both ends out.
    const std::size_t margin = static_cast<std::size_t>(rate / 50);
    first += margin;
    last = last > margin ? last - margin : 0;
    double firstCrossing = -1.0, lastCrossing = -1.0;
    int crossings = 0;
    for (std::size_t i = first + 1; i < last; ++i) {
        if (v[i - 1] < 0.0f && v[i] >= 0.0f) {
            const double t = double(i - 1) + double(-v[i - 1]) / double(v[i] - v[i - 1]);
            if (firstCrossing < 0.0)
                firstCrossing = t;
            lastCrossing = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / (lastCrossing - firstCrossing) : 0.0;
}

} // namespace kzr_test
