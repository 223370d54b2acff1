/*
 * Checks the path, the line syntax and the size limit of the user's settings file, and how its
 * values are laid over those of the registry-style store. The parsing tests hand text straight to
 * ParseUserSettings and touch no disk. The others go through WriteFile, which replaces the one
 * real file under the test home, and then read it back through the public functions. File and
 * store are shared state, so the order of writes and reads inside a test matters.
 */
#include "core/app/user_settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/app/app_settings.h"
#include "core/io/registry_settings.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"
#include "support/test_home.h"

namespace {

std::filesystem::path FilePath()
{
    return std::filesystem::path(platform::Utf16ToUtf8(UserSettingsFilePath()));
}

void WriteFile(const std::string& text)
{
    // The stream below does not create folders, and a failed open would pass unnoticed here.
    std::filesystem::create_directories(FilePath().parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // caller reads it. Binary mode keeps line ends as given, and each call replaces the earlier
    // content.
    std::ofstream(FilePath(), std::ios::binary) << text;
}

TEST(UserSettingsFile, LivesInTheConfigFolderBesideTheStore)
{
    EXPECT_EQ(FilePath(), kzr_test::TestHome() / ".config" / "oteran" / "kzrqj.conf");
}

TEST(UserSettingsFile, LinesAreKeyEqualsValueWithComments)
{
    struct Case {
        const char* what;
        std::string text;
        const char* key;
        const char* value; // null: not set
    } cases[] = {
        {"plain", "NetUpdateBaseUrl = https://example.test/upd/\n", "NetUpdateBaseUrl", "https://example.test/upd/"},
        {"no spaces, CRLF", "NetProxy=direct\r\n", "NetProxy", "direct"},
        {"byte order mark and tabs", "\xEF\xBB\xBF\tNetCaFile\t=\t/etc/ca.pem \n", "NetCaFile", "/etc/ca.pem"},
        {"comment line", "# NetProxy = direct\n", "NetProxy", nullptr},
        {"comment after a blank", "NetProxy = direct  # no proxy here\n", "NetProxy", "direct"},
        {"a '#' inside a value stays", "NetManualPageUrl = https://h.test/m#part\n", "NetManualPageUrl",
         "https://h.test/m#part"},
        {"last line wins", "NetProxy = a\nNetProxy = b\n", "NetProxy", "b"},
        {"empty value is set", "NetUpdateBaseUrl =\n", "NetUpdateBaseUrl", ""},
        {"last line without a line feed", "ScriptTimeLimit = 2.5", "ScriptTimeLimit", "2.5"},
        {"keys are spelt exactly", "netproxy = direct\n", "NetProxy", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const UserSettingsFile file = ParseUserSettings(c.text);
        const auto found = file.values.find(c.key);
        // A null value expects the key to be absent, so there is no entry to look into afterwards.
        if (!c.value) {
            EXPECT_EQ(found, file.values.end());
            continue;
        }
        ASSERT_NE(found, file.values.end());
        EXPECT_EQ(found->second, c.value);
        // The message is evaluated only on failure, when the list has a first element.
        EXPECT_TRUE(file.problems.empty()) << file.problems.front();
    }
}

TEST(UserSettingsFile, UnknownKeysAndLinesWithoutEqualsAreReportedWithTheirLine)
{
    const UserSettingsFile file = ParseUserSettings(
        "# servers\nNetProxy = direct\nNetUpdateBaseURL = https://x.test/\n\njust text\n");
    ASSERT_EQ(file.problems.size(), 2u);
    EXPECT_EQ(file.problems[0], "line 3: unknown setting NetUpdateBaseURL");
    EXPECT_EQ(file.problems[1], "line 5: no '=' in \"just text\"");
    EXPECT_EQ(file.values.size(), 1u);
}

// The file is for the user: what it sets wins over the store, what it
// leaves out still comes from the store, and an edit counts at once.
TEST(UserSettingsFile, TheFileWinsOverTheStoreForTheValuesItSets)
{
    ASSERT_TRUE(RegWriteWString(kAppSettingsSubKey, u"NetUpdateBaseUrl", u"https://store.test/upd/"));
    ASSERT_TRUE(RegWriteWString(kAppSettingsSubKey, u"NetProxy", u"http://proxy.test:3128"));
    // Read before the first WriteFile, so the value can only come from the store.
    EXPECT_EQ(ReadUserSettingText(u"NetUpdateBaseUrl"), u"https://store.test/upd/");

    WriteFile("NetUpdateBaseUrl = https://file.test/upd/\n");
    EXPECT_EQ(ReadUserSettingText(u"NetUpdateBaseUrl"), u"https://file.test/upd/");
    EXPECT_EQ(ReadUserSettingText(u"NetProxy"), u"http://proxy.test:3128");
    EXPECT_EQ(ReadUserSettingText(u"NetCloudUrl"), u"");

    WriteFile("NetUpdateBaseUrl =\n");
    // An empty value counts as set: it hides the store's address instead of falling back to it.
    EXPECT_EQ(ReadUserSettingText(u"NetUpdateBaseUrl"), u"");
}

TEST(UserSettingsFile, AnOversizedFileIsNotReadAndSaysSo)
{
    // 18 bytes plus 71680 make 71698, over the limit of 65536. The valid first line is not kept
    // either, as the file is refused whole.
    WriteFile("NetProxy = direct\n" + std::string(70 * 1024, '#'));
    const UserSettingsFile file = ReadUserSettingsFile();
    EXPECT_TRUE(file.values.empty());
    ASSERT_EQ(file.problems.size(), 1u);
    EXPECT_EQ(file.problems[0], "larger than 64 KiB: not read");
}

} // namespace
