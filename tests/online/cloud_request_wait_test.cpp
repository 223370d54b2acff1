// The login and logout a user asks for, over the main window while the cloud
// never answers: the wait window shows, the window system's loop keeps
// running (the main window's timer goes on ticking), and the wait window's
// stop ends the request at once, leaving the account as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "cloud_test_server.h"
#include "core/app/app_base.h"
#include "online/boot_log_capture.h"
#include "online/cloud_account.h"
#include "platform/windows/window.h"
#include "shell/dialog.h"
#include "shell/dlg_transfer_wait.h"
#include "support/loop_ticks.h"

using namespace platform;

namespace {

using Clock = std::chrono::steady_clock;
using kzr_test::Seconds;

// The shortest limit of the account's own requests (the logout's): a
// request left to itself against a server that never answers ends no
// sooner than this after it began.
constexpr auto kShortestRequestLimit = std::chrono::seconds(10);

// The user stops a wait this long after its window showed.
constexpr auto kStopAfter = std::chrono::milliseconds(1000);

constexpr UINT_PTR kTickTimer = 7;
kzr_test::LoopTicks g_ticks;

LRESULT CountTicks(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TIMER && wParam == kTickTimer) {
        g_ticks.Tick();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

const char16_t* MainClass()
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW wc{};
        wc.lpfnWndProc = &CountTicks;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = u"kzrTestCloudMain";
        RegisterClassExW(&wc);
        registered = true;
    }
    return u"kzrTestCloudMain";
}

class TestMainWindow : public MainWindowService {
public:
    explicit TestMainWindow(HWND hwnd) : m_hwnd(hwnd) {}
    void* GetInstanceHandle() override { return GetModuleHandleW(nullptr); }
    void* GetWindowHandle() override { return m_hwnd; }
    void EnableToolWindows(bool) override {}

private:
    HWND m_hwnd;
};

class CloudRequestWait : public CloudServerTest {
protected:
    void SetUp() override
    {
        CloudServerTest::SetUp();
        CAppBase::DestroyInstance();
        m_main = CreateWindowExW(0, MainClass(), u"main", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(IsWindow(m_main));
        ShowWindow(m_main, SW_SHOW);
        m_service = std::make_unique<TestMainWindow>(m_main);
        CAppBase::Get()->SetMainWindow(m_service.get());
    }
    void TearDown() override
    {
        SetDialogInitHookForTesting(nullptr);
        if (IsWindow(m_main))
            DestroyWindow(m_main);
        CAppBase::DestroyInstance();
        CloudServerTest::TearDown();
    }

    // What the user saw of one wait: stopped kStopAfter after the wait
    // window showed, when `stop` says so.
    struct Wait {
        int windows = 0;
        std::u16string text;
        Clock::time_point begun{}, shown{}, stopped{}, returned{};
        // The longest stretch from the request's start to the stop in which
        // the main window's timer did not tick.
        Clock::duration stillness{};
    };

    Wait RunWaiting(bool stop, const std::function<void()>& action)
    {
        Wait wait;
        static Wait* s_wait = nullptr;
        static HWND s_dialog = nullptr;
        s_wait = &wait;
        SetDialogInitHookForTesting([stop](CDialog& dialog, HWND hwnd) {
            if (!dynamic_cast<CDlgTransferWait*>(&dialog))
                return;
            ++s_wait->windows;
            s_wait->shown = Clock::now();
            s_wait->text = static_cast<CDlgTransferWait&>(dialog).GetText();
            s_dialog = hwnd;
            if (stop)
                SetTimer(nullptr, 0, static_cast<UINT>(kStopAfter.count()), [](HWND, UINT, UINT_PTR id, DWORD) {
                    KillTimer(nullptr, id);
                    s_wait->stopped = Clock::now();
                    s_wait->stillness = g_ticks.LongestStillness(s_wait->begun, s_wait->stopped);
                    PostMessageW(s_dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                });
        });
        g_ticks.Clear();
        SetTimer(m_main, kTickTimer, 20, nullptr);
        wait.begun = Clock::now();
        action();
        wait.returned = Clock::now();
        KillTimer(m_main, kTickTimer);
        SetDialogInitHookForTesting(nullptr);
        return wait;
    }

    static void ExpectRunningAndStopped(const Wait& wait)
    {
        ASSERT_EQ(wait.windows, 1) << "the wait window never showed";
        ASSERT_NE(wait.stopped, Clock::time_point{});
        EXPECT_NE(wait.text.find(u"KZR CLOUDの応答を待っています"), std::u16string::npos);
        // The loop ran throughout: a thread held by the request would
        // stand still until the request ended by its own limit (the stop is
        // a timer of that loop too), however busy the machine. A running
        // loop on a machine loaded five times over stood still for 1.1 s.
        EXPECT_LT(wait.stillness, kShortestRequestLimit / 2)
            << "the main window's timer stood still for " << Seconds(wait.stillness) << " s of "
            << Seconds(wait.stopped - wait.begun) << " s";
        // The server never answers: the request ended before its own limit,
        // so the stop ended it.
        EXPECT_LT(wait.returned - wait.begun, kShortestRequestLimit)
            << "the wait ended " << Seconds(wait.returned - wait.stopped) << " s after the stop";
    }

    HWND m_main = nullptr;
    std::unique_ptr<TestMainWindow> m_service;
};

TEST_F(CloudRequestWait, StalledLoginKeepsTheLoopRunningAndItsStopKeepsTheAccount)
{
    BootLogCapture log;
    Configure(R"({"accounts": {"a&b": "5f4dcc3b5aa765d61d8327deb882cf99"}, "stall": ["login"]})");
    CCloudAccount account;
    account.Session().SetAccount(u"a&b", u"password", true);
    bool loggedIn = true;
    const Wait wait = RunWaiting(true, [&] { loggedIn = account.LoginAndLoad(); });
    ExpectRunningAndStopped(wait);
    EXPECT_NE(wait.text.find(u"ログイン"), std::u16string::npos);
    EXPECT_FALSE(loggedIn);
    EXPECT_TRUE(account.IsLoginStopped());
    EXPECT_FALSE(account.IsLoggedIn());
    // The user stopped it: no message, and the account stays for the next try.
    account.ReportLoginProblem(account.GetLastLoginCode());
    EXPECT_TRUE(s_boxes.empty());
    EXPECT_EQ(account.Session().GetAccount(), u"a&b");
    EXPECT_TRUE(account.Session().IsAutoLogin());
    EXPECT_TRUE(log.Has("kzrcloud: login stopped by the user")) << log.All();
}

TEST_F(CloudRequestWait, StalledLogoutKeepsTheLoopRunningAndItsStopLeavesTheSessionUnconfirmed)
{
    BootLogCapture log;
    CCloudAccount account;
    account.Session().SetAccount(u"a&b", u"password", false);
    // Logged in over the window: a server that answers ends the wait by itself.
    bool loggedIn = false;
    const Wait login = RunWaiting(false, [&] { loggedIn = account.LoginAndLoad(); });
    ASSERT_TRUE(loggedIn);
    EXPECT_LE(login.windows, 1);
    Configure(R"({"stall": ["logout"]})");
    bool confirmed = true;
    const Wait wait = RunWaiting(true, [&] { confirmed = account.LogoutSequence(); });
    ExpectRunningAndStopped(wait);
    EXPECT_NE(wait.text.find(u"ログアウト"), std::u16string::npos);
    EXPECT_FALSE(confirmed);
    // The server never confirmed it: the session is still the server's.
    EXPECT_TRUE(account.IsLoggedIn());
    EXPECT_TRUE(log.Has("kzrcloud: logout stopped by the user")) << log.All();
    EXPECT_TRUE(log.Has("error : send_logout(C) [-199]")) << log.All();
}

} // namespace
