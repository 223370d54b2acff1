/*
 * Pins down the text helpers: conversion between UTF-16 and UTF-8, cutting to a size, report and
 * message formatting, width estimates, splitting and XML escaping. The encoders and decoders come
 * in two shapes, one that replaces a string and one that fills a caller's buffer, or only counts
 * when the buffer is null. Buffer sizes include the terminator, while returned lengths leave it
 * out. Most tests are tables of input and expected output, with rows chosen at the limits where a
 * character just fits or just fails to.
 */
#include "core/base/text.h"

#include "platform/windows/message_box.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(TextConversion, EncodeUtf8Forms)
{
    struct Case {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"A", "A"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u3042", "\xE3\x81\x82"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},                    // a pair is one character
        {std::u16string(1, u'\xD83D') + u"x", "\xED\xA0\xBDx"}, // a lone surrogate keeps its unit
        {u"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // Old content shows that the conversion replaces the string instead of appending to it.
        std::string out = "old";
        WStringToUtf8(out, c.text);
        EXPECT_EQ(out, c.bytes);
        WCharToUtf8(out, c.text.c_str());
        EXPECT_EQ(out, c.bytes);
        // A null buffer makes the call count bytes without writing, so a caller can size its
        // buffer first; one more byte is needed for the terminator.
        EXPECT_EQ(EncodeUtf8(nullptr, 0, c.text.c_str()), static_cast<int>(c.bytes.size()));
    }
    EXPECT_EQ(EncodeUtf8(nullptr, 0, u"\u3042A"), 4);
}

TEST(TextConversion, EncodeUtf8WritesOnlyWhatFitsWithTheTerminator)
{
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // The character takes three bytes and the terminator one, so size 3 yields an empty text and
    // size 4 is the smallest that works.
    EXPECT_EQ(EncodeUtf8(buffer, 3, u"\u3042"), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(EncodeUtf8(buffer, 4, u"\u3042"), 3);
    EXPECT_EQ(std::string(buffer, 4), std::string("\xE3\x81\x82\0", 4));
    // A pair is never cut in half.
    EXPECT_EQ(EncodeUtf8(buffer, 5, u"a\U0001F600"), 1);
    // The full text needs 1 + 4 bytes and the terminator, 6 in all; with 5 only the letter is
    // kept, and the terminator follows it directly.
    EXPECT_EQ(std::string(buffer, 2), std::string("a\0", 2));
}

// A text cut to a buffer keeps whole characters only: the panels' 520- and
// 2048-byte copies of names and descriptions.
TEST(TextConversion, CopyUtf8CutStopsOnACharacterBoundary)
{
    struct Case {
        std::string text;
        std::size_t size;
        std::string expected;
    };
    const std::string longName(600, 'x');
    std::string kanji;
    for (int i = 0; i < 200; ++i)
        kanji += "駅";
    // In the 520-byte rows 519 bytes are left for text: 519 / 3 is 173 whole kanji, while the
    // one-byte letters use all 519.
    const Case cases[] = {
        {"駅前", 7, "駅前"}, // fits exactly with its end
        {"駅前", 6, "駅"},   // one byte short: the second character goes whole
        {"駅前", 4, "駅"},
        {"駅前", 3, ""},
        {"ab", 2, "a"},
        {kanji, 520, kanji.substr(0, 173 * 3)},
        {longName, 520, longName.substr(0, 519)},
        {"a\xF0\x9F\x9A\x83", 5, "a"}, // a four-byte character does not fit in four bytes
    };
    for (const Case& c : cases) {
        std::vector<char> buffer(c.size, '#');
        CopyUtf8Cut(buffer.data(), buffer.size(), c.text);
        EXPECT_EQ(std::string(buffer.data()), c.expected) << c.text.size() << " into " << c.size;
    }
}

TEST(TextConversion, DecodeUtf8Forms)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string units;     // Utf8ToWString, DecodeUtf8
        // Differs from units only in the "F8 and up" row: DecodeUtf8 skips the byte and goes on to
        // B, whereas DecodeUtf8Text stops there and keeps just A.
        std::u16string textUnits; // DecodeUtf8Text
    } cases[] = {
        {"ascii and BMP", "A\xC3\xA9\xE3\x81\x82", u"A\u00E9\u3042", u"A\u00E9\u3042"},
        {"four bytes",
         "\xF0\x9F\x98\x80"
         "A",
         u"\U0001F600A", u"\U0001F600A"},
        {"pair stored as two 3-byte forms", "\xED\xA0\xBD\xED\xB8\x80", u"\U0001F600", u"\U0001F600"},
        {"stray continuation bytes",
         "\x80"
         "A\xBF",
         u"A", u"A"},
        {"F8 and up",
         "A\xF8"
         "B",
         u"AB", u"A"},
        {"cut short at the end", "A\xE3\x81", u"A", u"A"},
        {"beyond U+10FFFF",
         "\xF7\xBF\xBF\xBF"
         "A",
         u"A", u"A"},
        {"empty", "", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string out = u"old";
        Utf8ToWString(out, c.bytes);
        EXPECT_EQ(out, c.units);
        Utf8CharToWString(out, c.bytes.c_str());
        EXPECT_EQ(out, c.units);
        // Counts UTF-16 units, not characters, so a four-byte sequence adds 2.
        EXPECT_EQ(DecodeUtf8(nullptr, 0, c.bytes.c_str()), static_cast<int>(c.units.size()));
        EXPECT_EQ(DecodeUtf8Text(out, c.bytes), static_cast<int>(c.textUnits.size()));
        EXPECT_EQ(out, c.textUnits);
        EXPECT_EQ(Utf8TextToWString(out, c.bytes.c_str()), static_cast<int>(c.textUnits.size()));
        EXPECT_EQ(out, c.textUnits);
    }
}

TEST(TextConversion, DecodeUtf8IntoABuffer)
{
    char16_t buffer[4];
    EXPECT_EQ(DecodeUtf8(buffer, 4, "ab\xF0\x9F\x98\x80"), 2); // the pair would leave no room for the NUL
    EXPECT_EQ(std::u16string(buffer), u"ab");
    // Two units for the pair, one for the letter and one for the terminator fill the four exactly.
    EXPECT_EQ(DecodeUtf8(buffer, 4,
                         "\xF0\x9F\x98\x80"
                         "c"),
              3);
    EXPECT_EQ(std::u16string(buffer), u"\U0001F600c");
}

TEST(TextConversion, RoundTripKeepsEveryUnit)
{
    std::u16string text = u"名前\U0001F683 label";
    // The lone unit is encoded in three bytes of its own and decoded back to the same unit, so
    // even ill-formed UTF-16 survives the trip.
    text.push_back(u'\xDC00'); // lone low surrogate
    std::string utf8;
    WStringToUtf8(utf8, text);
    std::u16string back;
    Utf8ToWString(back, utf8);
    EXPECT_EQ(back, text);
}

TEST(TextFormatting, ReportLinesEndWithCrLf)
{
    std::u16string report = u"x";
    InitWText(report);
    EXPECT_TRUE(report.empty());
    AppendWTextLine(report, u"%s=%d", u"count", 3);
    // Format and arguments are UTF-8 here, but the line joins the same UTF-16 report: the three
    // bytes become the single unit U+540D.
    AppendUtf8TextLine(report, "%s %d", "\xE5\x90\x8D", 4);
    EXPECT_EQ(report, u"count=3\r\n\u540D 4\r\n");
    ClearWText(report);
    std::u16string longText(5000, u'a');
    AppendWTextLine(report, u"%s", longText.c_str());
    // The terminator takes one of the 4096 units, leaving 4095 for text. The line end is added
    // after the cut, so even a shortened line keeps it.
    EXPECT_EQ(report.size(), 4095u + 2u); // cut to the 4096-unit buffer
    EXPECT_EQ(report.substr(4095), u"\r\n");
}

std::u16string g_shownText, g_shownCaption;
int ShowForTest(const void*, std::u16string_view text, std::u16string_view caption, unsigned)
{
    // Copies the text, because a view need not stay valid after the call returns.
    g_shownText = text;
    g_shownCaption = caption;
    return platform::IDOK;
}

TEST(TextFormatting, MessageBoxFGoesThroughTheWindowLayer)
{
    platform::SetMessageBoxFunction(nullptr);
    EXPECT_EQ(MessageBoxF(u"no window %d", 1), 11);
    platform::SetMessageBoxFunction(ShowForTest);
    // The result is the length of the formatted text, not the button: three kana, a colon, a space
    // and two digits make 7, although ShowForTest returns IDOK. The call above gives its 11
    // characters even with no function set.
    EXPECT_EQ(MessageBoxF(u"%s: %d", u"エラー", 42), 7);
    EXPECT_EQ(g_shownText, u"エラー: 42");
    EXPECT_EQ(g_shownCaption, u"OTERAN_GAMES");
    EXPECT_EQ(MessageBoxF(u"%n"), -1);
    // The function is shared by the whole process, so it is reset to keep later tests from
    // reaching ShowForTest.
    platform::SetMessageBoxFunction(nullptr);
}

TEST(TextTests, EstimateTextWidthCountsHalfAndFullCells)
{
    int narrow = -1, wide = -1;
    // A narrow character counts 0.5 and a wide one 1: 2 * 0.5 + 2 * 1 = 3.
    EXPECT_FLOAT_EQ(EstimateTextWidth(u"AB\u3042\u3044", &narrow, &wide), 3.0f);
    EXPECT_EQ(narrow, 2);
    EXPECT_EQ(wide, 2);
    // Only two of the three characters are counted, one narrow and one wide, hence 0.5 + 1.
    EXPECT_FLOAT_EQ(EstimateTextWidth(u"\t\u1FFF\u2000", &narrow, &wide), 1.5f);
    EXPECT_EQ(narrow, 1);
    EXPECT_EQ(wide, 1);
    EXPECT_FLOAT_EQ(EstimateTextWidth(u"", nullptr, nullptr), 0.0f);
}

TEST(TextTests, AsciiTexts)
{
    // Empty text passes neither test. In these rows a letter is enough to fail the symbol test,
    // while digits, blanks and punctuation pass it.
    struct Case {
        std::u16string text;
        bool ascii, symbols;
    } cases[] = {
        {u"", false, false},          {u"\tTab and letters", true, false}, {u"1.5 + (2) ~ {x}", true, false},
        {u"- 100% -", true, true},    {u"!/:@[`{~", true, true},           {u"名前", false, false},
        {u"abc\u00E9", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(IsAsciiText(c.text), c.ascii);
        EXPECT_EQ(IsAsciiSymbolText(c.text), c.symbols);
    }
}

TEST(TextTests, SplitStringKeepsEmptyPieces)
{
    using V = std::vector<std::string>;
    // There is one piece more than there are delimiters, so empty text still gives one empty
    // piece. An empty delimiter splits nothing.
    struct Case {
        std::string delimiter, text;
        V pieces;
    } cases[] = {
        {",", "a,,b", {"a", "", "b"}}, {",", "", {""}},      {",", "a,", {"a", ""}},
        {"::", "x::y", {"x", "y"}},    {"", "a,b", {"a,b"}},
    };
    for (const auto& c : cases) {
        V out = {"old"};
        SplitString(out, c.delimiter, c.text);
        EXPECT_EQ(out, c.pieces) << c.text;
    }
}

TEST(TextTests, XmlEscape)
{
    std::u16string wide;
    XmlEscapeW(wide, u"<>&'\"");
    EXPECT_EQ(wide, u"&lt;&gt;&amp;&apos;&quot;");
    std::string narrow;
    XmlEscape(narrow, "a<\xE5\x90\x8D>");
    EXPECT_EQ(narrow, "a&lt;\xE5\x90\x8D&gt;");
}

TEST(TextTests, CutLengthsNeverEndInsideACharacter)
{
    // "a" + U+540D (3 bytes) + U+1F600 (4 bytes, a surrogate pair).
    const std::string utf8 = "a\xE5\x90\x8D\xF0\x9F\x98\x80";
    // Whole characters end at bytes 1, 4 and 8, so a limit of 7 falls back to 4, and a limit past
    // the end gives the full length.
    const struct {
        std::size_t maxBytes, length;
    } bytes[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 4}, {7, 4}, {8, 8}, {100, 8}};
    for (const auto& c : bytes)
        EXPECT_EQ(Utf8CutLength(utf8, c.maxBytes), c.length) << c.maxBytes;

    const std::u16string utf16 = u"a\u540D\U0001F600";
    const struct {
        std::size_t maxUnits, length;
    } units[] = {{0, 0}, {2, 2}, {3, 2}, {4, 4}, {9, 4}};
    // Characters end at units 1, 2 and 4; a limit of 3 would split the surrogate pair, so the cut
    // is at 2.
    for (const auto& c : units)
        EXPECT_EQ(Utf16CutLength(utf16, c.maxUnits), c.length) << c.maxUnits;

    // Three bytes remain beside the terminator, too few for the letter and the three-byte
    // character after it.
    char field[4];
    CopyUtf8Cut(field, sizeof field, utf8);
    EXPECT_STREQ(field, "a");
}

} // namespace
