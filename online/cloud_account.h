#pragma once
// The application's cloud account: the session and the user-made train
// list together, as the start-up, the timer, the two menu commands and the
// program's exit use them. Installed in the application object as its
// cloud session service; CUserTrainService offers the list to the layout
// readers and writers.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/app/app_services.h"
#include "online/cloud_session.h"
#include "online/user_trains.h"
#include "platform/windows/window.h"

class CCloudAccount : public CloudSessionService {
public:
    CCloudAccount();
    ~CCloudAccount() override;

    // [SECTION] The service
    bool IsLoggedIn() const override { return m_session.IsLoggedIn(); }
    // Start-up login with the stored account; the login box when it fails.
    void AutoLogin() override;
    // The same without waiting for the server (the start-up's way).
    bool BeginAutoLogin(std::function<void()> wake) override;
    void FinishAutoLogin() override;
    void CancelAutoLogin() override;
    // Timer 110: the keep-alive ping; its reply is looked at shortly after.
    void Ping() override;
    // Program exit: logs out without asking. The window is going: the
    // thread waits for the logout (within its own time limit).
    void LogoutNow() override;
    // Menu "アカウント".
    void Logout() override;
    // Menu "自作車両管理".
    void RunAccountDialog() override;

    // [SECTION] Operations
    // The login and, when logged in, the trains of the account. True when
    // logged in. The request runs on the transfer worker; over the main
    // window the wait window shows meanwhile and can stop it (then false,
    // and IsLoginStopped).
    bool LoginAndLoad();
    bool IsLoginStopped() const { return m_loginStopped; }
    // Logs out without asking; true when the server confirmed it. With
    // `showWait` (a user's command, a new login) the wait window shows as
    // for the login; a stopped logout is not confirmed.
    bool LogoutSequence(bool showWait = true);
    // The ping's reply, once it has arrived: a session the server ended is
    // ended here too. True when that happened.
    bool CheckPingReply();
    // Tells the user why the last login did not log in (no address, no
    // answer, an answer not understood, refused); nothing after a login.
    void ReportLoginProblem(int code);

    // The first time the desktop's secret store did not answer in time (the
    // saved login then lives in the private file), the user is told so;
    // nothing otherwise.
    void TellIfSecretServiceDidNotAnswer();

    // What the last LoginAndLoad's request returned.
    int GetLastLoginCode() const { return m_lastLoginCode; }
    CCloudSession& Session() { return m_session; }
    CUserTrainList& Trains() { return m_trains; }

private:
    // Logged out with auto-login on and a saved login read.
    bool ReadyForAutoLogin();
    void LoadTrainsOfAccount();
    // Waits for the session's request under way: with `showWait` and a main
    // window, in the wait window (`what` names the request) whose stop runs
    // `cancel`; otherwise the thread waits. False when the user stopped it.
    bool WaitForRequest(bool showWait, const char16_t* what, const std::function<bool()>& ended,
                        const std::function<void()>& cancel, const std::function<std::uint64_t()>& bytes);
    // What follows the start-up login's reply (send_login's result).
    void EndAutoLogin(int code);
    void EndSessionLocally();
    static void PollPing(platform::HWND, platform::UINT, platform::UINT_PTR, platform::DWORD);

    CCloudSession m_session;
    CUserTrainList m_trains;
    platform::UINT_PTR m_pollTimer = 0;
    int m_lastLoginCode = 0;
    bool m_loginStopped = false;
};

// The user-made train list as the layout side asks for it.
class CUserTrainService : public UserTrainListService {
public:
    explicit CUserTrainService(CUserTrainList& list) : m_list(list) {}
    void Clear() override { m_list.Clear(); }
    bool FindByGid(std::uint32_t partKey, std::u16string& idText) const override;
    bool FindUserTrain(const std::u16string& idText, std::uint32_t& currentKey) const override;
    void ListRegistered(std::vector<RegisteredUserTrain>& out) const override;

private:
    CUserTrainList& m_list;
};

// The account's message box texts, for tests that check what the user saw.
namespace cloud_text {
inline constexpr const char16_t* kCaption = u"KZRCLOUD";
inline constexpr const char16_t* kKeepLogin = u"レイアウト編集中はログインを継続します。";
inline constexpr const char16_t* kAskLogout = u"ログインしています。\nログアウトしてからアカウントを再入力しますか？";
inline constexpr const char16_t* kNoAddress = u"KZR CLOUDの接続先が設定されていないため、ログインできません。";
inline constexpr const char16_t* kUnreachable =
    u"KZR CLOUDに接続できませんでした。アカウントはそのまま保存されています。";
inline constexpr const char16_t* kNotUnderstood =
    u"KZR CLOUDの応答を読み取れませんでした。アカウントはそのまま保存されています。";
inline constexpr const char16_t* kRefused =
    u"KZR CLOUDにログインできませんでした。アカウントとパスワードを確認してください。";
inline constexpr const char16_t* kBusy = u"KZR CLOUDは現在ログインできません。しばらくしてからお試しください。";
inline constexpr const char16_t* kSecretServiceSilent =
    u"デスクトップのパスワード保管庫（Secret "
    u"Service）が応答しないため、自動ログインの情報は、このユーザーだけが読めるファイルを使います。";
inline constexpr const char16_t* kEndedByServer =
    u"KZR CLOUDのセッションが終了したため、ログアウトしました。自作車両は読み込まれていません。";
} // namespace cloud_text
