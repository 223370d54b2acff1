/*
 * Checks the typed settings functions by writing values, reading them back, and looking at the
 * stored type and bytes through the platform's settings store. The rule behind most tests is that
 * a reader gives the caller's default when a key or value is missing or its data does not fit. The
 * fixture deletes the stored settings before each test, so values written by one cannot satisfy
 * another.
 */
#include "core/io/registry_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files/settings_store.h"
#include "support/test_home.h"

namespace {

constexpr char16_t kSub[] = u"KZRQJ";

class RegistrySettings : public ::testing::Test {
protected:
    // Without this, a key left by an earlier test would break the check that kSub does not exist
    // yet.
    void SetUp() override { std::filesystem::remove_all(kzr_test::TestHome() / ".config/oteran"); }
    // Goes past the Reg functions to the store itself, so an error made alike in writing and
    // reading still shows.
    static platform::SettingsValue Stored(const char16_t* name)
    {
        platform::SettingsValue v;
        EXPECT_TRUE(platform::ReadSettingsValue(platform::SettingsHive::CurrentUser, u"Software\\O.TERAN\\APP\\KZRQJ",
                                                name, v));
        return v;
    }
};

TEST_F(RegistrySettings, EveryTypeRoundTripsWithItsStoredForm)
{
    EXPECT_TRUE(RegWriteDword(kSub, u"dword", 0xDEADBEEF));
    EXPECT_TRUE(RegWriteQword(kSub, u"LayoutPrimaryWindow", 0x123456789ABCDEF0ull));
    EXPECT_TRUE(RegWriteFloat(kSub, u"float", 1.5f));
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    EXPECT_TRUE(RegWriteBinary(kSub, u"power_color0", colour, sizeof colour));
    EXPECT_TRUE(RegWriteString(kSub, u"cmdline", u"/home/u/\u30EC\u30A4\u30A2\u30A6\u30C8.kzrqj"));
    EXPECT_TRUE(RegWriteWString(kSub, u"language", u"English\U0001F600"));

    EXPECT_EQ(RegReadDword(kSub, u"dword", 1), 0xDEADBEEFu);
    EXPECT_EQ(RegReadQword(kSub, u"LayoutPrimaryWindow", 1), 0x123456789ABCDEF0ull);
    EXPECT_EQ(RegReadFloat(kSub, u"float", 0.0f), 1.5f);
    float back[4] = {};
    EXPECT_TRUE(RegReadBinary(kSub, u"power_color0", back, sizeof back));
    EXPECT_EQ(std::vector<float>(back, back + 4), std::vector<float>(colour, colour + 4));
    char16_t buffer[260];
    EXPECT_TRUE(RegReadString(kSub, u"cmdline", u"", buffer, 260));
    EXPECT_EQ(std::u16string(buffer), u"/home/u/\u30EC\u30A4\u30A2\u30A6\u30C8.kzrqj");
    EXPECT_EQ(RegReadWString(kSub, u"language", u"x"), u"English\U0001F600");

    // The stored forms other programs and older settings rely on.
    EXPECT_EQ(Stored(u"dword").type, platform::kSettingsDword);
    // The lowest byte comes first, so 0xDEADBEEF is stored as EF BE AD DE.
    EXPECT_EQ(Stored(u"dword").data, (std::vector<std::uint8_t>{0xEF, 0xBE, 0xAD, 0xDE}));
    EXPECT_EQ(Stored(u"LayoutPrimaryWindow").type, platform::kSettingsQword);
    EXPECT_EQ(Stored(u"float").type, platform::kSettingsBinary);
    // A float is kept as its four raw bytes: 1.5f is 0x3FC00000, lowest byte first.
    EXPECT_EQ(Stored(u"float").data, (std::vector<std::uint8_t>{0x00, 0x00, 0xC0, 0x3F}));
    EXPECT_EQ(Stored(u"power_color0").data.size(), 16u);
    EXPECT_EQ(Stored(u"language").type, platform::kSettingsString);
    // Seven letters and a surrogate pair make 9 units; with the NUL that is 10 units of 2 bytes,
    // so 20 bytes.
    EXPECT_EQ(Stored(u"language").data.size(), 2u * (9 + 1));
}

TEST_F(RegistrySettings, MissingKeysAndValuesGiveDefaults)
{
    EXPECT_FALSE(RegKeyExists(kSub));
    EXPECT_EQ(RegReadDword(kSub, u"none", 77), 77u);
    EXPECT_EQ(RegReadQword(u"NeverWritten", u"none", 5), 5u);
    EXPECT_EQ(RegReadFloat(kSub, u"none", 2.5f), 2.5f);
    std::uint8_t block[4] = {9, 9, 9, 9};
    EXPECT_FALSE(RegReadBinary(kSub, u"none", block, 4));
    // A failed binary read leaves the caller's block alone, whereas RegReadString below copies its
    // default into the buffer.
    EXPECT_EQ(block[0], 9);
    char16_t buffer[8];
    EXPECT_FALSE(RegReadString(kSub, u"none", u"default", buffer, 8));
    EXPECT_EQ(std::u16string(buffer), u"default");
    EXPECT_EQ(RegReadWString(kSub, u"none", u"dflt"), u"dflt");

    RegWriteDword(kSub, u"x", 1);
    EXPECT_TRUE(RegKeyExists(kSub));
    EXPECT_FALSE(RegKeyExists(u"QJmainwin"));
    EXPECT_EQ(RegReadDword(kSub, u"none", 77), 77u);
}

TEST_F(RegistrySettings, ValuesTooLongForTheReaderGiveTheDefaultWithoutOverrun)
{
    const std::u16string text100(100, u'a');
    ASSERT_TRUE(RegWriteString(kSub, u"s100", text100.c_str()));
    // The reader is told of 64 units; the 8 behind them hold a marker that shows any write past
    // the end.
    char16_t buffer[64 + 8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_FALSE(RegReadString(kSub, u"s100", u"dflt", buffer, 64));
    EXPECT_EQ(std::u16string(buffer), u"dflt");
    EXPECT_EQ(buffer[64], u'#');

    // A default longer than the buffer is cut to fit.
    const std::u16string longDefault(80, u'd');
    EXPECT_FALSE(RegReadString(kSub, u"s100", longDefault.c_str(), buffer, 64));
    EXPECT_EQ(std::u16string(buffer), std::u16string(63, u'd'));
    EXPECT_EQ(buffer[64], u'#');

    // 63 characters and the NUL fill the buffer exactly.
    ASSERT_TRUE(RegWriteString(kSub, u"s63", std::u16string(63, u'b').c_str()));
    EXPECT_TRUE(RegReadString(kSub, u"s63", u"", buffer, 64));
    EXPECT_EQ(std::u16string(buffer), std::u16string(63, u'b'));
    // With its NUL this text needs 65 units, one more than the buffer has.
    ASSERT_TRUE(RegWriteString(kSub, u"s64", std::u16string(64, u'c').c_str()));
    EXPECT_FALSE(RegReadString(kSub, u"s64", u"", buffer, 64));

    // A stored text without its NUL that fills the buffer is refused too.
    const std::uint8_t unterminated[4] = {'x', 0, 'y', 0};
    ASSERT_TRUE(RegWriteBinary(kSub, u"raw", unterminated, 4));
    // The stored data is two units without a NUL, and the reader has to add one. So a buffer of 2
    // is too small and one of 3 is enough, although the value was written as binary.
    EXPECT_FALSE(RegReadString(kSub, u"raw", u"d", buffer, 2));
    EXPECT_TRUE(RegReadString(kSub, u"raw", u"d", buffer, 3));
    EXPECT_EQ(std::u16string(buffer), u"xy");

    // RegReadWString takes no size from the caller but has a limit of its own: 1023 characters
    // come back whole, while 1500 give the default.
    ASSERT_TRUE(RegWriteString(kSub, u"s1500", std::u16string(1500, u'e').c_str()));
    EXPECT_EQ(RegReadWString(kSub, u"s1500", u"dflt"), u"dflt");
    ASSERT_TRUE(RegWriteString(kSub, u"s1023", std::u16string(1023, u'f').c_str()));
    EXPECT_EQ(RegReadWString(kSub, u"s1023", u"dflt"), std::u16string(1023, u'f'));

    std::uint8_t small[3] = {1, 2, 3};
    ASSERT_TRUE(RegWriteBinary(kSub, u"bin4", "\x10\x20\x30\x40", 4));
    EXPECT_FALSE(RegReadBinary(kSub, u"bin4", small, 3));
    // Four bytes do not fit in three, and no part of them is copied.
    EXPECT_EQ(small[2], 3);

    EXPECT_EQ(RegReadDword(kSub, u"LayoutPrimaryWindow", 1), 1u);
    ASSERT_TRUE(RegWriteQword(kSub, u"q", 5));
    EXPECT_EQ(RegReadDword(kSub, u"q", 7), 7u); // 8 bytes do not fit a DWORD
    ASSERT_TRUE(RegWriteDword(kSub, u"d", 6));
    // The four stored bytes fill the low half and the upper half reads as zero, giving 6.
    EXPECT_EQ(RegReadQword(kSub, u"d", 7), 6u); // types are not checked
}

TEST_F(RegistrySettings, EmptyWideStringIsNotWritten)
{
    ASSERT_TRUE(RegWriteWString(kSub, u"name", u"kept"));
    // RegWriteWString refuses an empty text and keeps the old value; RegWriteString is the one
    // that can store it.
    EXPECT_FALSE(RegWriteWString(kSub, u"name", u""));
    EXPECT_EQ(RegReadWString(kSub, u"name", u""), u"kept");
    EXPECT_TRUE(RegWriteString(kSub, u"name", u""));
    // The default "x" tells a stored empty text from a missing value.
    EXPECT_EQ(RegReadWString(kSub, u"name", u"x"), u"");
}

TEST_F(RegistrySettings, MachineMarkerAndOverlongKeyPaths)
{
    // The caller gives only a name: the number written is fixed, 0x400, seen below as the bytes 00
    // 04 00 00.
    EXPECT_TRUE(RegWriteMachineDword(kSub, u"ver 0.1"));
    platform::SettingsValue v;
    ASSERT_TRUE(
        platform::ReadSettingsValue(platform::SettingsHive::LocalMachine, u"Software\\O.TERAN\\KZRQJ", u"ver 0.1", v));
    EXPECT_EQ(v.data, (std::vector<std::uint8_t>{0x00, 0x04, 0, 0}));
    EXPECT_FALSE(RegKeyExists(kSub)); // the user's key is a different one

    // With the 21 characters that stand before the sub key in Stored, the full path would be 271
    // long. The write is refused and the read gives its default, so no shortened key is used.
    const std::u16string longSub(250, u'k');
    EXPECT_FALSE(RegWriteDword(longSub.c_str(), u"x", 1));
    EXPECT_EQ(RegReadDword(longSub.c_str(), u"x", 3), 3u);
}

} // namespace
