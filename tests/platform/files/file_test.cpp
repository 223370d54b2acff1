/*
 * Checks platform::File against exact bytes, for files on disk and for files kept in memory. Mode
 * strings choose the direction, line-end translation and encoding; tables of modes run the same
 * case through both kinds of file and compare the results. Later tests cover what buffering must
 * not disturb: positions, mixed reads and writes, reads at an offset and the length seen from
 * outside. Written bytes may wait in the buffer, so the tests flush, sync or close before they
 * look at the result.
 */
#include "platform/files/file.h"

#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using kzr_test::ReadFileBytes;
using kzr_test::TestFile;
using kzr_test::ToU16;
using kzr_test::WriteFileBytes;

// Views UTF-16 units as raw bytes, two for each unit. This matches what Read hands out in the wide
// modes on a little-endian machine.
std::string Bytes(std::u16string_view units)
{
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

// A case fills wide or narrow, not both. With both empty the file is only opened and closed, which
// shows what opening alone writes.
struct WriteCase {
    const char* mode;
    std::u16string wide; // written with WriteText in wide modes
    std::string narrow;  // written with Write otherwise
    std::string expected;
};

TEST(PlatformFile, WriteModesProduceExactBytes)
{
    // Text mode puts a \r before each \n without looking at what precedes it, so x\r\n becomes
    // x\r\r\n. A ccs mode writes its byte order mark even when no text follows, and a lone
    // surrogate is written as EF BF BD. Strings with zero bytes inside carry an explicit length,
    // because they would otherwise end at the first zero.
    const WriteCase cases[] = {
        {"wb", u"", "a\nb\r\n", "a\nb\r\n"},
        {"wt", u"", "a\nb\n", "a\r\nb\r\n"},
        {"w", u"", "\n", "\r\n"},
        {"wt", u"", "x\r\n", "x\r\r\n"},
        {"wt,ccs=UTF-8", u"a\n\u3042\U0001F600", "",
         "\xEF\xBB\xBF"
         "a\r\n\xE3\x81\x82\xF0\x9F\x98\x80"},
        {"wt,ccs=UTF-8", u"\r\n", "", "\xEF\xBB\xBF\r\r\n"},
        {"wt,ccs=UTF-8", std::u16string(u"\xD800x\xDC00", 3), "", "\xEF\xBB\xBF\xEF\xBF\xBDx\xEF\xBF\xBD"},
        {"wt,ccs=UTF-8", u"", "", "\xEF\xBB\xBF"},
        {"wt,ccs=UTF-16LE", u"a\n\u3042", "",
         std::string("\xFF\xFE"
                     "a\0\r\0\n\0\x42\x30",
                     10)},
        {"w, ccs=UNICODE", u"b", "",
         std::string("\xFF\xFE"
                     "b\0",
                     4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto path = TestFile("write.txt");
        platform::File file;
        ASSERT_EQ(file.Open(ToU16(path), c.mode), 0);
        if (!c.wide.empty()) {
            EXPECT_TRUE(file.WriteText(c.wide));
        }
        if (!c.narrow.empty()) {
            EXPECT_EQ(file.Write(c.narrow.data(), c.narrow.size()), c.narrow.size());
        }
        EXPECT_TRUE(file.Close());
        EXPECT_EQ(ReadFileBytes(path), c.expected);

        // A file in memory takes the same bytes.
        std::vector<std::uint8_t> sink = {'o', 'l', 'd'};
        platform::File memory;
        // The vector starts with "old" in it, so a writing mode that failed to empty it would show
        // up in the comparison.
        ASSERT_EQ(memory.CreateMemory(sink, c.mode), 0);
        if (!c.wide.empty()) {
            EXPECT_TRUE(memory.WriteText(c.wide));
        }
        if (!c.narrow.empty()) {
            EXPECT_EQ(memory.Write(c.narrow.data(), c.narrow.size()), c.narrow.size());
        }
        // Closing comes first because it hands the buffered bytes to the vector.
        EXPECT_TRUE(memory.Close());
        EXPECT_EQ(std::string(sink.begin(), sink.end()), c.expected);
    }
}

// The mode is what the caller asks for; a byte order mark in the file can overrule its encoding.
struct ReadCase {
    const char* mode;
    std::string file;
    std::string expected; // bytes handed to the reader (UTF-16LE in wide modes)
};

TEST(PlatformFile, ReadModesTranslateExactly)
{
    // Only the pair \r\n turns into \n, and a single \r stays, even at the end. The byte 0x1A ends
    // the data in text mode but is ordinary in binary. A mark in the file wins over the ccs: FF FE
    // is read as UTF-16LE under UTF-8, and EF BB BF as UTF-8 under UTF-16LE. An encoded surrogate
    // gives three replacements here, one per byte, where Utf8ToUtf16 gives one.
    const ReadCase cases[] = {
        {"rb",
         "a\r\n\x1A"
         "b",
         "a\r\n\x1A"
         "b"},
        {"rt", "a\r\nb\rc\r\n\r", "a\nb\rc\n\r"},
        {"r",
         "ab\x1A"
         "cd",
         "ab"},
        {"rt,ccs=UTF-8",
         "\xEF\xBB\xBF"
         "a\r\n\xE3\x81\x82\xF0\x9F\x98\x80",
         Bytes(u"a\n\u3042\U0001F600")},
        {"rt,ccs=UTF-8", "x\r\ry", Bytes(u"x\r\ry")},
        {"rt,ccs=UTF-8",
         std::string("\xFF\xFE"
                     "a\0\r\0\n\0",
                     8),
         Bytes(u"a\n")},
        {"rt,ccs=UTF-16LE", "\xEF\xBB\xBF\xC3\xA9", Bytes(u"\u00E9")},
        {"rt,ccs=UTF-16LE", std::string("A\0\r\0\n\0B", 7), Bytes(u"A\n")}, // odd last byte: no unit
        {"rt,ccs=UTF-8",
         "a\xFF"
         "b\xE3\x81"
         "c\xC3",
         Bytes(u"a\uFFFDb\uFFFDc\uFFFD")},
        {"rt,ccs=UTF-8", "\xED\xA0\x80", Bytes(u"\uFFFD\uFFFD\uFFFD")}, // encoded surrogate
        {"rt,ccs=UTF-8", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode + std::string(" ") + testing::PrintToString(c.file));
        auto path = TestFile("read.txt");
        WriteFileBytes(path, c.file);
        platform::File file;
        ASSERT_EQ(file.Open(ToU16(path), c.mode), 0);
        // The 16 spare bytes let surplus output show up, and they make the read run into the end
        // of the file, which AtEnd needs below.
        std::string got(c.expected.size() + 16, '\0');
        got.resize(file.Read(got.data(), got.size()));
        EXPECT_EQ(got, c.expected);
        EXPECT_TRUE(file.AtEnd());

        // The same bytes in memory read the same.
        platform::File memory;
        ASSERT_EQ(memory.OpenMemory(c.file.data(), c.file.size(), c.mode), 0);
        std::string fromMemory(c.expected.size() + 16, '\0');
        fromMemory.resize(memory.Read(fromMemory.data(), fromMemory.size()));
        EXPECT_EQ(fromMemory, c.expected);
        EXPECT_TRUE(memory.AtEnd());
    }
}

// A file over bytes in memory moves, measures and reads as the same bytes
// on disk do, across the buffer's size and with reads of every kind mixed;
// it takes only the modes of its direction, and nothing of it is on disk.
TEST(PlatformFile, MemoryFileReadsLikeTheSameBytesOnDisk)
{
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131) >> 3);
    auto path = TestFile("like_memory.bin");
    WriteFileBytes(path, bytes);
    platform::File disk, memory;
    ASSERT_EQ(disk.Open(ToU16(path), "rb"), 0);
    ASSERT_EQ(memory.OpenMemory(bytes.data(), bytes.size(), "rb"), 0);
    EXPECT_TRUE(memory.IsOpen());
    EXPECT_TRUE(memory.IsInMemory());
    EXPECT_EQ(memory.Size(), disk.Size());
    // Reads of growing pieces, peeks and seeks of every origin, in turn.
    for (std::size_t step = 0, piece = 1; step < 40; ++step, piece = piece * 3 % 70001 + 1) {
        SCOPED_TRACE(step);
        // The piece goes 1, 4, 13, 40 and so on. The remainder plus one keeps it between 1 and
        // 70001, so no read asks for zero bytes.
        std::string a(piece, '\0'), b(piece, '\0');
        a.resize(disk.Read(a.data(), a.size()));
        b.resize(memory.Read(b.data(), b.size()));
        EXPECT_EQ(a, b);
        EXPECT_EQ(disk.Tell(), memory.Tell());
        EXPECT_EQ(disk.AtEnd(), memory.AtEnd());
        std::size_t availableDisk = 0, availableMemory = 0;
        const std::uint8_t* peekDisk = disk.PeekBuffered(availableDisk);
        const std::uint8_t* peekMemory = memory.PeekBuffered(availableMemory);
        ASSERT_EQ(peekDisk == nullptr, peekMemory == nullptr);
        if (peekDisk) {
            // The two files may have different amounts at hand, so only the first 16 bytes or
            // fewer are compared. Memory must offer at least as many of those as the disk file.
            ASSERT_GE(availableMemory, std::min<std::size_t>(availableDisk, 16));
            EXPECT_EQ(std::memcmp(peekDisk, peekMemory, std::min<std::size_t>(availableDisk, 16)), 0);
        }
        char at[32] = {}, atMemory[32] = {};
        // The offset can land up to 39 bytes past the end, so short and empty reads are compared
        // as well.
        const std::int64_t offset = static_cast<std::int64_t>(piece * 7 % (bytes.size() + 40));
        EXPECT_EQ(disk.ReadAt(at, sizeof at, offset), memory.ReadAt(atMemory, sizeof atMemory, offset));
        // Compares the whole zeroed arrays, so bytes written beyond the returned count would be
        // noticed too.
        EXPECT_EQ(std::memcmp(at, atMemory, sizeof at), 0);
        // 0 counts from the start, 1 from the current position and 2 from the end. Moves from the
        // end go back by at most 70001 of the 200000 bytes, so they stay inside the file.
        const int origin = static_cast<int>(step % 3);
        const std::int64_t move = origin == 2 ? -static_cast<std::int64_t>(piece)
                                              : static_cast<std::int64_t>(piece / 2);
        EXPECT_EQ(disk.Seek(move, origin), memory.Seek(move, origin));
        EXPECT_EQ(disk.Tell(), memory.Tell());
    }
    EXPECT_FALSE(memory.Seek(-1, 0));
    EXPECT_FALSE(memory.IsStillAt(path.string()));
    EXPECT_TRUE(memory.Close());
    EXPECT_FALSE(memory.IsOpen());

    // Reading modes over bytes, writing modes into a vector.
    std::vector<std::uint8_t> sink;
    // A memory file works in one direction only: reading modes need OpenMemory, writing modes need
    // CreateMemory, and the update modes with + are refused by both.
    EXPECT_EQ(memory.OpenMemory(bytes.data(), bytes.size(), "wb"), EINVAL);
    EXPECT_EQ(memory.OpenMemory(bytes.data(), bytes.size(), "r+b"), EINVAL);
    EXPECT_EQ(memory.CreateMemory(sink, "rb"), EINVAL);
    EXPECT_EQ(memory.CreateMemory(sink, "w+b"), EINVAL);
    // Null with a size of 0 is a valid empty file that is at its end after the first read.
    EXPECT_EQ(memory.OpenMemory(nullptr, 0, "rb"), 0);
    char one = 0;
    EXPECT_EQ(memory.Read(&one, 1), 0u);
    EXPECT_TRUE(memory.AtEnd());
    EXPECT_EQ(memory.Size(), 0);
    EXPECT_EQ(memory.Write("x", 1), 0u);
    EXPECT_TRUE(memory.HasError());
}

// Written bytes reach the vector when they would reach the disk; appending
// keeps what it held; writing over the middle after a seek replaces bytes.
TEST(PlatformFile, MemoryFileWritesIntoItsVector)
{
    std::vector<std::uint8_t> sink = {'a', 'b'};
    platform::File file;
    ASSERT_EQ(file.CreateMemory(sink, "ab"), 0);
    ASSERT_EQ(file.Write("cd", 2), 2u);
    EXPECT_EQ(sink.size(), 2u) << "still in the buffer";
    // The position counts the two bytes already in the vector and the two still in the buffer.
    EXPECT_EQ(file.Tell(), 4);
    ASSERT_TRUE(file.Sync());
    EXPECT_EQ(std::string(sink.begin(), sink.end()), "abcd");
    ASSERT_TRUE(file.Close());

    // Reuses the same vector; "wb" empties it on opening, before anything is written.
    ASSERT_EQ(file.CreateMemory(sink, "wb"), 0);
    EXPECT_TRUE(sink.empty());
    const std::string big(150000, 'z');
    ASSERT_EQ(file.Write(big.data(), big.size()), big.size());
    // Going back and writing replaces bytes 10 to 12 and cuts nothing off: the position is 13
    // afterwards, while the size stays 150000.
    ASSERT_TRUE(file.Seek(10, 0));
    ASSERT_EQ(file.Write("MID", 3), 3u);
    EXPECT_EQ(file.Tell(), 13);
    EXPECT_EQ(file.Size(), static_cast<std::int64_t>(big.size()));
    ASSERT_TRUE(file.Close());
    std::string expected = big;
    expected.replace(10, 3, "MID");
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 150000
    // characters.
    EXPECT_TRUE(std::string(sink.begin(), sink.end()) == expected);
}

// A unit has two bytes, so reads of three split units and even the surrogate pair. The text comes
// to five units or 10 bytes, handed out as 3, 3, 3 and 1 before a read of 0 ends the loop.
TEST(PlatformFile, WideReadInOddPiecesGivesTheSameUnits)
{
    auto path = TestFile("pieces.txt");
    WriteFileBytes(path, "\xEF\xBB\xBF"
                         "a\r\n\xF0\x9F\x98\x80z");
    platform::File file;
    ASSERT_EQ(file.Open(ToU16(path), "rt,ccs=UTF-8"), 0);
    std::string got;
    char piece[3];
    while (std::size_t n = file.Read(piece, 3))
        got.append(piece, n);
    EXPECT_EQ(got, Bytes(u"a\n\U0001F600z"));
}

TEST(PlatformFile, CrLfAcrossTheBufferEdgeIsOneLineFeed)
{
    auto path = TestFile("edge.txt");
    // The \r is byte number 65536 and the \n the first byte after it, so a reader working in 64
    // KiB steps sees the pair in two halves.
    std::string text(65535, 'x');
    text += "\r\n!";
    WriteFileBytes(path, text);
    platform::File file;
    ASSERT_EQ(file.Open(ToU16(path), "rt"), 0);
    std::string got(text.size(), '\0');
    got.resize(file.Read(got.data(), got.size()));
    EXPECT_EQ(got, std::string(65535, 'x') + "\n!");
    // Tell counts bytes of the file, not of the translated text: 65538, although only 65537 were
    // handed out.
    EXPECT_EQ(file.Tell(), static_cast<std::int64_t>(text.size()));
}

// The second opening finds bytes in the file and must not put another mark in the middle of it.
TEST(PlatformFile, AppendWritesBomOnlyIntoAnEmptyFile)
{
    auto path = TestFile("log.txt");
    platform::File file;
    ASSERT_EQ(file.Open(ToU16(path), "at,ccs=UTF-8"), 0);
    file.WriteText(u"a\n");
    file.Close();
    ASSERT_EQ(file.Open(ToU16(path), "at,ccs=UTF-8"), 0);
    file.WriteText(u"\u00E9\n");
    file.Close();
    EXPECT_EQ(ReadFileBytes(path), "\xEF\xBB\xBF"
                                   "a\r\n\xC3\xA9\r\n");

    // An existing UTF-16LE file keeps its encoding when appended to in UTF-8 mode.
    WriteFileBytes(path, std::string("\xFF\xFE"
                                     "a\0",
                                     4));
    ASSERT_EQ(file.Open(ToU16(path), "at,ccs=UTF-8"), 0);
    // The encoding comes from the mark already there and not from the mode, so "b" is added as two
    // bytes and the file stays readable.
    EXPECT_EQ(file.Encoding(), platform::FileEncoding::Utf16le);
    file.WriteText(u"b");
    file.Close();
    EXPECT_EQ(ReadFileBytes(path), std::string("\xFF\xFE"
                                               "a\0b\0",
                                               6));
}

TEST(PlatformFile, OpenFailuresGiveErrno)
{
    platform::File file;
    auto missing = TestFile("missing.bin");
    EXPECT_EQ(file.Open(ToU16(missing), "rb"), ENOENT);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Open(ToU16(missing), "q"), EINVAL);
    EXPECT_EQ(file.Open(ToU16(missing), "wt,ccs=UTF-7"), EINVAL);
    // An encoding makes sense only for text, so it is refused together with b.
    EXPECT_EQ(file.Open(ToU16(missing), "wb,ccs=UTF-8"), EINVAL);
    // The refused modes above include writing ones, so a mode has to be judged before the file is
    // created.
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(file.Open(ToU16(missing.parent_path()), "rb"), EISDIR);

    auto be = TestFile("be.txt");
    // FE FF marks big-endian UTF-16, which is refused although the file exists; the object must be
    // left closed after that.
    WriteFileBytes(be, "\xFE\xFF");
    EXPECT_EQ(file.Open(ToU16(be), "rt,ccs=UTF-8"), EINVAL);
    EXPECT_FALSE(file.IsOpen());
}

// A backslash in the path has to act as a folder separator; otherwise the file would not be found
// under dir at the end.
TEST(PlatformFile, UnicodePathWithBackslashes)
{
    auto dir = TestFile("フォルダ");
    std::filesystem::create_directories(dir);
    std::u16string path = ToU16(dir) + u"\\レイアウト.bin";
    platform::File file;
    ASSERT_EQ(file.Open(path, "wb"), 0);
    file.Write("ok", 2);
    file.Close();
    EXPECT_EQ(ReadFileBytes(dir / "レイアウト.bin"), "ok");
}

// Reads and writes follow each other without a seek between them. The buffer may have read ahead,
// yet a write must land where the caller stopped reading. Step by step: 0123456789 becomes
// 01ab456789, then the last byte is replaced and gives 01ab45678Z.
TEST(PlatformFile, UpdateModeMixesReadsAndWrites)
{
    auto path = TestFile("update.bin");
    WriteFileBytes(path, "0123456789");
    platform::File file;
    ASSERT_EQ(file.Open(ToU16(path), "r+b"), 0);
    char two[2];
    ASSERT_EQ(file.Read(two, 2), 2u);
    EXPECT_EQ(file.Write("ab", 2), 2u); // lands at 2, where reading stopped
    EXPECT_EQ(file.Tell(), 4);
    ASSERT_EQ(file.Read(two, 2), 2u);
    EXPECT_EQ(std::string(two, 2), "45");
    EXPECT_TRUE(file.Seek(-1, 2));
    EXPECT_EQ(file.Write("Z", 1), 1u);
    EXPECT_FALSE(file.Seek(-100, 1)); // before the start: refused, position kept
    EXPECT_EQ(file.Tell(), 10);
    // There is no origin 3, so this is refused as well.
    EXPECT_FALSE(file.Seek(0, 3));
    EXPECT_EQ(file.Size(), 10);
    file.Close();
    EXPECT_EQ(ReadFileBytes(path), "01ab45678Z");

    // Writing to a read-only file and reading a write-only one fail.
    ASSERT_EQ(file.Open(ToU16(path), "rb"), 0);
    EXPECT_EQ(file.Write("x", 1), 0u);
    EXPECT_TRUE(file.HasError());
    // The object is still open from the lines above; opening it again switches it to the new file
    // and mode.
    ASSERT_EQ(file.Open(ToU16(path), "ab"), 0);
    EXPECT_EQ(file.Read(two, 1), 0u);
}

// Reads at a place leave the read position and the buffered bytes alone,
// read the file's own bytes in a text mode too, stop short at the end and
// read nothing from a file not open for reading.
TEST(PlatformFile, ReadAtLeavesThePositionAlone)
{
    auto path = TestFile("read_at.txt");
    // 12 bytes with the line ends at 2 and 6. An offset of 8 therefore leaves four bytes to read,
    // and 12 is the end itself.
    WriteFileBytes(path, "ab\r\ncd\r\nefgh");
    platform::File file;
    ASSERT_EQ(file.Open(ToU16(path), "r"), 0);
    char line[3] = {};
    ASSERT_EQ(file.Read(line, 3), 3u); // "ab\n": the buffer holds the rest
    char at[8] = {};
    EXPECT_EQ(file.ReadAt(at, 4, 2), 4u);
    EXPECT_EQ(std::string(at, 4), "\r\ncd");
    EXPECT_EQ(file.ReadAt(at, 8, 8), 4u);
    EXPECT_EQ(std::string(at, 4), "efgh");
    EXPECT_EQ(file.ReadAt(at, 8, 12), 0u);
    EXPECT_EQ(file.ReadAt(at, 1, -1), 0u);
    // Three characters were read but four bytes used up, since \r\n came out as one \n.
    EXPECT_EQ(file.Tell(), 4);
    ASSERT_EQ(file.Read(line, 3), 3u);
    EXPECT_EQ(std::string(line, 3), "cd\n");
    ASSERT_EQ(file.Open(ToU16(path), "ab"), 0);
    EXPECT_EQ(file.ReadAt(at, 2, 0), 0u);
}

// The path still names the open file while the file only grows (through
// another handle too), with its length as the system has it; removed or
// replaced, it names another file or none.
TEST(PlatformFile, IsStillAtTellsTheOpenFileAndItsLength)
{
    auto path = TestFile("still_at.bin");
    WriteFileBytes(path, "abcd");
    platform::File file;
    ASSERT_EQ(file.Open(ToU16(path), "r+b"), 0);
    std::int64_t size = -1;
    EXPECT_TRUE(file.IsStillAt(path.string(), &size));
    EXPECT_EQ(size, 4);
    // Grows the file from outside, so the new length has to come from the system and not from what
    // the first handle knows.
    platform::File other;
    ASSERT_EQ(other.Open(ToU16(path), "ab"), 0);
    ASSERT_EQ(other.Write("ef", 2), 2u);
    ASSERT_TRUE(other.Close());
    EXPECT_TRUE(file.IsStillAt(path.string(), &size));
    EXPECT_EQ(size, 6);
    // Bytes still in this file's own buffer are not in the length yet.
    ASSERT_TRUE(file.Seek(0, 2));
    ASSERT_EQ(file.Write("g", 1), 1u);
    EXPECT_TRUE(file.IsStillAt(ToU16(path)));
    EXPECT_TRUE(file.IsStillAt(path.string(), &size));
    EXPECT_EQ(size, 6);
    ASSERT_TRUE(file.Flush());
    EXPECT_TRUE(file.IsStillAt(path.string(), &size));
    EXPECT_EQ(size, 7);

    auto replacement = TestFile("still_at_new.bin");
    WriteFileBytes(replacement, "xyz");
    // The rename puts another file under the path, while the open handle keeps the old one. The
    // same name is then no longer enough, and size keeps its -1 because a mismatch must not touch
    // it.
    std::filesystem::rename(replacement, path);
    size = -1;
    EXPECT_FALSE(file.IsStillAt(path.string(), &size));
    EXPECT_EQ(size, -1);
    std::filesystem::remove(path);
    EXPECT_FALSE(file.IsStillAt(path.string(), &size));
    EXPECT_FALSE(file.IsStillAt(ToU16(path)));
}

TEST(PlatformFile, PositionsAndSizesAreSixtyFourBit)
{
    auto path = TestFile("sparse.bin");
    // 5368709123; cut to 32 bits it would be 1073741827, so a narrow type anywhere on the way
    // gives a wrong position.
    const std::int64_t far = (std::int64_t{5} << 30) + 3; // past 4 GiB
    platform::File file;
    ASSERT_EQ(file.Open(ToU16(path), "w+b"), 0);
    // Seeking past the end of an empty file is allowed. Only one byte is then written, and a file
    // system with sparse files stores no data for the gap.
    ASSERT_TRUE(file.Seek(far, 0));
    ASSERT_EQ(file.Write("E", 1), 1u);
    EXPECT_EQ(file.Tell(), far + 1);
    EXPECT_EQ(file.Size(), far + 1);
    ASSERT_TRUE(file.Seek(-1, 2));
    EXPECT_EQ(file.Tell(), far);
    char c = 0;
    EXPECT_EQ(file.Read(&c, 1), 1u);
    EXPECT_EQ(c, 'E');
    file.Close();
    // Removed at once, as the file counts as more than 5 GiB to anything that copies or measures
    // the test folder.
    std::filesystem::remove(path);
}

} // namespace
