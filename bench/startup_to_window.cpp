// Cold start of KZRQJ to its main window shown, against a bare Qt program
// that shows a window of the same size (the toolkit's own start-up cost),
// interleaved. Each KZRQJ start gets fresh data and settings folders (a
// first start on the machine). Needs a display: run under
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/bench_startup_to_window
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/support/child_home.h"

// Starts a program in an empty home folder of its own, waits until it reports its window, then
// kills it and returns the time taken. The benchmark does this for the peer and then for KZRQJ in
// every iteration, so each ratio comes from two starts close together. One failed start ends the
// measurement. All homes lie under a single temporary folder that is removed at the end.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Set by the benchmark before the first TimeStart; the process id in its name keeps two runs at
// once apart.
fs::path g_root;

// Seconds from spawn until the child reports its window: KZRQJ in its boot
// log, the peer on stdout. -1 on failure.
double TimeStart(const std::string& program, bool peer, int run)
{
    const fs::path home = g_root / ("run" + std::to_string(run) + (peer ? "p" : "k"));
    fs::remove_all(home);
    fs::create_directories(home / "runtime");
    // The XDG rules want the runtime folder open to its owner alone.
    fs::permissions(home / "runtime", fs::perms::owner_all);
    std::vector<std::string> env = kzr_bench::HomeEnvironment(home);
    // envp points into these strings, so env must stay alive and unchanged until the spawn.
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string prog = program;
    char* argv[] = {prog.data(), nullptr};

    int pipefd[2];
    if (pipe(pipefd) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    // Read before the spawn, so creating the process counts as part of the start.
    const auto start = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // With our copy of the write end closed, only the child's side keeps the pipe open.
    close(pipefd[1]);
    if (rc != 0) {
        close(pipefd[0]);
        return -1;
    }
    double seconds = -1;
    const fs::path log = home / ".local/share/oteran/kzrqj_boot.log";
    std::string out;
    while (Clock::now() - start < std::chrono::seconds(20)) {
        bool shown = false;
        if (peer) {
            pollfd p{pipefd[0], POLLIN, 0};
            if (poll(&p, 1, 1) > 0) {
                char buffer[256];
                ssize_t n = read(pipefd[0], buffer, sizeof buffer);
                // Collected over all reads, as the message may arrive split between two of them.
                if (n > 0)
                    out.append(buffer, static_cast<std::size_t>(n));
            }
            shown = out.find("main window shown") != std::string::npos;
        } else {
            // Read again from the start each time. Until the program creates its log the text is
            // empty, and the loop simply tries again after half a millisecond.
            std::ifstream in(log);
            std::stringstream s;
            s << in.rdbuf();
            shown = s.str().find("main window shown") != std::string::npos;
            if (!shown)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (shown) {
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            break;
        }
    }
    close(pipefd[0]);
    // Also reached when the 20 seconds run out. SIGKILL can't be caught, so the wait below ends,
    // and it clears away the dead child before the next start.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return seconds;
}

void BM_ColdStartToMainWindow(benchmark::State& state)
{
    g_root = fs::temp_directory_path() / ("kzr-start-bench-" + std::to_string(getpid()));
    std::vector<double> ratios, kzrqj, peer;
    int run = 0;
    for (auto _ : state) {
        // Both starts share a run number but not a folder: run 0 uses "run0p" and "run0k".
        const double p = TimeStart(KZR_PEER, true, run);
        const double k = TimeStart(KZR_PROGRAM, false, run);
        ++run;
        if (k < 0 || p < 0) {
            state.SkipWithError("a program did not show its window (is there a display?)");
            break;
        }
        state.SetIterationTime(k);
        kzrqj.push_back(k);
        peer.push_back(p);
        ratios.push_back(k / p);
    }
    fs::remove_all(g_root);
    if (ratios.empty())
        return;
    // Takes its list by value, so sorting leaves the caller's order alone. With 15 starts the
    // median is element 7, the eighth smallest.
    auto stats = [](std::vector<double> v, double& mn, double& md, double& mx) {
        std::sort(v.begin(), v.end());
        mn = v.front();
        md = v[v.size() / 2];
        mx = v.back();
    };
    double mn, md, mx;
    stats(kzrqj, mn, md, mx);
    state.counters["kzrqj_min_s"] = mn;
    state.counters["kzrqj_median_s"] = md;
    state.counters["kzrqj_max_s"] = mx;
    stats(peer, mn, md, mx);
    state.counters["peer_median_s"] = md;
    stats(ratios, mn, md, mx);
    state.counters["ratio_min"] = mn;
    state.counters["ratio_median"] = md;
    state.counters["ratio_max"] = mx;
}
BENCHMARK(BM_ColdStartToMainWindow)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
