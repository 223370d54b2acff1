// The train object on its own: defaults and names, the train number and
// list label, the car list operations (with a stand-in car maker), the
// maximum speed from the cars, the rail link and the acceleration curve.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "layout/objects/base/services/object_services.h"
#include "layout/objects/object_test_document.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/train_parts.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

// A car that stands wherever it is put and is one part long.
class StandInCar : public CTrainCar {
public:
    // Notes where the car begins, moves the walk on by 10 and notes where it ends. The walk is
    // taken by reference, so the caller gets it back at the car's far end, ready for a car behind.
    bool PlaceOnTrack(TrackPosition& walk) override
    {
        couplerPositions[0] = walk;
        // Both conditions are needed: a position without an object answers the full distance
        // asked, so the length alone would mark a car on no rail as standing on one.
        onRail = MoveTrackPosition(10.0, walk, nullptr) >= 10.0 && walk.object ? 1 : 0;
        couplerPositions[1] = walk;
        return true;
    }
    void DrawPlanView(PlanDrawContext&) override {}
};

// Fills in only the id, the part and the link back to the train. It leaves the part's use count
// alone, which the car list test relies on.
std::shared_ptr<CTrainCar> MakeStandIn(CKZRSYSTrain& train, std::int32_t id, CKZRTrainParts* part)
{
    auto car = std::make_shared<StandInCar>();
    car->id = id;
    car->part = part;
    car->train = &train;
    return car;
}

class TrainObjectTest : public ::testing::Test {
protected:
    TrainObjectTest() : doc(8000, 8000)
    {
        // The car maker is shared by all trains and must be set before any train creates a car.
        SetTrainCarServices({&MakeStandIn, nullptr});
        trainPart = doc.AddPart(kzr_test::ReadFixturePart(kzr_fixture::SystemPart(200, 0xF132)));
        straight = doc.AddPart(kzr_test::ReadFixturePart(kzr_fixture::StraightRail(201)));
        doc.AddLayer(1);
        for (int i = 0; i < 3; ++i) {
            const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(i);
            cars[i] = std::make_unique<CKZRTrainParts>();
            cars[i]->ReadTrainData(blob.data(), blob.size(), nullptr);
        }
    }
    ~TrainObjectTest() override { SetTrainCarServices({}); }
    CKZRData* Make(CKZRParts* part, std::uint32_t id = 0)
    {
        // Creation runs inside an undo group, as in the other train tests. The result is the plain
        // object type, and MakeTrain narrows it.
        doc.BeginUndoGroup(10);
        CKZRData* object = doc.list.CreateObjectInTree(0, 1, part, id);
        doc.EndUndoGroup();
        return object;
    }
    CKZRSYSTrain* MakeTrain(std::uint32_t id = 0) { return dynamic_cast<CKZRSYSTrain*>(Make(trainPart, id)); }
    std::vector<std::int32_t> Ids(const CKZRSYSTrain& train)
    {
        std::vector<std::int32_t> ids;
        for (int i = 0; i < train.GetCarCount(); ++i)
            ids.push_back(train.GetCar(i)->id);
        return ids;
    }

    TestTreeDocument doc;
    CKZRParts* trainPart = nullptr;
    CKZRParts* straight = nullptr;
    std::unique_ptr<CKZRTrainParts> cars[3];
};

TEST_F(TrainObjectTest, NewTrainHasItsDefaults)
{
    CKZRSYSTrain* train = MakeTrain(7);
    ASSERT_NE(train, nullptr);
    EXPECT_EQ(train->typeCode, kTypeSysTrain);
    EXPECT_STREQ(train->className, "CKZRSYSTrain");
    EXPECT_EQ(train->name, u"TRAIN_7");
    EXPECT_EQ(train->GetTrainNumber(), u"0000N");
    EXPECT_EQ(train->maxSpeed, 120.0f);
    EXPECT_STREQ(train->listLabel, "[7] 0000N");
    EXPECT_EQ(train->scriptable, 1);
    // The new train has no car with id 1, and an unknown id gives -1, distinct from the 0 of a car
    // in the middle.
    EXPECT_EQ(train->GetCarEndKind(1), -1);
}

TEST_F(TrainObjectTest, TrainNumberAndLabelAreCutToTheirFields)
{
    CKZRSYSTrain* train = MakeTrain(7);
    train->SetTrainNumber(u"123456789012345678901234567890");
    // Of the 30 digits the first 23 are kept, and the number is cut without being refused.
    EXPECT_EQ(train->GetTrainNumber(), u"12345678901234567890123");
    // Japanese numbers take three bytes each in the label: it is cut at a
    // character boundary within its 64 bytes.
    train->SetTrainNumber(u"特急あいうえおかきくけこさしすせそたちつてとなにぬ");
    const std::string label = train->listLabel;
    // 63 bytes of text and the closing zero fill the 64 of the field.
    EXPECT_LE(label.size(), 63u);
    EXPECT_EQ(label.rfind("[7] 特急", 0), 0u);
    // The prefix "[7] " takes 4 bytes and each character after it 3, so a remainder means a
    // character was split. At most 19 characters fit: 4 + 57 = 61, and one more would need 64.
    EXPECT_EQ((label.size() - 4) % 3, 0u);
}

TEST_F(TrainObjectTest, CarListOperations)
{
    CKZRSYSTrain* train = MakeTrain();
    for (int i = 0; i < 3; ++i)
        train->CreateCar(i, cars[i].get());
    EXPECT_EQ(Ids(*train), (std::vector<std::int32_t>{1, 2, 3}));
    // Index -1 puts the car at the front. Ids go on counting whatever the position, so this car
    // gets 4, and the lists below show order and identity apart.
    train->CreateCar(-1, cars[0].get());
    EXPECT_EQ(Ids(*train), (std::vector<std::int32_t>{4, 1, 2, 3}));
    // An index within the list inserts before the car standing there. An index equal to the count,
    // as in the next call with 5, appends.
    train->CreateCar(1, cars[0].get());
    EXPECT_EQ(Ids(*train), (std::vector<std::int32_t>{4, 5, 1, 2, 3}));
    train->CreateCar(5, cars[0].get());
    EXPECT_EQ(Ids(*train), (std::vector<std::int32_t>{4, 5, 1, 2, 3, 6}));
    // A target past the end is limited to the last place, so car 4 goes from the front to the
    // back.
    train->MoveCar(0, 50);
    EXPECT_EQ(Ids(*train), (std::vector<std::int32_t>{5, 1, 2, 3, 6, 4}));
    // Index 4 holds car 6 at this moment. It is taken out and put in at index 1, between 5 and 1.
    train->MoveCar(4, 1);
    EXPECT_EQ(Ids(*train), (std::vector<std::int32_t>{5, 6, 1, 2, 3, 4}));
    // With six cars the valid indexes are 0 to 5. A source of -1 or 6, or an id that no car has,
    // must leave the list as it is.
    train->MoveCar(-1, 0);
    train->MoveCar(6, 0);
    train->RemoveCarAt(6);
    train->RemoveCarById(99);
    EXPECT_EQ(Ids(*train), (std::vector<std::int32_t>{5, 6, 1, 2, 3, 4}));
    train->RemoveCarAt(0);
    train->RemoveCarById(3);
    EXPECT_EQ(Ids(*train), (std::vector<std::int32_t>{6, 1, 2, 4}));
    // The end kind is asked by car id, not by index: 1 for the first car, 2 for the last and 0 for
    // one between them.
    EXPECT_EQ(train->GetCarEndKind(6), 1);
    EXPECT_EQ(train->GetCarEndKind(4), 2);
    EXPECT_EQ(train->GetCarEndKind(1), 0);
    // GetCar takes an index, so 4 is one past the end of the four cars although a car with id 4
    // exists.
    EXPECT_EQ(train->GetCar(4), nullptr);
    EXPECT_EQ(train->FindCarIndex(2), 2);
    EXPECT_EQ(cars[0]->inUseCount, 0); // the stand-in does not count uses
}

TEST_F(TrainObjectTest, NoCarMakerMeansNoCars)
{
    // Undoes the fixture's setup for this test. Without a maker CreateCar answers null and must
    // not leave an empty entry in the list.
    SetTrainCarServices({});
    CKZRSYSTrain* train = MakeTrain();
    EXPECT_EQ(train->CreateCar(0, cars[0].get()), nullptr);
    EXPECT_EQ(train->GetCarCount(), 0);
}

TEST_F(TrainObjectTest, FormationSpeedIsTheSlowestCar)
{
    CKZRSYSTrain* train = MakeTrain();
    train->UpdateFormation();
    // With no car to lower it, the limit stays at 99999. With the three cars it falls to the
    // lowest of their speeds, 110.
    EXPECT_EQ(train->maxSpeed, 99999.0f);
    for (int i = 0; i < 3; ++i)
        train->CreateCar(i, cars[i].get());
    train->UpdateFormation();
    EXPECT_EQ(train->maxSpeed, 110.0f);
}

TEST_F(TrainObjectTest, RailHoldsOneTrainAndBothEndsAreClearedTogether)
{
    CKZRData* rail = Make(straight);
    kzr_test::PlaceObject(*rail, Vec3d{1000, 0, 1000}, 0);
    CKZRSYSTrain* a = MakeTrain();
    CKZRSYSTrain* b = MakeTrain();
    a->CreateCar(0, cars[0].get());
    ASSERT_TRUE(a->PutOnRail(rail, 0));
    EXPECT_EQ(rail->railTrain, a);
    // The rail already has a train, so the second is refused and its own rail pointer must stay
    // null. Otherwise only one side would hold the link.
    EXPECT_FALSE(b->PutOnRail(rail, 0));
    EXPECT_EQ(b->rail, nullptr);
    EXPECT_FALSE(b->PutOnRail(nullptr, 0));
    // The same rail again re-lays the cars.
    EXPECT_TRUE(a->PutOnRail(rail, 0));
    a->DetachFromRail();
    EXPECT_EQ(rail->railTrain, nullptr);
    EXPECT_EQ(rail->trainOnRail, 0);
    EXPECT_EQ(a->placed, 0);
    ASSERT_TRUE(b->PutOnRail(rail, 0));
    // Deleting a train that still stands on a rail has to clear the rail's pointer too, or the
    // rail would go on pointing to a deleted object.
    doc.list.DeleteObject(b);
    EXPECT_EQ(rail->railTrain, nullptr);
}

TEST(TrainAccelerationCurve, FallsFromTwoToZeroAtTheMaximumSpeed)
{
    CKZRSYSTrain train;
    train.maxSpeed = 120.0f;
    train.BuildAccelerationCurve();
    // Entries lie 10 km/h apart and count is half the speed, here 60. Up to it the value falls
    // from 2 to 1.5: entry 1 is 2 - 10/60 * 0.5 = 1.917. From entry 6 it falls to 0: entry 7 is
    // 1.5 - 10/60 * 1.5 = 1.25.
    const float expected[] = {2.0f, 1.917f, 1.833f, 1.75f, 1.667f, 1.583f, 1.5f, 1.25f, 1.0f, 0.75f, 0.5f, 0.25f, 0.0f};
    for (int i = 0; i < 13; ++i)
        EXPECT_NEAR(train.accelerationCurve[i], expected[i], 0.001f) << i;
    EXPECT_EQ(train.accelerationCurve[13], 0.0f);

    train.maxSpeed = 125.0f; // count 62: entry 6 is the second rule's 1.5
    train.BuildAccelerationCurve();
    EXPECT_NEAR(train.accelerationCurve[5], 2.0f - 50.0f / 62.0f * 0.5f, 1e-6f);
    EXPECT_EQ(train.accelerationCurve[6], 1.5f);
    EXPECT_NEAR(train.accelerationCurve[12], 1.5f - 60.0f / 62.0f * 1.5f, 1e-6f);

    // The override takes precedence over maxSpeed, still 125 here. At 1000 km/h count is 500, so
    // the zero falls on the last entry, number 100.
    train.maxSpeedOverride = 2000.0f; // limited to 1000 km/h: all 101 entries
    train.BuildAccelerationCurve();
    EXPECT_NEAR(train.accelerationCurve[100], 0.0f, 1e-6f);
    EXPECT_EQ(train.accelerationCurve[0], 2.0f);
}

TEST(TrainAccelerationCurve, MaximumSpeedBelowTwoDoesNotDivideByZero)
{
    CKZRSYSTrain train;
    // 1.0, 0.0 and 1.9 all halve to a whole count of 0, which must not become a divisor. The
    // negative, huge and NaN speeds must end in the same kind of curve: a positive first entry and
    // zero after it.
    for (float speed : {1.0f, 0.0f, 1.9f, -5.0f, 1e20f, std::nanf("")}) {
        SCOPED_TRACE(speed);
        train.maxSpeed = speed;
        train.BuildAccelerationCurve();
        for (float entry : train.accelerationCurve)
            EXPECT_TRUE(std::isfinite(entry));
        EXPECT_GT(train.accelerationCurve[0], 0.0f);
        EXPECT_EQ(train.accelerationCurve[1], 0.0f);
    }
}

} // namespace
