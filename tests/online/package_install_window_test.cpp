// The start-up's requests in the main window while their server never
// answers (the service list, the update information, the package install,
// the cloud's auto-login): the window's loop keeps running, a wait window
// offers to stop, and stopping ends the transfer at once; the start-up then
// completes without that server.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "core/io/registry_settings.h"
#include "core/text/language.h"
#include "layout/document/core/document.h"
#include "online/boot_log_capture.h"
#include "online/cloud_account.h"
#include "online/online_settings.h"
#include "online/online_test_server.h"
#include "online/package_manager_service.h"
#include "online/qj_update.h"
#include "online/server_url.h"
#include "platform/network/http_transfer.h"
#include "platform/windows/message_box.h"
#include "platform/windows/window.h"
#include "shell/dialog.h"
#include "shell/dlg_transfer_wait.h"
#include "shell/main_win.h"
#include "shell/update_check.h"
#include "support/loop_ticks.h"
#include "support/patience.h"

using namespace platform;

namespace {

using Clock = std::chrono::steady_clock;
using kzr_test::Seconds;

class FixedServerList : public ServerListService {
public:
    explicit FixedServerList(std::u16string base) : m_base(std::move(base)) {}
    std::u16string GetServerBase() const override { return m_base; }

private:
    std::u16string m_base;
};

// The start-up's update check on the online checker, as the program
// installs it.
class StartUpUpdateCheck : public UpdateCheckService {
public:
    bool CheckForUpdate() override { return m_update.send_getinfo(); }
    bool BeginCheck(std::function<void()> wake, bool& newer) override
    {
        return m_update.BeginGetInfo(std::move(wake), newer);
    }
    bool FinishCheck() override { return m_update.FinishGetInfo(); }
    void CancelCheck() override { m_update.CancelGetInfo(); }
    std::uint64_t GetCheckBytes() const override { return m_update.GetInfoBytes(); }
    bool AskUser(void*) override { return false; }
    void ResetProgress() override {}
    bool Step(UpdateCheckProgress&) override { return true; }
    bool AllVerified() const override { return false; }
    bool HandOver() override { return false; }

private:
    CQJUpdate m_update;
};

int g_boxes = 0;

int CountBox(const void*, std::u16string_view, std::u16string_view, unsigned)
{
    ++g_boxes;
    return IDCANCEL;
}

class PackageInstallWindowTest : public OnlineServerTest {
protected:
    void TearDown() override
    {
        SetDialogInitHookForTesting(nullptr);
        SetUpdateCheckMaker(nullptr);
        CAppBase::DestroyInstance();
        OnlineServerTest::TearDown();
    }

    // What a start-up of the window showed when the user stopped every wait
    // as soon as its window showed.
    struct StartUp {
        Clock::time_point begun{}, waitShown{}, completed{};
        std::u16string waitText;
        kzr_test::LoopTicks passes; // the loop's idle passes
        int waitWindows = 0;
    };

    void PrepareApp()
    {
        CAppBase::DestroyInstance();
        GetLanguageDic()->LoadFromRegistry();
        CKZRDocument::RegisterWithApp();
        g_boxes = 0;
    }

    StartUp RunStartUp()
    {
        StartUp run;
        SetDialogInitHookForTesting([&](CDialog& dialog, HWND hwnd) {
            if (auto* wait = dynamic_cast<CDlgTransferWait*>(&dialog)) {
                ++run.waitWindows;
                run.waitShown = Clock::now();
                run.waitText = wait->GetText();
                PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            }
        });
        run.begun = Clock::now();
        auto main = std::make_unique<CMainWin>(GetModuleHandleW(nullptr));
        HWND hwnd = main->CreateMainWindow();
        EXPECT_NE(hwnd, nullptr);
        SetMessageBoxFunction(&CountBox);
        ShowWindow(hwnd, SW_SHOW);
        // The program's own loop: the idle callback runs whenever no
        // message waits. A window held by a request would run none while
        // the server stalls.
        RunMessageLoop([](MSG& msg) { return IsModelessDialogMessage(&msg); },
                       [&] {
                           main->OnIdle();
                           run.passes.Tick();
                           if (main->IsStartUpComplete() && run.completed == Clock::time_point{}) {
                               run.completed = Clock::now();
                               PostQuitMessage(0);
                           } else if (Clock::now() - run.begun > kzr_test::kPatience) {
                               PostQuitMessage(1);
                           }
                           if (!main->HasFrameToRun())
                               WaitMessage();
                       });
        EXPECT_EQ(main->GetTransferWaitWindow(), nullptr);
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
        // The window's end posts WM_QUIT again: it goes with the rest of
        // the queue, so the next loop starts afresh.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        main.reset();
        SetDialogInitHookForTesting(nullptr);
        return run;
    }

    // The same start-up with no server to wait for: the longest its own
    // work (the windows it builds, the data it reads) held the loop, on
    // this machine as loaded as it is now. Run before the test's boot log
    // is opened, whose lines it would add to.
    Clock::duration CalmStillness()
    {
        BootLogCapture log;
        PrepareApp();
        const StartUp calm = RunStartUp();
        EXPECT_EQ(calm.waitWindows, 0);
        if (calm.completed == Clock::time_point{}) {
            ADD_FAILURE() << "the start-up without a server did not complete";
            return kzr_test::kPatience;
        }
        return calm.passes.LongestStillness(calm.begun, calm.completed);
    }

    // The loop ran while the request waited: up to the stop it stood still
    // no longer than the same start-up does without a server (twice that,
    // for a machine whose load changes) and half the second the program
    // waits before it offers the stop, in which it looks at the request
    // again and again. A window held by the request would stand still for
    // the whole request, which the server makes last until the request's
    // own limit. The stop ended the transfer: the start-up completed before
    // that limit.
    static void ExpectResponsiveAndStopped(const StartUp& run, Clock::duration calmStillness)
    {
        ASSERT_NE(run.waitShown, Clock::time_point{}) << "the wait window never showed";
        ASSERT_NE(run.completed, Clock::time_point{}) << "the start-up did not complete";
        const Clock::duration stillness = run.passes.LongestStillness(run.begun, run.waitShown);
        const Clock::duration bound = 2 * calmStillness + std::chrono::milliseconds(CMainWin::kTransferWaitShowMs) / 2;
        EXPECT_LT(stillness, bound) << "the loop stood still for " << Seconds(stillness)
                                    << " s while the request waited; without a server, for " << Seconds(calmStillness)
                                    << " s";
        // A request against a server that takes it and never answers ends by
        // itself no sooner than the stall limit after it began.
        platform::HttpSettings http;
        FillHttpSettings(ReadOnlineSettings(), http);
        EXPECT_LT(run.completed - run.begun, std::chrono::milliseconds(http.stallTimeoutMs))
            << "the start-up completed " << Seconds(run.completed - run.begun) << " s after it began";
    }
};

TEST_F(PackageInstallWindowTest, StalledServerLeavesTheWindowRunningAndItsStopEndsTheTransfer)
{
    const Clock::duration calm = CalmStillness();
    BootLogCapture log;
    PrepareApp();
    // Every request to this server is read and never answered.
    CAppBase::Get()->SetServerList(std::make_unique<FixedServerList>(Https("/stall/")));
    CAppBase::Get()->SetPackageManager(std::make_unique<CContentPackageService>());
    const StartUp run = RunStartUp();
    ExpectResponsiveAndStopped(run, calm);
    EXPECT_EQ(run.waitWindows, 1);
    EXPECT_NE(run.waitText.find(u"応答を待っています"), std::u16string::npos);
    EXPECT_TRUE(CAppBase::Get()->PackageManager().InstallCancelled());
    EXPECT_FALSE(CAppBase::Get()->PackageManager().PackagesChecked());
    EXPECT_TRUE(log.Has("PackInst cancelled by the user")) << log.All();
}

TEST_F(PackageInstallWindowTest, StalledCloudLoginAtStartUpLeavesTheWindowRunningAndItsStopKeepsTheAccount)
{
    const Clock::duration calm = CalmStillness();
    BootLogCapture log;
    RegWriteWString(kAppSettingsSubKey, u"NetCloudUrl", Https("/stall/"));
    {
        CCloudSession saved;
        saved.SetAccount(u"me", u"password", true);
    }
    PrepareApp();
    auto account = std::make_unique<CCloudAccount>();
    CCloudAccount& cloud = *account;
    CAppBase::Get()->SetCloudSession(std::move(account));
    const StartUp run = RunStartUp();
    ExpectResponsiveAndStopped(run, calm);
    EXPECT_NE(run.waitText.find(u"KZR CLOUD"), std::u16string::npos);
    EXPECT_FALSE(cloud.IsLoggedIn());
    EXPECT_EQ(g_boxes, 0) << "a stop the user chose brings no message";
    // The account and its saved login stay for the next start.
    EXPECT_TRUE(cloud.Session().IsAutoLogin());
    EXPECT_FALSE(CCloudSession().IsAccountMissing());
    EXPECT_TRUE(log.Has("kzrcloud: login stopped by the user")) << log.All();
}

} // namespace

// The two requests of the first start-up stage, each against a server that
// never answers.
TEST_F(PackageInstallWindowTest, StalledFirstStageRequestsLeaveTheWindowRunningAndTheirStopEndsThem)
{
    struct Case {
        const char* name;
        std::function<void()> stall; // after the application object is new
        const char16_t* waitText;
        const char* stoppedLine;
    };
    const Case cases[] = {
        {"service list",
         [this] {
             RegWriteWString(kAppSettingsSubKey, u"NetServiceListUrl", Https("/stall/qj2024service.xml"));
             CAppBase::Get()->SetServerList(std::make_unique<CQJ2024ServerURL>());
         },
         u"サーバーリスト", "CQJ2024ServerURL stopped by the user"},
        {"update information",
         [this] {
             RegWriteWString(kAppSettingsSubKey, u"NetUpdateBaseUrl", Https("/stall/"));
             SetUpdateCheckMaker([] { return std::make_unique<StartUpUpdateCheck>(); });
         },
         u"アップデート確認", "CQJUpdate stopped by the user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Clock::duration calm = CalmStillness();
        BootLogCapture log;
        PrepareApp();
        c.stall();
        const StartUp run = RunStartUp();
        ExpectResponsiveAndStopped(run, calm);
        EXPECT_EQ(run.waitWindows, 1);
        EXPECT_NE(run.waitText.find(c.waitText), std::u16string::npos);
        EXPECT_TRUE(log.Has(c.stoppedLine)) << log.All();
        // The start-up went on to its end without that server.
        EXPECT_TRUE(log.Has("QJ AppInit2 OK")) << log.All();
        RegWriteWString(kAppSettingsSubKey, u"NetServiceListUrl", u"");
        RegWriteWString(kAppSettingsSubKey, u"NetUpdateBaseUrl", u"");
        SetUpdateCheckMaker(nullptr);
    }
}
