#include "core/store/sector_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/paths.h"
#include "support/file_bytes.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t kSector = CVDisk::kSectorSize;
constexpr std::uint32_t kPayload = CVDisk::kPayloadSize;

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    std::uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    std::memcpy(&b[at], &v, 4);
}

struct SectorView {
    std::uint32_t next, used, owner, sum;
};

SectorView Sector(const std::vector<std::uint8_t>& file, std::uint32_t n)
{
    const std::size_t at = std::size_t(n) * kSector;
    return {U32(file, at), U32(file, at + 4), U32(file, at + 8), U32(file, at + 16)};
}

// A store in its own folder of the test home.
class SectorStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = kzr_test::TestHome() / "vdisk" / info->name();
        fs::create_directories(m_dir);
        m_base = platform::FromNativePath((m_dir / "store").string());
    }
    fs::path IndexFile() const { return m_dir / "store.vdix"; }
    fs::path SectorFile() const { return m_dir / "store.vdsd"; }
    // Stores each record under id 1, 2, ... (sub id 0) and closes the store.
    void SaveRecords(const std::vector<std::vector<std::uint8_t>>& records)
    {
        CVDisk disk;
        disk.Open(m_base, nullptr); // false for a store not there yet
        for (std::size_t i = 0; i < records.size(); ++i)
            ASSERT_TRUE(disk.SaveData(std::uint32_t(i + 1), 0, records[i].data(), records[i].size(), 1, nullptr));
        ASSERT_TRUE(disk.Close(nullptr));
    }

    fs::path m_dir;
    std::u16string m_base;
};

TEST_F(SectorStoreTest, SectorLayoutFollowsRecordSize)
{
    struct Case {
        std::size_t size;
        std::vector<SectorView> sectors; // sums are checked separately
    };
    const Case cases[] = {
        {1, {{0, 1, 1, 0}}},
        {kPayload, {{0, kPayload, 1, 0}}},
        {kPayload + 1, {{1, kPayload, 1, 0}, {0, 1, 1, 0}}},
        {2 * kPayload + 5, {{1, kPayload, 1, 0}, {2, kPayload, 1, 0}, {0, 5, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        fs::remove(IndexFile());
        fs::remove(SectorFile());
        CVDisk disk;
        EXPECT_FALSE(disk.Open(m_base, nullptr)); // no index yet, still usable
        const auto data = kzr_test::PseudoRandomBytes(c.size, 7);
        ASSERT_TRUE(disk.SaveData(10, 2, data.data(), data.size(), 1, nullptr));
        ASSERT_TRUE(disk.Close(nullptr));

        const auto file = kzr_test::ReadFileByteVector(SectorFile());
        ASSERT_EQ(file.size(), c.sectors.size() * kSector);
        std::size_t offset = 0;
        for (std::uint32_t s = 0; s < c.sectors.size(); ++s) {
            const SectorView v = Sector(file, s);
            EXPECT_EQ(v.next, c.sectors[s].next);
            EXPECT_EQ(v.used, c.sectors[s].used);
            EXPECT_EQ(v.owner, c.sectors[s].owner);
            const auto* payload = &file[std::size_t(s) * kSector + CVDisk::kHeaderSize];
            EXPECT_EQ(v.sum, std::accumulate(payload, payload + kPayload, 0u));
            EXPECT_EQ(0, std::memcmp(payload, data.data() + offset, v.used));
            EXPECT_TRUE(std::all_of(payload + v.used, payload + kPayload, [](std::uint8_t b) { return b == 0; }));
            offset += v.used;
        }
        if (c.size == 1) {
            EXPECT_EQ(Sector(file, 0).sum, data[0]);
        }
    }
}

TEST_F(SectorStoreTest, RecordsRoundTripAcrossReopen)
{
    const std::vector<std::size_t> sizes = {1, 100, kPayload, kPayload + 1, 5 * kPayload + 17, 0};
    {
        CVDisk disk;
        disk.Open(m_base, nullptr);
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const auto data = kzr_test::PseudoRandomBytes(sizes[i], std::uint32_t(i));
            ASSERT_TRUE(disk.SaveData(100 + std::uint32_t(i), 7, data.data(), data.size(), 3, nullptr));
        }
        // First chain of an empty store starts at sector 0, the rest follow.
        EXPECT_EQ(disk.FindEntry(100, 7)->firstSector, 0u);
        EXPECT_EQ(disk.FindEntry(101, 7)->firstSector, 1u);
        EXPECT_EQ(disk.FindEntry(104, 7)->firstSector, 5u);
        ASSERT_TRUE(disk.Close(nullptr));
    }
    CVDisk disk;
    ASSERT_TRUE(disk.Open(m_base, nullptr));
    ASSERT_EQ(disk.GetEntryCount(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(i);
        const VDiskEntry* e = disk.FindEntry(100 + std::uint32_t(i), 7);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->size, sizes[i]);
        EXPECT_EQ(e->version, 3u);
        EXPECT_EQ(e->entryIndex, i + 1);
        std::vector<std::uint8_t> out;
        if (sizes[i] == 0) {
            EXPECT_FALSE(disk.LoadDataVector(100 + std::uint32_t(i), 7, out));
            std::uint8_t dummy = 0;
            EXPECT_TRUE(disk.LoadData(100 + std::uint32_t(i), 7, &dummy, 0));
            continue;
        }
        ASSERT_TRUE(disk.LoadDataVector(100 + std::uint32_t(i), 7, out));
        EXPECT_EQ(out, kzr_test::PseudoRandomBytes(sizes[i], std::uint32_t(i)));
        std::vector<std::uint8_t> small(sizes[i] - 1);
        EXPECT_FALSE(disk.LoadData(100 + std::uint32_t(i), 7, small.data(), small.size()));
    }
    EXPECT_EQ(disk.GetNextEntryIndex(), sizes.size() + 1);
}

TEST_F(SectorStoreTest, ReadsBetweenWritesSeeTheNewData)
{
    // Reads keep the sector file open; writes in between must still show.
    CVDisk disk;
    disk.Open(m_base, nullptr);
    const auto first = kzr_test::PseudoRandomBytes(100, 1);
    ASSERT_TRUE(disk.SaveData(1, 0, first.data(), first.size(), 1, nullptr));
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(disk.LoadDataVector(1, 0, out));
    EXPECT_EQ(out, first);
    const auto second = kzr_test::PseudoRandomBytes(3 * kPayload + 9, 2);
    ASSERT_TRUE(disk.SaveData(1, 0, second.data(), second.size(), 2, nullptr));
    const auto other = kzr_test::PseudoRandomBytes(kPayload + 1, 3);
    ASSERT_TRUE(disk.SaveData(2, 0, other.data(), other.size(), 1, nullptr));
    ASSERT_TRUE(disk.LoadDataVector(1, 0, out));
    EXPECT_EQ(out, second);
    ASSERT_TRUE(disk.LoadDataVector(2, 0, out));
    EXPECT_EQ(out, other);
    ASSERT_TRUE(disk.Close(nullptr));
}

TEST_F(SectorStoreTest, VersionDecidesWhetherToRewrite)
{
    struct Case {
        std::uint64_t version;
        bool rewrites;
    };
    const Case cases[] = {{5, false}, {4, false}, {6, true}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        fs::remove(IndexFile());
        fs::remove(SectorFile());
        CVDisk disk;
        disk.Open(m_base, nullptr);
        const auto first = kzr_test::PseudoRandomBytes(10, 1);
        const auto second = kzr_test::PseudoRandomBytes(20, 2);
        ASSERT_TRUE(disk.SaveData(1, 0, first.data(), first.size(), 5, nullptr));
        ASSERT_TRUE(disk.SaveData(1, 0, second.data(), second.size(), c.version, nullptr));
        std::vector<std::uint8_t> out;
        ASSERT_TRUE(disk.LoadDataVector(1, 0, out));
        EXPECT_EQ(out, c.rewrites ? second : first);
        EXPECT_EQ(disk.FindEntry(1, 0)->version, c.rewrites ? c.version : 5u);
        EXPECT_EQ(disk.GetEntryCount(), 1u);
    }
}

TEST_F(SectorStoreTest, RewriteKeepsOldSectorsUntilIndexIsWritten)
{
    CVDisk disk;
    disk.Open(m_base, nullptr);
    const auto big = kzr_test::PseudoRandomBytes(3 * kPayload, 1);
    const auto small = kzr_test::PseudoRandomBytes(10, 2);
    ASSERT_TRUE(disk.SaveData(1, 0, big.data(), big.size(), 1, nullptr));
    ASSERT_TRUE(disk.Flush(nullptr));
    ASSERT_TRUE(disk.SaveData(1, 0, small.data(), small.size(), 2, nullptr));

    // The new data went past the old chain, which is untouched until the
    // index no longer names it.
    EXPECT_EQ(disk.FindEntry(1, 0)->firstSector, 3u);
    EXPECT_EQ(disk.GetPendingSectors(), (std::vector<std::uint32_t>{0, 1, 2}));
    auto file = kzr_test::ReadFileByteVector(SectorFile());
    EXPECT_EQ(Sector(file, 0).used, kPayload);

    ASSERT_TRUE(disk.Flush(nullptr));
    EXPECT_TRUE(disk.GetPendingSectors().empty());
    EXPECT_EQ(disk.GetFreeSectors(), (std::vector<std::uint32_t>{0, 1, 2}));
    file = kzr_test::ReadFileByteVector(SectorFile());
    EXPECT_TRUE(std::all_of(file.begin(), file.begin() + 3 * kSector, [](std::uint8_t b) { return b == 0; }));

    // Freed sectors are reused smallest first.
    const auto two = kzr_test::PseudoRandomBytes(kPayload + 1, 3);
    ASSERT_TRUE(disk.SaveData(2, 0, two.data(), two.size(), 1, nullptr));
    EXPECT_EQ(disk.FindEntry(2, 0)->firstSector, 0u);
    EXPECT_EQ(disk.GetFreeSectors(), (std::vector<std::uint32_t>{2}));
    file = kzr_test::ReadFileByteVector(SectorFile());
    EXPECT_EQ(Sector(file, 0).next, 1u);
    EXPECT_EQ(file.size(), 4u * kSector);
}

TEST_F(SectorStoreTest, DeletedSlotIsReusedAndNotWritten)
{
    CVDisk disk;
    disk.Open(m_base, nullptr);
    const auto a = kzr_test::PseudoRandomBytes(100, 1);
    ASSERT_TRUE(disk.SaveData(1, 1, a.data(), a.size(), 1, nullptr));
    ASSERT_TRUE(disk.SaveData(2, 2, a.data(), a.size(), 1, nullptr));
    ASSERT_TRUE(disk.DeleteData(1, 1));
    EXPECT_FALSE(disk.DeleteData(1, 1));
    ASSERT_EQ(disk.GetEntryCount(), 2u);
    EXPECT_EQ(disk.GetEntry(0).id, 0u);
    EXPECT_EQ(disk.GetEntry(0).subId, 0u);
    EXPECT_EQ(disk.FindEntry(1, 1), nullptr);
    EXPECT_EQ(disk.FindEntry(0, 0), nullptr); // the free slot is no record
    ASSERT_TRUE(disk.Flush(nullptr));

    // Index: one next-index record, one entry, one free sector, the end.
    EXPECT_EQ(fs::file_size(IndexFile()), 12u + 80u * 1 + 12u * 1 + 8u);
    const auto index = kzr_test::ReadFileByteVector(IndexFile());
    EXPECT_EQ(U32(index, 0), 0x1F00u);
    EXPECT_EQ(U32(index, 8), 3u);
    EXPECT_EQ(U32(index, 12), 0x1000u);
    EXPECT_EQ(U32(index, 16), 72u);
    EXPECT_EQ(U32(index, 92), 0x1100u);
    EXPECT_EQ(U32(index, 100), 0u);
    EXPECT_EQ(U32(index, 104), 0x1FFFu);
    EXPECT_EQ(U32(index, 108), 0u);

    // A new record takes the free slot and keeps its entry index.
    ASSERT_TRUE(disk.SaveData(3, 3, a.data(), a.size(), 1, nullptr));
    EXPECT_EQ(disk.GetEntryCount(), 2u);
    EXPECT_EQ(disk.GetEntry(0).id, 3u);
    EXPECT_EQ(disk.GetEntry(0).entryIndex, 1u);
    EXPECT_EQ(disk.FindEntry(3, 3)->firstSector, 0u);
    ASSERT_TRUE(disk.DeleteData(3, 3));
    ASSERT_TRUE(disk.Close(nullptr));

    CVDisk reopened;
    ASSERT_TRUE(reopened.Open(m_base, nullptr));
    EXPECT_EQ(reopened.GetEntryCount(), 1u);
    EXPECT_EQ(reopened.GetEntry(0).id, 2u);
}

TEST_F(SectorStoreTest, RecordWithSubIdButZeroIdSurvivesReopen)
{
    {
        CVDisk disk;
        disk.Open(m_base, nullptr);
        const auto a = kzr_test::PseudoRandomBytes(10, 1);
        ASSERT_TRUE(disk.SaveData(0, 9, a.data(), a.size(), 1, nullptr));
        EXPECT_FALSE(disk.SaveData(0, 0, a.data(), a.size(), 1, nullptr));
        ASSERT_TRUE(disk.Close(nullptr));
    }
    CVDisk disk;
    ASSERT_TRUE(disk.Open(m_base, nullptr));
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(disk.LoadDataVector(0, 9, out));
}

TEST_F(SectorStoreTest, FlushAndCloseReportIndexWriteFailure)
{
    CVDisk disk;
    disk.Open(m_base, nullptr);
    const auto a = kzr_test::PseudoRandomBytes(10, 1);
    ASSERT_TRUE(disk.SaveData(1, 0, a.data(), a.size(), 1, nullptr));
    // A folder where the index file should be: it cannot be written.
    fs::create_directories(IndexFile());
    EXPECT_FALSE(disk.Flush(nullptr));
    EXPECT_TRUE(disk.IsChanged());
    EXPECT_FALSE(disk.Close(nullptr));
    fs::remove(IndexFile());
    // Still changed: the destructor tries once more and now succeeds.
}

TEST_F(SectorStoreTest, IndexDamageIsReported)
{
    const auto a = kzr_test::PseudoRandomBytes(10, 1);
    ASSERT_NO_FATAL_FAILURE(SaveRecords({a, a}));
    const auto good = kzr_test::ReadFileByteVector(IndexFile());
    struct Case {
        const char* what;
        std::vector<std::uint8_t> index;
        std::size_t entries;
    };
    auto cut = [&](std::size_t n) { return std::vector<std::uint8_t>(good.begin(), good.begin() + n); };
    auto unknownTag = good;
    PutU32(unknownTag, 92, 0x1234);
    const Case cases[] = {
        {"no end record", cut(good.size() - 8), 2},
        {"entry cut off", cut(12 + 80 + 40), 1},
        {"header cut off", cut(5), 0},
        {"unknown tag", unknownTag, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kzr_test::WriteFileBytes(IndexFile(), c.index);
        CVDisk disk;
        EXPECT_FALSE(disk.Open(m_base, nullptr));
        EXPECT_EQ(disk.GetEntryCount(), c.entries);
    }
    kzr_test::WriteFileBytes(IndexFile(), std::string());
    CVDisk empty;
    EXPECT_TRUE(empty.Open(m_base, nullptr));
    EXPECT_EQ(empty.GetEntryCount(), 0u);
}

TEST_F(SectorStoreTest, FreeListFromIndexIsCheckedAgainstSectorFile)
{
    {
        CVDisk disk;
        disk.Open(m_base, nullptr);
        const auto a = kzr_test::PseudoRandomBytes(10, 1);
        ASSERT_TRUE(disk.SaveData(1, 0, a.data(), a.size(), 1, nullptr));
        ASSERT_TRUE(disk.SaveData(2, 0, a.data(), a.size(), 1, nullptr));
        ASSERT_TRUE(disk.DeleteData(1, 0));
        ASSERT_TRUE(disk.Close(nullptr));
    }
    // Sector 0 listed twice and a sector far past the end of the file.
    auto index = kzr_test::ReadFileByteVector(IndexFile());
    const std::size_t end = index.size() - 8;
    std::vector<std::uint8_t> extra = {0, 0x11, 0, 0, 4, 0, 0, 0, 0,    0,    0,    0,
                                       0, 0x11, 0, 0, 4, 0, 0, 0, 0x40, 0x42, 0x0F, 0};
    index.insert(index.begin() + std::ptrdiff_t(end), extra.begin(), extra.end());
    kzr_test::WriteFileBytes(IndexFile(), index);

    CVDisk disk;
    ASSERT_TRUE(disk.Open(m_base, nullptr));
    EXPECT_EQ(disk.GetFreeSectors(), (std::vector<std::uint32_t>{0}));
}

// Damaged chains: each case patches the sector file of a store holding
// record A (3 sectors, entry index 1) and record B (1 sector, entry index 2).
TEST_F(SectorStoreTest, DamagedChainsAreDetectedNotFollowed)
{
    const auto a = kzr_test::PseudoRandomBytes(2 * kPayload + 100, 1);
    const auto b = kzr_test::PseudoRandomBytes(50, 2);
    ASSERT_NO_FATAL_FAILURE(SaveRecords({a, b}));
    const auto good = kzr_test::ReadFileByteVector(SectorFile());
    const auto goodIndex = kzr_test::ReadFileByteVector(IndexFile());
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> patch;
        bool chainBroken; // false: only the data are bad
    };
    const Case cases[] = {
        {"loop back to itself", [](auto& f) { PutU32(f, 1 * kSector, 1); }, true},
        {"loop back to an earlier sector",
         [](auto& f) {
             PutU32(f, 2 * kSector, 1);
             PutU32(f, 2 * kSector + 4, 50);
         },
         true},
        {"sector of another record", [](auto& f) { PutU32(f, 1 * kSector, 3); }, true},
        {"owner field changed", [](auto& f) { PutU32(f, 2 * kSector + 8, 2); }, true},
        {"next past the end", [](auto& f) { PutU32(f, 0, 1000000); }, true},
        {"chain ends early", [](auto& f) { PutU32(f, 1 * kSector, 0); }, true},
        {"used length zero", [](auto& f) { PutU32(f, 0 + 4, 0); }, true},
        {"used length too big", [](auto& f) { PutU32(f, 0 + 4, kPayload + 1); }, true},
        {"payload byte changed", [](auto& f) { f[kSector + 100] ^= 1; }, false},
        {"sector file cut", [](auto& f) { f.resize(2 * kSector + 10); }, true},
    };
    // Read alone, and in a bulk read after record B, whose run of sectors
    // read ahead holds A's last sectors.
    for (const Case& c : cases)
        for (const bool bulk : {false, true}) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(bulk);
            auto file = good;
            c.patch(file);
            kzr_test::WriteFileBytes(SectorFile(), file);
            kzr_test::WriteFileBytes(IndexFile(), goodIndex);
            CVDisk disk;
            ASSERT_TRUE(disk.Open(m_base, nullptr));
            std::vector<std::uint8_t> out;
            {
                std::optional<CVDisk::BulkRead> reading;
                if (bulk) {
                    reading.emplace(disk);
                    disk.LoadDataVector(2, 0, out);
                }
                EXPECT_FALSE(disk.LoadDataVector(1, 0, out));
                EXPECT_TRUE(out.empty());
            }
            // Deleting the damaged record never frees a sector of record B.
            EXPECT_EQ(disk.DeleteData(1, 0), !c.chainBroken);
            for (std::uint32_t s : disk.GetPendingSectors())
                EXPECT_NE(s, 3u);
            ASSERT_TRUE(disk.Flush(nullptr));
            if (file.size() >= 4 * kSector) {
                std::vector<std::uint8_t> bOut;
                ASSERT_TRUE(disk.LoadDataVector(2, 0, bOut));
                EXPECT_EQ(bOut, b);
            }
        }
}

// A bulk read takes the records' sectors a run at a time and keeps the run;
// what it reads is what is in the file: records in any order, a record
// rewritten meanwhile, a run that was damaged when it was read ahead but is
// sound in the file now. Once it ends, the file decides again.
TEST_F(SectorStoreTest, BulkReadKeepsRunsButReadsWhatTheFileHolds)
{
    std::vector<std::vector<std::uint8_t>> records;
    for (std::uint32_t i = 0; i < 20; ++i) {
        const std::size_t size = i % 7 == 3 ? 2 * kPayload + 11 : i % 5 == 1 ? kPayload : 40 + 97 * i;
        records.push_back(kzr_test::PseudoRandomBytes(size, i + 1));
    }
    ASSERT_NO_FATAL_FAILURE(SaveRecords(records));
    const auto good = kzr_test::ReadFileByteVector(SectorFile());
    CVDisk disk;
    ASSERT_TRUE(disk.Open(m_base, nullptr));
    std::vector<std::uint8_t> out;
    const auto readsAsWritten = [&](std::uint32_t id) {
        return disk.LoadDataVector(id, 0, out) && out == records[id - 1];
    };
    {
        CVDisk::BulkRead reading(disk);
        for (std::uint32_t id = 1; id <= 20; ++id)
            EXPECT_TRUE(readsAsWritten(id)) << id;
        for (std::uint32_t id = 20; id >= 1; --id)
            EXPECT_TRUE(readsAsWritten(id)) << id;

        // Rewritten: the run read ahead is forgotten.
        ASSERT_TRUE(readsAsWritten(2));
        records[2] = kzr_test::PseudoRandomBytes(77, 99);
        ASSERT_TRUE(disk.SaveData(3, 0, records[2].data(), records[2].size(), 2, nullptr));
        EXPECT_TRUE(readsAsWritten(3));

        // Record 5's sector damaged in the file while record 4 reads it
        // ahead, sound again when record 5 is read: read from the file.
        const std::uint32_t sector5 = disk.FindEntry(5, 0)->firstSector;
        auto damaged = good;
        damaged[std::size_t(sector5) * kSector + 200] ^= 0x40;
        kzr_test::WriteFileBytes(SectorFile(), damaged);
        EXPECT_TRUE(readsAsWritten(4));
        kzr_test::WriteFileBytes(SectorFile(), good);
        EXPECT_TRUE(readsAsWritten(5));
    }
    // After the bulk read a record damaged since is refused.
    EXPECT_TRUE(readsAsWritten(6));
    const std::uint32_t sector7 = disk.FindEntry(7, 0)->firstSector;
    auto damaged = good;
    damaged[std::size_t(sector7) * kSector + 300] ^= 0x01;
    kzr_test::WriteFileBytes(SectorFile(), damaged);
    EXPECT_FALSE(disk.LoadDataVector(7, 0, out));
}

// Chains are normally written in ascending sectors, but a chain that steps
// back is still a valid chain: reading it must not rely on the order.
TEST_F(SectorStoreTest, ChainOutOfOrderStillReads)
{
    const auto a = kzr_test::PseudoRandomBytes(12 * kPayload - 5, 1);
    ASSERT_NO_FATAL_FAILURE(SaveRecords({a}));
    // Swap sectors 2 and 3 on disk and relink: 0 -> 1 -> 3 -> 2 -> 4 ...
    auto file = kzr_test::ReadFileByteVector(SectorFile());
    std::swap_ranges(file.begin() + 2 * kSector, file.begin() + 3 * kSector, file.begin() + 3 * kSector);
    PutU32(file, 1 * kSector, 3);
    PutU32(file, 3 * kSector, 2);
    PutU32(file, 2 * kSector, 4);
    kzr_test::WriteFileBytes(SectorFile(), file);
    CVDisk disk;
    ASSERT_TRUE(disk.Open(m_base, nullptr));
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(disk.LoadDataVector(1, 0, out));
    EXPECT_EQ(out, a);
}

// The walk keeps the first sectors of a rising chain in a short list of its
// own and checks the rest against a set: a chain far longer than that list
// must still be refused where it comes back to any sector it passed, and
// still read where it only steps back to sectors it has not passed.
TEST_F(SectorStoreTest, LongChainsAreCheckedPastTheirFirstSectors)
{
    const auto a = kzr_test::PseudoRandomBytes(40 * kPayload - 9, 1);
    ASSERT_NO_FATAL_FAILURE(SaveRecords({a}));
    const auto good = kzr_test::ReadFileByteVector(SectorFile());
    // Moves sector `from`'s contents to sector `to` and back, relinking the
    // chain through them: ... -> from-1 -> to ... and ... -> to-1 -> from ...
    const auto swapped = [&](std::uint32_t s1, std::uint32_t s2) {
        auto file = good;
        std::swap_ranges(file.begin() + std::ptrdiff_t(s1) * kSector, file.begin() + std::ptrdiff_t(s1 + 1) * kSector,
                         file.begin() + std::ptrdiff_t(s2) * kSector);
        PutU32(file, std::size_t(s1 - 1) * kSector, s2);
        PutU32(file, std::size_t(s2 - 1) * kSector, s1);
        return file;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        bool reads;
    };
    auto loopTo = [&](std::uint32_t at, std::uint32_t back) {
        auto file = good;
        PutU32(file, std::size_t(at) * kSector, back);
        return file;
    };
    const Case cases[] = {
        {"as written", good, true},
        {"steps back after the short list", swapped(30, 35), true},
        {"steps back inside the short list", swapped(3, 8), true},
        {"comes back to its first sector from its 39th", loopTo(38, 0), false},
        {"comes back to its 3rd sector from its 25th", loopTo(24, 2), false},
        {"comes back to its 20th sector from its 30th", loopTo(29, 19), false},
        {"comes back to its 16th sector from its 17th", loopTo(16, 15), false},
    };
    for (const Case& c : cases)
        for (const bool bulk : {false, true}) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(bulk);
            kzr_test::WriteFileBytes(SectorFile(), c.file);
            CVDisk disk;
            ASSERT_TRUE(disk.Open(m_base, nullptr));
            std::optional<CVDisk::BulkRead> reading;
            if (bulk)
                reading.emplace(disk);
            std::vector<std::uint8_t> out;
            EXPECT_EQ(disk.LoadDataVector(1, 0, out), c.reads);
            if (c.reads) {
                EXPECT_EQ(out, a);
            }
        }
}

TEST_F(SectorStoreTest, SectorFreedTwiceIsRefused)
{
    const auto a = kzr_test::PseudoRandomBytes(kPayload + 1, 1);
    CVDisk disk;
    disk.Open(m_base, nullptr);
    ASSERT_TRUE(disk.SaveData(1, 0, a.data(), a.size(), 1, nullptr));
    ASSERT_TRUE(disk.SaveData(2, 0, a.data(), a.size(), 1, nullptr));
    ASSERT_TRUE(disk.DeleteData(2, 0));
    ASSERT_TRUE(disk.Flush(nullptr));
    // Record 1's first sector now holds one byte less, so its second sector
    // claims to continue into the freed sector 2, dressed up as record 1's.
    auto file = kzr_test::ReadFileByteVector(SectorFile());
    PutU32(file, 0 * kSector + 4, kPayload - 1);
    PutU32(file, 1 * kSector, 2);
    PutU32(file, 2 * kSector + 4, 1);
    PutU32(file, 2 * kSector + 8, 1);
    kzr_test::WriteFileBytes(SectorFile(), file);
    CVDisk reopened;
    ASSERT_TRUE(reopened.Open(m_base, nullptr));
    ASSERT_EQ(reopened.GetFreeSectors(), (std::vector<std::uint32_t>{2, 3}));
    EXPECT_FALSE(reopened.DeleteData(1, 0));
    EXPECT_EQ(reopened.GetPendingSectors(), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(reopened.FindEntry(1, 0), nullptr);
}

TEST_F(SectorStoreTest, LyingSizeIsNotTrustedForAllocation)
{
    ASSERT_NO_FATAL_FAILURE(SaveRecords({kzr_test::PseudoRandomBytes(10, 1)}));
    auto index = kzr_test::ReadFileByteVector(IndexFile());
    // Entry record starts at 12; its size field is at payload offset 16.
    const std::uint64_t huge = 1ull << 50;
    std::memcpy(&index[12 + 8 + 16], &huge, 8);
    kzr_test::WriteFileBytes(IndexFile(), index);
    CVDisk disk;
    ASSERT_TRUE(disk.Open(m_base, nullptr));
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(disk.LoadDataVector(1, 0, out));
    EXPECT_TRUE(out.empty());
}

// Crash safety. Every write to the store's files is a point where the
// program may die; the probe copies both files as they are just before each
// write, and every copy must open with each record holding its old or its
// new data.
TEST_F(SectorStoreTest, RewriteInterruptedAtAnyPointKeepsOldOrNewData)
{
    const auto a1 = kzr_test::PseudoRandomBytes(3 * kPayload, 1), a2 = kzr_test::PseudoRandomBytes(kPayload + 7, 2);
    const auto b1 = kzr_test::PseudoRandomBytes(2 * kPayload, 3);
    const auto c2 = kzr_test::PseudoRandomBytes(kPayload / 2, 4);
    CVDisk disk;
    disk.Open(m_base, nullptr);
    ASSERT_TRUE(disk.SaveData(1, 0, a1.data(), a1.size(), 1, nullptr));
    ASSERT_TRUE(disk.SaveData(2, 0, b1.data(), b1.size(), 1, nullptr));
    ASSERT_TRUE(disk.Flush(nullptr));

    int step = 0;
    const fs::path snapshots = m_dir / "snapshots";
    disk.SetWriteProbe([&] {
        const fs::path to = snapshots / std::to_string(step++);
        fs::create_directories(to);
        for (const fs::path& f : {IndexFile(), SectorFile()})
            if (fs::exists(f))
                fs::copy_file(f, to / f.filename());
        return true;
    });
    ASSERT_TRUE(disk.SaveData(1, 0, a2.data(), a2.size(), 2, nullptr)); // rewrite
    ASSERT_TRUE(disk.DeleteData(2, 0));
    ASSERT_TRUE(disk.SaveData(3, 0, c2.data(), c2.size(), 1, nullptr)); // may take B's sectors
    ASSERT_TRUE(disk.Flush(nullptr));
    ASSERT_TRUE(disk.SaveData(3, 0, a1.data(), a1.size(), 2, nullptr)); // takes freed sectors
    ASSERT_TRUE(disk.Flush(nullptr));
    disk.SetWriteProbe(nullptr);
    ASSERT_GT(step, 8);

    for (int i = 0; i < step; ++i) {
        SCOPED_TRACE(i);
        CVDisk crashed;
        EXPECT_TRUE(
            crashed.Open(platform::FromNativePath((snapshots / std::to_string(i) / "store").string()), nullptr));
        std::vector<std::uint8_t> out;
        ASSERT_TRUE(crashed.LoadDataVector(1, 0, out));
        EXPECT_TRUE(out == a1 || out == a2);
        if (crashed.FindEntry(2, 0)) {
            ASSERT_TRUE(crashed.LoadDataVector(2, 0, out));
            EXPECT_EQ(out, b1);
        }
        if (crashed.FindEntry(3, 0)) {
            ASSERT_TRUE(crashed.LoadDataVector(3, 0, out));
            EXPECT_TRUE(out == c2 || out == a1);
        }
    }
}

// The same sequence with the write at each point failing: the operation
// reports it, and what is stored stays readable in memory and after reopen.
TEST_F(SectorStoreTest, FailedWriteAtAnyPointIsReportedAndKeepsStoreReadable)
{
    const auto a1 = kzr_test::PseudoRandomBytes(3 * kPayload, 1), a2 = kzr_test::PseudoRandomBytes(kPayload + 7, 2);
    // Write points of the rewrite itself; the index write comes next, then
    // the clearing of the released sectors, which may fail without harm.
    int savePoints = -1;
    for (int failAt = -1;; ++failAt) {
        SCOPED_TRACE(failAt);
        fs::remove(IndexFile());
        fs::remove(SectorFile());
        CVDisk disk;
        disk.Open(m_base, nullptr);
        // A free sector before the record splits the new chain in two runs.
        ASSERT_TRUE(disk.SaveData(9, 0, a1.data(), 10, 1, nullptr));
        ASSERT_TRUE(disk.SaveData(1, 0, a1.data(), a1.size(), 1, nullptr));
        ASSERT_TRUE(disk.DeleteData(9, 0));
        ASSERT_TRUE(disk.Flush(nullptr));
        int step = 0;
        disk.SetWriteProbe([&] { return step++ != failAt; });
        const bool saved = disk.SaveData(1, 0, a2.data(), a2.size(), 2, nullptr);
        if (failAt < 0) {
            savePoints = step;
            EXPECT_EQ(savePoints, 2);
        }
        const bool flushed = disk.Flush(nullptr);
        disk.SetWriteProbe(nullptr);
        if (failAt >= step)
            break; // every write point has been tried
        if (failAt < 0) {
            EXPECT_TRUE(saved && flushed);
        } else if (failAt < savePoints) {
            EXPECT_FALSE(saved);
        } else if (failAt == savePoints) {
            EXPECT_FALSE(flushed);
        } else {
            EXPECT_TRUE(saved && flushed);
        }
        std::vector<std::uint8_t> out;
        ASSERT_TRUE(disk.LoadDataVector(1, 0, out));
        EXPECT_EQ(out, saved ? a2 : a1);
        ASSERT_TRUE(disk.Close(nullptr));
        CVDisk reopened;
        ASSERT_TRUE(reopened.Open(m_base, nullptr));
        ASSERT_TRUE(reopened.LoadDataVector(1, 0, out));
        EXPECT_EQ(out, saved ? a2 : a1);
    }
}

} // namespace
