// The editor left alone: KZRQJ with the sample layout open on an X display
// (run under xvfb-run, on Mesa's software driver), nothing happening for
// 10 s. The processor time the whole process takes (all its threads, as a
// share of one core) and the frames it presents, against the screen's
// refresh rate: with "syncframe" on (the default) next to no processor time
// and no more frames than refreshes; with it off, frames back to back. Then
// with the pointer moving over the plan the whole time (xdotool): frames
// run, but never more than one a refresh. (Mesa's software driver does not
// wait for the refresh itself; the program paces its frames.)
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/bench_editor_idle [--program <KZRQJ>] [--seconds <n>]
//
// `--program` measures another build of the program the same way (the
// presents are counted by a library preloaded into it, bench/support/
// swap_counter.cpp). Each start gets fresh data and settings folders with
// the sample parts package and the sample layout.
#include <QGuiApplication>
#include <QScreen>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/child_home.h"
#include "core/app/app_settings.h"
#include "core/io/registry_settings.h"
#include "support/program_child.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string g_program = KZR_PROGRAM;
double g_seconds = 10.0;

struct Scenario {
    const char* name;
    bool syncFrame;
    bool pointerMoving;
};
constexpr Scenario kScenarios[] = {
    {"left alone,     syncframe on ", true, false},
    {"left alone,     syncframe off", false, false},
    {"pointer moving, syncframe on ", true, true},
};

std::vector<std::string> Environment(const fs::path& home)
{
    std::vector<std::string> env = kzr_bench::HomeEnvironment(home, {"LD_PRELOAD", "LIBGL_ALWAYS_SOFTWARE"});
    // Mesa's software driver, whatever the machine has.
    env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    return env;
}

// Starts argv[0] with `env`; its output goes nowhere when `quiet`.
pid_t Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool quiet = false)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const pid_t pid = kzr_test::SpawnChild(argv, env, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// One xdotool run that moves the pointer over the plan (left of the layout
// tools window) every 50 ms for `seconds`.
std::vector<std::string> PointerMoves(double seconds)
{
    std::vector<std::string> argv = {KZR_XDOTOOL};
    for (int i = 0; i < static_cast<int>(seconds * 20.0); ++i) {
        argv.insert(argv.end(), {"mousemove", std::to_string(120 + (i * 7) % 80), std::to_string(300 + (i * 13) % 400),
                                 "sleep", "0.05"});
    }
    return argv;
}

// The process's processor time so far (all threads), in seconds.
double CpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields 3..13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13 && fields >> field; ++i) {
    }
    fields >> utime >> stime;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool LogHas(const fs::path& log, const std::string& text)
{
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str().find(text) != std::string::npos;
}

struct IdleRun {
    bool ok = false;
    double cpuShare = 0.0; // of one core
    double framesPerSecond = 0.0;
};

// One start of the program with the sample layout.
IdleRun MeasureIdle(const fs::path& root, const Scenario& scenario, int run)
{
    const bool syncFrame = scenario.syncFrame;
    IdleRun result;
    const fs::path home = root / ("run" + std::to_string(run));
    fs::remove_all(home);
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    const fs::path packages = home / ".local/share/oteran/kzrqj";
    fs::create_directories(packages);
    const std::vector<std::string> env = Environment(home);
    const auto runTool = [&](const std::vector<std::string>& argv) {
        const pid_t pid = Run(argv, env, true);
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    const fs::path layout = home / "sample.kzrqj";
    if (!runTool({KZR_MAKE_PART_STORES, packages.string(), "40", "4"}) ||
        !runTool({KZR_MAKE_SAMPLE_LAYOUT, packages.string(), layout.string()}))
        return result;
    // "syncframe" in the child's settings (read at its start).
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    if (!RegWriteDword(kAppSettingsSubKey, u"syncframe", syncFrame ? 1 : 0))
        return result;

    const fs::path countFile = home / "swaps";
    {
        std::ofstream(countFile, std::ios::binary) << std::string(8, '\0');
    }
    const int fd = open(countFile.c_str(), O_RDWR);
    void* mapped = fd < 0 ? MAP_FAILED : mmap(nullptr, 8, PROT_READ, MAP_SHARED, fd, 0);
    if (fd >= 0)
        close(fd);
    if (mapped == MAP_FAILED)
        return result;
    const auto* swaps = static_cast<const std::atomic<std::uint64_t>*>(mapped);

    std::vector<std::string> childEnv = env;
    childEnv.push_back(std::string("LD_PRELOAD=") + KZR_SWAP_COUNTER);
    childEnv.push_back("KZR_SWAP_COUNT_FILE=" + countFile.string());
    const pid_t pid = Run({g_program, layout.string()}, childEnv);
    const fs::path log = home / ".local/share/oteran/kzrqj_boot.log";
    const auto start = Clock::now();
    bool opened = false;
    while (pid > 0 && !(opened = LogHas(log, "layout opened")) && Clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (opened) {
        // What the start-up left to do settles first.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const pid_t mover = scenario.pointerMoving ? Run(PointerMoves(g_seconds + 1.0), env) : -1;
        const double cpu0 = CpuSeconds(pid);
        const std::uint64_t frames0 = swaps->load();
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(g_seconds));
        const double cpu1 = CpuSeconds(pid);
        const std::uint64_t frames1 = swaps->load();
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        result.ok = cpu0 >= 0.0 && cpu1 >= 0.0;
        result.cpuShare = (cpu1 - cpu0) / wall;
        result.framesPerSecond = static_cast<double>(frames1 - frames0) / wall;
        if (mover > 0) {
            kill(mover, SIGKILL);
            waitpid(mover, nullptr, 0);
        }
    }
    munmap(mapped, 8);
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--program") == 0)
            g_program = argv[++i];
        else if (std::strcmp(argv[i], "--seconds") == 0)
            g_seconds = std::max(1.0, std::atof(argv[++i]));
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_editor_idle needs an X display: run it under xvfb-run\n");
        return 2;
    }
    double refreshRate = 0.0;
    {
        int qtArgc = 1;
        char name[] = "bench_editor_idle";
        char* qtArgv[] = {name, nullptr};
        QGuiApplication app(qtArgc, qtArgv);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            refreshRate = screen->refreshRate();
    }
    const fs::path root = fs::temp_directory_path() / ("kzr-idle-bench-" + std::to_string(getpid()));
    std::printf("%s, %.0f s idle with the sample layout open; the screen refreshes %.1f times a second\n",
                g_program.c_str(), g_seconds, refreshRate);
    int run = 0;
    bool allOk = true;
    for (int round = 0; round < 2; ++round)
        for (const Scenario& scenario : kScenarios) {
            const IdleRun r = MeasureIdle(root, scenario, run++);
            if (!r.ok) {
                std::printf("%s: the program did not open the layout\n", scenario.name);
                allOk = false;
                continue;
            }
            const bool idle = scenario.syncFrame && !scenario.pointerMoving;
            const bool withinRate = r.framesPerSecond <= refreshRate + 0.5;
            std::printf("%s: processor %5.1f %% of a core, %6.1f frames a second (%.2f x the refresh rate)",
                        scenario.name, 100.0 * r.cpuShare, r.framesPerSecond,
                        refreshRate > 0.0 ? r.framesPerSecond / refreshRate : 0.0);
            if (idle)
                std::printf("; at most 5 %% and no more frames than refreshes: %s",
                            r.cpuShare <= 0.05 && withinRate ? "yes" : "NO");
            else if (scenario.syncFrame)
                std::printf("; no more frames than refreshes: %s", withinRate ? "yes" : "NO");
            std::printf("\n");
            std::fflush(stdout);
        }
    fs::remove_all(root);
    return allOk ? 0 : 1;
}
