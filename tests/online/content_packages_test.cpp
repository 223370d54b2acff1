// The package manager's stored lists byte for byte, its readers on damaged
// bytes, and whole install passes against the local test server: first
// start, newer parts, orphans, empty entries, failed downloads, starts
// that must not lose any stored part, and the pass that never waits for the
// server, stopped while a request stalls.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "core/app/app_settings.h"
#include "core/io/registry_settings.h"
#include "online/boot_log_capture.h"
#include "online/content_packages.h"
#include "online/core_exception.h"
#include "online/online_test_server.h"
#include "online/package_list_bytes.h"
#include "support/package_server/package_server_files.h"
#include "support/test_home.h"

namespace {

using kzr_test::Bytes;
using kzr_test::ServerPackageSpec;
using kzr_test::ServerPartSpec;
using package_bytes::AppendItem;
using package_bytes::AppendU32;

// Every manager that Configure sets up reads this fixed time, so a test can compare install times
// exactly. It also differs from the 1600000000 range used in the canonical lists, which tells a
// fresh install from an entry that was read back.
constexpr std::uint64_t kNow = 1700000000;

// Empties the folder on each call, so calling it again with the same name discards what an earlier
// test or loop round stored there. The result ends in a slash because callers append store names
// such as qjdata directly.
std::u16string FolderOf(const std::string& name)
{
    const std::filesystem::path folder = kzr_test::TestHome() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.u16string() + u"/";
}

// Opens and closes its own store, so the bytes are on disk before a package manager opens the same
// files. The ASSERTs end just this helper: the calling test is marked failed but runs on.
void PutEntry(const std::u16string& base, std::uint32_t id, std::uint32_t subId, const Bytes& bytes,
              std::uint64_t version = 0)
{
    CVDisk store;
    store.Open(base, nullptr);
    ASSERT_TRUE(store.SaveData(id, subId, bytes.data(), bytes.size(), version, nullptr));
    ASSERT_TRUE(store.Close(nullptr));
}

// Tests read an empty result as "no such entry", so an entry that exists with zero bytes looks the
// same here. Use FindStored where the difference or the stored version matters.
Bytes GetEntry(const std::u16string& base, std::uint32_t id, std::uint32_t subId)
{
    CVDisk store;
    store.Open(base, nullptr);
    Bytes out;
    store.LoadDataVector(id, subId, out);
    store.Close(nullptr);
    return out;
}

// The caller supplies the store because the returned pointer belongs to it: keep the store alive,
// and make no changes to it, while the entry is being read.
const VDiskEntry* FindStored(CVDisk& store, const std::u16string& base, std::uint32_t id, std::uint32_t subId)
{
    store.Open(base, nullptr);
    return store.FindEntry(id, subId);
}

// Sets the clock before any list is read or written, so no entry can get the real time. Tests that
// work on stored lists alone pass an empty server.
void Configure(CKZRQJ2025Package& p, const std::u16string& folder, const std::u16string& server)
{
    p.SetClock([] { return kNow; });
    p.SetPaths(folder, false, server, kAppSettingsSubKey);
}

// Gives the same bytes for the same seed, so expected contents can be rebuilt instead of kept. The
// i >> 8 term stops the pattern from repeating every 256 bytes: with seed 1, byte 0 is 7 and byte
// 256 is 7 ^ 1 = 6, so a block stored at the wrong offset shows up.
Bytes PartData(std::uint32_t seed, std::size_t size)
{
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>((i * 31 + seed * 7) ^ (i >> 8));
    return out;
}

// A file that can't be opened gives an empty string, not an error, so a caller comparing two reads
// must first make sure that one of them holds something.
std::string FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// [SECTION] Stored entries

Bytes CanonicalPackList()
{
    // The form the writer must produce: a head whose second number is the package count, then for
    // each package a 0x2001 item (id, install time, reserved value) followed by its 0x2002 item
    // (value), in rising id order, and the end item 0x2FFF.
    Bytes b;
    AppendItem(b, 0x2000, {1000, 2}, {});
    AppendItem(b, 0x2001, {7}, {1600000000ull, 0x1122334455667788ull});
    AppendItem(b, 0x2002, {3}, {});
    AppendItem(b, 0x2001, {5000}, {1600000001ull, 0});
    AppendItem(b, 0x2002, {1}, {});
    AppendItem(b, 0x2FFF, {}, {});
    return b;
}

Bytes CanonicalPartsList()
{
    // Parts are ordered by sub id first and part id second, which is why 0x1234 with sub id 0
    // comes before 0x0005 with sub id 7. An install time of 0, as in the second part, marks one
    // that is not installed yet and must survive the round trip.
    Bytes b;
    AppendItem(b, 0x1000, {1000, 3}, {});
    AppendItem(b, 0x1001, {0x1234, 0, 2}, {1600000000ull});
    AppendItem(b, 0x1001, {0x0010, 1, 1}, {0});
    AppendItem(b, 0x1001, {0x0005, 7, 9}, {1600000002ull});
    AppendItem(b, 0x1FFF, {}, {});
    return b;
}

TEST(PackageLists, StoredListsReadAndWriteBackByteExact)
{
    // The second form is out of order, repeats an id, carries an unknown
    // item and a zero key: it is written back in the canonical form.
    Bytes messyPacks;
    // The head count of 3 agrees neither with the four package items that follow nor with the two
    // packages that remain, so the reader can't rely on it and the writer must work it out again.
    AppendItem(messyPacks, 0x2000, {1000, 3}, {});
    AppendItem(messyPacks, 0x2001, {5000}, {1600000001ull, 0});
    AppendItem(messyPacks, 0x2002, {1}, {});
    AppendItem(messyPacks, 0x2444, {1, 2, 3}, {});
    AppendItem(messyPacks, 0x2001, {7}, {1600000000ull, 0x1122334455667788ull});
    AppendItem(messyPacks, 0x2002, {3}, {});
    // The first entry for an id wins. The repeat's times and the 99 in the 0x2002 item after it
    // must both be dropped; if that value were applied to the entry already held, package 7 would
    // be written back with 99 instead of 3.
    AppendItem(messyPacks, 0x2001, {7}, {5, 5});
    AppendItem(messyPacks, 0x2002, {99}, {});
    AppendItem(messyPacks, 0x2001, {0}, {5, 5});
    AppendItem(messyPacks, 0x2FFF, {}, {});
    Bytes messyParts;
    AppendItem(messyParts, 0x1000, {1000, 5}, {});
    AppendItem(messyParts, 0x1001, {0x0005, 7, 9}, {1600000002ull});
    // Part id 0 with sub id 0 makes a zero key, which the reader drops. A zero in one half alone
    // is valid, as 0x1234 with sub id 0 shows.
    AppendItem(messyParts, 0x1001, {0, 0, 4}, {1});
    AppendItem(messyParts, 0x1001, {0x1234, 0, 2}, {1600000000ull});
    AppendItem(messyParts, 0x1001, {0x0010, 1, 1}, {0});
    AppendItem(messyParts, 0x1001, {0x1234, 0, 8}, {1});
    AppendItem(messyParts, 0x1FFF, {}, {});

    const struct {
        const char* what;
        Bytes packs, parts;
    } cases[] = {{"canonical", CanonicalPackList(), CanonicalPartsList()}, {"messy", messyPacks, messyParts}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string folder = FolderOf("lists");
        // In the qjdata store, entry 200 holds the package list and entry 100 the parts list;
        // entry 500, used further down, holds the packages waiting to be added.
        PutEntry(folder + u"qjdata", 200, 0, c.packs);
        PutEntry(folder + u"qjdata", 100, 0, c.parts);
        CKZRQJ2025Package p;
        Configure(p, folder, u"");
        ASSERT_TRUE(p.Begin_InstalledPackage());
        ASSERT_EQ(p.GetPackages().size(), 2u);
        EXPECT_EQ(p.GetPackages()[0].name, CKZRQJ2025Package::kUnknownPackageName);
        EXPECT_EQ(p.GetPackages()[1].name, CKZRQJ2025Package::GetPackageName(5000));
        EXPECT_NE(p.GetPackages()[1].name, CKZRQJ2025Package::kUnknownPackageName);
        ASSERT_EQ(p.GetParts().size(), 3u);
        EXPECT_EQ(p.GetParts()[2].key, PartKey(5, 7));
        // Written into a fresh store, so the bytes are the writer's alone.
        const std::u16string out = FolderOf("lists-out");
        // Changing the paths keeps the lists already in memory, so the two saves write what was
        // read from the first folder into an empty one.
        p.SetPaths(out, true, u"", u"");
        p.SavePackList();
        p.SavePartsList();
        EXPECT_EQ(GetEntry(out + u"qjdata", 200, 0), CanonicalPackList());
        EXPECT_EQ(GetEntry(out + u"qjdata", 100, 0), CanonicalPartsList());
    }
}

// Saving while nothing is in memory must not write. Otherwise a manager that has not read its
// lists, or could not, would wipe the record of what is installed. An entry that did not exist is
// not created either.
TEST(PackageLists, EmptyListsLeaveTheStoredEntriesAlone)
{
    const std::u16string folder = FolderOf("empty-lists");
    PutEntry(folder + u"qjdata", 100, 0, CanonicalPartsList());
    CKZRQJ2025Package p;
    Configure(p, folder, u"");
    p.SavePackList();
    p.SavePartsList();
    EXPECT_EQ(GetEntry(folder + u"qjdata", 100, 0), CanonicalPartsList());
    EXPECT_TRUE(GetEntry(folder + u"qjdata", 200, 0).empty());
}

TEST(PackageLists, WaitingPackagesAreAddedAndWrittenBackWithTheRefusedOneKept)
{
    const std::u16string folder = FolderOf("waiting");
    Bytes waiting;
    // The entry is a count followed by pairs of package id and value: here 6000 with 3, 19850 with
    // 2 and 7 with 1.
    AppendU32(waiting, 3);
    for (std::uint32_t v : {6000u, 3u, 19850u, 2u, 7u, 1u})
        AppendU32(waiting, v);
    PutEntry(folder + u"qjdata", 500, 0, waiting);
    CKZRQJ2025Package p;
    Configure(p, folder, u"");
    ASSERT_TRUE(p.LoadWaittingPackFromSetup());
    Bytes expected;
    // The write-back runs in order of the original ids 7, 6000, 19850. An accepted package keeps
    // its place and value but its id becomes 0, so it is not added a second time; 19850 is in the
    // refused range and keeps its id. The count stays 3.
    AppendU32(expected, 3);
    for (std::uint32_t v : {0u, 1u, 0u, 3u, 19850u, 2u})
        AppendU32(expected, v);
    EXPECT_EQ(GetEntry(folder + u"qjdata", 500, 0), expected);
    ASSERT_EQ(p.GetPackages().size(), 2u);
    EXPECT_EQ(p.GetPackages()[0].packageId, 7u);
    EXPECT_EQ(p.GetPackages()[1].value, 3u);
}

// The refused ids run from 19800 to 19899 inclusive, so the cases take both ends, a middle value
// and the nearest id on either side. A refused id must leave no entry behind, hence two packages
// after five calls.
TEST(PackageLists, AddPackRefusesTheReservedRangeAndUpdatesInPlace)
{
    CKZRQJ2025Package p;
    p.SetPaths(FolderOf("addpack"), true, u"", u"");
    const struct {
        std::uint32_t id;
        bool added;
    } cases[] = {{19799, true}, {19800, false}, {19850, false}, {19899, false}, {19900, true}};
    for (const auto& c : cases)
        EXPECT_EQ(p.AddPack(c.id, 2), c.added) << c.id;
    ASSERT_EQ(p.GetPackages().size(), 2u);

    // An update resets the install time and keeps the entry where it is.
    const std::u16string folder = FolderOf("addpack-update");
    PutEntry(folder + u"qjdata", 200, 0, CanonicalPackList());
    CKZRQJ2025Package q;
    Configure(q, folder, u"");
    ASSERT_TRUE(q.Begin_InstalledPackage());
    EXPECT_TRUE(q.AddPack(7, 42));
    ASSERT_EQ(q.GetPackages().size(), 2u);
    EXPECT_EQ(q.GetPackages()[0].packageId, 7u);
    EXPECT_EQ(q.GetPackages()[0].value, 42u);
    EXPECT_EQ(q.GetPackages()[0].installTime, 0u);
    EXPECT_EQ(q.GetPackages()[0].reserved, 0u);
    // The starter package 5000 is already in the canonical list, so adding it again must not make
    // a second entry.
    q.AddStarterPack();
    EXPECT_EQ(q.GetPackages().size(), 2u);
}

// [SECTION] Damaged bytes

Bytes ServerPackList()
{
    return kzr_test::PackListBytes({{5000, 1, {}}, {7, 1, {}}});
}

Bytes ServerPartsList()
{
    return kzr_test::PartsListBytes({{0x1234, 0, 2, PartData(1, 10)}, {0x21, 5, 1, PartData(2, 20)}});
}

Bytes ServerPackParts()
{
    return kzr_test::PackPartsBytes({5000, 1, {{0x1234, 0, 2}, {0x21, 5, 1}}});
}

// Runs one reader on the bytes; true when it met the end item, false when
// it threw the list exception. Anything else fails the test.
using Reader = bool (*)(CKZRQJ2025Package&, const Bytes&);

// The stored readers take no bytes of their own, so the list is first put into a store and the
// manager is then pointed at it. The store has to be closed before SetPaths, which PutEntry sees
// to.
bool ReadStoredPacks(CKZRQJ2025Package& p, const Bytes& b)
{
    static int n = 0;
    const std::u16string folder = FolderOf("cut-packs-" + std::to_string(n++ % 2));
    PutEntry(folder + u"qjdata", 200, 0, b);
    p.SetPaths(folder, true, u"", u"");
    return p.load_installed_package();
}

bool ReadStoredParts(CKZRQJ2025Package& p, const Bytes& b)
{
    const std::u16string folder = FolderOf("cut-parts");
    PutEntry(folder + u"qjdata", 100, 0, b);
    p.SetPaths(folder, true, u"", u"");
    return p.load_installed_parts();
}

bool ReadPackList(CKZRQJ2025Package& p, const Bytes& b)
{
    return p.load_packlist(b.data(), b.size());
}

bool ReadPartsList(CKZRQJ2025Package& p, const Bytes& b)
{
    return p.load_partslist(b.data(), b.size());
}

bool ReadPackParts(CKZRQJ2025Package& p, const Bytes& b)
{
    return p.load_packprt(b.data(), b.size());
}

// Adds up capacity, not size: a reader that reserves room for a false count would show no extra
// elements but would show the memory it took. Each server part's file list is counted as well.
std::size_t Capacities(const CKZRQJ2025Package& p)
{
    std::size_t c = p.GetPackages().capacity() + p.GetParts().capacity() + p.GetServerPacks().capacity() +
                    p.GetServerParts().capacity() + p.GetCurrentPackPartList().refs.capacity();
    for (const ServerPart& s : p.GetServerParts())
        c += s.files.capacity();
    return c;
}

// The end item is what proves a list complete, so a list that stops before it must throw instead
// of passing as a shorter one. The head count is no such proof: a false count must neither fail
// the read nor decide how much memory is taken.
TEST(PackageLists, CutOrInflatedListsThrowAndStayWithinTheirBytes)
{
    const struct {
        const char* what;
        Reader read;
        Bytes whole;
        std::size_t countOffset; // of the header's count field
        std::size_t step;        // cut every this many bytes (the stores are slow)
    } cases[] = {
        {"stored packages", &ReadStoredPacks, CanonicalPackList(), 12, 3},
        {"stored parts", &ReadStoredParts, CanonicalPartsList(), 12, 3},
        {"server packages", &ReadPackList, ServerPackList(), 12, 1},
        {"server parts", &ReadPartsList, ServerPartsList(), 12, 1},
        {"package parts", &ReadPackParts, ServerPackParts(), 12, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Stops while at least five bytes are still missing, so the end item is incomplete at
        // every cut that is tried. Each cut gets a new manager, because leftovers of the previous
        // read would spoil the capacity check.
        for (std::size_t cut = 0; cut + 4 < c.whole.size(); cut += c.step) {
            CKZRQJ2025Package p;
            p.SetPaths(FolderOf("cut"), true, u"", u"");
            const Bytes part(c.whole.begin(), c.whole.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_THROW(c.read(p, part), exception::CoreException) << "cut at " << cut;
            EXPECT_LE(Capacities(p), 64u) << "cut at " << cut;
        }
        Bytes inflated = c.whole;
        // Turns the count into 0xFFFFFFFF. The items and the end item are untouched, so the read
        // must still succeed, and with room for no more than 64 elements altogether.
        for (int i = 0; i < 4; ++i)
            inflated[c.countOffset + i] = 0xFF;
        CKZRQJ2025Package p;
        p.SetPaths(FolderOf("inflated"), true, u"", u"");
        EXPECT_TRUE(c.read(p, inflated));
        EXPECT_LE(Capacities(p), 64u);
    }
}

TEST(PackageLists, ServerListEdgeCases)
{
    CKZRQJ2025Package p;
    p.SetPaths(FolderOf("edges"), true, u"", u"");
    // A text reply whose first bytes read as a high tag is an empty list.
    const std::string html = "<!DOCTYPE html><html></html>";
    EXPECT_TRUE(p.load_packlist(reinterpret_cast<const std::uint8_t*>(html.data()), html.size()));
    EXPECT_TRUE(p.GetServerPacks().empty());
    // An unknown tag is an error, not skipped.
    Bytes unknown;
    // This reader is stricter than the one for the stored package list, which skips the unknown
    // 0x2444 item in the messy list above.
    AppendItem(unknown, 0x0042, {}, {});
    EXPECT_THROW(p.load_packprt(unknown.data(), unknown.size()), exception::CoreException);

    // A repeated part counts again but does not change the first entry.
    Bytes twice = kzr_test::PartsListBytes({{0x30, 0, 1, PartData(1, 10)}, {0x30, 0, 9, PartData(2, 99)}});
    ASSERT_TRUE(p.load_partslist(twice.data(), twice.size()));
    ASSERT_EQ(p.GetServerParts().size(), 1u);
    EXPECT_EQ(p.GetServerParts()[0].version, 1u);
    EXPECT_EQ(p.GetServerParts()[0].size, 10u);
    EXPECT_EQ(p.GetServerParts()[0].files.size(), 1u);
    // The counter follows the items read, not the entries kept: both items for 0x30 have sub id 0
    // and so count as structures, giving 2 while the list holds a single part.
    EXPECT_EQ(p.GetStructurePartCount(), 2u);
}

// A parts list that lists more parts than its head counts grows the list
// while it is read, the parts kept in key order: each part's data and file
// items must still reach that part (they once went to a stale place).
TEST(PackageLists, PartsListWithMorePartsThanItsCountKeepsEachPartsData)
{
    std::vector<kzr_test::ServerPartSpec> parts;
    // The ids fall from 0x100 to 0xD9, so each insert goes to the front and moves the parts
    // already held. Sizes rise with i, which makes each one unique.
    for (std::uint32_t i = 0; i < 40; ++i)
        parts.push_back({0x100 - i, 0, 1, PartData(i, 10 + i)}); // each before the ones already read
    Bytes bytes = kzr_test::PartsListBytes(parts);
    for (int i = 0; i < 4; ++i)
        bytes[12 + static_cast<std::size_t>(i)] = 0; // the count says none
    CKZRQJ2025Package p;
    p.SetPaths(FolderOf("uncounted"), true, u"", u"");
    ASSERT_TRUE(p.load_partslist(bytes.data(), bytes.size()));
    ASSERT_EQ(p.GetServerParts().size(), 40u);
    for (const ServerPart& part : p.GetServerParts()) {
        // Works the size back from the id: part 0xFE was made with i = 2 and must have 12 bytes.
        // Data that landed on a neighbouring part would give a different size.
        EXPECT_EQ(part.size, 10 + (0x100 - part.partId)) << part.partId;
        EXPECT_EQ(part.files.size(), 1u) << part.partId;
    }
}

// The directory joins four hex digits of the sub id with the part id, its low byte cleared: 0x1234
// gives 0000 and 1200. The file name holds the sub id, a 1 and four hex digits of the part id, so
// sub id 5 with part 0x21 ends in 510021.
TEST(PackageLists, PartUrlsAndScrambleSeed)
{
    EXPECT_EQ(kzr_test::PartResourcePath(0x1234, 0), "data/00001200/pt0000011234.dat");
    EXPECT_EQ(kzr_test::PartResourcePath(0x21, 5), "data/00050000/pt0000510021.dat");
    EXPECT_EQ(PartScrambleSeed(0x21, 5), 5u * 0x10000u + 0x21u);
    // The seed is a 32-bit sum that wraps, not a bitwise join: 0xFFFF0000 + 0xFFFFFFFF leaves
    // 0xFFFEFFFF, where an OR would give 0xFFFFFFFF.
    EXPECT_EQ(PartScrambleSeed(0xFFFFFFFFu, 0xFFFFu), 0xFFFEFFFFu);
    Bytes data = PartData(3, 300);
    const Bytes original = data;
    UnscramblePartBytes(PartScrambleSeed(0x21, 5), data.data(), data.size());
    EXPECT_NE(data, original);
    // The same call with the same seed undoes itself, so one function serves both directions. The
    // check before it makes sure that the first call changed the bytes at all.
    UnscramblePartBytes(PartScrambleSeed(0x21, 5), data.data(), data.size());
    EXPECT_EQ(data, original);
}

// [SECTION] Install passes against the test server

class PackageServerTest : public OnlineServerTest {
protected:
    // The base must run first, since the server's root is read from it. The folder is emptied once
    // per test and not per start, so several starts in one test act as successive runs of one
    // installation.
    void SetUp() override
    {
        OnlineServerTest::SetUp();
        m_www = m_server.Root();
        m_folder = FolderOf("packages");
    }

    // Packages and parts are given separately, so a test can publish a parts list that is newer
    // than what the packages refer to.
    void Publish(const std::vector<ServerPackageSpec>& packages, const std::vector<ServerPartSpec>& parts)
    {
        ASSERT_TRUE(kzr_test::WritePackageServer(m_www, packages, parts));
    }

    // A copy of the results, because the manager that made them is gone when the start returns.
    // The steps count the calls that reported progress; the call that ends the pass is not among
    // them.
    struct Pass {
        bool queued = false;
        int steps = 0;
        bool failed = false;
        bool checked = false;
        std::vector<PackEntry> packages;
        std::vector<PartEntry> parts;
    };

    // One start-up of the program: init, then the install pass as the
    // main window drives it. `stepLimit` stops the steps early.
    Pass Start(const std::u16string& server, int stepLimit = 1000)
    {
        // A new manager for each start, so one run learns about the previous one from the folder
        // and the registry settings alone, as a restarted program would.
        CKZRQJ2025Package p;
        Configure(p, m_folder, server);
        Pass pass;
        p.QJPackageInit();
        pass.queued = p.BeginPackageInstall(true);
        int done = 0, total = 0;
        if (pass.queued)
            while (pass.steps < stepLimit && p.PackageInstallStep(done, total))
                ++pass.steps;
        // Called even when nothing was queued, because it closes the pass. It returns true for a
        // failed pass, not for a successful one.
        pass.failed = p.EndPackageInstall();
        pass.checked = p.WerePackagesChecked();
        pass.packages = p.GetPackages();
        pass.parts = p.GetParts();
        return pass;
    }

    Pass Start() { return Start(Https("/")); }

    // The same start with the pass that never waits: the test thread waits
    // for the wake instead, or, when `whileWaiting` returns true for a
    // waiting step, goes on at once (it cancelled the pass).
    struct WakeCounter {
        std::mutex mutex;
        std::condition_variable signal;
        // A counter instead of a flag: the waiting side compares it with the value it saw earlier,
        // so nothing needs resetting and a wake can't be cleared by mistake.
        int count = 0;
    };
    Pass StartWithoutWaiting(const std::u16string& server,
                             const std::function<bool(CKZRQJ2025Package&)>& whileWaiting = {})
    {
        CKZRQJ2025Package p;
        Configure(p, m_folder, server);
        // The callback shares ownership of the counter, so a wake that comes late, from another
        // thread, still finds a valid mutex after this function has returned.
        auto wake = std::make_shared<WakeCounter>();
        p.ReadInstalledLists();
        p.BeginPass(true, [wake] {
            std::lock_guard<std::mutex> lock(wake->mutex);
            ++wake->count;
            wake->signal.notify_all();
        });
        Pass pass;
        for (;;) {
            int seen = 0;
            {
                std::lock_guard<std::mutex> lock(wake->mutex);
                // Must be read before RunPass. If a request ends between RunPass reporting a wait
                // and the wait below, the count has already moved, say from 3 to 4, and the wait
                // returns at once; read afterwards, that wake would be lost and the test would
                // hang.
                seen = wake->count;
            }
            const CKZRQJ2025Package::PassStep step = p.RunPass();
            if (step == CKZRQJ2025Package::PassStep::kDone)
                break;
            if (step == CKZRQJ2025Package::PassStep::kRan) {
                // This way of driving the pass has no BeginPackageInstall result to look at, so
                // reaching the parts phase stands for parts having been queued. Once set, it stays
                // set for the rest of the pass.
                pass.queued = pass.queued || p.GetPassPhase() == CKZRQJ2025Package::PassPhase::kParts;
                continue;
            }
            ++waits;
            // After a cancel the stalled request may bring no further wake, so the loop goes
            // straight back to RunPass to let the pass finish.
            if (whileWaiting && whileWaiting(p))
                continue;
            std::unique_lock<std::mutex> lock(wake->mutex);
            wake->signal.wait(lock, [&] { return wake->count != seen; });
        }
        pass.failed = p.EndPackageInstall();
        pass.checked = p.WerePackagesChecked();
        pass.packages = p.GetPackages();
        pass.parts = p.GetParts();
        cancelled = p.WasPassCancelled();
        return pass;
    }

    // Adds up over all calls in one test and is not reset, whereas the cancelled flag below is
    // replaced by each call. A test that expects an exact number of waits must make a single call.
    int waits = 0;
    bool cancelled = false;

    // Sub id 0 means a structure, kept in qjstruct; any other sub id belongs to qjtrain. Tests
    // that write stored parts themselves follow the same split.
    Bytes Stored(std::uint32_t id, std::uint32_t subId) const
    {
        return GetEntry(m_folder + (subId ? u"qjtrain" : u"qjstruct"), id, subId);
    }

    std::string m_www;
    std::u16string m_folder;
};

// The version goes into the seed, so a new version of a part has other bytes: 0x40 gives seed 192
// + 2 = 194 for version 2 and 195 for version 3.
ServerPartSpec Part(std::uint32_t id, std::uint32_t subId, std::uint32_t version, std::size_t size = 3000)
{
    return {id, subId, version, PartData(id * 3 + subId + version, size)};
}

ServerPackageSpec Package(std::uint32_t id, const std::vector<ServerPartSpec>& parts)
{
    ServerPackageSpec p{id, 1, {}};
    for (const ServerPartSpec& s : parts)
        p.refs.push_back({s.partId, s.subId, s.version});
    return p;
}

TEST_F(PackageServerTest, FirstStartInstallsTheStarterPackage)
{
    const std::vector<ServerPartSpec> parts = {Part(0x1234, 0, 1), Part(0x2001, 0, 1), Part(0x21, 5, 1)};
    Publish({Package(5000, parts)}, parts);
    const Pass pass = Start();
    EXPECT_TRUE(pass.queued);
    // One step per downloaded part. The folder holds no lists at this point, so package 5000 was
    // added by the manager itself.
    EXPECT_EQ(pass.steps, 3);
    EXPECT_FALSE(pass.failed);
    EXPECT_TRUE(pass.checked);
    for (const ServerPartSpec& s : parts)
        EXPECT_EQ(Stored(s.partId, s.subId), s.data) << s.partId;
    ASSERT_EQ(pass.packages.size(), 1u);
    EXPECT_EQ(pass.packages[0].packageId, 5000u);
    EXPECT_EQ(pass.packages[0].value, 1u);
    EXPECT_EQ(pass.packages[0].installTime, kNow);
    ASSERT_EQ(pass.parts.size(), 3u);
    for (const PartEntry& e : pass.parts) {
        EXPECT_EQ(e.installTime, kNow);
        EXPECT_EQ(e.size, 3000u);
    }
    // Two parts have sub id 0 and one has sub id 5, which gives the structure and train counts
    // kept in the settings.
    EXPECT_EQ(RegReadDword(kAppSettingsSubKey, u"t_str", 0), 2u);
    EXPECT_EQ(RegReadDword(kAppSettingsSubKey, u"t_train", 0), 1u);

    // Both lists were written; the next start finds nothing to do.
    const Pass again = Start();
    EXPECT_FALSE(again.queued);
    EXPECT_EQ(again.parts.size(), 3u);
}

TEST_F(PackageServerTest, NewerServerVersionIsDownloadedAgain)
{
    const std::vector<ServerPartSpec> v2 = {Part(0x40, 0, 2), Part(0x41, 0, 2)};
    Publish({Package(5000, v2)}, v2);
    Start();
    const std::vector<ServerPartSpec> v3 = {Part(0x40, 0, 3), v2[1]};
    ASSERT_NE(v3[0].data, v2[0].data);
    // The package still refers to version 2 of both parts; the newer number is in the server's
    // parts list alone, and that is enough to fetch 0x40 again. 0x41 has the same version on both
    // sides and is left, hence the single step.
    Publish({Package(5000, v2)}, v3);
    const Pass pass = Start();
    EXPECT_EQ(pass.steps, 1);
    EXPECT_EQ(Stored(0x40, 0), v3[0].data);
    EXPECT_EQ(pass.parts[0].version, 3u);
    CVDisk store;
    const VDiskEntry* e = FindStored(store, m_folder + u"qjstruct", 0x40, 0);
    ASSERT_NE(e, nullptr);
    // The version is kept in the store's own entry as well as in the parts list, and a new
    // download must update both.
    EXPECT_EQ(e->version, 3u);
}

TEST_F(PackageServerTest, OrphanPartIsDeletedAndListedOnesStay)
{
    const std::vector<ServerPartSpec> parts = {Part(0x50, 0, 1), Part(0x22, 3, 1)};
    Publish({Package(5000, parts)}, parts);
    Start();
    // Neither part is listed by a package, and one goes into each store, since both stores have to
    // be searched for orphans.
    PutEntry(m_folder + u"qjstruct", 0x99, 0, PartData(9, 100), 1);
    PutEntry(m_folder + u"qjtrain", 0x98, 4, PartData(8, 100), 1);
    const Pass pass = Start();
    EXPECT_TRUE(Stored(0x99, 0).empty());
    EXPECT_TRUE(Stored(0x98, 4).empty());
    EXPECT_EQ(Stored(0x50, 0), parts[0].data);
    EXPECT_EQ(Stored(0x22, 3), parts[1].data);
    EXPECT_EQ(pass.parts.size(), 2u);

    // A package of structures only: the train store that was never made
    // does not keep the orphans.
    const std::vector<ServerPartSpec> structures = {Part(0x51, 0, 1)};
    m_folder = FolderOf("structures-only");
    Publish({Package(5000, structures)}, structures);
    Start();
    PutEntry(m_folder + u"qjstruct", 0x99, 0, PartData(9, 100), 1);
    Start();
    EXPECT_TRUE(Stored(0x99, 0).empty());
    EXPECT_EQ(Stored(0x51, 0), structures[0].data);
}

TEST_F(PackageServerTest, EmptyStoredEntryIsReplaced)
{
    const std::vector<ServerPartSpec> parts = {Part(0x60, 0, 4), Part(0x61, 2, 4)};
    Publish({Package(5000, parts)}, parts);
    Start();
    for (const ServerPartSpec& s : parts) {
        const std::u16string base = m_folder + (s.subId ? u"qjtrain" : u"qjstruct");
        CVDisk store;
        store.Open(base, nullptr);
        ASSERT_TRUE(store.DeleteData(s.partId, s.subId));
        // The entry carries the right version but no bytes, so comparing versions would take it
        // for installed. The size has to be looked at too.
        ASSERT_TRUE(store.SaveData(s.partId, s.subId, nullptr, 0, s.version, nullptr));
        ASSERT_TRUE(store.Close(nullptr));
    }
    const Pass pass = Start();
    EXPECT_EQ(pass.steps, 2);
    for (const ServerPartSpec& s : parts)
        EXPECT_EQ(Stored(s.partId, s.subId), s.data) << s.partId;
    EXPECT_FALSE(Start().queued) << "a replaced entry is not downloaded again";
}

TEST_F(PackageServerTest, FailedDownloadsAreSkippedWithinOneStep)
{
    BootLogCapture log;
    const std::vector<ServerPartSpec> parts = {Part(0x70, 0, 1), Part(0x71, 0, 1), Part(0x72, 0, 1)};
    Publish({Package(5000, parts)}, parts);
    // The first part is missing on the server, the second damaged.
    std::filesystem::remove(std::filesystem::path(m_www) / kzr_test::PartResourcePath(0x70, 0));
    Bytes damaged = kzr_test::ScrambledPart(parts[1]);
    // Flips one bit and keeps the length, so the size check passes and the MD5 check has to catch
    // it.
    damaged[10] ^= 1;
    ASSERT_TRUE(kzr_test::WriteServerFile(std::filesystem::path(m_www) / kzr_test::PartResourcePath(0x71, 0), damaged));

    CKZRQJ2025Package p;
    Configure(p, m_folder, Https("/"));
    p.QJPackageInit();
    ASSERT_TRUE(p.BeginPackageInstall(true));
    int done = 0, total = 0;
    // One step passes over the two parts that fail and returns after storing the third, so done is
    // 1 of 3. Because the queue ended with a success, the pass as a whole does not count as
    // failed.
    EXPECT_TRUE(p.PackageInstallStep(done, total));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(total, 3);
    EXPECT_TRUE(p.IsInstallDone());
    EXPECT_FALSE(p.PackageInstallStep(done, total));
    EXPECT_FALSE(p.EndPackageInstall());
    EXPECT_TRUE(log.Has("send_getparts MD5 error"));
    EXPECT_TRUE(log.Has("error : send_getparts [-102]"));
    EXPECT_TRUE(log.Has("error : send_getparts [-1]"));
    EXPECT_TRUE(Stored(0x70, 0).empty());
    EXPECT_TRUE(Stored(0x71, 0).empty());
    EXPECT_EQ(Stored(0x72, 0), parts[2].data);
    // The two that failed keep install time 0 and are queued next time.
    ASSERT_EQ(p.GetParts().size(), 3u);
    EXPECT_EQ(p.GetParts()[0].installTime, 0u);
    EXPECT_EQ(p.GetParts()[2].installTime, kNow);

    // When the last part of the queue fails, the step fails the pass.
    std::filesystem::remove(std::filesystem::path(m_www) / kzr_test::PartResourcePath(0x71, 0));
    const Pass last = Start();
    EXPECT_TRUE(last.queued);
    // Just the two parts without an install time are queued, and both are now missing on the
    // server. No part is stored, so no step reports progress and the pass fails.
    EXPECT_EQ(last.steps, 0);
    EXPECT_TRUE(last.failed);
}

TEST_F(PackageServerTest, PartThatCouldNotBeStoredIsNotMarkedInstalled)
{
    const std::vector<ServerPartSpec> parts = {Part(0x75, 0, 1)};
    Publish({Package(5000, parts)}, parts);
    CKZRQJ2025Package p;
    Configure(p, m_folder, Https("/"));
    // The disk is full.
    p.GetPartStores().GetStructureStore().SetWriteProbe([] { return false; });
    p.QJPackageInit();
    ASSERT_TRUE(p.BeginPackageInstall(true));
    int done = 0, total = 0;
    EXPECT_FALSE(p.PackageInstallStep(done, total));
    EXPECT_TRUE(p.EndPackageInstall());
    ASSERT_EQ(p.GetParts().size(), 1u);
    // The download itself worked, but the time may be set only after the store has accepted the
    // bytes. With a time set, the next start would take the part for installed and would not fetch
    // it.
    EXPECT_EQ(p.GetParts()[0].installTime, 0u);
    p.GetPartStores().GetStructureStore().SetWriteProbe(nullptr);
    EXPECT_TRUE(Start().queued) << "queued again in the next run";
    EXPECT_EQ(Stored(0x75, 0), parts[0].data);
}

TEST_F(PackageServerTest, ShortPartIsRefusedWithBothSizes)
{
    BootLogCapture log;
    const std::vector<ServerPartSpec> parts = {Part(0x80, 0, 1, 500)};
    Publish({Package(5000, parts)}, parts);
    Bytes shortPart = kzr_test::ScrambledPart(parts[0]);
    shortPart.pop_back();
    ASSERT_TRUE(
        kzr_test::WriteServerFile(std::filesystem::path(m_www) / kzr_test::PartResourcePath(0x80, 0), shortPart));
    EXPECT_TRUE(Start().failed);
    EXPECT_TRUE(log.Has("send_getparts size error : org 500 : 499"));
    EXPECT_TRUE(Stored(0x80, 0).empty());
}

TEST_F(PackageServerTest, StartsThatCannotCheckThePackagesLoseNoPart)
{
    const std::vector<ServerPartSpec> a = {Part(0x90, 0, 1), Part(0x23, 6, 1)};
    const std::vector<ServerPartSpec> b = {Part(0x91, 0, 1), Part(0x24, 6, 1)};
    std::vector<ServerPartSpec> all = a;
    all.insert(all.end(), b.begin(), b.end());
    Publish({Package(5000, a), Package(7000, b)}, all);
    // Package 7000 came from the installer.
    Bytes waiting;
    for (std::uint32_t v : {1u, 7000u, 1u})
        AppendU32(waiting, v);
    PutEntry(m_folder + u"qjdata", 500, 0, waiting);
    ASSERT_TRUE(Start().checked);
    const std::filesystem::path folder(m_folder);
    // Compares the raw index and data files instead of single entries, so even a rewrite that
    // leaves each part readable counts as a change.
    const std::string stores[] = {FileBytes(folder / "qjstruct.vdix"), FileBytes(folder / "qjstruct.vdsd"),
                                  FileBytes(folder / "qjtrain.vdix"), FileBytes(folder / "qjtrain.vdsd")};
    ASSERT_FALSE(stores[1].empty());

    const std::filesystem::path pack7000 = std::filesystem::path(m_www) / kzr_test::PackPartsResourceName(7000);
    const std::string html = "<!DOCTYPE html><html><body>maintenance</body></html>";
    const struct {
        const char* what;
        std::function<void()> prepare;
        bool offline;
    } cases[] = {
        {"offline", [] {}, true},
        {"one package list 404", [&] { std::filesystem::remove(pack7000); }, false},
        {"one package list an HTML page", [&] { kzr_test::WriteServerFile(pack7000, Bytes(html.begin(), html.end())); },
         false},
    };
    // The cases build on each other: the second removes the package's list from the server and the
    // third puts an HTML page in its place. Stores and lists must come through all three starts
    // unchanged, with the two parts of each package still listed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        const Pass pass = c.offline ? Start(u"https://127.0.0.1:1/") : Start();
        EXPECT_FALSE(pass.checked);
        EXPECT_FALSE(pass.failed && !pass.queued);
        EXPECT_EQ(FileBytes(folder / "qjstruct.vdix"), stores[0]);
        EXPECT_EQ(FileBytes(folder / "qjstruct.vdsd"), stores[1]);
        EXPECT_EQ(FileBytes(folder / "qjtrain.vdix"), stores[2]);
        EXPECT_EQ(FileBytes(folder / "qjtrain.vdsd"), stores[3]);
        EXPECT_EQ(pass.parts.size(), 4u);
    }
}

TEST_F(PackageServerTest, DamagedStoredListDeletesNothing)
{
    const std::vector<ServerPartSpec> parts = {Part(0xA0, 0, 1), Part(0x25, 2, 1)};
    Publish({Package(5000, parts)}, parts);
    Start();
    PutEntry(m_folder + u"qjstruct", 0xA1, 0, PartData(1, 50), 1);
    Bytes cut = GetEntry(m_folder + u"qjdata", 100, 0);
    // Without its last 8 bytes the list no longer reaches its end item, so reading it throws. The
    // server answers normally here, which leaves the stored list as the one reason why the pass
    // may not count as checked.
    cut.resize(cut.size() - 8);
    PutEntry(m_folder + u"qjdata", 100, 0, cut);
    const Pass pass = Start();
    EXPECT_FALSE(pass.checked);
    EXPECT_EQ(Stored(0xA1, 0), PartData(1, 50)) << "kept while the stored list was damaged";
    EXPECT_EQ(Stored(0xA0, 0), parts[0].data);
}

TEST_F(PackageServerTest, PassThatNeverWaitsInstallsWhatTheWaitingPassDoes)
{
    const std::vector<ServerPartSpec> parts = {Part(0x1234, 0, 1), Part(0x2001, 0, 1), Part(0x21, 5, 1)};
    Publish({Package(5000, parts)}, parts);
    const Pass pass = StartWithoutWaiting(Https("/"));
    // Two server lists, one package's parts list and three parts.
    EXPECT_EQ(waits, 6);
    EXPECT_TRUE(pass.queued);
    EXPECT_FALSE(pass.failed);
    EXPECT_TRUE(pass.checked);
    for (const ServerPartSpec& s : parts)
        EXPECT_EQ(Stored(s.partId, s.subId), s.data) << s.partId;
    ASSERT_EQ(pass.parts.size(), 3u);
    for (const PartEntry& e : pass.parts)
        EXPECT_EQ(e.installTime, kNow);
    EXPECT_EQ(RegReadDword(kAppSettingsSubKey, u"t_str", 0), 2u);
    EXPECT_FALSE(Start().queued) << "the lists were written as the waiting pass writes them";
}

TEST_F(PackageServerTest, StalledRequestIsStoppedAndNothingIsLost)
{
    const std::vector<ServerPartSpec> first = {Part(0xB0, 0, 1), Part(0x26, 3, 1)};
    Publish({Package(5000, first)}, first);
    ASSERT_TRUE(Start().checked);
    // A part no package lists any more: only a pass that checked every
    // list may delete it.
    PutEntry(m_folder + u"qjstruct", 0xB9, 0, PartData(9, 100), 1);
    std::vector<ServerPartSpec> second = first;
    second.push_back(Part(0xB1, 0, 1));
    Publish({Package(5000, second)}, second);
    // The marker file beside the new part makes the server hold back its answer. It is put in
    // place before each cancelled pass.
    const std::filesystem::path stalledPart = std::filesystem::path(m_www) /
                                              (kzr_test::PartResourcePath(0xB1, 0) + ".stall");

    const struct {
        const char* what;
        std::u16string server;
        CKZRQJ2025Package::PassPhase stallsIn;
        bool listsChecked;
    } cases[] = {
        {"the server's package list", Https("/stall/"), CKZRQJ2025Package::PassPhase::kPackList, false},
        {"a part", Https("/"), CKZRQJ2025Package::PassPhase::kParts, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(kzr_test::WriteServerFile(stalledPart, {}));
        int stopped = 0;
        const Pass pass = StartWithoutWaiting(c.server, [&](CKZRQJ2025Package& p) {
            // The stalled request is the one whose end never comes (the
            // new part is the only one queued).
            if (p.GetPassPhase() != c.stallsIn)
                return false;
            ++stopped;
            p.CancelPass();
            return true;
        });
        // One cancel must be enough: a second wait in the same phase would call the function again
        // and raise the count to 2.
        EXPECT_EQ(stopped, 1);
        EXPECT_TRUE(cancelled);
        EXPECT_FALSE(pass.failed) << "stopping is not a failed download";
        EXPECT_EQ(pass.checked, c.listsChecked);
        EXPECT_TRUE(Stored(0xB1, 0).empty());
        EXPECT_EQ(Stored(0xB0, 0), first[0].data);
        EXPECT_EQ(Stored(0x26, 3), first[1].data);
        if (c.listsChecked) {
            EXPECT_TRUE(Stored(0xB9, 0).empty()) << "every list arrived before the stop";
            PutEntry(m_folder + u"qjstruct", 0xB9, 0, PartData(9, 100), 1);
        } else {
            EXPECT_EQ(Stored(0xB9, 0), PartData(9, 100)) << "kept: the lists did not arrive";
        }
        // The part that was not downloaded comes with the next start.
        std::filesystem::remove(stalledPart);
        const Pass next = Start();
        EXPECT_TRUE(next.checked);
        EXPECT_EQ(Stored(0xB1, 0), second[2].data);
        // Back to the first state for the next case.
        Publish({Package(5000, first)}, first);
        ASSERT_TRUE(Start().checked);
        PutEntry(m_folder + u"qjstruct", 0xB9, 0, PartData(9, 100), 1);
        Publish({Package(5000, second)}, second);
    }
}

} // namespace
