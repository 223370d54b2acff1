// Shared main of every test executable.
//
// Each test gets its own fresh HOME and XDG folders inside the build tree:
// nothing a test writes reaches the real home folder or /tmp, tests running
// in parallel never see each other's settings or files, and no test sees
// what an earlier test of the same process left behind, so a test binary
// passes whether ctest runs its tests one by one or it is run directly.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options();
#endif

namespace {

std::filesystem::path g_processHome; // run-XXXXXX: one per test process
std::filesystem::path g_home;        // the folders of the running test
std::filesystem::path g_mixerOutput; // the wave file the mixer writes
int g_testNumber = 0;

bool KeepHomes()
{
    return std::getenv("KZR_KEEP_TEST_HOME") != nullptr;
}

// Makes `home` with the HOME/XDG layout and points the environment at it.
void UseHome(const std::filesystem::path& home)
{
    const struct {
        const char* var;
        const char* sub;
    } folders[] = {
        {"HOME", ""},
        {"XDG_CONFIG_HOME", ".config"},
        {"XDG_DATA_HOME", ".local/share"},
        {"XDG_CACHE_HOME", ".cache"},
        {"XDG_RUNTIME_DIR", "runtime"},
        {"TMPDIR", "tmp"},
    };
    for (const auto& f : folders) {
        std::filesystem::path p = home / f.sub;
        std::filesystem::create_directories(p);
        setenv(f.var, p.c_str(), 1);
    }
    chmod((home / "runtime").c_str(), 0700);
    setenv("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
    g_home = home;
}

// Every test process mixes its sound into a wave file of its own, in one
// fixed format, whatever machine it runs on: no test needs a sound card, and
// any test can read back what was played, whichever tests ran before it in
// the process (the mixer reads these settings once per process, at its first
// use, and opening the device starts the file afresh).
void UseWaveFileMixerOutput()
{
    g_mixerOutput = g_processHome / "mixer-output.wav";
    const std::filesystem::path conf = g_processHome / "alsoft.conf";
    if (FILE* f = std::fopen(conf.c_str(), "w")) {
        std::fprintf(f,
                     "[general]\ndrivers=wave\nfrequency=48000\nchannels=stereo\nsample-type=int16\n"
                     "hrtf=false\ndither=false\noutput-limiter=false\n[wave]\nfile=%s\n",
                     g_mixerOutput.c_str());
        std::fclose(f);
    }
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
}

void MakeProcessHome()
{
    const char* root = std::getenv("KZR_TEST_ROOT");
    std::filesystem::path base = root && *root ? root : "test-home";
    std::filesystem::create_directories(base);
    std::string pattern = (base / "run-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    g_processHome = std::filesystem::absolute(pattern);
    // Suite-wide set-up (SetUpTestSuite, global environments) runs here.
    UseHome(g_processHome);
    // Mesa picks its shader cache folder once per process. One folder beside
    // the process homes serves every test process of the build tree (Mesa
    // shares it safely between processes): the software driver then compiles
    // each of the program's shaders once, not again in every test that draws.
    if (!std::getenv("MESA_SHADER_CACHE_DIR"))
        setenv("MESA_SHADER_CACHE_DIR", (std::filesystem::absolute(base) / "mesa-shader-cache").c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
    // LeakSanitizer's check at exit stops every thread of the process; the
    // software GL driver's rasterizer threads winding down at that moment
    // crash its tracer now and then ("Tracer caught signal 11"), which fails
    // a test that passed. Under the sanitizers the driver draws on the
    // calling thread, for this process and the programs its tests start.
    if (!std::getenv("LP_NUM_THREADS"))
        setenv("LP_NUM_THREADS", "0", 1);
    // The sanitized programs that tests start get this binary's defaults.
    if (!std::getenv("ASAN_OPTIONS"))
        setenv("ASAN_OPTIONS", __asan_default_options(), 1);
#endif
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    UseWaveFileMixerOutput();
    // No test reaches the desktop's session bus (its secret store): a test
    // that needs one starts its own.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void RemoveFolder(const std::filesystem::path& folder)
{
    if (folder.empty() || KeepHomes())
        return;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// Gives every test fresh folders before its fixture is made and removes
// them after the fixture is gone.
class FreshHomePerTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        char name[32];
        std::snprintf(name, sizeof name, "test-%04d", ++g_testNumber);
        UseHome(g_processHome / name);
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        RemoveFolder(g_home);
        UseHome(g_processHome);
    }
};

} // namespace

namespace kzr_test {
// The private home of the running test (for tests that inspect files).
const std::filesystem::path& TestHome()
{
    return g_home;
}
const std::filesystem::path& MixerOutputFile()
{
    return g_mixerOutput;
}
} // namespace kzr_test

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer settings for every test binary, so a test run directly behaves as
// under ctest; variables of the same names still override them (keep them in
// step with scripts/test.sh). Leaks that the system libraries make on their
// own are listed, with the reason, in scripts/sanitizers/lsan.supp.
//
// intercept_tls_get_addr=0: the runtime of this compiler (up to GCC 13)
// records the dynamic TLS blocks of dlopen'ed libraries (the GL driver and
// its compiler) through a guess left from old C libraries: a block that
// starts 16 bytes past a page boundary is taken to carry a header, and the
// two words before it are read as the block's address and length. Blocks
// land there by chance, the range recorded is then garbage, and the leak
// check at exit crashes in its tracer while scanning it ("Tracer caught
// signal 11"), after a test that passed; which tests it hits changes with
// the heap's layout, so with the load. Without the interception the blocks
// are still found: they are heap blocks that the thread's own records point
// to, and leaks are still checked in every binary.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:check_initialization_order=1:intercept_tls_get_addr=0";
}
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" KZR_SOURCE_DIR "/scripts/sanitizers/lsan.supp:print_suppressions=0";
}
extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

namespace {

// The threads of the process besides the calling one, by name.
std::string OtherThreads()
{
    std::string names;
    const std::string self = std::to_string(static_cast<long>(::gettid()));
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        if (task.path().filename() == self)
            continue;
        std::string name;
        if (FILE* f = std::fopen((task.path() / "comm").c_str(), "r")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, f))
                name = line;
            std::fclose(f);
        }
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        names += (names.empty() ? "" : ", ") + name + " (" + task.path().filename().string() + ")";
    }
    return names;
}

// Runs among the last exit handlers, just before the leak check, which stops
// every thread of the process: a thread still running or winding down then
// can crash the check's tracer. Named here, a test that leaves one behind
// shows it in its output.
void ReportThreadsAtExit()
{
    const std::string others = OtherThreads();
    if (!others.empty())
        std::fprintf(stderr, "threads still running at exit: %s\n", others.c_str());
}

} // namespace
#endif

int main(int argc, char** argv)
{
#if defined(__SANITIZE_ADDRESS__)
    // Registered before anything else of the tests: it runs after every
    // exit handler they register.
    std::atexit(ReportThreadsAtExit);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists names: no folders for it.
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0)
            listing = true;
    if (!listing) {
        MakeProcessHome();
        ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest);
    }
    std::setlocale(LC_NUMERIC, "C");
    int rc = RUN_ALL_TESTS();
    RemoveFolder(g_processHome);
    return rc;
}
