// Runs the fuzz targets without libFuzzer, for a compiler or a build that
// has none (the sanitizer build of CI): every file of the given folders
// first, then inputs made from them by a fixed sequence of mutations, until
// a count or a time is reached.
//
//   fuzz_replay <target> [options] <folder or file>...
//     --mutations N     inputs made from the files (default 20000)
//     --max-seconds S   stop making inputs after S seconds (default 10)
//     --seed N          the mutation sequence (default 1)
//     --crash-dir DIR   where the input of a crash is written (default .)
//   fuzz_replay --help  prints this use and the targets
//
// A target that crashes (a sanitizer report, an abort, a trap) ends the run
// with its input written to <crash-dir>/crash-<target>-<n> and, when it is
// small, printed in hex; the exit status is then not 0.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define KZR_REPLAY_HAS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KZR_REPLAY_HAS_SANITIZER 1
#endif
#endif
#ifdef KZR_REPLAY_HAS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

#include "fuzz/replay_targets.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// [SECTION] The input of a crash

// What the crash handlers write: set before every input, read only there.
const Bytes* g_current = nullptr;
char g_crashPath[4096] = {};

void WriteCurrentInput()
{
    static volatile std::sig_atomic_t written = 0;
    if (written || !g_current || !g_crashPath[0])
        return;
    written = 1;
    const int fd = ::open(g_crashPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        std::size_t done = 0;
        while (done < g_current->size()) {
            const ssize_t n = ::write(fd, g_current->data() + done, g_current->size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    static const char kSaid[] = "fuzz_replay: the input of the crash is in ";
    [[maybe_unused]] ssize_t ignored = ::write(2, kSaid, sizeof kSaid - 1);
    ignored = ::write(2, g_crashPath, std::strlen(g_crashPath));
    ignored = ::write(2, "\n", 1);
    // Small inputs go into the log too, for a CI run whose files are gone.
    if (g_current->size() <= 4096) {
        static const char kHex[] = "0123456789abcdef";
        char line[2 * 64 + 1];
        for (std::size_t at = 0; at < g_current->size(); at += 64) {
            std::size_t n = 0;
            for (std::size_t i = at; i < std::min(g_current->size(), at + 64); ++i) {
                line[n++] = kHex[(*g_current)[i] >> 4];
                line[n++] = kHex[(*g_current)[i] & 15];
            }
            line[n++] = '\n';
            ignored = ::write(2, line, n);
        }
    }
}

void OnSignal(int signal)
{
    WriteCurrentInput();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void InstallCrashHandlers()
{
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(signal, OnSignal);
#ifdef KZR_REPLAY_HAS_SANITIZER
    __sanitizer_set_death_callback(WriteCurrentInput);
#endif
}

// [SECTION] Mutations

// Inputs made from the files by a fixed sequence: bit flips, bytes and
// words set to values readers treat specially, pieces erased, repeated,
// inserted from another file or cut off.
class Mutator {
public:
    Mutator(const std::vector<Bytes>& files, std::uint64_t seed) : m_files(files), m_random(seed) {}

    Bytes Next()
    {
        Bytes bytes = m_files[Below(m_files.size())];
        const int steps = 1 + static_cast<int>(Below(4));
        for (int i = 0; i < steps; ++i)
            Mutate(bytes);
        return bytes;
    }

private:
    std::size_t Below(std::size_t n) { return n ? static_cast<std::size_t>(m_random() % n) : 0; }

    void Mutate(Bytes& bytes)
    {
        static const std::uint32_t kValues[] = {0,          1,          0x7F,       0x80,       0xFF,
                                                0x7FFF,     0xFFFF,     0x10000,    0x7FFFFFFF, 0x80000000,
                                                0xFFFFFFFF, 0xFFFFFFFE, 0x40000000, 4096,       65536};
        if (bytes.empty()) {
            bytes.push_back(static_cast<std::uint8_t>(m_random()));
            return;
        }
        const std::size_t at = Below(bytes.size());
        switch (Below(8)) {
        case 0:
            bytes[at] ^= static_cast<std::uint8_t>(1u << Below(8));
            break;
        case 1:
            bytes[at] = static_cast<std::uint8_t>(m_random());
            break;
        case 2: { // a little-endian word, often a count or a length
            const std::uint32_t value = kValues[Below(std::size(kValues))];
            const std::size_t place = at & ~std::size_t(3);
            for (std::size_t i = 0; i < 4 && place + i < bytes.size(); ++i)
                bytes[place + i] = static_cast<std::uint8_t>(value >> (8 * i));
            break;
        }
        case 3: { // a word made a little larger or smaller
            const std::size_t place = at & ~std::size_t(3);
            if (place + 4 > bytes.size())
                break;
            std::uint32_t value = 0;
            for (std::size_t i = 0; i < 4; ++i)
                value |= std::uint32_t(bytes[place + i]) << (8 * i);
            value += static_cast<std::uint32_t>(static_cast<int>(Below(33)) - 16);
            for (std::size_t i = 0; i < 4; ++i)
                bytes[place + i] = static_cast<std::uint8_t>(value >> (8 * i));
            break;
        }
        case 4: // erase a piece
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 1 + Below(64))));
            break;
        case 5: { // repeat a piece
            const std::size_t n = std::min(bytes.size() - at, 1 + Below(64));
            const Bytes piece(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
            break;
        }
        case 6: { // a piece of another file
            const Bytes& other = m_files[Below(m_files.size())];
            if (other.empty())
                break;
            const std::size_t from = Below(other.size());
            const std::size_t n = std::min(other.size() - from, 1 + Below(256));
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         other.begin() + static_cast<std::ptrdiff_t>(from),
                         other.begin() + static_cast<std::ptrdiff_t>(from + n));
            break;
        }
        default: // cut off
            bytes.resize(at);
            break;
        }
        // Inputs stay below the size libFuzzer would try.
        if (bytes.size() > (1u << 20))
            bytes.resize(1u << 20);
    }

    const std::vector<Bytes>& m_files;
    std::mt19937_64 m_random;
};

// [SECTION] The run

struct Options {
    bool help = false;
    std::string target;
    std::vector<std::string> inputs;
    long mutations = 20000;
    double maxSeconds = 10.0;
    std::uint64_t seed = 1;
    std::string crashDir = ".";
};

// As every program of the build reads its command line: --help or -h
// anywhere asks for the use before anything else is looked at, and any
// other word starting with '-' that is not an option here is refused.
bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return true;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "fuzz_replay: %s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--mutations" || arg == "--max-seconds" || arg == "--seed" || arg == "--crash-dir") {
            const char* v = value(argv[i]);
            if (!v)
                return false;
            char* end = nullptr;
            if (arg == "--crash-dir") {
                options.crashDir = v;
                continue;
            }
            if (arg == "--max-seconds")
                options.maxSeconds = std::strtod(v, &end);
            else if (arg == "--mutations")
                options.mutations = std::strtol(v, &end, 10);
            else
                options.seed = std::strtoull(v, &end, 10);
            if (!end || *end || end == v) {
                std::fprintf(stderr, "fuzz_replay: %s: not a number: %s\n", argv[i - 1], v);
                return false;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "fuzz_replay: unknown option %s\n", argv[i]);
            return false;
        } else if (options.target.empty()) {
            options.target = arg;
        } else {
            options.inputs.emplace_back(arg);
        }
    }
    return !options.target.empty();
}

bool ReadInputs(const std::vector<std::string>& inputs, std::vector<Bytes>& files, std::vector<std::string>& names)
{
    std::vector<fs::path> paths;
    for (const std::string& input : inputs) {
        std::error_code error;
        if (fs::is_directory(input, error)) {
            for (const auto& entry : fs::directory_iterator(input, error))
                if (entry.is_regular_file())
                    paths.push_back(entry.path());
        } else if (fs::is_regular_file(input, error)) {
            paths.emplace_back(input);
        } else {
            std::fprintf(stderr, "fuzz_replay: no such file or folder: %s\n", input.c_str());
            return false;
        }
    }
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        std::ifstream in(path, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "fuzz_replay: cannot read %s\n", path.c_str());
            return false;
        }
        names.push_back(path.string());
    }
    return true;
}

// The use, on standard output when asked for (--help), else on standard
// error with a refused command line.
void PrintUsage(std::FILE* to)
{
    std::fprintf(to, "usage: fuzz_replay <target> [--mutations N] [--max-seconds S] [--seed N] "
                     "[--crash-dir DIR] <folder or file>...\n"
                     "Runs a fuzz target over every file of the folders, then over inputs made from them.\n"
                     "  --mutations N     inputs made from the files (default 20000)\n"
                     "  --max-seconds S   stop making inputs after S seconds (default 10)\n"
                     "  --seed N          the mutation sequence (default 1)\n"
                     "  --crash-dir DIR   where the input of a crash is written (default .)\n"
                     "  --help            this text\n"
                     "targets:");
    for (const ReplayTarget& t : ReplayTargets())
        std::fprintf(to, " %s", t.name);
    std::fprintf(to, "\n");
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage(stderr);
        return 2;
    }
    if (options.help) {
        PrintUsage(stdout);
        return 0;
    }
    const ReplayTarget* target = FindReplayTarget(options.target);
    if (!target) {
        std::fprintf(stderr, "fuzz_replay: no target %s\n", options.target.c_str());
        return 2;
    }
    std::vector<Bytes> files;
    std::vector<std::string> names;
    if (!ReadInputs(options.inputs, files, names))
        return 2;
    if (files.empty()) {
        std::fprintf(stderr, "fuzz_replay: %s: no input files\n", target->name);
        return 2;
    }
    std::error_code error;
    fs::create_directories(options.crashDir, error);
    InstallCrashHandlers();
    if (target->initialize) {
        int fakeArgc = 1;
        char** fakeArgv = argv;
        target->initialize(&fakeArgc, &fakeArgv);
    }

    long run = 0;
    auto runOne = [&](const Bytes& input) {
        std::snprintf(g_crashPath, sizeof g_crashPath, "%s/crash-%s-%ld", options.crashDir.c_str(), target->name, run);
        g_current = &input;
        // libFuzzer hands a pointer to exactly the input's bytes.
        const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[input.size() ? input.size() : 1]);
        std::copy(input.begin(), input.end(), copy.get());
        target->testOneInput(copy.get(), input.size());
        g_current = nullptr;
        ++run;
    };
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < files.size(); ++i)
        runOne(files[i]);
    const long seeds = run;
    Mutator mutator(files, options.seed);
    long made = 0;
    for (; made < options.mutations; ++made) {
        if ((made & 15) == 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= options.maxSeconds)
            break;
        runOne(mutator.Next());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("fuzz_replay %s: %ld files and %ld made inputs in %.1f s (%.0f inputs/s), no crash\n", target->name,
                seeds, made, seconds, seconds > 0 ? double(run) / seconds : 0.0);
    return 0;
}
