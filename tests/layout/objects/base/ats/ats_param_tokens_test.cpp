// Parameter texts of ATS commands and filters parsed into tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/objects/base/ats/ats_param_tokens.h"

namespace {

// A token as "i:5", "f:2.5", "t:abc" or "s:key".
std::string Describe(const ATSParamToken& token)
{
    switch (token.kind) {
    case ATSParamToken::kInt:
        return "i:" + std::to_string(token.intValue);
    case ATSParamToken::kFloat: {
        std::string text = std::to_string(token.floatValue);
        // std::to_string gives six decimals, so 2.5 arrives as "2.500000" and is cut to "2.5",
        // while 1500 is cut to "1500." and then loses the point as well.
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
        return "f:" + text;
    }
    case ATSParamToken::kText:
        return "t:" + token.text;
    case ATSParamToken::kStatus:
        return "s:" + token.text;
    default:
        return "?";
    }
}

std::vector<std::string> Parse(std::u16string_view text)
{
    std::vector<ATSParamToken> tokens;
    ATSParamTokenList::Parse(text, tokens);
    std::vector<std::string> out;
    for (const ATSParamToken& token : tokens)
        out.push_back(Describe(token));
    return out;
}

using Tokens = std::vector<std::string>;

TEST(ATSParamTokenList, ParsesEveryKindOfParameter)
{
    // A sign parted from its digits is no number: "- 5" gives an empty word and then 5. An
    // exponent is read after a decimal point, so "1.5e3" is 1500, but "1e3" stops at 1. Decimals
    // saturate at 2147483647 on both sides of zero and hex at 4294967295, so intValue has to be
    // signed and wider than 32 bits to hold them all.
    struct Case {
        std::u16string text;
        Tokens tokens;
    } cases[] = {
        {u"-90,60", {"i:-90", "i:60"}},
        {u"+5", {"i:5"}},
        {u"- 5", {"s:", "i:5"}},
        {u"0b101, 0x1F, 3.5, 'abc', key1 // note", {"i:5", "i:31", "f:3.5", "t:abc", "s:key1"}},
        {u"12ab", {"i:12"}},
        {u"1.5e3", {"f:1500"}},
        {u"1e3", {"i:1"}},
        {u"\"unclosed", {"t:unclosed"}},
        {u"'mixed\" 7", {"t:mixed", "i:7"}},
        {u"-2.5", {"f:-2.5"}},
        {u"\t 3,\t4", {"i:3", "i:4"}},
        {u"", {}},
        {u"// only a note", {}},
        {u"7 \x01 6", {"i:7"}},       // a control character ends the text
        {u"駅A 2", {"s:駅A", "i:2"}}, // characters above U+00FF belong to words
        {u"a-b", {"s:a", "s:b"}},     // the character ending a word goes with it
        {u"0x", {"i:0"}},
        {u"99999999999", {"i:2147483647"}},
        {u"-99999999999", {"i:-2147483647"}},
        {u"0xFFFFFFFFFF", {"i:4294967295"}},
    };
    // The case number in the message leads to the row that failed.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Parse(cases[i].text), cases[i].tokens) << "case " << i;
}

TEST(ATSParamTokenList, LongBinaryRunSaturatesWithoutShiftingPastTheWord)
{
    // Forty ones need more than 32 bits, so the value stops at 2^32 - 1 instead of wrapping.
    EXPECT_EQ(Parse(u"0b" + std::u16string(40, u'1')), Tokens{"i:4294967295"});
    // Forty digits that are mostly zeros still exceed 32 bits.
    EXPECT_EQ(Parse(u"0b1" + std::u16string(39, u'0')), Tokens{"i:4294967295"});
    // Leading zeros do not count towards the limit: 32 digits with only the last one set still
    // give 1.
    EXPECT_EQ(Parse(u"0b" + std::u16string(31, u'0') + u"1"), Tokens{"i:1"});
}

TEST(ATSParamTokenList, ParseReplacesTheListAndTextsAreUtf8)
{
    // Three tokens are in the list beforehand, so a parser that appended would leave five instead
    // of two.
    std::vector<ATSParamToken> tokens(3);
    ATSParamTokenList::Parse(u"'日本' 1", tokens);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].text, "日本");
    EXPECT_EQ(tokens[0].intValue, 0);
    EXPECT_EQ(tokens[1].text, "");
    ATSParamTokenList::Free(tokens);
    EXPECT_TRUE(tokens.empty());
}

} // namespace
