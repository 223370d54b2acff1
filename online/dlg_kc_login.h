#pragma once
// The cloud login box (template 303): account, password, auto-login with a
// line that says where its login is kept, a button that opens the page
// where an account is made, and the banner.
#include <memory>
#include <string>

#include "platform/paint/bitmap.h"
#include "shell/dialog.h"

class CCloudAccount;

class CDlgKCLogin : public CDialog {
public:
    static constexpr int kTemplate = 303;
    static constexpr int kAccountEdit = 1008;
    static constexpr int kPasswordEdit = 1019;
    static constexpr int kAutoLoginCheck = 1018;
    static constexpr int kCreateAccount = 1017;
    static constexpr int kAccountLabel = 1007;
    static constexpr int kPasswordLabel = 1055;
    static constexpr int kGuideText = 1002;
    static constexpr int kBannerPlace = 1059;
    // Where auto-login keeps the login (the secret store or a private file).
    static constexpr int kSavedLoginPlace = 1099;

    CDlgKCLogin(platform::HINSTANCE instance, CCloudAccount& account);
    ~CDlgKCLogin() override;

    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;
    platform::INT_PTR DialogProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;

    // The box and, on OK with both fields filled, the login. True when
    // logged in, or on OK with an empty field (nothing sent).
    bool Run(platform::HWND owner);
    static void RegisterTemplate();

    const platform::RECT& GetBannerRect() const { return m_bannerRect; }
    const platform::Bitmap* GetBanner() const { return m_banner.get(); }

private:
    void Paint(platform::HWND hwnd);

    CCloudAccount& m_cloud;
    bool m_result = false;
    std::u16string m_account;
    std::u16string m_password;
    bool m_autoLogin = false;
    std::unique_ptr<platform::Bitmap> m_banner;
    platform::RECT m_bannerRect{0, 0, 0, 0};
};
