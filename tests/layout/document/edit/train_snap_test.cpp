// A train object moved in the editor stands on the rail under it: the
// document puts it on the nearest track path and takes it off again when
// it is moved away, clearing both ends of the rail link.
#include <gtest/gtest.h>

#include <memory>

#include "layout/document/core/document.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/plan/object_grid.h"
#include "layout/objects/trains/train.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

// Two straight rails along x, `spacing` apart, and a train object, all in
// the layout's one layer.
class TrainSnap : public ::testing::Test {
protected:
    TrainSnap()
    {
        document.GetObjectList()->SetPartResolver([this](std::uint32_t partId) -> CKZRParts* {
            return partId == 100 ? straight.get() : partId == 101 ? trainPart.get() : nullptr;
        });
        document.NewLayout();
    }

    void MakeRailsAndTrain(double spacing)
    {
        CKZRDataList* list = document.GetObjectList();
        const std::uint32_t layer = list->GetFirst()->id;
        CUndoGroupScope scope(&document.Undo(), 10);
        for (int i = 0; i < 2; ++i) {
            rails[i] = list->CreateObjectInTree(0, layer, straight.get(), 0);
            kzr_test::PlaceObject(*rails[i], Vec3d{1000.0 + spacing * i, 0, 1000}, 0);
        }
        train = dynamic_cast<CKZRSYSTrain*>(list->CreateObjectInTree(0, layer, trainPart.get(), 0));
    }

    std::unique_ptr<CKZRParts> straight = kzr_test::ReadFixturePart(kzr_fixture::StraightRail(100));
    std::unique_ptr<CKZRParts> trainPart = kzr_test::ReadFixturePart(kzr_fixture::SystemPart(101, 0xF132));
    CKZRDocument document;
    CKZRData* rails[2] = {};
    CKZRSYSTrain* train = nullptr;
};

TEST_F(TrainSnap, TrainStandsOnTheRailUnderItAndLeavesItWhenMovedAway)
{
    MakeRailsAndTrain(500.0);
    ASSERT_NE(train, nullptr);
    train->position = Vec3d{1000, 0, 1002};
    document.SnapTrainToRail(*train);
    EXPECT_EQ(train->rail, rails[0]);
    EXPECT_EQ(rails[0]->railTrain, train);

    train->position = Vec3d{1500, 0, 1000};
    document.SnapTrainToRail(*train);
    EXPECT_EQ(train->rail, rails[1]);
    EXPECT_EQ(rails[0]->railTrain, nullptr);
    EXPECT_EQ(rails[0]->trainOnRail, 0);

    train->position = Vec3d{3000, 0, 3000};
    document.SnapTrainToRail(*train);
    EXPECT_EQ(train->rail, nullptr);
    EXPECT_EQ(rails[1]->railTrain, nullptr);
}

// Snapping the trains near a track object (after it was dropped, also by a
// mere click) leaves a train on another rail where it stands, and a train
// on the object itself at its place while the object still lies under it.
// Only a train whose rail went from under it is snapped again.
TEST_F(TrainSnap, TrainsKeepTheirPlaceUnlessTheirRailMovedFromUnderThem)
{
    MakeRailsAndTrain(124.0);
    ASSERT_NE(train, nullptr);
    const Vec3d made = train->position;
    train->position = Vec3d{1000, 0, 1000};
    document.GetObjectGrid()->Move(train, made); // the square search finds it there
    document.SnapTrainToRail(*train);
    ASSERT_EQ(train->rail, rails[0]);
    // The train has run on from the path's start.
    train->headPosition.segment = 5;
    train->headPosition.point = Vec3d{1010, 0, 1000};

    document.SnapTrainsNear(*rails[1]);
    EXPECT_EQ(train->rail, rails[0]) << "a neighbour's snap";
    EXPECT_EQ(train->headPosition.segment, 5);
    document.SnapTrainsNear(*rails[0]);
    EXPECT_EQ(train->rail, rails[0]) << "its own rail, where it was";
    EXPECT_EQ(rails[0]->railTrain, train);
    EXPECT_EQ(train->headPosition.segment, 5);

    // Its rail moved away: the train stands on whatever lies under it now.
    kzr_test::PlaceObject(*rails[0], Vec3d{1000, 0, 1050}, 0);
    document.SnapTrainsNear(*rails[0]);
    EXPECT_EQ(train->rail, nullptr);
    EXPECT_EQ(rails[0]->railTrain, nullptr);
}

} // namespace
