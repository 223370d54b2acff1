// The application's cloud account: start-up login, the two menu commands,
// the ping and its reply, and the logout sequence.
#include "online/cloud_account.h"

#include <chrono>
#include <thread>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "layout/document/core/app_documents.h"
#include "layout/document/core/document.h"
#include "online/dlg_cloud_train.h"
#include "online/dlg_kc_login.h"
#include "platform/encoding/utf.h"
#include "platform/network/secret_store.h"
#include "platform/windows/message_box.h"
#include "platform/windows/window.h"
#include "shell/dlg_transfer_wait.h"

using namespace platform;

namespace {

// The account whose ping reply is still awaited, null when none. The timer callback gets no
// pointer of its own, so this is how PollPing finds the account; the destructor clears it so that
// a late tick can't reach a destroyed object.
CCloudAccount* g_pinging = nullptr;
// With kMaxPingPolls the wait ends at the 240th tick, after about 120 seconds (240 x 500 ms).
constexpr UINT kPingPollMs = 500;
// A reply that never comes stops being looked for after this many polls.
constexpr int kMaxPingPolls = 240;
int g_pingPolls = 0;

HWND MainWindow()
{
    return static_cast<HWND>(CAppBase::MainWindowHandle());
}

HINSTANCE Instance()
{
    CAppBase* app = CAppBase::Get();
    return app ? static_cast<HINSTANCE>(app->GetInstance()) : nullptr;
}

int Box(const char16_t* text, const char16_t* caption, unsigned type)
{
    return ShowMessageBox(MainWindow(), text, caption, type);
}

} // namespace

CCloudAccount::CCloudAccount() = default;

CCloudAccount::~CCloudAccount()
{
    // m_pollTimer names a running timer only while this account is the one being polled.
    if (g_pinging == this) {
        KillTimer(nullptr, m_pollTimer);
        g_pinging = nullptr;
    }
}

// [SECTION] Login

void CCloudAccount::LoadTrainsOfAccount()
{
    CAppBase* app = CAppBase::Get();
    // Folder, suffix and limit have to be in place before ReadList. The suffix is the user id, so
    // this runs only once the session is logged in. The limit also serves later as the mark that
    // an account's list is loaded: both ways of ending a session write the list only when it is
    // above 0.
    m_trains.SetDataFolder(app ? app->GetAppDataFolder() : std::u16string());
    m_trains.SetSuffix(Utf8ToUtf16(m_session.GetUserId()));
    m_trains.SetMaxCount(CUserTrainList::kLoggedInMaximum);
    if (m_trains.ReadList())
        m_trains.InitialPartsLoad();
}

bool CCloudAccount::ReadyForAutoLogin()
{
    // The saved login is read only for an auto-login.
    const bool ready = !m_session.IsLoggedIn() && m_session.IsAutoLogin() && !m_session.IsAccountMissing();
    // Comes after the reads above, since they may be what asked the service. The box can therefore
    // appear even when the result is false.
    TellIfSecretServiceDidNotAnswer();
    return ready;
}

void CCloudAccount::TellIfSecretServiceDidNotAnswer()
{
    static bool told = false;
    if (told || !platform::SecretServiceDidNotAnswer())
        return;
    // Set before the box opens: a message box runs its own message loop, and a second call from
    // there would otherwise show it again.
    told = true;
    BootLog().Print("kzrcloud: the Secret Service did not answer; the private file is used");
    Box(cloud_text::kSecretServiceSilent, cloud_text::kCaption, MB_OK);
}

void CCloudAccount::AutoLogin()
{
    if (!ReadyForAutoLogin())
        return;
    EndAutoLogin(m_session.send_login());
}

// True means a login is under way and FinishAutoLogin has to follow. False needs no follow-up:
// either no auto-login was due, or the start failed and EndAutoLogin has already reported it and
// offered the login dialog.
bool CCloudAccount::BeginAutoLogin(std::function<void()> wake)
{
    if (!ReadyForAutoLogin())
        return false;
    int code = 0;
    if (m_session.BeginLogin(std::move(wake), code))
        return true;
    EndAutoLogin(code);
    return false;
}

void CCloudAccount::FinishAutoLogin()
{
    if (m_session.IsLoginPending())
        EndAutoLogin(m_session.FinishLogin());
}

void CCloudAccount::CancelAutoLogin()
{
    // Stopped by the user: no question follows, the account stays.
    m_session.CancelLogin();
}

void CCloudAccount::EndAutoLogin(int code)
{
    // A login stopped earlier in LoginAndLoad would otherwise keep ReportLoginProblem silent.
    m_loginStopped = false;
    if (code != 0)
        BootLog().Print("error : send_login(C) [%d]", code);
    // The session decides, not the code: a request can succeed with code 0 and the server still
    // refuse the login.
    if (m_session.IsLoggedIn()) {
        LoadTrainsOfAccount();
        return;
    }
    // Say why before asking again: no address, no answer, or a refusal.
    ReportLoginProblem(code);
    // Not logged in at this point, so Logout skips its question and the logout sequence and goes
    // straight to the login dialog.
    Logout();
}

// True once the request has ended, false when the user stopped it in the wait window. Without a
// window to show, the calling thread blocks and polls every 10 ms; cancel and bytes are then
// unused and the result is always true.
bool CCloudAccount::WaitForRequest(bool showWait, const char16_t* what, const std::function<bool()>& ended,
                                   const std::function<void()>& cancel, const std::function<std::uint64_t()>& bytes)
{
    const HWND owner = MainWindow();
    if (showWait && owner && IsWindow(owner)) {
        const std::u16string head = std::u16string(u"KZR CLOUDの応答を待っています。\n") + what + u"\n";
        CDlgTransferWait wait(Instance(), cancel);
        return wait.RunModal(
            owner, [&] { return head + FormatTransferBytes(bytes()) + u" 受信"; }, ended);
    }
    // Bounded by the request's own time limit.
    while (!ended())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
}

bool CCloudAccount::LoginAndLoad()
{
    m_loginStopped = false;
    int code = 0;
    // No wake function is needed, because WaitForRequest polls for the end. When the start fails,
    // code already holds the error and the common handling below reports it.
    if (m_session.BeginLogin({}, code)) {
        if (!WaitForRequest(
                true, u"ログイン", [this] { return m_session.IsLoginEnded(); }, [this] { m_session.CancelLogin(); },
                [this] { return m_session.GetLoginBytes(); })) {
            m_loginStopped = true;
            m_lastLoginCode = INETHTTP_ERROR_REQUEST;
            return false;
        }
        code = m_session.FinishLogin();
    }
    m_lastLoginCode = code;
    if (code != 0) {
        BootLog().Print("error : send_login(C) [%d]", code);
        return false;
    }
    // Code 0 without a login leaves m_lastLoginCode at 0; ReportLoginProblem then finds the cause
    // in the session's last reply and flags.
    if (!m_session.IsLoggedIn())
        return false;
    LoadTrainsOfAccount();
    return true;
}

void CCloudAccount::ReportLoginProblem(int code)
{
    // A login the user stopped needs no word about it.
    if (m_session.IsLoggedIn() || m_loginStopped)
        return;
    // The first matching cause wins, so the order matters: with code 0, a reply of Refused and an
    // account lock set, the text is kBusy, not kRefused. When nothing matches, no box is shown.
    const char16_t* text = nullptr;
    if (m_session.GetServiceUrl().empty())
        text = cloud_text::kNoAddress;
    else if (code != 0)
        text = cloud_text::kUnreachable;
    else if (m_session.GetLastReply() == CloudLoginReply::NotUnderstood)
        text = cloud_text::kNotUnderstood;
    else if (m_session.HasDupError() || m_session.HasMaintenance() || m_session.HasLimit() ||
             m_session.HasAccountLock())
        text = cloud_text::kBusy;
    else if (m_session.GetLastReply() == CloudLoginReply::Refused)
        text = cloud_text::kRefused;
    if (text)
        Box(text, cloud_text::kCaption, MB_OK);
}

// [SECTION] Menu commands

void CCloudAccount::Logout()
{
    CAppBase* app = CAppBase::Get();
    if (m_session.IsLoggedIn()) {
        // The sequence unloads the account's trains, which cars in an open document may still use,
        // so the user stays logged in until it is closed.
        if (app && GetCurrentDocument(*app)) {
            Box(cloud_text::kKeepLogin, cloud_text::kCaption, MB_OK);
            return;
        }
        if (Box(cloud_text::kAskLogout, cloud_text::kCaption, MB_YESNO) != IDYES)
            return;
        LogoutSequence();
        // The user logged out: the saved login goes too.
        m_session.ForgetSavedLogin();
        TellIfSecretServiceDidNotAnswer();
    }
    // Reached both after a completed logout and when nobody was logged in.
    CDlgKCLogin dialog(Instance(), *this);
    dialog.Run(MainWindow());
}

void CCloudAccount::RunAccountDialog()
{
    if (!m_session.IsLoggedIn()) {
        CDlgKCLogin login(Instance(), *this);
        if (!login.Run(MainWindow()))
            return;
    }
    CAppBase* app = CAppBase::Get();
    CDLGCloudTrain dialog(Instance());
    dialog.Run(MainWindow(), m_trains, app && GetCurrentDocument(*app));
}

// [SECTION] Logout

bool CCloudAccount::LogoutSequence(bool showWait)
{
    // The local side is taken down first, whatever the server answers; the result tells only
    // whether the logout request succeeded.
    BootLog().Print(">> cloud save logout");
    if (CAppBase* app = CAppBase::Get())
        if (CKZRDocument* clip = GetClipDocument(*app)) {
            // Pasted cars hold the trains' parts: let them go first.
            clip->DeleteAllLabels();
            clip->DeleteAllKasen();
            clip->DeleteAllObjects();
        }
    m_trains.UnloadTrains();
    // Written before Clear and before the suffix is reset, or the account's list would be lost. A
    // limit of 0 means no list is loaded, so a repeated call writes nothing.
    if (m_trains.GetMaxCount() > 0)
        m_trains.WriteList();
    m_trains.Clear();
    m_trains.SetSuffix({});
    m_trains.SetMaxCount(0);
    BootLog().Print(">> cloud logout");
    int code = 0;
    if (m_session.BeginLogout(code)) {
        if (WaitForRequest(
                showWait, u"ログアウト", [this] { return m_session.IsLogoutEnded(); },
                [this] { m_session.CancelLogout(); }, [this] { return m_session.GetLogoutBytes(); }))
            code = m_session.FinishLogout();
        else
            code = INETHTTP_ERROR_REQUEST;
    }
    if (code != 0)
        BootLog().Print("error : send_logout(C) [%d]", code);
    return code == 0;
}

void CCloudAccount::LogoutNow()
{
    // No wait window: this blocks until the request ends and drops the result.
    LogoutSequence(false);
}

void CCloudAccount::EndSessionLocally()
{
    BootLog().Print("kzrcloud: the server ended the session");
    m_trains.UnloadTrains();
    if (m_trains.GetMaxCount() > 0)
        m_trains.WriteList();
    m_trains.Clear();
    m_trains.SetSuffix({});
    m_trains.SetMaxCount(0);
    // Takes the place of the logout request, since the server has already ended the session.
    m_session.DropSession();
}

// [SECTION] Ping

void CCloudAccount::Ping()
{
    if (!m_session.IsLoggedIn())
        return;
    if (m_session.send_ping() != 0)
        return;
    g_pinging = this;
    g_pingPolls = 0;
    // A timer without a window gets a new id from the system, kept for the destructor. Its ticks
    // arrive through this thread's message loop, so the reply is handled on the same thread.
    m_pollTimer = SetTimer(nullptr, 0, kPingPollMs, &CCloudAccount::PollPing);
}

void CCloudAccount::PollPing(HWND, UINT, UINT_PTR id, DWORD)
{
    CCloudAccount* self = g_pinging;
    // The account is gone, or another timer's tick already dealt with the reply; this timer only
    // has to stop itself.
    if (!self) {
        KillTimer(nullptr, id);
        return;
    }
    if (!self->m_session.IsPingFinished() && ++g_pingPolls < kMaxPingPolls)
        return;
    // Timer and pointer are let go before the reply is handled, because CheckPingReply may open a
    // message box whose message loop would deliver further ticks.
    KillTimer(nullptr, id);
    g_pinging = nullptr;
    self->CheckPingReply();
}

bool CCloudAccount::CheckPingReply()
{
    // After the poll limit the ping is still unfinished, so the first test fails and a missing
    // reply leaves the session as it was.
    if (!m_session.IsPingFinished() || !m_session.TakePingLogout() || !m_session.IsLoggedIn())
        return false;
    EndSessionLocally();
    Box(cloud_text::kEndedByServer, cloud_text::kCaption, MB_OK);
    return true;
}

// [SECTION] CUserTrainService

bool CUserTrainService::FindByGid(std::uint32_t partKey, std::u16string& idText) const
{
    // When there is no entry, idText keeps its old content; FindUserTrain treats currentKey the
    // same way.
    const UserTrainInfo* entry = m_list.FindByGid(partKey);
    if (!entry)
        return false;
    idText = entry->idstr;
    return true;
}

bool CUserTrainService::FindUserTrain(const std::u16string& idText, std::uint32_t& currentKey) const
{
    const UserTrainInfo* entry = m_list.FindByIdstr(idText);
    if (!entry)
        return false;
    currentKey = entry->gid;
    return true;
}

void CUserTrainService::ListRegistered(std::vector<RegisteredUserTrain>& out) const
{
    out.clear();
    for (const UserTrainInfo& e : m_list.Entries())
        out.push_back({e.idstr, e.gid});
}
