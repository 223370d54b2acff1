// The cloud session: the command texts byte for byte, reading the login
// reply, and login, logout and ping against the local endpoint, with what
// each kind of answer does to the stored account.
#include "online/cloud_session.h"

#include <gtest/gtest.h>

#include "cloud_test_server.h"
#include "core/math/md5.h"
#include "support/patience.h"

namespace {

// The MD5 of "password" in lower-case hex, the password most tests here log in with.
constexpr const char* kPasswordMd5 = "5f933566e6a228758725650790720349";

// A missing value and an empty one both come back as empty text, so this cannot tell them apart.
std::u16string Stored(const char16_t* name)
{
    return RegReadWString(kAppSettingsSubKey, name, u"");
}

// The hash auto-login saved for the account; empty when none is saved.
std::u16string SavedHash(const std::string& account)
{
    // The store holds the hash as 8-bit text; it is widened here to compare directly with what
    // GetPasswordHash and HashPassword return.
    std::string hash;
    return CCloudSession::SavedLoginStore().Get(account, hash) ? platform::Utf8ToUtf16(hash) : u"";
}

} // namespace

// Compares whole texts, so the order of the elements and the last line end count too. Login and
// logout end their lines with LF, ping with CR LF.
TEST(CloudCommands, TextsAreByteExactWithEscapesAndTheirLineEnds)
{
    // Kept without a line end, because the three commands go on differently after it.
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // The account holds the five characters XML reserves, and each must come out as its entity:
    // a&b becomes a&amp;b.
    EXPECT_EQ(CCloudSession::BuildLoginText("a&b<c>\"d'", "0123abcd", 42),
              decl + "\n<kzronline>\n<kzrcommand>login</kzrcommand>\n<account>a&amp;b&lt;c&gt;&quot;d&apos;</account>\n"
                     "<password>0123abcd</password>\n<pcuniq>42</pcuniq>\n</kzronline>\n");
    // A negative number checks that the installation number is written with its sign.
    EXPECT_EQ(CCloudSession::BuildLogoutText("U1", "C1", -7),
              decl + "\n<kzronline>\n<kzrcommand>logout</kzrcommand>\n<useruniq>U1</useruniq>\n"
                     "<httpuniq>C1</httpuniq>\n<pcuniq>-7</pcuniq>\n</kzronline>\n");
    EXPECT_EQ(CCloudSession::BuildPingText("U1", "C1", 5),
              decl + "\r\n<kzronline>\r\n<kzrcommand>ping</kzrcommand>\r\n<useruniq>U1</useruniq>\r\n"
                     "<httpuniq>C1</httpuniq>\r\n<pcuniq>5</pcuniq>\r\n</kzronline>\r\n");
}

// A reply counts when login-ok comes before the fields, all five fields are there and closed by a
// colon, and both ids are plain. Failing one of these refuses the whole reply.
TEST(CloudCommands, LoginRepliesAreTakenOnlyWhenCompleteAndWithPlainIds)
{
    // The user and cntm columns are read for accepted replies only; in the other rows they are
    // fillers.
    struct Case {
        const char* reply;
        bool ok;
        const char* user;
        long long cntm;
    };
    // The first two rows show what is tolerated: text ahead of login-ok, and fields with or
    // without a space between them. Letters, digits, underscore and hyphen pass in an id; a dot
    // with a slash, a space or an empty id does not. In the row ending in "cntm:3" the number is
    // there, but without its colon it could be cut short.
    const Case cases[] = {
        {"login-ok usrq:U_1-a: codq:xyz: crtm:1: litm:-2: cntm:30:", true, "U_1-a", 30},
        {"junk login-ok\nusrq:U:codq:C:crtm:1:litm:2:cntm:3:", true, "U", 3},
        {"login-ok usrq:U: codq:C: crtm:1: litm:2:", false, "", 0},        // no cntm
        {"login-ok usrq:U: codq:C: crtm:1: litm:2: cntm:3", false, "", 0}, // no closing colon
        {"usrq:U: codq:C: crtm:1: litm:2: cntm:3: login-ok", false, "", 0},
        {"login-ok usrq:../x: codq:C: crtm:1: litm:2: cntm:3:", false, "", 0},
        {"login-ok usrq:: codq:C: crtm:1: litm:2: cntm:3:", false, "", 0},
        {"login-ok usrq:U: codq:a b: crtm:1: litm:2: cntm:3:", false, "", 0},
        {"login-o", false, "", 0},
    };
    for (const Case& c : cases) {
        CloudLoginFields fields;
        EXPECT_EQ(CCloudSession::ParseLoginReply(c.reply, fields), c.ok) << c.reply;
        if (c.ok) {
            EXPECT_EQ(fields.userId, c.user);
            EXPECT_EQ(fields.cntm, c.cntm);
        }
    }
    // The length limit lies between these two: 64 characters pass, 65 do not.
    EXPECT_TRUE(CCloudSession::IsSafeSessionId(std::string(64, 'a')));
    EXPECT_FALSE(CCloudSession::IsSafeSessionId(std::string(65, 'a')));
}

TEST(CloudCommands, PasswordHashIsTheMd5OfAtMost63Utf8Bytes)
{
    EXPECT_EQ(CCloudSession::HashPassword(u"password"), u"5f933566e6a228758725650790720349");
    // 21 kana are 63 bytes; the 22nd does not fit and is left out whole.
    const std::u16string kana(22, u'あ');
    // Each kana takes 3 bytes in UTF-8, so 22 would need 66. Cutting at byte 63 falls exactly
    // between two characters here.
    EXPECT_EQ(CCloudSession::HashPassword(kana), CCloudSession::HashPassword(kana.substr(0, 21)));
    // The expected hash is computed from 63 bytes directly, so this checks which bytes are hashed
    // and not just that two long passwords agree.
    const std::string bytes(63, 'x');
    const MD5 md5(bytes.data(), bytes.size());
    EXPECT_EQ(CCloudSession::HashPassword(std::u16string(70, u'x')), md5.hexdigest_w());
}

// A base address gets the script path appended, an address that already has it is left alone, and
// anything refused comes back as empty text.
TEST(CloudCommands, ServiceAddressIsHttpsOnly)
{
    EXPECT_EQ(CCloudSession::ServiceUrlFromSetting(u"https://cloud.example/"),
              u"https://cloud.example/kcsclib/kzrserv.php");
    EXPECT_EQ(CCloudSession::ServiceUrlFromSetting(u"https://h/kcsclib/kzrserv.php"), u"https://h/kcsclib/kzrserv.php");
    EXPECT_EQ(CCloudSession::ServiceUrlFromSetting(u"http://cloud.example/"), u"");
    EXPECT_EQ(CCloudSession::ServiceUrlFromSetting(u""), u"");
}

using CloudSession = CloudServerTest;

// Walks one session through its life. The return value 0 stands for a request that was carried
// out, 1 for one that was not needed: a login while logged in, or a logout while logged out.
TEST_F(CloudSession, LoginSendsTheEscapedAccountAndASecondLoginSendsNothing)
{
    CCloudSession session;
    session.SetAccount(u"a&b", u"password", false);
    EXPECT_EQ(session.GetPasswordHash(), u"5f933566e6a228758725650790720349");
    ASSERT_EQ(session.send_login(), 0);
    ASSERT_TRUE(session.IsLoggedIn());
    // No Configure call was made, so these values come from the endpoint's default login reply.
    EXPECT_EQ(session.GetUserId(), "U1");
    EXPECT_EQ(session.GetSessionCode(), "C1");
    EXPECT_EQ(session.GetCntm(), 3);
    std::vector<std::string> sent = Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("<account>a&amp;b</account>\n<password>" + std::string(kPasswordMd5) + "</password>\n"),
              std::string::npos);

    // The count of requests stays at one, which shows that the second login was settled without
    // the server.
    EXPECT_EQ(session.send_login(), 1);
    EXPECT_TRUE(session.IsLoginDone());
    EXPECT_EQ(Requests().size(), 1u);

    ASSERT_EQ(session.send_logout(), 0);
    EXPECT_FALSE(session.IsLoggedIn());
    EXPECT_TRUE(session.IsLogoutDone());
    sent = Requests();
    ASSERT_EQ(sent.size(), 2u);
    // The logout carries the ids from the login, so the expected text is built from the literal
    // values; the session has already ended at this point.
    EXPECT_EQ(sent[1], CCloudSession::BuildLogoutText("U1", "C1", session.GetInstallationNumber()));
    EXPECT_EQ(session.send_logout(), 1);
}

// A refusal erases the saved account, while an answer that cannot be understood keeps it, since it
// says nothing about the account. Maintenance is the exception: it counts as refused and still
// keeps the account.
TEST_F(CloudSession, EachKindOfAnswerKeepsOrForgetsTheAccountAsItShould)
{
    struct Case {
        const char* what;
        std::string config;
        bool keepsAccount;
        bool maintenance;
        CloudLoginReply reply;
    };
    // The rows differ in fine points. A login-ok without cntm is a refusal, but one with an id
    // that is not plain is not understood. In the server error row the status 500 outweighs the
    // body, which by itself would be a refusal.
    const Case cases[] = {
        {"wrong hash", R"({"accounts": {"a&b": "0"}})", false, false, CloudLoginReply::Refused},
        {"no cntm", R"({"login": "login-ok usrq:U: codq:C: crtm:1: litm:2:"})", false, false, CloudLoginReply::Refused},
        {"maintenance", R"({"words": ["maintenance"]})", true, true, CloudLoginReply::Refused},
        {"html page", R"({"login": "<html><body>Service Unavailable</body></html>"})", true, false,
         CloudLoginReply::NotUnderstood},
        {"empty body", R"({"login": ""})", true, false, CloudLoginReply::NotUnderstood},
        {"server error", R"({"status": 500, "login": "login-ng"})", true, false, CloudLoginReply::NotUnderstood},
        {"id not plain", R"({"login": "login-ok usrq:../x: codq:C: crtm:1: litm:2: cntm:3:"})", true, false,
         CloudLoginReply::NotUnderstood},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(c.config);
        CCloudSession session;
        // Set anew in each round, because a row before may have erased the account.
        session.SetAccount(u"a&b", u"password", true);
        // Makes sure that the hash was there to begin with; otherwise the check for an empty one
        // at the end would prove nothing.
        ASSERT_EQ(SavedHash("a&b"), u"5f933566e6a228758725650790720349");
        // The return value is left aside; the outcome is read from the session's state below.
        session.send_login();
        EXPECT_FALSE(session.IsLoggedIn());
        EXPECT_EQ(session.GetLastReply(), c.reply);
        EXPECT_EQ(session.HasMaintenance(), c.maintenance);
        EXPECT_FALSE(session.HasDupError() || session.HasLimit() || session.HasAccountLock());
        EXPECT_EQ(session.IsAutoLogin(), c.keepsAccount);
        EXPECT_EQ(session.GetAccount(), c.keepsAccount ? u"a&b" : u"");
        // The default of 9 is neither of the expected values, so a setting that is missing
        // altogether fails the check.
        EXPECT_EQ(RegReadDword(kAppSettingsSubKey, u"CLOUDAutoLOG", 9), c.keepsAccount ? 1u : 0u);
        // A refused account's credential leaves the store with it.
        EXPECT_EQ(SavedHash("a&b"), c.keepsAccount ? u"5f933566e6a228758725650790720349" : u"");
    }
}

// The account name goes into the settings and the hash into the saved login store, and the hash
// only as long as auto-login is on.
TEST_F(CloudSession, PasswordHashIsStoredOnlyWithAutoLogin)
{
    CCloudSession first;
    first.SetAccount(u"me", u"password", true);
    EXPECT_EQ(Stored(u"CLOUDAcc"), u"me");
    EXPECT_EQ(SavedHash("me"), u"5f933566e6a228758725650790720349");
    EXPECT_EQ(Stored(u"CLOUDPsw"), u"") << "never in the settings";
    // A second session object stands for the next start of the program: it has just what the first
    // one saved.
    CCloudSession restarted;
    EXPECT_EQ(restarted.GetPasswordHash(), u"5f933566e6a228758725650790720349");
    EXPECT_FALSE(restarted.IsAccountMissing());

    // Setting the same account without auto-login also removes the hash saved earlier, so a
    // session made after this has no login to use.
    restarted.SetAccount(u"me", u"password", false);
    EXPECT_EQ(SavedHash("me"), u"");
    EXPECT_EQ(RegReadDword(kAppSettingsSubKey, u"CLOUDAutoLOG", 9), 0u);
    CCloudSession again;
    EXPECT_TRUE(again.IsAccountMissing());
}

TEST_F(CloudSession, EmptyFieldsAndAMissingAddressSendNothing)
{
    CCloudSession session;
    // No account has been set yet, and 2 is the answer for that.
    EXPECT_EQ(session.send_login(), 2);
    session.SetAccount(u"a&b", u"password", false);
    RegWriteString(kAppSettingsSubKey, u"NetCloudUrl", u"");
    EXPECT_EQ(session.send_login(), INETHTTP_ERROR_OPEN);
    // A plain http address is turned down like the empty one and gives the same code, so no
    // password hash goes out over an open connection.
    RegWriteWString(kAppSettingsSubKey, u"NetCloudUrl", u"http://127.0.0.1:1/");
    EXPECT_EQ(session.send_login(), INETHTTP_ERROR_OPEN);
    EXPECT_TRUE(Requests().empty());
    // Failing for want of an address is no refusal, so the account stays.
    EXPECT_EQ(session.GetAccount(), u"a&b");
}

TEST_F(CloudSession, PingPostsItsCrLfFileAndReadsTheAnswer)
{
    struct Case {
        const char* answer;
        bool ok;
        bool logout;
    };
    // ping-update counts as a good answer like ping-ok. An unknown answer is not good, but it does
    // not end the session either.
    const Case cases[] = {{"ping-ok", true, false},
                          {"ping-update", true, false},
                          {"ping-logout", false, true},
                          {"nothing", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The raw string stops right after an opening quote; the last piece closes that quote and
        // the object.
        Configure(std::string(R"({"accounts": {"a&b": "5f4dcc3b5aa765d61d8327deb882cf99"}, "ping": ")") + c.answer +
                  "\"}");
        CCloudSession session;
        session.SetAccount(u"a&b", u"password", false);
        ASSERT_EQ(session.send_login(), 0);
        // The login has already been recorded, so the ping is counted from here.
        const std::size_t before = Requests().size();
        // Zero says that the ping was started; whether the answer was good is known when
        // IsPingFinished turns true.
        ASSERT_EQ(session.send_ping(), 0);
        kzr_test::WaitUntil([&] { return session.IsPingFinished(); },
                            [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
        // Asked again because the wait does not stop the test by itself if the ping has not
        // finished.
        ASSERT_TRUE(session.IsPingFinished());
        EXPECT_EQ(session.IsPingOk(), c.ok);
        EXPECT_EQ(session.TakePingLogout(), c.logout);
        // Taking the logout clears it, so one ping-logout is acted on once.
        EXPECT_FALSE(session.TakePingLogout());
        const std::vector<std::string> sent = Requests();
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back(), CCloudSession::BuildPingText("U1", "C1", session.GetInstallationNumber()));
    }
}
