/*
 * Checks conversion between UTF-8 and UTF-16 in both directions, first on valid text and then on
 * broken input. Neither direction reports an error; what cannot be decoded turns into U+FFFD and
 * the text around it survives.
 */
#include <gtest/gtest.h>

#include "platform/encoding/utf.h"

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

TEST(Utf, RoundTripsAllPlanes)
{
    const std::u16string cases[] = {
        u"",
        u"ascii only",
        u"\u00E9t\u00E9",                   // two-byte forms
        u"\u30AB\u30BC\u30DF\u30EBQJ",      // Japanese, three-byte forms
        u"emoji \U0001F600 and \U00010348", // surrogate pairs
    };
    for (const auto& text : cases)
        EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
}

// U+1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give 0xD83D, its lower ten 0x200 give
// 0xDE00.
TEST(Utf, EncodesSurrogatePairAsOneFourByteSequence)
{
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), std::u16string(u"\xD83D\xDE00"));
}

// The number of replacements is part of the contract: an overlong two-byte form yields two, but a
// bad three-byte or four-byte sequence yields one as a whole.
TEST(Utf, MalformedInputBecomesReplacementCharacters)
{
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string expected;
    } cases[] = {
        {"stray continuation",
         "a\x80"
         "b",
         u"a\uFFFDb"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
        {"cut at end", "ab\xE3\x81", u"ab\uFFFD"},
        {"cut before ascii",
         "\xE3\x81"
         "z",
         u"\uFFFDz"},
        {"invalid lead",
         "\xFF"
         "x",
         u"\uFFFDx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.expected) << c.name;

    // Unpaired surrogates on the UTF-16 side.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(u"a\xD800") + u"b"), "a\xEF\xBF\xBD"
                                                              "b");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}
