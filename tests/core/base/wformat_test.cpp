/*
 * Checks the printf-style formatter for UTF-16 text, in the form that returns a string and the
 * form that fills a buffer. A refused format gives an empty string from the first and -1 from the
 * second.
 */
#include <gtest/gtest.h>

#include "core/base/wformat.h"

TEST(WFormat, ConversionsFollowTheWideFamily)
{
    EXPECT_EQ(FormatW(u"%s_%d", u"ATS", 12), u"ATS_12");
    // %S and %hs take narrow text, read as UTF-8, while plain %s takes UTF-16.
    EXPECT_EQ(FormatW(u"[%S]", "narrow \xE3\x81\x82"), u"[narrow \u3042]");
    EXPECT_EQ(FormatW(u"[%hs]", "x"), u"[x]");
    EXPECT_EQ(FormatW(u"%c%c", u'A', char16_t(0x3042)), u"A\u3042");
    EXPECT_EQ(FormatW(u"%04d/%02d/%02d | %02d:%02d:%02d | ", 2024, 3, 5, 9, 7, 31), u"2024/03/05 | 09:07:31 | ");
    EXPECT_EQ(FormatW(u"%x %X %08X", 255u, 255u, 0xABCu), u"ff FF 00000ABC");
    EXPECT_EQ(FormatW(u"%I64d %lld", (long long)-5000000000LL, 7LL), u"-5000000000 7");
    EXPECT_EQ(FormatW(u"%.3f %lf %g", 1.5, 2.25, 0.5), u"1.500 2.250000 0.5");
    EXPECT_EQ(FormatW(u"%5s|%-5s|%.2s", u"ab", u"cd", u"xyz"), u"   ab|cd   |xy");
    // Each star takes its width from the arguments ahead of the value: 4 then 7, 3 then 1.
    EXPECT_EQ(FormatW(u"%*d|%-*d", 4, 7, 3, 1), u"   7|1  ");
    EXPECT_EQ(FormatW(u"100%%"), u"100%");
    EXPECT_EQ(FormatW(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
}

TEST(WFormat, LongIsThirtyTwoBitsAsInStoredFormats)
{
    // "%ld" with an int argument must read exactly 32 bits.
    EXPECT_EQ(FormatW(u"%ld %lu", -2, 4000000000u), u"-2 4000000000");
}

TEST(WFormat, InvalidFormatsAreRefused)
{
    int n = 0;
    EXPECT_EQ(FormatW(u"%n", &n), u"");
    EXPECT_EQ(FormatW(u"%"), u"");
    EXPECT_EQ(FormatW(u"%\u3042"), u"");
    // The initial x shows that a refusal also empties the buffer.
    char16_t buf[8] = {u'x'};
    EXPECT_EQ(FormatWBuf(buf, 8, u"%q"), -1);
    EXPECT_EQ(buf[0], 0);
}

TEST(WFormat, BufferFormCutsAndTerminates)
{
    char16_t buf[6];
    // Six units hold five characters and the terminator; the result counts what was written, not
    // the full length of 8.
    EXPECT_EQ(FormatWBuf(buf, 6, u"%s", u"abcdefgh"), 5);
    EXPECT_EQ(std::u16string(buf), u"abcde");
    EXPECT_EQ(FormatWBuf(buf, 6, u"%d", 42), 2);
    EXPECT_EQ(std::u16string(buf), u"42");
    EXPECT_EQ(FormatWBuf(buf, 1, u"abc"), 0);
    EXPECT_EQ(buf[0], 0);
}
