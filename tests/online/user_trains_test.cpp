// User-made trains: the ids each train gets, shared sounds, the stored copy
// and the list file, refusing damaged files and list entries, deleting,
// and loading into the train parts library.
#include "online/user_trains.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/app/app_base.h"
#include "core/io/file_paths.h"
#include "core/math/md5.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/train_parts.h"
#include "support/file_bytes.h"
#include "support/test_home.h"
#include "support/user_train_file.h"

namespace {

using kzr_test::UserTrainSpec;

// Each test gets a folder of its own and an empty list pointed at it. The train parts library is
// not part of the fixture but is reached through PartsCatalog(), so it outlives a test and has to
// be emptied on both sides of it.
class UserTrains : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Static, because the test framework builds a new fixture object for each test. A plain
        // member would start over and give every test the folder user_trains_1, with the files of
        // the test before still in it.
        static int n = 0;
        folder = kzr_test::TestFile("user_trains_" + std::to_string(++n));
        std::filesystem::create_directories(folder);
        // The folder is handed over with its closing slash. Together with the suffix below it
        // leads to the list file the tests look for, usertrQJU1.xml.
        list.SetDataFolder(kzr_test::ToU16(folder) + u"/");
        list.SetSuffix(u"U1");
        // Adding depends on this limit: with a maximum of 0 the list refuses new trains, as
        // RefusedAddsSayWhy shows.
        list.SetMaxCount(CUserTrainList::kLoggedInMaximum);
        PartsCatalog().GetTrainPartsLibrary().Clear();
    }
    void TearDown() override { PartsCatalog().GetTrainPartsLibrary().Clear(); }

    std::u16string WriteTrain(const std::string& name, const UserTrainSpec& spec, std::uint32_t seed = 77)
    {
        const auto path = folder / name;
        kzr_test::WriteFileBytes(path, kzr_test::UserTrainFile(spec, seed));
        return kzr_test::ToU16(path);
    }

    // Takes the short way in: the payload goes straight from memory to the list, with no train
    // file on disk. Tests that need the stored copy, the written list or the loaded parts go
    // through WriteTrain and AddTrainFile instead. Returns null when the list refuses the train;
    // the reason is then in GetLastRefusal.
    const UserTrainInfo* Register(const UserTrainSpec& spec)
    {
        const std::vector<std::uint8_t> payload = kzr_test::UserTrainPayload(spec);
        return list.Register(payload.data(), payload.size());
    }

    std::filesystem::path folder;
    CUserTrainList list;
};

// Sets only the three names and leaves the rest of the spec at its defaults. The default guide
// text shows up in the ids: A, S and n1 give the idstr "ASn1説明".
UserTrainSpec Spec(const char16_t* maker, const char16_t* series, const char16_t* name)
{
    UserTrainSpec s;
    s.maker = maker;
    s.series = series;
    s.name = name;
    return s;
}

} // namespace

// A kind id (kid) belongs to a pair of maker and series, handed out from 0xF000 in order of first
// appearance; the train id (tid) counts from 1 within it. So B/S gets 0xF001 and A/T gets 0xF002,
// while the last case returns to A/S and becomes number 3 of 0xF000.
TEST_F(UserTrains, IdsFollowMakerAndSeriesAndReRegisteringKeepsThem)
{
    struct Case {
        const char16_t *maker, *series, *name;
        std::uint32_t kid, tid;
    };
    const Case cases[] = {
        {u"A", u"S", u"n1", 0xF000, 1}, {u"A", u"S", u"n2", 0xF000, 2}, {u"B", u"S", u"n1", 0xF001, 1},
        {u"A", u"T", u"n1", 0xF002, 1}, {u"A", u"S", u"n3", 0xF000, 3},
    };
    for (const Case& c : cases) {
        const UserTrainInfo* e = Register(Spec(c.maker, c.series, c.name));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kid, c.kid);
        EXPECT_EQ(e->tid, c.tid);
        // The gid packs both ids into 32 bits, kind in the upper half: 0xF000 and 2 give
        // 0xF0000002. The unsigned factor keeps the product out of signed overflow.
        EXPECT_EQ(e->gid, c.kid * 0x10000u + c.tid);
    }
    EXPECT_EQ(list.Entries()[0].gid, 0xF0000001u);
    EXPECT_EQ(std::u16string(list.Entries()[0].idstr), u"ASn1説明");

    // The same maker, series, name and guide again with other bytes.
    UserTrainSpec changed = Spec(u"A", u"S", u"n2");
    // A sound is not part of the identity, so this changes the payload and its digest while the
    // idstr stays equal.
    changed.sounds = {{0x1201, {1, 2, 3}}};
    const std::vector<std::uint8_t> payload = kzr_test::UserTrainPayload(changed);
    const UserTrainInfo* again = list.Register(payload.data(), payload.size());
    ASSERT_NE(again, nullptr);
    // Still five: the entry was replaced where it stood and kept its ids, so a layout that refers
    // to the gid goes on finding the train. Only the md5 follows the new bytes.
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(again->gid, 0xF0000002u);
    const MD5 md5(payload.data(), payload.size());
    EXPECT_STREQ(again->md5, md5.hexdigest());
}

// Sound ids run from 0x7F000000 in the order new contents turn up. The bytes 1, 2, 3 arrive under
// tag 0x1202 in the first train and 0x1201 in the second, yet both get 0x7F000000; 9, 9 becomes
// 0x7F000001 and 4 becomes 0x7F000002. Four sounds thus leave three entries, and the tag decides
// only which slot of waves holds the id.
TEST_F(UserTrains, EqualSoundsShareOneEntryAndEachTagHasItsSlot)
{
    UserTrainSpec first = Spec(u"A", u"S", u"n1");
    first.sounds = {{0x1202, {1, 2, 3}}, {0x1220, {9, 9}}};
    UserTrainSpec second = Spec(u"B", u"S", u"n1");
    second.sounds = {{0x1201, {1, 2, 3}}, {0x1223, {4}}};
    // Entries are copied out here, so the checks on the first do not depend on its pointer staying
    // good through the second Register.
    const UserTrainInfo a = *Register(first);
    const UserTrainInfo b = *Register(second);
    EXPECT_EQ(a.waves[kSoundWaveK], 0x7F000000u);
    EXPECT_EQ(a.waves[kSoundWaveK2], 0x7F000001u);
    EXPECT_EQ(b.waves[kSoundWaveB], 0x7F000000u);
    EXPECT_EQ(b.waves[kSoundWaveDr2], 0x7F000002u);
    ASSERT_EQ(list.Sounds().size(), 3u);
    EXPECT_EQ(list.Sounds()[0].size, 3u);

    ASSERT_TRUE(list.WriteList());
    const std::string xml = kzr_test::ReadFileBytes(folder / "usertrQJU1.xml");
    // The list file holds ids in decimal: 2130706433 is 0x7F000001, and 4026531841 below is
    // 0xF0000001.
    EXPECT_NE(xml.find("<wavek2>2130706433</wavek2>"), std::string::npos);
    EXPECT_NE(xml.find("<gid>4026531841</gid>"), std::string::npos);
    // A second list with the same folder and suffix finds the same file, so what it holds can only
    // have come from disk.
    CUserTrainList read;
    read.SetDataFolder(list.GetDataFolder());
    read.SetSuffix(u"U1");
    read.SetMaxCount(10);
    ASSERT_TRUE(read.ReadList());
    ASSERT_EQ(read.Count(), 2);
    EXPECT_EQ(read.Entries()[0].gid, 0xF0000001u);
    EXPECT_EQ(read.Entries()[0].waves[kSoundWaveK2], 0x7F000001u);
    EXPECT_STREQ(read.Entries()[1].md5, list.Entries()[1].md5);
    EXPECT_EQ(std::u16string(read.Entries()[1].idstr), std::u16string(list.Entries()[1].idstr));
    EXPECT_EQ(read.Sounds().size(), 3u);
}

TEST_F(UserTrains, CutOrLyingFilesAreRefusedWhole)
{
    UserTrainSpec spec;
    spec.sounds = {{0x1202, {1, 2, 3, 4}}};
    const std::vector<std::uint8_t> payload = kzr_test::UserTrainPayload(spec);
    // The untouched payload must register first; otherwise the refusals below could come from a
    // spec that was bad to begin with. Clearing afterwards lets the closing checks show that no
    // refused file left an entry or a sound behind.
    ASSERT_NE(list.Register(payload.data(), payload.size()), nullptr);
    list.Clear();
    // Tries every shorter length from 0 up, which includes cuts that fall exactly between two
    // items and leave only whole ones.
    for (std::size_t cut = 0; cut < payload.size(); ++cut) {
        ASSERT_EQ(list.Register(payload.data(), cut), nullptr) << cut;
        EXPECT_EQ(list.GetLastRefusal(), UserTrainRefusal::Damaged);
    }
    // Lengths that run past the data: the first item's, the sound's count,
    // a name item shorter than its text.
    auto patched = [&](std::size_t at, std::uint32_t value) {
        // Works on a copy, so each damaged payload differs from the good one in a single field.
        std::vector<std::uint8_t> p = payload;
        // Lengths are stored low byte first: the value 5 is written as 05 00 00 00.
        for (int i = 0; i < 4; ++i)
            p[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        return p;
    };
    // The walk must find both tags, because nameAt - 4 below steps back from the item's data to
    // its length field.
    std::size_t soundAt = 0, nameAt = 0;
    WalkTrainItems(payload.data(), payload.size(), [&](const TrainItem& item) {
        if (item.tag == 0x1202)
            soundAt = item.offset;
        if (item.tag == 0x1004)
            nameAt = item.offset;
        return true;
    });
    // The sound really has 4 bytes, so a count of 5 is wrong by just one, while 0xFFFFFFFF would
    // wrap a 32-bit sum of offset and count.
    for (const std::vector<std::uint8_t>& bad : {patched(4, 0xFFFFFFF0u), patched(soundAt + 4, 5),
                                                 patched(soundAt + 4, 0xFFFFFFFFu), patched(nameAt - 4, 2)}) {
        // The short name item's bytes follow as items of their own.
        EXPECT_EQ(list.Register(bad.data(), bad.size()), nullptr);
    }
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.Sounds().empty());
}

TEST_F(UserTrains, AFileWithoutNameOrMakerIsRefused)
{
    EXPECT_EQ(Register(Spec(u"", u"S", u"n")), nullptr);
    EXPECT_EQ(list.GetLastRefusal(), UserTrainRefusal::NoNameOrMaker);
    EXPECT_EQ(Register(Spec(u"A", u"S", u"")), nullptr);
    // An empty series is allowed; only maker and name are required.
    EXPECT_NE(Register(Spec(u"A", u"", u"n")), nullptr);
}

TEST_F(UserTrains, AddingStoresTheCopyByMd5WritesTheListAndLoadsTheParts)
{
    const std::u16string path = WriteTrain("a.k5t", Spec(u"A", u"S", u"n1"), 0xDEADBEEF);
    const UserTrainInfo* e = list.AddTrainFile(path);
    ASSERT_NE(e, nullptr);
    // The copy is named after the digest, not after the file the user picked, and holds the same
    // bytes as that file.
    const std::filesystem::path copy = folder / "userdataQJ" / (std::string(e->md5) + ".k5t");
    EXPECT_EQ(kzr_test::ReadFileBytes(copy), kzr_test::ReadFileBytes(folder / "a.k5t"));
    EXPECT_TRUE(std::filesystem::exists(folder / "usertrQJU1.xml"));
    CKZRTrainParts* parts = PartsCatalog().GetTrainPartsLibrary().FindTrainKey(0xF0000001u);
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->typeId, 0xF000u);
    EXPECT_EQ(parts->trainId, 1u);

    // The stored copy comes back with this installation's ids in it.
    std::vector<std::uint8_t> payload;
    // The disk copy was just found equal to the source file, so the ids are checked in what
    // ReadTrainFile hands out, not in the stored bytes.
    ASSERT_TRUE(list.ReadTrainFile(*e, payload));
    std::uint32_t kid = 0, tid = 0;
    WalkTrainItems(payload.data(), payload.size(), [&](const TrainItem& item) {
        // Two bytes, low one first: 00 F0 reads as 0xF000. Tag 0x1002 carries the train id and
        // 0x1007 the kind id.
        if (item.tag == 0x1002)
            tid = payload[item.offset] | payload[item.offset + 1] << 8;
        if (item.tag == 0x1007)
            kid = payload[item.offset] | payload[item.offset + 1] << 8;
        return true;
    });
    EXPECT_EQ(kid, 0xF000u);
    EXPECT_EQ(tid, 1u);
}

TEST_F(UserTrains, RefusedAddsSayWhy)
{
    EXPECT_EQ(list.AddTrainFile(kzr_test::ToU16(folder / "missing.k5t")), nullptr);
    EXPECT_EQ(list.GetLastRefusal(), UserTrainRefusal::Unreadable);
    kzr_test::WriteFileBytes(folder / "short.k5t", std::string(19, 'x'));
    EXPECT_EQ(list.AddTrainFile(kzr_test::ToU16(folder / "short.k5t")), nullptr);
    EXPECT_EQ(list.GetLastRefusal(), UserTrainRefusal::Damaged);
    EXPECT_EQ(list.AddTrainFile(WriteTrain("x.k5t", Spec(u"", u"S", u"n"))), nullptr);
    EXPECT_EQ(list.GetLastRefusal(), UserTrainRefusal::NoNameOrMaker);
    // From here the refusals depend on the limit and not on the file: the first good train fills
    // the list, the next finds it full. Lowering the limit to 0 afterwards stops additions but
    // drops nothing, so the count stays 1.
    list.SetMaxCount(1);
    ASSERT_NE(list.AddTrainFile(WriteTrain("a.k5t", Spec(u"A", u"S", u"n1"))), nullptr);
    EXPECT_EQ(list.AddTrainFile(WriteTrain("b.k5t", Spec(u"A", u"S", u"n2"))), nullptr);
    EXPECT_EQ(list.GetLastRefusal(), UserTrainRefusal::ListFull);
    list.SetMaxCount(0); // nobody logged in
    EXPECT_EQ(list.AddTrainFile(WriteTrain("b.k5t", Spec(u"A", u"S", u"n2"))), nullptr);
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(UserTrains, DeleteRefusesTrainsInUseAndWritesTheListAtOnce)
{
    // Copied, since the entries are needed after Delete has changed the list.
    const UserTrainInfo a = *list.AddTrainFile(WriteTrain("a.k5t", Spec(u"A", u"S", u"n1")));
    const UserTrainInfo b = *list.AddTrainFile(WriteTrain("b.k5t", Spec(u"A", u"S", u"n2")));
    CKZRTrainParts* used = PartsCatalog().GetTrainPartsLibrary().FindTrainKey(b.gid);
    ASSERT_NE(used, nullptr);
    // Stands in for a layout that has the train placed. A count above zero is what makes Delete
    // refuse.
    used->inUseCount = 1;
    EXPECT_FALSE(list.Delete(b.idstr));
    EXPECT_FALSE(list.Delete(u"nobody"));
    ASSERT_TRUE(list.Delete(a.idstr));
    EXPECT_EQ(PartsCatalog().GetTrainPartsLibrary().FindTrainKey(a.gid), nullptr);
    // Nothing here calls WriteList, so a fresh list that sees only b shows that Delete wrote the
    // file itself.
    CUserTrainList read;
    read.SetDataFolder(list.GetDataFolder());
    read.SetSuffix(u"U1");
    read.SetMaxCount(10);
    ASSERT_TRUE(read.ReadList());
    ASSERT_EQ(read.Count(), 1);
    EXPECT_EQ(read.Entries()[0].gid, b.gid);

    // Re-registering the train in use keeps its parts where the layout has them.
    ASSERT_NE(list.AddTrainFile(WriteTrain("b2.k5t", Spec(u"A", u"S", u"n2"), 999)), nullptr);
    // The same object, not merely an equal one: a layout may hold pointers to these parts, which
    // would dangle if they were rebuilt elsewhere.
    EXPECT_EQ(PartsCatalog().GetTrainPartsLibrary().FindTrainKey(b.gid), used);
    used->inUseCount = 0;
}

TEST_F(UserTrains, ListEntriesAreBoundedAndCheckedOnRead)
{
    auto entry = [](std::uint32_t kid, std::uint32_t tid, std::uint32_t gid, const std::string& md5) {
        return "<usertrain><idstr>t" + std::to_string(kid) + "_" + std::to_string(tid) + "</idstr><tid>" +
               std::to_string(tid) + "</tid><kid>" + std::to_string(kid) + "</kid><gid>" + std::to_string(gid) +
               "</gid><name>n</name><maker>m</maker><md5>" + md5 + "</md5></usertrain>\n";
    };
    const std::string md5(32, 'a');
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kzrusertrain>\n";
    xml += entry(0xF000, 2, 0xF0000003u, md5);                   // gid does not add up
    // In 32 bits 0x10000 * 0x10000 + 1 wraps to 1, which is the gid given, so the sum check alone
    // would let this entry pass.
    xml += entry(0x10000, 1, 0x00000001u, md5);                  // kind id past 16 bits
    xml += entry(0xE000, 1, 0xE0000001u, md5);                   // below the user range
    // The md5 names the stored copy, so a path in its place would lead out of the data folder.
    xml += entry(0xF000, 1, 0xF0000001u, "../../etc/passwd.xx"); // not a digest
    // i / 0x8000 stays 0 up to 5000, so these entries are all of kind 0xF000 with numbers 2 to
    // 5001.
    for (std::uint32_t i = 1; i <= 5000; ++i)
        xml += entry(0xF000 + i / 0x8000, 1 + i % 0x8000, (0xF000 + i / 0x8000) * 0x10000u + 1 + i % 0x8000, md5);
    xml += "</kzrusertrain>\n";
    kzr_test::WriteFileBytes(folder / "usertrQJU1.xml", xml);
    // Bad entries are skipped one by one and do not fail the read. The first one kept is number 2,
    // so the four above took no place, and the good ones stop at 4096.
    ASSERT_TRUE(list.ReadList());
    EXPECT_EQ(list.Count(), 4096);
    EXPECT_EQ(list.Entries()[0].gid, 0xF0000002u);
}

TEST_F(UserTrains, KindIdsAndNumbersNeverPassSixteenBits)
{
    // One entry sits at the top of both ranges: 4294967295 is 0xFFFF * 0x10000 + 0xFFFF. New ids
    // follow the highest in use and do not fill gaps, so both additions fail although lower kinds
    // and numbers are free.
    const std::string md5(32, 'b');
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kzrusertrain><usertrain><idstr>x</idstr>"
                      "<tid>65535</tid><kid>65535</kid><gid>4294967295</gid><name>n</name><maker>M</maker>"
                      "<series>S</series><md5>" +
                      md5 + "</md5></usertrain></kzrusertrain>\n";
    kzr_test::WriteFileBytes(folder / "usertrQJU1.xml", xml);
    ASSERT_TRUE(list.ReadList());
    ASSERT_EQ(list.Count(), 1);
    // A new maker would need kind 0x10000; the same series number 0x10000.
    EXPECT_EQ(Register(Spec(u"Other", u"S", u"n")), nullptr);
    EXPECT_EQ(list.GetLastRefusal(), UserTrainRefusal::IdsExhausted);
    EXPECT_EQ(Register(Spec(u"M", u"S", u"n2")), nullptr);
    EXPECT_EQ(list.GetLastRefusal(), UserTrainRefusal::IdsExhausted);
    EXPECT_EQ(list.Count(), 1);
}
