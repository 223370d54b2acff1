// Where auto-login keeps the password hash the server takes: in the
// desktop's secret store (a stand-in on a bus of the test's own) and in no
// file, or, without one, only in a file the user alone can read; an older
// version's hash in the settings moves there, and the user's logout takes
// it from both places. A secret store that never answers holds the window
// no longer than its time limit, and the login falls back to the file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "cloud_test_server.h"
#include "online/cloud_account.h"
#include "online/dlg_kc_login.h"
#include "platform/network/secret_store.h"
#include "platform/windows/window.h"
#include "shell/dialog.h"
#include "support/fake_secret_service.h"
#include "support/loop_ticks.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPasswordMd5 = "5f4dcc3b5aa765d61d8327deb882cf99";

// The program's own files under the test's home (settings, data, cache,
// temporary files) whose bytes hold the text, as 8-bit or UTF-16 text or as
// the hex digits of its bytes.
std::vector<fs::path> FilesHolding(const std::string& text)
{
    std::u16string wide(text.begin(), text.end());
    const std::string utf16(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    std::string hex;
    for (unsigned char c : text) {
        hex += "0123456789abcdef"[c >> 4];
        hex += "0123456789abcdef"[c & 15];
    }
    std::vector<fs::path> found;
    for (const char* folder : {".config", ".local", ".cache", "tmp", "runtime"}) {
        const fs::path root = kzr_test::TestHome() / folder;
        if (!fs::exists(root))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            const std::string all = bytes.str();
            if (all.find(text) != std::string::npos || all.find(utf16) != std::string::npos ||
                all.find(hex) != std::string::npos)
                found.push_back(entry.path());
        }
    }
    return found;
}

// The user's logout from the account command, with the login box that
// follows it cancelled.
void LogOutAsTheUser(CCloudAccount& account)
{
    SetDialogInitHookForTesting([](CDialog&, platform::HWND hwnd) {
        platform::PostMessageW(hwnd, platform::WM_COMMAND, MAKEWPARAM(platform::IDCANCEL, 0), 0);
    });
    account.Logout();
    SetDialogInitHookForTesting(nullptr);
}

class CloudSavedLogin : public CloudServerTest {
protected:
    void TearDown() override
    {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        CloudServerTest::TearDown();
    }
};

TEST_F(CloudSavedLogin, WithASecretServiceTheHashLivesThereAndInNoFile)
{
    kzr_test::FakeSecretService service;
    ASSERT_TRUE(service.Start((kzr_test::TestHome() / "secret-service").string())) << service.Error();
    setenv("DBUS_SESSION_BUS_ADDRESS", service.Address().c_str(), 1);
    EXPECT_NE(CCloudSession::DescribeSavedLoginPlace().find(u"Secret Service"), std::u16string::npos);
    {
        CCloudSession session;
        session.SetAccount(u"a&b", u"password", true);
    }
    std::vector<kzr_test::FakeSecret> items = service.Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].account, "a&b");
    EXPECT_EQ(items[0].secret, kPasswordMd5);
    EXPECT_TRUE(FilesHolding(kPasswordMd5).empty());

    // The next start logs in with it; the server gets the hash it takes.
    s_answer = platform::IDYES;
    CCloudAccount account;
    EXPECT_EQ(account.Session().GetPasswordHash(), platform::Utf8ToUtf16(kPasswordMd5));
    account.AutoLogin();
    ASSERT_TRUE(account.IsLoggedIn());
    EXPECT_NE(Requests().back().find(std::string("<password>") + kPasswordMd5 + "</password>"), std::string::npos);

    // The user logs out: the saved login goes, auto-login is off.
    LogOutAsTheUser(account);
    EXPECT_FALSE(account.IsLoggedIn());
    EXPECT_TRUE(service.Items().empty());
    EXPECT_TRUE(FilesHolding(kPasswordMd5).empty());
    EXPECT_EQ(RegReadDword(kAppSettingsSubKey, u"CLOUDAutoLOG", 9), 0u);
    EXPECT_TRUE(CCloudSession().IsAccountMissing());
}

TEST_F(CloudSavedLogin, WithoutOneOnlyAPrivateFileHoldsItAndAnOlderSettingMovesThere)
{
    // An older version kept the hash in the settings.
    RegWriteDword(kAppSettingsSubKey, u"CLOUDAutoLOG", 1);
    RegWriteWString(kAppSettingsSubKey, u"CLOUDAcc", u"a&b");
    RegWriteWString(kAppSettingsSubKey, u"CLOUDPsw", platform::Utf8ToUtf16(kPasswordMd5));
    const fs::path file = platform::Utf16ToUtf8(CCloudSession::SavedLoginStore().GetFallbackFile());
    CCloudAccount account;
    EXPECT_EQ(account.Session().GetPasswordHash(), platform::Utf8ToUtf16(kPasswordMd5));
    EXPECT_EQ(RegReadWString(kAppSettingsSubKey, u"CLOUDPsw", u""), u"");
    ASSERT_EQ(FilesHolding(kPasswordMd5), std::vector<fs::path>{file});
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(CCloudSession::DescribeSavedLoginPlace().find(platform::Utf8ToUtf16(file.string())),
              std::u16string::npos);

    account.AutoLogin();
    ASSERT_TRUE(account.IsLoggedIn());
    s_answer = platform::IDYES;
    LogOutAsTheUser(account);
    EXPECT_TRUE(FilesHolding(kPasswordMd5).empty());
    EXPECT_FALSE(fs::exists(file));
}

// The start-up's auto-login while the desktop's secret store takes its name
// on the bus but never answers: the window's timer goes on ticking through
// the wait, which ends at the time limit; the hash saved in the private
// file (while no store ran) logs in, and the user is told why, once.
TEST_F(CloudSavedLogin, ASecretStoreThatNeverAnswersKeepsTheWindowRunningAndTheLoginFallsBackToTheFile)
{
    {
        CCloudSession session;
        session.SetAccount(u"a&b", u"password", true);
    }
    kzr_test::FakeSecretService service;
    ASSERT_TRUE(service.Start((kzr_test::TestHome() / "secret-service").string(), true));
    setenv("DBUS_SESSION_BUS_ADDRESS", service.Address().c_str(), 1);
    using Clock = std::chrono::steady_clock;
    const auto limit = std::chrono::milliseconds(1500);
    platform::ResetSecretServiceForTesting(static_cast<int>(limit.count()));

    static kzr_test::LoopTicks ticks;
    ticks.Clear();
    platform::WNDCLASSEXW wc{};
    wc.lpfnWndProc = [](platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                        platform::LPARAM lParam) -> platform::LRESULT {
        if (msg == platform::WM_TIMER)
            ticks.Tick();
        return platform::DefWindowProcW(hwnd, msg, wParam, lParam);
    };
    wc.hInstance = platform::GetModuleHandleW(nullptr);
    wc.lpszClassName = u"kzrTestSecretWait";
    platform::RegisterClassExW(&wc);
    const platform::HWND window = platform::CreateWindowExW(0, u"kzrTestSecretWait", u"main",
                                                            platform::WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr,
                                                            nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(platform::IsWindow(window));
    CaptureMessageBoxes();
    platform::SetTimer(window, 1, 50, nullptr);

    const Clock::time_point start = Clock::now();
    CCloudAccount account;
    account.AutoLogin();
    const Clock::time_point end = Clock::now();
    const double waited = kzr_test::Seconds(end - start);
    platform::DestroyWindow(window);
    EXPECT_TRUE(account.IsLoggedIn());
    EXPECT_NE(Requests().back().find(std::string("<password>") + kPasswordMd5 + "</password>"), std::string::npos);
    // The store's limit ended its wait, far less than the bus's own 25 s
    // time-out for a call.
    EXPECT_LT(waited, 20.0);
    // The timer went on ticking: a thread held by the store's wait stands
    // still for all of it, however long a busy machine makes it.
    const Clock::duration stillness = ticks.LongestStillness(start, end);
    EXPECT_LT(stillness, (end - start) / 2)
        << "the window's timer stood still for " << kzr_test::Seconds(stillness) << " s of " << waited << " s";
    ASSERT_EQ(s_boxes.size(), 1u);
    EXPECT_EQ(s_boxes[0], cloud_text::kSecretServiceSilent);
    EXPECT_TRUE(service.Items().empty());

    // Said once: a second account does not say it again.
    CCloudAccount again;
    again.AutoLogin();
    EXPECT_EQ(s_boxes.size(), 1u);
    platform::ResetSecretServiceForTesting(0);
}

} // namespace
