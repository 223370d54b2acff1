#pragma once
// Builds user-made train files (".k5t") for tests, fuzzing and benchmarks:
// a train data stream of one car with its name, maker, guide and series
// and any sound items, behind the 20-byte header and scrambled with the
// 256-byte pad of the seed.
#include <cstdint>
#include <string>
#include <vector>

#include "core/math/random.h"

namespace kzr_test {

struct UserTrainSpec {
    std::u16string name = u"クモハ1";
    std::u16string maker = u"工房A";
    std::u16string guide = u"説明";
    std::u16string series = u"形式A";
    // Sound items: tag and bytes.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> sounds;
    // Filler bytes in a model-data item (for large files).
    std::size_t filler = 0;
};

class TrainStream {
public:
    TrainStream& Item(std::uint32_t tag, const std::vector<std::uint8_t>& data)
    {
        U32(tag);
        U32(static_cast<std::uint32_t>(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    static void PutU16(std::vector<std::uint8_t>& out, std::uint32_t v)
    {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    static void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
    {
        PutU16(out, v & 0xFFFF);
        PutU16(out, v >> 16);
    }
    static void PutText(std::vector<std::uint8_t>& out, const std::u16string& text, std::size_t units)
    {
        for (std::size_t i = 0; i < units; ++i)
            PutU16(out, i < text.size() ? text[i] : 0);
    }
    void U32(std::uint32_t v) { PutU32(bytes, v); }
    std::vector<std::uint8_t> bytes;
};

inline std::vector<std::uint8_t> UserTrainPayload(const UserTrainSpec& spec)
{
    TrainStream s;
    std::vector<std::uint8_t> d;
    TrainStream::PutU16(d, 0x4843);
    TrainStream::PutU16(d, 1);
    s.Item(0x1001, d);
    d.clear();
    TrainStream::PutU16(d, 0);
    s.Item(0x1002, d);
    d.clear();
    TrainStream::PutU32(d, 1);
    s.Item(0x1003, d);
    d.clear();
    TrainStream::PutText(d, spec.name, 64);
    s.Item(0x1004, d);
    d.clear();
    TrainStream::PutText(d, spec.maker, 64);
    TrainStream::PutText(d, spec.guide, 64);
    s.Item(0x1006, d);
    d.clear();
    TrainStream::PutU16(d, 0);
    TrainStream::PutText(d, spec.series, 64);
    TrainStream::PutText(d, u"", 64);
    s.Item(0x1007, d);
    d.clear();
    TrainStream::PutU32(d, 120);
    s.Item(0x1016, d);
    for (const auto& [tag, wave] : spec.sounds) {
        d.clear();
        TrainStream::PutU32(d, 0);
        TrainStream::PutU32(d, static_cast<std::uint32_t>(wave.size()));
        d.insert(d.end(), wave.begin(), wave.end());
        s.Item(tag, d);
    }
    if (spec.filler > 0) {
        d.assign(spec.filler, 0);
        for (std::size_t i = 0; i < d.size(); ++i)
            d[i] = static_cast<std::uint8_t>(i * 7);
        s.Item(0x1FF0, d);
    }
    s.Item(1, {});
    return s.bytes;
}

// The file: 16 bytes the program does not read, the seed, the scrambled
// payload.
inline std::vector<std::uint8_t> ScrambleUserTrain(const std::vector<std::uint8_t>& payload, std::uint32_t seed = 12345)
{
    std::vector<std::uint8_t> file(16, 0xAB);
    TrainStream::PutU32(file, seed);
    std::uint8_t pad[256];
    CRandom random(static_cast<int>(seed));
    for (std::uint8_t& b : pad)
        b = static_cast<std::uint8_t>(random.NextInt() & 0xFF);
    for (std::size_t i = 0; i < payload.size(); ++i)
        file.push_back(static_cast<std::uint8_t>(payload[i] ^ pad[i & 0xFF]));
    return file;
}

inline std::vector<std::uint8_t> UserTrainFile(const UserTrainSpec& spec, std::uint32_t seed = 12345)
{
    return ScrambleUserTrain(UserTrainPayload(spec), seed);
}

} // namespace kzr_test
