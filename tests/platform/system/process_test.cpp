// Starting programs by argv: arguments arrive as given, never through a
// shell; missing or non-executable files start nothing.
#include "platform/system/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "support/test_home.h"

namespace {

// The shell takes "sh" as $0, the odd text as $1 and the marker path as $2. The script only prints
// $1 into $2, so the file holds the text exactly if both arrived whole and unexpanded.
TEST(Process, ArgumentsArriveAsGivenAndTheExitCodeComesBack)
{
    const std::filesystem::path marker = kzr_test::TestHome() / "marker;touch injected";
    int pid = 0;
    ASSERT_TRUE(platform::StartProgram(
        {"/bin/sh", "-c", "printf %s \"$1\" > \"$2\"; exit 7", "sh", "a b;$(x)", marker.string()}, false, &pid));
    int code = -1;
    ASSERT_TRUE(platform::WaitProgram(pid, 5000, code));
    EXPECT_EQ(code, 7);
    std::ifstream in(marker);
    // The extra parentheses keep this from being read as a function declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "a b;$(x)");
    EXPECT_FALSE(std::filesystem::exists(kzr_test::TestHome() / "injected"));
}

TEST(Process, WaitEndsAtItsLimit)
{
    int pid = 0;
    ASSERT_TRUE(platform::StartProgram({"/bin/sleep", "5"}, false, &pid));
    int code = 0;
    // Running out of time leaves the child alive and still to be waited for; the second wait below
    // collects it after the kill.
    EXPECT_FALSE(platform::WaitProgram(pid, 50, code));
    kill(pid, SIGKILL);
    ASSERT_TRUE(platform::WaitProgram(pid, 5000, code));
    // Death by a signal is reported the way a shell does it: 128 + 9 = 137 for SIGKILL.
    EXPECT_EQ(code, 128 + SIGKILL);
}

TEST(Process, NothingStartsFromAMissingOrPlainFileOrARelativeName)
{
    const std::filesystem::path plain = kzr_test::TestHome() / "QJUpdate";
    std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
    chmod(plain.c_str(), 0644);
    for (const std::string& path : {(kzr_test::TestHome() / "missing").string(), plain.string(), std::string("sh"),
                                    kzr_test::TestHome().string()}) {
        // A value no call would return, to show that a refused start leaves the caller's pid
        // untouched.
        int pid = -5;
        EXPECT_FALSE(platform::StartProgram({path}, true, &pid)) << path;
        EXPECT_EQ(pid, -5);
    }
    EXPECT_FALSE(platform::StartProgram({}, false, nullptr));
}

} // namespace
