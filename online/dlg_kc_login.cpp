// The cloud login box.
#include "online/dlg_kc_login.h"

#include "core/app/user_settings_file.h"
#include "core/image/bitmap_utils.h"
#include "core/io/file_paths.h"
#include "online/cloud_account.h"
#include "platform/paint/window_paint.h"
#include "platform/windows/dialog.h"
#include "shell/gdiplus_offscreen.h"

using namespace platform;

namespace {
// Asks for the cloud account and password and logs in once the box has closed. The values pass
// through members: Run fills them from the session, OnInitDialog shows them, OnCommand reads them
// back on OK, and Run then hands them to the session and starts the login. The banner is no
// control: OnInitDialog takes its place from a placeholder, and Paint draws it there.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kControl = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
// The page where an account is made: a setting, like every server address.
constexpr const char16_t* kAccountPageValue = u"NetCloudAccountPage";
} // namespace

CDlgKCLogin::CDlgKCLogin(HINSTANCE instance, CCloudAccount& account) : CDialog(instance), m_cloud(account)
{
}

CDlgKCLogin::~CDlgKCLogin() = default;

void CDlgKCLogin::RegisterTemplate()
{
    // One registration per process serves all later boxes.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    DialogTemplate t;
    t.cx = 280;
    t.cy = 236;
    t.title = u"KZR CLOUD";
    t.fontName = u"MS UI Gothic";
    t.items = {
        {u"STATIC", kBannerPlace, u"", kChild, 0, 7, 7, 266, 50},
        {u"STATIC", kGuideText, u"", kChild, 0, 7, 62, 266, 36},
        {u"STATIC", kAccountLabel, u"", kChild, 0, 7, 102, 266, 10},
        {u"EDIT", kAccountEdit, u"", kControl | WS_BORDER | ES_AUTOHSCROLL, 0, 7, 113, 266, 14},
        {u"STATIC", kPasswordLabel, u"", kChild, 0, 7, 131, 266, 10},
        {u"EDIT", kPasswordEdit, u"", kControl | WS_BORDER | ES_AUTOHSCROLL | ES_PASSWORD, 0, 7, 142, 266, 14},
        {u"BUTTON", kAutoLoginCheck, u"", kControl | BS_AUTOCHECKBOX, 0, 7, 162, 266, 12},
        {u"STATIC", kSavedLoginPlace, u"", kChild, 0, 19, 176, 254, 30},
        {u"BUTTON", kCreateAccount, u"", kControl, 0, 7, 214, 150, 15},
        {u"BUTTON", IDOK, u"OK", kControl | BS_DEFPUSHBUTTON, 0, 169, 214, 50, 15},
        {u"BUTTON", IDCANCEL, u"キャンセル", kControl, 0, 223, 214, 50, 15},
    };
    RegisterDialogTemplate(MAKEINTRESOURCEW(kTemplate), t);
}

// Returns false on Cancel and otherwise, after a login attempt, whether the session is logged in.
// If account or password is empty, no login is tried and the session stays untouched, yet the
// result is true; callers that need a login must ask the session.
bool CDlgKCLogin::Run(HWND owner)
{
    RegisterTemplate();
    CCloudSession& session = m_cloud.Session();
    m_result = false;
    m_account = session.GetAccount();
    m_password.clear();
    m_autoLogin = session.IsAutoLogin();
    const INT_PTR end = DoModal(owner, MAKEINTRESOURCEW(kTemplate));
    const std::u16string account = m_account;
    const std::u16string password = m_password;
    // The typed password goes as soon as it is hashed.
    m_password.assign(m_password.size(), u'\0');
    m_password.clear();
    if (end != IDOK || !m_result)
        return false;
    if (account.empty() || password.empty())
        return true;
    // The running login has to end before SetAccount replaces the account it belongs to.
    if (session.IsLoggedIn())
        m_cloud.LogoutSequence();
    session.SetAccount(account, password, m_autoLogin);
    m_cloud.TellIfSecretServiceDidNotAnswer();
    if (!m_cloud.LoginAndLoad())
        m_cloud.ReportLoginProblem(m_cloud.GetLastLoginCode());
    return session.IsLoggedIn();
}

INT_PTR CDlgKCLogin::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    // The placeholder gives the banner's place in pixels, already converted from dialog units by
    // the system. GetWindowRect reports screen coordinates while Paint needs client ones, hence
    // the two conversions. The control is then destroyed so that it does not cover the picture.
    if (HWND place = GetDlgItem(hwnd, kBannerPlace)) {
        RECT r{};
        GetWindowRect(place, &r);
        POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
        ScreenToClient(hwnd, &topLeft);
        ScreenToClient(hwnd, &bottomRight);
        m_bannerRect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
        DestroyWindow(place);
    }
    m_banner = LoadImageResource(u"DLGIMG_LOGINCLD", u"PNG");
    // An image that did not load is dropped here, and Paint then leaves the banner out.
    if (m_banner && m_banner->IsNull())
        m_banner.reset();
    SetWindowTextW(hwnd, u"KZR CLOUD");
    SetDlgItemTextW(hwnd, IDOK, u"OK");
    SetDlgItemTextW(hwnd, IDCANCEL, u"キャンセル");
    SetDlgItemTextW(hwnd, kAccountLabel, u"KZR CLOUD アカウント");
    SetDlgItemTextW(hwnd, kPasswordLabel, u"KZR CLOUD パスワード");
    SetDlgItemTextW(hwnd, kAutoLoginCheck, u"次回から起動時に自動ログインする");
    SetDlgItemTextW(hwnd, kSavedLoginPlace, CCloudSession::DescribeSavedLoginPlace().c_str());
    SetDlgItemTextW(hwnd, kCreateAccount, u"KZR CLOUDアカウントを作成する");
    SetDlgItemTextW(hwnd, kGuideText,
                    u"KZR CLOUDのアカウントを入力してください。OKでKZR "
                    u"CLOUDに接続（ログイン）します。レイアウター終了時に自動的にログアウトします。");
    SetDlgItemTextW(hwnd, kAccountEdit, m_account.c_str());
    // Run has just cleared m_password, so the field starts empty even when the account is filled
    // in.
    SetDlgItemTextW(hwnd, kPasswordEdit, m_password.c_str());
    SendMessageW(GetDlgItem(hwnd, kAutoLoginCheck), BM_SETCHECK, m_autoLogin ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

LRESULT CDlgKCLogin::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    switch (id) {
    case IDOK:
        // The fields are read before EndDialog, because the controls go away with the window.
        // Empty fields are accepted here; Run deals with them.
        GetDlgItemString(hwnd, kAccountEdit, m_account);
        GetDlgItemString(hwnd, kPasswordEdit, m_password);
        m_autoLogin = SendMessageW(GetDlgItem(hwnd, kAutoLoginCheck), BM_GETCHECK, 0, 0) == BST_CHECKED;
        m_result = true;
        EndDialog(hwnd, IDOK);
        return 0;
    case IDCANCEL:
        m_result = false;
        EndDialog(hwnd, IDCANCEL);
        return 0;
    case kCreateAccount: {
        const std::u16string page = ReadUserSettingText(kAccountPageValue);
        // Without the setting the button does nothing.
        if (!page.empty())
            OpenFileOrUrl(page.c_str(), hwnd);
        return 0;
    }
    default:
        return 0;
    }
}

void CDlgKCLogin::Paint(HWND hwnd)
{
    WindowPaint paint(hwnd);
    CGDIPlusOffScreen offscreen;
    if (Graphics* g = offscreen.Begin(&paint, false)) {
        g->Clear(0xFFF0F0F0);
        // The width test also guards the division below.
        if (m_banner && m_banner->Width() > 0) {
            const int width = m_bannerRect.right - m_bannerRect.left;
            // The height follows from the placeholder's width and the picture's proportions; the
            // placeholder's own height is not used. With a place 400 wide and a picture of 800 x
            // 150 it is 400 * 150 / 800 = 75. Multiplying first matters in integers: 150 / 800
            // alone would be 0.
            const int height = width * m_banner->Height() / m_banner->Width();
            g->DrawImage(*m_banner, static_cast<float>(m_bannerRect.left), static_cast<float>(m_bannerRect.top),
                         static_cast<float>(width), static_cast<float>(height));
        }
        offscreen.End();
    }
}

// Start-up, commands and painting are handled here, the rest by the base class. For commands the
// low word of wParam is the control's id and the high word its notification code; TRUE is returned
// even for ids OnCommand ignores, so the base class does not see them.
INT_PTR CDlgKCLogin::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_INITDIALOG:
        return OnInitDialog(hwnd, wParam, lParam);
    case WM_COMMAND:
        OnCommand(hwnd, LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
        return TRUE;
    case WM_PAINT:
        Paint(hwnd);
        return TRUE;
    default:
        return CDialog::DialogProc(hwnd, msg, wParam, lParam);
    }
}
