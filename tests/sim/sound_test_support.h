#pragma once
// Waves built in memory, and what the mixer played: every test process
// mixes into a wave file of its own (see the shared test main), which a test
// reads back after closing the device.
//
// The mixer writes that file as it mixes, at the pace of real time, or in
// bursts when the machine is busy. A test never measures by the wall clock:
// it waits until the file holds the frames it needs and takes them by their
// place in the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "sim/sound_bank.h"
#include "support/test_home.h"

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

// The format of the mixer's file (set by the shared test main).
constexpr int kMixerRate = 48000;
constexpr std::size_t kMixerFrameBytes = 4; // 16-bit stereo

// Frames the open mixer has written to its file so far: what follows its
// header (0 before the first block reaches the file).
inline std::size_t MixerFramesWritten()
{
    std::ifstream in(MixerOutputFile(), std::ios::binary);
    std::uint8_t head[256] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return 0;
    std::size_t at = 12;
    while (at + 8 <= got && std::memcmp(head + at, "data", 4) != 0)
        at += 8 + (head[at + 4] | head[at + 5] << 8 | head[at + 6] << 16 | std::size_t(head[at + 7]) << 24);
    if (at + 8 > got)
        return 0;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(MixerOutputFile(), ec);
    return !ec && size > at + 8 ? static_cast<std::size_t>(size - at - 8) / kMixerFrameBytes : 0;
}

// How far the mixer may be ahead of its file: the block its writer still
// buffers and the update it is mixing. Output read from the frames written
// at a moment plus this lag was mixed after that moment.
inline std::size_t MixerLagFrames()
{
    struct stat st = {};
    const std::size_t block = stat(MixerOutputFile().c_str(), &st) == 0 && st.st_blksize > 0
                                  ? static_cast<std::size_t>(st.st_blksize)
                                  : 65536;
    return block / kMixerFrameBytes + 2 * 1024 + kMixerRate / 20;
}

// Waits until the mixer's file holds `frames` frames, however slowly the
// machine lets the mixer run; fails the test after two minutes without
// them (a mixer that stopped writing).
inline bool WaitForMixerFrames(std::size_t frames)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::size_t written = 0;
    while ((written = MixerFramesWritten()) < frames) {
        if (std::chrono::steady_clock::now() > giveUp) {
            ADD_FAILURE() << "the mixer wrote " << written << " of " << frames << " frames";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A span of the mixer's file, in frames.
struct MixerSpan {
    std::size_t from = 0, to = 0;
};

// Lets the mixer go on for `seconds` of output mixed after this call: waits
// until its file holds them and answers where they lie.
inline MixerSpan MixFromNow(double seconds)
{
    MixerSpan span;
    span.from = MixerFramesWritten() + MixerLagFrames();
    span.to = span.from + static_cast<std::size_t>(seconds * kMixerRate);
    WaitForMixerFrames(span.to);
    return span;
}

// The left and right samples of the mixer's wave file.
struct MixedOutput {
    std::vector<float> left, right;
    int rate = 0;

    // The samples of a span (cut to what is there).
    MixedOutput Span(const MixerSpan& span) const
    {
        MixedOutput out;
        out.rate = rate;
        const std::size_t to = std::min(span.to, left.size());
        const std::size_t from = std::min(span.from, to);
        out.left.assign(left.begin() + std::ptrdiff_t(from), left.begin() + std::ptrdiff_t(to));
        out.right.assign(right.begin() + std::ptrdiff_t(from), right.begin() + std::ptrdiff_t(to));
        return out;
    }
};

// The whole file of a device that has been closed.
inline MixedOutput ReadMixedOutput(const std::filesystem::path& path = MixerOutputFile())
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
    EXPECT_EQ(wave.format.sampleRate, static_cast<std::uint32_t>(kMixerRate));
    out.rate = static_cast<int>(wave.format.sampleRate);
    for (std::size_t i = 0; i + 3 < wave.dataSize; i += 4) {
        const std::uint8_t* p = wave.data + i;
        out.left.push_back(static_cast<std::int16_t>(p[0] | (p[1] << 8)) / 32768.0f);
        out.right.push_back(static_cast<std::int16_t>(p[2] | (p[3] << 8)) / 32768.0f);
    }
    return out;
}

// No audio output while it lives: the mixer's file cannot be made, so
// opening a device fails as on a machine without one. The output comes back
// when it goes. Only while no device is open.
class NoMixerOutput {
public:
    NoMixerOutput()
    {
        std::filesystem::remove(MixerOutputFile());
        std::filesystem::create_directory(MixerOutputFile());
    }
    ~NoMixerOutput() { std::filesystem::remove(MixerOutputFile()); }
    NoMixerOutput(const NoMixerOutput&) = delete;
    NoMixerOutput& operator=(const NoMixerOutput&) = delete;
};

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
