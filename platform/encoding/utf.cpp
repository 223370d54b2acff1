/*
 * Converts text between UTF-8 and UTF-16 in one pass each way, with U+FFFD in place of what is
 * malformed. Both directions write into room sized for the worst case and then report or cut to
 * the length written, so the loops do not check capacity. EncodeUtf8 does the per-character work
 * for Utf16ToUtf8, and the string form of Utf8ToUtf16 wraps the one that writes into the caller's
 * memory.
 */
#include "platform/encoding/utf.h"

#include <cstring>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

// Nothing is checked here: a surrogate would come out as three bytes, so Utf16ToUtf8 replaces lone
// ones first. U+20AC takes the third case and gives E2 82 AC.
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
    // Written into room for the longest form (three bytes a unit), then cut
    // to what was written: no append per character.
    std::string out(text.size() * 3, '\0');
    auto* to = reinterpret_cast<std::uint8_t*>(out.data());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        if (u < 0x80) {
            *to++ = static_cast<std::uint8_t>(u);
            continue;
        }
        if (IsHighSurrogate(u)) {
            if (i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
                char32_t low = text[++i];
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; ++i has already stepped onto
                // the low half.
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            } else {
                u = kReplacement;
            }
        } else if (IsLowSurrogate(u)) {
            u = kReplacement;
        }
        to += EncodeUtf8(u, to);
    }
    out.resize(static_cast<std::size_t>(to - reinterpret_cast<std::uint8_t*>(out.data())));
    return out;
}

std::size_t Utf8ToUtf16(std::string_view text, char16_t* out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    char16_t* const first = out;
    size_t i = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            // memcpy allows any alignment, and the mask tests the top bit of all eight bytes at
            // once.
            std::uint64_t eight;
            std::memcpy(&eight, p + i, 8);
            if (eight & 0x8080808080808080ull)
                break;
            for (size_t k = 0; k < 8; ++k)
                out[k] = p[i + k];
            out += 8;
            i += 8;
        }
        if (i >= n)
            break;
        unsigned char lead = p[i];
        if (lead < 0x80) {
            *out++ = lead;
            ++i;
            continue;
        }
        size_t extra;
        char32_t c;
        char32_t min;
        // C0, C1 and F5 to FF can start no valid sequence, nor can a stray continuation byte; each
        // becomes one U+FFFD.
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
            *out++ = static_cast<char16_t>(kReplacement);
            ++i;
            continue;
        }
        size_t j = 1;
        for (; j <= extra; ++j) {
            if (i + j >= n || (p[i + j] & 0xC0) != 0x80)
                break;
            c = (c << 6) | (p[i + j] & 0x3F);
        }
        if (j <= extra) {
            // A sequence cut short: one replacement for what was consumed,
            // then go on at the byte that broke it.
            *out++ = static_cast<char16_t>(kReplacement);
            // j counts the lead and the continuation bytes accepted: E2 82 41 gives one U+FFFD and
            // goes on at 41.
            i += j;
            continue;
        }
        i += j;
        // min catches overlong forms: E0 80 80 decodes to 0, below 0x800, and becomes one U+FFFD
        // for its three bytes.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = kReplacement;
        if (c < 0x10000) {
            *out++ = static_cast<char16_t>(c);
        } else {
            // The 20 bits left after the subtraction are split ten and ten over the pair.
            c -= 0x10000;
            *out++ = static_cast<char16_t>(0xD800 | (c >> 10));
            *out++ = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        }
    }
    return static_cast<std::size_t>(out - first);
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out(text.size(), u'\0');
    out.resize(Utf8ToUtf16(text, out.data()));
    return out;
}

} // namespace platform
