// The start-up's boot log: the last start's log is kept beside the new one,
// and lines of the hand-written settings file that were left out are named.
#include "app/startup_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/app/user_settings_file.h"
#include "core/base/app_log.h"
#include "platform/encoding/utf.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as written. A missing file yields an empty string, so a comparison
// with expected text fails instead of throwing.
std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(StartUpBootLog, TheLastStartsLogIsKeptAsDotOne)
{
    const fs::path folder = kzr_test::TestHome() / ".local/share/oteran";
    fs::create_directories(folder);
    // Each temporary stream closes at the end of its statement, so the text is on disk before the
    // start-up code opens the folder.
    std::ofstream(folder / "kzrqj_boot.log.1") << "two starts ago\n";
    std::ofstream(folder / "kzrqj_boot.log") << "update handed over\n";
    const fs::path conf = platform::Utf16ToUtf8(UserSettingsFilePath());
    fs::create_directories(conf.parent_path());
    std::ofstream(conf) << "NetProxy = direct\nNetUpdateUrl = https://x.test/\n";

    // The old .1 text must be gone, not appended to, since the check below compares the whole
    // file.
    ASSERT_TRUE(OpenDataFolderAndBootLog());
    BootLog().Print("this start");

    EXPECT_EQ(Read(folder / "kzrqj_boot.log.1"), "update handed over\n");
    const std::string log = Read(folder / "kzrqj_boot.log");
    EXPECT_EQ(log.find("update handed over"), std::string::npos) << log;
    EXPECT_NE(log.find("this start"), std::string::npos) << log;
    EXPECT_NE(log.find("kzrqj.conf: line 2: unknown setting NetUpdateUrl"), std::string::npos) << log;
}

} // namespace
