// The cloud account session: command texts, replies, login, logout, ping.
#include "online/cloud_session.h"

#include <cstdlib>
#include <random>

#include "core/app/app_settings.h"
#include "core/base/app_log.h"
#include "core/base/text.h"
#include "core/io/file_paths.h"
#include "core/io/registry_settings.h"
#include "core/math/md5.h"
#include "online/online_settings.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"
#include "platform/network/http_transfer.h"

namespace {

// Turns an account and a password hash into a server session and back. StartLogin or StartLogout
// checks the state and sends the command, either waiting for it or on the transfer worker; the
// matching End method then reads the result, so the waiting and the Begin/Finish ways share one
// set of rules. A good login reply fills the user id and session code, which logout and ping paste
// into their commands. A refusal of the account itself also erases the saved login. Completions
// run on the worker and only set flags, read the ping reply or call the wake; session ids change
// on the caller's side.
constexpr const char16_t* kAutoLoginValue = u"CLOUDAutoLOG";
constexpr const char16_t* kAccountValue = u"CLOUDAcc";
constexpr const char16_t* kPasswordValue = u"CLOUDPsw";
constexpr const char16_t* kInstallationValue = u"CLOUDPcUniq";
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr const char* kSavedLoginSchema = "org.oteran.kzrqj.CloudLogin";

// A number of this installation, made once and kept in the settings.
std::int32_t InstallationNumber()
{
    // The mask keeps the number within a positive int32: a stored 0x80000005 reads as 5. Zero
    // stands for "not made yet", which is why the loop below draws again when it gets 0.
    std::uint32_t number = RegReadDword(kAppSettingsSubKey, kInstallationValue, 0) & 0x7FFFFFFFu;
    if (number == 0) {
        std::random_device device;
        do
            number = device() & 0x7FFFFFFFu;
        while (number == 0);
        RegWriteDword(kAppSettingsSubKey, kInstallationValue, number);
    }
    return static_cast<std::int32_t>(number);
}

// Joins the declaration and six lines, each closed by `lineEnd`, the last one too. The user id and
// the code go in unescaped; that holds because ParseLoginReply lets through just ids that pass
// IsSafeSessionId, so neither can contain "<" or "&".
std::string BuildSessionCommand(const char* command, const std::string& userId, const std::string& code,
                                std::int32_t installation, const char* lineEnd)
{
    std::string text;
    text += kDeclaration;
    text += lineEnd;
    for (const std::string& line :
         {std::string("<kzronline>"), "<kzrcommand>" + std::string(command) + "</kzrcommand>",
          "<useruniq>" + userId + "</useruniq>", "<httpuniq>" + code + "</httpuniq>",
          "<pcuniq>" + std::to_string(installation) + "</pcuniq>", std::string("</kzronline>")}) {
        text += line;
        text += lineEnd;
    }
    return text;
}

// The text from `from` up to the next colon after `name`; npos when the
// name or the colon is missing. `from` moves past the colon.
bool TakeField(const std::string& reply, const char* name, std::size_t& from, std::string& value)
{
    // With the reply "usrq:ab1:codq:x9:" and the name "usrq:", `begin` is 5, the colon is found at
    // 8, the value is "ab1" and `from` becomes 9, the start of "codq:". On failure `from` and
    // `value` stay as they were.
    const std::size_t at = reply.find(name, from);
    if (at == std::string::npos)
        return false;
    const std::size_t begin = at + std::char_traits<char>::length(name);
    const std::size_t colon = reply.find(':', begin);
    if (colon == std::string::npos)
        return false;
    value = reply.substr(begin, colon - begin);
    from = colon + 1;
    return true;
}

// The numbers are only kept: read what converts, as the server writes them.
std::int64_t ReadDecimal(const std::string& text)
{
    // No digits give 0, "12abc" gives 12, and a number too large is clamped to the int64 limit;
    // none of these fails the login.
    return std::strtoll(text.c_str(), nullptr, 10);
}

} // namespace

// [SECTION] Construction and account

CCloudSession::CCloudSession()
{
    m_installation = InstallationNumber();
    // Just the flag and the account name are read here; the hash waits for LoadSavedLogin. Without
    // auto-login the name stays empty even if the settings still hold one.
    m_autoLogin = RegReadDword(kAppSettingsSubKey, kAutoLoginValue, 0) != 0;
    if (m_autoLogin)
        m_account = RegReadWString(kAppSettingsSubKey, kAccountValue, u"");
    else if (!RegReadWString(kAppSettingsSubKey, kPasswordValue, u"").empty())
        // An earlier version's hash in the settings is no use without
        // auto-login.
        RegDeleteValue(kAppSettingsSubKey, kPasswordValue);
    m_serviceUrl = ServiceUrlFromSetting(ReadOnlineSettings().cloudUrl);
    // 64u << 10 is 65536. The logout's second limit is the shorter one, 10000 against 30000, since
    // the program's exit waits for a logout.
    m_loginForm.GetRequest().SetLimits(64u << 10, 30000);
    m_logoutForm.GetRequest().SetLimits(64u << 10, 10000);
    m_ping.GetRequest().SetLimits(64u << 10, 30000);
}

CCloudSession::~CCloudSession()
{
    // The completions get `this` as their context and use the forms, the mutex and the wake, so
    // the requests are closed while all of these still exist.
    m_ping.GetRequest().Close();
    m_loginForm.GetRequest().Close();
    m_logoutForm.GetRequest().Close();
}

bool CCloudSession::IsAccountMissing()
{
    LoadSavedLogin();
    return m_account.empty() || m_passwordHash.empty();
}

const std::u16string& CCloudSession::GetPasswordHash()
{
    LoadSavedLogin();
    return m_passwordHash;
}

void CCloudSession::LoadSavedLogin()
{
    if (m_savedLoginLoaded)
        return;
    // Set before the checks, so even a return without a hash counts as loaded and the store is
    // asked once at most. SetAccount sets it too, which keeps an old hash from replacing a newly
    // typed one.
    m_savedLoginLoaded = true;
    if (!m_autoLogin || m_account.empty())
        return;
    // Earlier versions kept the hash in the settings: it moves to the saved
    // login's place (and leaves the settings once it is there).
    const std::u16string settingsHash = RegReadWString(kAppSettingsSubKey, kPasswordValue, u"");
    platform::SecretStore saved = SavedLoginStore();
    // The settings value is deleted after a successful Put and not before: when Put reports None,
    // the hash stays in the settings and the move is tried again at the next start.
    if (!settingsHash.empty() && saved.Put(platform::Utf16ToUtf8(m_account), "KZRQJ cloud login",
                                           platform::Utf16ToUtf8(settingsHash)) != platform::SecretPlace::None)
        RegDeleteValue(kAppSettingsSubKey, kPasswordValue);
    std::string hash;
    if (saved.Get(platform::Utf16ToUtf8(m_account), hash))
        m_passwordHash = platform::Utf8ToUtf16(hash);
}

void CCloudSession::SetAccount(const std::u16string& account, const std::u16string& password, bool autoLogin)
{
    // The saved login of before is replaced, not read.
    m_savedLoginLoaded = true;
    platform::SecretStore saved = SavedLoginStore();
    // Another account's saved login does not stay behind.
    if (!m_account.empty() && m_account != account)
        saved.Remove(platform::Utf16ToUtf8(m_account));
    m_account = account;
    m_autoLogin = autoLogin;
    m_passwordHash = HashPassword(password);
    RegDeleteValue(kAppSettingsSubKey, kPasswordValue);
    // The name is written to the settings just for auto-login, the one case in which the
    // constructor reads it back.
    if (autoLogin) {
        RegWriteWString(kAppSettingsSubKey, kAccountValue, m_account);
        const platform::SecretPlace place = saved.Put(platform::Utf16ToUtf8(m_account), "KZRQJ cloud login",
                                                      platform::Utf16ToUtf8(m_passwordHash));
        if (place == platform::SecretPlace::None)
            BootLog().Print("kzrcloud: the login for auto-login could not be saved");
        else
            BootLog().Print("kzrcloud: login for auto-login saved in %s", place == platform::SecretPlace::SecretService
                                                                              ? "the desktop's secret store"
                                                                              : "the private file");
    } else {
        // The hash opens the account: it stays only for auto-login.
        saved.Remove(platform::Utf16ToUtf8(m_account));
    }
    RegWriteDword(kAppSettingsSubKey, kAutoLoginValue, autoLogin ? 1 : 0);
}

platform::SecretStore CCloudSession::SavedLoginStore()
{
    return platform::SecretStore(kSavedLoginSchema, platform::ConfigFolder() + u"/oteran/kzrqj_cloud_login");
}

std::u16string CCloudSession::DescribeSavedLoginPlace()
{
    if (platform::SecretServiceRuns())
        return u"自動ログインの情報は、デスクトップのパスワード保管庫（Secret Service）に保存されます。";
    return u"自動ログインの情報は、このユーザーだけが読めるファイル " + SavedLoginStore().GetFallbackFile() +
           u" に保存されます。";
}

// m_account must still hold the name, since it is the key for the removal; a caller that also
// clears the account does so afterwards. The hash in memory stays, so a new login in the same run
// is still possible.
void CCloudSession::ForgetSavedLogin()
{
    if (!m_account.empty())
        SavedLoginStore().Remove(platform::Utf16ToUtf8(m_account));
    RegDeleteValue(kAppSettingsSubKey, kPasswordValue);
    m_autoLogin = false;
    RegWriteDword(kAppSettingsSubKey, kAutoLoginValue, 0);
}

// [SECTION] Login and logout

int CCloudSession::StartLogin(bool wait, bool& sent)
{
    sent = false;
    m_loginDone = false;
    m_dupError = m_maintenance = m_limit = m_accountLock = false;
    m_loginFailed = false;
    m_lastReply = CloudLoginReply::None;
    m_loginForm.Reset();
    if (IsLoggedIn()) {
        m_loginDone = true;
        return 1;
    }
    LoadSavedLogin();
    if (m_account.empty())
        return 2;
    if (m_passwordHash.empty())
        return 3;
    // Read again for each login, so a changed setting works without a restart. A live session
    // returns above before this line, so its logout and pings keep going to the address it logged
    // in at.
    m_serviceUrl = ServiceUrlFromSetting(ReadOnlineSettings().cloudUrl);
    if (m_serviceUrl.empty()) {
        BootLog().Print("kzrcloud: no https cloud address is set");
        m_lastReply = CloudLoginReply::NotUnderstood;
        return INETHTTP_ERROR_OPEN;
    }
    BootLog().Print("kzrcloud send_login");
    const std::string text = BuildLoginText(platform::Utf16ToUtf8(m_account), platform::Utf16ToUtf8(m_passwordHash),
                                            m_installation);
    m_loginForm.AddScrambledField(text.data(), text.size());
    sent = true;
    if (wait)
        return m_loginForm.Send(m_serviceUrl);
    // Set before the request starts, because the worker may finish before SendAsync returns.
    m_loginForm.SetCallback(&CCloudSession::LoginEnded, this);
    const int code = m_loginForm.SendAsync(m_serviceUrl);
    // A started request becomes 1000, because 0 already means that a reply has arrived and
    // EndLogin would read one at once.
    return code == 0 ? kLoginRunning : code;
}

int CCloudSession::send_login()
{
    bool sent = false;
    const int code = StartLogin(true, sent);
    // Codes from before the sending bypass EndLogin, which would otherwise look at a request that
    // never ran.
    return sent ? EndLogin(code) : code;
}

bool CCloudSession::BeginLogin(std::function<void()> wake, int& code)
{
    {
        // The lock ends with this block, before the request starts, as LoginEnded takes the same
        // mutex on the worker.
        std::lock_guard<std::mutex> lock(m_loginWakeMutex);
        m_loginWake = std::move(wake);
    }
    bool sent = false;
    code = StartLogin(false, sent);
    if (!sent)
        return false;
    // The request could not be started. EndLogin still runs, so the last reply becomes
    // NotUnderstood and the account is kept, as for a waiting login that failed.
    if (code != kLoginRunning) {
        code = EndLogin(code);
        return false;
    }
    m_loginPending = true;
    return true;
}

// On the transfer worker's thread: only the flag and the wake.
void CCloudSession::LoginEnded(void* context)
{
    auto* self = static_cast<CCloudSession*>(context);
    // Finished is set before the wake, so that whoever is woken finds IsLoginEnded true. The wake
    // runs with the mutex held: it must not call BeginLogin itself, which locks the same mutex,
    // and should just signal the waiting thread.
    self->m_loginForm.SetFinished(true);
    std::lock_guard<std::mutex> lock(self->m_loginWakeMutex);
    if (self->m_loginWake)
        self->m_loginWake();
}

int CCloudSession::FinishLogin()
{
    // Works once for each BeginLogin that returned true; a second call, or one after CancelLogin,
    // gets the error and leaves the session alone. Call it when IsLoginEnded is true, as it does
    // not wait by itself.
    if (!m_loginPending)
        return INETHTTP_ERROR_REQUEST;
    m_loginPending = false;
    return EndLogin(kLoginRunning);
}

void CCloudSession::CancelLogin()
{
    if (!m_loginPending)
        return;
    // After Close no completion runs; the reply that never came says
    // nothing about the account.
    m_loginForm.GetRequest().Close();
    m_loginPending = false;
    m_lastReply = CloudLoginReply::NotUnderstood;
    BootLog().Print("kzrcloud: login stopped by the user");
}

// Takes the code of a waiting send, or kLoginRunning to fetch the result from the ended request. A
// refused login also returns 0, because a reply did arrive: callers learn the outcome from
// IsLoggedIn or GetLastReply.
int CCloudSession::EndLogin(int code)
{
    if (code == kLoginRunning)
        code = m_loginForm.GetRequest().GetResult();
    std::string reply;
    if (code == 0 && m_loginForm.GetRequest().GetStatus() == 200)
        m_loginForm.GetRequest().GetResponse(reply);
    else {
        m_lastReply = CloudLoginReply::NotUnderstood;
        BootLog().Print("kzrcloud: login got no reply (code %d, status %d)", code,
                        m_loginForm.GetRequest().GetStatus());
        // A reply with, say, status 500 has code 0, which would read as an answer from the
        // service, so it is turned into an error code.
        return code == 0 ? INETHTTP_ERROR_QUERYNOOK : code;
    }

    CloudLoginFields fields;
    // Filling m_userId is what logs the session in, so it happens just after both ids passed the
    // check.
    if (ParseLoginReply(reply, fields)) {
        m_userId = fields.userId;
        m_sessionCode = fields.sessionCode;
        m_crtm = fields.crtm;
        m_litm = fields.litm;
        m_cntm = fields.cntm;
        m_loginDone = true;
        m_lastReply = CloudLoginReply::Accepted;
        return code;
    }
    m_userId.clear();
    m_sessionCode.clear();
    m_loginFailed = true;
    // A page that is no answer of the service (a proxy's or server's error
    // page, an empty body) says nothing about the account: keep it.
    CloudLoginFields unchecked;
    // ParseLoginFields succeeding here means a complete "login-ok" whose ids were not accepted.
    // That is no refusal of the account, so it is sorted with the unreadable replies and the saved
    // login survives.
    if (reply.find("login-") == std::string::npos || ParseLoginFields(reply, unchecked)) {
        m_lastReply = CloudLoginReply::NotUnderstood;
        BootLog().Print("kzrcloud: login reply not understood (%zu bytes)", reply.size());
        return code;
    }
    m_lastReply = CloudLoginReply::Refused;
    // These four marks name reasons other than the account data. With at least one of them the
    // login is refused but the account and its saved hash stay for another try.
    m_dupError = reply.find("dup-error") != std::string::npos;
    m_maintenance = reply.find("maintenance") != std::string::npos;
    m_limit = reply.find("LMT") != std::string::npos;
    m_accountLock = reply.find("ACCLOCK") != std::string::npos;
    if (!m_dupError && !m_maintenance && !m_limit && !m_accountLock) {
        // Refused for the account itself: forget it, here and where it was
        // saved.
        ForgetSavedLogin();
        // Cleared after ForgetSavedLogin, which needs the name as its key. From here on StartLogin
        // stops at the empty account with 2, before it looks at the hash.
        m_account.clear();
        m_passwordHash = HashPassword(u"");
    }
    return code;
}

// Built like StartLogin, with the same meaning of `sent` and kLoginRunning. Not being logged in
// gives 1 and sends nothing.
int CCloudSession::StartLogout(bool wait, bool& sent)
{
    sent = false;
    m_logoutDone = false;
    m_logoutForm.Reset();
    if (!IsLoggedIn())
        return 1;
    BootLog().Print("kzrcloud send_logout");
    const std::string text = BuildLogoutText(m_userId, m_sessionCode, m_installation);
    m_logoutForm.AddScrambledField(text.data(), text.size());
    sent = true;
    if (wait)
        return m_logoutForm.Send(m_serviceUrl);
    m_logoutForm.SetCallback(&CCloudSession::LogoutEnded, this);
    const int code = m_logoutForm.SendAsync(m_serviceUrl);
    return code == 0 ? kLoginRunning : code;
}

int CCloudSession::send_logout()
{
    bool sent = false;
    const int code = StartLogout(true, sent);
    return sent ? EndLogout(code) : code;
}

bool CCloudSession::BeginLogout(int& code)
{
    bool sent = false;
    code = StartLogout(false, sent);
    if (!sent)
        return false;
    // A request that failed to start ends here through EndLogout; the ids stay and the session
    // remains logged in.
    if (code != kLoginRunning) {
        code = EndLogout(code);
        return false;
    }
    m_logoutPending = true;
    return true;
}

// On the transfer worker's thread: only the flag.
void CCloudSession::LogoutEnded(void* context)
{
    static_cast<CCloudSession*>(context)->m_logoutForm.SetFinished(true);
}

int CCloudSession::FinishLogout()
{
    // As in FinishLogin, one call for each BeginLogout that returned true, made once IsLogoutEnded
    // says so.
    if (!m_logoutPending)
        return INETHTTP_ERROR_REQUEST;
    m_logoutPending = false;
    return EndLogout(kLoginRunning);
}

void CCloudSession::CancelLogout()
{
    // Close comes before the flag is dropped and the ids are not touched, so the session can still
    // ping or try the logout again.
    if (!m_logoutPending)
        return;
    m_logoutForm.GetRequest().Close();
    m_logoutPending = false;
    BootLog().Print("kzrcloud: logout stopped by the user");
}

int CCloudSession::EndLogout(int code)
{
    if (code == kLoginRunning)
        code = m_logoutForm.GetRequest().GetResult();
    // Status 200 is the confirmation; the body is not read. With another status the code can still
    // be 0 while the session goes on, so m_logoutDone or IsLoggedIn tells the outcome, not the
    // returned code.
    if (code == 0 && m_logoutForm.GetRequest().GetStatus() == 200) {
        m_logoutDone = true;
        m_userId.clear();
        m_sessionCode.clear();
    }
    return code;
}

void CCloudSession::DropSession()
{
    // The empty user id alone makes IsLoggedIn false. The account and its hash stay, so the user
    // can log in again without typing them.
    m_userId.clear();
    m_sessionCode.clear();
}

// [SECTION] Ping

int CCloudSession::send_ping()
{
    m_pingOk = false;
    // Ends a ping still under way before its path and callback are set anew, so two pings never
    // overlap.
    m_ping.GetRequest().Close();
    char16_t path[260] = {};
    if (!IsLoggedIn() || !MakeTempFilePath(path, 260, u"xml"))
        return INETHTTP_ERROR_OPEN;
    const std::string text = BuildPingText(m_userId, m_sessionCode, m_installation);
    // A failed save may leave part of the command behind; it holds the user id and session code,
    // so it is removed here too.
    if (!SaveFileData(path, text.data(), text.size())) {
        platform::RemoveFile(path);
        return INETHTTP_ERROR_OPEN;
    }
    m_ping.sourcePath = path;
    m_ping.SetCallback(&CCloudSession::PingDone, this);
    // Just the start of the upload is reported. The server's answer comes later through PingDone,
    // and IsPingFinished tells when.
    const int code = m_ping.Send(m_serviceUrl);
    // The upload made its own scrambled copy: the command file goes now.
    platform::RemoveFile(path);
    return code;
}

void CCloudSession::PingDone(void* context)
{
    auto* self = static_cast<CCloudSession*>(context);
    CInetHttp& request = self->m_ping.GetRequest();
    bool ok = false;
    // A failed or incomplete transfer leaves `ok` false but does not set m_pingLogout: a lost
    // connection alone never ends the session.
    if (request.GetStatus() == 200 && request.IsAllData()) {
        std::string reply;
        request.GetResponse(reply);
        // The order decides when a reply holds several marks: "ping-update" counts as alive even
        // beside "ping-logout", and "ping-ok" is looked for last. m_pingLogout is set here but not
        // cleared by later pings; it stays until TakePingLogout takes it.
        if (reply.find("ping-update") != std::string::npos)
            ok = true;
        else if (reply.find("ping-logout") != std::string::npos)
            self->m_pingLogout = true;
        else
            ok = reply.find("ping-ok") != std::string::npos;
    }
    // Stored before the finished flag, so that a thread that sees IsPingFinished true also finds
    // this ping's result.
    self->m_pingOk = ok;
    self->m_ping.SetFinished(true);
}

// [SECTION] Command texts and replies

std::u16string CCloudSession::ServiceUrlFromSetting(const std::u16string& host)
{
    std::string url = platform::Utf16ToUtf8(host);
    std::string scheme, name;
    // The password hash travels in it: only over verified TLS.
    if (url.empty() || !platform::SplitHttpUrl(url, scheme, name) || scheme != "https")
        return {};
    const std::string path = kServicePath;
    // A setting that already ends with the service path is kept as it is. Otherwise trailing
    // slashes go first, as the path brings its own: "host//" becomes "host" and then
    // "host/kcsclib/kzrserv.php".
    if (url.size() < path.size() || url.compare(url.size() - path.size(), path.size(), path) != 0) {
        while (!url.empty() && url.back() == '/')
            url.pop_back();
        url += path;
    }
    return platform::Utf8ToUtf16(url);
}

std::string CCloudSession::EscapeXml(const std::string& text)
{
    std::string out;
    XmlEscape(out, text);
    return out;
}

std::string CCloudSession::BuildLoginText(const std::string& account, const std::string& passwordHash,
                                          std::int32_t installation)
{
    std::string text;
    text += kDeclaration;
    text += "\n<kzronline>\n<kzrcommand>login</kzrcommand>\n";
    // The account is free text typed by the user, so a name such as "a&b" must be escaped or it
    // would break the XML.
    text += "<account>" + EscapeXml(account) + "</account>\n";
    text += "<password>" + EscapeXml(passwordHash) + "</password>\n";
    text += "<pcuniq>" + std::to_string(installation) + "</pcuniq>\n";
    text += "</kzronline>\n";
    return text;
}

std::string CCloudSession::BuildLogoutText(const std::string& userId, const std::string& code,
                                           std::int32_t installation)
{
    return BuildSessionCommand("logout", userId, code, installation, "\n");
}

std::string CCloudSession::BuildPingText(const std::string& userId, const std::string& code, std::int32_t installation)
{
    // Written as a text file: its lines end with CR LF.
    return BuildSessionCommand("ping", userId, code, installation, "\r\n");
}

bool CCloudSession::ParseLoginReply(const std::string& reply, CloudLoginFields& out)
{
    // `out` may already be filled when the id check below fails, so use it just after a true
    // result.
    if (!ParseLoginFields(reply, out))
        return false;
    // The ids go into commands and a file name: only plain ids are taken.
    if (!IsSafeSessionId(out.userId) || !IsSafeSessionId(out.sessionCode)) {
        BootLog().Print("kzrcloud: login reply with an id the program does not accept");
        return false;
    }
    return true;
}

bool CCloudSession::ParseLoginFields(const std::string& reply, CloudLoginFields& out)
{
    out = CloudLoginFields{};
    // "login-ok" has 8 characters, so a reply of 7 or fewer cannot contain it.
    if (reply.size() <= 7)
        return false;
    std::size_t from = reply.find("login-ok");
    if (from == std::string::npos)
        return false;
    std::string crtm, litm, cntm;
    // `from` moves forward from "login-ok", so the fields must come in this order, each closed by
    // a colon; a missing one or a wrong order fails the whole reply. Other text between the fields
    // is skipped.
    if (!TakeField(reply, "usrq:", from, out.userId) || !TakeField(reply, "codq:", from, out.sessionCode) ||
        !TakeField(reply, "crtm:", from, crtm) || !TakeField(reply, "litm:", from, litm) ||
        !TakeField(reply, "cntm:", from, cntm))
        return false;
    out.crtm = ReadDecimal(crtm);
    out.litm = ReadDecimal(litm);
    out.cntm = ReadDecimal(cntm);
    return true;
}

bool CCloudSession::IsSafeSessionId(const std::string& id)
{
    // An empty id must fail: an empty m_userId means logged out, so accepting one would report a
    // login that IsLoggedIn denies.
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id) {
        // Plain ASCII ranges, independent of the locale; a byte of a multibyte UTF-8 character
        // matches none of them.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::u16string CCloudSession::HashPassword(const std::u16string& password)
{
    std::string bytes;
    for (std::size_t i = 0; i < password.size();) {
        std::size_t units = 1;
        // A surrogate pair is converted as one piece, because its halves converted separately
        // would not give the character's UTF-8 bytes.
        if (password[i] >= 0xD800 && password[i] <= 0xDBFF && i + 1 < password.size() && password[i + 1] >= 0xDC00 &&
            password[i + 1] <= 0xDFFF)
            units = 2;
        const std::string piece = platform::Utf16ToUtf8(std::u16string_view(password).substr(i, units));
        // Stops at the first character that does not fit, even if a shorter one follows. 21
        // characters of three bytes fill the 63 exactly; after 62 bytes, a three-byte character
        // ends the text at 62. A changed cut would change the hash of long passwords, and the
        // server would no longer match them.
        if (bytes.size() + piece.size() > kMaxPasswordBytes)
            break;
        bytes += piece;
        i += units;
    }
    MD5 md5(bytes.data(), bytes.size());
    return md5.hexdigest_w();
}
