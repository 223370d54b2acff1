/*
 * Converts text between UTF-8 and UTF-16 one code point at a time: a loop decodes the next code
 * point, checks it and appends it in the other encoding. Lone surrogates and bad byte sequences
 * are turned into the replacement character on the way, so the result is well formed. EncodeUtf8
 * is the one step with outside linkage and writes into the caller's buffer.
 */
#include "platform/utf.h"

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c)
{
    char bytes[4];
    out.append(bytes, EncodeUtf8(c, reinterpret_cast<std::uint8_t*>(bytes)));
}

void AppendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten,
        // 0x200, give 0xDE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
}

bool IsHighSurrogate(char32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

// Returns the number of bytes written, so out needs room for four. The value is not checked here:
// callers pass no surrogates and nothing above 0x10FFFF. U+20AC becomes E2 82 AC.
std::size_t EncodeUtf8(char32_t c, std::uint8_t* out)
{
    if (c < 0x80) {
        out[0] = static_cast<std::uint8_t>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
        out[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
        out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
    out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 4;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 3 / 2 + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        if (IsHighSurrogate(u)) {
            if (i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
                char32_t low = text[++i];
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
            } else {
                AppendUtf8(out, kReplacement);
            }
        } else if (IsLowSurrogate(u)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        unsigned char lead = p[i];
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        size_t extra;
        char32_t c;
        char32_t min;
        // 0xC0 and 0xC1 are left out because they could only begin an overlong form of an ASCII
        // character.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            c = lead & 0x1F;
            min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            c = lead & 0x0F;
            min = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            c = lead & 0x07;
            min = 0x10000;
        } else {
            out.push_back(static_cast<char16_t>(kReplacement));
            ++i;
            continue;
        }
        // Counts the bytes taken, the lead included, so it is also the distance to the next unread
        // byte.
        size_t j = 1;
        for (; j <= extra; ++j) {
            if (i + j >= n || (p[i + j] & 0xC0) != 0x80)
                break;
            c = (c << 6) | (p[i + j] & 0x3F);
        }
        if (j <= extra) {
            // A sequence cut short: one replacement for what was consumed,
            // then go on at the byte that broke it.
            out.push_back(static_cast<char16_t>(kReplacement));
            i += j;
            continue;
        }
        i += j;
        // Catches overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates (ED A0 80 gives
        // 0xD800) and values past the end of Unicode.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = kReplacement;
        AppendUtf16(out, c);
    }
    return out;
}

} // namespace platform
