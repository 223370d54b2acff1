/*
 * Checks file output down to the byte: tests write through CDiskFile, platform::File or CSTDFile,
 * let the file close, and compare what is on disk with literal bytes. Reading is tested on files
 * written that way or on hand-made bytes, including damaged ones. The number given to Create or
 * Open chooses the mode, and failures come back as counts or codes. Small writes stay in a buffer,
 * so the bytes on disk can be judged only after the file is closed.
 */
#include "core/io/disk_file.h"
#include "core/io/std_file.h"

#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using kzr_test::ReadFileBytes;
using kzr_test::TestFile;
using kzr_test::ToU16;
using kzr_test::WriteFileBytes;

// The explicit length keeps embedded NUL bytes, which the std::string constructor without a length
// would take as the end. n must not exceed the size of the literal.
std::string Raw(const char* bytes, std::size_t n)
{
    return std::string(bytes, n);
}

TEST(DiskFile, TypedValuesAreLittleEndianAndReadBack)
{
    auto path = TestFile("typed.bin");
    {
        CDiskFile file;
        ASSERT_EQ(file.Create(ToU16(path), 1), S_OK);
        EXPECT_EQ(file.WriteInt(0x102030), 1);
        EXPECT_EQ(file.WriteInt(-2), 1);
        // Gives the same four bytes as -2 above, FE FF FF FF, so the reading half passes over it
        // with Skip(4).
        EXPECT_EQ(file.WriteInt(0xFFFFFFFEu), 1);
        EXPECT_EQ(file.WriteShort(0xFFFE), 1);
        EXPECT_EQ(file.WriteByte(0xAB), 1);
        EXPECT_EQ(file.WriteInt64(0x0102030405060708), 1);
        EXPECT_EQ(file.WriteFloat(1.0f), 1);
        EXPECT_EQ(file.Close(), S_OK);
    }
    // The values follow each other without padding: three ints (12), a short (2), a byte (1), an
    // int64 (8) and a float (4) make 27 bytes.
    EXPECT_EQ(ReadFileBytes(path), Raw("\x30\x20\x10\x00"
                                       "\xFE\xFF\xFF\xFF"
                                       "\xFE\xFF\xFF\xFF"
                                       "\xFE\xFF"
                                       "\xAB"
                                       "\x08\x07\x06\x05\x04\x03\x02\x01"
                                       "\x00\x00\x80\x3F",
                                       27));
    CDiskFile file;
    ASSERT_EQ(file.Open(ToU16(path), 1), S_OK);
    EXPECT_EQ(file.ReadInt(), 0x102030);
    EXPECT_EQ(file.ReadInt(), -2);
    EXPECT_TRUE(file.Skip(4));
    // The bytes FE FF come back as 65534 and not as -2: ReadShort does not extend the sign.
    EXPECT_EQ(file.ReadShort(), 65534);
    EXPECT_EQ(file.ReadByte(), 0xAB);
    EXPECT_EQ(file.ReadInt64(), 0x0102030405060708);
    EXPECT_EQ(file.ReadFloat(), 1.0f);
    // Past the end every typed read gives 0.
    EXPECT_EQ(file.ReadInt(), 0);
    EXPECT_EQ(file.ReadInt64(), 0);
    char buffer[4];
    // Read returns a count, so its 0 does mean the end; the 0 of a typed read could also be a
    // stored value.
    EXPECT_EQ(file.Read(buffer, 1), 0);
}

TEST(DiskFile, BadModesAndWritesWhileReadingChangeNothing)
{
    auto path = TestFile("modes.bin");
    CDiskFile file;
    // Create must refuse a bad mode before it touches the disk, since the path still does not
    // exist after the loop.
    for (int mode : {0, 7}) {
        EXPECT_EQ(file.Create(ToU16(path), mode), E_FAIL);
        EXPECT_EQ(file.Open(ToU16(path), mode), E_FAIL);
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_FALSE(std::filesystem::exists(path));

    WriteFileBytes(path, "keep");
    ASSERT_EQ(file.Open(ToU16(path), 1), S_OK);
    // On a file opened for reading each writer returns 0. The refused writes do not count as a
    // failure of the file, so Close still gives S_OK.
    EXPECT_EQ(file.WriteInt(1), 0);
    EXPECT_EQ(file.WriteByte(1), 0);
    EXPECT_EQ(file.WriteBytes("xx", 2), 0u);
    EXPECT_EQ(file.WriteWString(u"x"), 0);
    EXPECT_EQ(file.Printf("x"), 0);
    EXPECT_EQ(file.Close(), S_OK);
    EXPECT_EQ(ReadFileBytes(path), "keep");

    EXPECT_EQ(file.Open(ToU16(TestFile("absent.bin")), 1), E_FAIL);
    EXPECT_NE(file.GetOpenResult(), 0);
}

TEST(DiskFile, PrintfFollowsTheTextMode)
{
    // The result counts the formatted text before line ends are translated: "a=1\nb=" is 6, the
    // accented letter 2 and the last line end 1, together 9. Mode 3 puts 11 bytes on disk for it
    // and mode 5 adds a three-byte mark, making 14. In mode 6 the two-byte mark is there although
    // Printf returns 0.
    struct Case {
        int mode;
        int result;
        std::string bytes;
    } cases[] = {
        {1, 9, "a=1\nb=\xC3\xA9\n"},
        {3, 9, "a=1\r\nb=\xC3\xA9\r\n"},
        {5, 9,
         "\xEF\xBB\xBF"
         "a=1\r\nb=\xC3\xA9\r\n"},
        {6, 0, "\xFF\xFE"}, // narrow text has no place in a UTF-16 file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto path = TestFile("printf.txt");
        CDiskFile file;
        ASSERT_EQ(file.Create(ToU16(path), c.mode), S_OK);
        EXPECT_EQ(file.Printf("a=%d\nb=%s\n", 1, "\xC3\xA9"), c.result);
        EXPECT_EQ(file.Close(), S_OK);
        EXPECT_EQ(ReadFileBytes(path), c.bytes);
    }
}

TEST(DiskFile, WideStringRoundTrip)
{
    auto path = TestFile("wstring.bin");
    // Lengths are in UTF-16 units. The last text has five kana and a surrogate pair, so 7 units,
    // and reading it returns 8 with the NUL.
    const std::u16string texts[] = {u"ab", u"", u"レイアウト\U0001F683"};
    {
        // No Close is called here: the end of this scope destroys the object, which must bring the
        // buffered bytes to disk before they are read below.
        CDiskFile file;
        ASSERT_EQ(file.Create(ToU16(path), 1), S_OK);
        for (const auto& t : texts)
            EXPECT_EQ(file.WriteWString(t.c_str()), 1);
    }
    std::string bytes = ReadFileBytes(path);
    // An 8-byte count comes first and includes the NUL: 3 for "ab", then three units of 2 bytes,
    // 14 bytes in all.
    EXPECT_EQ(bytes.substr(0, 14), Raw("\x03\0\0\0\0\0\0\0"
                                       "a\0b\0\0\0",
                                       14));
    // The empty text follows at offset 14 with count 1 and its NUL alone, 10 bytes.
    EXPECT_EQ(bytes.substr(14, 10), Raw("\x01\0\0\0\0\0\0\0\0\0", 10));

    CDiskFile file;
    ASSERT_EQ(file.Open(ToU16(path), 1), S_OK);
    for (const auto& t : texts) {
        std::u16string got = u"old";
        // The result includes the NUL, so an empty text gives 1 and stays distinct from a failure,
        // which gives 0.
        EXPECT_EQ(file.ReadWString(got), static_cast<std::int64_t>(t.size() + 1));
        EXPECT_EQ(got, t);
    }
}

TEST(DiskFile, WideStringCountsThatLieAreRefused)
{
    // The count is checked against what the file really holds. In "count past the end" 3 units
    // need 6 bytes and only 4 follow; the huge count would overflow 64 bits when doubled to bytes.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"zero count", Raw("\0\0\0\0\0\0\0\0", 8)},
        {"huge count", Raw("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F"
                           "a\0",
                           10)},
        {"negative count", Raw("\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
                               "a\0",
                               10)},
        {"count past the end", Raw("\x03\0\0\0\0\0\0\0"
                                   "a\0b\0",
                                   12)},
        {"file ends in the count", Raw("\x03\0\0", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = TestFile("lying.bin");
        WriteFileBytes(path, c.bytes);
        CDiskFile file;
        ASSERT_EQ(file.Open(ToU16(path), 1), S_OK);
        // The caller's text may be replaced only after a complete read, so a refused one must
        // leave it as it was.
        std::u16string text = u"unchanged";
        EXPECT_EQ(file.ReadWString(text), 0);
        EXPECT_EQ(text, u"unchanged");
    }
}

TEST(DiskFile, FailedWritesAreReported)
{
    // This Linux device can be opened, but writes to it fail as on a full disk.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    CDiskFile file;
    ASSERT_EQ(file.Create(u"/dev/full", 1), S_OK);
    std::vector<char> data(100000, 'x');
    EXPECT_LT(file.WriteBytes(data.data(), data.size()), data.size());
    EXPECT_EQ(file.Close(), E_FAIL);

    ASSERT_EQ(file.Create(u"/dev/full", 1), S_OK);
    EXPECT_EQ(file.WriteInt(1), 1); // still in the buffer
    // The four bytes reach the device only now, so the result of Close is the only sign that they
    // were lost.
    EXPECT_EQ(file.Close(), E_FAIL);
}

TEST(BlockTransfer, StopsAtTheFirstIncompleteBlock)
{
    auto path = TestFile("blocks.bin");
    std::vector<char> data(10000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    platform::File file;
    ASSERT_EQ(file.Open(ToU16(path), "wb"), 0);
    // The result counts elements, not blocks: 10 elements of 1000 bytes travel as blocks of 4096,
    // 4096 and 1808.
    EXPECT_EQ(FWriteInBlocks(data.data(), 1000, 10, &file), 10u);
    file.Close();
    EXPECT_EQ(ReadFileBytes(path), std::string(data.begin(), data.end()));

    // 9,000 bytes there: blocks of 4096 and 4096 arrive, the third (1808) does not.
    WriteFileBytes(path, std::string(data.begin(), data.begin() + 9000));
    ASSERT_EQ(file.Open(ToU16(path), "rb"), 0);
    std::vector<char> back(10000, 0);
    EXPECT_EQ(FReadInBlocks(back.data(), 1000, 10, &file), 8u); // 8192 bytes: 8 whole elements
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 8192, data.begin()));

    ASSERT_EQ(file.Open(ToU16(path), "rb"), 0);
    EXPECT_EQ(FWriteInBlocks(data.data(), 1, 10, &file), 0u); // read-only
    EXPECT_EQ(FReadInBlocks(back.data(), 0, 10, &file), 0u);
}

TEST(StdFile, StreamsOpenOnceAndReportCodes)
{
    auto path = TestFile("std.bin");
    CSTDFile std;
    // Opening for update needs an existing file and does not create one: OpenRead fails right
    // after it.
    EXPECT_FALSE(std.OpenUpdate(ToU16(path)));
    EXPECT_EQ(std.GetErrorCode(), CSTDFile::kUpdateOpenFailed);
    EXPECT_FALSE(std.OpenRead(ToU16(path)));
    EXPECT_EQ(std.GetErrorCode(), CSTDFile::kReadOpenFailed);

    ASSERT_TRUE(std.OpenWrite(ToU16(path)));
    EXPECT_EQ(std.Write("0123456789", 10), 10u);
    EXPECT_EQ(std.GetSize(), 10);
    // A second open is refused with its own code and leaves the first stream in place.
    EXPECT_FALSE(std.OpenWrite(ToU16(path)));
    EXPECT_EQ(std.GetErrorCode(), CSTDFile::kWriteAlreadyOpen);
    std.Close();
    // The second argument makes the writes append: the file ends with 12 bytes.
    ASSERT_TRUE(std.OpenWrite(ToU16(path), true));
    EXPECT_EQ(std.Write("ab", 2), 2u);
    EXPECT_EQ(std.GetSize(), 2); // bytes written since this open
    std.Close();
    EXPECT_EQ(ReadFileBytes(path), "0123456789ab");

    ASSERT_TRUE(std.OpenRead(ToU16(path)));
    EXPECT_FALSE(std.OpenRead(ToU16(path)));
    EXPECT_EQ(std.GetErrorCode(), CSTDFile::kReadAlreadyOpen);
    char buffer[4] = {};
    EXPECT_EQ(std.Read(buffer, 2), 2u); // the first file is still open
    EXPECT_EQ(std::string(buffer, 2), "01");
    // 3 is not a valid origin. The failed Seek must not move the position, so the next Read gives
    // '2', the byte after "01".
    EXPECT_FALSE(std.Seek(5, 3));
    EXPECT_EQ(std.Read(buffer, 1), 1u);
    EXPECT_EQ(buffer[0], '2');
    EXPECT_EQ(std.GetSize(), 12);
    EXPECT_FALSE(std.IsEnd());
    // Origin 2 is the end of the file: 12 - 2 = 10, so 2 of the 4 bytes asked for below are left.
    EXPECT_TRUE(std.Seek(-2, 2));
    EXPECT_EQ(std.Read(buffer, 4), 2u); // the real count at the end
    EXPECT_TRUE(std.IsEnd());
    std.Close();
    EXPECT_FALSE(std.IsEnd());
    EXPECT_EQ(std.GetSize(), 0);

    ASSERT_TRUE(std.OpenUpdate(ToU16(path)));
    EXPECT_EQ(std.GetErrorCode(), CSTDFile::kOk);
    EXPECT_TRUE(std.Seek(4, 0));
    // Update mode overwrites in place: bytes 4 and 5 change and the size stays 12.
    EXPECT_EQ(std.Write("XY", 2), 2u);
    EXPECT_EQ(std.GetSize(), 12);
    std.Close();
    EXPECT_EQ(ReadFileBytes(path), "0123XY6789ab");
}

} // namespace
