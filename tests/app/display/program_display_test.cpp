// The whole program on a real X display: it starts and shows its main
// window, runs its start-up to the end, takes a layout handed over by a
// second start (which exits 0), opens the layout on its command line, and
// keeps running after a damaged layout
// named on its command line. The program runs as a child process with this
// test's private home; what it did is read from its boot log.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/app/app_base.h"
#include "layout/document/core/app_documents.h"
#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "support/program_child.h"
#include "support/test_home.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using kzr_test::BootLogPath;
using kzr_test::ReadBootLog;
using kzr_test::WaitForLog;

pid_t Start(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string program = KZR_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// The exit status, or -1000 when the process did not end in time.
int WaitForExit(pid_t pid, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1000;
}

bool IsRunning(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

class Program {
public:
    explicit Program(const std::vector<std::string>& args = {}) : m_pid(Start(args)) {}
    ~Program()
    {
        if (m_pid > 0 && IsRunning(m_pid)) {
            kill(m_pid, SIGTERM);
            if (WaitForExit(m_pid, 5000) == -1000) {
                kill(m_pid, SIGKILL);
                WaitForExit(m_pid, 5000);
            }
        }
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid;
};

fs::path WriteFile(const char* name, const std::string& bytes)
{
    fs::path p = kzr_test::TestHome() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

// A layout file written by the program's own writer.
fs::path WriteLayout(const char* name)
{
    CKZRDocument::RegisterWithApp();
    CKZRDocument* doc = NewDocument(*CAppBase::Get());
    const fs::path path = kzr_test::TestHome() / name;
    const bool ok = doc && SaveLayoutFile(*doc, path.u16string()) == S_OK;
    CAppBase::DestroyInstance();
    return ok ? path : fs::path();
}

TEST(ProgramDisplay, StartsShowsItsMainWindowAndCompletesTheStartUp)
{
    fs::remove(BootLogPath());
    Program program;
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(WaitForLog("main window shown")) << ReadBootLog();
    EXPECT_EQ(ReadBootLog().find("(hidden)"), std::string::npos);
    ASSERT_TRUE(WaitForLog("QJ AppInit2 OK")) << ReadBootLog();
    const std::string log = ReadBootLog();
    // Built slots are filled.
    EXPECT_EQ(log.find("service slot empty: cloud session"), std::string::npos);
    EXPECT_EQ(log.find("service slot empty: server list"), std::string::npos);
    EXPECT_EQ(log.find("service slot empty: shader sources"), std::string::npos);
    EXPECT_EQ(log.find("service slot empty: main window"), std::string::npos);
    EXPECT_TRUE(IsRunning(program.pid()));
}

TEST(ProgramDisplay, OpensTheLayoutGivenOnItsCommandLine)
{
    fs::remove(BootLogPath());
    const fs::path layout = WriteLayout("first start.kzrqj");
    ASSERT_FALSE(layout.empty());
    Program program({layout.string()});
    ASSERT_TRUE(WaitForLog("layout opened " + layout.string())) << ReadBootLog();
    EXPECT_TRUE(IsRunning(program.pid()));
}

TEST(ProgramDisplay, SecondStartHandsItsLayoutToTheFirstAndExitsZero)
{
    fs::remove(BootLogPath());
    Program first;
    ASSERT_TRUE(WaitForLog("QJ AppInit2 OK")) << ReadBootLog();
    const fs::path layout = WriteLayout("second start.kzrqj");
    ASSERT_FALSE(layout.empty());
    const pid_t second = Start({layout.string()});
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitForExit(second, kzr_test::kChildPatienceMs), 0);
    ASSERT_TRUE(WaitForLog("hand-over queued " + layout.string())) << ReadBootLog();
    EXPECT_TRUE(WaitForLog("layout opened " + layout.string())) << ReadBootLog();
    EXPECT_TRUE(IsRunning(first.pid()));
}

// A hand-over that arrives while the first instance is still starting is
// kept until its start-up is complete, not dropped.
TEST(ProgramDisplay, HandOverDuringTheFirstStartUpIsOpenedAfterIt)
{
    fs::remove(BootLogPath());
    const fs::path layout = WriteLayout("early.kzrqj");
    ASSERT_FALSE(layout.empty());
    Program first;
    ASSERT_TRUE(WaitForLog("System version")) << ReadBootLog();
    const pid_t second = Start({layout.string()});
    EXPECT_EQ(WaitForExit(second, kzr_test::kChildPatienceMs), 0);
    ASSERT_TRUE(WaitForLog("layout opened " + layout.string())) << ReadBootLog();
    const std::string log = ReadBootLog();
    EXPECT_LT(log.find("QJ AppInit2 OK"), log.find("layout opened"));
}

TEST(ProgramDisplay, DamagedLayoutOnTheCommandLineShowsItsMessageAndKeepsRunning)
{
    fs::remove(BootLogPath());
    const fs::path layout = WriteFile("damaged.kzrqj", std::string(64, '\x7f'));
    Program program({layout.string()});
    ASSERT_TRUE(WaitForLog("QJ AppInit2 OK")) << ReadBootLog();
    ASSERT_TRUE(WaitForLog("status: レイアウトファイル")) << ReadBootLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(IsRunning(program.pid()));
}

// The desktop's end (logout: SIGHUP, shutdown: SIGTERM) never waits on a
// dialog: with the failure message of a damaged layout open, the program
// still ends within seconds, through its own shutdown.
TEST(ProgramDisplay, EndByTheDesktopDoesNotWaitOnAnOpenDialog)
{
    const fs::path layout = WriteFile("damaged for end.kzrqj", std::string(64, '\x7f'));
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        fs::remove(BootLogPath());
        Program program({layout.string()});
        ASSERT_TRUE(WaitForLog("open layout failed")) << ReadBootLog();
        // The message is up and waits for the user.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(IsRunning(program.pid()));
        kill(program.pid(), sig);
        // A dialog that held the end would hold it for good: any bound
        // proves it did not, and a generous one holds on a loaded machine.
        EXPECT_EQ(WaitForExit(program.pid(), kzr_test::kChildPatienceMs), 0) << ReadBootLog();
        const std::string log = ReadBootLog();
        EXPECT_NE(log.find("end requested by the desktop"), std::string::npos) << log;
        EXPECT_NE(log.find("loop ret"), std::string::npos) << log;
    }
}

} // namespace
