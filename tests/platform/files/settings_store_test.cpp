/*
 * Tests the settings store, which keeps each registry-style key in a file of its own below the
 * configuration folder. The fixture empties that folder before each test and collects diagnostic
 * lines in one shared list, so a test can check both the stored values and what was reported. Its
 * Read and Write helpers handle 32-bit values of a single key. Later tests damage the file, block
 * its folder, write from a forked process and kill a writer midway. They then check that reads
 * give whole values and that failures are reported.
 */
#include "platform/files/settings_store.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/system/diagnostics.h"
#include "support/file_bytes.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;
using platform::SettingsHive;

constexpr char16_t kKey[] = u"Software\\O.TERAN\\APP\\KZRQJ";

// The sink lambda captures nothing, so it reaches the list through this function. The static
// vector is made on first use and lives until the process ends, so SetUp has to clear it.
std::vector<std::string>& Diagnostics()
{
    static std::vector<std::string> lines;
    return lines;
}

// Starts each test with an empty store and an empty list of diagnostics, and detaches the sink
// afterwards. The helpers work on the current user's kKey unless KeyFile is given another key.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        Diagnostics().clear();
        // The line arrives as a view, and emplace_back copies it into a string that outlives the
        // call.
        platform::SetDiagnosticSink([](std::string_view line) { Diagnostics().emplace_back(line); });
        fs::remove_all(kzr_test::TestHome() / ".config/oteran");
    }
    void TearDown() override { platform::SetDiagnosticSink(nullptr); }

    // Asks the store itself where a key is kept, so the tests that damage or inspect the file
    // follow its naming.
    static fs::path KeyFile(const char16_t* key = kKey)
    {
        return platform::ToNativePath(platform::SettingsFilePath(SettingsHive::CurrentUser, key));
    }
    static bool Write(const char16_t* name, std::uint32_t value)
    {
        return platform::WriteSettingsValue(SettingsHive::CurrentUser, kKey, name, platform::kSettingsDword, &value, 4);
    }
    // Returns false for a missing value and for one that is not four bytes long, and then leaves
    // value as it was. The size check also keeps the memcpy within the stored data.
    static bool Read(const char16_t* name, std::uint32_t& value)
    {
        platform::SettingsValue v;
        if (!platform::ReadSettingsValue(SettingsHive::CurrentUser, kKey, name, v) || v.data.size() != 4)
            return false;
        std::memcpy(&value, v.data.data(), 4);
        return true;
    }
};

TEST_F(SettingsStore, ValuesRoundTripWithTypeAndBytes)
{
    struct Case {
        const char16_t* name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
    };
    // The cases cover several lengths, a high bit in the last byte, a name outside ASCII and a
    // value of no bytes, which must still be found when read.
    const Case cases[] = {
        {u"dword", platform::kSettingsDword, {1, 2, 3, 4}},
        {u"qword", platform::kSettingsQword, {1, 2, 3, 4, 5, 6, 7, 0x80}},
        {u"float", platform::kSettingsBinary, {0x00, 0x00, 0xC0, 0x3F}},
        {u"colour", platform::kSettingsBinary, std::vector<std::uint8_t>(16, 0xAB)},
        {u"empty", platform::kSettingsBinary, {}},
        {u"\u8a00\u8a9e", platform::kSettingsString, {0x42, 0x30, 0x00, 0x00}},
    };
    // Every value is written before the first is read, so each write must also preserve the ones
    // already in the key.
    for (const Case& c : cases)
        ASSERT_TRUE(platform::WriteSettingsValue(SettingsHive::CurrentUser, kKey, c.name, c.type, c.data.data(),
                                                 c.data.size()));
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToNativePath(c.name));
        platform::SettingsValue v;
        ASSERT_TRUE(platform::ReadSettingsValue(SettingsHive::CurrentUser, kKey, c.name, v));
        EXPECT_EQ(v.type, c.type);
        EXPECT_EQ(v.data, c.data);
    }
    // Names and key paths ignore the case of ASCII letters, as in the registry.
    platform::SettingsValue v;
    EXPECT_TRUE(platform::ReadSettingsValue(SettingsHive::CurrentUser, u"software\\o.teran\\app\\kzrqj", u"DWORD", v));
    EXPECT_FALSE(platform::ReadSettingsValue(SettingsHive::CurrentUser, kKey, u"missing", v));
    // The hives are separate: a value written for the current user does not appear under the local
    // machine.
    EXPECT_FALSE(platform::ReadSettingsValue(SettingsHive::LocalMachine, kKey, u"dword", v));
    // Asking for something that does not exist is an ordinary result and leaves no diagnostic.
    EXPECT_TRUE(Diagnostics().empty());
}

TEST_F(SettingsStore, OverwriteDeleteAndKeyExistence)
{
    EXPECT_FALSE(platform::SettingsKeyExists(SettingsHive::CurrentUser, kKey));
    std::uint32_t value = 0;
    EXPECT_FALSE(Read(u"a", value));
    ASSERT_TRUE(Write(u"a", 1));
    ASSERT_TRUE(Write(u"b", 2));
    // A and a name the same value, so this replaces the 1 with 3 and adds nothing; b keeps its 2.
    ASSERT_TRUE(Write(u"A", 3));
    EXPECT_TRUE(platform::SettingsKeyExists(SettingsHive::CurrentUser, kKey));
    ASSERT_TRUE(Read(u"a", value));
    EXPECT_EQ(value, 3u);
    ASSERT_TRUE(platform::DeleteSettingsValue(SettingsHive::CurrentUser, kKey, u"a"));
    EXPECT_FALSE(Read(u"a", value));
    ASSERT_TRUE(Read(u"b", value));
    EXPECT_EQ(value, 2u);
    // Deleting a value that is not there counts as success.
    EXPECT_TRUE(platform::DeleteSettingsValue(SettingsHive::CurrentUser, kKey, u"never"));
}

TEST_F(SettingsStore, FilesArePrivateAndKeysCannotLeaveTheStore)
{
    ASSERT_TRUE(Write(u"x", 1));
    const fs::path root = kzr_test::TestHome() / ".config/oteran";
    // The Software and O.TERAN parts do not show up below user/, and the rest is lower-cased:
    // APP\KZRQJ becomes app/kzrqj.settings.
    EXPECT_EQ(KeyFile(), root / "user/app/kzrqj.settings");
    struct stat st {};
    ASSERT_EQ(stat(KeyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(KeyFile().parent_path().c_str(), &st), 0);
    // The folder is closed to other users as well, so they cannot even list which keys exist.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Keys with dot components or a slash inside a name. They must be mapped to a file below the
    // user folder, not refused: the write succeeds and the file appears at the reported path.
    const char16_t* hostile[] = {u"APP\\..\\..\\..\\escape", u"APP\\a/b", u"..", u"APP\\.\\x"};
    for (const char16_t* key : hostile) {
        const std::string file = KeyFile(key).string();
        SCOPED_TRACE(file);
        EXPECT_EQ(file.rfind((root / "user/").string(), 0), 0u);
        // The prefix test alone would accept root/user/../x, so dot components are ruled out
        // separately.
        EXPECT_EQ(file.find("/../"), std::string::npos);
        EXPECT_EQ(file.find("/./"), std::string::npos);
        std::uint32_t one = 1;
        EXPECT_TRUE(
            platform::WriteSettingsValue(SettingsHive::CurrentUser, key, u"v", platform::kSettingsDword, &one, 4));
        EXPECT_TRUE(fs::exists(file));
    }
}

TEST_F(SettingsStore, DamagedFileGivesDefaultsOneLogLineAndIsRepairedByTheNextWrite)
{
    ASSERT_TRUE(Write(u"keep", 7));
    // Taken once from a sound file. The damages that alter bytes start from this copy, so they do
    // not depend on what earlier rounds left in the store.
    const std::string good = kzr_test::ReadFileBytes(KeyFile());
    struct Damage {
        const char* what;
        void (*apply)(const fs::path& file, const std::string& good);
    };
    const Damage damages[] = {
        {"truncated",
         [](const fs::path& f, const std::string& g) {
             // Leaves the file three bytes short, as if writing had stopped early.
             std::ofstream(f, std::ios::binary | std::ios::trunc) << g.substr(0, g.size() - 3);
         }},
        {"garbage",
         [](const fs::path& f, const std::string&) {
             std::ofstream(f, std::ios::binary | std::ios::trunc) << "[KZRQJ]\nnot=a settings file\n";
         }},
        {"count lies",
         [](const fs::path& f, const std::string& g) {
             std::string bad = g;
             // With offsets 8 and 11 changed, bytes 8 to 11 read as a little-endian number of at
             // least 0x7F0000FF, far more than this small file can hold.
             bad[8] = '\xFF';
             bad[11] = '\x7F';
             std::ofstream(f, std::ios::binary | std::ios::trunc) << bad;
         }},
        {"empty", [](const fs::path& f, const std::string&) { std::ofstream(f, std::ios::binary | std::ios::trunc); }},
        {"unreadable",
         [](const fs::path& f, const std::string&) {
             // The name must be free before the link can be made. The target is relative to the
             // link's own folder, so it leads back to the link.
             fs::remove(f);
             fs::create_symlink(f.filename(), f); // a link to itself cannot be opened
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Puts a readable file in place before each damage; the list is cleared afterwards so that
        // it counts only what the damage causes.
        ASSERT_TRUE(Write(u"keep", 7));
        Diagnostics().clear();
        d.apply(KeyFile(), good);
        std::uint32_t value = 0;
        EXPECT_FALSE(Read(u"keep", value));
        EXPECT_FALSE(Read(u"other", value));
        // Two reads failed on the same damaged file, yet only the first may add a line.
        ASSERT_EQ(Diagnostics().size(), 1u) << "reported once, not once per read";
        EXPECT_NE(Diagnostics()[0].find("kzrqj.settings"), std::string::npos);

        // Writing over a damaged file starts a new one instead of failing, and the value can be
        // read straight away.
        ASSERT_TRUE(Write(u"new", 9));
        ASSERT_TRUE(Read(u"new", value));
        EXPECT_EQ(value, 9u);
        // symlink_status does not follow links, so this holds only if the self-link was replaced
        // by a real file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(KeyFile())));
        // The damaged file was kept for recovery, one copy of it.
        fs::path kept = KeyFile();
        kept += ".damaged";
        // In the last case the kept entry can be the link itself, so the entry is checked and not
        // what it points to.
        EXPECT_TRUE(fs::exists(fs::symlink_status(kept)));
        if (std::string(d.what) == "garbage") {
            EXPECT_EQ(kzr_test::ReadFileBytes(kept), "[KZRQJ]\nnot=a settings file\n");
        }
        int copies = 0;
        for (const auto& entry : fs::directory_iterator(KeyFile().parent_path()))
            copies += entry.path().filename().string().find(".damaged") != std::string::npos;
        // One copy after every round means that a newer damaged file takes the place of the one
        // kept before.
        EXPECT_EQ(copies, 1);
    }
    // Root can read a file whatever its mode, so this failure can be produced only as another
    // user.
    if (geteuid() != 0) {
        ASSERT_TRUE(Write(u"keep", 7));
        Diagnostics().clear();
        fs::permissions(KeyFile(), fs::perms::none);
        std::uint32_t value = 0;
        EXPECT_FALSE(Read(u"keep", value));
        EXPECT_EQ(Diagnostics().size(), 1u);
        // The file's own mode does not stop this write: replacing a file by rename needs
        // permission on the folder, not on the file.
        ASSERT_TRUE(Write(u"new", 9));
        EXPECT_TRUE(Read(u"new", value));
    }
}

// A write that cannot reach its file is reported to the caller and through
// the diagnostics, never passed over in silence.
TEST_F(SettingsStore, WriteToAnUnwritableStoreFailsWithADiagnostic)
{
    // A regular file used as a parent folder blocks creation for root too, which a read-only mode
    // would not.
    const fs::path blocker = kzr_test::TestHome() / "not-a-folder";
    std::ofstream(blocker) << "x";
    const std::string saved = std::getenv("XDG_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", (blocker / "config").c_str(), 1);
    Diagnostics().clear();
    EXPECT_FALSE(Write(u"value", 1));
    EXPECT_FALSE(platform::DeleteSettingsValue(SettingsHive::CurrentUser, kKey, u"value"));
    // Put back before the ASSERT below, which would leave the test early and hand the broken
    // folder to later tests.
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    // One line for the write and one for the delete. Deleting a missing value succeeds elsewhere,
    // but here the store cannot be reached at all.
    ASSERT_EQ(Diagnostics().size(), 2u);
    for (const std::string& line : Diagnostics()) {
        EXPECT_NE(line.find("cannot write"), std::string::npos) << line;
        EXPECT_NE(line.find("kzrqj.settings"), std::string::npos) << line;
    }
}

TEST_F(SettingsStore, ValueWrittenByAnotherProcessIsSeenAtOnce)
{
    ASSERT_TRUE(Write(u"LayoutPrimaryWindow", 1));
    std::uint32_t value = 0;
    // Reading before the fork gives this process a chance to hold the old value, so the read after
    // the child ends shows that a stale one is not returned.
    ASSERT_TRUE(Read(u"LayoutPrimaryWindow", value));
    EXPECT_EQ(value, 1u);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves with _exit, which skips exit handlers and the flushing of output buffers
    // inherited from the test program. Status 0 means both writes succeeded.
    if (child == 0)
        _exit(Write(u"LayoutPrimaryWindow", 0xBEEF) && Write(u"cmdline", 5) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(Read(u"LayoutPrimaryWindow", value));
    EXPECT_EQ(value, 0xBEEFu);
    ASSERT_TRUE(Read(u"cmdline", value));
    EXPECT_EQ(value, 5u);
}

// A grouped write sets new and existing values (a later duplicate wins) in
// one rewrite, keeps the values it does not name, and a whole-key read sees
// them all; a refused value leaves the key untouched.
TEST_F(SettingsStore, GroupedWriteSetsEveryValueAndWholeKeyReadSeesThem)
{
    ASSERT_TRUE(Write(u"Kept", 7));
    ASSERT_TRUE(Write(u"Replaced", 1));
    const std::uint32_t two = 2, three = 3, four = 4;
    const std::uint8_t text[] = {0x41, 0x00, 0x00, 0x00};
    const platform::SettingsValueWrite values[] = {
        {u"replaced", platform::kSettingsDword, &two, 4},
        {u"New", platform::kSettingsString, text, sizeof text},
        {u"Twice", platform::kSettingsDword, &three, 4},
        {u"TWICE", platform::kSettingsDword, &four, 4},
    };
    const fs::path file = KeyFile();
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_TRUE(platform::WriteSettingsValues(SettingsHive::CurrentUser, kKey, values));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // Editing in place would keep the inode. A different one shows that a new file took over the
    // name, so a reader sees either the old contents or the new.
    EXPECT_NE(before.st_ino, after.st_ino) << "replaced by rename";

    std::vector<platform::SettingsNamedValue> all;
    ASSERT_TRUE(platform::ReadSettingsKey(SettingsHive::CurrentUser, kKey, all));
    // Kept and Replaced were there before, New is added, and Twice and TWICE are one value: four
    // in all.
    ASSERT_EQ(all.size(), 4u);
    // Gives 0xFFFFFFFF for an absent value and 0 for one of the wrong size, neither of which any
    // check below expects.
    auto dword = [&](const char16_t* name) {
        const platform::SettingsValue* v = platform::FindSettingsValue(all, name);
        std::uint32_t x = 0;
        if (v && v->data.size() == 4)
            std::memcpy(&x, v->data.data(), 4);
        return v ? x : 0xFFFFFFFFu;
    };
    EXPECT_EQ(dword(u"KEPT"), 7u);
    EXPECT_EQ(dword(u"Replaced"), 2u);
    EXPECT_EQ(dword(u"twice"), 4u);
    const platform::SettingsValue* added = platform::FindSettingsValue(all, u"new");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->type, platform::kSettingsString);
    EXPECT_EQ(added->data, std::vector<std::uint8_t>(text, text + 4));
    EXPECT_EQ(platform::FindSettingsValue(all, u"missing"), nullptr);

    // One value too long to store: nothing of the group is written.
    const std::u16string longName(20000, u'n');
    // The acceptable value comes first, so a store that wrote entries one at a time would leave
    // Kept at 2 instead of 7.
    const platform::SettingsValueWrite refused[] = {
        {u"Kept", platform::kSettingsDword, &two, 4},
        {longName, platform::kSettingsDword, &two, 4},
    };
    EXPECT_FALSE(platform::WriteSettingsValues(SettingsHive::CurrentUser, kKey, refused));
    std::uint32_t kept = 0;
    ASSERT_TRUE(Read(u"Kept", kept));
    EXPECT_EQ(kept, 7u);

    // A missing key reads as no values.
    EXPECT_FALSE(platform::ReadSettingsKey(SettingsHive::LocalMachine, kKey, all));
    EXPECT_TRUE(all.empty());
    EXPECT_TRUE(Diagnostics().empty());
}

// A writer killed at any moment of a burst of writes leaves a readable store
// in which every key holds a value that was written to it whole. The keys
// are written in order, round after round, so the store must show the keys
// of one round up to some key and those of the round before after it.
TEST_F(SettingsStore, WriterKilledMidBurstLeavesOldOrNewValues)
{
    constexpr int kKeys = 6;
    // Six blocks of 3000 bytes make a file of over 18000 bytes, large enough for a half-finished
    // write to show.
    constexpr std::size_t kBlock = 3000;
    auto name = [](int k) { return u"key" + std::u16string(1, static_cast<char16_t>(u'0' + k)); };
    // Each block holds the full round number in its first four bytes and its low byte in the rest.
    // Round 300, which is 0x12C, is filled with 0x2C, so a mixture of two neighbouring rounds can
    // be recognised.
    auto writeRound = [&](std::uint32_t round) {
        for (int k = 0; k < kKeys; ++k) {
            std::vector<std::uint8_t> block(kBlock, static_cast<std::uint8_t>(round));
            std::memcpy(block.data(), &round, 4);
            if (!platform::WriteSettingsValue(SettingsHive::CurrentUser, kKey, name(k), platform::kSettingsBinary,
                                              block.data(), block.size()))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(writeRound(0));
    for (int attempt = 0; attempt < 8; ++attempt) {
        SCOPED_TRACE(attempt);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            // Continue from what is stored; signal once writing has begun.
            platform::SettingsValue v;
            std::uint32_t round = 0;
            // Going on from key 0, the highest round stored, keeps the numbers rising from one
            // attempt to the next.
            if (platform::ReadSettingsValue(SettingsHive::CurrentUser, kKey, name(0), v))
                std::memcpy(&round, v.data.data(), 4);
            bool signalled = false;
            for (;;) {
                if (!writeRound(++round))
                    _exit(1);
                // Signalled only after a full round. If the last kill left keys at 8 and 7, this
                // child begins with 9, and some keys would lag two rounds behind until all six
                // were rewritten.
                if (!signalled) {
                    signalled = write(ready[1], "x", 1) == 1;
                }
            }
        }
        // With the parent's write end closed, the read below returns 0 if the child dies early,
        // instead of waiting forever.
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        // The delay grows from 0 to 11900 microseconds over the eight attempts, so the kill lands
        // at different points of the burst.
        usleep(static_cast<useconds_t>(attempt * 1700));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The child loops until it is killed and exits by itself only when a write fails, so a
        // normal exit fails the test.
        ASSERT_TRUE(WIFSIGNALED(status));

        std::vector<std::uint32_t> rounds;
        for (int k = 0; k < kKeys; ++k) {
            platform::SettingsValue v;
            ASSERT_TRUE(platform::ReadSettingsValue(SettingsHive::CurrentUser, kKey, name(k), v));
            ASSERT_EQ(v.data.size(), kBlock);
            std::uint32_t round = 0;
            std::memcpy(&round, v.data.data(), 4);
            for (std::size_t i = 4; i < kBlock; ++i)
                ASSERT_EQ(v.data[i], static_cast<std::uint8_t>(round)) << "torn value";
            rounds.push_back(round);
        }
        // Key 0 is written first and is never behind: 8 8 8 7 7 7 is allowed, a key at 6 is not.
        for (int k = 1; k < kKeys; ++k)
            EXPECT_TRUE(rounds[k] == rounds[0] || rounds[k] + 1 == rounds[0]) << k;
        // Also rules out 8 7 8, which passes the check above but could not come from writing the
        // keys in order.
        for (int k = 1; k < kKeys; ++k)
            EXPECT_LE(rounds[k], rounds[k - 1]);
    }
    // No read or write in the parent met a damaged file, even straight after a kill.
    EXPECT_TRUE(Diagnostics().empty());
}

} // namespace
