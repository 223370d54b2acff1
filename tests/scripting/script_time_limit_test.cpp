// A handler that never returns: the watchdog interrupts it once it passes
// the time limit, the log says which script, event and line, the handler
// is not called again, and the run goes on. Asked to end by the desktop,
// the program interrupts a busy handler at once, so its loop writes the
// recovery copy.
//
// The limit is real time (it guards the user's UI thread): the tests set a
// short one and bound the wait generously, so a busy machine does not fail
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include <unistd.h>

#include "core/app/app_settings.h"
#include "core/io/registry_settings.h"
#include "layout/document/file/layout_file.h"
#include "platform/input/display_keys.h"
#include "platform/system/termination.h"
#include "platform/windows/window_testing.h"
#include "platform/windows/x11_close_requests.h"
#include "scripting/script_watchdog.h"
#include "support/patience.h"
#include "tests/scripting/script_fixture.h"
#include "viewer/view_host.h"

namespace kzr_test {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class ScriptTimeLimit : public ScriptTest {
protected:
    ~ScriptTimeLimit() override { CScriptWatchdog::ClearTerminationForTesting(); }

    static void SetLimit(const char16_t* seconds)
    {
        ASSERT_TRUE(RegWriteWString(kAppSettingsSubKey, u"ScriptTimeLimit", seconds));
    }
};

TEST_F(ScriptTimeLimit, ALoopingHandlerIsStoppedAtTheLimitAndTheRunGoesOn)
{
    SetLimit(u"0.3");
    CKZRData* ats = ATS();
    // The layout's frame handler loops at its line 7; the sensor's frame
    // handler counts the frames that still run.
    LayoutScript("import kzrapi\n"
                 "def kzrevent(obj, ev, param):\n"
                 "    if ev == 'init':\n"
                 "        obj.SetEventFrame()\n"
                 "    elif ev == 'frame':\n"
                 "        kzrapi.LOG('layout frame')\n"
                 "        while True: pass\n");
    ScriptOf(*ats, "import kzrapi\ndef kzrevent_" + std::to_string(ats->GetObjectId()) +
                       "(obj, ev, param):\n"
                       "    if ev == 'init':\n"
                       "        obj.SetEventFrame()\n"
                       "    elif ev == 'frame':\n"
                       "        kzrapi.LOG('sensor frame')\n");
    Run();
    EXPECT_DOUBLE_EQ(runtime->Watchdog().LimitSeconds(), 0.3);

    const Clock::time_point start = Clock::now();
    now = 1.0;
    runtime->Tick(now);
    // The limit stopped the loop, which would never end by itself: not
    // before the limit, and in the end.
    const double took = SecondsSince(start);
    EXPECT_GE(took, 0.3);
    EXPECT_LT(took, std::chrono::duration<double>(kzr_test::kPatience).count());

    const auto stopped = EntriesFrom("LAYOUT");
    ASSERT_EQ(stopped.size(), 1u) << runtime->Log();
    EXPECT_EQ(stopped[0].message.rfind("<LAYOUT> stopped: the handler kzrevent (event \"frame\") ran longer than "
                                       "0.3 s (interrupted at line 7); its handler is not called again in this run",
                                       0),
              0u)
        << stopped[0].message;
    EXPECT_NE(stopped[0].message.find("KeyboardInterrupt"), std::string::npos) << stopped[0].message;
    EXPECT_NE(stopped[0].message.find("while True: pass"), std::string::npos) << stopped[0].message;

    // The next frames run, without the stopped handler.
    now = 2.0;
    runtime->Tick(now);
    now = 3.0;
    runtime->Tick(now);
    const std::vector<std::string> logged = Logged();
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "layout frame"), 1);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "sensor frame"), 3);
    EXPECT_EQ(EntriesFrom("LAYOUT").size(), 1u);
}

// A handler that catches the interrupt and goes on is interrupted again,
// and a script text that loops at its top level is stopped too: its owner
// gets no events.
TEST_F(ScriptTimeLimit, AHandlerThatSwallowsTheInterruptAndALoopingTextAreStoppedToo)
{
    SetLimit(u"0.2");
    CKZRData* stubborn = ATS();
    CKZRData* text = ATS();
    ScriptOf(*stubborn, "import kzrapi\ndef kzrevent_" + std::to_string(stubborn->GetObjectId()) +
                            "(obj, ev, param):\n"
                            "    while True:\n"
                            "        try:\n"
                            "            n = 0\n"
                            "            while True: n += 1\n"
                            "        except KeyboardInterrupt:\n"
                            "            kzrapi.LOG('caught')\n");
    ScriptOf(*text, "x = 0\nwhile True: x += 1\ndef kzrevent_" + std::to_string(text->GetObjectId()) +
                        "(obj, ev, param):\n    pass\n");
    Run();
    const auto stubbornLines = EntriesFrom("CKZRSYSATS");
    ASSERT_EQ(stubbornLines.size(), 2u) << runtime->Log();
    bool sawText = false, sawHandler = false;
    for (const auto& e : stubbornLines) {
        if (e.id == text->GetObjectId()) {
            sawText = e.message.rfind("<CKZRSYSATS " + std::to_string(e.id) +
                                          "> stopped: the script text ran longer than 0.2 s (interrupted at line 2)",
                                      0) == 0;
        } else {
            sawHandler = e.id == stubborn->GetObjectId() &&
                         e.message.find("the handler kzrevent_" + std::to_string(e.id) + " (event \"init\")") !=
                             std::string::npos;
        }
    }
    EXPECT_TRUE(sawText) << runtime->Log();
    EXPECT_TRUE(sawHandler) << runtime->Log();
    // The first interrupt was caught; the next one ended the handler
    // whatever it caught.
    EXPECT_EQ(Logged(), std::vector<std::string>{"caught"});
    EXPECT_FALSE(AsScript(text->GetScript())->active);
    EXPECT_FALSE(AsScript(stubborn->GetScript())->active);
}

// A loop that catches every interrupt is stopped whatever file name its
// code was compiled under: the layout's handler runs code compiled as
// "other.py", or as exec's own "<string>". The loop gives up by itself
// after 120 s, so a watchdog that misses it fails the test instead of
// hanging it; the limit ends it long before.
TEST_F(ScriptTimeLimit, ALoopCompiledUnderAnotherFileNameIsStoppedToo)
{
    struct Case {
        const char* how;
        const char* call;
    };
    const Case cases[] = {
        {"compiled as other.py", "exec(compile(src, 'other.py', 'exec'))"},
        {"exec of a text", "exec(src)"},
    };
    SetLimit(u"0.2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        LayoutScript(std::string("import time\n"
                                 "src = '''\n"
                                 "end = time.monotonic() + 120\n"
                                 "while time.monotonic() < end:\n"
                                 "    try:\n"
                                 "        while time.monotonic() < end: pass\n"
                                 "    except BaseException:\n"
                                 "        pass\n"
                                 "'''\n"
                                 "def kzrevent(obj, ev, param):\n"
                                 "    if ev == 'init':\n"
                                 "        ") +
                     c.call + "\n");
        const Clock::time_point start = Clock::now();
        Run();
        EXPECT_LT(SecondsSince(start), std::chrono::duration<double>(kzr_test::kPatience).count());
        const auto lines = EntriesFrom("LAYOUT");
        ASSERT_EQ(lines.size(), 1u) << runtime->Log();
        EXPECT_EQ(
            lines[0].message.rfind("<LAYOUT> stopped: the handler kzrevent (event \"init\") ran longer than 0.2 s", 0),
            0u)
            << lines[0].message;
        runtime->Stop();
    }
}

// Esc pressed in the program's window, or the window closed, while a
// handler loops (the limit far beyond the test): the watchdog sees the key
// or the close request on the display, the handler and the next one that
// loops are stopped at once, and the window is asked to leave the run.
TEST_F(ScriptTimeLimit, EscOrACloseDuringALoopStopsItAtOnceAndLeavesTheRun)
{
    struct Case {
        const char* name;
        void (*seeOnTheDisplay)(std::function<bool()>);
        const char* why;
    };
    const Case cases[] = {
        {"Esc", &platform::SetEscapeHeldForTesting, "the run is left (Esc)"},
        {"close", &platform::SetCloseRequestWaitingForTesting, "the run is left (its window is closed)"},
    };
    SetLimit(u"600");
    CKZRData* ats = ATS();
    LayoutScript("def kzrevent(obj, ev, param):\n"
                 "    if ev == 'init':\n"
                 "        obj.SetEventFrame()\n"
                 "    elif ev == 'frame':\n"
                 "        while True:\n"
                 "            try:\n"
                 "                while True: pass\n"
                 "            except KeyboardInterrupt:\n"
                 "                pass\n");
    ScriptOf(*ats, "def kzrevent_" + std::to_string(ats->GetObjectId()) +
                       "(obj, ev, param):\n"
                       "    if ev == 'init':\n"
                       "        obj.SetEventFrame()\n"
                       "    elif ev == 'frame':\n"
                       "        while True: pass\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> seen{false};
        Clock::time_point seenAt;
        c.seeOnTheDisplay([&] {
            // The display is asked once a call has run for a while: the key
            // is held, or the request comes, from a moment after that, as a
            // user makes it.
            if (!seen) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                seenAt = Clock::now();
                seen = true;
            }
            return seen.load();
        });
        std::vector<int> commands;
        GetViewHost().SetCommandSink([&](int command) { commands.push_back(command); });
        Run();
        now = 1.0;
        runtime->Tick(now);
        c.seeOnTheDisplay({});
        GetViewHost().SetCommandSink({});
        ASSERT_TRUE(seen);
        // Stopped by the key or the close, not by the limit (600 s): far
        // sooner than that on any machine, and the log says so below.
        EXPECT_LT(SecondsSince(seenAt), std::chrono::duration<double>(kzr_test::kPatience).count())
            << "the loops were not stopped at once";
        const auto layoutLines = EntriesFrom("LAYOUT");
        const auto atsLines = EntriesFrom("CKZRSYSATS");
        ASSERT_EQ(layoutLines.size(), 1u) << runtime->Log();
        ASSERT_EQ(atsLines.size(), 1u) << runtime->Log();
        for (const std::string& message : {layoutLines[0].message, atsLines[0].message})
            EXPECT_NE(message.find(std::string("(event \"frame\") was interrupted as ") + c.why), std::string::npos)
                << message;
        // The exit command, once.
        EXPECT_EQ(commands, std::vector<int>{CViewHost::kExitCommand});
        runtime->Stop();
    }
}

// A handler that waits in a C call which never gives back (a blocking read)
// can be held by another thread, which then does the UI thread's work (the
// recovery copies of a program asked to end): while it holds the call, the
// handler does not come back even when its read is answered, and nothing is
// held before the call has been under way for the time asked, nor outside
// a call.
TEST_F(ScriptTimeLimit, AHandlerStuckInACCallIsHeldWhileAnotherThreadWorks)
{
    SetLimit(u"600");
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    const std::filesystem::path waiting = TestHome() / "waiting";
    const std::filesystem::path returned = TestHome() / "returned";
    LayoutScript("import os\n"
                 "def kzrevent(obj, ev, param):\n"
                 "    if ev == 'init':\n"
                 "        open(r'" +
                 waiting.string() +
                 "', 'w').close()\n"
                 "        os.read(" +
                 std::to_string(ends[0]) +
                 ", 1)\n"
                 "        open(r'" +
                 returned.string() + "', 'w').close()\n");
    const auto nothing = [] { ADD_FAILURE() << "held outside a call"; };
    EXPECT_FALSE(CScriptWatchdog::RunWhileCallHeld(nothing, std::chrono::milliseconds(0)));
    bool tooEarly = true, held = false, cameBack = true;
    std::thread other([&] {
        const Clock::time_point start = Clock::now();
        while (!std::filesystem::exists(waiting) && SecondsSince(start) < 60.0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        tooEarly = CScriptWatchdog::RunWhileCallHeld([] {}, std::chrono::minutes(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        held = CScriptWatchdog::RunWhileCallHeld(
            [&] {
                const char byte = 1;
                EXPECT_EQ(::write(ends[1], &byte, 1), 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                cameBack = std::filesystem::exists(returned);
            },
            std::chrono::milliseconds(100));
        if (!held) {
            // Let the handler end all the same.
            const char byte = 1;
            EXPECT_EQ(::write(ends[1], &byte, 1), 1);
        }
    });
    Run();
    other.join();
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_FALSE(tooEarly);
    EXPECT_TRUE(held);
    EXPECT_FALSE(cameBack) << "the handler ran while it was held";
    EXPECT_TRUE(std::filesystem::exists(returned)) << "the handler did not go on once let go";
    EXPECT_TRUE(EntriesFrom("LAYOUT").empty()) << runtime->Log();
    EXPECT_FALSE(CScriptWatchdog::RunWhileCallHeld(nothing, std::chrono::milliseconds(0)));
}

// The desktop ends the program (SIGTERM) while a handler loops, with a
// limit far beyond the test: the handler is interrupted at once, the UI
// thread gets the end request, and the layout goes to its recovery copy.
TEST_F(ScriptTimeLimit, TheDesktopsEndInterruptsALoopingHandlerSoTheRecoveryCopyIsWritten)
{
    SetLimit(u"600");
    const std::filesystem::path layoutPath = TestHome() / "busy.kzrqj";
    const std::filesystem::path looping = TestHome() / "looping";
    const std::filesystem::path recovery = TestHome() / "busy.recovery.kzrqj";
    LayoutScript("def kzrevent(obj, ev, param):\n"
                 "    if ev == 'init':\n"
                 "        open(r'" +
                 looping.string() +
                 "', 'w').close()\n"
                 "        while True: pass\n");
    ASSERT_EQ(SaveLayoutFile(*document, layoutPath.u16string()), S_OK);
    document->Undo().MarkModified();
    bool ended = false;
    // What the main window does when the desktop asks it to end: the
    // unsaved layout goes to its recovery copy.
    ASSERT_TRUE(platform::OnTerminationRequest([&] {
        ended = true;
        EXPECT_EQ(SaveLayoutFile(*document, recovery.u16string()), S_OK);
    }));
    std::thread desktop([&] {
        const Clock::time_point start = Clock::now();
        while (!std::filesystem::exists(looping) && SecondsSince(start) < 60.0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::raise(SIGTERM);
    });
    const Clock::time_point start = Clock::now();
    Run();
    desktop.join();
    EXPECT_LT(SecondsSince(start), 60.0);
    ASSERT_TRUE(std::filesystem::exists(looping));
    kzr_test::WaitUntil([&] { return ended; }, [] { platform::ProcessEventsForTesting(10); });
    platform::OnTerminationRequest([] {});
    EXPECT_TRUE(ended);
    ASSERT_TRUE(std::filesystem::exists(recovery));
    CKZRDocument reopened;
    reopened.ResetForLoad();
    EXPECT_EQ(OpenLayoutFile(reopened, recovery.u16string()), kLayoutOpenOk);
    const auto lines = EntriesFrom("LAYOUT");
    ASSERT_EQ(lines.size(), 1u) << runtime->Log();
    // The signal may come while the file is still being closed (line 3)
    // or once the loop runs (line 4).
    const std::string& message = lines[0].message;
    EXPECT_EQ(message.rfind("<LAYOUT> stopped: the handler kzrevent (event \"init\") was interrupted as the program "
                            "is asked to end (interrupted at line ",
                            0),
              0u)
        << message;
    EXPECT_TRUE(message.find("at line 3)") != std::string::npos || message.find("at line 4)") != std::string::npos)
        << message;
}

} // namespace
} // namespace kzr_test
