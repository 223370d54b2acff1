#include "update/update_helper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/io/registry_settings.h"
#include "core/math/md5.h"
#include "kzr_version.h"
#include "platform/encoding/utf.h"
#include "support/patience.h"
#include "support/program_package_builder.h"
#include "support/run_program.h"
#include "support/test_home.h"

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Values stay in the settings until they are overwritten, so a test with several cases has to
// replace what the case before it left.
void Put(const char16_t* name, const std::string& value)
{
    RegWriteString(kUpdateHandOverSubKey, name, platform::Utf8ToUtf16(value).c_str());
}

class UpdateHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_marker = kzr_test::TestHome() / "starts.txt";
        setenv("KZR_FAKE_MARKER", m_marker.c_str(), 1);
    }
    void TearDown() override
    {
        for (int pid : m_children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // A restarted program ends by itself; let it note its start first.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        unsetenv("KZR_FAKE_MARKER");
    }

    std::string Starts() const { return ReadBytes(m_marker); }
    bool WaitForStarts(const std::string& text) const
    {
        return kzr_test::WaitUntil([&] { return Starts().find(text) != std::string::npos; },
                                   [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
    }
    // A running stand-in of the main program, listening under `name`.
    int StartProgram(const std::string& name, bool refuse = false)
    {
        std::vector<std::string> argv = {KZR_FAKE_PROGRAM, "--listen", name};
        if (refuse)
            argv.push_back("--refuse");
        const int pid = kzr_test::StartProgramAsync(argv);
        m_children.push_back(pid);
        EXPECT_TRUE(WaitForStarts("listening")) << "the stand-in did not start";
        return pid;
    }
    // With WNOHANG, waitpid returns 0 only for a child that is still running. For an ended child
    // it returns the pid and collects it, so later calls give -1 and also count as not running.
    static bool Running(int pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

    // A downloaded package of the given bytes, with its digest in the
    // hand-over (or another digest).
    fs::path PutPackage(const std::string& bytes, const std::string& md5 = {}) const
    {
        const fs::path path = kzr_test::TestHome() / ".local/share/oteran/kzrqj/setup.exe";
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the whole package is on
        // disk before the helper opens it.
        std::ofstream(path, std::ios::binary) << bytes;
        Put(u"path_setup", path.string());
        Put(u"setup_md5", md5.empty() ? MD5(bytes.data(), bytes.size()).hexdigest() : md5);
        return path;
    }
    void HandOver(int pid, const std::string& socket) const
    {
        Put(u"path_kzrqj", KZR_FAKE_PROGRAM);
        Put(u"kzrqj_pid", std::to_string(pid));
        Put(u"kzrqj_socket", socket);
    }
    static std::string GoodPackage(const std::string& version)
    {
        const std::string program = kzr_test::WithProductVersion(ReadBytes(KZR_FAKE_PROGRAM), KZR_VERSION_STRING,
                                                                 version);
        return kzr_test::Gzip(kzr_test::MakeTar(kzr_test::SoundPackageEntries(version, program)));
    }
    int Run(std::string& output) const
    {
        UpdateHelperSetup setup;
        setup.installer = platform::Utf8ToUtf16(KZR_SETUP_PROGRAM);
        // Shorter than a user's, long enough for a loaded machine: no case
        // here waits them out.
        setup.closeAnswerMs = 60000;
        setup.closeEndMs = 60000;
        // Lines are appended, so a caller passes a fresh string for each run.
        setup.write = [&output](const char* line) { output += line; };
        return RunUpdateHelper(setup);
    }
    fs::path Current() const { return kzr_test::TestHome() / ".local/opt/kzrqj/current"; }

    fs::path m_marker;
    std::vector<int> m_children;
};

// The cases also fix the order of the checks: package path, program path, pid and socket, then the
// package itself. "/x" is no real package, yet a bad pid still gives -4 and not -3.
TEST_F(UpdateHelperTest, MissingOrBadHandOverValuesEndBeforeAnythingRuns)
{
    const struct {
        const char* name;
        std::vector<std::pair<const char16_t*, std::string>> values;
        int code;
        const char* output;
    } cases[] = {
        {"nothing", {}, -6, "setup path error\n"},
        {"no program path", {{u"path_setup", "/x/setup.exe"}}, -5, "kzrqj path error\n"},
        {"no pid", {{u"path_setup", "/x"}, {u"path_kzrqj", "/y"}, {u"kzrqj_socket", "S"}}, -4, "kzrqj hwnd error\n"},
        {"pid not a number",
         {{u"path_setup", "/x"}, {u"path_kzrqj", "/y"}, {u"kzrqj_pid", "12ab"}, {u"kzrqj_socket", "S"}},
         -4,
         "kzrqj hwnd error\n"},
        {"pid 0",
         {{u"path_setup", "/x"}, {u"path_kzrqj", "/y"}, {u"kzrqj_pid", "0"}, {u"kzrqj_socket", "S"}},
         -4,
         "kzrqj hwnd error\n"},
        {"no socket", {{u"path_setup", "/x"}, {u"path_kzrqj", "/y"}, {u"kzrqj_pid", "42"}}, -4, "kzrqj hwnd error\n"},
        {"no package",
         {{u"path_setup", "/nowhere/setup.exe"}, {u"path_kzrqj", "/y"}, {u"kzrqj_pid", "42"}, {u"kzrqj_socket", "S"}},
         -3,
         "setup process error\n"},
    };
    for (const auto& c : cases) {
        // Without this reset the "no socket" case would still find the "S" written by "pid 0".
        for (const char16_t* name : {u"path_setup", u"path_kzrqj", u"kzrqj_pid", u"kzrqj_socket"})
            Put(name, "");
        for (const auto& [name, value] : c.values)
            Put(name, value);
        std::string output;
        EXPECT_EQ(Run(output), c.code) << c.name;
        EXPECT_EQ(output, c.output) << c.name;
    }
    EXPECT_EQ(Starts(), "");

    // The program itself says the same through its exit status.
    for (const char16_t* name : {u"path_setup", u"path_kzrqj", u"kzrqj_pid", u"kzrqj_socket"})
        Put(name, "");
    const kzr_test::ProgramRun run = kzr_test::RunProgram({KZR_UPDATE_PROGRAM});
    // An exit status keeps only the low 8 bits, so -6 arrives as 250.
    EXPECT_EQ(run.status, 256 - 6);
    EXPECT_EQ(run.output, "setup path error\n");
}

TEST_F(UpdateHelperTest, AProcessThatIsNotTheProgramIsNeverAskedOrClosed)
{
    const int listener = StartProgram("UPD_A");
    const int other = StartProgram("UPD_B");
    // The package is good, so only the identity check can stop these runs.
    PutPackage(GoodPackage(KZR_VERSION_STRING));
    const struct {
        const char* name;
        int pid;
        const char* socket;
    } cases[] = {
        // This test process: another program file than the hand-over's.
        {"another program", static_cast<int>(getpid()), "UPD_A"},
        // The program named, but another process listens on the socket.
        {"another listener", other, "UPD_A"},
        {"nobody listening", listener, "UPD_NONE"},
    };
    for (const auto& c : cases) {
        HandOver(c.pid, c.socket);
        std::string output;
        EXPECT_EQ(Run(output), -8) << c.name;
        EXPECT_EQ(output, "kzrqj process error\n") << c.name;
    }
    EXPECT_TRUE(Running(listener));
    EXPECT_TRUE(Running(other));
    EXPECT_FALSE(fs::exists(Current()));
}

TEST_F(UpdateHelperTest, AProgramThatKeepsItsLayoutsOpenStopsTheUpdate)
{
    const int program = StartProgram("UPD_REFUSE", true);
    PutPackage(GoodPackage(KZR_VERSION_STRING));
    HandOver(program, "UPD_REFUSE");
    std::string output;
    EXPECT_EQ(Run(output), -7);
    EXPECT_EQ(output, "kzrqj close refused\n");
    EXPECT_TRUE(Running(program));
    EXPECT_FALSE(fs::exists(Current()));
}

TEST_F(UpdateHelperTest, APackageNotMatchingItsDigestIsDeletedAndNothingRuns)
{
    const int program = StartProgram("UPD_MD5");
    // The digest has the right length of 32 digits but the wrong value, so the comparison itself
    // must fail.
    const fs::path package = PutPackage(GoodPackage(KZR_VERSION_STRING), std::string(32, 'a'));
    HandOver(program, "UPD_MD5");
    std::string output;
    EXPECT_EQ(Run(output), -9);
    EXPECT_EQ(output, "setup check error\n");
    EXPECT_FALSE(fs::exists(package));
    // Still running, which shows that the digest is checked before the program is asked to close.
    EXPECT_TRUE(Running(program));
    EXPECT_FALSE(fs::exists(Current()));
}

TEST_F(UpdateHelperTest, ACancelledSetupStartsTheProgramAgain)
{
    const int program = StartProgram("UPD_CANCEL");
    // The digest matches, but the installer refuses the package.
    const std::string whole = GoodPackage(KZR_VERSION_STRING);
    // PutPackage takes the digest of the bytes it is given, here the first half, so the digest
    // check passes and the cut gzip data fails only in the installer.
    PutPackage(whole.substr(0, whole.size() / 2));
    HandOver(program, "UPD_CANCEL");
    std::string output;
    EXPECT_EQ(Run(output), -11);
    EXPECT_EQ(output, "kzrqj close signal\nstart up setup-process\nsetup cancel\n");
    // By now the old program has closed, so a failed setup must bring it back from the path in the
    // hand-over.
    EXPECT_TRUE(WaitForStarts(std::string("started ") + KZR_FAKE_PROGRAM)) << Starts();
    EXPECT_NE(Starts().find("closed"), std::string::npos);
    EXPECT_FALSE(fs::exists(Current()));
}

TEST_F(UpdateHelperTest, AnUpdateClosesInstallsAndStartsTheNewVersion)
{
    const int program = StartProgram("UPD_GOOD");
    std::string version = KZR_VERSION_STRING;
    // Changes the first digit to get another version of the same length: a leading 1 becomes 2,
    // and 9 becomes 8 because adding one would leave the digits.
    version[0] = version[0] == '9' ? '8' : static_cast<char>(version[0] + 1);
    const fs::path package = PutPackage(GoodPackage(version));
    HandOver(program, "UPD_GOOD");
    std::string output;
    EXPECT_EQ(Run(output), 0);
    EXPECT_EQ(output, "kzrqj close signal\nstart up setup-process\nsetup closed\nrestart\n");
    // read_symlink gives the link's own text, so the target must be the bare version name,
    // relative to the link's directory.
    EXPECT_EQ(fs::read_symlink(Current()).string(), version);
    EXPECT_FALSE(fs::exists(package));
    // The program started again is the installed one.
    const std::string installed = fs::canonical(Current() / "bin/KZRQJ").string();
    EXPECT_TRUE(WaitForStarts("started " + installed)) << Starts();
    const kzr_test::ProgramRun answer = kzr_test::RunProgram({(Current() / "bin/KZRQJ").string(), "--version"});
    EXPECT_EQ(answer.output, "KZRQJ " + version + "\n");
}

} // namespace
