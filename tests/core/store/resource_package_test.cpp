/*
 * Builds resource packages from small scripts, writes them, reads them back and checks entries,
 * byte layout, locale choice and error reports. The fixture gives each test its own folder as the
 * current folder and connects a log to the object that builds. Lookups mostly run on a second
 * object that has read the written package, so they see what the file holds and not what the
 * builder has in memory. The offsets used rest on one layout for packages without locales: a
 * 28-byte header, 88-byte entry records, then the data.
 */
#include "core/store/resource_package.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/app_log.h"
#include "platform/encoding/utf.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "support/file_bytes.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;

// The script format is UTF-16LE without a byte-order mark.
void WriteScript(const fs::path& p, const std::u16string& text)
{
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    kzr_test::WriteFileBytes(p, bytes);
}

// Lets a test pick the preferred locale, which only a package read sets.
class LocaleResource : public CAResource {
public:
    void SetLocale(std::int32_t id) { m_currentLocale = id; }
};

class ResourcePackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = kzr_test::TestHome() / "res" / info->name();
        fs::create_directories(m_dir);
        m_logFile = m_dir / "build.log";
        ASSERT_EQ(m_log.Open(kzr_test::ToU16(m_logFile).c_str(), true, 7, false), S_OK);
        m_res.SetLog(&m_log);
        // Script paths are relative to the current folder.
        m_previous = fs::current_path();
        fs::current_path(m_dir);
    }
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    void TearDown() override { fs::current_path(m_previous); }

    HRESULT Build(const std::u16string& script)
    {
        WriteScript(m_dir / "pack.txt", script);
        return m_res.BuildFromFile(kzr_test::ToU16(m_dir / "pack.txt"));
    }
    std::string LogText() const
    {
        // m_log is still open here, so this relies on its lines reaching the file as they are
        // logged.
        const auto bytes = kzr_test::ReadFileByteVector(m_logFile);
        return std::string(bytes.begin(), bytes.end());
    }
    std::vector<std::uint8_t> Data(const CAResource& res, const char16_t* name) const
    {
        std::uint64_t size = 0;
        const std::uint8_t* p = res.GetData(name, &size);
        if (!p)
            return {};
        return std::vector<std::uint8_t>(p, p + size);
    }

    fs::path m_dir;
    fs::path m_logFile;
    fs::path m_previous;
    CAppLog m_log;
    CAResource m_res;
};

TEST_F(ResourcePackageTest, ScriptLinesBecomeEntries)
{
    fs::create_directories("my pics");
    kzr_test::WriteFileBytes("my pics/icon 1.png", std::string("\x89PNG-data", 9));
    kzr_test::WriteFileBytes("view.json", std::string("{}\r\nx", 5));
    kzr_test::WriteFileBytes("raw.bin", std::string("a\r\nb", 4));
    const std::u16string longName(30, u'n');
    // Mixes separators, both line ends, a quoted path with a space and surplus tokens. The last
    // line, a 0x1E unit with empty fields, must add no entry and raise no error.
    const std::u16string script = u"// the comment line\r\n"
                                  u"\r\n"
                                  u"PNG, icon, \"my pics/icon 1.png\"\r\n"
                                  u"TEXT\tGREETING abc   / trailing comment\r\n"
                                  u"JSON VIEW_JSON view.json\n"
                                  u"BIN RAW raw.bin extra tokens are ignored\r\n"
                                  u"TEXT " +
                                  longName +
                                  u" x\r\n"
                                  u"\x1E, , \r\n";
    ASSERT_EQ(Build(script), S_OK);

    struct Expect {
        std::u16string name;
        std::int32_t number;
        std::int32_t kind;
        std::vector<std::uint8_t> data;
    };
    // TEXT is stored as UTF-16LE with two zero units after it, so abc takes 6 + 4 = 10 bytes. JSON
    // loses its carriage return and gains one zero byte: 5 bytes in, 5 bytes out. BIN and PNG are
    // kept byte for byte. A name is cut to 23 units.
    const std::vector<Expect> expected = {
        {u"icon", 1, 100, {0x89, 'P', 'N', 'G', '-', 'd', 'a', 't', 'a'}},
        {u"GREETING", 2, 2, {'a', 0, 'b', 0, 'c', 0, 0, 0, 0, 0}},
        {u"VIEW_JSON", 3, 10, {'{', '}', '\n', 'x', 0}},
        {u"RAW", 4, 1, {'a', '\r', '\n', 'b'}},
        {longName.substr(0, 23), 5, 2, {'x', 0, 0, 0, 0, 0}},
    };
    // Entries are linked in script order and numbered from 1 by entry, not by line: icon stands on
    // the third line and is number 1.
    const ResEntry* e = m_res.FirstEntry();
    for (const Expect& x : expected) {
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::u16string(e->name), x.name);
        EXPECT_EQ(e->number, x.number);
        EXPECT_EQ(e->kind, x.kind);
        EXPECT_EQ(e->locale, 0);
        EXPECT_EQ(std::vector<std::uint8_t>(e->data.get(), e->data.get() + e->size), x.data);
        e = e->next.get();
    }
    EXPECT_EQ(e, nullptr);

    // Written, read back and found by name.
    const fs::path package = m_dir / "pack.res";
    ASSERT_EQ(m_res.WriteFile(kzr_test::ToU16(package)), S_OK);
    CAResource back;
    ASSERT_EQ(back.ReadFile(kzr_test::ToU16(package)), S_OK);
    for (const Expect& x : expected)
        EXPECT_EQ(Data(back, x.name.c_str()), x.data);
    // The lookup does not shorten the name it is given, so all 30 units match nothing.
    EXPECT_TRUE(Data(back, longName.c_str()).empty());
    // Starts at a nonzero value to show that a failed lookup sets the size to 0.
    std::uint64_t size = 99;
    EXPECT_EQ(back.GetData(u"icon ", &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(back.GetData(u"Icon", &size), nullptr);
}

TEST_F(ResourcePackageTest, PackageBytesFollowTheFormat)
{
    kzr_test::WriteFileBytes("a.bin", std::string("xyz"));
    ASSERT_EQ(Build(u"BIN A a.bin\nTEXT B q\n"), S_OK);
    ASSERT_EQ(m_res.WriteFile(kzr_test::ToU16(m_dir / "p.res")), S_OK);
    const auto f = kzr_test::ReadFileByteVector(m_dir / "p.res");
    // Header, two records, 3 bytes of A and 6 of B (one unit and two zero units): 28 + 176 + 9 =
    // 213.
    ASSERT_EQ(f.size(), 28u + 2 * 88 + 3 + 6);
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, &f[at], 4);
        return v;
    };
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "ARS6");
    EXPECT_EQ(u32(4), 100u);
    EXPECT_EQ(u32(8), 2u);  // entries
    EXPECT_EQ(u32(12), 0u); // locales
    // The second record starts at 116. Within a record the name is at 4, the kind at 52, the size
    // at 60, the data offset at 64 and the MD5 at 72, which ends the record at 88.
    const std::size_t second = 28 + 88;
    EXPECT_EQ(u32(second), 2u);
    EXPECT_EQ(f[second + 4], 'B');
    EXPECT_EQ(u32(second + 52), 2u); // kind TEXT
    EXPECT_EQ(u32(second + 60), 6u); // size
    // Counted from the start of the data, not of the file: B's bytes lie at 204 + 3 = 207.
    EXPECT_EQ(u32(second + 64), 3u); // offset after "xyz"
    // MD5 of "xyz".
    const std::uint8_t xyz[16] = {0xd1, 0x6f, 0xb3, 0x6f, 0x09, 0x11, 0xf8, 0x78,
                                  0x99, 0x8c, 0x13, 0x61, 0x91, 0xaf, 0x70, 0x5e};
    EXPECT_EQ(0, std::memcmp(&f[28 + 72], xyz, 16));
    EXPECT_EQ(std::string(f.end() - 9, f.end() - 6), "xyz");
}

TEST_F(ResourcePackageTest, ScriptErrorsStopTheBuildWithTheirLine)
{
    kzr_test::WriteFileBytes("ok.bin", std::string("1"));
    struct Case {
        std::u16string script;
        std::string logLine;
    };
    const Case cases[] = {
        {u"BIN a ok.bin\npng b ok.bin\n", "res : cmd error 1"},
        {u"BIN a\n", "res : cmd error 0"},
        {u"\nTEXT a \"open\n", "res : string EOL error = line 1"},
        {u"TEXT a \"tab\tinside\"\n", "res : string EOL error = line 0"},
        {u"BIN a missing.bin\n", "res : not found missing.bin"},
        {u"LOCALE en\nBIN a ok.bin\n", "res : cmd error 0"},
        {u"BIN a ok.bin\n\x01\n", "res : cmd error 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logLine);
        // The log grows over the cases and some expect the same text, so the search starts where
        // this case's output begins.
        const auto before = LogText().size();
        EXPECT_EQ(Build(c.script), E_FAIL);
        EXPECT_NE(LogText().find(c.logLine, before), std::string::npos) << LogText();
    }
    EXPECT_EQ(m_res.BuildFromFile(kzr_test::ToU16(m_dir / "none.txt")), E_FAIL);
    EXPECT_NE(LogText().find("res : file not found " + (m_dir / "none.txt").string()), std::string::npos);
    // A zero unit ends the script.
    EXPECT_EQ(Build(std::u16string(u"BIN a ok.bin\n") + u'\0' + u"junk\n"), S_OK);
}

TEST_F(ResourcePackageTest, LookupPrefersCurrentLocaleThenLocaleZero)
{
    CAResource built;
    built.AddLocale(1)->code[0] = u'e';
    auto add = [&](std::int32_t number, const char16_t* name, std::int32_t locale, const char* text) {
        ResEntry* e = built.AddEntry(number);
        // The length is in units, hence the doubling. The terminator is not copied, so the name
        // must be shorter than the field and the field already zero.
        std::memcpy(e->name, name, std::char_traits<char16_t>::length(name) * 2);
        e->locale = locale;
        e->kind = kResBin;
        e->size = std::strlen(text);
        e->data = std::make_unique<std::uint8_t[]>(e->size);
        std::memcpy(e->data.get(), text, e->size);
    };
    add(1, u"TITLE", 0, "ja");
    add(2, u"TITLE", 1, "en");
    add(3, u"ONLY_JA", 0, "base");
    // A second TITLE in locale 1: the lookup below must still return the earlier entry, en.
    add(4, u"TITLE", 1, "second");
    add(5, u"ONLY_EN", 1, "english");
    ASSERT_EQ(built.WriteFile(kzr_test::ToU16(m_dir / "l.res")), S_OK);

    LocaleResource res;
    ASSERT_EQ(res.ReadFile(kzr_test::ToU16(m_dir / "l.res")), S_OK);
    ASSERT_NE(res.FirstLocale(), nullptr);
    EXPECT_EQ(res.FirstLocale()->id, 1);
    // Reading the package has not selected locale 1, although the package lists it: TITLE comes
    // from locale 0 and ONLY_EN is not found.
    EXPECT_EQ(Data(res, u"TITLE"), std::vector<std::uint8_t>({'j', 'a'}));
    EXPECT_TRUE(Data(res, u"ONLY_EN").empty());
    res.SetLocale(1);
    EXPECT_EQ(Data(res, u"TITLE"), std::vector<std::uint8_t>({'e', 'n'}));
    EXPECT_EQ(Data(res, u"ONLY_JA"), std::vector<std::uint8_t>({'b', 'a', 's', 'e'}));
    EXPECT_EQ(Data(res, u"ONLY_EN").size(), 7u);
    // No entry has locale 2, so TITLE falls back to locale 0, not to locale 1.
    res.SetLocale(2);
    EXPECT_EQ(Data(res, u"TITLE"), std::vector<std::uint8_t>({'j', 'a'}));
}

TEST_F(ResourcePackageTest, DamagedPackagesFailToRead)
{
    kzr_test::WriteFileBytes("a.bin", std::string("first"));
    kzr_test::WriteFileBytes("b.bin", std::string("second"));
    kzr_test::WriteFileBytes("empty.bin", std::string());
    ASSERT_EQ(Build(u"BIN A a.bin\nBIN B b.bin\n"), S_OK);
    ASSERT_EQ(m_res.WriteFile(kzr_test::ToU16(m_dir / "good.res")), S_OK);
    const auto good = kzr_test::ReadFileByteVector(m_dir / "good.res");

    // Overwrites one 32-bit field in a copy of the intact file, at an offset from the file's start
    // such as 28 + 88 + 60 = 176 for B's size.
    auto patched = [&](std::size_t at, std::uint32_t value) {
        auto f = good;
        std::memcpy(&f[at], &value, 4);
        return f;
    };
    auto tampered = good;
    // The last d becomes D: sizes and offsets still hold, and just the MD5 of B fails.
    tampered[tampered.size() - 1] ^= 0x20; // a byte of B's data
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        // Entries are read in order and those finished before the failure stay, so A survives
        // damage confined to B.
        bool firstKept; // A's data still found
    };
    // 0x37535241 is ARS7 in little-endian order. The cut to 100 bytes ends inside A's record,
    // which spans 28 to 116, so not even A is read; the other cut takes two bytes of B's data.
    const Case cases[] = {
        {"MD5 mismatch", tampered, true},
        {"wrong magic", patched(0, 0x37535241), false},
        {"huge entry count", patched(8, 0x7FFFFFFF), false},
        {"huge locale count", patched(12, 0x10000000), false},
        {"size past the end", patched(28 + 88 + 60, 0xFFFFFFF0), true},
        {"size zero", patched(28 + 60, 0), false},
        {"cut in the records", std::vector<std::uint8_t>(good.begin(), good.begin() + 100), false},
        {"cut in the data", std::vector<std::uint8_t>(good.begin(), good.end() - 2), true},
    };
    // Every failure says what was wrong, in the log and to the caller.
    CAppLog log;
    const fs::path logFile = m_dir / "read.log";
    ASSERT_EQ(log.Open(kzr_test::ToU16(logFile).c_str(), true, 7, false), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kzr_test::WriteFileBytes(m_dir / "bad.res", c.file);
        CAResource res;
        res.SetLog(&log);
        EXPECT_EQ(res.ReadFile(kzr_test::ToU16(m_dir / "bad.res")), E_FAIL);
        EXPECT_TRUE(Data(res, u"B").empty());
        EXPECT_EQ(Data(res, u"A").size(), c.firstKept ? 5u : 0u);
        EXPECT_NE(res.GetLastMessage().find(u"bad.res : "), std::u16string::npos)
            << platform::Utf16ToUtf8(res.GetLastMessage());
        // The bytes in memory fail alike, with the same message.
        CAResource inMemory;
        // The path is passed so that the message names the same file as ReadFile's. This object is
        // given no log, so it adds nothing to the line count below.
        EXPECT_EQ(inMemory.ReadMemory(c.file.data(), c.file.size(), kzr_test::ToU16(m_dir / "bad.res")), E_FAIL);
        EXPECT_TRUE(Data(inMemory, u"B").empty());
        EXPECT_EQ(Data(inMemory, u"A").size(), c.firstKept ? 5u : 0u);
        EXPECT_EQ(inMemory.GetLastMessage(), res.GetLastMessage());
    }
    CAResource whole;
    ASSERT_EQ(whole.ReadMemory(good.data(), good.size(), u"good.res"), S_OK);
    EXPECT_EQ(Data(whole, u"A"), std::vector<std::uint8_t>({'f', 'i', 'r', 's', 't'}));
    EXPECT_EQ(Data(whole, u"B").size(), 6u);
    CAResource missing;
    missing.SetLog(&log);
    EXPECT_EQ(missing.ReadFile(kzr_test::ToU16(m_dir / "missing.res")), E_FAIL);
    EXPECT_NE(missing.GetLastMessage().find(u"missing.res : cannot be opened"), std::u16string::npos);
    const std::string logText = kzr_test::ReadFileBytes(logFile);
    std::size_t lines = 0;
    // Counts messages that follow a line break. One line per failed ReadFile gives 8 cases plus
    // the missing file, 9 in all, so a message logged twice would show.
    for (std::size_t at = logText.find("\nres : "); at != std::string::npos; at = logText.find("\nres : ", at + 1))
        ++lines;
    EXPECT_EQ(lines, std::size(cases) + 1) << logText;

    // An empty input file builds and writes, but the package cannot be read.
    ASSERT_EQ(Build(u"BIN E empty.bin\n"), S_OK);
    ASSERT_EQ(m_res.WriteFile(kzr_test::ToU16(m_dir / "empty.res")), S_OK);
    CAResource empty;
    EXPECT_EQ(empty.ReadFile(kzr_test::ToU16(m_dir / "empty.res")), E_FAIL);

    // No entries at all is a valid package.
    ASSERT_EQ(Build(u"// nothing yet\n"), S_OK);
    ASSERT_EQ(m_res.WriteFile(kzr_test::ToU16(m_dir / "none.res")), S_OK);
    CAResource none;
    // m_res held the entry E just before, and a package with it cannot be read, so S_OK also shows
    // that a build drops the entries of the previous one.
    EXPECT_EQ(none.ReadFile(kzr_test::ToU16(m_dir / "none.res")), S_OK);
    EXPECT_EQ(none.GetData(u"A", nullptr), nullptr);
}

TEST_F(ResourcePackageTest, LoadBuildsAndReadsInTheProgramFolder)
{
    // Load by name works in the folder of the running program.
    const std::u16string name = u"kzrtest_pkg_" + platform::FromNativePath(kzr_test::TestHome().filename().string());
    const fs::path folder = fs::path(platform::ToNativePath(platform::ProgramFolder()));
    // The input lies in the test's folder and the script in the program folder: paths in a script
    // follow the current folder even when Load takes the script from elsewhere.
    kzr_test::WriteFileBytes("data.bin", std::string("payload"));
    WriteScript(folder / (platform::ToNativePath(name) + ".txt"), u"BIN DATA data.bin\n");
    CAResource builder;
    EXPECT_EQ(builder.Load(name.c_str(), true, &m_log), S_OK);
    CAResource reader;
    EXPECT_EQ(reader.Load(name.c_str(), false, &m_log), S_OK);
    EXPECT_EQ(Data(reader, u"DATA").size(), 7u);
    // The checks above are EXPECT, not ASSERT, so a failed one still reaches this cleanup of the
    // shared program folder.
    fs::remove(folder / (platform::ToNativePath(name) + ".txt"));
    fs::remove(folder / (platform::ToNativePath(name) + ".res"));
}

// The build puts the program's own package beside the programs.
TEST(ProgramResourcePackage, BuiltPackageReads)
{
    CAResource res;
    EXPECT_EQ(res.Load(u"kzrqj_r100", false, nullptr), S_OK);
}

} // namespace
