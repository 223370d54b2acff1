/*
 * Turns parameter text into typed tokens in one pass from left to right. Parse looks at the
 * character at `at`, chooses a token kind by a fixed order of tests and lets a helper convert the
 * run. A sign is kept in `negative` until the number behind it is added. Integer runs saturate
 * instead of wrapping, and no error is reported to the caller.
 */
#include "layout/objects/base/ats_param_tokens.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/encoding/utf.h"

namespace {

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool IsHexLetter(char16_t c)
{
    return (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The caller must have checked the character: one that is neither a digit nor a hexadecimal letter
// still gives a number, but a meaningless one. The letter F gives 15.
int HexValue(char16_t c)
{
    if (IsDigit(c))
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return c - u'A' + 10;
}

bool IsWordChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || IsDigit(c) || c > 0xFF;
}

// Binary and hexadecimal runs are bit patterns of a 32-bit word: a run with
// more digits than the word holds saturates at 0xFFFFFFFF instead of
// shifting bits out of it.
std::int64_t RadixRun(std::u16string_view text, std::size_t& at, int radix)
{
    constexpr std::uint64_t kMax = 0xFFFFFFFFu;
    std::uint64_t value = 0;
    while (at < text.size()) {
        const char16_t c = text[at];
        const bool ok = radix == 2 ? (c == u'0' || c == u'1') : (IsDigit(c) || IsHexLetter(c));
        if (!ok)
            break;
        // For "1F" the value goes from 1 to 1 * 16 + 15 = 31. Because it is capped after each
        // digit, the next product stays far inside 64 bits.
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(HexValue(c));
        if (value > kMax)
            value = kMax;
        ++at;
    }
    return static_cast<std::int64_t>(value);
}

// Decimal digits from the start of the run, saturated at the 32-bit limit.
std::int64_t DecimalPrefix(std::u16string_view run)
{
    constexpr std::int64_t kMax = 0x7FFFFFFF;
    std::int64_t value = 0;
    for (char16_t c : run) {
        if (!IsDigit(c))
            break;
        // The cap after each digit keeps this product inside 64 bits however long the run is:
        // 2147483648 ends as 2147483647.
        value = value * 10 + (c - u'0');
        if (value > kMax)
            value = kMax;
    }
    return value;
}

double FloatPrefix(std::u16string_view run)
{
    // The run holds only ASCII digits, letters a-f and points.
    std::string ascii(run.size(), '\0');
    // strtod needs a terminated string, which a view into the middle of the text is not, hence the
    // copy. It stops at what it cannot use, so "1.2.3" gives 1.2.
    for (std::size_t i = 0; i < run.size(); ++i)
        ascii[i] = static_cast<char>(run[i]);
    return std::strtod(ascii.c_str(), nullptr);
}

} // namespace

void ATSParamTokenList::Free(std::vector<ATSParamToken>& tokens)
{
    tokens.clear();
    // clear alone keeps the capacity; this asks the vector to give the memory back as well.
    tokens.shrink_to_fit();
}

void ATSParamTokenList::Parse(std::u16string_view text, std::vector<ATSParamToken>& tokens)
{
    tokens.clear();
    bool negative = false;
    std::size_t at = 0;
    const std::size_t n = text.size();
    auto addNumber = [&](ATSParamToken token) {
        // Both values are negated because the one the kind does not use is 0 anyway. The sign is
        // then reset so that it applies to one number: "-5 3" gives -5 and 3.
        if (negative) {
            token.intValue = -token.intValue;
            token.floatValue = -token.floatValue;
        }
        negative = false;
        tokens.push_back(std::move(token));
    };
    while (at < n) {
        const char16_t c = text[at];
        if (c == u'\t' || c == u' ' || c == u',') {
            ++at;
            continue;
        }
        if (c < 32)
            break;
        if (c == u'/' && at + 1 < n && text[at + 1] == u'/')
            break;
        if (c == u'"' || c == u'\'') {
            const std::size_t start = ++at;
            while (at < n && text[at] != u'"' && text[at] != u'\'')
                ++at;
            ATSParamToken token;
            token.kind = ATSParamToken::kText;
            token.text = platform::Utf16ToUtf8(text.substr(start, at - start));
            tokens.push_back(std::move(token));
            if (at < n)
                ++at; // the closing mark
            continue;
        }
        // Requiring a digit right behind the sign means the next pass adds a number and uses the
        // sign up, so it cannot reach a later token.
        if ((c == u'+' || c == u'-') && at + 1 < n && IsDigit(text[at + 1])) {
            negative = c == u'-';
            ++at;
            continue;
        }
        // This test must come before the decimal one: 0 is a digit and b a hexadecimal letter, so
        // "0b101" would otherwise be read as a decimal run and give 0.
        if (c == u'0' && at + 1 < n && (text[at + 1] == u'b' || text[at + 1] == u'x')) {
            at += 2;
            ATSParamToken token;
            token.kind = ATSParamToken::kInt;
            token.intValue = RadixRun(text, at, text[at - 1] == u'b' ? 2 : 16);
            addNumber(std::move(token));
            if (at < n)
                ++at;
            continue;
        }
        if (IsDigit(c)) {
            const std::size_t start = at;
            bool point = false;
            while (at < n && (IsDigit(text[at]) || IsHexLetter(text[at]) || text[at] == u'.')) {
                point = point || text[at] == u'.';
                ++at;
            }
            const std::u16string_view run = text.substr(start, at - start);
            ATSParamToken token;
            if (point) {
                token.kind = ATSParamToken::kFloat;
                token.floatValue = FloatPrefix(run);
            } else {
                token.kind = ATSParamToken::kInt;
                token.intValue = DecimalPrefix(run);
            }
            addNumber(std::move(token));
            if (at < n)
                ++at;
            continue;
        }
        const std::size_t start = at;
        while (at < n && IsWordChar(text[at]))
            ++at;
        ATSParamToken token;
        token.kind = ATSParamToken::kStatus;
        token.text = platform::Utf16ToUtf8(text.substr(start, at - start));
        tokens.push_back(std::move(token));
        // The step also passes a character that IsWordChar refuses, where the run is empty;
        // without it the loop would stay on that character for good.
        if (at < n)
            ++at;
    }
}
