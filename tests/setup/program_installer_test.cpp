/*
 * Installs made-up program packages into a test home folder and checks what is left on disk, what
 * the installed program answers and what is refused. A package starts as a list of tar entries,
 * which becomes a compressed tar in the home folder and goes to the installer, either in this
 * process or through the separate setup program. Each installation gets its own folder under one
 * root, and a link named current selects the one in use. The update, damage and kill tests
 * therefore install a working version first. The package reader is also tested alone, in memory.
 */
#include "setup/program_installer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sys/wait.h>

#include "core/app/app_settings.h"
#include "core/io/registry_settings.h"
#include "kzr_version.h"
#include "platform/encoding/utf.h"
#include "setup/program_package.h"
#include "support/program_package_builder.h"
#include "support/run_program.h"
#include "support/test_home.h"

namespace fs = std::filesystem;
using kzr_test::TarEntry;

namespace {

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison or search in the caller.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stand-in program with the version block of the given version (same
// length as the build's).
std::string FakeProgram(const std::string& version)
{
    // The version is replaced inside the finished binary, so old and new text must have the same
    // length or the bytes after it would shift. Version below keeps to that by changing one digit.
    return kzr_test::WithProductVersion(ReadBytes(KZR_FAKE_PROGRAM), KZR_VERSION_STRING, version);
}

// Versions as long as the build's, differing in the first digit.
std::string Version(char first)
{
    std::string v = KZR_VERSION_STRING;
    v[0] = first;
    return v;
}

// Holds the paths and package builders shared by the installer tests. Installations made within
// one test pile up in the same root, which the tests for updates and kills rely on.
class ProgramInstallerTest : public ::testing::Test {
protected:
    fs::path Home() const { return kzr_test::TestHome(); }
    fs::path Root() const { return Home() / ".local/opt/kzrqj"; }

    fs::path WritePackage(const std::string& name, const std::string& bytes) const
    {
        const fs::path path = Home() / name;
        // The unnamed stream is closed at the end of this statement, so the bytes are on disk
        // before an installer opens the path. Opening also empties an older file, which lets the
        // damage test reuse one name for many packages.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path SoundPackage(const std::string& version, const std::vector<TarEntry>& extra = {}) const
    {
        // The extra entries are passed in before the manifest is made, so they are listed in it
        // and the package stays consistent.
        return WritePackage(
            "kzrqj-" + version + ".tgz",
            kzr_test::Gzip(kzr_test::MakeTar(kzr_test::SoundPackageEntries(version, FakeProgram(version), extra))));
    }
    static InstallOutcome Install(const fs::path& package)
    {
        return InstallProgramPackage(platform::Utf8ToUtf16(package.string()), InstallPlaces::ForUser());
    }
    std::string CurrentTarget() const
    {
        // With the error code a missing link gives an empty string instead of an exception. The
        // link's own text is returned, which is the bare name of a version folder and not a full
        // path.
        std::error_code ec;
        return fs::read_symlink(Root() / "current", ec).string();
    }
    // What the program at the user's link answers.
    std::string InstalledVersion() const
    {
        // Starting the program through the link also catches a broken link or a lost execute
        // permission, which reading the files would not show.
        return kzr_test::RunProgram({(Home() / ".local/bin/kzrqj").string(), "--version"}).output;
    }
    std::vector<std::string> RootEntries() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Root()))
            names.push_back(e.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted before they are
        // compared. Names with a leading dot are included, which is how the lock file and staging
        // folders are seen.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ProgramInstallerTest, FreshHomeGetsARunningProgramLinksDesktopFilesAndInstPath)
{
    const std::string v1 = Version('1');
    const InstallOutcome outcome = Install(SoundPackage(v1));
    ASSERT_EQ(outcome.status, InstallStatus::Ok) << outcome.message;
    EXPECT_EQ(outcome.version, v1);
    EXPECT_EQ(CurrentTarget(), v1);
    EXPECT_EQ(InstalledVersion(), "KZRQJ " + v1 + "\n");
    EXPECT_TRUE(fs::is_regular_file(Root() / v1 / "bin/QJUpdate"));
    // Unpacked in a private folder, then opened to all as installed files are.
    EXPECT_EQ(fs::status(Root() / v1).permissions() & fs::perms::others_exec, fs::perms::others_exec);
    EXPECT_EQ(fs::status(Root() / v1 / "bin/KZRQJ").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // A data file must not come out executable, so permissions are not simply the same for the
    // whole tree.
    EXPECT_EQ(fs::status(Root() / v1 / "share/mime/packages/kzrqj.xml").permissions() & fs::perms::owner_exec,
              fs::perms::none);

    // The desktop starts the installed program wherever the user stands.
    const std::string desktop = ReadBytes(Home() / ".local/share/applications/kzrqj.desktop");
    // The path goes through current and names no version, so the entry stays right when an update
    // moves the link. InstPath below is built the same way.
    EXPECT_NE(desktop.find("Exec=" + (Root() / "current/bin/KZRQJ").string() + " %f\n"), std::string::npos) << desktop;
    EXPECT_TRUE(fs::is_regular_file(Home() / ".local/share/mime/packages/kzrqj.xml"));
    EXPECT_EQ(RegReadWString(kAppSettingsSubKey, u"InstPath", u""),
              platform::Utf8ToUtf16((Root() / "current/bin/").string()));
}

TEST_F(ProgramInstallerTest, ChainsOfLinksThatStayInsideInstall)
{
    const std::string v1 = Version('1');
    // share/kzrqj/bin -> bin/self -> bin: followed through each other, still
    // inside the version's folder.
    const InstallOutcome outcome = Install(
        SoundPackage(v1, {{"bin/self", '2', "", ".", 0777}, {"share/kzrqj/bin", '2', "", "../../bin/self", 0777}}));
    ASSERT_EQ(outcome.status, InstallStatus::Ok) << outcome.message;
    // canonical resolves each link on the way, so equal results mean that the chain ends at the
    // real program file.
    EXPECT_EQ(fs::canonical(Root() / v1 / "share/kzrqj/bin/KZRQJ"), fs::canonical(Root() / v1 / "bin/KZRQJ"));
}

TEST_F(ProgramInstallerTest, UpdatesSwitchVersionsKeepingTheOneBefore)
{
    const std::string v1 = Version('1'), v2 = Version('2'), v3 = Version('3');
    for (const std::string& v : {v1, v2, v3})
        ASSERT_EQ(Install(SoundPackage(v)).status, InstallStatus::Ok) << v;
    EXPECT_EQ(CurrentTarget(), v3);
    EXPECT_EQ(InstalledVersion(), "KZRQJ " + v3 + "\n");
    // Of three versions the newest and the one before it remain; the folder of v1 is gone. The
    // list is sorted like RootEntries so that the two can be compared.
    std::vector<std::string> expected = {".install.lock", v2, v3, "current"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(RootEntries(), expected);

    // Installing the running version again never changes it under the
    // running program: the copy goes beside it.
    ASSERT_EQ(Install(SoundPackage(v3)).status, InstallStatus::Ok);
    // The folder name gets the suffix -2, while the program in it still reports plain v3. A folder
    // name is therefore not always equal to the version it holds.
    EXPECT_EQ(CurrentTarget(), v3 + "-2");
    EXPECT_TRUE(fs::exists(Root() / v3 / "bin/KZRQJ"));
    EXPECT_EQ(InstalledVersion(), "KZRQJ " + v3 + "\n");
}

TEST_F(ProgramInstallerTest, DamagedPackagesAreRefusedAndTheInstalledVersionStays)
{
    const std::string v1 = Version('1'), v2 = Version('2');
    // This version must survive the refusals below; the end of the test compares the root with it.
    ASSERT_EQ(Install(SoundPackage(v1)).status, InstallStatus::Ok);
    // The checks come before anything runs: a small program will do.
    const std::string program = "#!/bin/false\n";
    // The manifest made here covers the extra entries too, so a refusal is due to the path, kind
    // or order of the entry and not to a missing listing.
    const auto sound = [&](std::vector<TarEntry> extra) { return kzr_test::SoundPackageEntries(v2, program, extra); };
    // A sound package whose manifest is made first and then one entry
    // changed, so the listing no longer matches.
    const auto tampered = [&](const std::function<void(std::vector<TarEntry>&)>& change) {
        // In this list index 1 is bin/KZRQJ, index 2 is bin/QJUpdate and the last entry is the
        // manifest. The changes below rely on these positions.
        std::vector<TarEntry> entries = sound({});
        change(entries);
        return entries;
    };
    const TarEntry outside = {"../outside", '0', "x", "", 0644};
    // The link chains need real following, not just tidying of text. As text, d/e/l2/../.. is d,
    // but l2 leads to the top of the tree, and two steps up from there are outside. Likewise d/l/x
    // seems to point from d/l to the top, but d/l is d itself, so two steps up leave the tree. The
    // digest row flips one bit and keeps the length, so that the size check does not catch it
    // first.
    const struct {
        const char* name;
        std::vector<TarEntry> entries;
        const char* error;
    } cases[] = {
        {"a member leaving the tree", sound({outside}), "refused member path \"../outside\""},
        {"a member inside then out", sound({{"bin/../../x", '0', "x", "", 0644}}), "refused member path"},
        {"an absolute member", sound({{"/etc/kzrqj", '0', "x", "", 0644}}), "refused member path \"/etc/kzrqj\""},
        {"a link leaving the tree", sound({{"bin/lib", '2', "", "../../..", 0777}}), "refused link bin/lib"},
        {"an absolute link", sound({{"bin/lib", '2', "", "/usr/lib", 0777}}), "refused link bin/lib"},
        {"a hard link", sound({{"bin/copy", '1', "", "bin/KZRQJ", 0755}}), "of kind '1'"},
        {"a device", sound({{"bin/dev", '3', "", "", 0644}}), "of kind '3'"},
        {"a file below a link", sound({{"lib", '2', "", "bin", 0777}, {"lib/x", '0', "x", "", 0644}}),
         "below a file or link"},
        // Links that each stay inside on their own but leave the tree when
        // followed through one another, in either order in the package.
        {"a chain of links leaving the tree",
         sound({{"d/e/l2", '2', "", "../..", 0777}, {"l1", '2', "", "d/e/l2/../..", 0777}}), "refused link l1"},
        {"a chain of links leaving the tree, listed the other way round",
         sound({{"l1", '2', "", "d/e/l2/../..", 0777}, {"d/e/l2", '2', "", "../..", 0777}}), "refused link l1"},
        {"a link whose folder is a link listed after it",
         sound({{"d/l/x", '2', "", "../..", 0777}, {"d/l", '2', "", ".", 0777}}), "refused link d/l/x"},
        {"links in a loop", sound({{"a", '2', "", "b/x", 0777}, {"b", '2', "", "a", 0777}}), "loops"},
        {"a member twice", sound({{"bin/KZRQJ", '0', "other", "", 0755}}), "comes twice"},
        {"a wrong digest", tampered([](auto& e) { e[1].data[3] ^= 1; }), "bin/KZRQJ has the wrong digest"},
        {"a wrong size", tampered([](auto& e) { e[2].data += "x"; }), "bin/QJUpdate has the wrong size"},
        {"a file not listed", tampered([](auto& e) {
             e.insert(e.begin() + 1, TarEntry{"bin/extra", '0', "x", "", 0755});
         }),
         "bin/extra is not in the manifest"},
        {"a listed file missing", tampered([](auto& e) { e.erase(e.begin() + 2); }), "bin/QJUpdate is listed"},
        {"no manifest", tampered([](auto& e) { e.pop_back(); }), "no manifest"},
        {"no program",
         [&] {
             // The manifest is made from this short list and matches it, so the only thing wrong
             // is that bin/KZRQJ is absent.
             std::vector<TarEntry> e = {{"bin/QJUpdate", '0', "x", "", 0755}};
             e.push_back(kzr_test::ManifestOf(v2, e));
             return e;
         }(),
         "holds no program"},
    };
    for (const auto& c : cases) {
        const InstallOutcome outcome = Install(WritePackage("bad.tgz", kzr_test::Gzip(kzr_test::MakeTar(c.entries))));
        EXPECT_EQ(outcome.status, InstallStatus::Damaged) << c.name;
        // The message is checked as well as the status, since the rows share one status and a
        // package refused for another reason would otherwise pass.
        EXPECT_NE(outcome.message.find(c.error), std::string::npos) << c.name << ": " << outcome.message;
    }

    // A sound package cut anywhere, or with one byte changed, is refused.
    const std::string whole = kzr_test::Gzip(kzr_test::MakeTar(sound({})));
    // A gzip file starts with a 10-byte header and ends with an 8-byte trailer. Nine bytes stop
    // short of the full header, losing nine cuts into the compressed data, and losing one leaves
    // the data whole but the trailer incomplete. An empty file counts as damaged too.
    for (std::size_t cut : {std::size_t{0}, std::size_t{9}, std::size_t{100}, whole.size() / 3, whole.size() / 2,
                            whole.size() - 9, whole.size() - 1}) {
        const InstallOutcome outcome = Install(WritePackage("cut.tgz", whole.substr(0, cut)));
        EXPECT_EQ(outcome.status, InstallStatus::Damaged) << "cut at " << cut << " of " << whole.size();
    }
    std::string flipped = whole;
    flipped[flipped.size() / 2] ^= 0x10;
    EXPECT_EQ(Install(WritePackage("flipped.tgz", flipped)).status, InstallStatus::Damaged);
    // A file that is not there has its own status, apart from one that can be read but is bad.
    EXPECT_EQ(Install(Home() / "missing.tgz").status, InstallStatus::CannotRead);

    // Nothing was written, nothing escaped, and the old version runs.
    EXPECT_EQ(CurrentTarget(), v1);
    EXPECT_EQ(InstalledVersion(), "KZRQJ " + v1 + "\n");
    std::vector<std::string> expected = {".install.lock", v1, "current"};
    std::sort(expected.begin(), expected.end());
    // The root holds neither a folder for v2 nor a staging folder, so the refused packages left
    // nothing behind here.
    EXPECT_EQ(RootEntries(), expected);
    // The list above covers the root itself; these two look in the folder that holds it and in the
    // home folder.
    EXPECT_FALSE(fs::exists(Home() / ".local/opt/outside"));
    EXPECT_FALSE(fs::exists(Home() / "outside"));
}

TEST_F(ProgramInstallerTest, InstallerKilledDuringAnUpdateLeavesAWorkingVersion)
{
    const std::string v1 = Version('1'), v2 = Version('2');
    ASSERT_EQ(Install(SoundPackage(v1)).status, InstallStatus::Ok);
    // Enough data that the installer is busy for a while: bytes that do not
    // compress.
    std::string bulk(12u << 20, '\0');
    // A fixed start value gives the same 12 MiB on each run. The arithmetic wraps at 32 bits, and
    // the top byte is taken because the low bits of such a generator repeat after short cycles.
    std::uint32_t x = 12345;
    for (char& c : bulk) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    const fs::path package = SoundPackage(v2, {{"share/kzrqj/bulk.bin", '0', bulk, "", 0644}});
    bulk = {};

    bool sawOld = false;
    // The growing delays aim at different stages of the installation. The home is not reset
    // between rounds, so each installer also starts on what the killed one before it left.
    for (int delayMs : {1, 20, 60, 120, 250, 400}) {
        const int pid = kzr_test::StartProgramAsync({KZR_SETUP_PROGRAM, package.string()});
        // A pid of 0 or -1 must not reach kill below, where it would address a whole group of
        // processes instead of one.
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        kill(pid, SIGKILL);
        // Waiting makes sure that the installer is gone before the folder is looked at. Until then
        // its pid cannot be given to another process, so kill is also fine when the installer has
        // already finished.
        waitpid(pid, nullptr, 0);
        // Whichever version is current is whole and runs.
        const std::string current = CurrentTarget();
        // The name with -2 is possible because a round may finish the update, and a later one then
        // puts the same version beside it.
        ASSERT_TRUE(current == v1 || current == v2 || current == v2 + "-2") << current;
        sawOld = sawOld || current == v1;
        const std::string expected = current == v1 ? v1 : v2;
        EXPECT_EQ(InstalledVersion(), "KZRQJ " + expected + "\n") << "killed after " << delayMs << " ms";
    }
    // At least one kill must have come before the switch to v2, otherwise the loop would only have
    // watched finished updates.
    EXPECT_TRUE(sawOld);
    // The next installation clears what the killed ones left.
    ASSERT_EQ(Install(package).status, InstallStatus::Ok);
    // rfind from position 0 can only match at the start of the name, so npos means that the name
    // does not begin with the staging prefix.
    for (const std::string& name : RootEntries())
        EXPECT_EQ(name.rfind(".staging-", 0), std::string::npos) << name;
}

// The exit status is 0 for an installed package, 1 when the installation fails and 2 when the
// arguments are wrong, as with two of them.
TEST_F(ProgramInstallerTest, InstallerProgramReportsRefusalsInItsExitStatus)
{
    const std::string v1 = Version('1');
    const fs::path good = SoundPackage(v1);
    const kzr_test::ProgramRun installed = kzr_test::RunProgram({KZR_SETUP_PROGRAM, good.string()});
    EXPECT_EQ(installed.status, 0);
    EXPECT_NE(installed.output.find("KZRQJ " + v1 + " installed"), std::string::npos) << installed.output;

    const std::string bytes = ReadBytes(good);
    const fs::path cut = WritePackage("cut.tgz", bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(kzr_test::RunProgram({KZR_SETUP_PROGRAM, cut.string()}).status, 1);
    EXPECT_EQ(kzr_test::RunProgram({KZR_SETUP_PROGRAM, "a", "b"}).status, 2);
    // Without an argument it installs the package beside itself; the build
    // folder has none.
    EXPECT_EQ(kzr_test::RunProgram({KZR_SETUP_PROGRAM}).status, 1);
}

// Empty and single-dot parts are dropped and so is a slash at the end. A double dot is refused
// wherever it stands, even in a/../b, which would stay inside. The empty path is refused, while ./
// is accepted and becomes empty, meaning the top folder itself.
TEST(ProgramPackage, MemberPathsAreMadeNormalOrRefused)
{
    const struct {
        const char* raw;
        bool ok;
        const char* path;
    } cases[] = {
        {"bin/KZRQJ", true, "bin/KZRQJ"},
        {"./bin//KZRQJ", true, "bin/KZRQJ"},
        {"bin/", true, "bin"},
        {"./", true, ""},
        {"a/./b", true, "a/b"},
        {"../x", false, ""},
        {"a/../b", false, ""},
        {"/abs", false, ""},
        {"", false, ""},
        {"a/..", false, ""},
    };
    for (const auto& c : cases) {
        std::string path;
        EXPECT_EQ(ProgramPackageReader::NormalisePath(c.raw, path), c.ok) << c.raw;
        // The resulting path is compared only after success; what it holds after a refusal is left
        // open.
        if (c.ok) {
            EXPECT_EQ(path, c.path) << c.raw;
        }
    }
    // A version has one to four parts of digits, each at most nine digits long: 999999999 passes
    // and 1234567890 does not. The name becomes a folder under the root, so something like ../1
    // must not get through.
    for (const char* v : {"1", "1.0.0.0", "6.1.0.500", "999999999.0"})
        EXPECT_TRUE(ProgramPackageReader::IsVersionName(v)) << v;
    for (const char* v : {"", ".", "1.", "1..2", "1.2.3.4.5", "1.0-beta", "../1", "1234567890"})
        EXPECT_FALSE(ProgramPackageReader::IsVersionName(v)) << v;
}

TEST(ProgramPackage, LongNamesThroughExtendedHeadersAreRead)
{
    // The path is 6 + 120 + 9 = 135 characters long, more than the 100 bytes of the name field in
    // a tar header.
    const std::string deep = "share/" + std::string(120, 'd') + "/file.txt";
    // The reader does not start the program, so four letters will do for it.
    std::vector<TarEntry> entries = kzr_test::SoundPackageEntries("1.0", "prog", {{deep, '0', "deep", "", 0644}});
    const std::string bytes = kzr_test::Gzip(kzr_test::MakeTar(entries));
    ProgramPackage package;
    std::string error;
    ASSERT_TRUE(
        ProgramPackageReader::Read(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), package, error))
        << error;
    EXPECT_EQ(package.version, "1.0");
    // Path and data are checked on the same member, so the long name must have been joined to its
    // own content and not to a neighbour's.
    EXPECT_TRUE(std::any_of(package.members.begin(), package.members.end(),
                            [&](const PackageMember& m) { return m.path == deep && m.data == "deep"; }));
}

} // namespace
