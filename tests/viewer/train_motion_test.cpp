// Trains running on their own: speeds and how they change (automatic and
// timed changes, limits, cruise control, waits on status values), the step
// along the track and its end, the walk ahead, the program ATS under the
// bogies, and a run that repeats itself exactly.
//
// The fixture track runs from x 1000 towards -x in pieces of 124; a train on
// piece 5 has its head at x 380 and runs towards x 1000.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/io/disk_file.h"
#include "core/math/virtual_data.h"
#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/base/run/object_run.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/trains/train.h"
#include "sim/run_fixture.h"
#include "sim/run_install.h"
#include "sim/sim_view_runtime.h"
#include "sim/train_cameras.h"
#include "sim/train_motion.h"
#include "support/file_bytes.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {
namespace {

using Motion = CTrainMotion;

class RecordingEvents : public CScriptEventSink {
public:
    void SendEvent(CKZRData& object, std::string_view event, std::span<const ScriptEventValue> values) override
    {
        std::string text(event);
        for (const ScriptEventValue& v : values)
            text += " " + std::string(v.key) + "=" + std::to_string(v.value);
        events.push_back(text);
    }
    std::vector<std::string> events;
};

class TrainMotion : public ViewerDocumentTest {
protected:
    TrainMotion()
    {
        InstallSimRuntime();
        document->SetRunClock([this] { return now; });
        document->SetScriptEvents(&events);
    }
    ~TrainMotion() override
    {
        if (world && !world->IsReleased())
            world->ViewerRelease();
        RemoveSimRuntime();
        document->SetScriptEvents(nullptr);
    }
    // Frames of the world at the given clock step.
    void RunFor(double seconds, double step = 0.1)
    {
        const int count = static_cast<int>(std::lround(seconds / step));
        for (int i = 0; i < count; ++i) {
            now += step;
            world->ViewerFrame({});
        }
    }
    // A train of three cars on piece 5 of a ten-piece track, started.
    CKZRSYSTrain& StartedTrain()
    {
        track = Track(1000, 1000, 10);
        CKZRSYSTrain* train = Train(track[5], 3);
        train->maxSpeedOverride = 120.0f;
        Start();
        events.events.clear(); // "active" of the train under control
        return *train;
    }

    double now = 0.0;
    RecordingEvents events;
    std::vector<CKZRData*> track;
};

TEST_F(TrainMotion, SpeedsAndDistancesFollowTheMaximumSpeed)
{
    CKZRSYSTrain& train = StartedTrain();
    EXPECT_NEAR(TrainRun(train).speedPerSecond, 222.2222222, 1e-6);
    const double x = train.headPosition.point.x;
    TrainRun(train).factor = 0.5;
    RunFor(1.0);
    EXPECT_NEAR(train.headPosition.point.x - x, 111.1111111, 1e-6);
    EXPECT_NEAR(std::abs(TrainRun(train).odometer), 111.1111111, 1e-6);
    // The cars came along.
    EXPECT_NEAR(train.endPositions[0].point.x - x, 111.1111111, 1e-6);

    struct Case {
        double kmh;
        double stored;
    } cases[] = {{0.5, 1.0}, {5000.0, 2000.0}, {0.0, 1.0}, {std::nan(""), 1.0}, {120.0, 120.0}};
    for (const Case& c : cases) {
        Motion::SetMaxSpeed(train, c.kmh);
        EXPECT_EQ(TrainRun(train).maxSpeed, c.stored) << c.kmh;
        EXPECT_NEAR(TrainRun(train).speedPerSecond, c.stored * 1000.0 * 1000.0 / 3600.0 / 150.0, 1e-9);
    }
}

// The odometer counts the distance against the running direction while the
// head leads: negated for direction -1 and again for a leading head.
TEST_F(TrainMotion, OdometerSignFollowsDirectionAndLeadingEnd)
{
    CKZRSYSTrain& train = StartedTrain();
    struct Case {
        std::int32_t direction;
        bool frontRunning;
        double sign;
    } cases[] = {{1, true, -1.0}, {-1, true, 1.0}, {1, false, 1.0}, {-1, false, -1.0}};
    for (const Case& c : cases) {
        TrainRun(train).direction = c.direction;
        TrainRun(train).frontRunning = c.frontRunning;
        TrainRun(train).factor = 0.5;
        const double before = TrainRun(train).odometer;
        Motion::Step(train, TrainRun(train).lastMotionTime + 0.1);
        EXPECT_NEAR(TrainRun(train).odometer - before, c.sign * 11.1111111, 1e-6)
            << c.direction << " " << c.frontRunning;
    }
}

TEST_F(TrainMotion, StoredMaximumSpeedOfZeroStartsAsOne)
{
    track = Track(1000, 1000, 10);
    CKZRSYSTrain* train = Train(track[5], 3);
    train->maxSpeedOverride = std::numeric_limits<float>::quiet_NaN();
    Start();
    EXPECT_EQ(TrainRun(*train).maxSpeed, 1.0);
}

TEST_F(TrainMotion, AutomaticSpeedChanges)
{
    CKZRSYSTrain& train = StartedTrain();
    // Over no distance: at once.
    Motion::AutoSpeed(train, 0.6, 0.0, false);
    EXPECT_EQ(TrainRun(train).factor, 0.6);
    EXPECT_FALSE(TrainRun(train).autoSpeed.active);
    EXPECT_EQ(events.events, std::vector<std::string>{"autospeed"});

    // To 0 from a standing train: nothing.
    events.events.clear();
    TrainRun(train).factor = 0.0;
    Motion::AutoSpeed(train, 0.0, 300.0, true);
    EXPECT_FALSE(TrainRun(train).autoSpeed.active);
    EXPECT_TRUE(events.events.empty());

    // Distance mode from 0 to 1 over 1000: the cube of the progress, but
    // never below 0.004.
    Motion::AutoSpeed(train, 1.0, 1000.0, false);
    ASSERT_TRUE(TrainRun(train).autoSpeed.active);
    struct Step {
        double odometer;
        double factor;
    } steps[] = {{-100.0, 0.004}, {-500.0, 0.125}, {-800.0, 0.512}};
    for (const Step& s : steps) {
        TrainRun(train).odometer = s.odometer;
        Motion::UpdateAutoSpeed(train, now);
        EXPECT_NEAR(TrainRun(train).factor, s.factor, 1e-12) << s.odometer;
    }
    // Within 0.3 of the distance: done, at the target.
    TrainRun(train).odometer = -999.8;
    Motion::UpdateAutoSpeed(train, now);
    EXPECT_EQ(TrainRun(train).factor, 1.0);
    EXPECT_FALSE(TrainRun(train).autoSpeed.active);
    EXPECT_EQ(events.events, std::vector<std::string>{"autospeed"});

    // Time mode never passes its target.
    TrainRun(train).factor = 0.0;
    Motion::AutoSpeed(train, 0.3, 50.0, true);
    Motion::UpdateAutoSpeed(train, now + 100.0);
    EXPECT_EQ(TrainRun(train).factor, 0.3);
}

TEST_F(TrainMotion, AutomaticStartLeavesAfterItsDelay)
{
    track = Track(1000, 1000, 10);
    CKZRSYSTrain* train = Train(track[5], 3);
    train->maxSpeedOverride = 120.0f;
    train->autoDeparture = 1;
    train->departureTime = 2000;
    train->targetSpeed = 60;
    train->targetDistance = 100;
    Start();
    const double x = train->headPosition.point.x;
    RunFor(2.0);
    EXPECT_EQ(TrainRun(*train).factor, 0.0);
    EXPECT_EQ(train->headPosition.point.x, x);
    RunFor(0.5);
    EXPECT_GT(TrainRun(*train).factor, 0.0);
    RunFor(3.0);
    EXPECT_NEAR(TrainRun(*train).factor, 0.5, 1e-12);
    EXPECT_GT(train->headPosition.point.x, x + 100.0);
}

TEST_F(TrainMotion, TimedChangeSendsStartAndStop)
{
    CKZRSYSTrain& train = StartedTrain();
    Motion::SetTimerVoltage(train, 0.4, 2.0);
    RunFor(1.0);
    EXPECT_NEAR(TrainRun(train).factor, 0.2, 1e-9);
    RunFor(1.5);
    EXPECT_EQ(TrainRun(train).factor, 0.4);
    Motion::SetTimerVoltage(train, 0.0, 0.0);
    RunFor(0.1);
    EXPECT_EQ(TrainRun(train).factor, 0.0);
    EXPECT_EQ(events.events, (std::vector<std::string>{"start auto=1", "stop auto=1"}));
}

TEST_F(TrainMotion, TrackEndHaltsWithFourThenTwoInOneFrame)
{
    CKZRSYSTrain& train = StartedTrain();
    TrainRun(train).factor = 1.0;
    Motion::StartCruiseControl(train, 10.0, 100.0, 0.0, 1.0);
    Motion::StopCruiseControl(train);
    TrainRun(train).cruise.enabled = true; // on, but idle: the halt turns it off
    TrainRun(train).cruise.factor = 1.0;
    int frames = 0;
    while (events.events.empty() && frames++ < 200) {
        now += 0.05;
        world->ViewerFrame({});
    }
    EXPECT_EQ(events.events, (std::vector<std::string>{"halt status=4", "halt status=2"}));
    EXPECT_EQ(TrainRun(train).factor, 0.0);
    EXPECT_FALSE(TrainRun(train).cruise.enabled);
    EXPECT_GT(train.headPosition.point.x, 990.0);
    EXPECT_LE(train.headPosition.point.x, 1000.0);
}

TEST_F(TrainMotion, LowerLimitRaisesTheSpeedAlongTheCurveFromTheNextFrame)
{
    CKZRSYSTrain& train = StartedTrain();
    TrainRun(train).factor = 0.2;
    Motion::SetAutoSpeedMin(train, 0.5);
    Motion::ApplySpeedLimits(train, 1.0);
    EXPECT_EQ(TrainRun(train).factor, 0.2);
    Motion::ApplySpeedLimits(train, 1.5);
    // Band 2 (24 km/h) of the curve, per km/h of the maximum, for 0.5 s.
    EXPECT_NEAR(TrainRun(train).factor, 0.2 + TrainRun(train).acceleration[2] / 120.0 * 0.5, 1e-12);
    double last = TrainRun(train).factor;
    for (int i = 0; i < 400; ++i) {
        Motion::ApplySpeedLimits(train, 2.0 + i * 0.5);
        EXPECT_GE(TrainRun(train).factor, last);
        EXPECT_LE(TrainRun(train).factor, 0.5);
        last = TrainRun(train).factor;
    }
    EXPECT_EQ(TrainRun(train).factor, 0.5);

    // The upper limit brakes at 1/27 per second, from the next frame too.
    Motion::SetAutoSpeedMax(train, 0.3);
    Motion::ResetAutoSpeedMin(train);
    Motion::ApplySpeedLimits(train, 500.0);
    EXPECT_EQ(TrainRun(train).factor, 0.5);
    Motion::ApplySpeedLimits(train, 501.0);
    EXPECT_NEAR(TrainRun(train).factor, 0.5 - 1.0 / 27.0, 1e-12);
    Motion::ApplySpeedLimits(train, 600.0);
    EXPECT_EQ(TrainRun(train).factor, 0.3);
}

TEST_F(TrainMotion, WaitOnACommonStatusBrakesStandsAndLeaves)
{
    CKZRSYSTrain& train = StartedTrain();
    CVirtualData* signal = document->SetStatusData("signal");
    EXPECT_EQ(Motion::WaitForStatus(train, signal, false), E_FAIL); // empty: no integer
    signal->SetInt64(0);
    EXPECT_EQ(Motion::WaitForStatus(train, signal, false), S_OK);
    EXPECT_FALSE(TrainRun(train).waiting);
    EXPECT_EQ(Motion::WaitForStatus(train, nullptr, false), E_FAIL);

    TrainRun(train).factor = 0.5;
    signal->SetInt64(1);
    ASSERT_EQ(Motion::WaitForStatus(train, signal, false), S_OK);
    EXPECT_TRUE(TrainRun(train).waiting);
    EXPECT_EQ(TrainRun(train).waitCommon, "signal");
    const double odometer = TrainRun(train).odometer;
    RunFor(5.0, 0.02);
    EXPECT_EQ(TrainRun(train).factor, 0.0);
    EXPECT_NEAR(std::abs(TrainRun(train).odometer - odometer), 200.0, 6.0);
    RunFor(2.0, 0.02);
    EXPECT_EQ(TrainRun(train).factor, 0.0);
    EXPECT_TRUE(TrainRun(train).waiting);

    signal->SetInt64(0);
    RunFor(0.02, 0.02);
    EXPECT_FALSE(TrainRun(train).waiting);
    EXPECT_TRUE(TrainRun(train).autoSpeed.active);
    RunFor(1.0, 0.02);
    EXPECT_GT(TrainRun(train).factor, 0.0);
    EXPECT_LE(TrainRun(train).factor, 0.25);
}

// Pieces from x 1000 towards -x: two straights, a point (entered at its
// joint 0), then straights; a standing train of one car at the end of the
// track and a train of three cars on piece 8 that looks ahead.
TEST_F(TrainMotion, ListupForwardListsPointsTrainsAndTheTrackEnd)
{
    CKZRParts* pointPart = ownedParts.emplace_back(ReadFixturePart(kzr_fixture::PointRail(110))).get();
    extraParts.push_back(pointPart);
    std::vector<CKZRData*> pieces;
    JointPlace at{Vec3d{1000, 0, 1000}, 180.0f};
    for (int i = 0; i < 14; ++i) {
        CKZRData* piece = Make(i == 2 ? pointPart : straight.get());
        PlaceAtJoint(*piece, 0, at);
        at = JointAt(*piece, 1);
        pieces.push_back(piece);
    }
    for (CKZRData* piece : pieces)
        piece->ConnectJoints(false);
    document->GetObjectGrid()->Rebuild();
    ASSERT_EQ(pieces[2]->typeCode, kTypeRailPoint);
    CKZRSYSTrain* standing = Train(pieces[0], 1);
    CKZRSYSTrain* looking = Train(pieces[8], 3);
    ASSERT_TRUE(standing->placed);
    ASSERT_TRUE(looking->placed);
    Start();

    std::vector<TrainForwardEntry> list;
    EXPECT_TRUE(Motion::ListupForward(*looking, 5000.0, list));
    const double head = looking->headPosition.point.x;
    // One entry for each end of the standing train: its tail first, its
    // head (at the end of the track) last.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].kind, TrainForwardEntry::kPoint);
    EXPECT_EQ(list[0].object, pieces[2]);
    EXPECT_NEAR(list[0].distance, JointAt(*pieces[2], 1).position.x - head, 14.0);
    EXPECT_EQ(list[1].kind, TrainForwardEntry::kTrain);
    EXPECT_EQ(list[1].object, standing);
    EXPECT_EQ(list[1].end, 1); // its tail faces us
    EXPECT_NEAR(list[1].distance, standing->endPositions[3].point.x - head, 16.0 + 14.0);
    EXPECT_EQ(list[2].kind, TrainForwardEntry::kTrain);
    EXPECT_EQ(list[2].object, standing);
    EXPECT_EQ(list[2].end, 0);
    EXPECT_NEAR(list[2].distance, standing->endPositions[0].point.x - head, 16.0 + 14.0);
    EXPECT_EQ(list[3].kind, TrainForwardEntry::kTrackEnd);
    EXPECT_NEAR(list[3].distance, 1000.0 - head, 14.0);

    // When the distance runs out first there is no track end.
    EXPECT_TRUE(Motion::ListupForward(*looking, 100.0, list));
    for (const TrainForwardEntry& e : list)
        EXPECT_NE(e.kind, TrainForwardEntry::kTrackEnd);
}

TEST_F(TrainMotion, CruiseControlAimsLowerTheNearerATrainAhead)
{
    track = Track(1000, 1000, 10);
    CKZRSYSTrain* ahead = Train(track[0], 1);
    CKZRSYSTrain* train = Train(track[6], 3);
    train->maxSpeedOverride = 120.0f;
    Start();
    std::vector<TrainForwardEntry> list;
    Motion::ListupForward(*train, 5000.0, list);
    ASSERT_FALSE(list.empty());
    ASSERT_EQ(list[0].object, ahead);
    const double distance = list[0].distance;

    // The train ahead at 20 % of the search distance: a tenth of the cruise
    // factor, over one base time.
    TrainRun(*train).factor = 0.5;
    Motion::StartCruiseControl(*train, 120.0, distance / 0.2, 0.0, 2.0);
    EXPECT_EQ(TrainRun(*train).cruise.factor, 1.0);
    Motion::UpdateCruiseControl(*train, 10.0);
    EXPECT_TRUE(TrainRun(*train).cruise.transition);
    EXPECT_EQ(TrainRun(*train).cruise.stage, 4);
    EXPECT_NEAR(TrainRun(*train).cruise.endFactor, 0.1, 1e-12);
    EXPECT_EQ(TrainRun(*train).cruise.duration, 2.0);
    Motion::UpdateCruiseControl(*train, 11.0); // half-way: smoothstep 0.5
    EXPECT_NEAR(TrainRun(*train).factor, 0.3, 1e-12);
    Motion::UpdateCruiseControl(*train, 12.5);
    EXPECT_NEAR(TrainRun(*train).factor, 0.1, 1e-12);
    EXPECT_FALSE(TrainRun(*train).cruise.transition);

    // Clamps: search 100..10000, stop at most half the search, base time
    // 0.1..10 s, cruise factor at most 1.
    Motion::StartCruiseControl(*train, 500.0, 50.0, 90.0, 20.0);
    EXPECT_EQ(TrainRun(*train).cruise.factor, 1.0);
    EXPECT_EQ(TrainRun(*train).cruise.searchDistance, 100.0);
    EXPECT_EQ(TrainRun(*train).cruise.stopDistance, 50.0);
    EXPECT_EQ(TrainRun(*train).cruise.baseTime, 10.0);
}

// A stand-in for the ATS detection: an ATS fires when the front bogie of
// the first car or the rear bogie of the last car passed its x since it was
// last asked; the world's replay of the triggers is recorded.
class CrossingRuntime : public CSimViewRuntime {
public:
    bool DetectTrain(CKZRSYSATS& ats, ATSRunState*, CKZRSYSTrain& train, std::uint8_t& direction,
                     std::uint8_t& direct) override
    {
        const double front = train.cars.front()->tirePositions[0].point.x;
        const double rear = train.cars.back()->tirePositions[1].point.x;
        auto [last, made] = seen.try_emplace(&ats, std::pair{front, rear});
        const bool fires = (last->second.first < ats.position.x && front >= ats.position.x) ||
                           (last->second.second < ats.position.x && rear >= ats.position.x);
        last->second = {front, rear};
        direction = direct = 1;
        return fires;
    }
    void Exec(CKZRSYSATS& ats, CKZRSYSTrain* train, std::uint8_t, std::uint8_t) override { fired.push_back(train); }
    std::map<const CKZRSYSATS*, std::pair<double, double>> seen;
    std::vector<CKZRSYSTrain*> fired;
};

TEST_F(TrainMotion, PassingAProgramATSQueuesOneTriggerPerBogie)
{
    CrossingRuntime crossing;
    SetViewRuntime(&crossing);
    track = Track(1000, 1000, 10);
    auto* ats = static_cast<CKZRSYSATS*>(At(atsPart.get(), Vec3d{450.0, 0.0, 1000.0}));
    ats->newEngine = 1;
    CKZRSYSTrain* train = Train(track[5], 3);
    Start();
    ASSERT_NE(world->LinkedATS(track[4], 0), nullptr);
    ASSERT_EQ(world->LinkedATS(track[4], 0)->size(), 1u);
    TrainRun(*train).factor = 0.5;
    RunFor(5.0, 0.05);
    EXPECT_LT(train->cars.back()->tirePositions[1].point.x, 450.0 + 200.0);
    EXPECT_EQ(crossing.fired, (std::vector<CKZRSYSTrain*>{train, train}));
    world->ViewerRelease();
}

TEST_F(TrainMotion, TheSameClockStepsGiveTheSameRunAndItsEndPutsTheTrainBack)
{
    track = Track(1000, 1000, 10);
    CKZRSYSTrain* train = Train(track[6], 3);
    const Vec3d start = train->headPosition.point;
    struct Outcome {
        Vec3d head;
        double odometer, factor;
    } runs[2];
    for (Outcome& outcome : runs) {
        now = 0.0;
        Start();
        Motion::AutoSpeed(*train, 0.8, 300.0, true);
        Motion::SetAutoSpeedMax(*train, 0.6);
        for (int i = 1; i <= 300; ++i) {
            now += 0.013 + 0.004 * (i % 3);
            world->ViewerFrame({});
        }
        outcome = {train->headPosition.point, TrainRun(*train).odometer, TrainRun(*train).factor};
        world->ViewerRelease();
        EXPECT_EQ(train->headPosition.point.x, start.x);
        EXPECT_EQ(train->headPosition.point.z, start.z);
    }
    EXPECT_GT(runs[0].head.x, start.x + 50.0);
    EXPECT_EQ(runs[0].head.x, runs[1].head.x);
    EXPECT_EQ(runs[0].head.z, runs[1].head.z);
    EXPECT_EQ(runs[0].odometer, runs[1].odometer);
    EXPECT_EQ(runs[0].factor, runs[1].factor);
}

// A running train answers the kinds of its own resources by id and by name.
TEST_F(TrainMotion, ResourceKindsByIdAndName)
{
    track = Track(1000, 1000, 10);
    CKZRSYSTrain* train = Train(track[5], 3);
    const char wave[] = "RIFF....WAVE";
    const char text[] = "hello";
    ASSERT_EQ(train->resources.AddNew()->CreateFromBytes(1, u"警笛", kResourceWave, wave, sizeof wave), S_OK);
    ASSERT_EQ(train->resources.AddNew()->CreateFromBytes(2, u"memo", kResourceText, text, sizeof text), S_OK);
    Start();
    struct Case {
        std::int32_t id;
        const char* name;
        std::int32_t kind;
    } cases[] = {{1, "警笛", kResourceWave}, {2, "memo", kResourceText}, {3, "none", -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(Motion::GetResourceType(*train, c.id), c.kind) << c.id;
        EXPECT_EQ(Motion::GetResourceType(*train, std::string_view(c.name)), c.kind) << c.name;
    }
}

TEST_F(TrainMotion, DriveabilityRailsAndCabEye)
{
    CKZRSYSTrain& train = StartedTrain();
    EXPECT_TRUE(Motion::IsDrivable(train));
    EXPECT_TRUE(Motion::OccupiesRail(train, track[5]));
    EXPECT_FALSE(Motion::OccupiesRail(train, track[0]));
    Vec3d eye;
    CTrainCameras::GetCabEye(train, false, eye);
    EXPECT_EQ(eye.x, -70.0);
    EXPECT_EQ(eye.y, 22.0);
    CTrainCameras::GetCabEye(train, true, eye);
    EXPECT_EQ(eye.x, 70.0);
    Motion::SetDummyMode(train, true);
    EXPECT_FALSE(Motion::IsDrivable(train));
}

// The run drives only drivable trains: a train a script put in dummy mode
// is left out when the user cycles the train under control.
TEST_F(TrainMotion, TheRunCyclesOnlyDrivableTrains)
{
    track = Track(1000, 1000, 30);
    CKZRSYSTrain* first = Train(track[5], 2);
    CKZRSYSTrain* dummy = Train(track[15], 2);
    CKZRSYSTrain* third = Train(track[25], 2);
    Start();
    CViewCameraControl& control = world->CameraControl();
    ASSERT_NE(control.GetActiveObject(), nullptr);
    Motion::SetDummyMode(*dummy, true);
    std::vector<CKZRData*> visited;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(world->CycleActiveTrain(true));
        visited.push_back(control.GetActiveObject());
    }
    EXPECT_EQ(std::count(visited.begin(), visited.end(), dummy), 0);
    EXPECT_EQ(std::count(visited.begin(), visited.end(), first), 3);
    EXPECT_EQ(std::count(visited.begin(), visited.end(), third), 3);
}

} // namespace
} // namespace kzr_test
