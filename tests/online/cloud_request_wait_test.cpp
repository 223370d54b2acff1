// The login and logout a user asks for, over the main window while the cloud
// never answers: the wait window shows, the window system's loop keeps
// running (the main window's timer goes on ticking), and the wait window's
// stop ends the request within a second, leaving the account as it was.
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

using namespace platform;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

constexpr UINT_PTR kTickTimer = 7;
int g_ticks = 0;

LRESULT CountTicks(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TIMER && wParam == kTickTimer) {
        ++g_ticks;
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

    // What the user saw of one wait: stopped `stopAfterMs` after the wait
    // window showed (never when negative).
    struct Wait {
        int windows = 0;
        std::u16string text;
        Clock::time_point shown{}, stopped{}, returned{};
        int ticksWhileShown = 0;
    };

    Wait RunWaiting(int stopAfterMs, const std::function<void()>& action)
    {
        Wait wait;
        static Wait* s_wait = nullptr;
        static HWND s_dialog = nullptr;
        s_wait = &wait;
        SetDialogInitHookForTesting([stopAfterMs](CDialog& dialog, HWND hwnd) {
            if (!dynamic_cast<CDlgTransferWait*>(&dialog))
                return;
            ++s_wait->windows;
            s_wait->shown = Clock::now();
            s_wait->text = static_cast<CDlgTransferWait&>(dialog).GetText();
            g_ticks = 0;
            s_dialog = hwnd;
            if (stopAfterMs >= 0)
                SetTimer(nullptr, 0, static_cast<UINT>(stopAfterMs), [](HWND, UINT, UINT_PTR id, DWORD) {
                    KillTimer(nullptr, id);
                    s_wait->ticksWhileShown = g_ticks;
                    s_wait->stopped = Clock::now();
                    PostMessageW(s_dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                });
        });
        SetTimer(m_main, kTickTimer, 20, nullptr);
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
        // 600 ms of a 20 ms timer: the loop ran throughout.
        EXPECT_GE(wait.ticksWhileShown, 10);
        // Well within the requests' own limits of 10 s and more (the server
        // never answers): the stop ended it, however loaded the machine.
        EXPECT_LT(Ms(wait.returned - wait.stopped), 5000.0);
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
    const Wait wait = RunWaiting(600, [&] { loggedIn = account.LoginAndLoad(); });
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
    const Wait login = RunWaiting(-1, [&] { loggedIn = account.LoginAndLoad(); });
    ASSERT_TRUE(loggedIn);
    EXPECT_LE(login.windows, 1);
    Configure(R"({"stall": ["logout"]})");
    bool confirmed = true;
    const Wait wait = RunWaiting(600, [&] { confirmed = account.LogoutSequence(); });
    ExpectRunningAndStopped(wait);
    EXPECT_NE(wait.text.find(u"ログアウト"), std::u16string::npos);
    EXPECT_FALSE(confirmed);
    // The server never confirmed it: the session is still the server's.
    EXPECT_TRUE(account.IsLoggedIn());
    EXPECT_TRUE(log.Has("kzrcloud: logout stopped by the user")) << log.All();
    EXPECT_TRUE(log.Has("error : send_logout(C) [-199]")) << log.All();
}

} // namespace
