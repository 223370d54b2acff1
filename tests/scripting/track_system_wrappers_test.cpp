// Scripts on points, signals, turntables, level crossings, bells, cameras,
// ATS points, emitters and motion paths of a running layout: the clamps and
// ignore rules of their setters, the messages of bad arguments, and what
// their operations do to the run (a switched point sends a train the other
// way, a turntable turns one stop, a signal handler that sets its own
// signal ends at the nesting cap).
//
// The fixture layout has one object of each kind and a three-car train on a
// straight track that runs into a point: from x 628 towards x 1000, where
// the point's straight route leads on to one rail and its branch to another.
#include <pybind11/eval.h>

#include <string>
#include <vector>

#include "layout/objects/structures/structure_crossing.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/system/sys_bell.h"
#include "layout/objects/system/sys_camera.h"
#include "layout/objects/system/sys_emitter.h"
#include "layout/objects/system/sys_motion_path.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_signal.h"
#include "layout/objects/track/rail_turntable.h"
#include "script_fixture.h"
#include "sim/ats_behaviour.h"
#include "sim/camera_run.h"
#include "sim/crossing_run.h"
#include "sim/emitter_run.h"
#include "sim/motion_path_run.h"
#include "sim/run_fixture.h"
#include "sim/run_install.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace kzr_test {
namespace {

namespace py = pybind11;

// A signal rail with two lamp entries.
std::vector<std::uint8_t> SignalRail(std::uint32_t partId)
{
    kzr_fixture::PartBlob blob;
    blob.SignalRailHeader(partId).SignalAspect(1, 1, 1).SignalAspect(2, 1, 2).OutlineRect(-62, -10, 62, 10).End();
    return blob.Take();
}

// The constructor lays out the objects but starts nothing, so a test can still attach scripts with
// ScriptOf or LayoutScript. StartRun then builds the run and the names that Exec and Repr need. A
// script attached after StartRun would come too late for the tests here, which rely on handlers
// being there from the start.
class TrackSystemWrappers : public ScriptTest {
protected:
    TrackSystemWrappers()
    {
        // Paired with RemoveSimRuntime in the destructor, which comes last there, after the script
        // namespace and the viewer have gone.
        InstallSimRuntime();
        pointPart = Own(ReadFixturePart(kzr_fixture::PointRail(110)));
        signalPart = Own(ReadFixturePart(SignalRail(111)));
        turntablePart = Own(ReadFixturePart(kzr_fixture::TurntableRail(112)));
        emitterPart = Own(ReadFixturePart(kzr_fixture::SystemPart(113, 0xF137)));
        pathPart = Own(ReadFixturePart(kzr_fixture::SystemPart(114, 0xF201)));
        // Gates of 4, 2 and 6 seconds.
        for (std::uint32_t seconds : {4u, 2u, 6u}) {
            // The order of the three elements is the order of the crossing's elementTimes, which
            // the clamp test reads back as 4, 2 and 6.
            PartCrossingElement element;
            element.elementId = CCrossingRunBehaviour::kKindSwing;
            element.timing = seconds;
            crossingPart->crossingElements.push_back(element);
        }

        track = Track(1000, 1000, 10);
        point = dynamic_cast<CKZRRailPoint*>(Make(pointPart));
        // The point hangs on joint 0 of the first rail. Its joint 1 carries the straight route and
        // its joint 2 the branch, and the branch test relies on this to tell straightOn from
        // branchOff.
        PlaceAtJoint(*point, 0, JointAt(*track[0], 0));
        straightOn = Make(straight.get());
        PlaceAtJoint(*straightOn, 0, JointAt(*point, 1));
        branchOff = Make(straight.get());
        PlaceAtJoint(*branchOff, 0, JointAt(*point, 2));
        // The cast of the point gives the braced list one element type, without which the loop
        // cannot deduce it. Of the straight track only the first rail is listed, as it is the one
        // the point was attached to.
        for (CKZRData* rail : {static_cast<CKZRData*>(track[0]), static_cast<CKZRData*>(point), straightOn, branchOff})
            rail->ConnectJoints(false);
        document->GetObjectGrid()->Rebuild();
        train = Train(track[3], 3);
        train->maxSpeedOverride = 120.0f;

        signal = dynamic_cast<CKZRRailSignal*>(At(signalPart, Vec3d{0, 0, -2000}));
        turntable = dynamic_cast<CKZRRailTurntable*>(At(turntablePart, Vec3d{-2000, 0, -2000}));
        crossing = dynamic_cast<CKZRStructureCrossingQJ*>(At(crossingPart.get(), Vec3d{0, 0, 2000}));
        bell = dynamic_cast<CKZRSYSBell*>(At(bellPart.get(), Vec3d{100, 0, 2000}));
        camera = dynamic_cast<CKZRSYSCamera*>(At(cameraPart.get(), Vec3d{200, 0, 2000}));
        ats = dynamic_cast<CKZRSYSATS*>(At(atsPart.get(), Vec3d{300, 0, 2000}));
        emitter = dynamic_cast<CKZRSYSEmitter*>(At(emitterPart, Vec3d{400, 0, 2000}));
        path = dynamic_cast<CKZRSYSMotionPath*>(At(pathPart, Vec3d{500, 0, 2000}));
    }
    ~TrackSystemWrappers() override
    {
        // The namespace is let go before the viewer is released, because a py::object must not
        // outlive the interpreter whose reference it counts.
        main = py::object();
        // A test may have released the viewer itself, as the branch test does after each pass, or
        // may have ended before there was a world.
        if (world && !world->IsReleased())
            world->ViewerRelease();
        RemoveSimRuntime();
    }
    CKZRParts* Own(std::unique_ptr<CKZRParts> part)
    {
        // The raw pointer is taken before the move, since the unique_ptr is null afterwards. The
        // part itself does not move, so the pointer stays good when ownedParts grows.
        extraParts.push_back(part.get());
        ownedParts.push_back(std::move(part));
        return extraParts.back();
    }
    // The viewer run with the scripts; each object's wrapper under a short
    // name in the scripts' namespace.
    void StartRun()
    {
        // A do-nothing layout script is put in only when the test has not set one, so a test's own
        // script is kept.
        if (!document->GetLayoutScript())
            LayoutScript("import kzrapi\ndef kzrevent(obj, ev, param):\n    pass\n");
        Start();
        // An ASSERT returns only from the function it stands in, which is why this helper returns
        // void. The runtime's log is printed with the failure to show why the scripts did not
        // start.
        ASSERT_TRUE(runtime->IsRunning()) << runtime->Log();
        // This is the live dictionary of __main__, not a copy: names stored in it are seen by
        // every later Exec and Repr, and what one Exec assigns is there for the next.
        main = py::module_::import("__main__").attr("__dict__");
        const std::pair<const char*, CKZRData*> names[] = {
            {"p", point},  {"s", signal}, {"t", turntable}, {"x", crossing}, {"b", bell},
            {"c", camera}, {"a", ats},    {"e", emitter},   {"m", path},     {"tr", train},
        };
        for (const auto& [name, object] : names) {
            main[name] = runtime->WrapperOf(object);
            ASSERT_FALSE(main[name].is_none()) << name;
        }
    }
    void RunFor(double seconds, double step = 0.1)
    {
        // Adding 0.5 rounds to the nearest whole count, so a quotient that falls just short of a
        // whole number does not lose a frame. RunFor(9.0) gives 90 frames, RunFor(20.0, 0.5) gives
        // 40.
        const int count = static_cast<int>(seconds / step + 0.5);
        for (int i = 0; i < count; ++i) {
            // The clock moves on before the frame, so each frame already sees its new time.
            now += step;
            world->ViewerFrame({});
        }
    }
    void Exec(const std::string& statements) { py::exec(statements, main); }
    // Comparing the Python repr lets one table hold results of different types: a float reads
    // "5.0", a string keeps its quotes, and a tuple shows all its parts in one text.
    std::string Repr(const std::string& expression) { return py::repr(py::eval(expression, main)).cast<std::string>(); }
    std::string RaisedType(const std::string& statements)
    {
        // Only Python errors are turned into a name; an empty result means the statements ran
        // through. Other C++ exceptions pass on to the test.
        try {
            Exec(statements);
        } catch (py::error_already_set& e) {
            return py::str(e.type().attr("__name__")).cast<std::string>();
        }
        return {};
    }
    // Log lines with this object id and message.
    int LinesWith(std::int32_t id, const std::string& message) const
    {
        int count = 0;
        for (const Entry& e : Entries())
            if (e.id == id && e.message == message)
                ++count;
        return count;
    }

    // The part pointers are not owners: Own put the parts into ownedParts, and the pointers are
    // good as long as that holds them.
    CKZRParts* pointPart = nullptr;
    CKZRParts* signalPart = nullptr;
    CKZRParts* turntablePart = nullptr;
    CKZRParts* emitterPart = nullptr;
    CKZRParts* pathPart = nullptr;
    std::vector<CKZRData*> track;
    CKZRRailPoint* point = nullptr;
    CKZRData* straightOn = nullptr;
    CKZRData* branchOff = nullptr;
    CKZRSYSTrain* train = nullptr;
    CKZRRailSignal* signal = nullptr;
    CKZRRailTurntable* turntable = nullptr;
    CKZRStructureCrossingQJ* crossing = nullptr;
    CKZRSYSBell* bell = nullptr;
    CKZRSYSCamera* camera = nullptr;
    CKZRSYSATS* ats = nullptr;
    CKZRSYSEmitter* emitter = nullptr;
    CKZRSYSMotionPath* path = nullptr;
    // Empty until StartRun has filled it, so Exec, Repr and RaisedType must not be used before.
    py::object main;
};

// [SECTION] Clamps and ignore rules

TEST_F(TrackSystemWrappers, SettersClampOrIgnoreOutOfRangeValues)
{
    StartRun();
    // The rows share one run and are applied in order, and an ignored value is recognised by the
    // value an earlier row left. SetPCreateFactor(1.5) must still read the 0.25 set just before
    // it, while SetFOV(300) is clamped and reads 270. Moving or removing a row can change what the
    // next one should expect.
    const struct {
        const char* set;
        const char* get;
        const char* stored;
    } cases[] = {
        {"a.SetSNSMode(5)", "a.GetSNSMode()", "2"},
        {"a.SetSNSMode(-1)", "a.GetSNSMode()", "0"},
        {"a.SetSNSMode(1)", "a.GetSNSMode()", "1"},
        {"c.SetFOV(1)", "c.GetFOV()", "5.0"},
        {"c.SetFOV(300)", "c.GetFOV()", "270.0"},
        {"c.SetFOV(220)", "c.GetFOV()", "220.0"},
        {"c.SetTraceRange(5000)", "(c.GetTraceRange(), c.GetTraceRange() ** 2)", "(2000.0, 4000000.0)"},
        {"c.SetTraceRange(0)", "c.GetTraceRange()", "1.0"},
        {"c.SetOffsetMode(2)", "c.GetOffsetMode()", "0"},
        {"c.SetOffsetMode(1)", "c.GetOffsetMode()", "1"},
        {"c.SetTrainFilterNumber('快速123')", "c.GetTrainFilterNumber()", "'快速123'"},
        {"c.SetTrainFilterNumber('')", "c.GetTrainFilterNumber()", "'快速123'"},
        {"c.SetTrainFilterNumber('あ' * 30)", "len(c.GetTrainFilterNumber())", "21"},
        {"c.SetManualMode(True)", "c.GetManualMode(0)", "True"},
        {"b.SetSoundRange(0)", "b.GetSoundRange()", "1.0"},
        {"b.SetSoundRange(20000)", "b.GetSoundRange()", "10000.0"},
        {"b.SetSoundRange(float('nan'))", "b.GetSoundRange()", "1.0"},
        {"e.SetPCreateFactor(0.25)", "e.GetPCreateFactor()", "0.25"},
        {"e.SetPCreateFactor(1.5)", "e.GetPCreateFactor()", "0.25"},
        {"e.SetPCreateFactor(-0.1)", "e.GetPCreateFactor()", "0.25"},
        {"m.SetMotionTime(2500)", "m.GetMotionTime()", "2.5"},
        {"m.SetWaitTime(500)", "m.GetWaitTime()", "0.5"},
        {"m.SetWaitTimeS(3)", "m.GetWaitTime()", "3.0"},
        {"m.SetOffset(400)", "m.GetOffset()", "360.0"},
        {"m.SetOffset(-5)", "m.GetOffset()", "0.0"},
        {"m.SetNextMode(1)", "m.SetNextMode()", "1"},
        {"x.SetCrossingTime(30)", "x.GetCrossingTime()", "30.0"},
        {"x.SetCrossingTime(10 ** 7)", "x.GetCrossingTime()", "900000.0"},
        {"x.SetCrossingTime(-1)", "x.GetCrossingTime()", "900000.0"},
        {"x.SetCrossingTime(0)", "x.GetCrossingTime()", "6.0"},
        {"x.SetCrossingStatus(7)", "x.GetCrossingStatus()", "2"},
        {"x.SetCrossingSign(9)", "x.GetCrossingSign()", "3"},
        {"x.IncAutoSignStatus(1); x.IncAutoSignStatus(1); x.DecAutoSignStatus(1)",
         "[x.GetAutoSignStatus(i) for i in (0, 1, 2, -1)]", "[0, 1, 0, 0]"},
        {"x.DecAutoSignStatus(0); x.IncAutoSignStatus(2)", "[x.GetAutoSignStatus(i) for i in (0, 1, 2)]", "[0, 1, 0]"},
        {"x.ResetAutoSignStatus()", "x.GetAutoSignStatus(1)", "0"},
        {"s.SetStat(0, 2); s.SetStat(1, 3); s.SetStat(4, 5); s.SetStat(-1, 5)",
         "[s.GetStat(i) for i in (0, 1, 2, 3, 4, -1)]", "[2, 3, 0, 0, 0, 0]"},
        {"pass", "(p.GetCountOfBranch(), t.GetMaxRails())", "(1, 24)"},
    };
    // The sign counters show both rules at once. Two increments and one decrement leave index 1 at
    // 1; a decrement of index 0 stays at 0 instead of going negative; an increment of index 2 is
    // dropped. The signal rows likewise store at 0 and 1 and drop what is set at 4 and -1.
    for (const auto& c : cases) {
        Exec(c.set);
        EXPECT_EQ(Repr(c.get), c.stored) << c.set;
    }
    // The zero crossing time gave every gate its own time back.
    EXPECT_EQ(crossing->elementTimes[0], 4.0);
    // GetCrossingTime read 6.0 for this same state, the longest of the three gate times.
    EXPECT_EQ(crossing->elementTimes[1], 2.0);
    EXPECT_EQ(crossing->elementTimes[2], 6.0);
    // The trace range's square goes with it; the layout's settings stay.
    const CameraRunState* cameraRun = CCameraRunBehaviour::FindRecord(*camera);
    ASSERT_NE(cameraRun, nullptr);
    // The last range set in the table was 0, stored as 1.0, so its square is 1.0 as well. A square
    // left over from the 5000 row would read 4000000.
    EXPECT_EQ(cameraRun->traceRangeSquared, 1.0);
    // The table's last SetSNSMode(1) read back as 1, yet the layout object still has 0: the setter
    // changes the run's value, not the saved one.
    EXPECT_EQ(ats->snsMode, 0);
    // Clamped and ignored values are dealt with silently, so the whole table must leave no error
    // in the log.
    EXPECT_EQ(runtime->Log().find("Error"), std::string::npos) << runtime->Log();
}

TEST_F(TrackSystemWrappers, BadArgumentsAreLoggedAndAnsweredFalse)
{
    StartRun();
    const std::int32_t atsId = ats->GetObjectId();
    const struct {
        const char* call;
        const char* result;
        std::int32_t id;
        const char* message; // empty: no message
    } cases[] = {
        {"a.SetStatusFilter('speed', '=', 1)", "False", atsId, "SetStatusFilter : no command"},
        {"a.SetStatusFilter('', '==', 1)", "False", atsId, "SetStatusFilter : param error"},
        {"a.SetTrainFilter('speed', '', 1)", "False", atsId, "SetTrainFilter : param error"},
        {"a.SetTrainFilter('speed', '=>', 1)", "False", atsId, "SetTrainFilter : no command"},
        {"a.SetStatusFilter('speed', 'NZ', 0)", "True", atsId, ""},
        {"a.Exec(s.GetID(), True)", "False", atsId, "Exec : no train"},
        {"a.Exec(0, True)", "False", atsId, "Exec : no train"},
        {"b.SetWave('')", "None", bell->GetObjectId(), "SetWave : no tag"},
        {"x.SetWave('')", "None", crossing->GetObjectId(), "SetWave : no tag"},
    };
    for (const auto& c : cases) {
        // Counting from here keeps the check apart from messages that earlier rows logged.
        const std::size_t before = Entries().size();
        EXPECT_EQ(Repr(c.call), c.result) << c.call;
        const auto entries = Entries();
        if (*c.message == '\0') {
            EXPECT_EQ(entries.size(), before) << c.call;
            continue;
        }
        // An ASSERT, so that a wrong count stops here and the last entry is not compared as if it
        // belonged to this call.
        ASSERT_EQ(entries.size(), before + 1) << c.call;
        EXPECT_EQ(entries.back().id, c.id) << c.call;
        EXPECT_EQ(entries.back().message, c.message) << c.call;
    }
    // "NZ" went into the common status slot, re-tokenised.
    const ATSFilterSlot& slot = Recorded(CATSRunBehaviour::FindRecord(*ats)).slots[ATSRunState::kCommonFilter];
    // The slot holds the operator as a code and not as the script's text: "NZ" is stored as 0x9007
    // and ">=" further down as 0x9005. A reset slot has code 0.
    EXPECT_EQ(slot.code, 0x9007);
    ASSERT_EQ(slot.names.size(), 1u);
    ASSERT_EQ(slot.params.size(), 1u);
    // The last argument of the call, the value to compare with. The two size checks before make
    // the index valid.
    EXPECT_EQ(slot.params[0].intValue, 0);
    Exec("a.SetTrainFilter('k', '>=', 7)");
    // The train filter has a slot of its own, so setting it does not overwrite the status filter.
    EXPECT_EQ(Recorded(CATSRunBehaviour::FindRecord(*ats)).slots[ATSRunState::kTrainFilter].code, 0x9005);
    Exec("a.ResetStatusFilter(); a.ResetTrainFilter()");
    EXPECT_EQ(Recorded(CATSRunBehaviour::FindRecord(*ats)).slots[ATSRunState::kCommonFilter].code, 0);
    EXPECT_TRUE(Recorded(CATSRunBehaviour::FindRecord(*ats)).slots[ATSRunState::kTrainFilter].names.empty());

    // Argument counts are the methods' own.
    EXPECT_EQ(RaisedType("c.GetManualMode()"), "TypeError");
    // The argument has to be given even though the call reads a value; without it the binding
    // raises TypeError before the getter runs.
    EXPECT_EQ(RaisedType("c.GetManualMode(1)"), "");
    EXPECT_EQ(RaisedType("a.SetStatusFilter('k', '==')"), "TypeError");
}

// [SECTION] ATS points

TEST_F(TrackSystemWrappers, AnATSTriggeredByAScriptHoldsTheTrainAndFiltersIt)
{
    // The handler's name ends in the object's id, so the script text can only be put together once
    // the object exists, and it has to be in place before StartRun.
    ScriptOf(*ats, "import kzrapi\ndef kzrevent_" + std::to_string(ats->GetObjectId()) +
                       "(obj, ev, param):\n    kzrapi.LOG(ev + ' ' + str(param['trainid']))\n");
    StartRun();
    const std::string trainId = std::to_string(train->GetObjectId());
    EXPECT_EQ(Repr("a.Exec(" + trainId + ", False)"), "True");
    // No frame has run since Exec, so the "catch" event was delivered inside the call itself.
    EXPECT_EQ(Logged(), (std::vector<std::string>{"catch " + trainId}));
    // The False passed to Exec comes back as GetForward 0.
    EXPECT_EQ(Repr("(a.GetTrainID(), a.GetTrain().GetID(), a.GetForward(), a.GetReceiveTire())"),
              "(" + trainId + ", " + trainId + ", 0, 1)");
    // The train is held until it has left: a second trigger is refused.
    EXPECT_EQ(Repr("a.Exec(" + trainId + ", True)"), "False");
    // ExecDirect succeeds although a train is still held, and it leaves the point without one:
    // GetTrain is None afterwards and GetForward reads 1 again.
    EXPECT_EQ(Repr("a.ExecDirect()"), "True");
    EXPECT_EQ(Repr("(a.GetTrain(), a.GetForward())"), "(None, 1)");

    // One word holds either a train type or a train id. A type is marked by the high bits, and of
    // 0x13 only the 3 is kept, which gives 0xF0000003. The rows build on each other: an id that
    // names no train leaves the word of the row before, and 0 clears it.
    const struct {
        const char* call;
        std::uint32_t word;
    } filters[] = {
        {"a.SetTrainFilterType(0x13)", 0xF0000003u},
        {"a.SetTrainFilterID(s.GetID())", 0xF0000003u}, // not a train: ignored
        {"a.SetTrainFilterID(tr.GetID())", static_cast<std::uint32_t>(train->GetObjectId())},
        {"a.SetTrainFilterID(123456)", static_cast<std::uint32_t>(train->GetObjectId())},
        {"a.SetTrainFilterID(0)", 0u},
    };
    for (const auto& f : filters) {
        Exec(f.call);
        EXPECT_EQ(Recorded(CATSRunBehaviour::FindRecord(*ats)).trainFilter, f.word) << f.call;
    }
}

// [SECTION] Effects in the run

TEST_F(TrackSystemWrappers, SetBranchSendsTheTrainOntoTheBranch)
{
    // Each pass is a complete run of its own on the same layout. The clock goes back to zero and
    // StartRun fills the namespace again, because the end of the previous pass emptied it.
    for (const std::int32_t branch : {0, 1}) {
        SCOPED_TRACE(branch);
        now = 0.0;
        StartRun();
        Exec("p.SetBranch(" + std::to_string(branch) + ")");
        EXPECT_EQ(Repr("p.GetBranch()"), std::to_string(branch));
        // Set after StartRun because it belongs to the run's record of the train. The train then
        // has 90 frames to get from x 628 past the point at x 1000.
        TrainRun(*train).factor = 0.5;
        RunFor(9.0);
        // The check is on the rail under the train's head, so it fails both when the train takes
        // the wrong route and when it has not yet cleared the point.
        EXPECT_EQ(train->headPosition.object, branch == 0 ? straightOn : branchOff);
        // The same order as in the destructor: the Python references go first, then the viewer.
        main = py::object();
        world->ViewerRelease();
    }
}

TEST_F(TrackSystemWrappers, SwitchBranchCyclesAndAKeyHandlerSwitchesThePoint)
{
    // The script registers the key in its "init" event, which is why it is attached before the run
    // starts. Each change of the point logs the new branch number, so the log shows how often it
    // switched.
    ScriptOf(*point, "import kzrapi\ndef kzrevent_" + std::to_string(point->GetObjectId()) +
                         "(obj, ev, param):\n"
                         "    if ev == 'init':\n        obj.SetEventKeyDown('B')\n"
                         "    elif ev == 'keydown':\n        obj.SwitchBranch()\n"
                         "    elif ev == 'branch':\n        kzrapi.LOG('branch %d' % param['branchid'])\n");
    StartRun();
    // The key is down for one tick and -1 means none. A second "keydown" would switch the point
    // back to 0, and both the route check and the log would show it.
    keyDown = 'B';
    runtime->Tick(now += 0.1);
    keyDown = -1;
    runtime->Tick(now += 0.1);
    EXPECT_EQ(point->routeSetting, 1);
    // The point has routes 0 and 1, so switching from 1 wraps round to 0. A direct call raises the
    // "branch" event just as the key handler's call did.
    Exec("p.SwitchBranch()");
    EXPECT_EQ(point->routeSetting, 0);
    EXPECT_EQ(Logged(), (std::vector<std::string>{"branch 1", "branch 0"}));
}

TEST_F(TrackSystemWrappers, TurntableMovesOneStopWhateverTheCount)
{
    StartRun();
    // Each row starts from the stop the row before reached. MoveTurntable uses only the sign of
    // its count: 5 goes from 0 to 1, and -3 goes back to 0. MoveTurntablePos(2) turns to the stop
    // it names, and SetTurntablePos(3) gets there without turning.
    const struct {
        const char* call;
        bool turns;
        const char* stop;
    } cases[] = {
        {"t.MoveTurntable(5)", true, "1"},    {"t.MoveTurntable(-3)", true, "0"},
        {"t.MoveTurntable(0)", false, "0"},   {"t.MoveTurntablePos(-4)", false, "0"},
        {"t.MoveTurntablePos(2)", true, "2"}, {"t.SetTurntablePos(3)", false, "3"},
    };
    for (const auto& c : cases) {
        Exec(c.call);
        // Two frames are enough to see bit 0 of the status, which is set while the bridge turns.
        // The longer run below gives it time to arrive before the stop is read.
        RunFor(0.2);
        EXPECT_EQ(Repr("t.GetStat() & 1"), c.turns ? "1" : "0") << c.call;
        RunFor(20.0, 0.5);
        EXPECT_EQ(Repr("t.GetTurntablePos()"), c.stop) << c.call;
        EXPECT_EQ(Repr("(t.GetStat(), t.IsExistTrain(), t.GetTrain(), t.TrainIn())"), "(0, False, None, True)");
    }
    // A stop past the last is the last: three times the exits, less one.
    ASSERT_GT(turntable->divisionCount, 0);
    Exec("t.MoveTurntablePos(9999)");
    // With a divisionCount of 8, for example, this would be stop 23. The target is set by the call
    // itself, so no frame has to run first.
    EXPECT_EQ(turntable->bridge.targetStop, 3 * turntable->divisionCount - 1);
}

// The trains a turntable or an ATS point remember are looked up among the
// layout's objects before they are touched: one that is gone (freed) reads as
// no train, even where the turntable's id names a live train.
TEST_F(TrackSystemWrappers, RememberedTrainsAreReachedOnlyWhileTheyExist)
{
    StartRun();
    turntable->SetCarriedTrain(train);
    Recorded(CATSRunBehaviour::FindRecord(*ats)).lastTrain = train;
    const std::string id = std::to_string(train->GetObjectId());
    // The train stands far off the turntable: on it, but it does not fit.
    EXPECT_EQ(Repr("(t.IsExistTrain(), t.GetTrain().GetID(), t.GetStat(), t.TrainIn(), a.GetTrain().GetID())"),
              "(True, " + id + ", 6, False, " + id + ")");

    auto gone = std::make_unique<CKZRSYSTrain>();
    // The pointer dangles from here on. The wrappers may compare it with the layout's objects but
    // must not read through it.
    CKZRSYSTrain* freed = gone.get();
    gone.reset();
    // Written straight into the field and not through SetCarriedTrain, so that the id beside it
    // still names the live train. A lookup by id alone would find that train and wrongly report
    // it.
    turntable->bridge.carriedTrain = freed;
    Recorded(CATSRunBehaviour::FindRecord(*ats)).lastTrain = freed;
    EXPECT_EQ(Repr("(t.IsExistTrain(), t.GetTrain(), t.GetStat(), t.TrainIn(), a.GetTrain())"),
              "(False, None, 0, True, None)");
    // Both dangling pointers are cleared before the fixture is torn down, so that nothing in the
    // release of the viewer meets them.
    turntable->SetCarriedTrain(nullptr);
    Recorded(CATSRunBehaviour::FindRecord(*ats)).lastTrain = nullptr;
}

// A train removed while it stands on the turntable is let go of at once; a
// train made next (the pool hands it the removed one's memory) is not taken
// for it, and a train that really comes onto the bridge is. (Trains made
// after the scripts started have no wrapper: GetTrain is not asked here.)
TEST_F(TrackSystemWrappers, ATurntableLetsGoOfARemovedTrainAndNeverTakesItsSuccessor)
{
    StartRun();
    auto* removed = dynamic_cast<CKZRSYSTrain*>(Make(trainPart.get()));
    ASSERT_NE(removed, nullptr);
    turntable->SetCarriedTrain(removed);
    EXPECT_EQ(Repr("(t.IsExistTrain(), t.GetStat() & 2)"), "(True, 2)");

    list->DeleteObject(removed);
    // No frame has run since the deletion, so the turntable was told during DeleteObject. Pointer
    // and id must both go: the pointer alone could match the next train at the same address.
    EXPECT_EQ(turntable->bridge.carriedTrain, nullptr);
    EXPECT_EQ(turntable->bridge.carriedTrainId, 0);
    auto* successor = dynamic_cast<CKZRSYSTrain*>(Make(trainPart.get()));
    ASSERT_NE(successor, nullptr);
    EXPECT_EQ(Repr("(t.IsExistTrain(), t.GetTrain(), t.GetStat(), t.TrainIn())"), "(False, None, 0, True)");

    // The counter-check: a train made this way is accepted when it is really set, so the False
    // above was not a general refusal of late trains.
    turntable->SetCarriedTrain(successor);
    EXPECT_EQ(Repr("(t.IsExistTrain(), t.GetStat() & 2)"), "(True, 2)");
    turntable->SetCarriedTrain(nullptr);
}

TEST_F(TrackSystemWrappers, ASignalHandlerSettingItsOwnSignalStopsAtTheNestingCap)
{
    const std::string id = std::to_string(signal->GetObjectId());
    // Every delivery sets the same slot one higher and so raises the next "set" event inside the
    // current one. Without a cap this would never end.
    ScriptOf(*signal, "import kzrapi\ndef kzrevent_" + id +
                          "(obj, ev, param):\n"
                          "    if ev == 'set':\n"
                          "        kzrapi.LOG('set %d' % param['signal'])\n"
                          "        obj.SetStat(0, param['signal'] + 1)\n");
    StartRun();
    Exec("s.SetStat(0, 1)");
    // The first call logs "set 1", the handler's own call "set 2", and so on down to "set 16" in
    // the sixteenth nested delivery.
    EXPECT_EQ(Logged().size(), 16u);
    // The sixteenth handler still sets 17. Only the event for it is refused: the value is stored
    // all the same.
    EXPECT_EQ(signal->aspectSlots[0], 17);
    EXPECT_EQ(LinesWith(signal->GetObjectId(), "event \"set\" not delivered: 16 deliveries are nested"), 1)
        << runtime->Log();
    // The cap is per chain: the next call runs the whole chain again.
    Exec("s.SetStat(0, 1)");
    // The second chain adds its own 16 lines to the first 16, and one more refusal. Had the depth
    // not gone back to zero, fewer would have been delivered.
    EXPECT_EQ(Logged().size(), 32u);
    EXPECT_EQ(LinesWith(signal->GetObjectId(), "event \"set\" not delivered: 16 deliveries are nested"), 2);
}

TEST_F(TrackSystemWrappers, MotionPathTimesAndBellPlayReachTheRun)
{
    StartRun();
    Exec("m.SetMotionTime(2500)");
    // SetMotionTime takes milliseconds and the record keeps seconds: 2500 becomes 2.5.
    EXPECT_EQ(Recorded(CMotionPathRunBehaviour::FindRecord(*path)).motionTime, 2.5);
    // Setting a time does not start the path. Stop below takes it out of this state even though it
    // never moved.
    EXPECT_EQ(Recorded(CMotionPathRunBehaviour::FindRecord(*path)).state, MotionPathRunState::kWaitingForStart);
    Exec("m.Stop()");
    EXPECT_EQ(Recorded(CMotionPathRunBehaviour::FindRecord(*path)).state, MotionPathRunState::kStopped);
    // Python evaluates the tuple from left to right, so the first GetTargetID reads the state
    // before the two setters and the last one the state after. The signal is refused as a target,
    // the bell accepted.
    EXPECT_EQ(Repr("(m.GetTargetID(), m.SetTargetID(s.GetID()), m.SetTargetID(b.GetID()), m.GetTargetID())"),
              "(0, False, True, " + std::to_string(bell->GetObjectId()) + ")");
    Exec("m.ResetTargetID()");
    EXPECT_EQ(Repr("m.GetTargetID()"), "0");

    Exec("b.Play()");
    // The record is checked beside the wrapper's answer, so the call is known to have reached the
    // run and not only the wrapper.
    EXPECT_TRUE(Recorded(CBellRunBehaviour::FindRecord(*bell)).playing);
    EXPECT_EQ(Repr("b.IsPlay()"), "True");
    Exec("b.Stop()");
    EXPECT_EQ(Repr("b.IsPlay()"), "False");
    Exec("e.Stop()");
    // The emitter's flag is the reverse of the bell's: it is set when stopped, so Start has to
    // clear it.
    EXPECT_TRUE(Recorded(CEmitterRunBehaviour::FindRecord(*emitter)).stopped);
    Exec("e.Start()");
    EXPECT_FALSE(Recorded(CEmitterRunBehaviour::FindRecord(*emitter)).stopped);
}

} // namespace
} // namespace kzr_test
