/*
 * Checks CLayoutHistory, a list of at most 32 recently loaded or saved layouts: how entries are
 * merged and dropped, how rows are shown, and how the list is kept in a binary file. The fixture
 * gives a test an empty folder, a file path in it and an empty history. HistoryBytes builds files
 * by hand, so the format is tested without relying on Save, and Load can be given damaged input.
 * Entries are stored oldest first, while GetPath and the row functions count from the newest.
 */
#include "core/app/layout_history.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/file_bytes.h"
#include "support/manual_clock.h"
#include "support/test_home.h"

namespace {

// Two of the eight 16-bit fields are not set here and keep the struct's defaults;
// FileBytesAreExact expects both to be 0.
platform::SystemTime Time(int year, int month, int day, int hour, int minute, int second)
{
    platform::SystemTime t;
    t.year = static_cast<std::uint16_t>(year);
    t.month = static_cast<std::uint16_t>(month);
    t.day = static_cast<std::uint16_t>(day);
    t.hour = static_cast<std::uint16_t>(hour);
    t.minute = static_cast<std::uint16_t>(minute);
    t.second = static_cast<std::uint16_t>(second);
    return t;
}

std::u16string PathOf(int i)
{
    // Gives 33 different paths for the numbers 0 to 32: 0 ends in LA, 26 in LAx and 32 in LGx.
    // Equal neighbours would be merged by Add and spoil the count.
    return u"/layouts/L" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
           std::u16string(static_cast<size_t>(i / 26), u'x') + u".kzrqj";
}

// Little-endian bytes of a history file, built by hand.
class HistoryBytes {
public:
    // The builders return the object itself, so a whole file can be written as one chain in file
    // order.
    HistoryBytes& Int32(std::int32_t v) { return Raw(&v, 4); }
    HistoryBytes& Int64(std::int64_t v) { return Raw(&v, 8); }
    HistoryBytes& Time(std::uint16_t first = 2024)
    {
        const std::uint16_t fields[8] = {first, 3, 2, 5, 9, 7, 31, 0};
        return Raw(fields, 16);
    }
    HistoryBytes& WString(std::u16string_view text)
    {
        // The count is in UTF-16 units and includes the closing NUL: "/ab" is stored as 4,
        // followed by 8 bytes.
        Int64(static_cast<std::int64_t>(text.size() + 1));
        Raw(text.data(), text.size() * 2);
        const char16_t nul = 0;
        return Raw(&nul, 2);
    }
    HistoryBytes& Entry(std::u16string_view name, std::u16string_view path, std::int32_t loaded = 1)
    {
        // The fixed part is 4 + 16 bytes. With name "a" (8 + 4) and path "/a" (8 + 6) an entry
        // takes 46 bytes.
        return Int32(loaded).Time().WString(name).WString(path);
    }
    HistoryBytes& Raw(const void* data, size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return *this;
    }
    std::vector<std::uint8_t> bytes;
};

class LayoutHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = kzr_test::TestHome() / "history";
        // Some tests count the files in this folder, so leftovers from an earlier run must go
        // first.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        file = (folder / "QJhistory.his").u16string();
    }

    void WriteFile(const std::vector<std::uint8_t>& bytes)
    {
        // The stream closes when the function returns, so the bytes are in the file before a test
        // calls Load.
        std::ofstream out(std::filesystem::path(file), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::uint8_t> ReadFile()
    {
        std::ifstream in(std::filesystem::path(file), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::filesystem::path folder;
    std::u16string file;
    // Until SetFilePath is called, Add does not create `file`; MissingFileGivesAnEmptyList depends
    // on that.
    CLayoutHistory history;
};

TEST_F(LayoutHistoryTest, ReopeningTheNewestUpdatesItInPlace)
{
    history.Add(u"A", u"/a.kzrqj", true, Time(2024, 1, 1, 0, 0, 0));
    // The path decides the match, not the name: the entry takes the new name and time, and the
    // count stays 1.
    history.Add(u"A2", u"/a.kzrqj", true, Time(2024, 1, 2, 0, 0, 0));
    ASSERT_EQ(history.GetCount(), 1);
    EXPECT_EQ(history.GetEntries()[0].time.day, 2);
    EXPECT_EQ(history.GetEntries()[0].name, u"A2");

    history.Add(u"B", u"/b.kzrqj", true, Time(2024, 1, 3, 0, 0, 0));
    // Only the newest entry is compared. With B in between, the same path is added again and the
    // list may hold it twice.
    history.Add(u"A", u"/a.kzrqj", true, Time(2024, 1, 4, 0, 0, 0));
    EXPECT_EQ(history.GetCount(), 3); // A, B, A
    EXPECT_EQ(std::u16string(history.GetPath(0)), u"/a.kzrqj");
    EXPECT_EQ(std::u16string(history.GetPath(1)), u"/b.kzrqj");
    EXPECT_EQ(std::u16string(history.GetPath(2)), u"/a.kzrqj");
    EXPECT_EQ(history.GetPath(3), nullptr);
    EXPECT_EQ(history.GetPath(-1), nullptr);
}

TEST_F(LayoutHistoryTest, PathsDifferingInCaseAreDifferentEntries)
{
    history.Add(u"A", u"/a.kzrqj", true, {});
    history.Add(u"A", u"/A.kzrqj", true, {});
    EXPECT_EQ(history.GetCount(), 2);
}

TEST_F(LayoutHistoryTest, ThirtyThirdFileDropsTheOldest)
{
    for (int i = 0; i < 33; ++i)
        history.Add(u"n", PathOf(i), true, {});
    ASSERT_EQ(history.GetCount(), 32);
    // The front is the oldest entry, so dropping number 0 leaves number 1 there, while GetPath(0)
    // gives the newest.
    EXPECT_EQ(history.GetEntries().front().path, PathOf(1));
    EXPECT_EQ(std::u16string(history.GetPath(0)), PathOf(32));
}

TEST_F(LayoutHistoryTest, EmptyHistoryHasNoPath)
{
    EXPECT_EQ(history.GetPath(0), nullptr);
}

TEST_F(LayoutHistoryTest, SavingTheNewestTurnsLoadIntoSave)
{
    history.Add(u"Town", u"/x/Town.kzrqj", true, Time(2024, 3, 5, 9, 7, 31));
    EXPECT_EQ(history.GetRowTexts(0)[3], u"LOAD");
    // The same path as the newest entry, so the flag changes in place and no second row appears.
    history.Add(u"Town", u"/x/Town.kzrqj", false, Time(2024, 3, 5, 9, 8, 0));
    EXPECT_EQ(history.GetCount(), 1);
    EXPECT_EQ(history.GetRowTexts(0)[3], u"SAVE");
}

TEST_F(LayoutHistoryTest, RowTextsShowLocalTimeWithoutPadding)
{
    // Must be in place before the row is formatted: 20:07:05 on the 4th plus 9 hours is 5:07:05 on
    // the 5th, so the date moves as well as the hour.
    kzr_test::ManualClock clock(0, 9 * 3600); // local time is UTC + 9 h
    history.Add(u"駅前", u"/home/u/Layouts/eki.mae.kzrqj", true, Time(2024, 3, 4, 20, 7, 5));
    const auto row = history.GetRowTexts(0);
    EXPECT_EQ(row[0], u"駅前");
    // Just the last extension is removed, so a dot inside the file name stays.
    EXPECT_EQ(row[1], u"eki.mae");
    EXPECT_EQ(row[2], u"2024/3/5 5:7:5");
    EXPECT_EQ(row[3], u"LOAD");
    EXPECT_EQ(row[4], u"/home/u/Layouts/eki.mae.kzrqj");
}

class RecordingListView : public HistoryListView {
public:
    void SetGridLinesAndFullRowSelect() override { styled = true; }
    void InsertColumn(int index, std::u16string_view title, int width) override
    {
        // The index is not recorded, so the comparison relies on the columns being inserted from
        // left to right.
        columns.push_back({std::u16string(title), width});
    }
    void SetItemText(int row, int column, std::u16string_view text) override
    {
        // The first column is enough to show the row order, so the other texts are ignored.
        if (column == 0)
            firstColumn.emplace_back(text);
    }
    bool styled = false;
    std::vector<std::pair<std::u16string, int>> columns;
    std::vector<std::u16string> firstColumn;
};

TEST_F(LayoutHistoryTest, FillListViewNewestFirst)
{
    history.Add(u"old", u"/old.kzrqj", true, {});
    history.Add(u"new", u"/new.kzrqj", false, {});
    RecordingListView view;
    history.FillListView(view);
    EXPECT_TRUE(view.styled);
    const std::vector<std::pair<std::u16string, int>> columns = {
        {u"Name", 140}, {u"File", 140}, {u"Date", 130}, {u"L/S", 60}, {u"Path", 480}};
    EXPECT_EQ(view.columns, columns);
    EXPECT_EQ(view.firstColumn, (std::vector<std::u16string>{u"new", u"old"}));
}

TEST_F(LayoutHistoryTest, FileBytesAreExact)
{
    history.Add(u"", u"/ab", true, Time(2024, 3, 5, 9, 7, 31));
    ASSERT_TRUE(history.Save(file));
    HistoryBytes expected;
    expected.Int32(1).Int32(1);
    // Written out field by field because HistoryBytes::Time puts a 2 in the third place, where
    // Time() leaves 0.
    const std::uint16_t time[8] = {2024, 3, 0, 5, 9, 7, 31, 0};
    expected.Raw(time, 16);
    expected.Int64(1).Raw("\0\0", 2); // an empty name is one NUL unit
    expected.WString(u"/ab");
    EXPECT_EQ(ReadFile(), expected.bytes);
}

TEST_F(LayoutHistoryTest, RoundTrip)
{
    history.Add(u"駅前", u"/layouts/駅前.kzrqj", true, Time(2024, 3, 5, 9, 7, 31));
    history.Add(u"Town", u"/layouts/town.kzrqj", false, Time(2025, 12, 31, 23, 59, 59));
    ASSERT_TRUE(history.Save(file));
    // A separate object, so the entries compared below can have come only from the file.
    CLayoutHistory read;
    ASSERT_TRUE(read.Load(file));
    ASSERT_EQ(read.GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const LayoutHistoryEntry& a = history.GetEntries()[i];
        const LayoutHistoryEntry& b = read.GetEntries()[i];
        EXPECT_EQ(a.loaded, b.loaded);
        EXPECT_EQ(0, std::memcmp(&a.time, &b.time, sizeof(a.time)));
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.path, b.path);
    }
}

TEST_F(LayoutHistoryTest, FailedSaveKeepsTheOldFile)
{
    const std::vector<std::uint8_t> old = HistoryBytes().Int32(1).Entry(u"n", u"/p", 1).bytes;
    WriteFile(old);
    // A folder where the temporary file would go makes the write fail.
    std::filesystem::create_directories(std::filesystem::path(file + u".tmp"));
    history.Add(u"new", u"/new", true, Time(2024, 3, 5, 9, 7, 31));
    // Save writes to a temporary file first and replaces the real one afterwards, so a failed
    // write leaves the old bytes untouched.
    EXPECT_FALSE(history.Save(file));
    EXPECT_EQ(ReadFile(), old);
}

TEST_F(LayoutHistoryTest, NonZeroLoadedFlagReadsAsOne)
{
    // Any flag other than 0 counts as loaded, so 7 is reduced to 1 and the rest of the entry is
    // kept.
    WriteFile(HistoryBytes().Int32(1).Entry(u"n", u"/p", 7).bytes);
    ASSERT_TRUE(history.Load(file));
    EXPECT_EQ(history.GetEntries()[0].loaded, 1);
}

// Every change is on disk at once, so a crash loses nothing.
TEST_F(LayoutHistoryTest, EveryChangeIsWrittenAtOnce)
{
    history.SetFilePath(file);
    history.Add(u"A", u"/a.kzrqj", true, {});
    CLayoutHistory read;
    ASSERT_TRUE(read.Load(file));
    EXPECT_EQ(read.GetCount(), 1);

    // An update in place has to reach the file too, not just a new entry.
    history.Add(u"A", u"/a.kzrqj", false, {});
    ASSERT_TRUE(read.Load(file));
    EXPECT_EQ(read.GetEntries()[0].loaded, 0);

    // Nothing is left beside the file.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++files;
    // One file means that the temporary file was moved or removed after both writes.
    EXPECT_EQ(files, 1);
}

TEST_F(LayoutHistoryTest, MissingFileGivesAnEmptyList)
{
    // Added first to show that a failed Load empties the list and does not keep the earlier
    // entries.
    history.Add(u"A", u"/a", true, {});
    EXPECT_FALSE(history.Load(file));
    EXPECT_EQ(history.GetCount(), 0);
}

// Damaged files are refused whole: empty list, no crash, no huge allocation.
TEST_F(LayoutHistoryTest, DamagedFilesAreRefused)
{
    const HistoryBytes good = HistoryBytes().Int32(2).Entry(u"a", u"/a").Entry(u"b", u"/b");
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // A count must lie between 0 and 32 and a text count must be at least 1 and fit in the bytes
    // left. INT64_MAX units of 2 bytes overflow a 64-bit size, so the count has to be checked
    // before it is multiplied or used to allocate.
    std::vector<Case> cases = {
        {"empty file", {}},
        {"count cut short", {1, 0}},
        {"negative count", HistoryBytes().Int32(-1).Entry(u"a", u"/a").bytes},
        {"count above 32", HistoryBytes().Int32(33).Entry(u"a", u"/a").bytes},
        {"huge count", HistoryBytes().Int32(0x7FFFFFFF).bytes},
        {"count larger than the entries", HistoryBytes().Int32(3).Entry(u"a", u"/a").Entry(u"b", u"/b").bytes},
        {"text count of zero", HistoryBytes().Int32(1).Int32(1).Time().Int64(0).WString(u"/a").bytes},
        {"text count past the end", HistoryBytes().Int32(1).Int32(1).Time().Int64(1000).bytes},
        {"huge text count", HistoryBytes().Int32(1).Int32(1).Time().Int64(INT64_MAX).bytes},
        {"negative text count", HistoryBytes().Int32(1).Int32(1).Time().Int64(-2).bytes},
    };
    // Every cut of a good file, inside any field.
    for (size_t cut = 1; cut < good.bytes.size(); cut += 3)
        cases.push_back(
            {"cut", std::vector<std::uint8_t>(good.bytes.begin(), good.bytes.begin() + static_cast<long>(cut))});

    // The good file has 4 + 2 * 46 = 96 bytes, so the cuts above have lengths 1, 4, 7 and so on up
    // to 94. Stepping by 3 moves them across fields of 2, 4 and 8 bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(c.bytes);
        CLayoutHistory read;
        // Gives the object an entry to lose: a refused file must leave neither the old entry nor
        // the part read before the damage.
        read.Add(u"before", u"/before", true, {});
        EXPECT_FALSE(read.Load(file));
        EXPECT_EQ(read.GetCount(), 0);
        // The damaged file is kept beside it, for recovery, before the next
        // save replaces it.
        const std::string kept = kzr_test::ReadFileBytes(std::filesystem::path(file + u".damaged"));
        EXPECT_EQ(kept, std::string(c.bytes.begin(), c.bytes.end()));
    }
    // One copy, the latest.
    int copies = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        copies += e.path().extension() == ".damaged";
    EXPECT_EQ(copies, 1);

    // The uncut bytes load, which shows that the cases above fail because of their damage and not
    // because the builder is wrong.
    WriteFile(good.bytes);
    CLayoutHistory read;
    EXPECT_TRUE(read.Load(file));
    EXPECT_EQ(read.GetCount(), 2);
}

TEST_F(LayoutHistoryTest, EmptyListIsAValidFile)
{
    // A count of 0 is a success, unlike a missing file, which gives the same empty list but
    // returns false.
    WriteFile(HistoryBytes().Int32(0).bytes);
    EXPECT_TRUE(history.Load(file));
    EXPECT_EQ(history.GetCount(), 0);
}

} // namespace
