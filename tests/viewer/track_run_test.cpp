// Points, signals and turntables in a running layout: switching and its
// refusal under a train, signal heads and their blinking lamps, the
// turntable's turn, stops, joints and the train it carries; the model
// copies the drawn world makes for sloped and flexible pieces.
//
// The fixture line runs from x 1000 towards +x: four straight pieces, a
// point (joint 0 on the line, joint 1 straight on, joint 2 the branch) and
// four more pieces. The turntable stands at the origin with a straight
// piece at each end of its row 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "layout/objects/base/run/object_run.h"
#include "layout/objects/track/flexible_curve.h"
#include "layout/objects/track/rail_flexible.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_signal.h"
#include "layout/objects/track/rail_turntable.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts.h"
#include "render/structure_model.h"
#include "shell/part_models.h"
#include "sim/object_run_record.h"
#include "sim/run_fixture.h"
#include "sim/run_install.h"
#include "sim/track_run.h"
#include "sim/train_motion.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {
namespace {

using Point = CPointRunBehaviour;
using Signal = CSignalRunBehaviour;
using Turntable = CTurntableRunBehaviour;

// Runs points, signals and turntables inside a started layout and checks their state, the log and
// the events they send. The builders below make signal and turntable parts; TrackRun keeps the
// parts, the clock and this event sink, and its helpers lay track, advance time and collect
// events. A typical test places its objects before Start(), calls Take() to drop what the start
// sent, acts through ExecCommand or the behaviour classes, and compares. The last tests check the
// models a run makes for sloped and flexible pieces.
class RecordingEvents : public CScriptEventSink {
public:
    void SendEvent(CKZRData& object, std::string_view event, std::span<const ScriptEventValue> values) override
    {
        // An event becomes one line of text with its values in the order they were sent, such as
        // "branch branchid=1 order=0", so the tests can compare whole strings.
        std::string text(event);
        for (const ScriptEventValue& v : values)
            text += " " + std::string(v.key) + "=" + std::to_string(v.value);
        events.push_back(text);
    }
    std::vector<std::string> events;
};

// A signal rail with lamp entries {state, kind}.
std::vector<std::uint8_t> SignalRail(std::uint32_t partId,
                                     const std::vector<std::pair<std::uint32_t, std::uint32_t>>& lamps)
{
    kzr_fixture::PartBlob blob;
    blob.SignalRailHeader(partId);
    std::uint32_t sequence = 1;
    // The pairs hold the state first but SignalAspect takes the kind first: {6, 3} as the first
    // entry becomes SignalAspect(1, 3, 6).
    for (const auto& [state, kind] : lamps)
        blob.SignalAspect(sequence++, kind, state);
    blob.OutlineRect(-62, -10, 62, 10).End();
    return blob.Take();
}

// A turntable of length 250 with stops every 60 degrees and exits every 180:
// rows 0 to 2 cross it at 0, 60 and 120 degrees, row 3 is the bridge.
std::vector<std::uint8_t> TurntableRail(std::uint32_t partId, float stopAngle = 60.0f)
{
    kzr_fixture::PartBlob blob;
    blob.Header()
        .Id(partId)
        .Kind(0x1000, 1, u"線路")
        .Name(u"ターンテーブル")
        .SecondName(u"転車台")
        .RailKind(2)
        .Turntable(250.0f, 280.0f, stopAngle)
        .TurntableShape(true, 250.0f, stopAngle, 280.0f, 180.0f);
    for (int row = 0; row < 3; ++row) {
        // The rows stay 60 degrees apart whatever stopAngle is, so the parts with stops of 7.5 or
        // 0 degrees have the same three crossing tracks.
        const double a = row * 60.0 * kDegreesToRadians;
        const float c = static_cast<float>(125.0 * std::cos(a)), s = static_cast<float>(125.0 * std::sin(a));
        // Row r gets joints 2r and 2r + 1 at opposite ends. Row 0 has joint 0 at x -125 and joint
        // 1 at x 125; row 1 has joint 3 at about (62.5, 108.3).
        blob.Joint(-c, 0, -s, 180.0f + 60.0f * row).Joint(c, 0, s, 60.0f * row);
    }
    for (int row = 0; row < 4; ++row) {
        // The remainder gives row 3 the angle of row 0, so the bridge's path lies along the x
        // axis. Its 17 points run from -125 to 125 in steps of 15.625.
        const double a = (row % 3) * 60.0 * kDegreesToRadians;
        float points[17][3];
        for (int i = 0; i < 17; ++i) {
            const double x = -125.0 + 250.0 * i / 16.0;
            points[i][0] = static_cast<float>(x * std::cos(a));
            points[i][1] = 0.0f;
            points[i][2] = static_cast<float>(x * std::sin(a));
        }
        blob.Path(points);
    }
    blob.OutlineRect(-140, -140, 140, 140).End();
    return blob.Take();
}

// Fixture with a hand-driven clock, recorded events and one part of each kind under test. Parts
// are made in the constructor, so a test can still change an object's settings before it calls
// Start().
class TrackRun : public ViewerDocumentTest {
protected:
    TrackRun()
    {
        InstallSimRuntime();
        // The document reads the time from `now`, so a run advances by exactly what the test adds
        // to it.
        document->SetRunClock([this] { return now; });
        document->SetScriptEvents(&events);
        pointPart = Own(ReadFixturePart(kzr_fixture::PointRail(110)));
        threeWayPart = Own(ReadFixturePart(kzr_fixture::PointRail(111)));
        threeWayPart->pointHighestBranch = 2;
        signalPart = Own(ReadFixturePart(SignalRail(112, {{6, 3}, {6, 4}, {6, 1}, {1, 2}, {1, 1}})));
        turntablePart = Own(ReadFixturePart(TurntableRail(113)));
        fineTurntablePart = Own(ReadFixturePart(TurntableRail(114, 7.5f)));
    }
    ~TrackRun() override
    {
        // The run has to end while the runtime is still installed, also when a failed assertion
        // left the test early.
        if (world && !world->IsReleased())
            world->ViewerRelease();
        RemoveSimRuntime();
        // The sink is a member of this class and is destroyed before the base class's document, so
        // the document must let go of it here.
        document->SetScriptEvents(nullptr);
    }
    CKZRParts* Own(std::unique_ptr<CKZRParts> part)
    {
        // The raw pointer is stored before the move empties `part`. The object itself stays where
        // it is, so the returned pointer remains valid as long as ownedParts holds it.
        extraParts.push_back(part.get());
        ownedParts.push_back(std::move(part));
        return extraParts.back();
    }
    // The pieces one after the other from (1000, 1000) towards +x, joined.
    std::vector<CKZRData*> Line(const std::vector<CKZRParts*>& parts, JointPlace at = {Vec3d{1000, 0, 1000}, 180.0f})
    {
        std::vector<CKZRData*> pieces;
        for (CKZRParts* p : parts) {
            CKZRData* piece = Make(p);
            // Joint 0 of each piece goes where joint 1 of the previous one ended, so a piece's
            // place depends on those before it.
            PlaceAtJoint(*piece, 0, at);
            at = JointAt(*piece, 1);
            pieces.push_back(piece);
        }
        return pieces;
    }
    void Join()
    {
        // Goes through the whole object list, so it is called after the last piece is placed, when
        // each joint's neighbour is already there. Objects without joints are skipped.
        for (CKZRData* o = list->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
            if (o->jointCount > 0)
                o->ConnectJoints(false);
        document->GetObjectGrid()->Rebuild();
    }
    std::vector<CKZRData*> PointLine(CKZRParts* part)
    {
        // The given part replaces the middle one of nine straight pieces, so callers find it at
        // index 4 of the returned line.
        std::vector<CKZRParts*> parts(9, straight.get());
        parts[4] = part;
        std::vector<CKZRData*> line = Line(parts);
        Join();
        return line;
    }
    void RunFor(double seconds, double step = 0.1)
    {
        // Rounding keeps a quotient that falls just below a whole number from losing a frame: 4.0
        // seconds in steps of 0.1 are 40 frames.
        const int count = static_cast<int>(std::lround(seconds / step));
        for (int i = 0; i < count; ++i) {
            // The clock moves first, so the frame already sees the new time.
            now += step;
            world->ViewerFrame({});
        }
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        // The swap leaves the record empty, so the next Take() returns just what was sent after
        // this one.
        taken.swap(events.events);
        return taken;
    }
    // Needs at least one entry, so it is called after the log was enabled and a command was
    // logged.
    const ATSLogEntry& LastLog() { return document->GetATSLogRef().Entries().back(); }

    double now = 0.0;
    RecordingEvents events;
    CKZRParts* pointPart = nullptr;
    CKZRParts* threeWayPart = nullptr;
    CKZRParts* signalPart = nullptr;
    CKZRParts* turntablePart = nullptr;
    CKZRParts* fineTurntablePart = nullptr;
};

// [SECTION] Points

TEST_F(TrackRun, SwitchingToTheNextBranchCyclesThroughTheBranches)
{
    // Both points start on branch 0. The plain one goes 1, 0, 1, 0; the three-way one, whose
    // highest branch the fixture set to 2, goes 1, 2, 0, 1.
    struct Case {
        CKZRParts** part;
        std::vector<std::int32_t> branches;
    } cases[] = {{&pointPart, {1, 0, 1, 0}}, {&threeWayPart, {1, 2, 0, 1}}};
    for (const Case& c : cases) {
        auto* point = dynamic_cast<CKZRRailPoint*>(At(*c.part, Vec3d{0, 0, 0}));
        ASSERT_NE(point, nullptr);
        Start();
        Take();
        std::vector<std::int32_t> seen;
        for (std::size_t i = 0; i < c.branches.size(); ++i) {
            // With true the call steps to the next branch and the last argument is no target: the
            // first call passes 0 and leads from 0 to 1.
            Point::SetBranch(*point, true, 0);
            seen.push_back(point->routeSetting);
        }
        EXPECT_EQ(seen, c.branches);
        // A step to the next branch is sent as order=1, while setting a given branch is sent as
        // order=0, as the command test below shows.
        EXPECT_EQ(Take().back(), "branch branchid=" + std::to_string(c.branches.back()) + " order=1");
        world->ViewerRelease();
        EXPECT_EQ(point->routeSetting, 0) << "the run's end puts the branch back";
    }
}

TEST_F(TrackRun, PointCommandsLogTheBranchBeforeAndAfter)
{
    auto* point = dynamic_cast<CKZRRailPoint*>(At(pointPart, Vec3d{0, 0, 0}));
    // Set before Start(), because the run takes its first branch from it.
    point->initialBranch = 1;
    Start();
    document->GetATSLogRef().SetEnabled(true);
    EXPECT_EQ(point->routeSetting, 1) << "the initial branch";
    Take();
    // The cases build on each other: each starts from the branch the one before it left, so the
    // chain is 1, 0, 0, 1, 0 and their order matters.
    struct Case {
        std::int32_t code;
        std::string message, detail, event;
    } cases[] = {
        {0x4000, "Point : set branch 0", "branch 1 -> 0", "branch branchid=0 order=0"},
        // A plain turnout has no branch 2: unchanged, still logged and sent.
        {0x4002, "Point : set branch 2", "branch 0 -> 0", "branch branchid=0 order=0"},
        {0x4001, "Point : set branch 1", "branch 0 -> 1", "branch branchid=1 order=0"},
        {0x4010, "Point : switch", "branch 1 -> 0", "branch branchid=0 order=1"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(point->ExecCommand(Command(c.code, {}), 1));
        EXPECT_EQ(LastLog().command, c.message);
        EXPECT_EQ(LastLog().status, c.detail);
        EXPECT_EQ(Take(), std::vector<std::string>{c.event});
    }
    // An unknown code is answered with false, unlike 0x4002 above, which is accepted even though
    // the branch stays as it was.
    EXPECT_FALSE(point->ExecCommand(Command(0x4003, {}), 1));
}

TEST_F(TrackRun, ATrainOnThePointRefusesEverySwitch)
{
    std::vector<CKZRData*> line = PointLine(pointPart);
    auto* point = dynamic_cast<CKZRRailPoint*>(line[4]);
    // One train with its head on the point, one with only a car on it.
    for (int rail : {4, 3}) {
        // Starting on rail 4 puts the head on the point itself. Starting on rail 3 leaves the head
        // on the neighbouring piece with a car on the point, so looking at heads alone would not
        // be enough to refuse.
        CKZRSYSTrain* train = Train(line[static_cast<std::size_t>(rail)], 3);
        Start();
        SCOPED_TRACE(rail);
        EXPECT_TRUE(train->headPosition.object == point || train->IsOnPoint(point));
        document->GetATSLogRef().SetEnabled(true);
        Take();
        for (std::int32_t code : {0x4001, 0x4010}) {
            // A refused command is still logged, with the same branch before and after.
            point->ExecCommand(Command(code, {}), 1);
            EXPECT_EQ(LastLog().status, "branch 0 -> 0");
        }
        // Called directly, the behaviour refuses both a step and a given branch, so the refusal
        // does not depend on coming in through a command.
        Point::SetBranch(*point, true, 0);
        Point::SetBranch(*point, false, 1);
        EXPECT_EQ(point->routeSetting, 0);
        EXPECT_TRUE(Take().empty()) << "a refusal sends no event";
        world->ViewerRelease();
        // The train goes after the run has ended, so the next round has its own train alone on the
        // line.
        list->DeleteObject(train);
    }
}

// [SECTION] Signals

TEST_F(TrackRun, SignalStatesAndBlinkingLamps)
{
    auto* signal = dynamic_cast<CKZRRailSignal*>(At(signalPart, Vec3d{0, 0, 0}));
    ASSERT_NE(signal, nullptr);
    signal->initialAspect = 3;
    // A leftover value in another head, to show that Start() clears it: head 0 takes the initial
    // aspect 3 and heads 1 to 3 become 0.
    signal->aspectSlots[2] = 5;
    Start();
    document->GetATSLogRef().SetEnabled(true);
    EXPECT_EQ(std::vector<std::int32_t>(signal->aspectSlots, signal->aspectSlots + 4),
              (std::vector<std::int32_t>{3, 0, 0, 0}));
    Take();

    // A time other than zero, so that the slot time checked below must come from the clock.
    now = 10.0;
    EXPECT_TRUE(signal->ExecCommand(Command(0x2016, {}), 1));
    EXPECT_EQ(LastLog().command, "Signal : #0 set signal mode 6");
    EXPECT_EQ(LastLog().status, "signal #0 3 -> 6");
    // Here the head is part of the code and the state comes as the token, while 0x2016 carries
    // state 6 for head 0 without a token.
    EXPECT_TRUE(signal->ExecCommand(Command(0x2001, {IntToken(100)}), 1));
    EXPECT_EQ(LastLog().command, "Signal : set mode to #1");
    EXPECT_EQ(LastLog().status, "signal #1 0 -> 100");
    Signal::SetSignalState(*signal, 4, 2); // no such head
    // In the event, status is the head and signal its new state. Head 4 is past the four slots and
    // adds no event.
    EXPECT_EQ(Take(), (std::vector<std::string>{"set status=0 signal=6", "set status=1 signal=100"}));
    EXPECT_EQ(signal->slotTimes[0], 10.0);

    // Kinds 3 and 4 of state 6 are dark for half a second, then lit.
    const CKZRParts& part = *signal->part;
    for (const auto& entry : part.signalAspects) {
        SCOPED_TRACE(entry->kind);
        // The samples lie on both sides of each change: 10.49 is still dark, 10.5 is lit, 10.99 is
        // still lit, and 11.0 begins the next dark half.
        for (double t : {10.0, 10.25, 10.49, 10.5, 10.75, 10.99, 11.0}) {
            const bool lit = Signal::LampShown(*signal, 0, *entry, true, t);
            bool expected = false;
            // Kind 1 of state 6 is lit throughout. The two entries of state 1 stay dark at each
            // sample, since head 0 shows state 6.
            if (entry->value == 6 && entry->kind == 1)
                expected = true;
            else if (entry->value == 6)
                expected = t >= 10.5 && t < 11.0;
            EXPECT_EQ(lit, expected) << t;
            EXPECT_FALSE(Signal::LampShown(*signal, 0, *entry, false, t)) << "no opaque entry of state 6";
        }
    }
}

TEST_F(TrackRun, SemaphoreWithLampsOffShowsItsArmsOnly)
{
    auto* signal = dynamic_cast<CKZRRailSignal*>(At(signalPart, Vec3d{0, 0, 0}));
    signal->semaphore = 1;
    signal->lampsOff = 1;
    Start();
    // With false as the fourth argument LampShown is asked about arms, with true about lamps; of
    // the five entries one must show as an arm and none as a lamp.
    int arms = 0, lamps = 0;
    for (const auto& entry : signal->part->signalAspects) {
        arms += Signal::LampShown(*signal, 0, *entry, false, 5.0) ? 1 : 0;
        lamps += Signal::LampShown(*signal, 0, *entry, true, 5.0) ? 1 : 0;
    }
    EXPECT_EQ(arms, 1);
    EXPECT_EQ(lamps, 0);
    // The flag is read at each call, so clearing it shows a lamp again without a new run.
    signal->lampsOff = 0;
    EXPECT_TRUE(Signal::LampShown(*signal, 0, *signal->part->signalAspects.back(), true, 5.0) ||
                Signal::LampShown(*signal, 0, *signal->part->signalAspects.front(), true, 5.0));
}

// [SECTION] Turntables

TEST_F(TrackRun, TurningByStepsStopsAtTheTargetAndWraps)
{
    auto* table = dynamic_cast<CKZRRailTurntable*>(At(fineTurntablePart, Vec3d{0, 0, 0}));
    ASSERT_NE(table, nullptr);
    Start();
    Take();
    // 360 / 7.5 gives 48 stops for a full turn, so half of them is 24.
    EXPECT_EQ(Turntable::HalfStops(*table), 24);
    EXPECT_EQ(Turntable::MoveTurntable(*table, 1), S_OK);
    EXPECT_EQ(Take(), std::vector<std::string>{"start dir=1 pos=1"});
    for (int joint = 0; joint < 6; ++joint)
        EXPECT_FALSE(Turntable::IsJointConnected(*table, joint)) << "no route while turning";
    // Negative means not stopped yet. The loop gives up after 30 frames, or 3 seconds, so a table
    // that never stops fails the check instead of hanging.
    double stoppedAt = -1.0;
    for (int i = 0; i < 30 && stoppedAt < 0.0; ++i) {
        RunFor(0.1);
        if (table->turnDirection == 0)
            stoppedAt = now;
    }
    // One stop of 7.5 degrees takes 1.875 seconds, which is 4 degrees a second. The stop is
    // noticed at the end of a 0.1 second frame, hence the tolerance.
    EXPECT_NEAR(stoppedAt, 1.875, 0.1);
    EXPECT_EQ(Take(), std::vector<std::string>{"stop pos=1"});
    EXPECT_EQ(Turntable::GetStop(*table), 1);
    EXPECT_FLOAT_EQ(table->bridge.angle, 7.5f);

    // Two steps back from stop 1 lead to -1, which wraps to 47, and 47 * 7.5 is 352.5 degrees. The
    // 15 degrees take 3.75 of the 4 seconds run.
    EXPECT_EQ(Turntable::MoveTurntable(*table, -2), S_OK);
    RunFor(4.0);
    EXPECT_FLOAT_EQ(table->bridge.angle, 352.5f);
    EXPECT_EQ(Turntable::GetStop(*table), 47);
    // The start event carries the steps asked for, -2, but the stop event carries the stop
    // reached, 47.
    EXPECT_EQ(Take(), (std::vector<std::string>{"start dir=-1 pos=-2", "stop pos=47"}));
    // Stop 47 is stop 23 turned half round, because 47 - 24 = 23, and the first joint of row 23 is
    // 2 * 23 = 46.
    EXPECT_TRUE(Turntable::IsJointConnected(*table, 2 * (47 - 24)));

    // The event command clamps to 0..3E-1 and turns there.
    document->GetATSLogRef().SetEnabled(true);
    table->ExecCommand(Command(0x8000, {IntToken(-5)}), 1);
    EXPECT_EQ(LastLog().command, "Turntable : set number");
    EXPECT_EQ(table->bridge.targetStop, 0);
    // A full turn takes 90 seconds at 4 degrees a second, so 100 are enough to reach stop 0 either
    // way round.
    RunFor(100.0, 0.5);
    EXPECT_EQ(Turntable::GetStop(*table), 0);
    // Just the clamped target is checked here; no frames follow to turn the table there.
    table->ExecCommand(Command(0x8000, {IntToken(1000)}), 1);
    EXPECT_EQ(table->bridge.targetStop, 3 * table->divisionCount - 1);
}

TEST_F(TrackRun, JumpingToAStopAcceptsZeroToHalfTheStops)
{
    auto* table = dynamic_cast<CKZRRailTurntable*>(At(turntablePart, Vec3d{0, 0, 0}));
    Start();
    Take();
    // Stops every 60 degrees make six in a full turn, so half is 3 and both 4 and -1 are out of
    // range.
    EXPECT_EQ(Turntable::SetTurntablePos(*table, 4), E_FAIL);
    EXPECT_EQ(Turntable::SetTurntablePos(*table, -1), E_FAIL);
    EXPECT_EQ(Turntable::SetTurntablePos(*table, 3), S_OK);
    EXPECT_EQ(Take(), std::vector<std::string>{"direct pos=3"});
    EXPECT_EQ(Turntable::GetStop(*table), 3);
    // Stop 3 is 180 degrees, so the bridge lies along row 0 again with its ends swapped. Joints 0
    // and 1 are connected, and joint 2 of row 1 is not.
    EXPECT_TRUE(Turntable::IsJointConnected(*table, 0));
    EXPECT_TRUE(Turntable::IsJointConnected(*table, 1));
    EXPECT_FALSE(Turntable::IsJointConnected(*table, 2));
    // Jumping to the stop it already stands at succeeds but sends no event.
    EXPECT_EQ(Turntable::SetTurntablePos(*table, 3), S_OK);
    EXPECT_TRUE(Take().empty());
}

TEST_F(TrackRun, AStopAngleOfZeroNeverTurns)
{
    CKZRParts* flat = Own(ReadFixturePart(TurntableRail(115, 0.0f)));
    auto* table = dynamic_cast<CKZRRailTurntable*>(At(flat, Vec3d{0, 0, 0}));
    Start();
    // An angle of 0 gives no number of stops in a turn, so a move and a jump both fail and the
    // frames afterwards leave the table still.
    EXPECT_EQ(Turntable::MoveTurntable(*table, 1), E_FAIL);
    EXPECT_EQ(Turntable::SetTurntablePos(*table, 1), E_FAIL);
    RunFor(1.0);
    EXPECT_EQ(table->turnDirection, 0);
}

// Adds a turntable at the origin with three straight pieces leading away from joint 1 and two from
// joint 0. Both lines are placed before Join(), so the turntable's own joints are linked to them
// as well.
class TurntableWithTrack : public TrackRun {
protected:
    TurntableWithTrack()
    {
        table = dynamic_cast<CKZRRailTurntable*>(At(turntablePart, Vec3d{0, 0, 0}));
        east = Line({straight.get(), straight.get(), straight.get()}, JointAt(*table, 1));
        west = Line({straight.get(), straight.get()}, JointAt(*table, 0));
        Join();
    }
    // Walks the train's head by the distance and lays its cars out there.
    void Drive(CKZRSYSTrain& train, double distance)
    {
        // Moves the head along the linked track at once, without frames or time. PlaceCars() has
        // to follow, or the cars would stay where they were.
        MoveTrackPosition(distance, train.headPosition, nullptr);
        train.PlaceCars();
    }
    CKZRRailTurntable* table = nullptr;
    std::vector<CKZRData*> east, west;
};

TEST_F(TurntableWithTrack, ATrainTurnedHalfRoundLeavesByTheOtherSide)
{
    ASSERT_EQ(table->joints[1].linkedObject, east[0]);
    CKZRSYSTrain* train = Train(east[1], 1);
    Start();
    ASSERT_EQ(train->headPosition.object, east[1]);
    Take();
    // Onto the turntable, the head 40 beyond its centre.
    Drive(*train, train->headPosition.point.x + 40.0);
    // The train is known to the turntable as soon as it has been laid out, before a frame has run.
    ASSERT_EQ(table->bridge.carriedTrain, train);
    const double headX = train->headPosition.point.x;
    EXPECT_LT(headX, 0.0) << "heading towards -x";
    RunFor(0.1);
    EXPECT_EQ(Take().back(), "trainin trainid=" + std::to_string(train->GetObjectId()) + " route=0");
    // The head is at about -40 and the car is 140 long, so its rear is at about 100, inside the
    // bridge's end at 125.
    ASSERT_TRUE(Turntable::CanTurn(*table));

    // Three stops of 60 degrees are half a turn, 45 seconds at 4 degrees a second.
    EXPECT_EQ(Turntable::MoveTurntable(*table, 3), S_OK);
    EXPECT_TRUE(TrainRun(*train).carriedByTurntable);
    RunFor(22.5);
    // After 90 degrees the offset along x has become the same offset along z, so z is now about
    // -40 and x about 0.
    EXPECT_NEAR(train->headPosition.point.z, headX, 1.0) << "carried a quarter round";
    EXPECT_NEAR(train->headPosition.point.x, 0.0, 1.0);
    // Together with the first 22.5 seconds this makes 45.5, just past the end of the turn.
    RunFor(23.0);
    EXPECT_EQ(Turntable::GetStop(*table), 3);
    EXPECT_FALSE(TrainRun(*train).carriedByTurntable);
    // Half a turn mirrors the head from about -40 to about 40, and the train now faces +x, back
    // towards the east pieces.
    EXPECT_NEAR(train->headPosition.point.x, -headX, 1.0);
    EXPECT_EQ(train->headPosition.path, 0);

    // Driven on, it leaves through the side it came in from.
    TrainRun(*train).factor = 0.5;
    RunFor(3.0);
    EXPECT_TRUE(train->headPosition.object == east[1] || train->headPosition.object == east[2])
        << train->headPosition.object;
    EXPECT_EQ(table->bridge.carriedTrain, nullptr) << "dropped once no car stands on it";
}

TEST_F(TurntableWithTrack, ATrainPartlyOffTheBridgeHoldsTheTurntable)
{
    CKZRSYSTrain* train = Train(east[1], 1);
    Start();
    // The head at the centre: the rear of its car (140 long) stands off it.
    Drive(*train, train->headPosition.point.x);
    ASSERT_EQ(table->bridge.carriedTrain, train);
    // Being carried and being free to turn are separate: with the head at 0 the rear is at 140,
    // beyond the bridge's end at 125, so the train is registered but blocks the turn.
    ASSERT_FALSE(Turntable::CanTurn(*table));
    Take();
    EXPECT_EQ(Turntable::MoveTurntable(*table, 1), E_FAIL);
    EXPECT_EQ(Turntable::SetTurntablePos(*table, 1), E_FAIL);
    RunFor(1.0);
    EXPECT_EQ(table->turnDirection, 0);
    EXPECT_EQ(table->bridge.angle, 0.0f);
    EXPECT_TRUE(Take().empty());
}

// [SECTION] Objects with their own models

// A part whose objects have their own models: each run makes the object's
// copies raised by the difference of its two heights with the part's slope
// rule, and its end drops them, so the part's models show again.
TEST_F(TrackRun, PerObjectModelsAreRaisedByTheHeightDifferenceForTheRun)
{
    // The builder must be in place when BuildModel() runs, and it is taken out again afterwards so
    // that it does not stay set for other tests.
    InstallPartModelBuilder();
    kzr_fixture::PartBlob blob;
    blob.Header().Id(700).Kind(0x2000, 1, u"x").Name(u"坂");
    // Slots 0x1400 and 0x1402 get a box and 0x1401 is left out, so the run can be seen to make no
    // copy where the part has no model.
    blob.ModelSlot(0x1400, kzr_fixture::BoxModel(0, 0, 0, 100, 1, 10));
    blob.ModelSlot(0x1402, kzr_fixture::BoxModel(0, 0, 0, 100, 1, 10));
    blob.End();
    auto read = std::make_unique<CKZRParts>();
    PartReadOptions options;
    ASSERT_EQ(read->ReadProduct(nullptr, blob.Bytes().data(), blob.Bytes().size(), options), S_OK);
    ASSERT_EQ(read->BuildModel(nullptr, blob.Bytes().data(), blob.Bytes().size()), S_OK);
    SetPartModelBuilder(nullptr);
    read->perObjectModels = 1;
    // The slope starts at x 0 and is 100 long, the length of the box, so its far end is raised by
    // the full height difference.
    read->slopeMode = 1;
    read->slopeOrigin = 0.0f;
    read->slopeLength = 100.0f;
    CKZRParts* part = Own(std::move(read));
    CKZRData* slope = At(part, Vec3d{0, 0, 0});
    ASSERT_NE(slope, nullptr);
    const CPRMStructure* partModel = AsStructureModel(part->GetModels()->GetSlotModel(0x1400));
    ASSERT_NE(partModel, nullptr);

    // The highest y of the model's vertices at x = 100.
    auto topAtFarEnd = [](const CPRMStructure& model) {
        float top = -1e9f;
        // The exact comparison with 100 relies on the slope changing y and leaving x alone.
        for (std::uint32_t i = 0; i < model.GetVertexCount(); ++i)
            if (model.Vertices()[i].x == 100.0f)
                top = std::max(top, model.Vertices()[i].y);
        return top;
    };
    ASSERT_EQ(topAtFarEnd(*partModel), 1.0f);
    slope->position.y = 0.0;
    // The heights are set before Start(), when the copies are made. A difference of 20 lifts the
    // far top edge from 1 to 21.
    slope->secondHeight() = 20.0;
    Start();
    const CPRMStructure* own = AsStructureModel(slope->GetModel1400());
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, partModel);
    EXPECT_FLOAT_EQ(topAtFarEnd(*own), 21.0f);
    EXPECT_EQ(slope->GetModel1401(), nullptr); // the part has none
    world->ViewerRelease();
    EXPECT_EQ(slope->GetModel1400(), partModel);

    // Level: no copies.
    slope->secondHeight() = 0.0;
    // A second run of the same object decides anew: with equal heights it shows the part's own
    // model.
    Start();
    EXPECT_EQ(slope->GetModel1400(), partModel);
    world->ViewerRelease();
}

// [SECTION] Flexible rails

TEST_F(TrackRun, AFlexibleRailBendsItsOwnModelsAlongItsCurve)
{
    // The bytes are kept because they are needed twice, once to read the part and once to build
    // its model.
    const std::vector<std::uint8_t> blob = kzr_fixture::FlexibleRail(116, 300.0f);
    std::unique_ptr<CKZRParts> read = ReadFixturePart(blob);
    InstallPartModelBuilder();
    ASSERT_EQ(read->BuildModel(nullptr, blob.data(), blob.size()), S_OK);
    SetPartModelBuilder(nullptr);
    CKZRParts* part = Own(std::move(read));
    auto* rail = dynamic_cast<CKZRRailFlexible*>(At(part, Vec3d{0, 0, 0}));
    ASSERT_NE(rail, nullptr);
    rail->curvePoints[kCurveStart] = Vec3d{0, 0, 0};
    rail->curvePoints[kCurveStartHandle] = Vec3d{100, 0, 0};
    rail->curvePoints[kCurveEndHandle] = Vec3d{200, 0, 50};
    rail->curvePoints[kCurveEnd] = Vec3d{200, 0, 150};
    const CPRMStructure* straightModel = AsStructureModel(part->GetModels()->GetSlotModel(0x1400));
    ASSERT_NE(straightModel, nullptr);
    EXPECT_EQ(rail->GetBentModel(0), nullptr) << "none outside a run";

    Start();
    ASSERT_EQ(rail->bentModels.size(), 10u);
    const CPRMStructure* bent = AsStructureModel(rail->GetBentModel(0));
    ASSERT_NE(bent, nullptr);
    EXPECT_EQ(rail->GetBentModel(1), nullptr) << "the part has no model in slot 2";
    EXPECT_NE(bent, straightModel);
    // Every vertex lies on the curve as the part samples it at
    // its own distance from the middle line; the part's model stays
    // straight.
    auto at = [](double t) {
        // The cubic Bezier curve of the four points above, without the terms that are zero. At t =
        // 0.5 it gives x = 37.5 + 75 + 25 = 137.5 and z = 18.75 + 18.75 = 37.5.
        const double u = 1.0 - t;
        return Vec3d{3 * u * u * t * 100 + 3 * u * t * t * 200 + t * t * t * 200, 0,
                     3 * u * t * t * 50 + t * t * t * 150};
    };
    std::vector<Vec3d> curve;
    const int samples = part->flexibleMarker;
    // With fewer than two samples there would be no segment, and the division by samples - 1 below
    // could be by zero.
    ASSERT_GE(samples, 2);
    for (int i = 0; i + 1 < samples; ++i)
        for (int k = 0; k < 200; ++k) {
            // The expected line runs straight from one sample to the next, as the bent model does,
            // and not along the exact curve. Each segment is cut into 200 steps for the search
            // below.
            const Vec3d a = at(double(i) / (samples - 1)), b = at(double(i + 1) / (samples - 1));
            curve.push_back(a + (b - a) * (k / 200.0));
        }
    double worst = 0.0;
    bool straightKept = true;
    for (std::uint32_t i = 0; i < bent->GetVertexCount(); ++i) {
        // The vertices of both models are in the same order, so index i names the same vertex
        // before and after bending.
        const StructureVertex& v = bent->Vertices()[i];
        const StructureVertex& s = straightModel->Vertices()[i];
        double nearest = 1e9;
        for (const Vec3d& c : curve)
            nearest = std::min(nearest, std::hypot(v.x - c.x, v.z - c.z));
        // The straight model's middle line is z = 0, so |s.z| is the distance the bent vertex must
        // keep from the curve.
        worst = std::max(worst, std::abs(nearest - std::abs(double(s.z))));
        // If the part's own model had been bent too, its vertices would follow the curve out
        // towards z 150 and leave this narrow band.
        straightKept = straightKept && std::abs(s.z) < 20.0f;
    }
    EXPECT_LT(worst, 0.01);
    EXPECT_TRUE(straightKept);

    Recorded(ObjectRecordOf(*rail)).visible = false;
    EXPECT_EQ(rail->GetBentModel(0), nullptr) << "hidden in the viewer";
    // Made visible again before the release, so that the last check is about the end of the run
    // alone.
    Recorded(ObjectRecordOf(*rail)).visible = true;
    world->ViewerRelease();
    EXPECT_TRUE(rail->bentModels.empty());
}

} // namespace
} // namespace kzr_test
