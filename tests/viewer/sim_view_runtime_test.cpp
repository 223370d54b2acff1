// What the simulation answers the viewer's run: the layout's calls of an
// ATS reach the ATS of the running world (and nothing between runs), only
// program ATS are found through the track, and the collision step's halt
// and cruise-control stop reach the train.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "layout/objects/system/sys_ats.h"
#include "layout/objects/trains/train.h"
#include "sim/run_fixture.h"
#include "sim/run_install.h"
#include "sim/sim_run.h"
#include "sim/sim_view_runtime.h"
#include "sim/train_motion.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {
namespace {

// Stands in for the simulation's runtime and notes each Exec instead of passing it on. Its other
// calls still go to CSimViewRuntime, so the tests below can check real answers through the same
// object.
class ExecRecordingRuntime : public CSimViewRuntime {
public:
    void Exec(CKZRSYSATS& ats, CKZRSYSTrain* train, std::uint8_t direction, std::uint8_t direct) override
    {
        // The direction and the direct flag are not noted, so no test here checks them.
        calls.emplace_back(ats.GetObjectId(), train);
    }
    std::vector<std::pair<std::int32_t, CKZRSYSTrain*>> calls;
};

class SimViewRuntime : public ViewerDocumentTest {
protected:
    SimViewRuntime()
    {
        InstallSimRuntime();
        // Set after the install, so that the recording runtime is the one in place when a test
        // starts.
        SetViewRuntime(&recording);
    }
    ~SimViewRuntime() override
    {
        // A test that stops at a failed check can leave its run going. The run is ended first,
        // while the runtime is still installed and the recording member still exists; world is
        // null if the test never started one.
        if (world && !world->IsReleased())
            world->ViewerRelease();
        RemoveSimRuntime();
    }
    ExecRecordingRuntime recording;
};

TEST_F(SimViewRuntime, LayoutCallsOfAnATSReachTheRunningWorld)
{
    std::vector<CKZRData*> track = Track(1000, 1000, 10);
    auto* ats = static_cast<CKZRSYSATS*>(At(atsPart.get(), Vec3d{0.0, 0.0, 0.0}));
    CKZRSYSTrain* train = Train(track[5], 3);
    const std::int32_t atsId = ats->GetObjectId();
    const std::int32_t caller = atsId + 100;
    Start();
    // Drops anything the start itself may have called, so that only the commands below are
    // counted.
    recording.calls.clear();

    document->ExecCommand(Command(0x19201, {IntToken(atsId)}, true, caller), 1);
    // This command carries its train in targetId, and the ATS must get that train. The 0x19201
    // call above names none, so null is recorded for it.
    ATSRunCommand withTrain = Command(0x19200, {IntToken(atsId)}, true, caller);
    withTrain.targetId = train->GetObjectId();
    document->ExecCommand(withTrain, 1);
    document->ExecCommand(Command(0x19201, {IntToken(atsId + 999)}, true, caller), 1); // no such ATS
    document->ExecCommand(Command(0x19201, {IntToken(atsId)}, false, caller), 1);      // not from a program
    // The whole list is compared, so the unknown id and the command not from a program must leave
    // no entry at all.
    EXPECT_EQ(recording.calls, (std::vector<std::pair<std::int32_t, CKZRSYSTrain*>>{{atsId, nullptr}, {atsId, train}}));

    world->ViewerRelease();
    recording.calls.clear();
    document->ExecCommand(Command(0x19201, {IntToken(atsId)}, true, caller), 1);
    EXPECT_TRUE(recording.calls.empty());
    EXPECT_EQ(RunWorldOf(*ats), nullptr);
}

TEST_F(SimViewRuntime, TrainsAndProgramATSThroughTheRuntime)
{
    std::vector<CKZRData*> track = Track(1000, 1000, 10);
    auto* program = static_cast<CKZRSYSATS*>(At(atsPart.get(), Vec3d{0.0, 0.0, 0.0}));
    auto* classic = static_cast<CKZRSYSATS*>(At(atsPart.get(), Vec3d{0.0, 0.0, 50.0}));
    // The detection mode follows newEngine, and is answered here before any run has started.
    program->newEngine = 1;
    classic->newEngine = 0;
    EXPECT_EQ(recording.GetDetectionMode(*program), 1);
    EXPECT_EQ(recording.GetDetectionMode(*classic), 0);

    CKZRSYSTrain* train = Train(track[5], 3);
    Start();
    EXPECT_EQ(RunWorldOf(*train), world.get());
    TrainRun(*train).factor = 0.4;
    // Gives ClearAutoSpeed a cruise control to switch off; otherwise the last check could pass
    // without it doing anything.
    CTrainMotion::StartCruiseControl(*train, 60.0, 1000.0, 0.0, 1.0);
    EXPECT_EQ(recording.GetSpeed(*train), 0.4);
    // Copies the current factor of 0.4 into frameStartFactor. It must come before Halt, which sets
    // the factor to 0.
    recording.TrainBeginFrame(*train);
    EXPECT_EQ(TrainRun(*train).frameStartFactor, 0.4);
    recording.Halt(*train, 1);
    recording.ClearAutoSpeed(*train);
    EXPECT_EQ(TrainRun(*train).factor, 0.0);
    EXPECT_FALSE(TrainRun(*train).cruise.enabled);
}

TEST_F(SimViewRuntime, OnlyTheRunningDocumentsObjectsReachTheRun)
{
    std::vector<CKZRData*> track = Track(1000, 1000, 10);
    CKZRSYSTrain* train = Train(track[5], 3);
    TestObjectDocument other;
    // Two ways of not belonging to the run: the stranger sits in another document, the orphan in
    // none. Both must give null even while a world is running.
    CKZRData stranger;
    stranger.SetDocument(&other);
    CKZRData orphan;
    Start();
    EXPECT_EQ(RunWorldOf(*train), world.get());
    EXPECT_EQ(RunWorldOf(stranger), nullptr);
    EXPECT_EQ(RunWorldOf(orphan), nullptr);
    world->ViewerRelease();
    EXPECT_EQ(RunOf(*train), nullptr) << "a run that ended is gone";
}

} // namespace
} // namespace kzr_test
