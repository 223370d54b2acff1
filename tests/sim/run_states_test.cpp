// The run's store of records: a train's record is found by the train
// itself, also where the object is only known by its base class, as the
// layout's train asks whether the run has started it.
#include <gtest/gtest.h>

#include <vector>

#include "layout/objects/trains/train.h"
#include "sim/run_fixture.h"
#include "sim/run_states.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace kzr_test {
namespace {

TEST(RunStates, TrainStartedAnswersForEachTrainByItsObject)
{
    RunDocument doc;
    CKZRParts* trainPart = doc.AddPart(ReadFixturePart(kzr_fixture::SystemPart(301, 0xF132)));
    CKZRParts* otherPart = doc.AddPart(ReadFixturePart(kzr_fixture::SystemPart(300, 0xF135)));
    // More trains than the sweep beside the last one found covers.
    std::vector<CKZRSYSTrain*> trains;
    for (std::uint32_t id = 20; id < 30; ++id)
        trains.push_back(dynamic_cast<CKZRSYSTrain*>(doc.list.CreateObject(trainPart, id)));
    CKZRData* other = doc.list.CreateObject(otherPart, 40);
    ASSERT_NE(other, nullptr);
    CObjectRun& run = doc.runStates;

    EXPECT_FALSE(run.TrainStarted(*trains[3])) << "no record yet";
    for (std::size_t i = 0; i < trains.size(); ++i) {
        ASSERT_NE(trains[i], nullptr);
        TrainRun(*trains[i]).saved = i % 3 == 0;
    }
    // Asked out of the order the records were made, and the other way round.
    for (std::size_t i : {7, 2, 9, 0, 5, 3, 8, 1, 6, 4, 4, 3, 2, 1})
        EXPECT_EQ(run.TrainStarted(*trains[i]), i % 3 == 0) << "train " << i;
    EXPECT_FALSE(run.TrainStarted(*other));
    TrainRun(*trains[6]).saved = false;
    EXPECT_FALSE(run.TrainStarted(*trains[6])) << "put back";
}

} // namespace
} // namespace kzr_test
