/*
 * Checks how CPartsLibrary turns part and train blobs into templates, files them under a 32-bit
 * key and keeps them in a list, and how it fills itself from package stores on disk. Blobs come
 * from the kzr_fixture builders, go in through Add or AddTrain, and are looked up again by key, by
 * position or along the list from GetHead. A part points to a product owned by a
 * CPartsProductRegistry, so tests that set one declare it before the library and it is destroyed
 * after it. Further tests go through the application's shared catalog and check the sample parts
 * for kinds, names and wire joints.
 */
#include "layout/parts/parts_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "layout/parts/package_part_stores.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_product.h"
#include "layout/parts/train_parts.h"
#include "support/file_bytes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/test_home.h"
#include "support/track_layout.h"

namespace {

using kzr_fixture::PartBlob;
using kzr_fixture::TrainBlob;

// Returns null when the library refuses the blob. Callers mostly pass a temporary vector that is
// gone at the end of the statement, so a template must not keep pointers into the bytes it was
// read from.
CKZRParts* Add(CPartsLibrary& library, const std::vector<std::uint8_t>& blob)
{
    return library.AddParts(blob.data(), blob.size());
}

CKZRTrainParts* AddTrain(CPartsLibrary& library, const std::vector<std::uint8_t>& blob)
{
    return library.AddTrainParts(blob.data(), blob.size());
}

TEST(PartsLibrary, AddFindAndDuplicates)
{
    CPartsProductRegistry products;
    CPartsLibrary library;
    library.SetProductRegistry(&products);
    CKZRParts* first = Add(library, kzr_fixture::StraightRail(100));
    ASSERT_NE(first, nullptr);
    // The id alone decides what is a duplicate: this blob is a different kind of rail, yet id 100
    // is taken, so it is refused and the first template stays.
    EXPECT_EQ(Add(library, kzr_fixture::CurvedRail(100)), nullptr);
    EXPECT_EQ(library.Find(100), first);
    EXPECT_EQ(library.GetCount(), 1u);
    // The part points at the registry's own product rather than at a copy, so the pointers
    // themselves are compared.
    EXPECT_EQ(first->product, products.Find(0xF1001000u, 0xF0000001u));
    EXPECT_EQ(library.Find(101), nullptr);

    // A blob without an id, and one the reader refuses, leave the library
    // as it was.
    PartBlob noId;
    noId.Header().Name(u"x").End();
    EXPECT_EQ(Add(library, noId.Take()), nullptr);
    PartBlob badMagic;
    badMagic.Header(1, 0x1111).Id(200).End();
    EXPECT_EQ(Add(library, badMagic.Take()), nullptr);
    // Two id records that disagree are refused as a whole; neither 300 nor 301 is filed, as the
    // count below shows.
    PartBlob twoIds;
    twoIds.Header().Id(300).Id(301).End();
    EXPECT_EQ(Add(library, twoIds.Take()), nullptr);
    EXPECT_EQ(library.GetCount(), 1u);
    // The index and the linked list are kept side by side, so the list is counted too: a refused
    // blob must not stay linked in one while missing from the other.
    EXPECT_EQ(CountListEntries(library.GetHead()), 1);
}

TEST(PartsLibrary, KeysSortAsUnsigned)
{
    // No product registry is set here; adding and finding must work without one.
    CPartsLibrary library;
    // The ids lie on both sides of the signed limit. In unsigned order they are 5, 0x00010001,
    // 0x7FFFFFFF, 0x80000000, 0xF0010001, 0xFFFFFFFF; a signed comparison would put the last three
    // in front and break the search by key.
    const std::uint32_t ids[] = {0xF0010001u, 0x00010001u, 0x7FFFFFFFu, 0x80000000u, 5u, 0xFFFFFFFFu};
    for (std::uint32_t id : ids)
        ASSERT_NE(Add(library, kzr_fixture::SystemPart(id, 0xF133)), nullptr) << id;
    ASSERT_EQ(library.GetCount(), 6u);
    // Strictly less, so this also rules out a key that is filed twice.
    for (std::size_t i = 1; i < library.GetCount(); ++i)
        EXPECT_LT(library.GetKeyAt(i - 1), library.GetKeyAt(i));
    EXPECT_EQ(library.GetKeyAt(5), 0xFFFFFFFFu);
    EXPECT_EQ(library.GetKeyAt(3), 0x80000000u);
    for (std::uint32_t id : ids)
        ASSERT_NE(library.Find(id), nullptr) << id;
    EXPECT_EQ(library.Find(0xF0010001u)->partId, 0xF0010001u);
    // The newest template heads the list.
    EXPECT_EQ(static_cast<CKZRParts*>(library.GetHead())->partId, 0xFFFFFFFFu);
}

TEST(PartsLibrary, TrainKeysFindAndRemove)
{
    CPartsLibrary trains;
    // The first number forms the upper 16 bits of the key and the second the lower 16: 0xF001 and
    // 1 give 0xF0010001, 2 and 5 give 0x20005.
    CKZRTrainParts* user = AddTrain(trains, kzr_fixture::TrainCar(0xF001, 1));
    CKZRTrainParts* plain = AddTrain(trains, kzr_fixture::TrainCar(1, 1));
    CKZRTrainParts* other = AddTrain(trains, kzr_fixture::TrainCar(2, 5));
    ASSERT_NE(user, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(user->key, 0xF0010001u);
    // Sorted unsigned, the three keys are 0x10001, 0x20005 and 0xF0010001, so the one added first
    // comes last.
    EXPECT_EQ(trains.GetKeyAt(2), 0xF0010001u);
    EXPECT_EQ(trains.FindTrainKey(0xF0010001u), user);
    EXPECT_EQ(trains.FindTrain(2, 5), other);
    EXPECT_EQ(other->key, 0x20005u);
    EXPECT_EQ(AddTrain(trains, kzr_fixture::TrainCar(2, 5)), nullptr);
    // A structure library lookup never hands out a train part.
    EXPECT_EQ(trains.Find(0x20005u), nullptr);

    // Refused: an id of 0, or the type record after the speed record.
    EXPECT_EQ(AddTrain(trains, kzr_fixture::TrainCar(3, 0)), nullptr);
    TrainBlob late;
    late.Header().TrainId(9).MaxSpeed(100).Type(3, u"x").End();
    EXPECT_EQ(AddTrain(trains, late.Take()), nullptr);
    TrainBlob wrongMagic;
    wrongMagic.Header(0x1234).TrainId(9).Type(3, u"x").End();
    EXPECT_EQ(AddTrain(trains, wrongMagic.Take()), nullptr);
    // This header value is accepted as well. The car has the same TrainId and Type as the two
    // refused blobs above, so adding it also shows that neither of them left an entry behind.
    TrainBlob qh;
    qh.Header(0x4851).TrainId(9).Type(3, u"x").End();
    EXPECT_NE(AddTrain(trains, qh.Take()), nullptr);

    // Four cars were held at this point, the three from the start and the one just added, so three
    // remain. The pointer is not used again after the removal.
    EXPECT_TRUE(trains.Remove(user));
    EXPECT_EQ(trains.FindTrainKey(0xF0010001u), nullptr);
    EXPECT_EQ(trains.GetCount(), 3u);
    EXPECT_EQ(CountListEntries(trains.GetHead()), 3);

    // A template that is not indexed stays where it is.
    CKZRTrainParts stray;
    // The stray lives on the stack, so Remove has to find a template in the index before it
    // unlinks or frees anything; a key that is not there must give false and change nothing.
    stray.key = 0x12345u;
    EXPECT_FALSE(trains.Remove(&stray));
    EXPECT_EQ(trains.GetCount(), 3u);
}

TEST(PartsLibrary, ClearEmptiesEverything)
{
    CPartsLibrary library;
    // Clearing a library that never held anything must work too.
    library.Clear();
    EXPECT_EQ(library.GetHead(), nullptr);
    Add(library, kzr_fixture::StraightRail(1));
    Add(library, kzr_fixture::Structure(2));
    Add(library, kzr_fixture::Structure(3));
    // Only the two structures have this kind; the straight rail is not counted.
    EXPECT_EQ(library.CountPartsOfKind(0xF1002000u), 2);
    library.Clear();
    EXPECT_EQ(library.GetCount(), 0u);
    EXPECT_EQ(library.GetHead(), nullptr);
    EXPECT_EQ(library.Find(1), nullptr);
    EXPECT_EQ(library.Find(2), nullptr);
    EXPECT_EQ(CountListEntries(nullptr), 0);
}

TEST(PartsProductRegistry, FindOrAddAndFindByMaker)
{
    CPartsProductRegistry products;
    CPartsProduct* b = products.FindOrAdd(0xF1002000u, 0xF0000007u, u"建物");
    CPartsProduct* a = products.FindOrAdd(0xF1001000u, 0xF0000007u, u"線路");
    CPartsProduct* other = products.FindOrAdd(0xF1000500u, 0xF0000008u, u"他");
    // Kind and maker together identify a product. The new name is ignored: the existing product
    // comes back and keeps the name it was made with.
    EXPECT_EQ(products.FindOrAdd(0xF1002000u, 0xF0000007u, u"別名"), b);
    EXPECT_EQ(b->GetName().GetWide(), u"建物");
    EXPECT_EQ(products.GetCount(), 3u);
    // Two products share this maker, b and a; the lookup gives a, the one added later.
    EXPECT_EQ(products.FindByMaker(0xF0000007u), a);
    EXPECT_EQ(products.FindByMaker(0xF0000008u), other);
    EXPECT_EQ(products.FindByMaker(0xF0000009u), nullptr);
    products.Clear();
    EXPECT_EQ(products.GetCount(), 0u);
    EXPECT_EQ(products.GetHead(), nullptr);
}

TEST(PartsLibrary, LoadsFromPackageStores)
{
    std::filesystem::path folder = kzr_test::TestHome() / "package";
    std::filesystem::create_directories(folder);
    {
        // The writer lives in its own scope, so it is finished and destroyed before the stores are
        // opened for reading.
        kzr_fixture::PackageStoreWriter writer(kzr_test::ToU16(folder));
        ASSERT_TRUE(writer.AddPart(10, kzr_fixture::StraightRail(10)));
        ASSERT_TRUE(writer.AddPart(11, kzr_fixture::CurvedRail(11)));
        ASSERT_TRUE(writer.AddPart(12, kzr_fixture::FlexibleRail(12)));
        ASSERT_TRUE(writer.AddPart(13, kzr_fixture::PointRail(13)));
        ASSERT_TRUE(writer.AddPart(14, kzr_fixture::TurntableRail(14)));
        ASSERT_TRUE(writer.AddPart(15, kzr_fixture::Structure(15)));
        ASSERT_TRUE(writer.AddPart(16, kzr_fixture::SystemPart(16, 0xF135)));
        // Refused entries are skipped: a blob naming another id is filed
        // under its own id, a damaged blob not at all.
        ASSERT_TRUE(writer.AddPart(17, kzr_fixture::StraightRail(99)));
        std::vector<std::uint8_t> damaged = kzr_fixture::Structure(18);
        // The last five bytes are cut off, so the blob no longer reads to its end, while the store
        // entry itself is still written under id 18.
        damaged.resize(damaged.size() - 5);
        ASSERT_TRUE(writer.AddPart(18, damaged));
        ASSERT_TRUE(writer.AddTrain(1, 1, kzr_fixture::TrainCar(1, 1)));
        ASSERT_TRUE(writer.AddTrain(0xF000, 2, kzr_fixture::TrainCar(0xF000, 2)));
        std::vector<std::uint8_t> damagedTrain = kzr_fixture::TrainCar(3, 7);
        damagedTrain.resize(12);
        ASSERT_TRUE(writer.AddTrain(3, 7, damagedTrain));
        ASSERT_TRUE(writer.Finish());
    }
    const std::filesystem::path logPath = kzr_test::TestFile("parts.log");
    // The log has to be open before the loads, because the lines about dropped blobs are checked
    // further down.
    ASSERT_EQ(BootLog().Open(kzr_test::ToU16(logPath).c_str(), true, 0, false), S_OK);
    CPackagePartStores package;
    package.SetPackageFolder(kzr_test::ToU16(folder));
    CPartsProductRegistry products;
    // Structures and cars go into separate libraries of the same class, each filled by its own
    // load call.
    CPartsLibrary parts, trains;
    parts.SetProductRegistry(&products);
    ASSERT_TRUE(parts.LoadPackageParts(package));
    ASSERT_TRUE(trains.LoadPackageTrains(package));
    // Seven parts with ids 10 to 16 and the one filed under 99 make eight; entry 18 is dropped and
    // 17 exists only as 99.
    EXPECT_EQ(parts.GetCount(), 8u);
    for (std::uint32_t id : {10u, 11u, 12u, 13u, 14u, 15u, 16u, 99u})
        EXPECT_NE(parts.Find(id), nullptr) << id;
    EXPECT_EQ(parts.Find(18), nullptr);
    EXPECT_NE(parts.Find(12)->flexibleMarker, 0);
    EXPECT_EQ(parts.Find(13)->pointHighestBranch, 1);
    EXPECT_NE(parts.Find(14)->subOutlines[0], nullptr);
    // Kind 0xF135 without a rail or structure kind gets category 258.
    EXPECT_EQ(parts.Find(16)->categoryCode, 258);
    EXPECT_EQ(trains.GetCount(), 2u);
    EXPECT_NE(trains.FindTrain(0xF000, 2), nullptr);
    // A second load adds nothing new.
    ASSERT_TRUE(parts.LoadPackageParts(package));
    EXPECT_EQ(parts.GetCount(), 8u);
    // Each dropped blob is named once per load.
    BootLog().Open(nullptr, false, 0, false);
    // Read after all three loads, two of parts and one of trains, so the counts below cover every
    // one of them.
    const std::string log = kzr_test::ReadFileBytes(logPath);
    // Counts how often the text occurs, moving on by one character after each hit.
    auto count = [&log](const std::string& line) {
        std::size_t n = 0;
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    };
    // The car was stored as type 3, id 7, and the log names the id first and the type as sub id.
    EXPECT_EQ(count("train part id 7 sub id 3 dropped"), 1u) << log;
    EXPECT_EQ(count("part id 18 sub id 0 dropped"), 2u) << log;
    // Part 18 twice and the train once make three. No fourth line means that the blob filed under
    // 99 is not logged as dropped, not even in the second load, where its id is already held.
    EXPECT_EQ(count("dropped"), 3u) << log;

    // Stores that do not open: false.
    CPackagePartStores missing;
    // This folder is never created, so there are no stores to open, and the library must stay
    // empty.
    missing.SetPackageFolder(kzr_test::ToU16(kzr_test::TestHome() / "no-package"));
    CPartsLibrary empty;
    EXPECT_FALSE(empty.LoadPackageParts(missing));
    EXPECT_EQ(empty.GetCount(), 0u);
}

TEST(PartsLibrary, AStoreOfIdsInNoOrderIsIndexedInKeyOrderBesideThePartsAlreadyThere)
{
    // Ids above and below the signed limit, out of order, and one the
    // library already holds (kept, not read again).
    const std::uint32_t storeIds[] = {500, 7, 0x90000000u, 42, 3, 0x7FFFFFFFu, 41, 1000, 9};
    std::filesystem::path folder = kzr_test::TestHome() / "scattered";
    std::filesystem::create_directories(folder);
    {
        kzr_fixture::PackageStoreWriter writer(kzr_test::ToU16(folder));
        for (std::size_t i = 0; i < std::size(storeIds); ++i)
            ASSERT_TRUE(writer.AddPart(storeIds[i], kzr_fixture::MixedPart(i, storeIds[i])));
        // Blobs filed under another entry's id: one naming a part this load
        // has read already (the first stays), one naming a new part.
        ASSERT_TRUE(writer.AddPart(2000, kzr_fixture::SystemPart(42, 0xF135)));
        ASSERT_TRUE(writer.AddPart(2001, kzr_fixture::SystemPart(6, 0xF135)));
        ASSERT_TRUE(writer.AddTrain(1, 1, kzr_fixture::TrainCar(1, 1)));
        ASSERT_TRUE(writer.Finish());
    }
    CPackagePartStores package;
    package.SetPackageFolder(kzr_test::ToU16(folder));
    CPartsProductRegistry products;
    CPartsLibrary parts;
    parts.SetProductRegistry(&products);
    // Id 1000 is also in the store. The load must leave this template where it is, because others
    // may already hold its address; the pointer is compared again below.
    CKZRParts* held = Add(parts, kzr_fixture::SystemPart(1000, 0xF135));
    ASSERT_NE(held, nullptr);
    ASSERT_NE(Add(parts, kzr_fixture::StraightRail(8)), nullptr);
    ASSERT_NE(Add(parts, kzr_fixture::StraightRail(0xFFFFFFF0u)), nullptr);
    ASSERT_TRUE(parts.LoadPackageParts(package));

    // std::set sorts these unsigned ids the way the library must, so walking it gives the expected
    // key at each position. The nine store ids, the two added by hand and part 6 make twelve; 2000
    // and 2001 are missing because entries are filed under the id in the blob.
    std::set<std::uint32_t> expected(std::begin(storeIds), std::end(storeIds));
    expected.insert({8u, 0xFFFFFFF0u, 6u});
    ASSERT_EQ(parts.GetCount(), expected.size());
    std::size_t position = 0;
    for (std::uint32_t id : expected) {
        EXPECT_EQ(parts.GetKeyAt(position++), id);
        ASSERT_NE(parts.Find(id), nullptr) << id;
        EXPECT_EQ(parts.Find(id)->partId, id);
    }
    EXPECT_EQ(parts.Find(1000), held);
    EXPECT_NE(parts.Find(42)->kindCode, 0xF100F135u) << "the part read first under its id stays";
    EXPECT_EQ(CountListEntries(parts.GetHead()), static_cast<int>(expected.size()));
    // The index is whole again: a part added afterwards goes into its place.
    ASSERT_NE(Add(parts, kzr_fixture::StraightRail(40)), nullptr);
    // Position 5 follows 3, 6, 7, 8 and 9, and comes before 41.
    EXPECT_EQ(parts.GetKeyAt(5), 40u);
    // An id that came in through the load is refused like any other duplicate.
    EXPECT_EQ(Add(parts, kzr_fixture::StraightRail(0x90000000u)), nullptr);
}

// Every kind of part the sample package holds: each track path starts and
// ends on one of the part's joints, or walks along it stop short.
TEST(PartsLibrary, SamplePartPathsEndOnTheirJoints)
{
    int paths = 0;
    for (std::size_t index = 0; index < 14; ++index) {
        const std::unique_ptr<CKZRParts> part = kzr_test::ReadFixturePart(kzr_fixture::MixedPart(index));
        ASSERT_NE(part, nullptr) << index;
        for (std::size_t p = 0; p < part->paths.size(); ++p) {
            // A path has 17 points, numbered 0 to 16, so these are its two ends.
            for (const Vec3d& end : {part->paths[p].Point(0), part->paths[p].Point(16)}) {
                // Starts far away, so a part that has paths but no joints fails the check instead
                // of passing unseen.
                double nearest = 1e9;
                for (int j = 0; j < part->jointCount; ++j) {
                    const PartJoint& joint = part->joints[j];
                    nearest = std::min(nearest, std::hypot(end.x - joint.x, end.z - joint.z)); // in plan
                }
                EXPECT_LT(nearest, 0.01) << "part " << part->partId << " path " << p << " end (" << end.x << ", "
                                         << end.z << ")";
            }
            ++paths;
        }
    }
    // Keeps the test from passing on an empty loop should the samples lose their paths.
    EXPECT_GE(paths, 5); // straight, curve, flexible, the point's two, turntable
}

TEST(PartsCatalog, FillsTheApplicationSlot)
{
    CPartsCatalog& catalog = PartsCatalog();
    // Each call gives the same object, so what a test leaves in it is seen by the next one.
    EXPECT_EQ(&catalog, &PartsCatalog());
    std::vector<std::uint8_t> blob = kzr_fixture::Structure(7);
    CKZRParts* part = catalog.GetPartsLibrary().AddParts(blob.data(), blob.size());
    ASSERT_NE(part, nullptr);
    // The catalog joins its library to its own registry: no SetProductRegistry call is needed
    // here.
    EXPECT_NE(part->product, nullptr);
    // Needs a shared catalog that is empty of products when the test starts; the clearing below
    // leaves it that way again.
    EXPECT_EQ(catalog.GetProducts().GetCount(), 1u);
    // Clearing through the application has to reach this same catalog. The part pointer is dead
    // from here on.
    CAppBase::Get()->PartsLibraries().ClearPartsLibraries();
    EXPECT_EQ(catalog.GetPartsLibrary().GetCount(), 0u);
    EXPECT_EQ(catalog.GetProducts().GetCount(), 0u);
}

} // namespace

namespace {

// The sample package a new user starts with files rails under the rail
// kinds of the palette (not under houses) and never repeats a name.
TEST(SamplePackage, PartsAreFiledUnderTheirOwnKindsWithDistinctNames)
{
    CPartsProductRegistry products;
    CPartsLibrary library;
    library.SetProductRegistry(&products);
    std::set<std::u16string> names;
    int rails = 0;
    constexpr int kParts = 7 * 12;
    for (int i = 0; i < kParts; ++i) {
        CKZRParts* part = Add(library, kzr_fixture::SamplePart(static_cast<std::size_t>(i)));
        ASSERT_NE(part, nullptr) << i;
        // The lower 16 bits hold the kind as the blob's record gives it; the upper half is the
        // same 0xF100 prefix seen in the product kinds.
        const std::uint32_t kind = part->kindCode & 0xFFFFu;
        if (part->railKind != 0) {
            ++rails;
            EXPECT_LT(kind, 0x0100u) << "rail part " << i << " filed under kind " << kind;
        }
        // insert reports false for a name that is already in the set, which makes the part number
        // in the message the later of the two.
        EXPECT_TRUE(names.insert(part->name.GetSource()).second) << "name repeated by part " << i;
    }
    // Of the 84 parts, 60 carry a rail kind. The exact count keeps the check above from passing
    // because rails were not recognised.
    EXPECT_EQ(rails, 5 * 12);
    EXPECT_EQ(library.GetCount(), static_cast<std::size_t>(kParts));
}

// The wire tool needs parts with wire joints: the small package the run
// script makes (40 parts) holds catenary poles with a trolley joint and a
// power line joint each.
TEST(SamplePackage, HoldsCatenaryPolesWithJointsForBothKindsOfWire)
{
    CPartsProductRegistry products;
    CPartsLibrary library;
    library.SetProductRegistry(&products);
    int poles = 0;
    for (int i = 0; i < 40; ++i) {
        CKZRParts* part = Add(library, kzr_fixture::SamplePart(static_cast<std::size_t>(i)));
        ASSERT_NE(part, nullptr) << i;
        // Parts without catenary points are not poles and are passed over, so the count at the end
        // is needed to show that at least one was checked.
        if (part->catenaryPoints.empty())
            continue;
        ++poles;
        EXPECT_EQ(part->kindCode & 0xFFFFu, 0x1600u) << i;
        const auto& points = part->catenaryPoints;
        // A point of kind 0 stands for one sort of wire and a non-zero kind for the other; a pole
        // needs both.
        EXPECT_TRUE(std::any_of(points.begin(), points.end(), [](const auto& p) { return p.kind == 0; })) << i;
        EXPECT_TRUE(std::any_of(points.begin(), points.end(), [](const auto& p) { return p.kind != 0; })) << i;
    }
    EXPECT_GE(poles, 1);
}

} // namespace
