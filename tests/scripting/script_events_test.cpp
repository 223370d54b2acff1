// Script events: registrations and their ticks, re-registration, resets,
// records added during a tick, broadcasts and the events objects send.
#include <functional>

#include "sim/object_run_record.h"
#include "sim/run_states.h"
#include "tests/scripting/script_fixture.h"

namespace kzr_test {
namespace {

using ScriptEvents = ScriptTest;

// A handler that logs "<event> <eventid> <eventUID>" and runs `onInit` at
// "init".
std::string Logger(const std::string& function, const std::string& onInit)
{
    // The text in `onInit` is pasted into the body of the "init" branch, so it must be indented by
    // eight spaces and end with a line feed. The `return` after it keeps the branch valid when
    // `onInit` is empty and keeps "init" itself out of the log, so what Logged() holds comes from
    // later events or from `onInit`.
    return "import kzrapi\ndef " + function +
           "(obj,ev,param):\n"
           "    if ev == 'init':\n" +
           onInit +
           "        return\n"
           "    kzrapi.LOG('%s %d %d' % (ev, param['eventid'], param['eventUID']))\n";
}

// An object's handler is found by name, "kzrevent_" plus its id, so an object with id 12 needs
// `kzrevent_12`. The layout's handler is plain `kzrevent`, without an id.
std::string ObjectLogger(CKZRData& object, const std::string& onInit)
{
    return Logger("kzrevent_" + std::to_string(object.GetObjectId()), onInit);
}

TEST_F(ScriptEvents, ATimerFiresAfterItsIntervalAndDriftsWithTheFrames)
{
    CKZRData* ats = ATS();
    // The clock must be set before Run(), because "init" registers the timer there and its
    // interval counts from this moment.
    now = 10.0;
    ScriptOf(*ats, ObjectLogger(*ats, "        obj.GetDict()['id'] = obj.SetEventTimer(1.0)\n"));
    Run();
    const double frames[] = {10.5, 11.0, 11.2, 12.0, 12.3};
    std::vector<double> fired;
    for (double t : frames) {
        now = t;
        // Logged() keeps growing over the run, so a larger size after the tick shows that the
        // timer fired in this very frame.
        const std::size_t before = Logged().size();
        runtime->Tick(t);
        if (Logged().size() > before)
            fired.push_back(t);
    }
    // 11.0 is not later than 10.0 + 1.0; after 11.2 the next is due after 12.2.
    EXPECT_EQ(fired, (std::vector<double>{11.2, 12.3}));
}

TEST_F(ScriptEvents, ReRegistrationKeepsOrReplacesRecordsByKind)
{
    // A camera: key events are for the objects that take the user's focus.
    CKZRData* ats = At(cameraPart.get(), Vec3d{0, 0, 0});
    // The kind and the user value together identify a timer: the second call with 5 returns the
    // first one's id, while 6 gets a new record. For a frame event the kind is enough, so the
    // calls with 1 and 2 return the same id. The key 'a' is turned down with 0, whereas 'B1' is
    // accepted.
    ScriptOf(*ats, ObjectLogger(*ats, "        a = obj.SetEventTimer(2.0, 5)\n"
                                      "        b = obj.SetEventTimer(3.0, 5)\n"
                                      "        c = obj.SetEventTimer(2.0, 6)\n"
                                      "        f = obj.SetEventFrame(1)\n"
                                      "        g = obj.SetEventFrame(2)\n"
                                      "        k = obj.SetEventKeyDown('a')\n"
                                      "        m = obj.SetEventKeyDown('B1')\n"
                                      "        kzrapi.LOG('%d %d %d %d %d' % (a == b, a != c, f == g, k, m != 0))\n"));
    Run();
    ASSERT_EQ(Logged(), (std::vector<std::string>{"1 1 1 0 1"})) << runtime->Log();
    int timers = 0;
    // The log line shows the ids handed out; this loop checks what the surviving records hold. In
    // each case the later call's values win: interval 3.0 for timer 5, user value 2 for the frame
    // event. 'B1' is kept as its first letter.
    for (const auto& record : runtime->Events()) {
        if (record->kind == kEventTimer && record->userValue == 5) {
            EXPECT_EQ(record->time, 3.0);
        }
        timers += record->kind == kEventTimer;
        if (record->kind == kEventFrame) {
            EXPECT_EQ(record->userValue, 2);
        }
        if (record->kind == kEventKeyDown) {
            EXPECT_EQ(record->key, 'B');
        }
    }
    // Three timer calls leave two records, one for user value 5 and one for 6.
    EXPECT_EQ(timers, 2);
}

TEST_F(ScriptEvents, ALayoutRegistrationDoesNotTakeOverAnObjectsRecord)
{
    CKZRData* ats = ATS();
    ScriptOf(*ats, ObjectLogger(*ats, "        obj.SetEventFrame(7)\n"));
    // Same kind of event, other owner: if records were matched by kind alone, this call would
    // overwrite the object's 7 and a single line would be logged.
    LayoutScript(Logger("kzrevent", "        obj.SetEventFrame(9)\n"));
    Run();
    runtime->Tick(0.1);
    const std::vector<std::string> logged = Logged();
    ASSERT_EQ(logged.size(), 2u) << runtime->Log();
    // The two owners may be served in either order, so both positions are accepted. The user value
    // is the last item of a logged line, hence the match at its end.
    EXPECT_TRUE(logged[0].ends_with(" 7") || logged[1].ends_with(" 7"));
    EXPECT_TRUE(logged[0].ends_with(" 9") || logged[1].ends_with(" 9"));
}

TEST_F(ScriptEvents, AfterZeroFiresAtTheNextLaterTickNotInTheSameOne)
{
    CKZRData* ats = ATS();
    now = 5.0;
    ScriptOf(*ats, ObjectLogger(*ats, "        obj.SetEventAfter(0.0)\n"));
    Run();
    // The record is due at 5.0 + 0.0, and a tick at exactly 5.0 is not later than that. The tick
    // at 5.016 delivers it, and the one at 5.032 must add nothing.
    runtime->Tick(5.0);
    EXPECT_TRUE(Logged().empty());
    runtime->Tick(5.016);
    runtime->Tick(5.032);
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_TRUE(Logged()[0].starts_with("after "));
    EXPECT_TRUE(runtime->Events().empty()); // one-shot records go
}

TEST_F(ScriptEvents, AResetOneShotNeverFiresAndResetZeroDoesNothing)
{
    CKZRData* ats = ATS();
    // The event for 1.0 is reset as soon as it is registered, so the tick at 1.2, which would have
    // delivered it, stays silent. The event for 1.5 fires at 2.0 and is gone by 3.0, which leaves
    // one line ending in the user value 3.
    ScriptOf(*ats, ObjectLogger(*ats, "        obj.ResetEvent(0)\n"
                                      "        obj.ResetEvent(obj.SetEventTime(1.0))\n"
                                      "        obj.SetEventTime(1.5, 3)\n"));
    Run();
    for (double t : {1.2, 2.0, 3.0})
        runtime->Tick(t);
    ASSERT_EQ(Logged().size(), 1u) << runtime->Log();
    EXPECT_TRUE(Logged()[0].starts_with("time ")) << Logged()[0];
    EXPECT_TRUE(Logged()[0].ends_with(" 3"));
}

TEST_F(ScriptEvents, ARecordRegisteredDuringATickWaitsForTheNextTick)
{
    CKZRData* ats = ATS();
    // The frame handler registers an "after" event with a negative delay, which is overdue from
    // the start. Only the rule that new records wait can therefore keep it out of the tick at 1.0.
    ScriptOf(*ats, "import kzrapi\ndef kzrevent_" + std::to_string(ats->GetObjectId()) +
                       "(obj,ev,param):\n"
                       "    if ev == 'init':\n        obj.SetEventFrame()\n"
                       "    elif ev == 'frame':\n        obj.SetEventAfter(-1.0, 4)\n"
                       "    else:\n        kzrapi.LOG(ev)\n");
    Run();
    runtime->Tick(1.0);
    EXPECT_TRUE(Logged().empty());
    // The "after" record from the previous tick fires now. This tick's frame event registers
    // another one, which has to wait in turn, so one line is logged and not two.
    runtime->Tick(1.1);
    EXPECT_EQ(Logged(), (std::vector<std::string>{"after"}));
}

TEST_F(ScriptEvents, KeyDownFiresOnTheFrameTheKeyWentDown)
{
    CKZRData* ats = At(cameraPart.get(), Vec3d{0, 0, 0});
    ScriptOf(*ats, ObjectLogger(*ats, "        obj.SetEventKeyDown('K', 2)\n"));
    Run();
    runtime->Tick(0.1);
    // `keyDown` stands for the key that went down in the current frame, with -1 for none. The
    // ticks before and after have no key, so just the middle one may log.
    keyDown = 'K';
    runtime->Tick(0.2);
    keyDown = -1;
    runtime->Tick(0.3);
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_TRUE(Logged()[0].starts_with("keydown "));
}

TEST_F(ScriptEvents, BroadcastsReachTheirOwnersWithTheMessageAndTheSendersItems)
{
    CKZRData* a = ATS();
    CKZRData* b = ATS();
    CKZRData* camera = At(cameraPart.get(), Vec3d{10, 0, 0});
    // `param.get` falls back to -1, which shows in the log whether the sender's own item 'n'
    // arrived. The last number is the user value given with the call.
    const std::string body = "    if ev == 'broadcast':\n"
                             "        kzrapi.LOG('%d %s %d %d' % (obj.GetID(), param['broadcast'], param.get('n', -1), "
                             "param['eventUID']))\n";
    for (CKZRData* o : {a, b, camera})
        ScriptOf(*o, "import kzrapi\ndef kzrevent_" + std::to_string(o->GetObjectId()) + "(obj,ev,param):\n" + body);
    // The layout sends everything from its "init". The first Multicast reaches both ATS objects
    // but not the camera, with n = 1 and user value 8. The camera's message carries no items, so
    // it logs -1 and 0. Broadcast and the second Multicast add no line for these owners, and
    // SendBRDLayout comes back to the layout's own handler.
    LayoutScript("import kzrapi\ndef kzrevent(obj,ev,param):\n"
                 "    if ev == 'broadcast':\n        kzrapi.LOG('layout ' + param['broadcast'])\n"
                 "        return\n"
                 "    if ev == 'init':\n"
                 "        obj.Multicast(4, 'ats', {'n': 1}, 8)\n"
                 "        obj.SendBRDObject(" +
                 std::to_string(camera->GetObjectId()) +
                 ", 'cam', {})\n"
                 "        obj.Broadcast('', {})\n"
                 "        obj.Multicast(260, 'vehicles', {})\n"
                 "        obj.SendBRDLayout('me', {})\n");
    Run();
    const std::string idA = std::to_string(a->GetObjectId()), idB = std::to_string(b->GetObjectId());
    // The lines must come in the order of the sending calls, and the two ATS objects in the order
    // they were created. No Tick() is called here, so the messages have been delivered by the time
    // Run() returns.
    EXPECT_EQ(Logged(), (std::vector<std::string>{idA + " ats 1 8", idB + " ats 1 8",
                                                  std::to_string(camera->GetObjectId()) + " cam -1 0", "layout me"}))
        << runtime->Log();
}

TEST_F(ScriptEvents, ObjectEventsCarryTheirIntegerItemsAndOnlyActiveScriptsGetThem)
{
    CKZRData* ats = ATS();
    CKZRData* silent = ATS();
    ScriptOf(*ats, "import kzrapi\ndef kzrevent_" + std::to_string(ats->GetObjectId()) +
                       "(obj,ev,param):\n"
                       "    if ev == 'catch':\n"
                       "        kzrapi.LOG('%s %d %d %d %s' % (ev, param['trainid'], param['dir'], param['tire'], "
                       "type(param['eventtime']).__name__))\n");
    // This script runs but defines no handler, so an event sent to its owner has nowhere to go.
    ScriptOf(*silent, "x = 1\n");
    Run();
    now = 3.5;
    // The document hands out the runtime itself as its event sink, so objects can send events
    // without knowing the scripting classes.
    CScriptEventSink* sink = document->GetScriptEvents();
    ASSERT_EQ(sink, runtime);
    const ScriptEventValue caught[] = {{"trainid", 12}, {"dir", -1}, {"tire", 2}};
    sink->SendEvent(*ats, "catch", caught);
    sink->SendEvent(*silent, "catch", std::span<const ScriptEventValue>(caught, 1));
    // The items arrive as integers under their own names, -1 included, while `eventtime` is added
    // by the runtime as a float. The object without a handler leaves neither a logged line nor an
    // error entry.
    EXPECT_EQ(Logged(), (std::vector<std::string>{"catch 12 -1 2 float"})) << runtime->Log();
    EXPECT_TRUE(EntriesFrom("CKZRSYSATS").empty());
}

TEST_F(ScriptEvents, AUserEventFunctionTakesTheObjectsEvents)
{
    CKZRData* ats = ATS();
    LayoutScript("import kzrapi\ndef onCatch(obj,ev,param):\n    kzrapi.LOG('user ' + ev)\n"
                 "def kzrevent(obj,ev,param):\n    pass\n");
    // The user event function is the layout run's.
    CRunStates run{*document};
    Run();
    // The object has no script of its own here: the function named is one that the layout script
    // defined, so that script must have run first.
    SetUserFunc(*ats, "onCatch");
    ASSERT_EQ(GetUserEventFunction(*ats), "onCatch") << runtime->Log();
    document->GetScriptEvents()->SendEvent(*ats, "catch", {});
    EXPECT_EQ(Logged(), (std::vector<std::string>{"user catch"}));
    // A name that cannot be resolved is reported in the runtime's log.
    SetUserFunc(*ats, "json.nothing_here");
    EXPECT_NE(runtime->Log().find("No Module Key (SetUserFunc): json.nothing_here"), std::string::npos);
}

TEST_F(ScriptEvents, ARegisteredEventReachesWhateverHandlerItsOwnerNamesAtEachTick)
{
    // A record keeps what it found for its next delivery: a handler named
    // anew, rebound in the namespace or taken back must still be the one
    // called, always with the owner's own wrapper.
    CKZRData* ats = ATS();
    const std::string own = "kzrevent_" + std::to_string(ats->GetObjectId());
    const std::string id = std::to_string(ats->GetObjectId());
    ScriptOf(*ats, "import kzrapi\n"
                   "def " +
                       own +
                       "(obj,ev,param):\n"
                       "    if ev == 'init':\n"
                       "        obj.SetEventFrame()\n"
                       "        return\n"
                       "    kzrapi.LOG('own %s %d' % (ev, obj.GetID()))\n"
                       "def other(obj,ev,param):\n"
                       "    kzrapi.LOG('other %s %d' % (ev, obj.GetID()))\n"
                       "def third(obj,ev,param):\n"
                       "    kzrapi.LOG('third %s %d' % (ev, obj.GetID()))\n");
    // The user event function is the layout run's.
    CRunStates run{*document};
    Run();
    // `change` is applied just before a tick, and `logged` is the one line that tick must add. An
    // empty `logged` means that the tick must add none.
    struct Step {
        std::function<void()> change;
        std::string logged;
    };
    // The steps build on one another, so their order matters. A user function takes precedence
    // over the owner's handler, so it has to be taken back in the fourth step before rebinding the
    // handler's name can show any effect. PyRun_SimpleString works in Python's `__main__` module
    // and returns 0 on success; the last step deletes the name there.
    const Step steps[] = {
        {[] {}, "own frame " + id},
        {[&] { SetUserFunc(*ats, "other"); }, "other frame " + id},
        {[&] { SetUserFunc(*ats, "third"); }, "third frame " + id},
        {[&] { SetUserFunc(*ats, ""); }, "own frame " + id},
        {[&] { ASSERT_EQ(PyRun_SimpleString((own + " = other\n").c_str()), 0); }, "other frame " + id},
        {[&] { ASSERT_EQ(PyRun_SimpleString(("del " + own + "\n").c_str()), 0); }, ""},
    };
    for (const Step& step : steps) {
        step.change();
        const std::size_t before = Logged().size();
        // Time moves on before every tick, so each step is a frame of its own.
        now += 1.0;
        runtime->Tick(now);
        if (step.logged.empty()) {
            // No handler of that name now: the delivery says so in the log.
            EXPECT_EQ(Logged().size(), before);
            EXPECT_NE(runtime->Log().find("KeyError: '" + own + "'"), std::string::npos) << runtime->Log();
            continue;
        }
        // This has to be an ASSERT: with no line logged, back() below would read the wrong line or
        // an empty vector.
        ASSERT_EQ(Logged().size(), before + 1) << step.logged << "\n" << runtime->Log();
        EXPECT_EQ(Logged().back(), step.logged) << runtime->Log();
    }
}

TEST_F(ScriptEvents, TheViewerRunStartsTicksAndStopsTheScripts)
{
    CKZRData* ats = ATS();
    ScriptOf(*ats, ObjectLogger(*ats, "        obj.SetEventFrame()\n"));
    // Here the ticks come from the viewer's frames and not from direct Tick() calls, so three
    // frames must give three "frame" events.
    Start();
    EXPECT_TRUE(runtime->IsRunning());
    now = 1.0;
    Frames(3);
    EXPECT_EQ(Logged().size(), 3u) << runtime->Log();
    // Releasing the viewer ends the script run and drops its records, but the runtime object
    // itself stays and can still be asked for its state and log.
    world->ViewerRelease();
    EXPECT_FALSE(runtime->IsRunning());
    EXPECT_TRUE(runtime->Events().empty());
    // The log stays readable after the run.
    EXPECT_EQ(Logged().size(), 3u);
}

} // namespace
} // namespace kzr_test
