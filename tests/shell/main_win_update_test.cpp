// The start-up's update check in the main window: the download steps with
// their progress text, the hand-over, and a start-up that goes on with its
// tools back whenever the update does not happen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/text/language.h"
#include "layout/document/core/app_documents.h"
#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "platform/encoding/utf.h"
#include "platform/windows/message_box.h"
#include "platform/windows/window.h"
#include "platform/windows/window_testing.h"
#include "shell/document_window.h"
#include "shell/main_win.h"
#include "shell/update_check.h"
#include "support/pump_messages.h"
#include "support/test_home.h"

using namespace platform;

namespace {

// The defaults offer an update and verify the download but fail the hand-over, so a default script
// ends in a start-up that goes on.
struct Script {
    bool offered = true;
    bool verified = true;
    bool handOver = false;
};

// Kept in the test's own frame and written through a reference, because the fake is created and
// owned behind the maker and is out of the test's reach.
struct Seen {
    int asked = 0;
    int steps = 0;
    int handOvers = 0;
    std::vector<std::u16string> statusTexts;
};

class FakeUpdateCheck : public UpdateCheckService {
public:
    FakeUpdateCheck(Script script, Seen& seen) : m_script(script), m_seen(seen) {}
    bool CheckForUpdate() override { return m_script.offered; }
    // The question goes through ShowMessageBox, so AnswerBox decides it with g_answer. Any answer
    // other than IDYES counts as a refusal.
    bool AskUser(void*) override
    {
        ++m_seen.asked;
        return ShowMessageBox(nullptr, u"update?", u"QJ Update", 0x44) == IDYES;
    }
    void ResetProgress() override {}
    bool Step(UpdateCheckProgress& progress) override
    {
        // The text is read before this step reports anything, so each entry shows what the step
        // before it left in the status line. Entry 0 is older than any progress, which is why the
        // test that compares texts starts at entry 1.
        if (CMainWin* main = GetMainWin(*CAppBase::Get()))
            m_seen.statusTexts.push_back(main->GetStatusText());
        ++m_seen.steps;
        // The second field is a file index counted from zero. Calls 1, 2 and 3 give 1/2, 2/2 and
        // 3/2, so 0, 1 and 1, and the status line shows the index plus one.
        progress = {2, m_seen.steps / 2, u"setup.exe", 20, 10, 0.5f};
        // The third call reports the download as finished, so a run that downloads counts exactly
        // three steps.
        return m_seen.steps >= 3;
    }
    bool AllVerified() const override { return m_script.verified; }
    bool HandOver() override
    {
        ++m_seen.handOvers;
        return m_script.handOver;
    }

private:
    Script m_script;
    // A reference, so the Seen passed in must outlive the fake.
    Seen& m_seen;
};

// A global, because the message box hook is a plain function that can carry no state. StartWith
// sets it, and a test may change it between two questions of one run.
int g_answer = IDYES;

int AnswerBox(const void*, std::u16string_view, std::u16string_view, unsigned)
{
    return g_answer;
}

using kzr_test::PumpUntil;

// Both flags are taken before the caller's callback runs, while the log is read after the window
// and the application are gone and so covers the closing as well.
struct StartUpRun {
    bool completed = false;
    bool toolsEnabled = false;
    std::string log;
};

// `then` runs on the started window before it is destroyed.
StartUpRun StartWith(Script script, Seen& seen, int answer,
                     const std::function<void(CMainWin&, StartUpRun&)>& then = {})
{
    // One test may start the program several times in this process. Dropping the instance first
    // keeps documents and settings of an earlier start, or of the test's own preparation, out of
    // this one.
    CAppBase::DestroyInstance();
    GetLanguageDic()->LoadFromRegistry();
    CKZRDocument::RegisterWithApp();
    const std::string logPath = (kzr_test::TestHome() / "boot.log").string();
    BootLog().Open(Utf8ToUtf16(logPath).c_str(), true, 7, false);
    // The script is captured by value but `seen` by reference, so this maker must not stay
    // installed after the caller's Seen is gone. It is taken out again below.
    SetUpdateCheckMaker([script, &seen] { return std::make_unique<FakeUpdateCheck>(script, seen); });
    g_answer = answer;
    StartUpRun run;
    {
        auto main = std::make_unique<CMainWin>(GetModuleHandleW(nullptr));
        HWND hwnd = main->CreateMainWindow();
        EXPECT_NE(hwnd, nullptr);
        // In place before the message loop is pumped, so a question raised by the start-up is
        // answered from g_answer and does not wait for a click.
        SetMessageBoxFunction(&AnswerBox);
        ShowWindow(hwnd, SW_SHOW);
        // A start-up ends, or stops at a hand-over that happened: once the
        // helper has it, the start-up waits for the helper's close request.
        PumpUntil([&] { return main->IsStartUpComplete() || (script.handOver && seen.handOvers > 0); });
        // A start-up that wrongly went on after the hand-over would show in
        // a moment; a slow machine can only hide that, never fail a good one.
        run.completed = main->IsStartUpComplete() || PumpUntil([&] { return main->IsStartUpComplete(); }, 1000);
        run.toolsEnabled = main->AreToolsEnabled();
        if (then)
            then(*main, run);
        // The callback may already have closed the window through CloseForUpdate, so it is
        // destroyed here only if it still exists.
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
        // The condition never holds, so this pumps for its whole time limit and lets messages left
        // by the closing arrive while the window object is still alive.
        PumpUntil([] { return false; }, 20);
    }
    CAppBase::DestroyInstance();
    SetUpdateCheckMaker(nullptr);
    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    run.log = text.str();
    return run;
}

TEST(MainWinUpdate, FailedUpdatesLetTheStartUpGoOnWithItsTools)
{
    struct Case {
        const char* what;
        Script script;
        int answer;
        int asked;
        int steps;
        const char* line; // null: no error line
    };
    // The script's values stand in the order offered, verified, handOver. The last two cases would
    // hand over if they got that far, so their zero steps show that the run ended earlier.
    const Case cases[] = {
        {"helper cannot start", {true, true, false}, IDYES, 1, 3, "Update EXE Error [2]"},
        {"a download failed", {true, false, false}, IDYES, 1, 3, "Update Download Error [1]"},
        {"no newer version", {false, true, true}, IDYES, 0, 0, nullptr},
        {"user says no", {true, true, true}, IDNO, 1, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seen seen;
        const StartUpRun run = StartWith(c.script, seen, c.answer);
        EXPECT_TRUE(run.completed) << run.log;
        EXPECT_TRUE(run.toolsEnabled);
        EXPECT_EQ(seen.asked, c.asked);
        EXPECT_EQ(seen.steps, c.steps);
        // This line marks the end of the check, not its success: it is expected after a failed
        // download or helper too.
        EXPECT_NE(run.log.find("QJ update check OK"), std::string::npos);
        EXPECT_NE(run.log.find("QJ AppInit2 OK"), std::string::npos);
        if (c.line) {
            EXPECT_NE(run.log.find(c.line), std::string::npos) << run.log;
        }
        // The first case does call HandOver, which returns false, so this tells an attempt from a
        // hand-over that took place.
        EXPECT_EQ(run.log.find("update handed over"), std::string::npos);
    }
}

// The boot log names the room the docked windows leave for the document
// window just before it is made there (without OpenGL it is not made).
TEST(MainWinUpdate, BootLogGivesTheDocumentWindowsSizeBeforeItIsMade)
{
    Seen seen;
    // Filled inside the callback because the window no longer exists when StartWith returns. It
    // stays empty if no document window was made, and the size comparison is then skipped.
    std::string expected;
    const StartUpRun run = StartWith({false, true, false}, seen, IDYES, [&](CMainWin& main, StartUpRun&) {
        if (const CKZRWindowDoc* window = main.GetDocWindow()) {
            const RECT r = window->GetPlaceRect();
            expected = "docwin [" + std::to_string(r.right - r.left) + " x " + std::to_string(r.bottom - r.top) + "]";
        }
    });
    ASSERT_TRUE(run.completed) << run.log;
    const std::size_t at = run.log.find("docwin [");
    ASSERT_NE(at, std::string::npos) << run.log;
    if (!expected.empty()) {
        // Comparing positions asks for more than the text being somewhere in the log: the first
        // "docwin [" line itself must carry the window's size.
        EXPECT_EQ(run.log.find(expected), at) << expected << "\n" << run.log;
    }
    // A missing ruler line gives npos, the largest value, so this fails for a missing line as well
    // as for a late one.
    EXPECT_LT(run.log.find("init ruler V"), at);
    // Either line may be absent and then counts as npos, so the smaller position belongs to the
    // one that was logged. If both are absent the result is npos, which the next check catches.
    const std::size_t made = std::min(run.log.find("init docwin"), run.log.find("document window not created"));
    EXPECT_NE(made, std::string::npos);
    EXPECT_GT(made, at);
}

TEST(MainWinUpdate, DownloadShowsItsProgressAndAHandOverStopsTheStartUp)
{
    Seen seen;
    const StartUpRun run = StartWith({true, true, true}, seen, IDYES);
    EXPECT_FALSE(run.completed);
    EXPECT_FALSE(run.toolsEnabled);
    EXPECT_EQ(seen.handOvers, 1);
    EXPECT_NE(run.log.find("update handed over"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("QJ update check OK"), std::string::npos) << run.log;
    ASSERT_EQ(seen.statusTexts.size(), 3u);
    // The first step reported index 0 and the second index 1, hence [1] and [2]; 0.5 is shown as
    // 50.
    EXPECT_EQ(seen.statusTexts[1], u"Download Update [1](setup.exe) 10/20 (50per)");
    EXPECT_EQ(seen.statusTexts[2], u"Download Update [2](setup.exe) 10/20 (50per)");
}

TEST(MainWinUpdate, TheHelpersCloseRequestAsksAboutUnsavedLayouts)
{
    Seen seen;
    bool keptOpen = true;
    // This and the flags below start as false, so a callback that did not run would fail the test.
    bool startedAfterRefusal = false;
    bool toolsAfterRefusal = false;
    bool closed = false;
    bool windowGone = false;
    StartWith({true, true, true}, seen, IDYES, [&](CMainWin& main, StartUpRun&) {
        // A selected document marked as modified makes the close request ask its question, which
        // g_answer then decides.
        CKZRDocument* doc = NewDocument(*CAppBase::Get());
        CAppBase::Get()->SelectDocument(doc->GetDocumentNumber());
        doc->Undo().MarkModified();
        // The user keeps the layout: the update stops and the start-up,
        // held since the hand-over, goes on with the tools back.
        g_answer = IDCANCEL;
        keptOpen = !main.CloseForUpdate();
        startedAfterRefusal = PumpUntil([&] { return main.IsStartUpComplete(); });
        toolsAfterRefusal = main.AreToolsEnabled();
        // Taken before the close, so the check afterwards still asks about the same window.
        const HWND hwnd = main.GetHandle();
        g_answer = IDOK;
        closed = main.CloseForUpdate();
        windowGone = !IsWindow(hwnd);
    });
    EXPECT_TRUE(keptOpen);
    EXPECT_TRUE(startedAfterRefusal);
    EXPECT_TRUE(toolsAfterRefusal);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(windowGone);
}

// Started with a layout on its command line, the program asks about the
// update before that layout opened; after the update's restart both the
// layout that was open and the one still waiting open again.
TEST(MainWinUpdate, TheLayoutsOfTheClosedProgramOpenAtTheNextStart)
{
    CKZRDocument::RegisterWithApp();
    // Writes a new layout to a file in the test's folder and returns its path. The document itself
    // goes when StartWith drops the application instance.
    const auto saved = [](const char* name) {
        CKZRDocument* doc = NewDocument(*CAppBase::Get());
        const std::u16string path = Utf8ToUtf16((kzr_test::TestHome() / name).string());
        EXPECT_EQ(SaveLayoutFile(*doc, path), S_OK);
        return path;
    };
    const std::u16string open = saved("open.kzrqj");
    const std::u16string waiting = saved("command line.kzrqj");
    Seen seen;
    bool closed = false;
    StartWith({true, true, true}, seen, IDYES, [&](CMainWin& main, StartUpRun&) {
        main.QueueHandOver(waiting);
        // A failed ASSERT leaves just this lambda. `closed` then stays false and the check after
        // the run ends the test.
        ASSERT_EQ(main.OpenLayout(open), S_OK);
        closed = main.CloseForUpdate();
    });
    ASSERT_TRUE(closed);

    std::vector<std::u16string> reopened;
    Seen again;
    const StartUpRun run = StartWith({false, true, true}, again, IDYES, [&](CMainWin&, StartUpRun&) {
        // A layout still waiting is opened while messages are pumped, so the list is read after
        // that has happened.
        PumpUntil([&] { return CAppBase::Get()->IsLayoutOpen(waiting); });
        for (CAppDocument* d = CAppBase::Get()->GetDocumentList(); d; d = static_cast<CAppDocument*>(d->GetNext()))
            reopened.emplace_back(d->GetLayoutPath());
    });
    // The order of opening is not tested. Sorted, "command line.kzrqj" comes before "open.kzrqj",
    // the order of the expected list.
    std::sort(reopened.begin(), reopened.end());
    EXPECT_EQ(reopened, (std::vector<std::u16string>{waiting, open})) << run.log;
    EXPECT_NE(run.log.find("reopened after the update"), std::string::npos) << run.log;

    // Only once: the start after that opens nothing by itself.
    std::size_t later = 1;
    StartWith({false, true, true}, again, IDYES, [&](CMainWin& main, StartUpRun&) {
        PumpUntil([] { return false; }, 200);
        // Counts layouts still queued as well as open ones, so one that was merely slow to open is
        // noticed. The starting value of 1 makes a callback that never ran fail.
        later = main.CountQueuedHandOvers();
        for (CAppDocument* d = CAppBase::Get()->GetDocumentList(); d; d = static_cast<CAppDocument*>(d->GetNext()))
            ++later;
    });
    EXPECT_EQ(later, 0u);
}

TEST(MainWinUpdate, WithoutAnUpdateAddressTheStartUpIsAsBefore)
{
    CAppBase::DestroyInstance();
    // Two ways to no service are tried: a maker that returns null, and no maker set, where
    // MakeUpdateCheck falls back on its own choice.
    SetUpdateCheckMaker([]() -> std::unique_ptr<UpdateCheckService> { return nullptr; });
    EXPECT_EQ(MakeUpdateCheck(), nullptr);
    SetUpdateCheckMaker(nullptr);
    EXPECT_EQ(MakeUpdateCheck(), nullptr);
    UpdateCheckProgress p{3, 0, u"a.bin", 3, 1, 1.0f / 3.0f};
    // The share is multiplied by 100 as a float and not rounded to whole percent, so a third shows
    // the float's last digits.
    EXPECT_EQ(FormatUpdateProgress(p), u"Download Update [1](a.bin) 1/3 (33.333336per)");
}

} // namespace
