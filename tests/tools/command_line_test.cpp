// The programs as a user runs them from a shell: what they print, their exit
// status and the files they leave.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <sys/wait.h>

#include "support/file_bytes.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the command line through the shell in `folder`, with its output in
// files beside it.
RunResult RunCommand(const fs::path& folder, const std::string& commandLine)
{
    fs::create_directories(folder);
    const fs::path out = folder / "stdout.txt";
    const fs::path err = folder / "stderr.txt";
    const std::string command = "cd " + Quote(folder.string()) + " && " + commandLine + " >" + Quote(out.string()) +
                                " 2>" + Quote(err.string());
    const int raw = std::system(command.c_str());
    RunResult result;
    result.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = kzr_test::ReadFileBytes(out);
    result.err = kzr_test::ReadFileBytes(err);
    fs::remove(out);
    fs::remove(err);
    return result;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A home of its own for one run of the program: every XDG folder inside it.
std::string HomeEnvironment(const fs::path& home)
{
    return "env HOME=" + Quote(home.string()) + " XDG_CONFIG_HOME=" + Quote((home / ".config").string()) +
           " XDG_DATA_HOME=" + Quote((home / ".local/share").string()) +
           " XDG_CACHE_HOME=" + Quote((home / ".cache").string()) + " ";
}

// The program runs until asked to end: the desktop's request (SIGTERM)
// closes it as the user would, once it has started up (its boot log says
// so, or it said on standard error, RunCommand's file, that it has no boot
// log); a loaded machine takes its time for that. The program's status is
// the command's.
std::string EndAfterStartUp(const fs::path& bootLog, const std::string& program)
{
    const std::string script = "\"$2\" & p=$!; n=0; "
                               "until grep -qs 'QJ AppInit2 OK' \"$1\" || "
                               "grep -qs 'cannot write the boot log' stderr.txt || [ $n -ge 3000 ]; "
                               "do sleep 0.1; n=$((n+1)); done; kill -TERM $p; wait $p";
    return "sh -c " + Quote(script) + " sh " + Quote(bootLog.string()) + " " + Quote(program);
}

int CountFiles(const fs::path& folder)
{
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files += entry.is_regular_file() ? 1 : 0;
    return files;
}

TEST(ProgramCommandLine, HelpAndVersionPrintAndExitWithoutStartingUp)
{
    const fs::path home = kzr_test::TestHome() / "info-home";
    fs::create_directories(home);
    const std::string program = HomeEnvironment(home) + "timeout 120 " + Quote(KZR_PROGRAM);
    const RunResult help = RunCommand(home / "run", program + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(Contains(help.out, "usage: KZRQJ")) << help.out;
    EXPECT_TRUE(help.err.empty()) << help.err;
    const RunResult version = RunCommand(home / "run", program + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("KZRQJ ", 0), 0u) << version.out;
    EXPECT_FALSE(Contains(version.out, "boot log")) << version.out;
    // Where to write the server addresses by hand.
    const RunResult settings = RunCommand(home / "run", program + " --settings-file");
    EXPECT_EQ(settings.status, 0) << settings.err;
    EXPECT_EQ(settings.out, (home / ".config/oteran/kzrqj.conf").string() + "\n");
    // No data folder, no boot log, no settings.
    EXPECT_EQ(CountFiles(home), 0);
}

// A mistyped option and a session without a display end at once with a
// message that says what to do, before anything is written.
TEST(ProgramCommandLine, UnknownOptionOrNoDisplayIsRefusedWithoutStartingUp)
{
    const fs::path home = kzr_test::TestHome() / "refused-home";
    fs::create_directories(home);
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
    struct Case {
        const char* what;
        std::string commandLine;
        int status;
        const char* message;
    } cases[] = {
        {"unknown option", HomeEnvironment(home) + "timeout 120 " + Quote(KZR_PROGRAM) + " --bogus", 2, "usage: KZRQJ"},
        {"unknown short option before a path",
         HomeEnvironment(home) + "timeout 120 " + Quote(KZR_PROGRAM) + " -x layout.kzrqj", 2, "unknown option -x"},
        {"no display", HomeEnvironment(home) + noDisplay + "timeout 120 " + Quote(KZR_PROGRAM), 1, "xvfb-run"},
        {"no display, desktop platform named",
         HomeEnvironment(home) + noDisplay + "QT_QPA_PLATFORM=xcb timeout 120 " + Quote(KZR_PROGRAM), 1,
         "no display found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult run = RunCommand(home / "run", c.commandLine);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        EXPECT_FALSE(Contains(run.err, "Reinstalling")) << run.err;
    }
    EXPECT_EQ(CountFiles(home), 0);
}

TEST(ProgramCommandLine, StartUpThatCannotWriteItsDataFolderSaysSoAndFails)
{
    const fs::path home = kzr_test::TestHome() / "blocked-home";
    fs::create_directories(home);
    // A file where the data folder's parent should be: not even root can
    // create folders below it.
    std::ofstream(home / "blocked") << "x";
    const std::string environment = "env HOME=" + Quote(home.string()) +
                                    " XDG_CONFIG_HOME=" + Quote((home / ".config").string()) +
                                    " XDG_DATA_HOME=" + Quote((home / "blocked/share").string()) + " ";
    const RunResult run = RunCommand(
        home / "run", environment + EndAfterStartUp(home / "blocked/share/oteran/kzrqj_boot.log", KZR_PROGRAM));
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(Contains(run.err, "cannot create the data folder")) << run.err;
    EXPECT_TRUE(Contains(run.err, "history not written")) << run.err;
    EXPECT_FALSE(Contains(run.out, "history written")) << run.out;
    EXPECT_FALSE(Contains(run.out, "boot log:")) << run.out;
}

TEST(ProgramCommandLine, StartUpWithAWritableHomeWritesItsFiles)
{
    const fs::path home = kzr_test::TestHome() / "good-home";
    fs::create_directories(home);
    const RunResult run = RunCommand(home / "run",
                                     HomeEnvironment(home) +
                                         EndAfterStartUp(home / ".local/share/oteran/kzrqj_boot.log", KZR_PROGRAM));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "history written")) << run.out;
    EXPECT_TRUE(fs::exists(home / ".local/share/oteran/kzrqj_boot.log"));
    EXPECT_TRUE(fs::exists(home / ".local/share/oteran/kzrqj/QJhistory.his"));
}

TEST(ResourceBuilder, FailedBuildNamesScriptAndLineAndKeepsTheOldPackage)
{
    const fs::path folder = kzr_test::TestHome() / "resbuild";
    fs::create_directories(folder);
    kzr_test::WriteFileBytes(folder / "item.txt", std::string("hello"));
    kzr_test::WriteFileBytes(folder / "good.txt", std::string("UTF8 greeting item.txt\n"));
    const std::string tool = Quote(KZR_RESBUILD);
    ASSERT_EQ(RunCommand(folder, tool + " --utf8 good.txt out.res").status, 0);
    const std::string built = kzr_test::ReadFileBytes(folder / "out.res");
    ASSERT_FALSE(built.empty());

    struct Case {
        const char* what;
        std::string script;
        std::string arguments;
        std::string message;
    } cases[] = {
        {"mistyped script name", "", "--utf8 missing.txt out.res", "kzr_resbuild: missing.txt: cannot be read"},
        {"unknown keyword", "UTF8 a item.txt\nBOGUS b item.txt\n", "--utf8 bad.txt out.res",
         "kzr_resbuild: bad.txt:2: unknown command, or its name or file is missing"},
        {"missing item file", "\n\nUTF8 a nothing.txt\n", "--utf8 bad.txt out.res",
         "kzr_resbuild: bad.txt:3: item file not found: nothing.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.script.empty())
            kzr_test::WriteFileBytes(folder / "bad.txt", c.script);
        const RunResult run = RunCommand(folder, tool + " " + c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message + "\n");
        EXPECT_FALSE(Contains(run.err, "log start"));
        EXPECT_EQ(kzr_test::ReadFileBytes(folder / "out.res"), built);
    }
    // Nothing but the inputs and the package is left behind.
    EXPECT_EQ(CountFiles(folder), 4);
    const RunResult help = RunCommand(folder, tool + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(Contains(help.out, "usage: kzr_resbuild")) << help.out;
}

TEST(PartStoreMaker, RefusesBadArgumentsAndReplacesOldStores)
{
    const fs::path folder = kzr_test::TestHome() / "stores";
    fs::create_directories(folder);
    const std::string tool = Quote(KZR_MAKE_PART_STORES);

    const RunResult help = RunCommand(folder, tool + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(Contains(help.out, "usage: kzr_make_part_stores")) << help.out;
    EXPECT_FALSE(fs::exists(folder / "--help"));

    struct Refused {
        const char* arguments;
        const char* message;
    } refused[] = {
        {"out ten", "part count must be a number"},
        {"out 10 x", "train count must be a number"},
        {"out -5", "unknown option"},
        {"out 12abc", "part count must be a number"},
        {"out 1000000 0", "more than 2 GB"},
        {"out 2000000", "part count must be a number"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.arguments);
        const RunResult run = RunCommand(folder, tool + " " + r.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(Contains(run.err, r.message)) << run.err;
    }
    EXPECT_FALSE(fs::exists(folder / "out"));

    ASSERT_EQ(RunCommand(folder, tool + " out 30 5").status, 0);
    const auto largeSize = fs::file_size(folder / "out/qjstruct.vdsd");
    const RunResult again = RunCommand(folder, tool + " out 3 0");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "3 parts, 0 trains\n");
    // The new stores replaced the old ones whole: no part of the first run
    // stays.
    EXPECT_LT(fs::file_size(folder / "out/qjstruct.vdsd"), largeSize);
    EXPECT_FALSE(fs::exists(folder / "out/qjtrain.vdsd") && fs::file_size(folder / "out/qjtrain.vdsd") > 0);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder / "out"))
        ++entries;
    EXPECT_LE(entries, 4); // the stores' files only, no scratch left
}

TEST(EmitterTextures, ParsesOptionsAndMakesAMissingFolder)
{
    const fs::path folder = kzr_test::TestHome() / "emitters";
    fs::create_directories(folder);
    const std::string tool = Quote(KZR_EMITTER_TEXTURES);
    struct Case {
        const char* arguments;
        int status;
        const char* out;
        const char* err;
    } cases[] = {
        {"--help", 0, "usage: kzr_emitter_textures", ""}, {"-h", 0, "usage: kzr_emitter_textures", ""},
        {"--bogus", 2, "", "unknown option --bogus"},     {"--version", 2, "", "unknown option --version"},
        {"", 2, "", "usage: kzr_emitter_textures"},       {"a b", 2, "", "usage: kzr_emitter_textures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const RunResult run = RunCommand(folder, tool + " " + c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(Contains(run.out, c.out)) << run.out;
        EXPECT_TRUE(Contains(run.err, c.err)) << run.err;
    }
    // No option became a folder.
    EXPECT_EQ(CountFiles(folder), 0);
    EXPECT_FALSE(fs::exists(folder / "--bogus") || fs::exists(folder / "-h"));

    const RunResult made = RunCommand(folder, tool + " new/pictures");
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(CountFiles(folder / "new/pictures"), 9);
    EXPECT_TRUE(fs::exists(folder / "new/pictures/emit_yuki.png"));

    // A file where the folder should be is reported, not written through.
    kzr_test::WriteFileBytes(folder / "plain", std::string("x"));
    const RunResult blocked = RunCommand(folder, tool + " plain");
    EXPECT_EQ(blocked.status, 1);
    EXPECT_TRUE(Contains(blocked.err, "cannot create the folder")) << blocked.err;
}

// Every program and tool the build makes reads its command line the same
// way: --help prints the use and ends with 0, a mistyped option is refused
// with the use (2), both without a display and without writing anything.
TEST(EveryProgram, HelpAndUnknownOptionWithoutADisplayWriteNothing)
{
    struct Program {
        const char* name;
        const char* usage; // what the use text starts with
    };
    static const Program programs[] = {
        {"KZRQJ", "usage: KZRQJ"},
        {"QJSetup", "usage: QJSetup"},
        {"QJUpdate", "usage: QJUpdate"},
        {"kzrqj_setup", "usage: kzrqj_setup"},
        {"kzr_resbuild", "usage: kzr_resbuild"},
        {"kzr_make_part_stores", "usage: kzr_make_part_stores"},
        {"kzr_make_sample_layout", "usage: kzr_make_sample_layout"},
        {"kzr_make_package_server", "usage: kzr_make_package_server"},
        {"kzr_emitter_textures", "usage: kzr_emitter_textures"},
        {"kzr_land_textures", "usage: kzr_land_textures"},
        {"kzr_setup_pictures", "usage: kzr_setup_pictures"},
        {"kzr_sun_dial_pictures", "usage: kzr_sun_dial_pictures"},
        {"kzr_toolbox_pictures", "usage: kzr_toolbox_pictures"},
        {"kzr_viewer_pictures", "usage: kzr_viewer_pictures"},
        {"kzr_window_pictures", "usage: kzr_window_pictures"},
    };
    const fs::path bin = KZR_BIN_DIR;
    // No program of the build folder is left out of the table; tests,
    // benchmarks, fuzz targets and the tests' stand-in for the program are
    // not programs a user runs.
    std::set<std::string> listed;
    for (const Program& p : programs)
        listed.insert(p.name);
    for (const auto& entry : fs::directory_iterator(bin)) {
        const std::string name = entry.path().filename().string();
        const bool executable = entry.is_regular_file() &&
                                (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
        if (!executable || name.starts_with("test_") || name.starts_with("bench_") || name.starts_with("fuzz_") ||
            name == "kzr_fake_kzrqj")
            continue;
        EXPECT_TRUE(listed.count(name)) << name << " is not in the table";
    }

    const fs::path home = kzr_test::TestHome() / "every-program";
    fs::create_directories(home);
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const fs::path program = bin / p.name;
        ASSERT_TRUE(fs::exists(program));
        const std::string command = HomeEnvironment(home) + noDisplay + "timeout 60 " + Quote(program.string());
        const RunResult help = RunCommand(home / "run", command + " --help");
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(help.out.rfind(p.usage, 0), 0u) << help.out;
        EXPECT_TRUE(help.err.empty()) << help.err;
        const RunResult bogus = RunCommand(home / "run", command + " --bogus");
        EXPECT_EQ(bogus.status, 2) << bogus.err;
        EXPECT_TRUE(Contains(bogus.err, std::string(p.name) + ": unknown option --bogus")) << bogus.err;
        EXPECT_TRUE(Contains(bogus.err, p.usage)) << bogus.err;
        EXPECT_TRUE(bogus.out.empty()) << bogus.out;
        // Nothing was made: no settings, no log, no folder named after an
        // option.
        EXPECT_EQ(CountFiles(home), 0);
        EXPECT_FALSE(fs::exists(home / "run/--bogus") || fs::exists(home / "run/--help"));
    }
}

// The setup launcher's pictures are drawn without a display (the build may
// run on a machine without one), and a failed run leaves nothing behind.
TEST(SetupPictures, DrawsWithoutADisplayAndLeavesNothingWhenItCannotWrite)
{
    const fs::path folder = kzr_test::TestHome() / "setup-pictures";
    fs::create_directories(folder);
    const std::string tool = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 120 " +
                             Quote(KZR_SETUP_PICTURES);
    const RunResult made = RunCommand(folder, tool + " new/pictures");
    ASSERT_EQ(made.status, 0) << made.err;
    for (const char* name : {"base.jpg", "SETUP0.png", "SETUP1.png", "QUIT0.png", "QUIT1.png"})
        EXPECT_GT(fs::file_size(folder / "new/pictures" / name), 100u) << name;
    EXPECT_EQ(CountFiles(folder / "new/pictures"), 5);

    // A file where the folder should be.
    kzr_test::WriteFileBytes(folder / "plain", std::string("x"));
    const RunResult blocked = RunCommand(folder, tool + " plain/pictures");
    EXPECT_EQ(blocked.status, 1);
    EXPECT_TRUE(Contains(blocked.err, "kzr_setup_pictures: cannot")) << blocked.err;
    EXPECT_EQ(kzr_test::ReadFileBytes(folder / "plain"), "x");
}

// A folder of stand-ins for the commands the set-up script calls: `id`
// answers the given user id, no package counts as installed, and apt-get
// only records how it was called.
fs::path FakeSystem(const fs::path& folder, int userId)
{
    const fs::path bin = folder / "bin";
    fs::create_directories(bin);
    const auto script = [&](const char* name, const std::string& body) {
        kzr_test::WriteFileBytes(bin / name, "#!/bin/sh\n" + body);
        fs::permissions(bin / name, fs::perms::owner_all);
    };
    script("id", "echo " + std::to_string(userId) + "\n");
    script("dpkg-query", "exit 1\n");
    script("apt-get", "echo \"$@\" >> " + Quote((folder / "apt-calls.txt").string()) + "\n");
    for (const char* tool : {"grep", "cat"}) {
        for (const char* dir : {"/usr/bin/", "/bin/"}) {
            if (fs::exists(std::string(dir) + tool) && !fs::exists(bin / tool)) {
                fs::create_symlink(std::string(dir) + tool, bin / tool);
            }
        }
    }
    return bin;
}

TEST(InstallDeps, WithoutRootOrSudoListsTheMissingPackagesAndTheCommand)
{
    const fs::path folder = kzr_test::TestHome() / "deps-user";
    const fs::path bin = FakeSystem(folder, 1000);
    const std::string command = "env PATH=" + Quote(bin.string()) + " /bin/bash " +
                                Quote(std::string(KZR_SOURCE_DIR) + "/scripts/install-deps.sh");
    const RunResult run = RunCommand(folder / "run", command);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "cmake g++ ninja-build")) << run.err;
    EXPECT_TRUE(Contains(run.err, "apt-get install --no-install-recommends cmake")) << run.err;
    EXPECT_FALSE(fs::exists(folder / "apt-calls.txt"));
}

TEST(InstallDeps, AsRootWaitsForThePackageManagersLock)
{
    const fs::path folder = kzr_test::TestHome() / "deps-root";
    const fs::path bin = FakeSystem(folder, 0);
    const std::string command = "env PATH=" + Quote(bin.string()) + " /bin/bash " +
                                Quote(std::string(KZR_SOURCE_DIR) + "/scripts/install-deps.sh");
    const RunResult run = RunCommand(folder / "run", command);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string calls = kzr_test::ReadFileBytes(folder / "apt-calls.txt");
    EXPECT_TRUE(Contains(calls, "-o DPkg::Lock::Timeout=900 update")) << calls;
    EXPECT_TRUE(Contains(calls, "-o DPkg::Lock::Timeout=900 install -y")) << calls;
}

} // namespace
