#pragma once
// The whole program as a child process of a test: its boot log, waits with
// a generous bound that end as soon as their condition holds, and starting
// it (or a tool beside it) with a given environment.
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kzr_test {

// Generous: a sanitized build on a machine loaded twice over takes 10 s
// and more to start, and 40 s and more for a frame that draws a plan or a
// run for the first time with the software GL driver. A test that passes
// stops waiting as soon as the thing happened.
constexpr int kChildPatienceMs = 300000;

inline std::filesystem::path BootLogPath()
{
    return std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "oteran" / "kzrqj_boot.log";
}

inline std::string ReadBootLog()
{
    std::ifstream in(BootLogPath());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool WaitFor(const std::function<bool()>& done, int ms = kChildPatienceMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

inline bool WaitForLog(const std::string& text, int ms = kChildPatienceMs)
{
    return WaitFor([&] { return ReadBootLog().find(text) != std::string::npos; }, ms);
}

// Starts argv[0] with `env` (this process's environment when empty);
// -1 when it could not be started.
inline pid_t SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                        const posix_spawn_file_actions_t* actions = nullptr)
{
    std::vector<char*> args, vars;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& v : env)
        vars.push_back(const_cast<char*>(v.c_str()));
    vars.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, args[0], actions, nullptr, args.data(), env.empty() ? environ : vars.data()) == 0 ? pid
                                                                                                               : -1;
}

} // namespace kzr_test
