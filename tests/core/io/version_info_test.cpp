/*
 * Checks how CVersionInfo finds a version block inside a file's bytes and looks strings up in it.
 * The blocks come from EncodeBlock, and WriteProgramFile buries one between filler bytes, while
 * the failure cases write their files directly. Load then reads a file by its path, and Get turns
 * each GetString answer into a string that can be compared. Load has to come before the lookups,
 * since they answer from what it found.
 */
#include "core/io/version_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kzr_version.h"
#include "platform/encoding/utf.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "support/file_bytes.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kUnicode = 0x04B0;
constexpr std::uint16_t kJapanese = 0x0411;

std::u16string Get(const CVersionInfo& info, const char16_t* name, std::uint16_t cp = kUnicode,
                   std::uint16_t lang = kJapanese)
{
    // Starts at a value GetString must overwrite, so a failed lookup that leaves the length alone
    // is caught.
    std::uint32_t length = 99;
    const char16_t* value = info.GetString(name, cp, lang, &length);
    if (!value) {
        EXPECT_EQ(length, 0u);
        // Stands for null, so that a missing name can be told from one with an empty value.
        return u"<none>";
    }
    EXPECT_EQ(length, std::u16string(value).size());
    return value;
}

fs::path WriteProgramFile(const std::string& name, const std::string& block)
{
    const fs::path file = kzr_test::TestHome() / name;
    std::ofstream out(file, std::ios::binary);
    // The marker-like text ahead of the block is a decoy: a search that gave up there would miss
    // the real block behind it.
    out << std::string(1000, '\x7F') << "\x01KZRVERSIONBLOCK\x01 broken\n"
        << std::string(50, 'x') << block << std::string(500, '\0');
    return file;
}

TEST(VersionInfo, OwnProgramCarriesTheProjectVersion)
{
    CVersionInfo info;
    ASSERT_EQ(info.Load(nullptr), S_OK);
    EXPECT_EQ(info.GetPath(), platform::ProgramFilePath());
    EXPECT_EQ(Get(info, u"ProductVersion"), platform::Utf8ToUtf16(KZR_VERSION_STRING));
    EXPECT_NE(Get(info, u"LegalCopyright"), u"<none>");
    EXPECT_EQ(Get(info, u"NoSuchName"), u"<none>");
    // Each entry packs the language into the high 16 bits and the code page into the low 16, so
    // 0x0411 and 0x04B0 give 0x041104B0.
    EXPECT_EQ(info.GetTranslations(), std::vector<std::uint32_t>{0x041104B0u});

    // The same block is found in the program file itself, as another
    // program reading this one would find it.
    const fs::path link = kzr_test::TestHome() / "other_program";
    fs::create_symlink(platform::ToNativePath(platform::ProgramFilePath()), link);
    CVersionInfo other;
    ASSERT_EQ(other.Load(kzr_test::ToU16(link).c_str()), S_OK);
    EXPECT_EQ(Get(other, u"ProductVersion"), platform::Utf8ToUtf16(KZR_VERSION_STRING));
}

TEST(VersionInfo, LookUpFallsBackThroughCodePagesAndLanguages)
{
    const fs::path file = WriteProgramFile("en.bin",
                                           CVersionInfo::EncodeBlock({
                                               {0x0409, 0x04E4, u"ProductVersion", u"6.1.0.500"},
                                               {0x0804, 0x0000, u"ProductVersion", u"first in the code page list"},
                                               {0x0409, 0x04E4, u"LegalCopyright", u"\u00A9 O.TERAN"},
                                               {0x0411, 0x04B0, u"Comments", u"exact"},
                                               {0x0C0C, 0x04E8, u"Comments", u"later"},
                                               {0x1234, 0x04B0, u"Private", u"outside the lists"},
                                           }));
    CVersionInfo info;
    ASSERT_EQ(info.Load(kzr_test::ToU16(file).c_str()), S_OK);
    // Code page 0 comes first in the list, before 0x04E4.
    EXPECT_EQ(Get(info, u"ProductVersion"), u"first in the code page list");
    // An exact pair of language and code page wins over the list order that decided the lookup
    // above.
    EXPECT_EQ(Get(info, u"ProductVersion", 0x04E4, 0x0409), u"6.1.0.500");
    EXPECT_EQ(Get(info, u"LegalCopyright"), u"\u00A9 O.TERAN");
    EXPECT_EQ(Get(info, u"Comments"), u"exact");
    // The code page matches, but language 0x1234 is not one the fallback tries, so the string is
    // reached by naming its exact pair, as the next line does.
    EXPECT_EQ(Get(info, u"Private"), u"<none>");
    EXPECT_EQ(Get(info, u"Private", 0x04B0, 0x1234), u"outside the lists");
}

TEST(VersionInfo, FilesWithoutABlockFail)
{
    CVersionInfo info;
    const fs::path plain = kzr_test::TestHome() / "plain.bin";
    std::ofstream(plain, std::ios::binary) << "MZ no version here";
    EXPECT_EQ(info.Load(kzr_test::ToU16(plain).c_str()), E_FAIL);
    EXPECT_TRUE(info.GetPath().empty());
    EXPECT_EQ(info.Load(kzr_test::ToU16(kzr_test::TestHome() / "missing.exe").c_str()), E_FAIL);
    // A block cut off before its end is not taken.
    std::string cut = CVersionInfo::EncodeBlock({{0x0411, 0x04B0, u"ProductVersion", u"1.2.3.4"}});
    cut.pop_back();
    std::ofstream(plain, std::ios::binary | std::ios::trunc) << cut;
    EXPECT_EQ(info.Load(kzr_test::ToU16(plain).c_str()), E_FAIL);
    // After a failed load a lookup gives null, and the length pointer may itself be null.
    EXPECT_EQ(info.GetString(u"ProductVersion", kUnicode, kJapanese, nullptr), nullptr);
}

} // namespace
