// The whole program when its display goes away under it (the desktop
// session ends, a remote display drops): the test starts an X server of
// its own, the program on it with the sample layout, makes an edit there
// (select everything, delete it) and ends the server. The layout's unsaved
// change goes to its recovery copy, and the program ends with a status that
// says so, not with a crash.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/program_child.h"
#include "support/run_program.h"
#include "support/test_home.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using kzr_test::BootLogPath;
using kzr_test::ReadBootLog;
using kzr_test::SpawnChild;
using kzr_test::WaitFor;
using kzr_test::WaitForLog;

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// This process's environment with DISPLAY set to the test's own server.
std::vector<std::string> EnvironmentOn(const std::string& display)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0 && std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(*e);
    env.push_back("DISPLAY=" + display);
    env.push_back("QT_QPA_PLATFORM=xcb");
    return env;
}

// The exit as waitpid gives it, or nothing when the process did not end in
// time.
std::optional<int> WaitForEnd(pid_t pid, int ms)
{
    std::optional<int> status;
    WaitFor(
        [&] {
            int s = 0;
            if (waitpid(pid, &s, WNOHANG) == pid)
                status = s;
            return status.has_value();
        },
        ms);
    return status;
}

void End(pid_t pid)
{
    if (pid <= 0 || kill(pid, 0) != 0)
        return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// An X server on a display no other holds (it picks the number itself and
// writes it to a pipe).
struct OwnXServer {
    pid_t pid = -1;
    std::string display;

    bool Start()
    {
        int ends[2];
        if (pipe(ends) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        pid = SpawnChild(
            {KZR_XVFB, "-displayfd", "3", "-screen", "0", "1280x1024x24", "-dpi", "96", "-nolisten", "tcp"}, {},
            &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        std::string number;
        char c = 0;
        while (read(ends[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ends[0]);
        if (pid <= 0 || number.empty())
            return false;
        display = ":" + number;
        return true;
    }
    ~OwnXServer() { End(pid); }
};

TEST(DisplayLoss, UnsavedLayoutGoesToItsRecoveryCopyAndTheProgramEndsWithoutACrash)
{
    ASSERT_TRUE(*KZR_XVFB && *KZR_XDOTOOL) << "Xvfb and xdotool are needed (scripts/install-deps.sh)";
    // The sample parts in the user's package folder, and the sample layout.
    const fs::path packages = fs::path(std::getenv("XDG_DATA_HOME")) / "oteran" / "kzrqj";
    fs::create_directories(packages);
    ASSERT_EQ(kzr_test::RunProgram({KZR_MAKE_PART_STORES, packages.string(), "40", "4"}, 120000).status, 0);
    const fs::path layout = kzr_test::TestHome() / "display loss.kzrqj";
    ASSERT_EQ(kzr_test::RunProgram({KZR_MAKE_SAMPLE_LAYOUT, packages.string(), layout.string()}, 120000).status, 0);
    const fs::path copy = kzr_test::TestHome() / "display loss.recovery.kzrqj";
    fs::remove(copy);
    fs::remove(BootLogPath());

    OwnXServer server;
    ASSERT_TRUE(server.Start());
    const std::vector<std::string> env = EnvironmentOn(server.display);
    const pid_t program = SpawnChild({KZR_PROGRAM, layout.string()}, env);
    ASSERT_GT(program, 0);
    struct Ender {
        pid_t pid;
        ~Ender() { End(pid); }
    } ender{program};
    ASSERT_TRUE(WaitForLog("layout opened " + layout.string())) << ReadBootLog();
    // The main window, named after the layout it shows.
    const auto xdotoolOutput = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/usr/bin/env", "DISPLAY=" + server.display, KZR_XDOTOOL};
        argv.insert(argv.end(), args.begin(), args.end());
        const kzr_test::ProgramRun run = kzr_test::RunProgram(argv);
        return run.status == 0 ? run.output : std::string();
    };
    std::string mainWindow;
    ASSERT_TRUE(WaitFor([&] {
        mainWindow = xdotoolOutput({"search", "--name", "^display loss"});
        mainWindow = mainWindow.substr(0, mainWindow.find('\n'));
        return !mainWindow.empty();
    })) << "no window is named after the layout";

    // Everything selected and deleted: an edit not saved. The plan fills the
    // middle of the screen.
    const auto xdotool = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {KZR_XDOTOOL};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = SpawnChild(argv, env);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitForEnd(pid, kzr_test::kChildPatienceMs).has_value());
        Sleep(500);
    };
    xdotool({"mousemove", "900", "700"});
    xdotool({"click", "1"});
    xdotool({"key", "ctrl+a"});
    xdotool({"key", "Delete"});
    // A new layout after them, which names the main window anew: the
    // program takes the keys in order, so the edit was made once the name
    // changed, however loaded the machine.
    xdotool({"key", "ctrl+n"});
    ASSERT_TRUE(WaitFor([&] {
        const std::string name = xdotoolOutput({"getwindowname", mainWindow});
        return !name.empty() && name.find("display loss") == std::string::npos;
    })) << "the keys did not reach the program\n"
        << ReadBootLog();
    ASSERT_FALSE(fs::exists(copy));

    kill(server.pid, SIGTERM);
    const std::optional<int> status = WaitForEnd(program, kzr_test::kChildPatienceMs);
    ASSERT_TRUE(status.has_value()) << "the program did not end after its display went away\n" << ReadBootLog();
    ender.pid = -1;
    EXPECT_FALSE(WIFSIGNALED(*status)) << "ended by signal " << WTERMSIG(*status) << "\n" << ReadBootLog();
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_NE(WEXITSTATUS(*status), 0);
    const std::string log = ReadBootLog();
    EXPECT_NE(log.find("the display went away"), std::string::npos) << log;
    EXPECT_NE(log.find("recovery copy written " + copy.string()), std::string::npos) << log;
    ASSERT_TRUE(fs::exists(copy)) << log;
    EXPECT_GT(fs::file_size(copy), 0u);
}

} // namespace
