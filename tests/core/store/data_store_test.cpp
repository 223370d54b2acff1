/*
 * Exercises CDataStore, which keeps named, versioned payloads in a pair of byte stores: an index
 * holding a coded table of slots, and a data part to which payloads are appended. Setup or
 * SetupInMemory chooses where the pair lives, Open reads or starts the table, Write and Remove
 * change it, and a successful Close saves it and empties the store. Several tests therefore close
 * one store and open another to see what was really kept. Others read or build the raw bytes
 * themselves, which fixes the format as well as the behaviour, and damage them to check how
 * failures are reported.
 */
#include "core/store/data_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/math/arith_coder.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "support/file_bytes.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t kKey = 0x1234567Du;

// Gives "n0", "n1" and so on; the digits go through the path conversion to become UTF-16.
std::u16string FormatName(int i)
{
    return u"n" + platform::FromNativePath(std::to_string(i));
}

// A store "box" in its own sub-folder of the application-data folder.
class DataStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The sub-folder carries the running test's name, so tests that all use a store called
        // "box" do not meet in the same files.
        m_sub = u"/stores/" + platform::FromNativePath(info->name());
        m_dir = fs::path(platform::ToNativePath(platform::AppDataFolder() + m_sub));
        fs::create_directories(m_dir);
    }
    // The ASSERT macros return without a value, so a helper that uses them has to be void and
    // takes the store by reference.
    void OpenStore(CDataStore& store)
    {
        ASSERT_TRUE(store.Setup(u"box", kKey, m_sub.c_str()));
        ASSERT_EQ(store.Open(), S_OK);
    }
    fs::path IndexFile() const { return m_dir / "box.dsx"; }
    fs::path DataFile() const { return m_dir / "box.dsd"; }

    std::u16string m_sub;
    fs::path m_dir;
};

TEST_F(DataStoreTest, SetupBuildsPathsInAppDataOrDataFolder)
{
    CDataStore store;
    // An empty name is accepted but leaves the paths empty; the failure comes later, from Open.
    EXPECT_TRUE(store.Setup(u"", kKey, m_sub.c_str()));
    EXPECT_TRUE(store.GetIndexPath().empty());
    EXPECT_EQ(store.Open(), E_FAIL);

    ASSERT_TRUE(store.Setup(u"box", kKey, m_sub.c_str()));
    EXPECT_FALSE(store.IsInProgramFolder());
    EXPECT_EQ(fs::path(platform::ToNativePath(store.GetIndexPath())), IndexFile());
    EXPECT_EQ(fs::path(platform::ToNativePath(store.GetDataPath())), DataFile());

    // With no sub-folder the store belongs to the program's own "data" folder, by a relative path.
    // It is not opened here, so nothing is written there.
    ASSERT_TRUE(store.Setup(u"box", kKey, nullptr));
    EXPECT_TRUE(store.IsInProgramFolder());
    EXPECT_EQ(fs::path(platform::ToNativePath(store.GetIndexPath())), fs::path("data/box.dsx"));
}

TEST_F(DataStoreTest, FreshIndexHasExactSizeAndFirstBytes)
{
    CDataStore store;
    OpenStore(store);
    EXPECT_EQ(store.GetCount(), 200);
    // A fresh table already counts as one change, which is what makes Close write an index for a
    // store nobody wrote to.
    EXPECT_EQ(store.GetChangeCount(), 1);
    ASSERT_EQ(store.Close(), S_OK);

    const auto index = kzr_test::ReadFileByteVector(IndexFile());
    // 144 bytes for each of the 200 slots, plus 16384 of padding: 45184 bytes. The file size
    // follows the slot count, not the length of the coded data.
    ASSERT_EQ(index.size(), 144u * 200 + 16384);
    // Count 200, 16 reserved zero bytes, then the coded table: its length
    // 28800 big-endian and a frequency table where only the zero byte occurs
    // (scaled to 255). A table of one byte value codes to 262 bytes.
    std::vector<std::uint8_t> head = {0xC8, 0, 0, 0};
    head.resize(20, 0);
    // 0x7080 is 28800, or 144 * 200. The 0xFF after it is the frequency of byte value 0, and the
    // resize below supplies the zero frequencies of the other 255 values.
    head.insert(head.end(), {0x00, 0x00, 0x70, 0x80, 0xFF});
    head.resize(20 + 4 + 256, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(index.begin(), index.begin() + head.size()), head);
    // The coded table ends 262 bytes after the header: 4 for the length, 256 for the frequencies
    // and 2 of coded data. What follows must be zero and not left-over memory.
    EXPECT_TRUE(std::all_of(index.begin() + 20 + 262, index.end(), [](std::uint8_t b) { return b == 0; }));

    CDataStore again;
    OpenStore(again);
    EXPECT_EQ(again.GetCount(), 200);
    // Reading a valid index is not a change, so closing this store has nothing to save.
    EXPECT_EQ(again.GetChangeCount(), 0);
    EXPECT_EQ(again.Find(u"anything"), -1);
}

// Stores opened one after another on a thread share the memory they read
// and code their indexes in. Each index reads and writes as its own: a
// large one, then a small one, then a damaged one, then the small one again,
// give their own tables, and each index file is the bytes its table codes
// to on its own.
TEST_F(DataStoreTest, IndexesOneAfterAnotherStayTheirOwn)
{
    // Builds the index file a store should produce, using a coder of its own so that no memory is
    // shared with the store under test. The copy from entry 0 relies on the slots lying one after
    // another. Slot 0 must exist, so this has to run on an open store.
    const auto expectedIndex = [](const CDataStore& store) {
        std::vector<std::uint8_t> table(std::size_t(store.GetCount()) * sizeof(DataStoreEntry));
        std::memcpy(table.data(), &store.GetEntry(0), table.size());
        CArithCoder coder;
        const std::uint64_t coded = coder.Encode(table.data(), table.size());
        std::vector<std::uint8_t> file(table.size() + CDataStore::kIndexPadding, 0);
        const std::int32_t count = store.GetCount();
        std::memcpy(file.data(), &count, 4);
        std::memcpy(file.data() + CDataStore::kHeaderSize, coder.GetOutput().data(), coded);
        return file;
    };
    const std::uint8_t byte = 5;
    std::vector<std::uint8_t> bigIndex, smallIndex;
    {
        CDataStore big;
        ASSERT_TRUE(big.Setup(u"big", kKey, m_sub.c_str()));
        ASSERT_EQ(big.Open(), S_OK);
        // 700 names force five growths of 128 slots: 200 + 5 * 128 = 840. This makes the big
        // table's memory larger than the small one's.
        for (int i = 0; i < 700; ++i)
            ASSERT_EQ(big.Write(FormatName(i).c_str(), 1, &byte, 1), S_OK);
        // Taken before Close, because a successful Close empties the table.
        bigIndex = expectedIndex(big);
        ASSERT_EQ(big.Close(), S_OK);
        EXPECT_EQ(kzr_test::ReadFileByteVector(m_dir / "big.dsx"), bigIndex);
    }
    {
        CDataStore small;
        OpenStore(small);
        ASSERT_EQ(small.Write(u"only", 3, &byte, 1), S_OK);
        smallIndex = expectedIndex(small);
        ASSERT_EQ(small.Close(), S_OK);
        EXPECT_EQ(kzr_test::ReadFileByteVector(IndexFile()), smallIndex);
    }
    // The first 300 bytes keep a header that promises 840 slots but cut the coded table short, so
    // opening must fall back to a fresh table.
    kzr_test::WriteFileBytes(m_dir / "bad.dsx", std::vector<std::uint8_t>(bigIndex.begin(), bigIndex.begin() + 300));
    // The order matters: "box" is opened once after a larger table and once after a damaged one,
    // the two cases where old content could show through.
    for (const char16_t* name : {u"big", u"box", u"bad", u"box"}) {
        // The range copy narrows UTF-16 to char, which works because each name is three ASCII
        // letters.
        SCOPED_TRACE(std::string(name, name + 3));
        CDataStore store;
        ASSERT_TRUE(store.Setup(name, kKey, m_sub.c_str()));
        ASSERT_EQ(store.Open(), S_OK);
        const std::u16string which(name);
        if (which == u"big") {
            EXPECT_EQ(store.GetCount(), 840);
            EXPECT_EQ(store.Find(u"n699"), 699);
            EXPECT_EQ(store.Find(u"only"), -1);
            EXPECT_EQ(expectedIndex(store), bigIndex);
        } else if (which == u"box") {
            EXPECT_EQ(store.GetCount(), 200);
            EXPECT_EQ(store.Find(u"only"), 0);
            EXPECT_EQ(store.GetEntry(0).version, 3);
            EXPECT_EQ(store.Find(u"n1"), -1);
            // Slot 1 held "n1" in the big table, so an empty name here shows that nothing of it
            // was carried over.
            EXPECT_EQ(store.GetEntry(1).name[0], 0);
            EXPECT_EQ(expectedIndex(store), smallIndex);
        } else {
            EXPECT_EQ(store.GetCount(), 200);
            EXPECT_EQ(store.Find(u"n0"), -1);
        }
        EXPECT_EQ(store.Close(), S_OK);
    }
}

TEST_F(DataStoreTest, PayloadsRoundTripScrambledByOffset)
{
    // b starts at an odd offset and is written in several blocks.
    const auto a = kzr_test::PseudoRandomBytes(5000, 1), b = kzr_test::PseudoRandomBytes(2'400'017, 2);
    {
        CDataStore store;
        OpenStore(store);
        ASSERT_EQ(store.Write(u"alpha", 1, a.data(), a.size()), S_OK);
        ASSERT_EQ(store.Write(u"beta", 1, b.data(), b.size()), S_OK);
        ASSERT_EQ(store.Close(), S_OK);
    }
    // Byte i of a payload at offset O is XORed with (key + O + i) mod 256.
    const auto raw = kzr_test::ReadFileByteVector(DataFile());
    ASSERT_EQ(raw.size(), a.size() + b.size());
    // The first payload starts at offset 0, so its bytes meet 0x7D, 0x7E and so on from the key's
    // low byte, wrapping to 0 at byte 131.
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(raw[i], std::uint8_t(a[i] ^ std::uint8_t(kKey + i))) << i;
    // The offset is part of the mask: at 5000 the first mask byte is (125 + 5000) mod 256 = 5.
    // Restarting from the key alone would give 125.
    for (std::size_t i = 0; i < b.size(); ++i)
        ASSERT_EQ(raw[a.size() + i], std::uint8_t(b[i] ^ std::uint8_t(kKey + a.size() + i))) << i;

    // A second store reads the entries from disk, so the round trip covers the saved index as well
    // as the payloads.
    CDataStore store;
    OpenStore(store);
    const int ia = store.Find(u"alpha"), ib = store.Find(u"beta");
    ASSERT_GE(ia, 0);
    ASSERT_GE(ib, 0);
    EXPECT_EQ(store.GetEntry(ib).offset, std::int64_t(a.size()));
    std::vector<std::uint8_t> out;
    ASSERT_EQ(store.Read(ia, out), S_OK);
    EXPECT_EQ(out, a);
    ASSERT_EQ(store.Read(ib, out), S_OK);
    EXPECT_EQ(out, b);
    // The digest is of the payload before scrambling.
    const std::uint8_t abcDigest[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                        0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    ASSERT_EQ(store.Write(u"abc", 1, "abc", 3), S_OK);
    EXPECT_EQ(0, std::memcmp(store.GetEntry(store.Find(u"abc")).md5, abcDigest, 16));
}

TEST_F(DataStoreTest, OlderOrSameVersionIsRefusedNewerReplacesInPlace)
{
    CDataStore store;
    OpenStore(store);
    const auto v5 = kzr_test::PseudoRandomBytes(100, 5), other = kzr_test::PseudoRandomBytes(60, 6);
    ASSERT_EQ(store.Write(u"model", 5, v5.data(), v5.size()), S_OK);
    const int slot = store.Find(u"model");
    // A refused version is not an error: Write returns S_OK, yet neither the entry nor the data
    // file changes. Callers cannot tell from the result whether their payload was stored.
    for (std::int64_t refused : {5, 4, -1}) {
        ASSERT_EQ(store.Write(u"model", refused, other.data(), other.size()), S_OK);
        EXPECT_EQ(store.GetEntry(slot).version, 5);
        EXPECT_EQ(fs::file_size(DataFile()), 100u);
    }
    ASSERT_EQ(store.Write(u"model", 6, other.data(), other.size()), S_OK);
    EXPECT_EQ(store.Find(u"model"), slot);
    EXPECT_EQ(store.GetEntry(slot).version, 6);
    // The slot is reused but the bytes are not: the new payload goes to the end at offset 100,
    // even though its 60 bytes would fit over the old 100.
    EXPECT_EQ(store.GetEntry(slot).offset, 100);
    EXPECT_EQ(fs::file_size(DataFile()), 160u); // old bytes stay as dead bytes
    std::vector<std::uint8_t> out;
    ASSERT_EQ(store.Read(slot, out), S_OK);
    EXPECT_EQ(out, other);
}

TEST_F(DataStoreTest, TableGrowsWhenFewerThan128SlotsAreFree)
{
    CDataStore store;
    OpenStore(store);
    const std::uint8_t byte = 1;
    // The check comes before the new name takes its slot. The 73rd write still sees 200 - 72 = 128
    // free slots and does not grow the table; the 74th sees 127 and adds 128 slots.
    for (int i = 0; i < 73; ++i)
        ASSERT_EQ(store.Write(FormatName(i).c_str(), 1, &byte, 1), S_OK);
    EXPECT_EQ(store.GetCount(), 200);
    ASSERT_EQ(store.Write(u"n73", 1, &byte, 1), S_OK);
    EXPECT_EQ(store.GetCount(), 328);
    // The table moved when it grew: every name is still found in its slot,
    // and a newer version of an early one replaces it there.
    for (int i = 0; i < 73; ++i)
        EXPECT_EQ(store.Find(FormatName(i).c_str()), i) << i;
    ASSERT_EQ(store.Write(FormatName(5).c_str(), 2, &byte, 1), S_OK);
    EXPECT_EQ(store.Find(FormatName(5).c_str()), 5);
    EXPECT_EQ(store.GetEntry(5).version, 2);
    // Names fill slots 0 to 73, so 74 is the first of the unused ones and must have an empty name.
    EXPECT_TRUE(store.GetEntry(74).name[0] == 0);
    ASSERT_EQ(store.Close(), S_OK);
    EXPECT_EQ(fs::file_size(IndexFile()), 144u * 328 + 16384);

    CDataStore again;
    OpenStore(again);
    EXPECT_EQ(again.GetCount(), 328);
    EXPECT_EQ(again.Find(u"n73"), 73);
}

TEST_F(DataStoreTest, NamesAreExactAndLongNamesAreRefused)
{
    CDataStore store;
    OpenStore(store);
    // 47 units is the longest name this test expects to be accepted.
    const std::u16string name47(47, u'x');
    const std::uint8_t byte = 1;
    ASSERT_EQ(store.Write(u"Model", 1, &byte, 1), S_OK);
    ASSERT_EQ(store.Write(name47.c_str(), 1, &byte, 1), S_OK);
    EXPECT_EQ(store.Find(u"model"), -1);
    EXPECT_EQ(store.Find(u"Model"), 0);
    EXPECT_EQ(store.Find(name47.c_str()), 1);

    // Two longer names sharing their first 47 units must not land in the
    // 47-unit name's slot: both are refused and its data stays.
    const std::uint8_t other = 2;
    // Versions 2 and 3 are newer than the stored 1, so a name cut to 47 units would match slot 1
    // and replace its data instead of being turned away.
    EXPECT_EQ(store.Write((name47 + u"-a").c_str(), 2, &other, 1), E_FAIL);
    EXPECT_EQ(store.Write((name47 + u"-b").c_str(), 3, &other, 1), E_FAIL);
    EXPECT_EQ(store.Find((name47 + u"-a").c_str()), -1);
    std::vector<std::uint8_t> out;
    ASSERT_EQ(store.Read(1, out), S_OK);
    EXPECT_EQ(out, std::vector<std::uint8_t>{1});
    EXPECT_EQ(store.GetEntry(1).version, 1);
    EXPECT_EQ(store.Find(u"Model"), 0);
}

TEST_F(DataStoreTest, EmptyPayloadAndRemovedSlots)
{
    CDataStore store;
    OpenStore(store);
    // A null pointer is allowed when the size is 0.
    ASSERT_EQ(store.Write(u"empty", 1, nullptr, 0), S_OK);
    // Filled beforehand to show that reading an empty item clears the buffer.
    std::vector<std::uint8_t> out = {1, 2};
    ASSERT_EQ(store.Read(store.Find(u"empty"), out), S_OK);
    EXPECT_TRUE(out.empty());
    // Either no data file or one of length 0 is accepted, since an empty payload has no bytes to
    // append.
    EXPECT_FALSE(fs::exists(DataFile()) && fs::file_size(DataFile()) != 0);

    const std::uint8_t byte = 7;
    ASSERT_EQ(store.Write(u"gone", 1, &byte, 1), S_OK);
    const int slot = store.Find(u"gone");
    const int changes = store.GetChangeCount();
    store.Remove(slot);
    // A removal counts as a change too; without that, Close could skip the save and the item would
    // come back on the next Open.
    EXPECT_EQ(store.GetChangeCount(), changes + 1);
    EXPECT_EQ(store.Find(u"gone"), -1);
    EXPECT_EQ(store.GetEntry(slot).size, 0u);
    ASSERT_EQ(store.Write(u"next", 1, &byte, 1), S_OK);
    EXPECT_EQ(store.Find(u"next"), slot);
    // Slot numbers run from 0 to the count less one, so both neighbours of that range are refused.
    EXPECT_EQ(store.Read(-1, out), E_FAIL);
    EXPECT_EQ(store.Read(store.GetCount(), out), E_FAIL);
}

// An index written elsewhere may name one item in two slots. The lower slot
// answers; once it is removed the other one does, and freed slots are
// filled lowest first.
TEST_F(DataStoreTest, NameInTwoSlotsAnswersFromTheLowerUntilItIsRemoved)
{
    // Zeroed entries are free slots, and the zeros after a copied name end it.
    std::vector<DataStoreEntry> table(200, DataStoreEntry{});
    const auto name = [&](int slot, const char16_t* text) {
        std::memcpy(table[std::size_t(slot)].name, text, std::char_traits<char16_t>::length(text) * 2);
        // Using the slot number as the version lets the checks below tell the two "twice" entries
        // apart.
        table[std::size_t(slot)].version = slot;
    };
    name(2, u"twice");
    name(5, u"other");
    name(7, u"twice");
    CArithCoder coder;
    const std::uint64_t coded = coder.Encode(reinterpret_cast<const std::uint8_t*>(table.data()),
                                             table.size() * sizeof(DataStoreEntry));
    std::vector<std::uint8_t> index(table.size() * sizeof(DataStoreEntry) + CDataStore::kIndexPadding, 0);
    const std::int32_t count = 200;
    std::memcpy(index.data(), &count, 4);
    std::memcpy(index.data() + CDataStore::kHeaderSize, coder.GetOutput().data(), coded);
    kzr_test::WriteFileBytes(IndexFile(), index);

    CDataStore store;
    OpenStore(store);
    ASSERT_EQ(store.Find(u"twice"), 2);
    const std::uint8_t byte = 1;
    // Version 3 is newer than slot 2's version 2 but older than slot 7's version 7. The write goes
    // through only if it is compared with the lower slot.
    ASSERT_EQ(store.Write(u"twice", 3, &byte, 1), S_OK);
    EXPECT_EQ(store.GetEntry(2).version, 3);
    EXPECT_EQ(store.GetEntry(7).version, 7);
    store.Remove(2);
    EXPECT_EQ(store.Find(u"twice"), 7);
    store.Remove(7);
    EXPECT_EQ(store.Find(u"twice"), -1);
    EXPECT_EQ(store.Find(u"other"), 5);
    // Slot 5 is missing from the list because "other" still holds it; the new names have to fill
    // in around it.
    for (const int slot : {0, 1, 2, 3, 4, 6, 7, 8}) {
        ASSERT_EQ(store.Write(FormatName(slot).c_str(), 1, &byte, 1), S_OK);
        EXPECT_EQ(store.Find(FormatName(slot).c_str()), slot);
    }
}

TEST_F(DataStoreTest, DamagedIndexStartsFreshTableAndIsKeptBesideIt)
{
    {
        CDataStore store;
        OpenStore(store);
        const std::uint8_t byte = 1;
        ASSERT_EQ(store.Write(u"a", 1, &byte, 1), S_OK);
        ASSERT_EQ(store.Close(), S_OK);
    }
    const auto good = kzr_test::ReadFileByteVector(IndexFile());
    auto withCount = [&](std::int32_t count) {
        auto bytes = good;
        std::memcpy(bytes.data(), &count, 4);
        return bytes;
    };
    auto streamLength = good;
    // Byte 23 is the lowest byte of the big-endian length after the 20-byte header. Flipping this
    // bit turns 0x7080 into 0x7090, so the stream claims 28816 bytes where 200 slots need 28800.
    streamLength[23] ^= 0x10;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> index;
    };
    // Each row breaks a different agreement between the file size, the count and the coded length.
    // A count of 201, for example, calls for 28944 bytes while the stream still says 28800.
    const Case cases[] = {
        {"shorter than the header", std::vector<std::uint8_t>(good.begin(), good.begin() + 10)},
        {"negative count", withCount(-5)},
        {"count larger than the file", withCount(0x7FFFFFFF)},
        {"count not matching the coded table", withCount(201)},
        {"coded length not matching the count", streamLength},
        {"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kzr_test::WriteFileBytes(IndexFile(), c.index);
        const fs::path damaged = m_dir / "box.dsx.damaged";
        // The copy left by the previous case has to go first, or a case that saves nothing could
        // pass on the old file.
        fs::remove(damaged);
        CDataStore store;
        OpenStore(store);
        EXPECT_EQ(store.GetCount(), 200);
        EXPECT_EQ(store.Find(u"a"), -1);
        EXPECT_EQ(store.GetChangeCount(), 1);
        // The fresh table replaces the index on closing; the damaged one
        // stays beside it.
        ASSERT_EQ(store.Close(), S_OK);
        EXPECT_EQ(kzr_test::ReadFileByteVector(damaged), c.index);
        EXPECT_NE(kzr_test::ReadFileByteVector(IndexFile()), c.index);
    }
}

TEST_F(DataStoreTest, ReadOutsideDataFileFails)
{
    CDataStore store;
    OpenStore(store);
    const auto a = kzr_test::PseudoRandomBytes(1000, 1);
    ASSERT_EQ(store.Write(u"a", 1, a.data(), a.size()), S_OK);
    // The entry still says 1000 bytes at offset 0, one more than the file now has. Read must fail
    // as a whole and not hand back the 999 bytes.
    fs::resize_file(DataFile(), 999);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(store.Read(store.Find(u"a"), out), E_FAIL);
    EXPECT_TRUE(out.empty());
    fs::remove(DataFile());
    EXPECT_EQ(store.Read(store.Find(u"a"), out), E_FAIL);
    EXPECT_FALSE(fs::exists(DataFile())) << "reading makes no data file";
}

TEST_F(DataStoreTest, ItemsWrittenAndReadInTurnThroughTheOpenDataFile)
{
    CDataStore store;
    OpenStore(store);
    std::vector<std::vector<std::uint8_t>> items;
    std::vector<std::uint8_t> out = {9, 9, 9};
    // Every write is followed by reads of all items so far, so a read that moves the file position
    // must not change where the next item is appended. Item i sits in slot i, which is why k
    // serves as the slot number.
    for (int i = 0; i < 6; ++i) {
        items.push_back(kzr_test::PseudoRandomBytes(std::size_t(70000 + 1000 * i), std::uint32_t(i)));
        const std::u16string name = u"item" + std::u16string(1, char16_t(u'0' + i));
        ASSERT_EQ(store.Write(name.c_str(), 1, items.back().data(), items.back().size()), S_OK);
        for (int k = 0; k <= i; ++k) {
            ASSERT_EQ(store.Read(k, out), S_OK);
            ASSERT_EQ(out, items[std::size_t(k)]) << "item " << k << " after writing " << i;
        }
    }
    // Bytes another writer appended move the end: the next item goes after
    // them, and every item still reads back.
    const auto before = fs::file_size(DataFile());
    {
        // The inner scope closes the stream, so the seven bytes are in the file before the store
        // writes again.
        std::ofstream more(DataFile(), std::ios::binary | std::ios::app);
        more << "foreign";
    }
    const std::vector<std::uint8_t> late = {1, 2, 3};
    ASSERT_EQ(store.Write(u"late", 1, late.data(), late.size()), S_OK);
    // The six items take 435000 bytes and "foreign" takes 7, so this one starts at 435007. An end
    // position remembered from the last write would put it over the foreign bytes.
    EXPECT_EQ(store.GetEntry(store.Find(u"late")).offset, std::int64_t(before + 7));
    EXPECT_EQ(fs::file_size(DataFile()), before + 7 + late.size());
    ASSERT_EQ(store.Read(store.Find(u"late"), out), S_OK);
    EXPECT_EQ(out, late);
    ASSERT_EQ(store.Read(0, out), S_OK);
    EXPECT_EQ(out, items[0]);

    // The data file replaced behind the store's back: new items go to the
    // file the path names now, not to the one that was open.
    fs::remove(DataFile());
    const std::uint8_t byte = 7;
    ASSERT_EQ(store.Write(u"after", 1, &byte, 1), S_OK);
    // A length of 1 shows that the item went to the start of a new file. The earlier items' bytes
    // went with the old file, so they are not read again.
    EXPECT_EQ(fs::file_size(DataFile()), 1u);
    ASSERT_EQ(store.Read(store.Find(u"after"), out), S_OK);
    EXPECT_EQ(out, std::vector<std::uint8_t>{byte});
}

TEST_F(DataStoreTest, FailedWritesAreReportedAndLoseNothing)
{
    CDataStore store;
    OpenStore(store);
    const std::uint8_t byte = 1;
    ASSERT_EQ(store.Write(u"kept", 1, &byte, 1), S_OK);

    // The data file cannot be appended to: the slot stays as it was.
    fs::remove(DataFile());
    // A folder under the data file's name makes opening it for append fail.
    fs::create_directories(DataFile());
    EXPECT_EQ(store.Write(u"lost", 1, &byte, 1), E_FAIL);
    // The name must not be found after the failed write, or the table would point at bytes that
    // were never stored.
    EXPECT_EQ(store.Find(u"lost"), -1);
    fs::remove(DataFile());

    // The index cannot be saved: Close says so and keeps the table.
    fs::create_directories(IndexFile());
    EXPECT_EQ(store.SaveIndex(), E_FAIL);
    // The change count stays above 0 after a failed save, so a later Close still knows there is
    // something to write.
    EXPECT_GT(store.GetChangeCount(), 0);
    // A failed Close leaves the store open with its table, which lets the caller clear the
    // obstacle and close again, as happens below.
    EXPECT_EQ(store.Close(), E_FAIL);
    EXPECT_EQ(store.Find(u"kept"), 0);
    fs::remove(IndexFile());
    EXPECT_EQ(store.Close(), S_OK);
    // A count of 0 is the sign that Close succeeded and let the table go.
    EXPECT_EQ(store.GetCount(), 0);

    CDataStore again;
    OpenStore(again);
    EXPECT_EQ(again.Find(u"kept"), 0);
}

} // namespace

// The same writes through a store on disk and one in memory leave the same
// bytes, and the bytes in memory open again as the files would.
TEST_F(DataStoreTest, StoreInMemoryHoldsTheFilesBytes)
{
    const auto a = kzr_test::PseudoRandomBytes(3000, 7);
    const auto b = kzr_test::PseudoRandomBytes(5, 8);
    // One sequence for both kinds of store: two items, a newer version of the first, then a
    // removal. The data part ends up with 3000 + 5 + 5 = 3010 bytes, of which the last 5 are still
    // in use.
    auto fill = [&](CDataStore& store) {
        ASSERT_EQ(store.Write(u"a", 1, a.data(), a.size()), S_OK);
        ASSERT_EQ(store.Write(u"b", 1, b.data(), b.size()), S_OK);
        ASSERT_EQ(store.Write(u"a", 2, b.data(), b.size()), S_OK);
        store.Remove(store.Find(u"b"));
        ASSERT_EQ(store.Close(), S_OK);
    };
    {
        CDataStore store;
        OpenStore(store);
        fill(store);
    }
    // The caller owns both buffers and the store works on them directly, so they have to outlive
    // it.
    std::vector<std::uint8_t> index, data;
    {
        CDataStore store;
        ASSERT_TRUE(store.SetupInMemory(u"box", kKey, index, data));
        // In memory the index path is just the file name, with no folder.
        EXPECT_EQ(store.GetIndexPath(), u"box.dsx");
        ASSERT_EQ(store.Open(), S_OK);
        EXPECT_EQ(store.GetCount(), 200) << "an empty index reads as a missing file";
        fill(store);
    }
    // Compared after both stores have closed, since the index is written on Close.
    EXPECT_EQ(index, kzr_test::ReadFileByteVector(IndexFile()));
    EXPECT_EQ(data, kzr_test::ReadFileByteVector(DataFile()));

    CDataStore again;
    ASSERT_TRUE(again.SetupInMemory(u"box", kKey, index, data));
    ASSERT_EQ(again.Open(), S_OK);
    EXPECT_EQ(again.GetChangeCount(), 0);
    EXPECT_EQ(again.Find(u"b"), -1);
    std::vector<std::uint8_t> out;
    ASSERT_EQ(again.Read(again.Find(u"a"), out), S_OK);
    EXPECT_EQ(out, b);
    // Version 2 of "a" lies after the first "a" and the removed "b", at 3000 + 5 = 3005.
    EXPECT_EQ(again.GetEntry(again.Find(u"a")).offset, std::int64_t(a.size() + b.size()));
    // An offset or size past the data's end fails as the file would.
    data.resize(data.size() - 1);
    // The last byte of "a" is gone: it needs 3005 to 3010 and the buffer now ends at 3009. The
    // open store sees the cut because it reads the caller's vector.
    EXPECT_EQ(again.Read(again.Find(u"a"), out), E_FAIL);
    EXPECT_TRUE(out.empty());
}

TEST_F(DataStoreTest, DamagedIndexInMemoryStartsFreshAndLeavesNoFile)
{
    // 30 bytes are enough for the header, but four 0xEE bytes read as a negative slot count.
    std::vector<std::uint8_t> index(30, 0xEE), data;
    const auto damaged = index;
    CDataStore store;
    ASSERT_TRUE(store.SetupInMemory(u"box", kKey, index, data));
    ASSERT_EQ(store.Open(), S_OK);
    EXPECT_EQ(store.GetCount(), 200);
    EXPECT_EQ(store.GetChangeCount(), 1);
    // Open starts the fresh table in the store alone; the caller's damaged bytes stay untouched
    // until Close replaces them.
    EXPECT_EQ(index, damaged) << "nothing saved before Close";
    ASSERT_EQ(store.Close(), S_OK);
    EXPECT_NE(index, damaged);
    // A store on disk would keep the damaged index under this suffix. The in-memory path has no
    // folder, so such a file would appear in the working folder.
    EXPECT_FALSE(fs::exists(fs::path("box.dsx.damaged")));
    EXPECT_TRUE(fs::is_empty(m_dir));
}
