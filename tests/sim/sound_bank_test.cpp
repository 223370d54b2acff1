// The wave reader and the bank.
#include "sim/sound_bank.h"

#include <gtest/gtest.h>

#include <functional>

#include "sound_test_support.h"

using namespace kzr_test;

namespace {

// Wraps finished chunks in a RIFF header. The size field counts the WAVE id and the chunks but not
// the first eight bytes: a 24-byte format chunk and a 14-byte data chunk give 4 + 38 = 42.
std::vector<std::uint8_t> Riff(const std::vector<std::vector<std::uint8_t>>& chunks)
{
    std::size_t body = 0;
    for (const auto& c : chunks)
        body += c.size();
    std::vector<std::uint8_t> out;
    PutId(out, "RIFF");
    PutU32(out, static_cast<std::uint32_t>(4 + body));
    PutId(out, "WAVE");
    for (const auto& c : chunks)
        for (std::uint8_t b : c)
            out.push_back(b);
    return out;
}

// The size field holds the payload length without the pad byte, so a reader has to add the pad
// itself. {9, 9, 9} gives size 3 but 12 bytes in all: 8 of header, 3 of payload, 1 of padding.
std::vector<std::uint8_t> Chunk(const char* id, std::vector<std::uint8_t> payload, bool pad = true)
{
    std::vector<std::uint8_t> out;
    PutId(out, id);
    PutU32(out, static_cast<std::uint32_t>(payload.size()));
    for (std::uint8_t b : payload)
        out.push_back(b);
    if (pad && payload.size() % 2)
        out.push_back(0);
    return out;
}

// A frame is a single byte here, so a data payload of any length is whole frames and dataSize
// equals the payload's length.
const ToneFormat kMono8{1, 22050, 8};

} // namespace

TEST(ParseWave, ChunksAreWalkedByTheirHeadersAndEveryOneIsBounded)
{
    const std::vector<std::uint8_t> fmt = FormatChunk(kMono8);
    const std::vector<std::uint8_t> samples{1, 2, 3, 4, 5, 6};
    const std::vector<std::uint8_t> data = Chunk("data", samples);
    const std::vector<std::uint8_t> odd = Chunk("LIST", {9, 9, 9});
    // A frame is 2 channels of 3 bytes. The table gives this format 14 bytes of data and expects
    // 12, two whole frames without the 2 bytes left over.
    ToneFormat stereo24{2, 48000, 24};
    stereo24.extensible = true;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool ok;
        std::size_t dataSize;
    } cases[] = {
        {"format then data", Riff({fmt, data}), true, 6},
        {"data before format", Riff({data, fmt}), true, 6},
        {"odd chunk skips its pad byte", Riff({odd, fmt, data}), true, 6},
        {"second data before the format", Riff({data, Chunk("data", {7, 7}), fmt}), false, 0},
        {"second format before the data", Riff({fmt, fmt, data}), false, 0},
        {"no data chunk", Riff({fmt}), false, 0},
        {"chunk header cut by the end",
         [&] {
             auto b = Riff({fmt});
             // Three bytes are too few for the 8-byte header of a chunk. The RIFF size was written
             // before they were added and doesn't count them.
             b.insert(b.end(), {'d', 'a', 't'});
             return b;
         }(),
         false, 0},
        {"data size beyond the end",
         [&] {
             auto b = Riff({fmt, data});
             // The six samples end the file and the little-endian size sits just before them, so
             // its bytes start 10 from the end. Changing the first and last turns 6 into
             // 0x7F0000FF.
             b[b.size() - 6 - 4] = 0xFF; // the size's low byte
             b[b.size() - 6 - 1] = 0x7F; // and its high byte
             return b;
         }(),
         false, 0},
        {"format payload cut short", Riff({Chunk("fmt ", {1, 0, 1, 0, 0x22, 0x56}), data}), false, 0},
        {"not PCM",
         [&] {
             auto f = fmt;
             f[8] = 2; // ADPCM
             return Riff({f, data});
         }(),
         false, 0},
        {"extensible 24-bit stereo", Riff({FormatChunk(stereo24), Chunk("data", std::vector<std::uint8_t>(14, 0))}),
         true, 12},
        {"not RIFF", std::vector<std::uint8_t>{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false, 0},
        {"shorter than a RIFF header", std::vector<std::uint8_t>{'R', 'I', 'F', 'F'}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedWave wave;
        std::string error;
        EXPECT_EQ(ParseWave(c.bytes.data(), c.bytes.size(), wave, &error), c.ok) << error;
        if (!c.ok) {
            // A refused wave must give a reason and leave no data pointer behind.
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(wave.data, nullptr);
            continue;
        }
        ASSERT_NE(wave.data, nullptr);
        // The data pointer lies inside the caller's bytes, so those must outlive the parsed wave.
        EXPECT_GE(wave.data, c.bytes.data());
        EXPECT_LE(wave.data + wave.dataSize, c.bytes.data() + c.bytes.size());
        EXPECT_EQ(wave.dataSize, c.dataSize);
    }
}

TEST(ParseWave, TheFormatIsReadAsWritten)
{
    ToneFormat f32{2, 32000, 32, true};
    f32.seconds = 0.01;
    const std::vector<std::uint8_t> bytes = ToneWave(f32);
    ParsedWave wave;
    ASSERT_TRUE(ParseWave(bytes.data(), bytes.size(), wave));
    EXPECT_EQ(wave.format.channels, 2u);
    EXPECT_EQ(wave.format.sampleRate, 32000u);
    EXPECT_EQ(wave.format.bitsPerSample, 32u);
    EXPECT_TRUE(wave.format.isFloat);
    // 0.01 seconds at 32000 Hz is 320 frames, each of 2 channels with 4 bytes.
    EXPECT_EQ(wave.dataSize, 320u * 8u);
}

TEST(SoundBank, ReAddingAKeyKeepsTheFirstBytesAndBadWavesStayWithoutData)
{
    CSoundBank bank;
    const std::vector<std::uint8_t> first = ToneWave(kMono8);
    // Only the frequency differs, so the comparison of bytes below tells which wave was kept.
    ToneFormat other = kMono8;
    other.frequency = 1000.0;
    const std::vector<std::uint8_t> second = ToneWave(other);
    WaveEntry* a = bank.AddWave(7, first.data(), first.size());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->data, nullptr);
    EXPECT_EQ(bank.AddWave(7, second.data(), second.size()), a);
    EXPECT_EQ(a->bytes, first);
    // The entry owns a copy.
    EXPECT_NE(a->data, first.data() + 44);
    // The samples start at 44: 12 bytes of RIFF header, 24 of format chunk and 8 of data header.
    EXPECT_EQ(std::memcmp(a->data, first.data() + 44, a->dataSize), 0);

    const std::uint8_t junk[] = {1, 2, 3};
    // A wave that can't be parsed still gets an entry, so callers must check its data and not just
    // the entry.
    WaveEntry* bad = bank.AddWave(8, junk, sizeof junk);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->data, nullptr);
    EXPECT_EQ(bank.First(), bad); // newest at the head
    EXPECT_EQ(bank.Find(7), a);
    bank.Clear();
    EXPECT_EQ(bank.First(), nullptr);
    EXPECT_EQ(bank.Find(7), nullptr);

    // A part model's wave outlives the clears of the runs; the others go.
    WaveEntry* model = bank.AddWave(9, first.data(), first.size(), true);
    bank.AddWave(10, second.data(), second.size());
    bank.AddWave(11, second.data(), second.size());
    // The key exists already, so this add changes the entry's kept mark, and that alone carries 11
    // through the clear that removes 10.
    EXPECT_EQ(bank.AddWave(11, second.data(), second.size(), true)->kept, true) << "a later kept add keeps it";
    bank.Clear();
    EXPECT_EQ(bank.Find(9), model);
    EXPECT_EQ(bank.Find(10), nullptr);
    EXPECT_NE(bank.Find(11), nullptr);
}
