// Programs started with posix_spawn.
#include "platform/system/process.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

bool StartProgram(const std::vector<std::string>& argv, bool detached, int* pid)
{
    // Emptiness is tested before argv[0] is read. A bare name such as "ls" is refused, since
    // posix_spawn would look for it in the current folder.
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/')
        return false;
    struct stat info {};
    if (stat(argv[0].c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(argv[0].c_str(), X_OK) != 0)
        return false;
    // These pointers borrow the strings in argv, so argv must stay unchanged until the spawn call
    // returns.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A new program inherits blocked and ignored signals. Clearing the mask and restoring the
    // default actions lets the child be ended by SIGTERM even where this process blocks or ignores
    // it.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (detached)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes, flags);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    pid_t child = -1;
    // posix_spawn returns the error number itself, and child holds a valid id only when that is 0.
    const int rc = posix_spawn(&child, argv[0].c_str(), nullptr, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
        return false;
    if (pid)
        *pid = child;
    // The thread below takes the exit status, so WaitProgram on a detached id can find no child
    // left and return false.
    if (detached) {
        // Nobody waits for it; this thread collects its exit status so it
        // does not linger as a zombie while we run.
        std::thread([child] {
            int status = 0;
            waitpid(child, &status, 0);
        }).detach();
    }
    return true;
}

bool WaitProgram(int pid, int timeoutMs, int& exitCode)
{
    // waitpid reads 0 and negative ids as groups of children and could collect the wrong one.
    if (pid <= 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        // With WNOHANG a child still running gives 0 and the loop polls on; with 0 the call blocks
        // until the child ends.
        const pid_t done = waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (done == pid) {
            // An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            return true;
        }
        if (done < 0)
            return false;
        // Tested after waitpid, so a timeout of 0 still checks once.
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int CurrentProcessId()
{
    return static_cast<int>(getpid());
}

std::string ProcessProgramFile(int pid)
{
    if (pid <= 0)
        return {};
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", pid);
    char buffer[4096];
    const ssize_t n = readlink(link, buffer, sizeof buffer);
    // readlink cuts a long path silently, so a full buffer counts as failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer)
        return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

namespace {

// Running, sleeping or stopped; false for a zombie or no process.
bool ProcessRuns(int pid)
{
    // Signal 0 only tests for existence; EPERM means the process exists but belongs to someone
    // else.
    if (kill(pid, 0) != 0 && errno != EPERM)
        return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    std::ifstream stat(path);
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // "pid (name) S ...": the state follows the last ')'.
    const std::size_t close = line.rfind(')');
    // In "42 (a) b) Z 1" the last ')' is followed by a space, then the state Z. A line that can't
    // be parsed counts as running.
    return close == std::string::npos || close + 2 >= line.size() || (line[close + 2] != 'Z' && line[close + 2] != 'X');
}

} // namespace

bool WaitProcessGone(int pid, int timeoutMs)
{
    if (pid <= 0)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ProcessRuns(pid)) {
        // Unlike in WaitProgram, a negative timeout gives up after the first check.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace platform
