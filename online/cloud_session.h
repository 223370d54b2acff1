#pragma once
// The cloud account session: login, logout and the keep-alive ping, each a
// small XML command posted in scrambled form to the cloud endpoint. The
// user id from the login reply is the session's state: not empty exactly
// while logged in.
//
// The password hash the server takes is itself the credential. It is saved
// only while auto-login is on, in the desktop's secret store where one runs
// and otherwise in a file only the user can read (never in the settings),
// erased when auto-login is turned off, the server refuses the login or the
// user logs out, and never written to a log.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "online/inet_http_form.h"
#include "platform/network/secret_store.h"

// What the last login reply said.
enum class CloudLoginReply {
    None,         // no login was sent
    Accepted,     // "login-ok" with every field
    Refused,      // a "login-" answer that is not a complete "login-ok"
    NotUnderstood // no reply, an error status, or a text without "login-"
};

struct CloudLoginFields {
    std::string userId;
    std::string sessionCode;
    std::int64_t crtm = 0, litm = 0, cntm = 0;
};

class CCloudSession {
public:
    static constexpr const char* kServicePath = "/kcsclib/kzrserv.php";
    // Password bytes hashed at most (the conversion stops before the first
    // character that would pass this many bytes).
    static constexpr std::size_t kMaxPasswordBytes = 63;

    CCloudSession();
    ~CCloudSession();
    CCloudSession(const CCloudSession&) = delete;
    CCloudSession& operator=(const CCloudSession&) = delete;

    bool IsLoggedIn() const { return !m_userId.empty(); }
    // Reads the saved login first (LoadSavedLogin).
    bool IsAccountMissing();
    void SetAccount(const std::u16string& account, const std::u16string& password, bool autoLogin);

    // 1 logged in already (nothing sent), 2 no account, 3 no password hash,
    // else the request's code (0 when a reply arrived; IsLoggedIn tells the
    // outcome). -1 (INETHTTP_ERROR_OPEN) when no cloud address is set.
    int send_login();
    // The same login without waiting for the server: true when the request
    // is under way; `wake` is called on the transfer worker's thread when
    // it ended, and FinishLogin then reads the reply (send_login's result).
    // False when nothing is waited for, with send_login's result in `code`.
    bool BeginLogin(std::function<void()> wake, int& code);
    bool IsLoginPending() const { return m_loginPending; }
    // The pending login's request has ended (FinishLogin reads it now).
    bool IsLoginEnded() const { return m_loginForm.IsFinished(); }
    // Bytes of the reply under way.
    std::uint64_t GetLoginBytes() const { return m_loginForm.GetRequest().GetResponseSize(); }
    int FinishLogin();
    // Ends the request under way at once; nothing about the account changes.
    void CancelLogin();
    // 1 when not logged in, else the request's code; logged out only when
    // the server confirmed it.
    int send_logout();
    // The same without waiting for the server: true when the request is
    // under way; IsLogoutEnded tells when it ended and FinishLogout then
    // gives send_logout's result. False when nothing is waited for, with
    // send_logout's result in `code`. CancelLogout ends the request at once;
    // unconfirmed, the session stays logged in.
    bool BeginLogout(int& code);
    bool IsLogoutEnded() const { return m_logoutForm.IsFinished(); }
    std::uint64_t GetLogoutBytes() const { return m_logoutForm.GetRequest().GetResponseSize(); }
    int FinishLogout();
    void CancelLogout();
    // The upload's start code. The reply is read on the transfer thread.
    int send_ping();

    // The ping's completion has run; IsPingLogout then tells whether the
    // server ended the session.
    bool IsPingFinished() const { return m_ping.IsFinished(); }
    bool IsPingOk() const { return m_pingOk.load(); }
    // Taken once: true when a ping reply said the session is over.
    bool TakePingLogout() { return m_pingLogout.exchange(false); }
    // Ends the session here without asking the server (it already ended it).
    void DropSession();

    // [SECTION] The saved login
    // Where auto-login keeps the password hash: the secret store, or the
    // private file when no secret store runs.
    static platform::SecretStore SavedLoginStore();
    // The line the login box shows about it.
    static std::u16string DescribeSavedLoginPlace();
    // The user logged out: the saved login goes from both places and
    // auto-login is off (the account name stays for the login box).
    void ForgetSavedLogin();
    // The saved login's hash read from where auto-login keeps it, once, on
    // the first need of it (not when the session is made: that is before
    // the window exists, and the secret store may take its time). An
    // older version's hash in the settings moves there first.
    void LoadSavedLogin();

    // [SECTION] State
    const std::u16string& GetAccount() const { return m_account; }
    // Reads the saved login first (LoadSavedLogin).
    const std::u16string& GetPasswordHash();
    const std::string& GetUserId() const { return m_userId; }
    const std::string& GetSessionCode() const { return m_sessionCode; }
    bool IsAutoLogin() const { return m_autoLogin; }
    std::int32_t GetInstallationNumber() const { return m_installation; }
    const std::u16string& GetServiceUrl() const { return m_serviceUrl; }
    bool IsLoginDone() const { return m_loginDone; }
    bool IsLoginFailed() const { return m_loginFailed; }
    bool IsLogoutDone() const { return m_logoutDone; }
    CloudLoginReply GetLastReply() const { return m_lastReply; }
    bool HasDupError() const { return m_dupError; }
    bool HasMaintenance() const { return m_maintenance; }
    bool HasLimit() const { return m_limit; }
    bool HasAccountLock() const { return m_accountLock; }
    std::int64_t GetCrtm() const { return m_crtm; }
    std::int64_t GetLitm() const { return m_litm; }
    std::int64_t GetCntm() const { return m_cntm; }

    // [SECTION] Command texts and replies
    // The service address from the cloud host setting; empty when none is
    // set or it is not an https address.
    static std::u16string ServiceUrlFromSetting(const std::u16string& host);
    // "<" ">" "&" '"' "'" as their XML entities.
    static std::string EscapeXml(const std::string& text);
    static std::string BuildLoginText(const std::string& account, const std::string& passwordHash,
                                      std::int32_t installation);
    static std::string BuildLogoutText(const std::string& userId, const std::string& code, std::int32_t installation);
    static std::string BuildPingText(const std::string& userId, const std::string& code, std::int32_t installation);
    // True for a complete "login-ok" reply whose user id and session code
    // are ids the program accepts (IsSafeSessionId).
    static bool ParseLoginReply(const std::string& reply, CloudLoginFields& out);
    // The same without the check of the ids.
    static bool ParseLoginFields(const std::string& reply, CloudLoginFields& out);
    // Ids pasted into commands and file names: 1 to 64 of A-Z a-z 0-9 _ -.
    static bool IsSafeSessionId(const std::string& id);
    // MD5 hex digest of the password's UTF-8 text, cut before the first
    // character that would pass kMaxPasswordBytes.
    static std::u16string HashPassword(const std::u16string& password);

private:
    static void PingDone(void* context);
    static void LoginEnded(void* context);
    // send_login in two halves: `sent` false when it ended before sending.
    static constexpr int kLoginRunning = 1000;
    int StartLogin(bool wait, bool& sent);
    int EndLogin(int code);
    static void LogoutEnded(void* context);
    int StartLogout(bool wait, bool& sent);
    int EndLogout(int code);

    std::u16string m_account;
    std::u16string m_passwordHash;
    std::string m_userId;
    std::string m_sessionCode;
    std::int32_t m_installation = 0;
    std::int64_t m_crtm = 0, m_litm = 0, m_cntm = 0;
    bool m_autoLogin = false;
    bool m_savedLoginLoaded = false;
    std::u16string m_serviceUrl;
    bool m_loginDone = false;
    bool m_loginPending = false;
    // The worker reads the wake function while the UI thread may set it.
    std::mutex m_loginWakeMutex;
    std::function<void()> m_loginWake;
    CInetHttpForm m_loginForm;
    bool m_dupError = false, m_maintenance = false, m_limit = false, m_accountLock = false;
    bool m_loginFailed = false;
    CloudLoginReply m_lastReply = CloudLoginReply::None;
    bool m_logoutDone = false;
    bool m_logoutPending = false;
    CInetHttpForm m_logoutForm;
    std::atomic<bool> m_pingOk{false};
    std::atomic<bool> m_pingLogout{false};
    // Last: it closes first, so its completion never sees a half-gone session.
    CInetHttpFileUpload m_ping;
};
