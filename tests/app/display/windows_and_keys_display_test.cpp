// The whole program on a real X display as a user meets it, with a window
// manager (openbox, when KZR_TEST_WINDOW_MANAGER is set) and without one:
// its menus, message boxes, dialogs and palettes are on the screen as a
// screenshot of the whole screen (`xwd -root`) reads it, and its key
// shortcuts reach their commands whichever of its windows has the keyboard.
// Keys and clicks come from the X server itself (xdotool); what the program
// did is read from its boot log.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "core/io/registry_settings.h"
#include "layout/document/core/app_documents.h"
#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "platform/windows/x11_close_requests.h"
#include "scripting/script.h"
#include "scripting/script_services.h"
#include "support/file_bytes.h"
#include "support/program_child.h"
#include "support/run_program.h"
#include "support/screen_shot.h"
#include "support/test_home.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using kzr_test::BootLogPath;
using kzr_test::ReadBootLog;
using kzr_test::ReadFileBytes;
using kzr_test::SpawnChild;
using kzr_test::WaitFor;
using kzr_test::WaitForLog;

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// [SECTION] The program as a child process

std::size_t CountInLog(const std::string& text)
{
    const std::string log = ReadBootLog();
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

void End(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        Sleep(10);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A layout file written by the program's own writer, with a layout script
// when one is given.
fs::path WriteLayout(const char* name, const std::string& layoutScript = {})
{
    CKZRDocument::RegisterWithApp();
    InstallScripting();
    CKZRDocument* doc = NewDocument(*CAppBase::Get());
    if (doc && !layoutScript.empty()) {
        auto* script = new CScript;
        script->Init(doc->TakeNextScriptId(), doc);
        script->text = layoutScript;
        doc->SetLayoutScript(script);
    }
    const fs::path path = kzr_test::TestHome() / name;
    const bool ok = doc && SaveLayoutFile(*doc, path.u16string()) == S_OK;
    CAppBase::DestroyInstance();
    RemoveScripting();
    return ok ? path : fs::path();
}

// The scripts of every layout run unasked, each handler for at most
// `seconds` (far beyond a test).
void RunScriptsUnasked(const char16_t* seconds)
{
    CAppBase::Get()->SetScriptAlwaysTrust(true);
    RegWriteWString(kAppSettingsSubKey, u"ScriptTimeLimit", seconds);
    CAppBase::DestroyInstance();
}

// [SECTION] The screen as tools read it

std::string Run(const std::vector<std::string>& argv)
{
    const kzr_test::ProgramRun run = kzr_test::RunProgram(argv, 20000);
    return run.status == 0 ? run.output : std::string();
}

void Xdotool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {KZR_XDOTOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    Run(argv);
}

void ClickAt(int x, int y, int button = 1)
{
    Xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    Sleep(100);
    Xdotool({"click", std::to_string(button)});
    // A window manager may move the focus after a click: let it settle.
    Sleep(700);
}

void PressKeys(const char* keys)
{
    Xdotool({"key", keys});
    Sleep(400);
}

struct ScreenWindow : kzr_test::ScreenArea {
    std::string id, name, cls;
};

// The mapped windows of the screen, top-level and child, from `xwininfo
// -root -tree`, with their absolute places.
std::vector<ScreenWindow> ListWindows()
{
    std::vector<ScreenWindow> windows;
    std::istringstream lines(Run({KZR_XWININFO, "-root", "-tree"}));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t id = line.find("0x");
        if (id == std::string::npos)
            continue;
        ScreenWindow w;
        w.id = line.substr(id, line.find(' ', id) - id);
        const std::size_t q1 = line.find('"');
        const std::size_t q2 = q1 == std::string::npos ? q1 : line.find('"', q1 + 1);
        if (q2 != std::string::npos)
            w.name = line.substr(q1 + 1, q2 - q1 - 1);
        const std::size_t c1 = line.find("(\"");
        if (c1 != std::string::npos)
            w.cls = line.substr(c1 + 2, line.find('"', c1 + 2) - c1 - 2);
        // "  WxH+x+y  +absx+absy"
        const std::size_t abs = line.rfind(" +");
        const std::size_t size = line.rfind('x', abs);
        if (abs == std::string::npos || size == std::string::npos)
            continue;
        const std::size_t sizeStart = line.rfind(' ', size) + 1;
        if (std::sscanf(line.c_str() + sizeStart, "%dx%d", &w.width, &w.height) != 2 ||
            std::sscanf(line.c_str() + abs + 1, "%d%d", &w.x, &w.y) != 2)
            continue;
        windows.push_back(w);
    }
    return windows;
}

// Whether a window of that name exists, on the screen or off it (a window
// manager keeps its own windows off it).
bool HasWindowNamed(const std::string& name)
{
    return Run({KZR_XWININFO, "-root", "-tree"}).find("\"" + name + "\"") != std::string::npos;
}

bool IsMapped(const std::string& id)
{
    return Run({KZR_XWININFO, "-id", id}).find("IsViewable") != std::string::npos;
}

// The program's mapped windows of the given class that `before` did not
// hold.
std::vector<ScreenWindow> NewWindows(const std::vector<ScreenWindow>& before)
{
    std::set<std::string> old;
    for (const ScreenWindow& w : before)
        old.insert(w.id);
    std::vector<ScreenWindow> found;
    for (const ScreenWindow& w : ListWindows())
        if (w.cls == "kzrqj" && !old.count(w.id) && w.width > 20 && w.height > 20 && IsMapped(w.id))
            found.push_back(w);
    return found;
}

// The program's windows that `before` did not hold, once at least one has
// appeared (a loaded machine may take seconds to map a menu or a dialog).
std::vector<ScreenWindow> WaitForNewWindows(const std::vector<ScreenWindow>& before,
                                            int ms = kzr_test::kChildPatienceMs)
{
    std::vector<ScreenWindow> found;
    WaitFor([&] { return !(found = NewWindows(before)).empty(); }, ms);
    return found;
}

// What the screen shows of every window in `windows` has more than two
// colours (text, frames and fields, not a flat rectangle), within a few
// seconds of the window appearing (it may not be painted yet).
void ExpectOnScreen(const std::vector<ScreenWindow>& windows, const char* what)
{
    ASSERT_FALSE(windows.empty()) << what << ": no window appeared";
    kzr_test::ScreenShot shot;
    const auto allPainted = [&] {
        if (!shot.Take(KZR_XWD))
            return false;
        for (const ScreenWindow& w : windows)
            if (shot.Colours(w) <= 2u)
                return false;
        return true;
    };
    if (WaitFor(allPainted))
        return;
    ASSERT_FALSE(shot.rgb.empty()) << "the screen could not be read";
    for (const ScreenWindow& w : windows)
        EXPECT_GT(shot.Colours(w), 2u) << what << " " << w.id << " " << w.width << "x" << w.height << "+" << w.x << "+"
                                       << w.y << " is one flat colour on the screen";
}

// [SECTION] The fixture: a window manager when asked, and the program

class WindowsAndKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove(BootLogPath());
        if (std::getenv("KZR_TEST_WINDOW_MANAGER")) {
            ASSERT_TRUE(*KZR_OPENBOX) << "openbox is not installed (scripts/install-deps.sh)";
            m_wm = SpawnChild({KZR_OPENBOX});
            // Its window for the desktop's check that a manager runs is made
            // once it manages the screen.
            ASSERT_TRUE(WaitFor([] { return HasWindowNamed("Openbox"); })) << "openbox did not start";
        }
        ASSERT_TRUE(*KZR_XDOTOOL && *KZR_XWD && *KZR_XWININFO)
            << "xdotool, xwd and xwininfo are needed (scripts/install-deps.sh)";
    }
    void TearDown() override
    {
        End(m_program);
        End(m_wm);
    }

    void Start(const std::vector<std::string>& args = {})
    {
        std::vector<std::string> argv = {KZR_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        m_program = SpawnChild(argv);
        ASSERT_GT(m_program, 0);
        ASSERT_TRUE(WaitForLog("QJ AppInit2 OK")) << ReadBootLog();
        // The largest window of the program is its main window (this
        // program's: the one of a program started before has gone).
        main = {};
        for (const ScreenWindow& w : ListWindows())
            if (w.cls == "kzrqj" && !w.name.empty() && w.width * w.height > main.width * main.height)
                main = w;
        ASSERT_GT(main.width, 600) << "main window not found";
        Sleep(500);
    }

    // A window closed as the user closes it: with a window manager, by its
    // key for that (Alt+F4 in openbox, to the window with the keyboard);
    // without one, by the message a window manager would send.
    void CloseWindow(const ScreenWindow& w)
    {
        if (m_wm > 0)
            Xdotool({"key", "alt+F4"});
        else
            ASSERT_TRUE(platform::SendCloseRequestForTesting(std::uint32_t(std::stoul(w.id, nullptr, 16))))
                << "the close request was not sent";
    }

    std::vector<ScreenWindow> Palettes() const
    {
        std::vector<ScreenWindow> found;
        for (const ScreenWindow& w : ListWindows())
            if (w.name == "float_win" && IsMapped(w.id))
                found.push_back(w);
        return found;
    }

    // Points of the main window's client area (its menu bar on top).
    void ClickMain(int x, int y, int button = 1) { ClickAt(main.x + x, main.y + y, button); }
    // A click on a control the plan draws. The pointer goes there first;
    // the click comes once the plan has drawn what lies under the pointer
    // anew, the control hovered (the plan takes a click only on a control
    // it has drawn, which a loaded machine may not have done yet). False
    // when no hover showed, or the main window showed no change after the
    // click.
    bool ClickPlanControl(int x, int y)
    {
        kzr_test::ScreenShot before;
        if (!before.Take(KZR_XWD))
            return false;
        Xdotool({"mousemove", std::to_string(main.x + x), std::to_string(main.y + y)});
        const kzr_test::ScreenArea pointer = kzr_test::AroundPoint(main.x + x, main.y + y);
        kzr_test::ScreenShot hovered;
        if (!WaitFor([&] { return hovered.Take(KZR_XWD) && kzr_test::Differs(before, hovered, pointer); }))
            return false;
        Xdotool({"click", "1"});
        kzr_test::ScreenShot after;
        return WaitFor([&] { return after.Take(KZR_XWD) && Redrawn(hovered, after); });
    }
    // Whether the main window shows something new: a change wider than the
    // blinking caret of a text field.
    bool Redrawn(const kzr_test::ScreenShot& a, const kzr_test::ScreenShot& b) const
    {
        return kzr_test::ChangedArea(a, b, main).width > 3;
    }
    // Waits until the main window has shown the same picture for a second,
    // a blinking caret aside (what a click or a key started has been drawn).
    void WaitForStillScreen(int ms = 15000)
    {
        kzr_test::ScreenShot last;
        last.Take(KZR_XWD);
        auto stillSince = Clock::now();
        WaitFor(
            [&] {
                kzr_test::ScreenShot now;
                if (!now.Take(KZR_XWD))
                    return false;
                if (Redrawn(last, now)) {
                    last = std::move(now);
                    stillSince = Clock::now();
                }
                return Clock::now() - stillSince >= std::chrono::seconds(1);
            },
            ms);
    }
    // The layout tools window over the plan: its レイアウト section, the
    // スクリプト node and the button of the layout script editor.
    void OpenLayoutScriptEditor()
    {
        ASSERT_TRUE(ClickPlanControl(281, 197)) << "the layout section did not open";
        ASSERT_TRUE(ClickPlanControl(276, 340)) << "the script node did not open";
        ASSERT_TRUE(ClickPlanControl(333, 364)) << "the script editor did not open";
        WaitForStillScreen();
    }
    // 編集完了 (done) closes the editor; the plan keeps the keyboard. The
    // editor takes the click once every key typed before it has reached the
    // text, which a loaded machine hands over a frame at a time: what
    // follows (a save) waits until the editor's buttons have gone.
    void CloseLayoutScriptEditor()
    {
        // Right of 編集完了: スクリプトマニュアル and the owner's name,
        // which no hover of 編集完了 changes.
        const kzr_test::ScreenArea buttonRow{main.x + 300, main.y + 671, 240, 16};
        kzr_test::ScreenShot open;
        ASSERT_TRUE(open.Take(KZR_XWD));
        ASSERT_TRUE(ClickPlanControl(194, 679)) << "the script editor did not take the click";
        ASSERT_TRUE(WaitFor([&] {
            kzr_test::ScreenShot now;
            return now.Take(KZR_XWD) && kzr_test::Differs(open, now, buttonRow);
        })) << "the script editor did not close";
        WaitForStillScreen();
    }
    void OpenFileMenu() { ClickMain(30, 10); }
    // Opens a menu and leaves it with Esc once it is on the screen, and
    // returns once it is gone: a key pressed before a loaded machine showed
    // the menu would go to the window under it, and the menu, shown after
    // all, would take the keys that follow.
    void OpenAndLeaveMenu(const std::function<void()>& open, const char* what)
    {
        const std::vector<ScreenWindow> before = ListWindows();
        open();
        const std::vector<ScreenWindow> menu = WaitForNewWindows(before);
        ASSERT_FALSE(menu.empty()) << what << " did not open";
        PressKeys("Escape");
        const auto gone = [&] {
            for (const ScreenWindow& w : menu)
                if (IsMapped(w.id))
                    return false;
            return true;
        };
        ASSERT_TRUE(WaitFor(gone)) << what << " did not close";
    }
    void ClickPlan(int button = 1) { ClickMain(main.width / 2, main.height / 2, button); }
    // Tool box buttons on the left: 建設 (construction) and 試運転 (test run).
    void ClickConstruction() { ClickMain(20, 38); }
    void ClickTestRun() { ClickMain(20, 469); }

    ScreenWindow main;
    pid_t m_program = -1;
    pid_t m_wm = -1;
};

} // namespace

// The palettes, the File menu, a message box and a dialog, each looked at
// on the screen while it is open.
TEST_F(WindowsAndKeys, MenusMessageBoxesDialogsAndPalettesReachTheScreen)
{
    Start();
    ExpectOnScreen(Palettes(), "palette");

    auto before = ListWindows();
    OpenFileMenu();
    ExpectOnScreen(WaitForNewWindows(before), "File menu");
    PressKeys("Escape");

    // No parts are installed here: a new layout is refused with a message.
    before = ListWindows();
    ClickPlan();
    PressKeys("ctrl+n");
    EXPECT_TRUE(WaitForLog("new layout: no parts installed")) << "Ctrl+N did not reach its command";
    ExpectOnScreen(WaitForNewWindows(before), "message box");
    PressKeys("Return");

    // The open dialog.
    before = ListWindows();
    ClickPlan();
    PressKeys("ctrl+o");
    ExpectOnScreen(WaitForNewWindows(before), "open dialog");
    PressKeys("Escape");
}

// Ctrl+S saves whichever window of the program had the keyboard last: the
// plan, a palette, the tool box, the main window after its menu, the plan
// after its context menu, and the plan after a run left with Esc.
TEST_F(WindowsAndKeys, CtrlSReachesItsCommandFromEveryWindow)
{
    const fs::path layout = WriteLayout("keys.kzrqj");
    ASSERT_FALSE(layout.empty());
    Start({layout.string()});
    ASSERT_TRUE(WaitForLog("layout opened " + layout.string())) << ReadBootLog();
    const std::string saved = "status: レイアウトをセーブ";

    struct Place {
        const char* name;
        std::function<void()> focus;
    };
    const std::vector<ScreenWindow> palettes = Palettes();
    ASSERT_FALSE(palettes.empty());
    const std::vector<Place> places = {
        {"plan", [&] { ClickPlan(); }},
        // Its tree (a click on its title would start a move by the window
        // manager, which holds the keyboard until the move ends).
        {"palette", [&] { ClickAt(palettes[0].x + palettes[0].width / 2, palettes[0].y + palettes[0].height / 2); }},
        {"tool box", [&] { ClickConstruction(); }},
        {"after the File menu", [&] { OpenAndLeaveMenu([&] { OpenFileMenu(); }, "the File menu"); }},
        // The plan draws its context menu itself, and takes the keys in
        // order: Esc closes the menu whenever it shows.
        {"after the plan's context menu",
         [&] {
             ClickPlan(3);
             PressKeys("Escape");
         }},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        place.focus();
        const std::size_t savesBefore = CountInLog(saved);
        PressKeys("ctrl+s");
        EXPECT_TRUE(WaitFor([&] { return CountInLog(saved) > savesBefore; })) << "Ctrl+S was lost";
    }

    // A test run started from the tool box, left with Esc.
    {
        SCOPED_TRACE("after a run left with Esc");
        ClickPlan();
        const std::size_t palettes = Palettes().size();
        const std::size_t runs = CountInLog("KICK DRIVE");
        ClickTestRun();
        ASSERT_TRUE(WaitFor([&] { return CountInLog("KICK DRIVE") > runs; })) << ReadBootLog();
        // Esc leaves a run that is under way: its palettes are hidden.
        ASSERT_TRUE(WaitFor([&] { return Palettes().size() < palettes; })) << "the run did not hide the palettes";
        PressKeys("Escape");
        // The run is left once the palettes it hid are back (on a loaded
        // machine that can take longer than any fixed pause).
        EXPECT_TRUE(WaitFor([&] { return Palettes().size() >= palettes; })) << "the run was not left";
        Sleep(500);
        const std::size_t savesBefore = CountInLog(saved);
        PressKeys("ctrl+s");
        EXPECT_TRUE(WaitFor([&] { return CountInLog(saved) > savesBefore; })) << "Ctrl+S was lost";
    }
}

// Text typed into a field the plan draws reaches it, with a window manager
// too (which gives the keyboard to the window clicked last): a comment typed
// into the layout script editor is in the saved file.
TEST_F(WindowsAndKeys, TextTypedIntoThePlansScriptEditorIsSaved)
{
    const fs::path layout = WriteLayout("typed.kzrqj");
    ASSERT_FALSE(layout.empty());
    Start({layout.string()});
    ASSERT_TRUE(WaitForLog("layout opened " + layout.string())) << ReadBootLog();
    const auto fileHolds = [&](const std::string& text) {
        std::ifstream in(layout, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str().find(text) != std::string::npos;
    };
    const std::string typed = "kzr_typed_comment";
    ASSERT_FALSE(fileHolds(typed));

    OpenLayoutScriptEditor();
    // Below the script's last line, to that line's end, and a comment; a
    // letter too many taken back with Delete, which types nothing.
    ClickMain(399, 580);
    PressKeys("End");
    Xdotool({"type", "--delay", "40", " # " + typed + "X"});
    PressKeys("Left");
    PressKeys("Delete");
    WaitForStillScreen();
    CloseLayoutScriptEditor();
    const std::string saved = "status: レイアウトをセーブ";
    const std::size_t savesBefore = CountInLog(saved);
    PressKeys("ctrl+s");
    ASSERT_TRUE(WaitFor([&] { return CountInLog(saved) > savesBefore; })) << ReadBootLog();
    EXPECT_TRUE(fileHolds(typed)) << "the typed text did not reach the script editor";
    EXPECT_FALSE(fileHolds(typed + "X")) << "Delete did not take the letter back";
    EXPECT_FALSE(fileHolds(typed + "\x7f")) << "Delete typed its DEL character";
}

// Esc while a run's handler loops (its limit far beyond the test) leaves
// the run at once, as it does from a run whose handlers return: the plan
// and its palettes are back within a second of the key, or, on a machine
// too busy for that, no later than the same run takes to be left when its
// handlers return; so they are when the handler loops from the run's very
// first frame. Closing the window while the handler loops ends the run the
// same way, and the program with it: the program ends well, and the
// layout's file stays as it was.
TEST_F(WindowsAndKeys, EscOrClosingTheWindowDuringALoopingHandlerEndsTheRunAtOnce)
{
    enum class Leave { kEsc, kEscTap, kClose };
    struct Case {
        const char* name;
        int loopingFrom; // the frame whose event the handler loops in
        bool loops;
        Leave leave;
    };
    const Case cases[] = {
        // The machine's pace: the same run, its handler returning.
        {"Esc, the handler returning", 5, false, Leave::kEsc},
        // Once the first frame, which draws the scene for the first time
        // and takes long by itself, is behind.
        {"Esc, looping from the 5th frame", 5, true, Leave::kEsc},
        // In the first frame: the run is left before that first drawing.
        {"Esc, looping from the first frame", 1, true, Leave::kEsc},
        // A tap: down and up at once, too short for the keyboard's state
        // to show it held when the program looks.
        {"Esc tapped, looping from the 5th frame", 5, true, Leave::kEscTap},
        {"close, looping from the first frame", 1, true, Leave::kClose},
    };
    RunScriptsUnasked(u"600");
    double pace = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path looping = kzr_test::TestHome() / "looping";
        fs::remove(looping);
        // A file of its own: nothing but the program writes beside it.
        const std::string name = "looping" + std::to_string(&c - cases);
        const std::string script = "frames = 0\n"
                                   "def kzrevent(obj, ev, param):\n"
                                   "    global frames\n"
                                   "    if ev == 'init':\n"
                                   "        obj.SetEventFrame()\n"
                                   "    elif ev == 'frame':\n"
                                   "        frames += 1\n"
                                   "        if frames != " +
                                   std::to_string(c.loopingFrom) +
                                   ":\n"
                                   "            return\n"
                                   "        open(r'" +
                                   looping.string() + "', 'w').close()\n" +
                                   (c.loops ? "        while True: pass\n" : "");
        const fs::path layout = WriteLayout((name + ".kzrqj").c_str(), script);
        ASSERT_FALSE(layout.empty());
        const std::string saved = ReadFileBytes(layout);
        fs::remove(BootLogPath());
        Start({layout.string()});
        ASSERT_TRUE(WaitForLog("layout opened " + layout.string())) << ReadBootLog();
        ClickPlan();
        const std::size_t palettes = Palettes().size();
        ASSERT_GT(palettes, 0u);
        ClickTestRun();
        ASSERT_TRUE(WaitFor([&] { return fs::exists(looping); })) << ReadBootLog();
        ASSERT_TRUE(WaitFor([&] { return Palettes().size() < palettes; })) << "the run did not hide the palettes";
        // The program looks at the keyboard once the handler has run a moment.
        Sleep(500);
        const Clock::time_point asked = Clock::now();
        double took = 0.0;
        if (c.leave == Leave::kEsc) {
            // A press as a hand makes it: down, a moment, up; pressed again
            // should a loaded machine have looked only after the key was up.
            const auto back = [&] { return Palettes().size() >= palettes; };
            bool left = false;
            for (int press = 0; press < 10 && !left; ++press) {
                Xdotool({"keydown", "Escape"});
                Sleep(100);
                Xdotool({"keyup", "Escape"});
                left = WaitFor(back, 5000);
            }
            ASSERT_TRUE(left) << "the run was not left";
            took = std::chrono::duration<double>(Clock::now() - asked).count();
            End(m_program);
        } else if (c.leave == Leave::kEscTap) {
            Xdotool({"keydown", "Escape", "keyup", "Escape"});
            ASSERT_TRUE(WaitFor([&] { return Palettes().size() >= palettes; })) << "the tap did not leave the run";
            took = std::chrono::duration<double>(Clock::now() - asked).count();
            End(m_program);
        } else {
            CloseWindow(main);
            ASSERT_TRUE(WaitFor([&] { return !IsMapped(main.id); })) << "the window did not close";
            took = std::chrono::duration<double>(Clock::now() - asked).count();
            int status = 0;
            ASSERT_TRUE(WaitFor([&] { return waitpid(m_program, &status, WNOHANG) == m_program; }))
                << "the program did not end";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_NE(ReadBootLog().find("viewer mode off"), std::string::npos) << ReadBootLog();
        }
        m_program = -1;
        std::printf("%s: %.2f s\n", c.name, took);
        if (!c.loops)
            pace = took;
        else
            EXPECT_LT(took, std::max(1.0, pace))
                << "the loop held the run " << took << " s; a returning handler's run was left in " << pace << " s";
        EXPECT_EQ(ReadFileBytes(layout), saved) << "the layout's file changed";
        for (const std::string& other : {name + ".bak", name + ".recovery.kzrqj"})
            EXPECT_FALSE(fs::exists(kzr_test::TestHome() / other)) << other;
    }
}

// The desktop ends the program while a run's handler waits in a C call
// that never returns (a blocking read, which no interrupt reaches): the
// unsaved layout gets its recovery copy all the same, and the process ends
// (by itself within seconds; a stuck one never would).
TEST_F(WindowsAndKeys, TheDesktopsEndWritesTheRecoveryCopyWhileAHandlerIsStuckInACCall)
{
    const fs::path waiting = kzr_test::TestHome() / "waiting";
    const fs::path layout = WriteLayout("stuck.kzrqj", "import os\n"
                                                       "def kzrevent(obj, ev, param):\n"
                                                       "    if ev == 'init':\n"
                                                       "        r, w = os.pipe()\n"
                                                       "        open(r'" +
                                                           waiting.string() +
                                                           "', 'w').close()\n"
                                                           "        os.read(r, 1)\n");
    ASSERT_FALSE(layout.empty());
    RunScriptsUnasked(u"600");
    Start({layout.string()});
    ASSERT_TRUE(WaitForLog("layout opened " + layout.string())) << ReadBootLog();
    // An edit that is not saved: a comment typed into the layout script.
    const std::string typed = "kzr_unsaved_edit";
    OpenLayoutScriptEditor();
    ClickMain(399, 580);
    PressKeys("End");
    Xdotool({"type", "--delay", "40", " # " + typed});
    // Every letter is in the editor before 編集完了 closes it.
    WaitForStillScreen();
    CloseLayoutScriptEditor();
    ClickPlan();
    ClickTestRun();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(waiting); })) << ReadBootLog();
    Sleep(500);

    const Clock::time_point asked = Clock::now();
    ASSERT_EQ(kill(m_program, SIGTERM), 0);
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(m_program, &status, WNOHANG) == m_program; });
    const double took = std::chrono::duration<double>(Clock::now() - asked).count();
    ASSERT_TRUE(ended) << "the program did not end";
    m_program = -1;
    std::printf("the program ended %.2f s after SIGTERM\n", took);
    const fs::path copy = kzr_test::TestHome() / "stuck.recovery.kzrqj";
    ASSERT_TRUE(fs::exists(copy)) << ReadBootLog();
    std::ifstream in(copy, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_NE(bytes.str().find(typed), std::string::npos) << "the copy does not hold the unsaved edit";
    EXPECT_NE(ReadBootLog().find("recovery copy written " + copy.string()), std::string::npos) << ReadBootLog();
}
