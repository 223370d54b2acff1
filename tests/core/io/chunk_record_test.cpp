/*
 * Checks records that travel as a tag, a payload length, a byte sum and the payload, each header
 * field four bytes with the low byte first. A record is filled between Begin and Write, and Read
 * or ReadFromBytes takes it back, giving tag 0 for the end of the data and for damage alike. The
 * getters then walk the payload in the order it was written and stop at its end. Large blocks can
 * take other ways: read where they lie in the file's buffer, placed straight into a caller's
 * memory, put by reference, or gathered into fewer writes. The tests hold each way to the same
 * bytes and values as the plain one.
 */
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "core/math/byte_sum.h"
#include "platform/files/file.h"
#include "platform/system/large_block.h"

#include "support/chunk_bytes.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using kzr_test::ReadFileBytes;
using kzr_test::TestFile;
using kzr_test::ToU16;
using kzr_test::WriteFileBytes;

using kzr_test::Le32;

// The plain sum the faster ByteSum is held against. The loop variable is unsigned so that bytes
// from 0x80 up add their full value and not a negative one; the total wraps at 32 bits.
std::uint32_t NaiveSum(const std::string& bytes)
{
    std::uint32_t sum = 0;
    for (unsigned char b : bytes)
        sum += b;
    return sum;
}

// Builds header and payload without the class under test, so a mistake made alike in Write and
// Read still shows.
std::string RecordBytes(std::uint32_t tag, const std::string& payload)
{
    return kzr_test::ChunkBytes(tag, payload);
}

// The length is passed because the literals hold zero bytes, at which a plain string constructor
// would stop.
std::string Raw(const char* bytes, std::size_t n)
{
    return std::string(bytes, n);
}

// Writes a single record and returns the file as it stands on disk. Close comes before the read,
// so that bytes still held in the file's buffer are included.
std::string WriteOne(const std::filesystem::path& path, std::uint32_t tag,
                     const std::function<void(CChunkRecord&)>& put)
{
    CDiskFile file;
    EXPECT_EQ(file.Create(ToU16(path), 1), S_OK);
    CChunkRecord record;
    record.Begin(tag);
    put(record);
    record.Write(file);
    EXPECT_EQ(file.Close(), S_OK);
    return ReadFileBytes(path);
}

TEST(ChunkRecord, WorkedExampleBytes)
{
    auto path = TestFile("example.rec");
    // The third field is the sum of the payload bytes: 7 + 0x01 + 0x30 = 0x38. The length of 12
    // counts the payload alone, not the header.
    std::string bytes = WriteOne(path, 0x20100, [](CChunkRecord& r) {
        r.PutInt(7);
        r.PutInt(0);
        r.PutInt(0x3001);
    });
    EXPECT_EQ(bytes, Raw("\x00\x01\x02\x00"
                         "\x0C\x00\x00\x00"
                         "\x38\x00\x00\x00"
                         "\x07\x00\x00\x00"
                         "\x00\x00\x00\x00"
                         "\x01\x30\x00\x00",
                         24));
}

// One way of storing a value: how it is put, the payload bytes expected on disk, and how it is
// read back.
struct FormCase {
    const char* name;
    std::function<void(CChunkRecord&)> put;
    std::string payload;
    std::function<void(CChunkRecord&)> check;
};

TEST(ChunkRecord, ValueFormsOnDiskAndBack)
{
    const std::u16string fixedWide = u"ab";
    // The count of a fixed text is in bytes: 48 units of two bytes make 96, of which "ab" uses 4
    // and zeros fill the other 92.
    std::string fixedWideBytes = Le32(96) + Raw("a\0b\0", 4) + std::string(92, '\0');
    const FormCase cases[] = {
        {"bool",
         [](CChunkRecord& r) {
             // A bool takes four bytes, like an int.
             r.PutBool(true);
             r.PutBool(false);
         },
         Raw("\1\0\0\0\0\0\0\0", 8),
         [](CChunkRecord& r) {
             EXPECT_TRUE(r.GetBool());
             EXPECT_FALSE(r.GetBool());
         }},
        {"int", [](CChunkRecord& r) { r.PutInt(-2); }, Raw("\xFE\xFF\xFF\xFF", 4),
         [](CChunkRecord& r) { EXPECT_EQ(r.GetInt(), -2); }},
        {"float", [](CChunkRecord& r) { r.PutFloat(1.5f); }, Raw("\0\0\xC0\x3F", 4),
         [](CChunkRecord& r) { EXPECT_EQ(r.GetFloat(), 1.5f); }},
        {"double", [](CChunkRecord& r) { r.PutDouble(1.0); }, Raw("\0\0\0\0\0\0\xF0\x3F", 8),
         [](CChunkRecord& r) { EXPECT_EQ(r.GetDouble(), 1.0); }},
        {"int64", [](CChunkRecord& r) { r.PutInt64(0x0102030405060708); }, Raw("\x08\x07\x06\x05\x04\x03\x02\x01", 8),
         [](CChunkRecord& r) { EXPECT_EQ(r.GetInt64Ref(), 0x0102030405060708); }},
        {"8-byte by reference",
         [](CChunkRecord& r) {
             // The call reads the eight bytes of the variable it is given, whatever its type, so a
             // double goes out with its own bit pattern.
             double d = -2.0;
             r.PutInt64Ref(d);
         },
         Raw("\0\0\0\0\0\0\0\xC0", 8), [](CChunkRecord& r) { EXPECT_EQ(r.GetDouble(), -2.0); }},
        {"vector", [](CChunkRecord& r) { r.PutVector(1.0, -2.0, 0.5); },
         Raw("\0\0\0\0\0\0\xF0\x3F"
             "\0\0\0\0\0\0\0\xC0"
             "\0\0\0\0\0\0\xE0\x3F",
             24),
         [](CChunkRecord& r) {
             const double* v = r.GetVector();
             EXPECT_EQ(v[0], 1.0);
             EXPECT_EQ(v[1], -2.0);
             EXPECT_EQ(v[2], 0.5);
         }},
        {"byte block",
         [](CChunkRecord& r) {
             // A block is its byte count and then the bytes. An empty one is just the count of 0,
             // and its pointer may be null.
             r.PutBytes("\x01\x02\x03", 3);
             r.PutBytes(nullptr, 0);
         },
         Raw("\3\0\0\0\1\2\3"
             "\0\0\0\0",
             11),
         [](CChunkRecord& r) {
             char buf[3] = {};
             EXPECT_TRUE(r.GetBytes(buf, 3));
             EXPECT_EQ(std::string(buf, 3), "\x01\x02\x03");
             EXPECT_TRUE(r.GetBytes(buf, 0));
         }},
        {"counted narrow",
         [](CChunkRecord& r) {
             // The count leaves out the closing zero, which is still stored: "abc" takes 4 + 3 + 1
             // = 8 bytes, an empty text 5.
             r.PutCString("abc");
             r.PutString(std::string(""));
         },
         Raw("\3\0\0\0abc\0"
             "\0\0\0\0\0",
             13),
         [](CChunkRecord& r) {
             EXPECT_STREQ(r.GetCString(), "abc");
             EXPECT_STREQ(r.GetCString(), "");
         }},
        {"counted wide",
         [](CChunkRecord& r) {
             // Wide texts count 16-bit units and close with a zero unit: the second one takes 4 +
             // 2 * 2 + 2 = 10 bytes.
             r.PutWString(u"");
             r.PutWCString(u"a\u3042");
         },
         Raw("\0\0\0\0\0\0"
             "\2\0\0\0a\0\x42\x30\0\0",
             16),
         [](CChunkRecord& r) {
             EXPECT_EQ(std::u16string(r.GetWCString()), u"");
             EXPECT_EQ(r.GetRemaining(), 10u); // the empty string took 6 bytes
             EXPECT_EQ(std::u16string(r.GetWCString()), u"a\u3042");
         }},
        {"fixed narrow",
         [](CChunkRecord& r) {
             // A fixed text always fills its size: longer text is cut with no closing zero,
             // shorter text is filled up with zeros. A reader must therefore use the size and not
             // look for a terminator.
             r.PutFixedString("abcdef", 4);
             r.PutFixedString("ab", 4);
         },
         Raw("\4\0\0\0abcd"
             "\4\0\0\0ab\0\0",
             16),
         [](CChunkRecord& r) {
             char buf[4];
             EXPECT_TRUE(r.GetBytes(buf, 4));
             EXPECT_EQ(std::string(buf, 4), "abcd");
             EXPECT_TRUE(r.GetBytes(buf, 4));
             EXPECT_EQ(std::string(buf, 4), Raw("ab\0\0", 4));
         }},
        {"fixed wide n=48", [&](CChunkRecord& r) { r.PutFixedWString(fixedWide.c_str(), 48); }, fixedWideBytes,
         [](CChunkRecord& r) {
             char16_t buf[48];
             EXPECT_TRUE(r.GetBytes(buf, sizeof buf));
             EXPECT_EQ(std::u16string(buf), u"ab");
         }},
        {"fixed texts over 255",
         [](CChunkRecord& r) {
             // Fixed texts of 300 and 256 units put nothing at all, not even a count, so the
             // payload holds the last text alone. 255 is the largest size accepted.
             r.PutFixedWString(u"ab", 300);
             r.PutFixedString("ab", 256);
             r.PutFixedString("ab", 255);
         },
         Le32(255) + "ab" + std::string(253, '\0'),
         [](CChunkRecord& r) {
             char buf[255];
             EXPECT_TRUE(r.GetBytes(buf, sizeof buf));
         }},
    };
    // Each form is written, compared byte for byte with a record built by hand, and read again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = TestFile("forms.rec");
        std::string bytes = WriteOne(path, 0x30114, c.put);
        EXPECT_EQ(bytes, RecordBytes(0x30114, c.payload));
        CDiskFile file;
        ASSERT_EQ(file.Open(ToU16(path), 1), S_OK);
        CChunkRecord record;
        ASSERT_EQ(record.Read(file), 0x30114u);
        EXPECT_EQ(record.GetLength(), c.payload.size());
        c.check(record);
        // Nothing may be left over: a getter that took too few bytes would pass its own check and
        // shift each value after it.
        EXPECT_EQ(record.GetRemaining(), 0u);
        EXPECT_FALSE(record.IsReadPastEnd());
    }
}

TEST(ChunkRecord, ByteSumWrapsAt32Bits)
{
    std::vector<std::uint8_t> ff(20000, 0xFF);
    // 20000 * 255 = 5100000, still within 32 bits; 16843010 * 255 is 254 above 2^32, and only the
    // 254 remains.
    EXPECT_EQ(ByteSum(ff.data(), ff.size()), 5100000u);
    ff.assign(16843010, 0xFF); // adds up to 2^32 + 254
    EXPECT_EQ(ByteSum(ff.data(), ff.size()), 254u);
    // Every length and alignment agrees with the plain sum, and the copying
    // form copies exactly the bytes it sums.
    std::string data(1200, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 131 + 7);
    // One byte longer than the data, so that there is a byte behind even the longest copy to
    // watch.
    std::vector<std::uint8_t> copy(data.size() + 1);
    for (std::size_t start : {0u, 1u, 3u}) {
        // Each length up to 300 is tried, then steps of 37, from starts that are not aligned, so
        // that short ends and long runs are both met.
        for (std::size_t len = 0; len + start <= data.size(); len += len < 300 ? 1 : 37) {
            const auto* from = reinterpret_cast<const std::uint8_t*>(data.data()) + start;
            ASSERT_EQ(ByteSum(from, len), NaiveSum(data.substr(start, len))) << start << " " << len;
            // The filler makes a byte written past the end visible; the last check below looks at
            // the byte right behind the copy.
            std::fill(copy.begin(), copy.end(), std::uint8_t{0xAB});
            ASSERT_EQ(CopyAndByteSum(copy.data(), from, len), NaiveSum(data.substr(start, len)));
            ASSERT_TRUE(std::equal(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(len), from));
            ASSERT_EQ(copy[len], 0xAB);
        }
    }
}

// Only the tag leaves this function. File and record end here, and with reading in place the
// payload would point into the file's buffer.
std::uint32_t ReadFirstTag(const std::filesystem::path& path, const std::string& bytes, bool inPlace)
{
    WriteFileBytes(path, bytes);
    CDiskFile file;
    EXPECT_EQ(file.Open(ToU16(path), 1), S_OK);
    CChunkRecord record;
    record.SetReadInPlace(inPlace);
    return record.Read(file);
}

// Copied out of the file's buffer or read where they lie, alike.
class ChunkRecordReading : public ::testing::TestWithParam<bool> {};
// Runs each test of this suite twice, with false for copied payloads and true for payloads read in
// place.
INSTANTIATE_TEST_SUITE_P(CopiedOrInPlace, ChunkRecordReading, ::testing::Bool());

TEST_P(ChunkRecordReading, DamagedOrTruncatedRecordsReadAsTagZero)
{
    const bool inPlace = GetParam();
    auto ReadTag = [inPlace](const std::filesystem::path& path, const std::string& bytes) {
        return ReadFirstTag(path, bytes, inPlace);
    };
    auto path = TestFile("damaged.rec");
    std::string good = WriteOne(path, 0x2001, [](CChunkRecord& r) {
        r.PutInt(12345);
        r.PutWString(u"名前");
    });
    EXPECT_EQ(ReadTag(path, good), 0x2001u);

    // Starts at 12, behind the header. Flipping bit 0x10 moves the sum up or down by 16, so a
    // single flip can never cancel out.
    for (std::size_t i = 12; i < good.size(); ++i) {
        std::string bad = good;
        bad[i] = static_cast<char>(bad[i] ^ 0x10);
        EXPECT_EQ(ReadTag(path, bad), 0u) << "byte " << i;
    }
    // 12345 is 0x3039, so bytes 12 and 13 are 0x39 and 0x30: swapping them changes the value but
    // not the total. The sum guards against changed bytes, not against their order.
    std::string swapped = good;
    std::swap(swapped[12], swapped[13]); // same byte total: not detectable
    EXPECT_EQ(ReadTag(path, swapped), 0x2001u);

    // Covers each shorter file, from an empty one through cuts in the header to one missing just
    // its last byte.
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_EQ(ReadTag(path, good.substr(0, cut)), 0u) << "cut at " << cut;

    // A zero payload with a stored sum is still a record.
    EXPECT_EQ(ReadTag(path, Le32(0x100FF) + Le32(0) + Le32(99)), 0x100FFu);
    // Lengths far beyond the file are refused before anything is allocated.
    for (std::uint32_t length : {0xFFFFFFFFu, 0x7FFFFFF0u, 3u << 20})
        EXPECT_EQ(ReadTag(path, Le32(5) + Le32(length) + Le32(0) + "abcd"), 0u) << length;
}

// Records kept as bytes read back as from a file: in turn, and a damaged or
// cut record ends the bytes.
TEST(ChunkRecord, RecordsReadFromKeptBytes)
{
    // The second record has no payload, so the bytes end with its header: 16 bytes for the first
    // and 12 for the second.
    const std::string two = RecordBytes(0x60000, Le32(7)) + RecordBytes(0x60001, "");
    auto data = [](const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); };
    CChunkRecord record;
    std::size_t offset = 0;
    // The offset is both input and output. It moves from 0 to 16 and then to 28, the end, where
    // the next call gives tag 0 and leaves the offset there.
    EXPECT_EQ(record.ReadFromBytes(data(two), two.size(), offset), 0x60000u);
    EXPECT_EQ(record.GetInt(), 7);
    EXPECT_EQ(record.ReadFromBytes(data(two), two.size(), offset), 0x60001u);
    EXPECT_EQ(offset, two.size());
    EXPECT_EQ(record.ReadFromBytes(data(two), two.size(), offset), 0u);

    std::string badSum = two;
    badSum[12] = static_cast<char>(badSum[12] ^ 0x10);
    // Seven bytes end inside the 12-byte header, and 14 leave two of the four payload bytes. The
    // last case announces almost 4 GiB with four bytes behind it.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut in the header", two.substr(0, 7)},
        {"cut in the payload", two.substr(0, 14)},
        {"byte sum", badSum},
        {"length past the end", Le32(5) + Le32(0xFFFFFFF0u) + Le32(0) + "abcd"},
    };
    for (const Case& c : cases) {
        offset = 0;
        EXPECT_EQ(record.ReadFromBytes(data(c.bytes), c.bytes.size(), offset), 0u) << c.what;
        // On damage the offset goes to the end, so a loop over the bytes stops and does not take
        // up again in the middle of a broken record.
        EXPECT_EQ(offset, c.bytes.size()) << c.what;
        // The same record object served the good reads before, so 0 also shows that the old
        // payload is gone.
        EXPECT_EQ(record.GetInt(), 0) << c.what;
    }
}

TEST(ChunkRecord, RecordsFollowEachOtherUntilTheEnd)
{
    auto path = TestFile("sequence.rec");
    {
        // No Close is called: the file object ends with this block, which has to bring the bytes
        // to disk before they are read below.
        CDiskFile file;
        ASSERT_EQ(file.Create(ToU16(path), 1), S_OK);
        CChunkRecord record;
        // A record with no payload is still written, and Write returns the payload size, here 0. A
        // failed write gives -1, so 0 must not be taken for an error.
        record.Begin(0x10000);
        EXPECT_EQ(record.Write(file), 0);
        record.Begin(0x10001);
        record.PutInt(42);
        EXPECT_EQ(record.Write(file), 4);
        record.Begin(0xEEFFFF);
        record.Write(file);
    }
    EXPECT_EQ(ReadFileBytes(path).substr(0, 12), Le32(0x10000) + Le32(0) + Le32(0));
    CDiskFile file;
    ASSERT_EQ(file.Open(ToU16(path), 1), S_OK);
    std::vector<std::uint32_t> tags;
    // A loop like this needs both exits: the closing tag 0xEEFFFF where the file has one, and 0
    // where it ends early. The list checked below has no 0, so the closing tag ended it.
    for (;;) {
        CChunkRecord record;
        std::uint32_t tag = record.Read(file);
        tags.push_back(tag);
        if (tag == 0x10001) {
            EXPECT_EQ(record.GetInt(), 42);
        }
        if (tag == 0 || tag == 0xEEFFFF)
            break;
    }
    EXPECT_EQ(tags, (std::vector<std::uint32_t>{0x10000, 0x10001, 0xEEFFFF}));
    CChunkRecord past;
    EXPECT_EQ(past.Read(file), 0u);
}

// Records of every size, many across the edges of the file layer's read
// buffer, a damaged one among them and a plain value read from the file
// between two: each reads whole, at its offset, and leaves the file just
// past itself.
TEST_P(ChunkRecordReading, RecordsOfAnySizeReadWholeWhereverTheyLie)
{
    auto path = TestFile("many.rec");
    const std::size_t sizes[] = {0, 1, 7, 300, 5000, 70000, 13, 65536, 2};
    std::string bytes;
    std::vector<std::string> payloads;
    std::vector<std::size_t> offsets;
    for (int i = 0; i < 60; ++i) {
        // The sizes repeat every nine records, so empty, tiny and 70000-byte payloads follow each
        // other at ever different offsets.
        std::string payload(sizes[i % std::size(sizes)], '\0');
        for (std::size_t k = 0; k < payload.size(); ++k)
            payload[k] = static_cast<char>(k * 31 + i);
        offsets.push_back(bytes.size());
        bytes += RecordBytes(0x100 + i, payload);
        payloads.push_back(payload);
    }
    const std::size_t damaged = 23; // a 300-byte payload
    // The byte lies five behind the record's 12-byte header. Changing its lowest bit moves the sum
    // by one, and the length stays right, so the records after it can still be found.
    bytes[offsets[damaged] + 12 + 5] ^= 0x01;
    const std::size_t rawAfter = 40;
    // Four loose bytes go in between records 40 and 41. The offsets were noted before, so from
    // record 41 on the true place is 4 further, which the shift below makes up for.
    bytes.insert(offsets[rawAfter + 1], Le32(0xA5A5));
    WriteFileBytes(path, bytes);

    CDiskFile file;
    ASSERT_EQ(file.Open(ToU16(path), 1), S_OK);
    CChunkRecord record;
    record.SetReadInPlace(GetParam());
    std::size_t shift = 0;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        const std::uint32_t tag = record.Read(file);
        EXPECT_EQ(record.GetOffset(), static_cast<std::int64_t>(offsets[i] + shift)) << i;
        // The file must stand right behind the record even when more was buffered and even when
        // the record was refused; the damaged one has tag 0 and is still stepped over whole.
        EXPECT_EQ(file.Tell(), static_cast<std::int64_t>(offsets[i] + shift + 12 + payloads[i].size())) << i;
        if (i == damaged) {
            EXPECT_EQ(tag, 0u);
            continue;
        }
        ASSERT_EQ(tag, 0x100u + i);
        ASSERT_EQ(record.GetLength(), payloads[i].size()) << i;
        if (!payloads[i].empty()) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.GetReadData()), payloads[i].size()), payloads[i])
                << i;
        }
        if (i == rawAfter) {
            // A plain value read from the file between two records works only because the record
            // leaves the file's position exact.
            EXPECT_EQ(file.ReadInt(), 0xA5A5);
            shift = 4;
        }
    }
    EXPECT_EQ(record.Read(file), 0u);
}

// A record whose payload is exactly `payload`, read back for the getters.
struct Crafted {
    // The sum and length are right for whatever payload is passed, so malformed content gets
    // through Read and reaches the getters.
    Crafted(const std::string& payload)
    {
        auto path = TestFile("crafted.rec");
        WriteFileBytes(path, RecordBytes(0x77, payload));
        EXPECT_EQ(file.Open(ToU16(path), 1), S_OK);
        EXPECT_EQ(record.Read(file), 0x77u);
    }
    // The file stays open as long as the record. Declared first, it is also destroyed last.
    CDiskFile file;
    CChunkRecord record;
};

TEST(ChunkRecord, GetBytesSkipsABlockLargerThanTheBuffer)
{
    // The count of 20 is above the 16 bytes of the buffer. The call returns false and yet steps
    // over the block, so the 99 behind it reads correctly and the record does not count as
    // overrun.
    Crafted c(Le32(20) + std::string(20, 'x') + Le32(99));
    char buf[16];
    EXPECT_FALSE(c.record.GetBytes(buf, sizeof buf));
    EXPECT_EQ(c.record.GetInt(), 99);
    EXPECT_FALSE(c.record.IsReadPastEnd());
}

TEST(ChunkRecord, GettersNeverReadPastThePayload)
{
    // Counts that are too large or negative, texts with no zero where the count says they end, and
    // values cut short. For example, count 3 before "abcd" has a 'd' where the zero belongs.
    struct Case {
        const char* name;
        std::string payload;
        std::function<void(CChunkRecord&)> take;
    } cases[] = {
        {"int after the end", Le32(1),
         [](CChunkRecord& r) {
             EXPECT_EQ(r.GetInt(), 1);
             EXPECT_EQ(r.GetInt(), 0);
             EXPECT_EQ(r.GetDouble(), 0.0);
             // Past the end the vector getter still returns a pointer to three zeros, so a caller
             // can use it without a null test.
             EXPECT_EQ(r.GetVector()[2], 0.0);
         }},
        {"half an int64", Raw("\1\2\3\4", 4), [](CChunkRecord& r) { EXPECT_EQ(r.GetInt64(), 0); }},
        {"narrow count past the payload", Le32(1000) + "abc",
         [](CChunkRecord& r) { EXPECT_STREQ(r.GetCString(), ""); }},
        {"narrow text without terminator", Le32(3) + "abcd" + Le32(0),
         [](CChunkRecord& r) { EXPECT_STREQ(r.GetCString(), ""); }},
        {"negative narrow count", Le32(0xFFFFFFFF) + "abc", [](CChunkRecord& r) { EXPECT_STREQ(r.GetCString(), ""); }},
        {"wide count past the payload", Le32(0x40000000) + Raw("a\0\0\0", 4),
         [](CChunkRecord& r) { EXPECT_EQ(std::u16string(r.GetWCString()), u""); }},
        {"wide text without terminator", Le32(1) + Raw("a\0b\0", 4),
         [](CChunkRecord& r) { EXPECT_EQ(std::u16string(r.GetWCString()), u""); }},
        {"byte block past the payload", Le32(100) + "abc",
         [](CChunkRecord& r) {
             // The buffer is larger than the count of 100, so the refusal can only come from the
             // payload's end.
             char buf[200];
             EXPECT_FALSE(r.GetBytes(buf, sizeof buf));
         }},
        {"negative byte block", Le32(0x80000000) + "abc",
         [](CChunkRecord& r) {
             char buf[8];
             EXPECT_FALSE(r.GetBytes(buf, sizeof buf));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Crafted crafted(c.payload);
        c.take(crafted.record);
        // One bad value ends the record: the flag stays set and nothing remains, even where the
        // payload held more bytes behind it. Reading on would take bytes from the wrong place.
        EXPECT_TRUE(crafted.record.IsReadPastEnd());
        EXPECT_EQ(crafted.record.GetRemaining(), 0u);
    }
}

TEST(ChunkRecord, PointersStayValidUntilTheNextRead)
{
    Crafted c(Le32(1) + Raw("x\0\0\0", 4) + Le32(1) + Raw("y\0\0\0", 4) + Le32(1) + Raw("z\0", 2));
    // All three pointers are taken before the first is looked at, so a getter that used one shared
    // buffer for its results would fail here.
    const char16_t* first = c.record.GetWCString();
    const char16_t* second = c.record.GetWCString();
    const char* third = c.record.GetCString();
    EXPECT_EQ(std::u16string(first), u"x");
    EXPECT_EQ(std::u16string(second), u"y");
    EXPECT_STREQ(third, "z");
}

// Places the block of tag 0x77 (count at payload offset 4) in its own memory
// and notes what the record told it.
struct TestPlacer : CChunkBlockPlacer {
    // The block's home. The pointer handed out stays good until the next block is placed here.
    std::vector<std::uint8_t> memory;
    bool decline = false;
    // Also the offset at which the next piece has to begin.
    std::size_t seenBytes = 0;
    int pieces = 0;
    int refused = 0;
    // Tells the record where in the payload the block's count stands. For a tag without a block to
    // place it returns -1, and the record is read whole.
    std::int64_t BlockCountOffset(std::uint32_t tag) const override { return tag == 0x77 ? 4 : -1; }
    // Gets the payload bytes that come before the count, here the int 5, and the block's size. It
    // returns memory for that many bytes, or null to have the block read into the record as usual.
    std::uint8_t* PlaceBlock(std::uint32_t, const std::uint8_t* prefix, std::size_t prefixBytes,
                             std::size_t count) override
    {
        EXPECT_EQ(prefixBytes, 4u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(prefix), 4), Le32(5));
        if (decline)
            return nullptr;
        memory.assign(count, 0);
        return memory.data();
    }
    // Called after a piece has landed. The check holds the pieces to file order with no gap, which
    // is true for blocks small enough for a single thread.
    void BlockPieceRead(std::uint32_t, const std::uint8_t* piece, std::size_t bytes) override
    {
        EXPECT_EQ(piece, memory.data() + seenBytes);
        seenBytes += bytes;
        ++pieces;
    }
    // Comes when a record turns out bad after its block was placed, so the placer can drop what it
    // holds.
    void BlockRefused(std::uint32_t) override { ++refused; }
};

// The record keeps the placer's address, so the placer must live as long as reads go on. File and
// record belong to the caller, who can read further records from them.
std::uint32_t ReadPlaced(const std::string& bytes, CChunkBlockPlacer& placer, CDiskFile& file, CChunkRecord& record)
{
    auto path = TestFile("placed.rec");
    WriteFileBytes(path, bytes);
    EXPECT_EQ(file.Open(ToU16(path), 1), S_OK);
    record.SetBlockPlacer(&placer);
    return record.Read(file);
}

TEST(ChunkRecord, PlacedBlockLandsInThePlacersMemoryAndEveryValueReadsAsBefore)
{
    // Small and several pieces long; a text after the block.
    for (std::size_t size : {std::size_t{12}, std::size_t{600001}}) {
        SCOPED_TRACE(size);
        // The pattern shifts by one each 251 bytes, so a piece that lands in the wrong place does
        // not look right by chance.
        std::string block(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            block[i] = static_cast<char>(i * 7 + i / 251);
        const std::string payload = Le32(5) + Le32(static_cast<std::uint32_t>(size)) + block + Le32(2) + "ok" +
                                    std::string(1, '\0');
        TestPlacer placer;
        CDiskFile file;
        CChunkRecord record;
        ASSERT_EQ(ReadPlaced(RecordBytes(0x77, payload) + RecordBytes(0x78, Le32(3)), placer, file, record), 0x77u);
        EXPECT_EQ(placer.seenBytes, size);
        // The 12-byte block comes in one piece and the one of 600001 bytes in several.
        EXPECT_EQ(placer.pieces > 1, size > 300000);
        EXPECT_EQ(record.GetInt(), 5);
        std::size_t n = 0;
        const std::uint8_t* at = record.GetBytesInPlace(n);
        // The getter points into the placer's memory: the block was not copied a second time.
        EXPECT_EQ(at, placer.memory.data());
        ASSERT_EQ(n, size);
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(at), n) == block);
        EXPECT_STREQ(record.GetCString(), "ok");
        EXPECT_FALSE(record.IsReadPastEnd());
        // Whoever keeps the record as it stands gets the payload in one run.
        ASSERT_EQ(record.GetLength(), payload.size());
        // The count, the block and the text lie in two memories after a placed read. Asking for
        // the raw payload has to join them into one run with the file's bytes.
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(record.GetReadData()), payload.size()) == payload);
        EXPECT_EQ(record.Read(file), 0x78u);
        EXPECT_EQ(record.GetInt(), 3);
        EXPECT_EQ(placer.refused, 0);
        // A record read from kept bytes after a placed one is only itself.
        TestPlacer again;
        // Leaves the record with a placed block, so that the read from kept bytes that follows
        // would show anything of it that was not reset.
        ASSERT_EQ(ReadPlaced(RecordBytes(0x77, payload), again, file, record), 0x77u);
        const std::string kept = RecordBytes(0x79, Le32(12) + "abcdefghijkl");
        std::size_t offset = 0;
        ASSERT_EQ(record.ReadFromBytes(reinterpret_cast<const std::uint8_t*>(kept.data()), kept.size(), offset), 0x79u);
        EXPECT_EQ(record.GetInt(), 12);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.GetReadData()), record.GetLength()),
                  Le32(12) + "abcdefghijkl");
    }
}

// A placer given a range of tags is asked only by records of those tags;
// the others, block and all, read whole into the record.
TEST(ChunkRecord, PlacerIsAskedOnlyWithinItsTags)
{
    const std::string payload = Le32(5) + Le32(4) + "wxyz";
    struct Case {
        std::uint32_t first, last;
        bool placed;
    } cases[] = {{0x77, 0x77, true}, {0x70, 0x7F, true}, {0x78, 0x7F, false}, {0x10, 0x76, false}};
    // Both ends of the tag range belong to it. Tag 0x77 is tried as the whole range, inside one,
    // just below one and just above one.
    for (const Case& c : cases) {
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.first << ".." << c.last << " in place " << inPlace);
            auto path = TestFile("range.rec");
            WriteFileBytes(path, RecordBytes(0x77, payload) + RecordBytes(0x78, Le32(3)));
            TestPlacer placer;
            CDiskFile file;
            ASSERT_EQ(file.Open(ToU16(path), 1), S_OK);
            CChunkRecord record;
            record.SetReadInPlace(inPlace);
            record.SetBlockPlacer(&placer, c.first, c.last);
            ASSERT_EQ(record.Read(file), 0x77u);
            EXPECT_EQ(record.GetInt(), 5);
            std::size_t n = 0;
            const std::uint8_t* at = record.GetBytesInPlace(n);
            ASSERT_EQ(n, 4u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(at), n), "wxyz");
            // The value reads the same in each case; only the address tells whether the placer was
            // used.
            EXPECT_EQ(at == placer.memory.data(), c.placed);
            EXPECT_EQ(placer.seenBytes, c.placed ? 4u : 0u);
            ASSERT_EQ(record.Read(file), 0x78u);
            EXPECT_EQ(record.GetInt(), 3);
        }
    }
}

TEST(ChunkRecord, ValueAcrossAPlacedBlocksEdgeReadsTheFilesBytes)
{
    const std::string block = "ABCDEFGHIJKL";
    TestPlacer placer;
    CDiskFile file;
    CChunkRecord record;
    ASSERT_EQ(ReadPlaced(RecordBytes(0x77, Le32(5) + Le32(12) + block), placer, file, record), 0x77u);
    EXPECT_EQ(record.GetInt(), 5);
    // Reading the count as an int leaves the next getter at the start of the placed block, with no
    // call that takes the block as a whole.
    EXPECT_EQ(record.GetInt(), 12);
    // The letters A to H, low byte first, make 0x4847464544434241. The getters have to cross from
    // the record's own bytes into the placer's memory and give what the file holds.
    EXPECT_EQ(record.GetInt64(), 0x4847464544434241);
    EXPECT_EQ(record.GetInt(), 0x4C4B4A49);
    EXPECT_FALSE(record.IsReadPastEnd());
}

TEST(ChunkRecord, DamagedOrUnplaceableRecordsWithABlock)
{
    const std::string good = Le32(5) + Le32(8) + "ABCDEFGH" + Le32(9);
    std::string badSum = RecordBytes(0x77, good);
    // Byte 8 is the lowest byte of the stored sum; the payload itself is whole.
    badSum[8] ^= 1;
    // The payload is 20 bytes long, with the block at 8 to 15. A cut at 10 falls inside the block
    // and one at 18 behind it; both come after memory was handed out, so the placer hears of it. A
    // count that cannot be right is never offered to the placer, and the record still reads with
    // its tag.
    struct Case {
        const char* name;
        std::string bytes;
        bool decline;
        std::uint32_t tag;
        int refused;
        bool placed;
    } cases[] = {
        {"byte sum does not match", badSum, false, 0, 1, false},
        {"cut inside the block", RecordBytes(0x77, good).substr(0, 12 + 10), false, 0, 1, false},
        {"cut after the block", RecordBytes(0x77, good).substr(0, 12 + 18), false, 0, 1, false},
        {"placer declines", RecordBytes(0x77, good), true, 0x77, 0, false},
        {"count past the payload", RecordBytes(0x77, Le32(5) + Le32(100) + "ABCD"), false, 0x77, 0, false},
        {"negative count", RecordBytes(0x77, Le32(5) + Le32(0xFFFFFFF0) + "ABCD"), false, 0x77, 0, false},
        {"payload shorter than the count's place", RecordBytes(0x77, Le32(5)), false, 0x77, 0, false},
        {"good", RecordBytes(0x77, good), false, 0x77, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPlacer placer;
        placer.decline = c.decline;
        CDiskFile file;
        CChunkRecord record;
        EXPECT_EQ(ReadPlaced(c.bytes, placer, file, record), c.tag);
        EXPECT_EQ(placer.refused, c.refused);
        if (c.tag == 0)
            continue;
        EXPECT_EQ(record.GetInt(), 5);
        std::size_t n = 0;
        const std::uint8_t* at = record.GetBytesInPlace(n);
        // A placer that was never used may have a null address itself, so the null test keeps two
        // nulls from counting as placed.
        EXPECT_EQ(at != nullptr && at == placer.memory.data(), c.placed);
        if (c.decline) {
            ASSERT_EQ(n, 8u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(at), n), "ABCDEFGH");
            EXPECT_EQ(record.GetInt(), 9);
        }
    }
}

// Also places the block that follows the placed one (a record of two grids),
// unless told to leave it.
struct TwoBlockPlacer : TestPlacer {
    // Memory of its own for the second block, separate from the first, so that the address tells
    // which one a getter returned.
    std::vector<std::uint8_t> following;
    bool declineFollowing = false;
    // Asked when another counted block follows directly on the placed one. Null leaves just this
    // second block in the record; the first stays placed.
    std::uint8_t* PlaceFollowingBlock(std::uint32_t tag, std::size_t count) override
    {
        EXPECT_EQ(tag, 0x77u);
        if (declineFollowing)
            return nullptr;
        following.assign(count, 0);
        return following.data();
    }
};

// Two blocks made with different seeds differ almost from the start, so mixing them up is noticed.
std::string Pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * seed + i / 251);
    return bytes;
}

TEST(ChunkRecord, FollowingBlockLandsInThePlacersMemoryAndEveryValueReadsAsBefore)
{
    // Small, several pieces long, and a following block large enough to be
    // read by several threads; one left in the record.
    struct Case {
        // The third pair has a second block of 16 MiB and 5 bytes behind a tiny first one, so the
        // two go through different ways of reading within one record.
        std::size_t first, second;
        bool declineFollowing;
    } cases[] = {{12, 7, false}, {600001, 600003, false}, {8, (std::size_t{16} << 20) + 5, false}, {12, 7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " + " << c.second << " decline " << c.declineFollowing);
        const std::string first = Pattern(c.first, 7), second = Pattern(c.second, 13);
        const std::string payload = Le32(5) + Le32(static_cast<std::uint32_t>(c.first)) + first +
                                    Le32(static_cast<std::uint32_t>(c.second)) + second + Le32(2) + "ok" +
                                    std::string(1, '\0');
        TwoBlockPlacer placer;
        placer.declineFollowing = c.declineFollowing;
        CDiskFile file;
        CChunkRecord record;
        ASSERT_EQ(ReadPlaced(RecordBytes(0x77, payload) + RecordBytes(0x78, Le32(3)), placer, file, record), 0x77u);
        // Only the first block's pieces are handed over.
        EXPECT_EQ(placer.seenBytes, c.first);
        EXPECT_EQ(record.GetInt(), 5);
        std::size_t n = 0;
        const std::uint8_t* at = record.GetBytesInPlace(n);
        EXPECT_EQ(at, placer.memory.data());
        ASSERT_EQ(n, c.first);
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(at), n) == first);
        at = record.GetBytesInPlace(n);
        // A declined block still reads with the same bytes, only from the record's own memory.
        EXPECT_EQ(at == placer.following.data(), !c.declineFollowing);
        ASSERT_EQ(n, c.second);
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(at), n) == second);
        EXPECT_STREQ(record.GetCString(), "ok");
        EXPECT_FALSE(record.IsReadPastEnd());
        ASSERT_EQ(record.GetLength(), payload.size());
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(record.GetReadData()), payload.size()) == payload);
        EXPECT_EQ(record.Read(file), 0x78u);
        EXPECT_EQ(record.GetInt(), 3);
        EXPECT_EQ(placer.refused, 0);
    }
}

TEST(ChunkRecord, ValuesAroundAFollowingBlockReadTheFilesBytes)
{
    const std::string payload = Le32(5) + Le32(4) + "ABCD" + Le32(8) + "EFGHIJKL" + Le32(9);
    TwoBlockPlacer placer;
    CDiskFile file;
    CChunkRecord record;
    ASSERT_EQ(ReadPlaced(RecordBytes(0x77, payload), placer, file, record), 0x77u);
    // Without this the values below would prove nothing, as they would read the same from an
    // unplaced block.
    ASSERT_FALSE(placer.following.empty());
    // Into the second count, across into the following block, after it.
    EXPECT_EQ(record.GetInt(), 5);
    EXPECT_EQ(record.GetInt(), 4);
    // The four letters ABCD as one int, low byte first: 0x44434241. Blocks can be read as single
    // values all through.
    EXPECT_EQ(record.GetInt(), 0x44434241);
    EXPECT_EQ(record.GetInt(), 8);
    EXPECT_EQ(record.GetInt64(), 0x4C4B4A4948474645);
    EXPECT_EQ(record.GetInt(), 9);
    EXPECT_FALSE(record.IsReadPastEnd());
    // A value across the following block's edge.
    TwoBlockPlacer again;
    ASSERT_EQ(ReadPlaced(RecordBytes(0x77, payload), again, file, record), 0x77u);
    EXPECT_EQ(record.GetInt(), 5);
    std::size_t n = 0;
    EXPECT_EQ(record.GetBytesInPlace(n), again.memory.data());
    // Takes eight bytes from the second count on: the count 8 in the low half and EFGH in the high
    // half. The value is put together from the record's bytes and the placer's memory.
    EXPECT_EQ(record.GetInt64(), 0x4847464500000008);
    EXPECT_EQ(record.GetInt(), 0x4C4B4A49);
    EXPECT_EQ(record.GetInt(), 9);
}

TEST(ChunkRecord, DamagedRecordsWithAFollowingBlock)
{
    // The payload of 28 bytes: the first block at 8, the second count at 12, its block at 16 and
    // the last int at 24. The cuts at 14, 20 and 26 fall into the last three.
    const std::string good = Le32(5) + Le32(4) + "ABCD" + Le32(8) + "EFGHIJKL" + Le32(9);
    std::string badSum = RecordBytes(0x77, good);
    badSum[8] ^= 1;
    struct Case {
        const char* name;
        std::string bytes;
        std::uint32_t tag;
        int refused;
        bool following;
    } cases[] = {
        {"byte sum does not match", badSum, 0, 1, false},
        {"cut inside the second count", RecordBytes(0x77, good).substr(0, 12 + 14), 0, 1, false},
        {"cut inside the following block", RecordBytes(0x77, good).substr(0, 12 + 20), 0, 1, false},
        {"cut after the following block", RecordBytes(0x77, good).substr(0, 12 + 26), 0, 1, false},
        {"count past the payload", RecordBytes(0x77, Le32(5) + Le32(4) + "ABCD" + Le32(100) + "EF"), 0x77, 0, false},
        {"negative count", RecordBytes(0x77, Le32(5) + Le32(4) + "ABCD" + Le32(0xFFFFFFF0) + "EF"), 0x77, 0, false},
        {"no room for a second count", RecordBytes(0x77, Le32(5) + Le32(4) + "ABCD" + "EF"), 0x77, 0, false},
        {"good", RecordBytes(0x77, good), 0x77, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoBlockPlacer placer;
        CDiskFile file;
        CChunkRecord record;
        EXPECT_EQ(ReadPlaced(c.bytes, placer, file, record), c.tag);
        // One notice is given for the record, also where both blocks had been placed.
        EXPECT_EQ(placer.refused, c.refused);
        if (c.tag == 0)
            continue;
        EXPECT_EQ(record.GetInt(), 5);
        std::size_t n = 0;
        // A second block that cannot be placed does not undo the first.
        EXPECT_EQ(record.GetBytesInPlace(n), placer.memory.data());
        const std::uint8_t* at = record.GetBytesInPlace(n);
        EXPECT_EQ(at != nullptr && at == placer.following.data(), c.following);
        // The record's bytes read as they stand, whatever was placed.
        const std::string payload = c.bytes.substr(12);
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(record.GetReadData()), record.GetLength()) == payload);
    }
}

// Large blocks are read by several threads: every piece reaches the placer
// once, from whichever thread read it, and the record reads as one read in
// one go would: the values after the block, the next record, a damaged byte
// far into the block, a file cut inside it.
struct SharedPlacer : CChunkBlockPlacer {
    std::vector<std::uint8_t> memory;
    // Pieces are reported from several threads at once, so both lists below change only under this
    // lock. The block's memory needs none: it is sized before the reading starts, and no two
    // pieces share bytes.
    std::mutex lock;
    std::vector<std::pair<std::size_t, std::size_t>> pieces; // offset, bytes
    std::set<std::thread::id> threads;
    int refused = 0;
    std::int64_t BlockCountOffset(std::uint32_t tag) const override { return tag == 0x77 ? 4 : -1; }
    std::uint8_t* PlaceBlock(std::uint32_t, const std::uint8_t*, std::size_t, std::size_t count) override
    {
        memory.assign(count, 0);
        return memory.data();
    }
    void BlockPieceRead(std::uint32_t, const std::uint8_t* piece, std::size_t bytes) override
    {
        std::lock_guard<std::mutex> hold(lock);
        // The offset comes from the address, since the order of the calls says nothing about the
        // place.
        pieces.emplace_back(static_cast<std::size_t>(piece - memory.data()), bytes);
        threads.insert(std::this_thread::get_id());
    }
    void BlockRefused(std::uint32_t) override { ++refused; }
};

TEST(ChunkRecord, LargeBlocksReadInPartsAsInOneGo)
{
    // 40 MiB and 3 bytes: several parts, the last piece short.
    const std::size_t size = (40u << 20) + 3;
    std::string block(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        block[i] = static_cast<char>(i * 7 + i / 4099);
    const std::string payload = Le32(5) + Le32(static_cast<std::uint32_t>(size)) + block + Le32(2) + "ok" +
                                std::string(1, '\0');
    const std::string good = RecordBytes(0x77, payload) + RecordBytes(0x78, Le32(3));
    std::string damaged = good;
    // 12 header bytes and 8 for the two ints come before the block, so this byte lies 1000 before
    // the block's end.
    damaged[12 + 8 + size - 1000] ^= 0x10;
    // A damaged record is recognised only once all its bytes are summed, so a placer has the block
    // by then and is told to drop it. With no placer set there is nobody to tell and the count
    // stays 0.
    struct Case {
        const char* name;
        std::string bytes;
        bool placed;
        std::uint32_t tag;
        int refused;
    } cases[] = {
        {"placed", good, true, 0x77, 0},
        {"read whole into the record", good, false, 0x77, 0},
        {"damaged byte near the block's end", damaged, true, 0, 1},
        {"damaged, read whole", damaged, false, 0, 0},
        // Found short before anything is read.
        {"file cut inside the block", good.substr(0, 12 + 8 + size / 2), true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = TestFile("large.rec");
        WriteFileBytes(path, c.bytes);
        SharedPlacer placer;
        CDiskFile file;
        ASSERT_EQ(file.Open(ToU16(path), 1), S_OK);
        CChunkRecord record;
        if (c.placed)
            record.SetBlockPlacer(&placer);
        ASSERT_EQ(record.Read(file), c.tag);
        EXPECT_EQ(placer.refused, c.refused);
        if (c.tag == 0)
            continue;
        EXPECT_EQ(record.GetInt(), 5);
        std::size_t n = 0;
        const std::uint8_t* at = record.GetBytesInPlace(n);
        ASSERT_EQ(n, size);
        EXPECT_EQ(at == placer.memory.data(), c.placed);
        EXPECT_TRUE(std::memcmp(at, block.data(), size) == 0);
        EXPECT_STREQ(record.GetCString(), "ok");
        EXPECT_FALSE(record.IsReadPastEnd());
        EXPECT_EQ(record.Read(file), 0x78u);
        EXPECT_EQ(record.GetInt(), 3);
        EXPECT_EQ(record.Read(file), 0u);
        if (!c.placed)
            continue;
        // The pieces cover the block once, all but the last a multiple of 4.
        std::sort(placer.pieces.begin(), placer.pieces.end());
        // Sorting put the pieces in order of offset. Each must then begin where the one before
        // ended, which rules out gaps, overlaps and repeats.
        std::size_t covered = 0;
        for (const auto& [offset, bytes] : placer.pieces) {
            EXPECT_EQ(offset, covered);
            // Counted from the block's start, no piece but the last ends inside a 4-byte value, so
            // a placer can work on whole values piece by piece.
            if (offset + bytes != size) {
                EXPECT_EQ(bytes % 4, 0u);
            }
            covered = offset + bytes;
        }
        EXPECT_EQ(covered, size);
        // More than one thread can be expected only where the machine has more than one to offer.
        EXPECT_EQ(placer.threads.size() > 1, std::thread::hardware_concurrency() > 1);
    }
}

// A placer whose memory comes fresh and zeroed has the pages that stay zero
// left alone: the bytes between them still land at their places, read by
// one thread or by several, and every piece reaches the placer with its
// bytes.
struct FreshPlacer : CChunkBlockPlacer {
    std::vector<std::uint8_t> memory;
    std::mutex lock;
    std::size_t seenBytes = 0;
    // A sum does not depend on the order of the pieces, which differs from run to run with several
    // threads.
    std::uint64_t seenSum = 0;
    std::int64_t BlockCountOffset(std::uint32_t tag) const override { return tag == 0x77 ? 4 : -1; }
    std::uint8_t* PlaceBlock(std::uint32_t, const std::uint8_t*, std::size_t, std::size_t count) override
    {
        // The zeros matter here: they make the promise of fresh memory below true.
        memory.assign(count, 0);
        return memory.data();
    }
    void BlockPieceRead(std::uint32_t, const std::uint8_t* piece, std::size_t bytes) override
    {
        std::lock_guard<std::mutex> hold(lock);
        seenBytes += bytes;
        for (std::size_t i = 0; i < bytes; ++i)
            seenSum += piece[i];
    }
    void BlockRefused(std::uint32_t) override {}
    // Promises that placed memory holds zeros already, which lets the reader leave out stretches
    // of zeros. With old values in the memory, those stretches would keep them.
    bool PlacedMemoryIsFresh(std::uint32_t) const override { return true; }
};

TEST(ChunkRecord, MostlyZeroBlocksPlacedInFreshMemoryArriveWhole)
{
    // One thread's read, and one in parts.
    for (std::size_t size : {std::size_t{600001}, std::size_t{(20u << 20) + 5}}) {
        SCOPED_TRACE(size);
        // Zeros with lone bytes at and around page edges, a run of values
        // across several pages and the last byte set.
        std::string block(size, '\0');
        std::uint64_t sum = 0;
        // Keeps the sum in step with the bytes, so each position may be set only once; the places
        // chosen below do not meet.
        auto set = [&](std::size_t at, char value) {
            block[at] = value;
            sum += static_cast<std::uint8_t>(value);
        };
        // 4095 is the last byte of a 4096-byte page and 4097 the second byte of the next. Steps of
        // whole pages keep that position, so a page counted as empty one byte too early or late
        // loses a value.
        for (std::size_t at = 4095; at + 2 < size; at += 4096 * 37) {
            set(at, 1);
            set(at + 2, 2);
        }
        // The remainder plus one is never 0, so the run has no zeros in it.
        for (std::size_t at = 70000; at < 70000 + 3 * 4096; ++at)
            set(at, static_cast<char>(at % 251 + 1));
        set(size - 1, 9);
        const std::string bytes = RecordBytes(0x77, Le32(5) + Le32(static_cast<std::uint32_t>(size)) + block + Le32(4));
        FreshPlacer placer;
        CDiskFile file;
        CChunkRecord record;
        ASSERT_EQ(ReadPlaced(bytes, placer, file, record), 0x77u);
        EXPECT_EQ(record.GetInt(), 5);
        std::size_t n = 0;
        const std::uint8_t* at = record.GetBytesInPlace(n);
        ASSERT_EQ(n, size);
        EXPECT_EQ(at, placer.memory.data());
        EXPECT_TRUE(std::memcmp(at, block.data(), size) == 0);
        EXPECT_EQ(record.GetInt(), 4);
        // Pages left alone are reported all the same: the placer sees the full size, zeros
        // included.
        EXPECT_EQ(placer.seenBytes, size);
        EXPECT_EQ(placer.seenSum, sum);
    }
}

// Fresh memory that is a mapping of its own (a land's grid) gets pages only
// where the block holds more than zeros: a block of zeros with a few values
// costs the pages of those values, by one thread's read and by several.
struct MappedPlacer : FreshPlacer {
    // Owned here and released both before a new block is placed and at the end; the byte count has
    // to be kept, as releasing needs it.
    std::uint8_t* block = nullptr;
    std::size_t bytes = 0;
    ~MappedPlacer() override { platform::FreeLargeBlock(block, bytes); }
    std::uint8_t* PlaceBlock(std::uint32_t, const std::uint8_t*, std::size_t, std::size_t count) override
    {
        platform::FreeLargeBlock(block, bytes);
        bytes = count;
        block = static_cast<std::uint8_t*>(platform::MapLargeBlock(count));
        return block;
    }
};

TEST(ChunkRecord, BlockPlacedInFreshMappedMemoryTakesOnlyThePagesOfItsValues)
{
    // The page size is asked for and not taken as 4096, as it differs between machines; the pages
    // expected below are worked out from it.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (std::size_t size : {std::size_t{600001}, std::size_t{(20u << 20) + 5}}) {
        SCOPED_TRACE(size);
        // Values in pages 17 to 20 and the last byte.
        std::string block(size, '\0');
        for (std::size_t at = 70000; at < 70000 + 3 * 4096; ++at)
            block[at] = static_cast<char>(at % 251 + 1);
        block[size - 1] = 9;
        const std::string bytes = RecordBytes(0x77, Le32(5) + Le32(static_cast<std::uint32_t>(size)) + block + Le32(4));
        MappedPlacer placer;
        CDiskFile file;
        CChunkRecord record;
        ASSERT_EQ(ReadPlaced(bytes, placer, file, record), 0x77u);
        ASSERT_NE(placer.block, nullptr);
        // One entry for each page, with a started last page counted as well.
        std::vector<unsigned char> resident((size + page - 1) / page);
        // Asked before the block is compared further down, because reading through the whole block
        // could bring in pages by itself.
        ASSERT_EQ(mincore(placer.block, size, resident.data()), 0);
        std::vector<std::size_t> pages;
        // Only the lowest bit of an entry says whether the page is in memory.
        for (std::size_t i = 0; i < resident.size(); ++i)
            if (resident[i] & 1)
                pages.push_back(i);
        // With 4096-byte pages, 70000 lies in page 17 and 82287 in page 20. For the smaller block
        // the last byte, 600000, adds page 146.
        const std::size_t first = 70000 / page, last = (70000 + 3 * 4096 - 1) / page;
        std::vector<std::size_t> expected;
        for (std::size_t i = first; i <= last; ++i)
            expected.push_back(i);
        expected.push_back((size - 1) / page);
        EXPECT_EQ(pages, expected);
        EXPECT_EQ(record.GetInt(), 5);
        std::size_t n = 0;
        const std::uint8_t* at = record.GetBytesInPlace(n);
        ASSERT_EQ(n, size);
        EXPECT_EQ(at, placer.block);
        EXPECT_TRUE(std::memcmp(at, block.data(), size) == 0);
        EXPECT_EQ(record.GetInt(), 4);
    }
}

TEST(ChunkRecord, BytesPutByReferenceLeaveAsTheSameBytesInTheSameWrites)
{
    // Blocks that start and end inside the 4096-byte write blocks and one
    // that spans several of them.
    std::vector<char> a(5000), b(9001);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<char>(i * 13);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<char>(i * 5 + 1);
    auto write = [&](bool byReference, const char* name, std::int64_t& writes) {
        // The highest possible limit makes no write fail but starts the count of writes; -1
        // switches this off again.
        platform::SetFileWriteFaultForTesting(std::numeric_limits<std::int64_t>::max());
        const std::string bytes = WriteOne(TestFile(name), 0x30114, [&](CChunkRecord& r) {
            r.PutInt(3);
            // By reference the record keeps only the address, and the bytes are fetched when the
            // record is written, after this function has returned. The vectors live outside it for
            // that reason.
            if (byReference)
                r.PutBytesByReference(a.data(), static_cast<std::int32_t>(a.size()));
            else
                r.PutBytes(a.data(), static_cast<std::int32_t>(a.size()));
            r.PutInt(-1);
            if (byReference)
                r.PutBytesByReference(b.data(), static_cast<std::int32_t>(b.size()));
            else
                r.PutBytes(b.data(), static_cast<std::int32_t>(b.size()));
            // An empty block by reference leaves just its count of 0, and needs no bytes behind
            // it.
            r.PutBytesByReference(b.data(), 0);
        });
        writes = platform::FileWriteCountForTesting();
        platform::SetFileWriteFaultForTesting(-1);
        return bytes;
    };
    std::int64_t copiedWrites = 0, referencedWrites = 0;
    const std::string copied = write(false, "copied.rec", copiedWrites);
    const std::string referenced = write(true, "referenced.rec", referencedWrites);
    EXPECT_EQ(copied.size(), 12u + 4 + 4 + 5000 + 4 + 4 + 9001 + 4);
    EXPECT_TRUE(referenced == copied);
    // Large blocks are not sent out on their own: the 4096-byte steps fall at the same places as
    // with copied bytes.
    EXPECT_EQ(referencedWrites, copiedWrites);
    EXPECT_EQ(copiedWrites, 4); // 14033 bytes: 4096, 4096, 4096, 1745
}

// A list of small records of every value form, one with a block put by
// reference, and enough of them to fill several gathered writes; a record
// for another file stands in the middle.
void WriteList(CDiskFile& file, CDiskFile& other, bool gather, std::vector<std::int32_t>* results = nullptr)
{
    // Static, so the bytes outlast the call, whenever the record fetches them.
    static const std::vector<char> block(3000, '\x7F');
    CChunkRecord record;
    // Gathering is tied to this one file; a record written to another one has to go there
    // directly.
    if (gather)
        record.BeginGathering(file);
    for (int i = 0; i < 6000; ++i) {
        record.Begin(0x50100 + static_cast<std::uint32_t>(i % 7));
        record.PutInt(i);
        record.PutVector(i * 0.5, -1.25, 1e300);
        record.PutFloat(static_cast<float>(i) / 3.0f);
        // The optional values come at different steps, so the record sizes vary and the ends of
        // gathered writes fall at changing places in a record.
        if (i % 5 == 0)
            record.PutWString(u"駅前\n案内 " + std::u16string(static_cast<std::size_t>(i % 11), u'\xFFFF'));
        if (i % 97 == 0)
            record.PutBytesByReference(block.data(), static_cast<std::int32_t>(block.size()));
        if (i % 13 == 0)
            record.PutFixedString("name", 8);
        // Record 3001 has none of the optional values, since 3001 divides by neither 5, 97 nor 13.
        // Its payload is 4 + 24 + 4 = 32 bytes.
        CDiskFile& target = i == 3001 ? other : file;
        const std::int32_t written = record.Write(target);
        if (results)
            results->push_back(written);
    }
    // The rest goes out here, so a failure may show only now. EndGathering stands before the test
    // of the results pointer so that it runs even when nobody collects results.
    if (gather && !record.EndGathering() && results)
        results->push_back(-1);
}

TEST(ChunkRecord, GatheredRecordsLeaveAsTheSameBytesInFewerWrites)
{
    std::string bytes[2], others[2];
    std::int64_t writes[2] = {};
    const auto gatheredPath = TestFile("gathered.rec");
    // The first round writes each record by itself and the second gathers them; the outputs of
    // both are then compared.
    for (int gather = 0; gather < 2; ++gather) {
        const auto path = gather ? gatheredPath : TestFile("each.rec");
        const auto otherPath = TestFile(gather ? "gathered-other.rec" : "each-other.rec");
        CDiskFile file, other;
        ASSERT_EQ(file.Create(ToU16(path), 1), S_OK);
        ASSERT_EQ(other.Create(ToU16(otherPath), 1), S_OK);
        // The other file's record goes after what this file had before it.
        other.WriteInt(-7);
        // Counting starts after the int above, so both rounds count the list alone.
        platform::SetFileWriteFaultForTesting(std::numeric_limits<std::int64_t>::max());
        std::vector<std::int32_t> results;
        WriteList(file, other, gather != 0, &results);
        writes[gather] = platform::FileWriteCountForTesting();
        platform::SetFileWriteFaultForTesting(-1);
        EXPECT_EQ(std::count(results.begin(), results.end(), -1), 0);
        ASSERT_EQ(file.Close(), S_OK);
        ASSERT_EQ(other.Close(), S_OK);
        bytes[gather] = ReadFileBytes(path);
        others[gather] = ReadFileBytes(otherPath);
    }
    // Makes sure the list fills the gathering buffer several times over; a shorter one might leave
    // in a single write.
    EXPECT_GT(bytes[0].size(), 4 * CChunkRecord::kGatherBytes);
    EXPECT_TRUE(bytes[1] == bytes[0]);
    EXPECT_TRUE(others[1] == others[0]);
    // The int -7, then the 12-byte header and 32 payload bytes of record 3001.
    EXPECT_EQ(others[0].size(), 4u + 12 + 4 + 24 + 4);
    EXPECT_LT(writes[1], writes[0] / 10);

    // Read back: every record whole, its byte sum right.
    CDiskFile in;
    ASSERT_EQ(in.Open(ToU16(gatheredPath), 1), S_OK);
    CChunkRecord record;
    int count = 0;
    while (record.Read(in) != 0) {
        // Record 3001 went to the other file, so the counter steps over it: after 3000 the next
        // record read holds 3002.
        const int i = count == 3001 ? ++count : count;
        EXPECT_EQ(record.GetTag(), 0x50100u + static_cast<std::uint32_t>(i % 7));
        EXPECT_EQ(record.GetInt(), i);
        ++count;
    }
    // Also shows that the loop ended at the file's end and not at a record that failed its sum.
    EXPECT_EQ(count, 6000);
}

TEST(ChunkRecord, AFailedGatheredWriteIsReported)
{
    CDiskFile scratch;
    ASSERT_EQ(scratch.Create(ToU16(TestFile("count.rec")), 1), S_OK);
    platform::SetFileWriteFaultForTesting(std::numeric_limits<std::int64_t>::max());
    // A first run without failures finds out how many writes there are. It uses one file for both
    // targets, as the failing runs do.
    WriteList(scratch, scratch, true);
    const std::int64_t writes = platform::FileWriteCountForTesting();
    ASSERT_GT(writes, 4);
    // Lets each write fail in turn, counted from 0, so the first, the middle ones and the last in
    // EndGathering are all covered.
    for (std::int64_t fail = 0; fail < writes; ++fail) {
        CDiskFile file;
        ASSERT_EQ(file.Create(ToU16(TestFile("failing.rec")), 1), S_OK);
        platform::SetFileWriteFaultForTesting(fail);
        std::vector<std::int32_t> results;
        WriteList(file, file, true, &results);
        // Switched off before the check, so that the files of the next round are not affected.
        platform::SetFileWriteFaultForTesting(-1);
        // With gathering, a failure may show at a later record than the one it hit, so any -1 in
        // the list will do.
        EXPECT_NE(std::find(results.begin(), results.end(), -1), results.end()) << "write " << fail;
    }
}

TEST(ChunkRecord, FailedWriteIsReported)
{
    // On Linux this device accepts being opened and fails each write as if the disk were full.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    CDiskFile file;
    ASSERT_EQ(file.Create(u"/dev/full", 1), S_OK);
    CChunkRecord record;
    record.Begin(1);
    // Far more than one 4096-byte write block, so Write has to go to the device itself and cannot
    // leave the error for Close.
    std::vector<char> big(200000, 'x');
    record.PutBytes(big.data(), static_cast<std::int32_t>(big.size()));
    EXPECT_EQ(record.Write(file), -1);
    // The same through the other path, with the record and the file used again after a failure.
    record.Begin(1);
    record.PutBytesByReference(big.data(), static_cast<std::int32_t>(big.size()));
    EXPECT_EQ(record.Write(file), -1);
}

} // namespace
