// The login box driven as a user would: its texts and banner, OK with both
// fields logging in (and the box's check box setting auto-login), OK with
// an empty field sending nothing, Cancel doing nothing.
#include "online/dlg_kc_login.h"

#include <gtest/gtest.h>

#include <functional>

#include "cloud_test_server.h"
#include "core/app/app_base.h"
#include "online/cloud_account.h"
#include "platform/windows/dialog.h"

using namespace platform;

namespace {

class LoginBox : public CloudServerTest {
protected:
    void TearDown() override
    {
        SetDialogInitHookForTesting(nullptr);
        CloudServerTest::TearDown();
    }

    // Runs the box; `fill` works on it once it is up, then `button` ends it.
    bool Run(CCloudAccount& account, int button, const std::function<void(HWND)>& fill)
    {
        SetDialogInitHookForTesting([fill, button](CDialog&, HWND hwnd) {
            fill(hwnd);
            PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        });
        CDlgKCLogin box(GetModuleHandleW(nullptr), account);
        return box.Run(nullptr);
    }
};

std::u16string Text(HWND hwnd, int id)
{
    std::u16string text;
    GetDlgItemString(hwnd, id, text);
    return text;
}

} // namespace

TEST_F(LoginBox, OkWithBothFieldsLogsInAndKeepsTheChoiceOfAutoLogin)
{
    CCloudAccount account;
    std::u16string caption, check, guide, place;
    bool banner = false;
    const bool result = Run(account, IDOK, [&](HWND hwnd) {
        check = Text(hwnd, CDlgKCLogin::kAutoLoginCheck);
        place = Text(hwnd, CDlgKCLogin::kSavedLoginPlace);
        guide = Text(hwnd, CDlgKCLogin::kGuideText);
        banner = GetDlgItem(hwnd, CDlgKCLogin::kBannerPlace) == nullptr;
        SetDlgItemTextW(hwnd, CDlgKCLogin::kAccountEdit, u"a&b");
        SetDlgItemTextW(hwnd, CDlgKCLogin::kPasswordEdit, u"password");
        SendMessageW(GetDlgItem(hwnd, CDlgKCLogin::kAutoLoginCheck), BM_SETCHECK, BST_CHECKED, 0);
    });
    EXPECT_TRUE(result);
    EXPECT_TRUE(account.IsLoggedIn());
    EXPECT_EQ(check, u"次回から起動時に自動ログインする");
    // Where the saved login is kept: without a secret store, the private file.
    EXPECT_NE(place.find(CCloudSession::SavedLoginStore().GetFallbackFile()), std::u16string::npos);
    EXPECT_EQ(guide.rfind(u"KZR CLOUDのアカウントを入力してください。", 0), 0u);
    EXPECT_TRUE(banner);
    EXPECT_EQ(RegReadDword(kAppSettingsSubKey, u"CLOUDAutoLOG", 0), 1u);
    EXPECT_EQ(RegReadWString(kAppSettingsSubKey, u"CLOUDAcc", u""), u"a&b");
    EXPECT_EQ(Requests().size(), 1u);
    account.LogoutNow();
}

TEST_F(LoginBox, AnEmptyFieldSendsNothingAndCancelReturnsFalse)
{
    CCloudAccount account;
    EXPECT_TRUE(Run(account, IDOK, [](HWND hwnd) { SetDlgItemTextW(hwnd, CDlgKCLogin::kAccountEdit, u"a&b"); }));
    EXPECT_FALSE(Run(account, IDCANCEL, [](HWND hwnd) {
        SetDlgItemTextW(hwnd, CDlgKCLogin::kAccountEdit, u"a&b");
        SetDlgItemTextW(hwnd, CDlgKCLogin::kPasswordEdit, u"password");
    }));
    EXPECT_FALSE(account.IsLoggedIn());
    EXPECT_TRUE(Requests().empty());
}
