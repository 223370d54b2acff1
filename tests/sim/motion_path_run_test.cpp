// Motion paths in a run: the run's time from the motion time or the speed
// (a zero speed or a zero-length curve never divides), placing a road
// vehicle along the curve and turning it, the end actions with their wait,
// pause and resume, a path that chains to itself, the end ATS and next path
// only of their kinds, the two commands with their log lines, and the run's
// end putting moved objects back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "layout/objects/structures/structure_car.h"
#include "layout/objects/system/sys_bell.h"
#include "layout/objects/system/sys_motion_path.h"
#include "sim/ats_test_fixture.h"
#include "sim/motion_path_run.h"

namespace kzr_test {
namespace {

// Drives motion paths with chosen times and checks where their targets stand, which state the run
// record holds, and which events and log lines appear. The helpers create straight paths and
// vehicles in the fixture's document; a test sets the fields it needs and then starts the objects,
// because the start turns ids and times into the run record. Frames are given by hand, so time
// moves only when a test says so. At 36 km/h the usual 100 mm path takes 1.5 s, which is why many
// tests look at 1.6 s to be just past the end.
class MotionPathRun : public ATSFixture {
protected:
    MotionPathRun()
    {
        pathPart = doc.AddPart(ReadFixturePart(kzr_fixture::SystemPart(310, 0xF201)));
        bellPart = doc.AddPart(ReadFixturePart(kzr_fixture::SystemPart(311, 0xF136)));
        auto vehicle = MakeSquarePart(312, 5.0f);
        vehicle->steeringLimit = 30.0f;
        // The part is moved into the document, so only the returned pointer is usable from here
        // on.
        vehiclePart = doc.AddPart(std::move(vehicle));
    }

    // A path at `origin` whose curve runs straight from the origin to `end`
    // (evenly sampled), moving the target at the speed or in the time.
    CKZRSYSMotionPath& MakePath(std::uint32_t id, const Vec3d& origin, const Vec3d& end)
    {
        auto* path = dynamic_cast<CKZRSYSMotionPath*>(doc.list.CreateObject(pathPart, id));
        EXPECT_NE(path, nullptr);
        path->position = origin;
        path->nodes.assign(2, CMopathNode{});
        path->nodes[0].pos = Vec3d{};
        // Handles at one and two thirds of the way make a cubic curve run at even speed, so half
        // the time means half the distance. Both are measured from the path's origin, not from
        // their own node: for an end at 100 they lie at 33.3 and 66.7.
        path->nodes[0].handleOut = end * (1.0 / 3.0);
        path->nodes[1].pos = end;
        path->nodes[1].handleIn = end * (2.0 / 3.0);
        // The curve is derived from the nodes, so it is rebuilt once they are all set.
        path->RebuildCurve();
        // A motion time of 0 leaves the duration to the speed. The remaining values give a plain
        // path that neither starts by itself, repeats nor triggers anything, so each test changes
        // only what it is about.
        path->motionTime = 0;
        path->speed = 36.0f;
        path->startTime = 0;
        path->autoStart = false;
        path->nextMode = 0;
        path->waitTime = 0;
        path->offsetAngle = 0.0f;
        path->fixAngle = false;
        path->nextATS = 0;
        path->nextPath = 0;
        return *path;
    }
    // The id given here is the one a path's targetID refers to.
    CKZRStructureCar& MakeVehicle(std::uint32_t id)
    {
        auto* vehicle = dynamic_cast<CKZRStructureCar*>(doc.list.CreateObject(vehiclePart, id));
        EXPECT_NE(vehicle, nullptr);
        return *vehicle;
    }
    // Call this after the objects are created and their ids set: the run record holds the target,
    // end ATS and next path as pointers found from those ids.
    void StartRun()
    {
        for (CKZRData* o = doc.list.GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
            o->ViewerInit();
    }
    // Releasing a path puts its moved target back, so positions read after this are the ones from
    // before the run.
    void EndRun()
    {
        for (CKZRData* o = doc.list.GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
            o->ViewerRelease();
    }
    // Frames of the path at the given times.
    void FrameAt(CKZRSYSMotionPath& path, double time)
    {
        // The document's clock and the frame time are set together, so code reading either one
        // sees the same moment.
        doc.now = time;
        path.ViewerFrame(time);
    }
    std::vector<std::string>& Events() { return doc.recorder.events; }

    CKZRParts* pathPart = nullptr;
    CKZRParts* bellPart = nullptr;
    CKZRParts* vehiclePart = nullptr;
};

TEST_F(MotionPathRun, RunTimeComesFromTheMotionTimeOrTheSpeedWithoutDividingByZero)
{
    struct Case {
        std::int32_t motionTimeMs;
        float speedKmh;
        Vec3d end;
        double expected; // s
    };
    // 36 km/h is 10000 mm/s, or 66.7 mm/s at 1:150, so 100 mm take 1.5 s; twice the speed halves
    // that to 0.75 s.
    const Case cases[] = {
        {0, 36.0f, {100, 0, 0}, 1.5},    // 100 mm at 36 km/h on the 1:150 model
        {0, 72.0f, {100, 0, 0}, 0.75},   //
        {2000, 36.0f, {100, 0, 0}, 2.0}, // a set time wins over the speed
        {0, 0.0f, {100, 0, 0}, 0.0},     // no speed: the run ends at once
        {0, 36.0f, {0, 0, 0}, 0.0},      // no length
        {3000, 36.0f, {0, 0, 0}, 3.0},
    };
    // Objects of earlier cases stay in the document, so each case takes two new ids.
    std::uint32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.motionTimeMs << " ms, " << c.speedKmh << " km/h, x " << c.end.x);
        CKZRSYSMotionPath& path = MakePath(id++, {0, 0, 0}, c.end);
        path.motionTime = c.motionTimeMs;
        path.speed = c.speedKmh;
        CKZRStructureCar& vehicle = MakeVehicle(id++);
        path.targetID = vehicle.GetObjectId();
        // The path starts before its vehicle here, while the turning test starts them the other
        // way round; both orders work.
        path.ViewerInit();
        vehicle.ViewerInit();
        const MotionPathRunState& run = Recorded(CMotionPathRunBehaviour::FindRecord(path));
        EXPECT_NEAR(run.motionTime, c.expected, 1e-6);
        for (double t : run.times)
            EXPECT_TRUE(std::isfinite(t));
        if (!run.times.empty()) {
            // The last sample is reached when the run ends. A curve without length keeps its
            // sample times at 0 even when a motion time of 3 s is set.
            EXPECT_NEAR(run.times.back(), c.end.x > 0.0 ? c.expected : 0.0, 1e-6);
        }

        // Halfway through the run the vehicle is halfway along; after the
        // end it stands at the last sample, never at a NaN.
        CMotionPathRunBehaviour::Start(path, 0.0);
        // With a duration or length of zero there is no halfway point, so the place is checked
        // only for the other cases.
        CMotionPathRunBehaviour::UpdateMotion(path, c.expected / 2.0);
        if (c.expected > 0.0 && c.end.x > 0.0) {
            EXPECT_NEAR(vehicle.position.x, c.end.x / 2.0, 0.5);
        }
        // A hundredth of a second past the end also finishes the runs of zero duration.
        CMotionPathRunBehaviour::UpdateMotion(path, c.expected + 0.01);
        EXPECT_EQ(run.state, MotionPathRunState::kStopped);
        EXPECT_NEAR(vehicle.position.x, c.end.x, 1e-3);
        EXPECT_TRUE(std::isfinite(vehicle.position.y) && std::isfinite(vehicle.rotation));
        path.ViewerRelease();
        vehicle.ViewerRelease();
    }
}

TEST_F(MotionPathRun, EndActionOneWaitsFromTheEndThenRunsAgainWithStart)
{
    // Node positions are relative to the path, so the vehicle ends at x 1000 + 100 = 1100 with z
    // still 500.
    CKZRSYSMotionPath& path = MakePath(1, {1000, 0, 500}, {100, 0, 0});
    CKZRStructureCar& vehicle = MakeVehicle(2);
    path.targetID = 2;
    path.autoStart = true;
    path.nextMode = 1;
    path.waitTime = 2000;
    StartRun();
    const MotionPathRunState& run = Recorded(CMotionPathRunBehaviour::FindRecord(path));
    EXPECT_EQ(run.state, MotionPathRunState::kWaitingForStart);

    FrameAt(path, 0.0); // the start time 0 has not yet passed
    EXPECT_EQ(run.state, MotionPathRunState::kWaitingForStart);
    // The run begins at this frame, so its 1.5 s are over at 1.6 s.
    FrameAt(path, 0.1);
    EXPECT_EQ(run.state, MotionPathRunState::kMoving);
    EXPECT_EQ(Events(), std::vector<std::string>{"start targetid=2"});

    FrameAt(path, 1.7); // 1.6 s into a run of 1.5 s
    EXPECT_EQ(run.state, MotionPathRunState::kWaiting);
    EXPECT_NEAR(vehicle.position.x, 1100.0, 1e-3);
    EXPECT_NEAR(vehicle.position.z, 500.0, 1e-3);
    // The wait of 2 s counts from 1.7 s, the frame that noticed the end, so after 1.9 s it is
    // still on.
    FrameAt(path, 3.6);
    EXPECT_EQ(run.state, MotionPathRunState::kWaiting);
    EXPECT_NEAR(vehicle.position.x, 1100.0, 1e-3);
    FrameAt(path, 3.8); // 2.1 s after the end
    EXPECT_EQ(run.state, MotionPathRunState::kMoving);
    // The new run began at 3.8 s, and 0.01 s at 66.7 mm/s puts the vehicle near 1000.7, back at
    // the beginning of the curve.
    FrameAt(path, 3.81);
    EXPECT_LT(vehicle.position.x, 1002.0);
    // Reaching the end reports a stop and the repeat reports a start; the wait between them adds
    // no event.
    EXPECT_EQ(Events(), (std::vector<std::string>{"start targetid=2", "stop targetid=2", "start targetid=2"}));

    // The run's end puts the vehicle back.
    EndRun();
    EXPECT_NEAR(vehicle.position.x, 0.0, 1e-9);
}

TEST_F(MotionPathRun, PauseKeepsThePlaceAndResumeContinuesFromIt)
{
    CKZRSYSMotionPath& path = MakePath(1, {0, 0, 0}, {100, 0, 0});
    // 100 mm in 10 s is 10 mm per second, so the expected x is ten times the seconds run.
    path.motionTime = 10000;
    // A wait of 100 s outlasts every frame of this test, so it cannot end by itself.
    path.waitTime = 100000;
    CKZRStructureCar& vehicle = MakeVehicle(2);
    path.targetID = 2;
    StartRun();
    CMotionPathRunBehaviour::Start(path, 0.0);
    FrameAt(path, 4.0);
    EXPECT_NEAR(vehicle.position.x, 40.0, 0.5);
    CMotionPathRunBehaviour::Pause(path, 4.0);
    FrameAt(path, 9.0);
    FrameAt(path, 14.0);
    EXPECT_NEAR(vehicle.position.x, 40.0, 0.5);
    // The ten paused seconds do not count: after 4 s before the pause and 1 s after it, the
    // vehicle stands at 50.
    CMotionPathRunBehaviour::Resume(path, 14.0);
    FrameAt(path, 15.0);
    EXPECT_NEAR(vehicle.position.x, 50.0, 0.5);

    // Wait stops where it is; Resume starts a new run at once.
    CMotionPathRunBehaviour::Wait(path, 15.0);
    FrameAt(path, 16.0);
    EXPECT_NEAR(vehicle.position.x, 50.0, 0.5);
    // Unlike after a pause, the time already run is dropped, so one second later the vehicle is at
    // 10 instead of 60.
    CMotionPathRunBehaviour::Resume(path, 16.0);
    FrameAt(path, 17.0);
    EXPECT_NEAR(vehicle.position.x, 10.0, 0.5);
}

TEST_F(MotionPathRun, APathChainedToItselfRunsAgainAtOnce)
{
    CKZRSYSMotionPath& path = MakePath(1, {0, 0, 0}, {100, 0, 0});
    path.nextPath = 1;
    StartRun();
    CMotionPathRunBehaviour::Start(path, 0.0);
    // The new run starts at the frame's 1.6 s, not at the computed end of 1.5 s. The path has no
    // target, which its events show as id 0, yet it still runs and chains.
    FrameAt(path, 1.6);
    EXPECT_EQ(Recorded(CMotionPathRunBehaviour::FindRecord(path)).state, MotionPathRunState::kMoving);
    EXPECT_NEAR(Recorded(CMotionPathRunBehaviour::FindRecord(path)).runStart, 1.6, 1e-9);
    EXPECT_EQ(Events(), (std::vector<std::string>{"start targetid=0", "stop targetid=0", "start targetid=0"}));
}

TEST_F(MotionPathRun, VehicleTurnsAlongTheCurveAndTheOffsetTurnsItRound)
{
    struct Case {
        float offset;
        bool fixed;
        float yaw;
        float pitchSign;
    };
    // The curve climbs 10 over 100, about 5.71 degrees.
    const double slope = std::atan2(10.0, 100.0) * 180.0 / 3.14159265358979323846;
    // An offset of 180 makes the vehicle travel backwards, so its pitch changes sign. With a fixed
    // angle it keeps its own yaw of 33 and takes no pitch from the curve.
    const Case cases[] = {{0.0f, false, 0.0f, 1.0f},
                          {180.0f, false, 180.0f, -1.0f},
                          {90.0f, false, 90.0f, 1.0f},
                          {0.0f, true, 33.0f, 0.0f}};
    std::uint32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << (c.fixed ? " fixed" : ""));
        CKZRSYSMotionPath& path = MakePath(id++, {0, 0, 0}, {100, 10, 0});
        path.offsetAngle = c.offset;
        path.fixAngle = c.fixed;
        CKZRStructureCar& vehicle = MakeVehicle(id++);
        vehicle.rotation = 33.0f;
        path.targetID = vehicle.GetObjectId();
        vehicle.ViewerInit();
        path.ViewerInit();
        CMotionPathRunBehaviour::Start(path, 0.0);
        // Both times lie inside the run of about 1.51 s, and on a straight curve the direction is
        // the same at each.
        CMotionPathRunBehaviour::UpdateMotion(path, 0.5);
        CMotionPathRunBehaviour::UpdateMotion(path, 0.7);
        EXPECT_NEAR(vehicle.rotation, c.yaw, 0.01);
        EXPECT_NEAR(vehicle.rotationZ, c.pitchSign * slope, 0.05);
        path.ViewerRelease();
        vehicle.ViewerRelease();
        // The run's end restores the angles as well as the place.
        EXPECT_FLOAT_EQ(vehicle.rotation, 33.0f);
        EXPECT_FLOAT_EQ(vehicle.rotationZ, 0.0f);
    }
}

TEST_F(MotionPathRun, EndTriggersOnlyAnATSAndStartsOnlyAMotionPath)
{
    CKZRSYSATS& ats = MakeATS(5);
    CKZRSYSBell* bell = dynamic_cast<CKZRSYSBell*>(doc.list.CreateObject(bellPart, 6));
    ASSERT_NE(bell, nullptr);
    CKZRSYSMotionPath& first = MakePath(1, {0, 0, 0}, {100, 0, 0});
    CKZRSYSMotionPath& second = MakePath(2, {0, 0, 0}, {100, 0, 0});
    CKZRSYSMotionPath& third = MakePath(3, {0, 0, 0}, {100, 0, 0});
    first.nextATS = 5;
    first.nextPath = 2;
    second.nextATS = 6; // a bell: never treated as an ATS
    second.nextPath = 6;
    third.nextATS = 3; // itself: a motion path, not an ATS
    StartRun();
    // An id of the wrong kind is resolved to null at the start, so the end of a run need not check
    // kinds again.
    EXPECT_EQ(Recorded(CMotionPathRunBehaviour::FindRecord(first)).endATS, &ats);
    EXPECT_EQ(Recorded(CMotionPathRunBehaviour::FindRecord(first)).nextPath, &second);
    EXPECT_EQ(Recorded(CMotionPathRunBehaviour::FindRecord(second)).endATS, nullptr);
    EXPECT_EQ(Recorded(CMotionPathRunBehaviour::FindRecord(second)).nextPath, nullptr);
    EXPECT_EQ(Recorded(CMotionPathRunBehaviour::FindRecord(third)).endATS, nullptr);

    // Only the increase is compared, so detections from before the path's end do not matter.
    const std::int64_t before = Record(ats).detections;
    CMotionPathRunBehaviour::Start(first, 0.0);
    FrameAt(first, 1.6);
    EXPECT_EQ(Record(ats).detections, before + 1);
    EXPECT_TRUE(Recorded(CMotionPathRunBehaviour::FindRecord(second)).autoStart);
    EXPECT_EQ(Recorded(CMotionPathRunBehaviour::FindRecord(second)).state, MotionPathRunState::kMoving);
    // A frame of the first path does not advance the second, so it needs its own. Started at 1.6
    // s, it is past its 1.5 s here and, having no next path, stops.
    FrameAt(second, 3.2);
    EXPECT_EQ(Recorded(CMotionPathRunBehaviour::FindRecord(second)).state, MotionPathRunState::kStopped);
}

TEST_F(MotionPathRun, CommandsStartAndStopWithLogLines)
{
    CKZRSYSMotionPath& path = MakePath(1, {0, 0, 0}, {100, 0, 0});
    StartRun();
    // The command carries no time of its own; the run start is taken from the document's clock.
    doc.now = 0.5;
    EXPECT_TRUE(path.ExecCommand(Command(CMotionPathRunBehaviour::kStart, {}), 1));
    EXPECT_TRUE(Recorded(CMotionPathRunBehaviour::FindRecord(path)).autoStart);
    EXPECT_EQ(Recorded(CMotionPathRunBehaviour::FindRecord(path)).state, MotionPathRunState::kMoving);
    EXPECT_NEAR(Recorded(CMotionPathRunBehaviour::FindRecord(path)).runStart, 0.5, 1e-9);
    EXPECT_TRUE(path.ExecCommand(Command(CMotionPathRunBehaviour::kStop, {}), 1));
    EXPECT_EQ(Recorded(CMotionPathRunBehaviour::FindRecord(path)).state, MotionPathRunState::kStopped);
    // An unknown code returns false and writes no line, so the log below holds just the two
    // commands.
    EXPECT_FALSE(path.ExecCommand(Command(0x7002, {}), 1));
    EXPECT_EQ(LogCommands(), (std::vector<std::string>{"Motion Path : start", "Motion Path : stop"}));
}

TEST_F(MotionPathRun, OnlyTheFourTargetKindsAreMovedAndMovedBellsGoBack)
{
    CKZRSYSMotionPath& path = MakePath(1, {0, 0, 0}, {100, 0, 0});
    CKZRSYSBell* bell = dynamic_cast<CKZRSYSBell*>(doc.list.CreateObject(bellPart, 6));
    ASSERT_NE(bell, nullptr);
    bell->position = {7, 8, 9};
    CKZRData& ats = MakeATS(5);
    ats.position = {3, 0, 0};
    path.targetID = 5; // an ATS cannot be moved
    StartRun();
    EXPECT_EQ(Recorded(CMotionPathRunBehaviour::FindRecord(path)).target, nullptr);
    CMotionPathRunBehaviour::Start(path, 0.0);
    // The path runs on without a target, and the ATS it names keeps its place.
    FrameAt(path, 0.75);
    EXPECT_NEAR(ats.position.x, 3.0, 1e-9);

    // The target can change during a run: the bell joins the run begun at 0 and at 1.0 s stands
    // two thirds along, at about 66.7.
    EXPECT_TRUE(CMotionPathRunBehaviour::SetTargetId(path, 6));
    FrameAt(path, 1.0);
    // A running bell moves its sound, which its position calls give.
    EXPECT_NEAR(bell->GetPosition()->x, 100.0 * 1.0 / 1.5, 0.5);
    // Changing the target reports nothing, so the last event is still the start, with id 0 because
    // the ATS was not accepted as a target.
    EXPECT_EQ(Events().back(), "start targetid=0");
    EndRun();
    // The bell's own position is again the one set before the run.
    EXPECT_EQ(bell->position.x, 7.0);
    EXPECT_EQ(bell->position.z, 9.0);
}

TEST_F(MotionPathRun, StartTimeEarlierThanNowIsRefused)
{
    CKZRSYSMotionPath& path = MakePath(1, {0, 0, 0}, {100, 0, 0});
    StartRun();
    // The second argument is the current time and the third the wanted start. A start at 4 when it
    // is already 5 returns false and leaves autoStart off.
    EXPECT_FALSE(CMotionPathRunBehaviour::SetStartTime(path, 5.0, 4.0));
    EXPECT_FALSE(Recorded(CMotionPathRunBehaviour::FindRecord(path)).autoStart);
    // An accepted time arms the path although autoStart was off: it waits at 5.9 s and moves at
    // 6.1 s, once 6.0 has passed.
    EXPECT_TRUE(CMotionPathRunBehaviour::SetStartTime(path, 5.0, 6.0));
    EXPECT_EQ(Recorded(CMotionPathRunBehaviour::FindRecord(path)).state, MotionPathRunState::kWaitingForStart);
    FrameAt(path, 5.9);
    EXPECT_EQ(Recorded(CMotionPathRunBehaviour::FindRecord(path)).state, MotionPathRunState::kWaitingForStart);
    FrameAt(path, 6.1);
    EXPECT_EQ(Recorded(CMotionPathRunBehaviour::FindRecord(path)).state, MotionPathRunState::kMoving);
}

} // namespace
} // namespace kzr_test
