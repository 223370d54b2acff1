// The update check: versions, the list, downloads checked against their
// digests, and the hand-over to the helper.
#include "online/qj_update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>

#include "boot_log_capture.h"
#include "core/app/user_settings_file.h"
#include "core/math/md5.h"
#include "online_test_server.h"
#include "platform/files/paths.h"
#include "support/patience.h"

namespace {

// Drives CQJUpdate through its whole path against the local HTTPS server. A test puts an
// update.xml and its files on the server and builds a checker with a fixed own version. It then
// calls send_getinfo to fetch and compare the list, steps the downloads to the end, and checks the
// saved files, the log and the hand-over. The order matters: the items come from send_getinfo, and
// HandOver succeeds only once the items are verified. Version parsing and file name checks are
// tested directly, without a server.
std::string Md5Of(const std::string& bytes)
{
    MD5 digest(bytes.data(), bytes.size());
    return digest.hexdigest();
}

std::string Item(const std::string& name, const std::string& md5, std::size_t size)
{
    return "<item><type>1</type><filename>" + name + "</filename><md5>" + md5 + "</md5><size>" + std::to_string(size) +
           "</size></item>";
}

std::string UpdateXml(const std::string& version, const std::string& items)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update>";
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t dot = version.find('.', start);
        // For the last part dot is npos, so the length is huge and substr cuts it at the end of
        // the text.
        xml += "<ver" + std::to_string(i) + ">" + version.substr(start, dot - start) + "</ver" + std::to_string(i) +
               ">";
        start = dot + 1;
    }
    return xml + items + "</update>";
}

TEST(UpdateVersion, PartsCompareUnsignedInOrder)
{
    struct Case {
        const char16_t* own;
        const char16_t* offered;
        bool newer;
    };
    // Commas and dots both separate parts. 3000000000 is past 2147483647, so a signed 32-bit part
    // would turn negative and look older than 500. If parts were packed 16 bits each, 65536 would
    // carry and make 6.1.65536.0 equal to 6.2.0.0.
    const Case cases[] = {
        {u"6.1.0.500", u"6.1.0.501", true},
        {u"6.1.0.500", u"6.1.0.500", false},
        {u"6.1.0.500", u"6.0.9.999", false},
        {u"6,1,0,500", u"6.1.0.501", true},
        {u"6,1,0,500", u"6.1.0.500", false},
        {u"6.1.0.500", u"6.1.0.3000000000", true}, // past a signed part
        {u"6.1.65536.0", u"6.2.0.0", true},        // parts do not carry into each other
        {u"6.1.x.9", u"6.1.0.1", true},            // "x" and what follows read as 0
        {u"", u"0.0.0.1", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseUpdateVersion(c.own) < ParseUpdateVersion(c.offered), c.newer)
            << platform::Utf16ToUtf8(c.own) << " / " << platform::Utf16ToUtf8(c.offered);
    }
    const UpdateVersion v = ParseUpdateVersion(u"6,1,0,500");
    EXPECT_EQ(v.part[0], 6u);
    EXPECT_EQ(v.part[3], 500u);
}

TEST(UpdateVersion, OnlyBareFileNamesAreSafe)
{
    for (const char16_t* name : {u"setup.exe", u"data_1-2.bin", u"A"})
        EXPECT_TRUE(IsSafeUpdateFileName(name)) << platform::Utf16ToUtf8(name);
    // Separators of either kind, the dot entries, an empty name, a space and letters outside ASCII
    // each make a name unusable.
    for (const char16_t* name : {u"../x", u"..", u".", u"", u"a/b", u"a\\b", u"/etc/passwd", u"a b", u"セットアップ"})
        EXPECT_FALSE(IsSafeUpdateFileName(name)) << platform::Utf16ToUtf8(name);
}

class UpdateTest : public OnlineServerTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first: it starts the server, whose address Https needs on the next
        // line.
        OnlineServerTest::SetUp();
        RegWriteWString(kAppSettingsSubKey, u"NetUpdateBaseUrl", Https("/qjserver/qjupdate/"));
    }

    void PutUpdate(const std::string& xml) { ASSERT_TRUE(m_server.PutFile("qjserver/qjupdate/update.xml", xml)); }
    void PutFile(const std::string& name, const std::string& bytes)
    {
        ASSERT_TRUE(m_server.PutFile("qjserver/qjupdate/" + name, bytes));
    }

    // The lambda keeps only the pointer, so ownVersion must outlive the checker; the string
    // literals passed here do.
    static std::unique_ptr<CQJUpdate> Checker(const char16_t* ownVersion = u"6.1.0.500")
    {
        auto update = std::make_unique<CQJUpdate>();
        update->SetOwnVersionSource([ownVersion](std::u16string& text) {
            text = ownVersion;
            return true;
        });
        return update;
    }

    // Steps as the main window's timer does, until the last item.
    static void RunSteps(CQJUpdate& update)
    {
        // Progress is reset before the first step. Step returns true once nothing is left, whether
        // or not the items were verified, so callers check AllVerified or the items afterwards.
        update.ResetProgress();
        UpdateProgress progress;
        kzr_test::WaitUntil([&] { return update.Step(progress); },
                            [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    }

    static std::string Saved(const CQJUpdate& update, const std::string& name)
    {
        // The folder text must end in a separator, as the name is appended directly. A file that
        // is missing reads as an empty string, so absence has to be tested with exists.
        std::ifstream in(platform::Utf16ToUtf8(update.GetFolder()) + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Captures for the whole test. In a loop over cases, Has also finds lines logged by earlier
    // cases, so each case needs a line of its own.
    BootLogCapture m_log;
};

TEST_F(UpdateTest, NewerVersionOnTheServerIsOffered)
{
    // Only the list is fetched here, so the two files need not exist on the server and their
    // digests are mere filler.
    PutUpdate(UpdateXml("6.1.0.501", Item("setup.exe", Md5Of("s"), 1) + Item("data.bin", Md5Of("d"), 1)));
    auto update = Checker();
    EXPECT_TRUE(update->send_getinfo());
    ASSERT_EQ(update->GetItems().size(), 2u);
    EXPECT_EQ(update->GetItems()[1].fileName, u"data.bin");
    EXPECT_EQ(update->GetItems()[1].type, 1);
    EXPECT_TRUE(m_log.Has("Current : 6.1.0.500")) << m_log.All();
    EXPECT_TRUE(m_log.Has("Update : 6.1.0.501")) << m_log.All();

    auto same = Checker(u"6,1,0,501");
    EXPECT_FALSE(same->send_getinfo());
}

// The user sets the update folder by hand in the settings file; it wins
// over what the settings store holds.
TEST_F(UpdateTest, TheUpdateFolderOfTheSettingsFileIsAsked)
{
    PutUpdate(UpdateXml("6.1.0.501", Item("setup.exe", Md5Of("s"), 1)));
    // No list lies under this address, so the check can succeed only by taking the address from
    // the settings file.
    RegWriteWString(kAppSettingsSubKey, u"NetUpdateBaseUrl", Https("/elsewhere/"));
    const std::filesystem::path file = platform::Utf16ToUtf8(UserSettingsFilePath());
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the line is on disk before the
    // checker runs.
    std::ofstream(file) << "# written by hand\nNetUpdateBaseUrl = "
                        << platform::Utf16ToUtf8(Https("/qjserver/qjupdate/")) << "\n";
    auto update = Checker();
    EXPECT_TRUE(update->send_getinfo()) << m_log.All();
    EXPECT_EQ(update->GetItems().size(), 1u);
}

TEST_F(UpdateTest, UnusableListsOfferNothing)
{
    struct Case {
        const char* what;
        std::string xml;
        std::u16string base;
        const char* line;
    };
    const Case cases[] = {
        {"no items", UpdateXml("9.0.0.0", ""), u"", "error : CQJUpdate no data"},
        {"no XML declaration", "<update><ver0>9</ver0>" + Item("setup.exe", "x", 1) + "</update>", u"",
         "error : CQJUpdate network error"},
        {"missing list", "", Https("/nothing-here/"), "error : CQJUpdate send_getinfo [-102]"},
        {"plain http", "", platform::Utf8ToUtf16(m_server.HttpUrl("/qjserver/qjupdate/")),
         "CQJUpdate update address is not https"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutUpdate(c.xml);
        auto update = Checker();
        if (!c.base.empty())
            update->SetBaseURL(c.base);
        EXPECT_FALSE(update->send_getinfo());
        EXPECT_TRUE(m_log.Has(c.line)) << m_log.All();
    }
}

TEST_F(UpdateTest, VerifiedFilesAreSavedAndHandedOver)
{
    // Larger than the 16384 bytes one TLS record can hold, so the body arrives in several pieces
    // that must be joined and digested in order.
    const std::string setup(300000, 'S');
    const std::string data = "data bytes";
    PutFile("setup.exe", setup);
    PutFile("data.bin", data);
    PutUpdate(UpdateXml("6.1.0.501",
                        Item("setup.exe", Md5Of(setup), setup.size()) + Item("data.bin", Md5Of(data), data.size())));
    auto update = Checker();
    ASSERT_TRUE(update->send_getinfo());
    RunSteps(*update);
    EXPECT_TRUE(update->AllVerified());
    EXPECT_EQ(Saved(*update, "setup.exe"), setup);
    EXPECT_EQ(Saved(*update, "data.bin"), data);
    UpdateProgress progress;
    update->GetProgress(progress);
    EXPECT_EQ(progress.count, 2);
    // Received counts the current item, not the sum: after the last step it is the 10 bytes of
    // data.bin, not 300010.
    EXPECT_EQ(progress.received, data.size());
    EXPECT_EQ(progress.fraction, 1.0f);

    // A helper that cannot start: no hand-over.
    const std::filesystem::path missing = kzr_test::TestHome() / "no-helper";
    EXPECT_FALSE(update->HandOver(u"KZRQJ", platform::Utf8ToUtf16(missing.string())));

    // A helper that records that it ran.
    const std::filesystem::path helper = kzr_test::TestHome() / "QJUpdate";
    const std::filesystem::path marker = kzr_test::TestHome() / "helper-ran";
    std::ofstream(helper) << "#!/bin/sh\necho ran > '" << marker.string() << "'\n";
    // A file written through a stream has no execute permission, and without it the script could
    // not be started.
    chmod(helper.c_str(), 0755);
    ASSERT_TRUE(update->HandOver(u"KZRQJ", platform::Utf8ToUtf16(helper.string())));
    // The helper is a process of its own and may still be running when HandOver returns, so the
    // marker is polled for.
    kzr_test::WaitUntil([&] { return std::filesystem::exists(marker); },
                        [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
    EXPECT_TRUE(std::filesystem::exists(marker));

    // The default text tells a value that was never written from one written empty.
    auto value = [](const char16_t* name) { return RegReadWString(u"KZRQJUPD", name, u"(missing)"); };
    EXPECT_EQ(value(u"path_setup"), update->GetFolder() + u"setup.exe");
    EXPECT_EQ(value(u"path_kzrqj"), platform::ProgramFilePath());
    EXPECT_EQ(value(u"kzrqj_pid"), platform::Utf8ToUtf16(std::to_string(getpid())));
    EXPECT_EQ(value(u"kzrqj_socket"), u"KZRQJ");
    EXPECT_EQ(value(u"setup_md5"), platform::Utf8ToUtf16(Md5Of(setup)));
}

TEST_F(UpdateTest, ABadItemStopsTheHandOverButNotTheOtherDownloads)
{
    // The bytes on the server match this digest in all but letter case. The item must still fail,
    // which fixes the comparison as case-sensitive against lower-case hex digits.
    std::string upper = Md5Of("first");
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    PutFile("setup.exe", "first");
    PutFile("data.bin", "second");
    PutUpdate(UpdateXml("6.1.0.501", Item("setup.exe", upper, 5) + Item("data.bin", Md5Of("second"), 6)));
    auto update = Checker();
    ASSERT_TRUE(update->send_getinfo());
    RunSteps(*update);
    EXPECT_FALSE(update->GetItems()[0].verified);
    EXPECT_TRUE(update->GetItems()[1].verified);
    EXPECT_FALSE(update->AllVerified());
    EXPECT_EQ(Saved(*update, "data.bin"), "second");
    // A file whose digest does not match must not stay under its final name.
    EXPECT_FALSE(std::filesystem::exists(platform::Utf16ToUtf8(update->GetFolder()) + "setup.exe"));
    EXPECT_TRUE(m_log.Has("CQJUpdate::_resv_getfile MD5 error [0] setup.exe")) << m_log.All();
    // /bin/true can be started, so the false result comes from the unverified item and not from a
    // failed launch.
    EXPECT_FALSE(update->HandOver(u"KZRQJ", u"/bin/true"));
}

TEST_F(UpdateTest, ShortBodyFailsWithoutADigestCheck)
{
    // The server announces 100 bytes and sends 50.
    PutUpdate(UpdateXml("6.1.0.501", Item("50", Md5Of(std::string(50, 'x')), 100)));
    auto update = Checker();
    ASSERT_TRUE(update->send_getinfo());
    // The base changes only after the list is fetched, because send_getinfo looks for update.xml
    // under the same base.
    update->SetBaseURL(Https("/cut/100/"));
    RunSteps(*update);
    EXPECT_FALSE(update->AllVerified());
    // The digest from the list is logged when a comparison takes place, so its absence shows that
    // the short body was rejected before that.
    EXPECT_FALSE(m_log.Has("MD5 XML -> [" + Md5Of(std::string(50, 'x')) + "]")) << m_log.All();
}

TEST_F(UpdateTest, FileNameThatLeavesTheFolderIsRefused)
{
    // The bad name does not spoil the list: send_getinfo still succeeds, and the name is refused
    // when its download is due.
    PutUpdate(UpdateXml("6.1.0.501", Item("../x", Md5Of("x"), 1) + Item("setup.exe", Md5Of("s"), 1)));
    auto update = Checker();
    ASSERT_TRUE(update->send_getinfo());
    RunSteps(*update);
    EXPECT_TRUE(m_log.Has("CQJUpdate refused file name [../x]")) << m_log.All();
    EXPECT_TRUE(m_log.Has("error : send_getfile [-2]")) << m_log.All();
    EXPECT_FALSE(update->AllVerified());
    EXPECT_FALSE(update->HandOver(u"KZRQJ", u"/bin/true"));
}

} // namespace
