/*
 * Pins down the byte format of CArithCoder and the way its decoder treats good, padded and damaged
 * streams. A stream is a 260-byte header, holding the value count and a table of scaled counts,
 * followed by the code bits. Encoded produces streams for most tests, and ExpectRoundTrip sends
 * them back through a fresh decoder and, on request, through one that has already decoded others.
 * The refusal tests start from a valid stream and change one part of it, so that a refusal can be
 * traced to that part.
 */
#include "core/math/arith_coder.h"
#include "core/math/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromText(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes Encoded(const Bytes& input)
{
    CArithCoder coder;
    std::uint64_t length = coder.Encode(input.data(), input.size());
    // Encode reports the length of the whole stream, header included, and it must agree with the
    // output buffer.
    EXPECT_EQ(length, coder.GetOutput().size());
    return coder.GetOutput();
}

// The 260-byte header: big-endian count, then the 256 scaled counts.
Bytes Header(std::uint32_t count, const std::vector<std::pair<int, int>>& scaledCounts)
{
    // Values not listed keep a count of 0. The count goes in high byte first: 1000 is 0x3E8, so
    // the first four bytes are 00 00 03 E8.
    Bytes header(260, 0);
    header[0] = std::uint8_t(count >> 24);
    header[1] = std::uint8_t(count >> 16);
    header[2] = std::uint8_t(count >> 8);
    header[3] = std::uint8_t(count);
    for (auto [value, scaled] : scaledCounts)
        header[4 + value] = std::uint8_t(scaled);
    return header;
}

// `reused`, when given, decodes the stream too after the streams before it:
// what a decoder keeps from one stream must not leak into the next.
void ExpectRoundTrip(const Bytes& input, const std::string& what, CArithCoder* reused = nullptr)
{
    Bytes stream = Encoded(input);
    // 260 header bytes and at least two bytes of code make 262. Empty input encodes to nothing at
    // all, so it must not be passed to this helper.
    EXPECT_GE(stream.size(), 262u) << what;
    CArithCoder decoder;
    EXPECT_EQ(decoder.Decode(stream.data(), stream.size()), input.size()) << what;
    EXPECT_TRUE(decoder.GetOutput() == input) << what;
    if (reused) {
        EXPECT_EQ(reused->Decode(stream.data(), stream.size()), input.size()) << what << " (reused decoder)";
        EXPECT_TRUE(reused->GetOutput() == input) << what << " (reused decoder)";
    }
}

TEST(CArithCoderTest, EmptyInputAndZeroCount)
{
    CArithCoder coder;
    EXPECT_EQ(coder.Encode(nullptr, 0), 0u);
    EXPECT_TRUE(coder.GetOutput().empty());

    // Long enough to pass as a stream, so the result of 0 comes from the zero count and not from a
    // short buffer.
    Bytes zeroCount(262, 0);
    EXPECT_EQ(coder.Decode(zeroCount.data(), zeroCount.size()), 0u);
    EXPECT_TRUE(coder.GetOutput().empty());
}

TEST(CArithCoderTest, WritesExactStreams)
{
    struct Case {
        std::string name;
        Bytes input;
        Bytes header;
        Bytes code; // code, flush and padding after the header
    };
    // With each count at 1 the total is 256, so a value takes 1/256 of the range, which is exactly
    // 8 bits.
    Bytes allValues;
    std::vector<std::pair<int, int>> allOnes;
    for (int v = 0; v < 256; ++v) {
        allValues.push_back(std::uint8_t(v));
        allOnes.push_back({v, 1});
    }
    // A uniform table over all 256 values codes each byte as itself.
    Bytes identityCode = allValues;
    identityCode.push_back(0x7F);
    identityCode.push_back(0x80);

    // In "ab" each value owns half the range: a gives bit 0, b gives bit 1, the flush adds 0
    // 11111111 and five zero bits fill up the last byte, which makes 5F E0. In the case of 1000
    // equal bytes the count does not fit in a byte, so it is divided by 4 and stored as 250.
    const Case cases[] = {
        // One value: only the flush bits 0 11111111 and 7 bits of padding.
        {"one byte", FromText("a"), Header(1, {{'a', 1}}), {0x7F, 0x80}},
        {"1000 equal bytes", Bytes(1000, 'a'), Header(1000, {{'a', 250}}), {0x7F, 0x80}},
        {"ab", FromText("ab"), Header(2, {{'a', 1}, {'b', 1}}), {0x5F, 0xE0}},
        {"abracadabra",
         FromText("abracadabra"),
         Header(11, {{'a', 5}, {'b', 2}, {'c', 1}, {'d', 1}, {'r', 2}}),
         {0x47, 0x5E, 0x68, 0x00}},
        {"extreme values", Bytes{0, 255, 0, 0, 7}, Header(5, {{0, 3}, {7, 1}, {255, 1}}), {0x82, 0x00}},
        {"all values once", allValues, Header(256, allOnes), identityCode},
    };
    for (const Case& c : cases) {
        Bytes expected = c.header;
        expected.insert(expected.end(), c.code.begin(), c.code.end());
        EXPECT_EQ(Encoded(c.input), expected) << c.name;
        ExpectRoundTrip(c.input, c.name);
    }
}

TEST(CArithCoderTest, OneRepeatedValueGivesA262ByteStream)
{
    // A value that owns the whole range adds no code bits, so the length is carried by the
    // header's count alone. The sizes step over both scaling limits: 255 to 256 for a single
    // count, and 16129 for the sum.
    for (std::size_t length : {1u, 2u, 255u, 256u, 16129u, 100000u}) {
        Bytes input(length, 0x5A);
        EXPECT_EQ(Encoded(input).size(), 262u) << length;
        ExpectRoundTrip(input, "length " + std::to_string(length));
    }
}

// The table keeps raw counts only while the sum stays within 16128 and no
// count exceeds 255; otherwise every count is divided, rounding up.
TEST(CArithCoderTest, CountsAreScaledAtTheLimits)
{
    struct Case {
        std::string name;
        Bytes input;
        int value;
        int expectedCount;
    };
    Bytes limit;
    for (int i = 0; i < 16128; ++i)
        limit.push_back(std::uint8_t(i % 64)); // 252 of each of 64 values
    // Value 0 now occurs 253 times, still within 255, so it is the sum of 16129 alone that forces
    // the division by 2.
    Bytes overLimit = limit;
    overLimit.push_back(0);
    // Here the sum stays far below 16128, so crossing from 255 to 256 tests the limit on a single
    // count by itself.
    Bytes count255(255, 'x');
    count255.push_back('y');
    Bytes count256(256, 'x');
    count256.push_back('y');

    const Case cases[] = {
        {"sum 16128", limit, 0, 252},
        {"sum 16129", overLimit, 0, 127}, // ceil(253 / 2)
        {"sum 16129, other value", overLimit, 1, 126},
        {"count 255", count255, 'x', 255},
        {"count 256", count256, 'x', 128},
        {"rare value keeps a count", count256, 'y', 1},
    };
    for (const Case& c : cases) {
        Bytes stream = Encoded(c.input);
        // Stops the test before the table is indexed in a stream too short to hold it.
        ASSERT_GE(stream.size(), 262u) << c.name;
        EXPECT_EQ(stream[4 + c.value], c.expectedCount) << c.name;
        ExpectRoundTrip(c.input, c.name);
    }
}

TEST(CArithCoderTest, RoundTripsRandomAndSkewedInputs)
{
    CRandom random(4711);
    struct Shape {
        const char* name;
        int alphabet;  // values drawn from 0 .. alphabet-1
        int skewShift; // larger: more of the draws land on value 0
        int common;    // XORed into every value: the value most draws land on
    };
    // The decoder finds the commonest value by another path than the others:
    // at the start, in the middle and at the end of the table.
    const Shape shapes[] = {{"uniform", 256, 0, 0},         {"text-like", 64, 1, 0},        {"skewed", 256, 4, 0},
                            {"skewed to 165", 256, 4, 165}, {"skewed to 255", 256, 5, 255}, {"two values", 2, 3, 0}};
    // Shared by all shapes and lengths, so a stream of one value is decoded right after one of
    // 2500000 values with another table.
    CArithCoder reused;
    for (const Shape& shape : shapes) {
        for (std::size_t length : {1u, 2u, 7u, 100u, 4099u, 70000u, 2500000u}) {
            Bytes input(length);
            for (auto& b : input) {
                int v = random.NextInt() % shape.alphabet;
                // Each round turns a non-zero value into 0 when the low bit drawn is 1, so with
                // evenly spread bits a skewShift of 4 leaves about 1 in 16 of them.
                for (int i = 0; i < shape.skewShift && v != 0; ++i)
                    v = (random.NextInt() & 1) ? 0 : v;
                // XOR maps the values one to one, so the distribution keeps its shape while its
                // peak moves from 0 to `common`.
                b = std::uint8_t(v ^ shape.common);
            }
            ExpectRoundTrip(input, std::string(shape.name) + " " + std::to_string(length), &reused);
        }
    }
}

TEST(CArithCoderTest, RefusesImpossibleTables)
{
    Bytes stream = Encoded(FromText("some ordinary text to code"));
    struct Case {
        std::string name;
        int fill; // every scaled count set to this
    };
    // A fill of -1 is no count but selects the branch that builds a total of exactly 16384, one
    // above the highest accepted. Filling with 255 overshoots by far: 256 * 255 = 65280.
    const Case cases[] = {{"all counts zero", 0}, {"total above 16383", 255}, {"total 16384", -1}};
    for (const Case& c : cases) {
        Bytes damaged = stream;
        if (c.fill >= 0) {
            std::fill(damaged.begin() + 4, damaged.begin() + 260, std::uint8_t(c.fill));
        } else {
            std::fill(damaged.begin() + 4, damaged.begin() + 260, std::uint8_t(0));
            for (int v = 0; v < 64; ++v)
                damaged[4 + v] = 255;
            damaged[4 + 64] = 64; // 64 * 255 + 64 = 16384
        }
        CArithCoder decoder;
        EXPECT_EQ(decoder.Decode(damaged.data(), damaged.size()), 0u) << c.name;
        EXPECT_TRUE(decoder.GetOutput().empty()) << c.name;
    }
}

TEST(CArithCoderTest, RefusesCountsTheStreamCannotHold)
{
    CRandom random(99);
    Bytes input(5000);
    for (auto& b : input)
        b = std::uint8_t(random.NextInt() % 200);
    const Bytes stream = Encoded(input);

    // Replaces only the big-endian count, leaving the table and code as they were for 5000 values.
    auto withCount = [&](std::uint32_t count) {
        Bytes damaged = stream;
        damaged[0] = std::uint8_t(count >> 24);
        damaged[1] = std::uint8_t(count >> 16);
        damaged[2] = std::uint8_t(count >> 8);
        damaged[3] = std::uint8_t(count);
        return damaged;
    };
    struct Case {
        std::string name;
        Bytes stream;
        std::uint64_t maxCount;
    };
    Bytes cut(stream.begin(), stream.end() - 2);
    // The near misses matter most: a limit of 4999 is one below the 5000 values present, and 261
    // bytes are one below the shortest stream.
    const Case cases[] = {
        {"count 0xFFFFFFFF", withCount(0xFFFFFFFFu), CArithCoder::kDefaultMaxDecodeCount},
        {"count 0xFFFFFFFF, no caller limit", withCount(0xFFFFFFFFu), 0xFFFFFFFFu},
        {"count 20 times the data", withCount(100000), CArithCoder::kDefaultMaxDecodeCount},
        {"count above the caller's limit", stream, 4999},
        {"stream cut short", cut, CArithCoder::kDefaultMaxDecodeCount},
        {"shorter than a header", Bytes(stream.begin(), stream.begin() + 261), 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        CArithCoder decoder;
        EXPECT_EQ(decoder.Decode(c.stream.data(), c.stream.size(), c.maxCount), 0u) << c.name;
        EXPECT_TRUE(decoder.GetOutput().empty()) << c.name;
        // The buffer must not be sized from the header's count before it is checked: 0xFFFFFFFF
        // would ask for almost 4 GiB, while the bound here is 64 MiB.
        EXPECT_LT(decoder.GetOutput().capacity(), 64u << 20) << c.name;
    }
}

// The store's index keeps zero bytes after the stream.
TEST(CArithCoderTest, DecodesStreamsFollowedByZeros)
{
    CRandom random(3);
    for (int trial = 0; trial < 200; ++trial) {
        Bytes input(1 + random.NextInt() % 300);
        for (auto& b : input)
            b = std::uint8_t(random.NextInt() % 5);
        Bytes stream = Encoded(input);

        Bytes padded = stream;
        // The decoder has to stop by the header's count, because the end of the buffer no longer
        // marks the end of the code.
        padded.resize(stream.size() + 16384, 0);
        CArithCoder decoder;
        ASSERT_EQ(decoder.Decode(padded.data(), padded.size()), input.size());
        ASSERT_TRUE(decoder.GetOutput() == input);
    }
}

TEST(CArithCoderTest, DamagedStreamsDecodeWithoutFailing)
{
    CRandom random(17);
    Bytes input(3000);
    for (auto& b : input)
        b = std::uint8_t(random.NextInt() % 40);
    const Bytes stream = Encoded(input);
    for (int trial = 0; trial < 300; ++trial) {
        Bytes damaged = stream;
        // Offsets start at 4, so the count of 3000 stays intact while the table and the code are
        // hit. XOR with 1 to 255 changes the byte it lands on.
        for (int flips = 0; flips < 4; ++flips)
            damaged[4 + random.NextInt() % (damaged.size() - 4)] ^= std::uint8_t(1 + random.NextInt() % 255);
        CArithCoder decoder;
        std::uint64_t n = decoder.Decode(damaged.data(), damaged.size());
        // Damage may go unnoticed and give wrong values. What must hold is that the returned count
        // matches the output and does not pass the header's 3000.
        ASSERT_EQ(n, decoder.GetOutput().size());
        ASSERT_LE(n, input.size());
    }
}

} // namespace
