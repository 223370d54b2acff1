// The container slots of a car: adding, removing and swapping slots, hitting
// a loaded container, finding a free place for a model, and marking the
// models the car carries.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "content/cars/car.h"
#include "content/cars/container.h"
#include "core/app/app_base.h"
#include "layout/parts/train_parts.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/test_home.h"

namespace {

// A place's x is the middle of its length, so boxes reach half a length each way: 19.65 for this
// type and 30.65 for the 30ft one. Its y is the bottom edge.
constexpr std::int32_t k20ft = 9;  // 39.3 long, 17 high
constexpr std::int32_t k30ft = 10; // 61.3 long, 17 high

// Builds a car whose parts hold four places, numbered 0 to 3 in the order they are added. Slots
// refer to places by these numbers. Place 2 spans x -39.65 to -0.35 and so overlaps place 0, which
// spans -70.65 to -9.35 at the same height. Place 3 starts at y 40, above the lower deck's top at
// 27. The parts are declared before the car, so they outlive it.
class CarContainersTest : public ::testing::Test {
protected:
    CarContainersTest()
    {
        // Two 30ft places, a 20ft place over the left one and a 30ft place
        // on an upper deck.
        AddPlace(k30ft, -40, 10); // 0
        AddPlace(k30ft, 40, 10);  // 1
        AddPlace(k20ft, -20, 10); // 2
        AddPlace(k30ft, -40, 40); // 3
        // The pointer is assigned directly, so the use count is raised by hand to match.
        car.part = &parts;
        ++parts.inUseCount;
    }

    // Adding at the tail keeps list order equal to number order, which decides the tie between
    // equally near places.
    void AddPlace(std::int32_t type, float x, float y)
    {
        auto* node = new CTrainSrcContainer(number++);
        node->value = static_cast<std::uint32_t>(type);
        node->local[0] = x;
        node->local[1] = y;
        node->InsertTail(&parts.containerList);
    }

    // Returns a string object so that the checks compare text rather than pointers.
    std::u16string KeyOf(int slot) const { return car.containerSlots[slot].name; }

    CKZRTrainParts parts;
    CKZRCar car;
    std::int32_t number = 0;
};

TEST_F(CarContainersTest, SlotsAreAddedUpToSixteenWithTheKeyCutTo47Units)
{
    const std::u16string longKey(60, u'k');
    EXPECT_EQ(car.AddContainerSlot(1, longKey.c_str()), 0);
    EXPECT_EQ(KeyOf(0), std::u16string(47, u'k'));
    EXPECT_EQ(car.containerSlots[0].nodeNumber, 1);
    // Slot 0 is taken, so i is both the expected index and the node number. Node 1 is then used
    // twice and nodes 4 to 15 match no place, yet the slots are still added.
    for (int i = 1; i < 16; ++i)
        ASSERT_EQ(car.AddContainerSlot(i, u"x"), i);
    EXPECT_EQ(car.AddContainerSlot(99, u"late"), -1);
    EXPECT_EQ(car.GetContainerSlotCount(), 16);
    EXPECT_EQ(car.containerSlots[15].nodeNumber, 15);
    EXPECT_EQ(KeyOf(15), u"x");
}

TEST_F(CarContainersTest, RemovingASlotClosesTheGapAndSwappingExchangesOnlyTheModels)
{
    for (int i = 0; i < 5; ++i)
        car.AddContainerSlot(10 + i, std::u16string(1, char16_t(u'a' + i)).c_str());
    // Tags the last slot to show that the whole entry moves down when slot 3 goes, and that the
    // vacated entry is cleared.
    car.containerSlots[4].reserved = 44;
    car.RemoveContainerSlot(3);
    ASSERT_EQ(car.GetContainerSlotCount(), 4);
    const char16_t* keys[] = {u"a", u"b", u"c", u"e"};
    const int nodes[] = {10, 11, 12, 14};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(KeyOf(i), keys[i]);
        EXPECT_EQ(car.containerSlots[i].nodeNumber, nodes[i]);
    }
    EXPECT_EQ(car.containerSlots[3].reserved, 44);
    EXPECT_EQ(car.containerSlots[4].nodeNumber, 0);
    EXPECT_EQ(KeyOf(4), u"");

    // An index past the last slot changes nothing.
    car.RemoveContainerSlot(16);
    EXPECT_EQ(car.GetContainerSlotCount(), 4);

    // Only the keys trade places; node number and reserved value stay with their slot, so 44
    // remains in slot 3.
    car.SwapSlotContainers(0, 3);
    EXPECT_EQ(KeyOf(0), u"e");
    EXPECT_EQ(KeyOf(3), u"a");
    EXPECT_EQ(car.containerSlots[0].nodeNumber, 10);
    EXPECT_EQ(car.containerSlots[3].nodeNumber, 14);
    EXPECT_EQ(car.containerSlots[3].reserved, 44);
}

TEST_F(CarContainersTest, AHitNeedsThePointInsideTheLoadedPlacesBox)
{
    car.AddContainerSlot(1, u"on the right");
    car.AddContainerSlot(3, u"upstairs");
    // Place 1 covers x 9.35 to 70.65 and y 10 to 27, edges included: y 27 hits and 27.5 misses, as
    // does x 72. The result is the slot index, not the place number, so the upper place 3 answers
    // 1.
    struct Case {
        float x, y;
        int slot;
    } cases[] = {
        {40, 10, 0},  {40, 27, 0},  {40 + 30.65f, 20, 0}, {40, 27.5f, -1},
        {72, 20, -1}, {-40, 45, 1}, {-40, 20, -1}, // the lower left place is empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(car.HitTestContainerSlot(c.x, c.y), c.slot);
    }
    CKZRCar bare;
    EXPECT_EQ(bare.HitTestContainerSlot(40, 10), -1);
}

TEST_F(CarContainersTest, AFreePlaceIsTheNearestOfTheTypeWhenThePointLiesAlongItAndNothingOverlaps)
{
    // The height 18.5 is the middle of a lower place, 10 plus half of 17. At x -15 place 0 is 25
    // away and within its half length of 30.65. At x 0 both are 40 away, so the first is chosen
    // and then refused for being too far.
    struct Case {
        const char* what;
        std::vector<std::int32_t> loaded; // places already carrying a model
        float x, y;
        std::int32_t type;
        std::int32_t place;
    } cases[] = {
        {"nearer of two 30ft places", {}, 30, 18.5f, k30ft, 1},
        {"left of the middle picks the left place", {}, -15, 18.5f, k30ft, 0},
        {"halfway: the first place is nearest and the point lies beyond it", {}, 0, 18.5f, k30ft, -1},
        {"beyond the nearest place's length", {}, 200, 18.5f, k30ft, -1},
        {"no place of the type", {}, 0, 10, 5, -1},
        {"a 20ft container overlaps the left 30ft place", {2}, -40, 18.5f, k30ft, -1},
        {"the right place stays free", {2}, 40, 18.5f, k30ft, 1},
        {"the place a container is on is not free", {1}, 40, 18.5f, k30ft, -1},
        {"the upper deck never blocks the lower", {3}, -40, 18.5f, k30ft, 0},
        {"the 20ft place under a loaded 30ft place", {0}, -20, 18.5f, k20ft, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resetting the count is enough to empty the car, as new slots are written from index 0
        // again.
        car.containerSlotCount = 0;
        for (std::int32_t place : c.loaded)
            car.AddContainerSlot(place, u"m");
        // The result is a place number. With place 2 loaded, a point over place 0 gives -1, not
        // the upper place 3 at the same x.
        EXPECT_EQ(car.FindFreeContainerNode(c.x, c.y, c.type), c.place);
    }
    CKZRCar bare;
    EXPECT_EQ(bare.FindFreeContainerNode(40, 18.5f, k30ft), -1);
}

TEST_F(CarContainersTest, EverySlotMarksItsModelInTheApplicationsList)
{
    std::filesystem::create_directories(kzr_test::TestHome() / ".local/share/oteran/kzrqj");
    auto owned = std::make_unique<CContainerList>();
    // The reference stays usable after the move, because moving the pointer hands over ownership
    // without relocating the list.
    CContainerList& list = *owned;
    list.SetFolder(u"/oteran/kzrqj");
    CAppBase::Get()->SetContainers(std::move(owned));
    for (const char16_t* name : {u"x", u"y", u"z"}) {
        kzr_fixture::ContainerModelSpec spec;
        spec.author = u"A";
        spec.name = name;
        const auto blob = kzr_fixture::ContainerModelBlob(spec);
        ASSERT_EQ(list.Import(blob.data(), blob.size()), S_OK);
    }
    // A slot's key is the model's author followed by its name, so author A and name z give Az.
    car.AddContainerSlot(0, u"Az");
    car.AddContainerSlot(1, u"Ax");
    car.AddContainerSlot(2, u"Az");
    // Marks add up per slot, so they are cleared before counting. Az is carried twice and gets 2,
    // while CountUsed counts models, here Az and Ax.
    list.ClearUsedMarks();
    car.MarkUsedContainers();
    EXPECT_EQ(list.CountUsed(), 2);
    EXPECT_EQ(list.Find(u"Az")->used, 2);
    EXPECT_EQ(list.Find(u"Ay")->used, 0);
    // The application object is shared, so the list is taken out again; the reference must not be
    // used after this.
    CAppBase::Get()->SetContainers(nullptr);
}

} // namespace
