/*
 * Checks the exact bytes a CAppLog leaves on disk: start line, header, time prefixes, line ends
 * and cuts. Most tests open a log under the test home, print to it and compare the file with text
 * built by hand, with a manual clock wherever a time appears in that text. What a log does with a
 * line depends on its state: it keeps lines before the first Open, writes them while enabled and
 * drops them once opened disabled. BootLog is one object shared by the whole process, so tests
 * that touch it leave it disabled.
 */
#include "core/base/app_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/encoding/utf.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/system/diagnostics.h"
#include "support/file_bytes.h"
#include "support/manual_clock.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;

// 2024-03-05 09:07:31 local time (UTC+9).
constexpr std::int64_t kMarch5 = 1709597251000;
// Seconds east of UTC, 32400: 00:07:31 UTC becomes 09:07:31.
constexpr std::int32_t kJst = 9 * 3600;

// The start time is fixed text, so this matches only a log opened while a ManualClock stands at
// kMarch5 with kJst. Its numbers are not padded, unlike those of the line prefix. The paths are
// asked for at run time because they differ between machines.
std::string Header()
{
    return "start time : 2024/3/5 9:7:31\r\n"
           "module name : [" +
           platform::Utf16ToUtf8(platform::ProgramFilePath()) +
           "]\r\n"
           "appdata : [" +
           platform::Utf16ToUtf8(platform::AppDataFolder()) +
           "]\r\n"
           "64bit App\r\n"
           "--------------------------------\r\n";
}

TEST(AppLog, NewLogHasStartLineHeaderAndPrefixedLines)
{
    // Must stand before Open, which already writes the time into the header.
    kzr_test::ManualClock clock(kMarch5, kJst);
    const fs::path file = kzr_test::TestHome() / "new.log";
    CAppLog log;
    ASSERT_EQ(log.Open(kzr_test::ToU16(file).c_str(), true, 7, false), S_OK);
    EXPECT_EQ(log.GetPath(), kzr_test::ToU16(file));
    log.SetTimePrefix(true);
    EXPECT_EQ(log.PrintW(u"System version [%s] %d", u"1.0\u30EC\U0001F600", 7), S_OK);
    // 61 seconds take the prefix from 09:07:31 to 09:08:32.
    clock.AdvanceMs(61000);
    // The lone line feed becomes CR LF, and the part after it gets no prefix of its own, since the
    // prefix belongs to the call and not to the line.
    EXPECT_EQ(log.Print("narrow %s\nsecond", "\xE3\x83\xAC"), S_OK);

    const std::string expected = "\xEF\xBB\xBF"
                                 "log start [" +
                                 file.string() + "]\r\n" + Header() +
                                 "2024/03/05 | 09:07:31 | System version [1.0\xE3\x83\xAC\xF0\x9F\x98\x80] 7\r\n"
                                 "2024/03/05 | 09:08:32 | narrow \xE3\x83\xAC\r\nsecond\r\n";
    EXPECT_EQ(kzr_test::ReadFileBytes(file), expected);
}

TEST(AppLog, AppendKeepsContentAndWritesOnlyTheHeader)
{
    kzr_test::ManualClock clock(kMarch5, kJst);
    const fs::path file = kzr_test::TestHome() / "append.log";
    std::ofstream(file, std::ios::binary) << "earlier\r\n";
    CAppLog log;
    ASSERT_EQ(log.Open(kzr_test::ToU16(file).c_str(), true, 0, true), S_OK);
    // Appending adds neither a byte order mark nor the "log start" line.
    EXPECT_EQ(kzr_test::ReadFileBytes(file), "earlier\r\n" + Header());

    // Without local time the header is left out.
    clock.SetLocalOffsetUnknown();
    ASSERT_EQ(log.Open(kzr_test::ToU16(file).c_str(), true, 0, true), S_OK);
    // The prefix is switched on, yet "x" arrives bare: without local time there is nothing to put
    // in it.
    log.SetTimePrefix(true);
    log.PrintW(u"x");
    EXPECT_EQ(kzr_test::ReadFileBytes(file), "earlier\r\n" + Header() + "x\r\n");
}

TEST(AppLog, DisabledLogWritesNothing)
{
    const fs::path file = kzr_test::TestHome() / "off.log";
    CAppLog log;
    ASSERT_EQ(log.Open(kzr_test::ToU16(file).c_str(), false, 7, false), S_OK);
    EXPECT_TRUE(log.GetPath().empty());
    EXPECT_FALSE(log.IsEnabled());
    // Printing to a disabled log counts as success, so callers need not ask first.
    EXPECT_EQ(log.PrintW(u"x"), S_OK);
    EXPECT_EQ(log.Print("x"), S_OK);
    EXPECT_FALSE(fs::exists(file));

    CAppLog never;
    EXPECT_EQ(never.PrintW(u"x"), S_OK);
}

// What happens before the log opens (a damaged history read at start-up,
// a platform diagnostic) must reach the log once it is open.
TEST(AppLog, LinesBeforeTheFirstOpenAreKeptForTheFile)
{
    kzr_test::ManualClock clock(kMarch5, kJst);
    const fs::path file = kzr_test::TestHome() / "early.log";
    CAppLog log;
    EXPECT_EQ(log.PrintW(u"history damaged: %s", u"QJhistory.his"), S_OK);
    EXPECT_EQ(log.Print("narrow %d", 2), S_OK);
    ASSERT_EQ(log.Open(kzr_test::ToU16(file).c_str(), true, 7, false), S_OK);
    log.PrintW(u"after");
    // Kept lines come after the header and before "after", in the order they were printed.
    EXPECT_EQ(kzr_test::ReadFileBytes(file), "\xEF\xBB\xBF"
                                             "log start [" +
                                                 file.string() + "]\r\n" + Header() +
                                                 "history damaged: QJhistory.his\r\nnarrow 2\r\nafter\r\n");
    // Written once: a second Open does not repeat them.
    ASSERT_EQ(log.Open(kzr_test::ToU16(file).c_str(), true, 7, true), S_OK);
    // First and last match are the same place, so the line occurs once; the comparison above has
    // shown that it is there.
    EXPECT_EQ(kzr_test::ReadFileBytes(file).find("narrow 2"), kzr_test::ReadFileBytes(file).rfind("narrow 2"));

    // A log that cannot be created hands them to standard error.
    CAppLog failing;
    failing.PrintW(u"kept line");
    const std::u16string missing = kzr_test::ToU16(kzr_test::TestHome() / "no/such/dir/x.log");
    ::testing::internal::CaptureStderr();
    // The parent folder does not exist, so a new log cannot be created. The kept line goes out
    // with a plain line feed, not the CR LF of the file.
    EXPECT_EQ(failing.Open(missing.c_str(), true, 7, false), E_FAIL);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "kept line\n");

    // A disabled log drops them, and keeps nothing afterwards.
    const fs::path off = kzr_test::TestHome() / "early-off.log";
    CAppLog disabled;
    disabled.PrintW(u"dropped");
    ASSERT_EQ(disabled.Open(nullptr, false, 0, false), S_OK);
    disabled.PrintW(u"dropped too");
    // Enabled again, the log has neither the line from before the disabled Open nor the one from
    // after it.
    ASSERT_EQ(disabled.Open(kzr_test::ToU16(off).c_str(), true, 7, false), S_OK);
    EXPECT_EQ(kzr_test::ReadFileBytes(off).find("dropped"), std::string::npos);

    // The shared log gives up whatever it kept so far, so later tests do not meet it.
    BootLog().Open(nullptr, false, 0, false);
}

TEST(AppLog, LongLinesAreCutButStillEnded)
{
    const fs::path file = kzr_test::TestHome() / "long.log";
    CAppLog log;
    ASSERT_EQ(log.Open(kzr_test::ToU16(file).c_str(), true, 7, true), S_OK);
    // The header holds the real time here, so it is measured and cut off instead of compared.
    const std::string before = kzr_test::ReadFileBytes(file);
    std::u16string wide(9000, u'w');
    wide[8190] = 0xD83D; // a pair cut in the middle loses its first half
    wide[8191] = 0xDE00;
    log.PrintW(u"%s", wide.c_str());
    std::string narrow(8190, 'n');
    narrow += "\xE3\x83\xAC"; // a character cut in the middle is dropped whole
    log.Print("%s", narrow.c_str());
    const std::string text = kzr_test::ReadFileBytes(file).substr(before.size());
    // The wide cut falls between units 8190 and 8191, which leaves half a pair to drop; the narrow
    // one falls inside the three-byte character. Both end at 8190 characters plus the line end.
    EXPECT_EQ(text, std::string(8190, 'w') + "\r\n" + std::string(8190, 'n') + "\r\n");
}

TEST(AppLog, LocationsAndUnwritablePath)
{
    CAppLog log;
    // The folder is made first, as Open fails for a new log whose folder is missing.
    ASSERT_TRUE(platform::MakeDirectories(platform::AppDataFolder() + u"/oteran"));
    ASSERT_EQ(log.Open(u"kzrqj_boot.log", true, CAppLog::kLocationAppData, false), S_OK);
    EXPECT_EQ(log.GetPath(), platform::AppDataFolder() + u"/oteran/kzrqj_boot.log");
    EXPECT_TRUE(fs::exists(platform::ToNativePath(log.GetPath())));
    ASSERT_TRUE(platform::MakeDirectories(platform::DocumentsFolder()));
    ASSERT_EQ(log.Open(u"d.log", true, CAppLog::kLocationDocuments, false), S_OK);
    // Documents takes the bare name directly, while the application data location adds its
    // "oteran" folder.
    EXPECT_EQ(log.GetPath(), platform::DocumentsFolder() + u"/d.log");

    const std::u16string missing = kzr_test::ToU16(kzr_test::TestHome() / "no/such/dir/x.log");
    EXPECT_EQ(log.Open(missing.c_str(), true, 7, false), E_FAIL);
    // In append mode the missing folder does not fail Open; the error shows at the first print.
    ASSERT_EQ(log.Open(missing.c_str(), true, 7, true), S_OK);
    EXPECT_EQ(log.PrintW(u"lost"), E_FAIL);
}

TEST(AppLog, BootLogReceivesPlatformDiagnostics)
{
    const fs::path file = kzr_test::TestHome() / "boot.log";
    CAppLog& boot = BootLog();
    ASSERT_EQ(&boot, &BootLog());
    ASSERT_EQ(boot.Open(kzr_test::ToU16(file).c_str(), true, 7, true), S_OK);
    // Taken after Open, so the header and any lines kept earlier are left out of the comparison.
    const std::size_t before = kzr_test::ReadFileBytes(file).size();
    platform::ReportDiagnostic("settings file damaged");
    EXPECT_EQ(kzr_test::ReadFileBytes(file).substr(before), "settings file damaged\r\n");
    boot.Open(nullptr, false, 0, false);
}

} // namespace
