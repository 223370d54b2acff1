/*
 * Converts text between UTF-16 and UTF-8, formats report lines and message boxes, and tests,
 * splits, escapes and cuts text. Encoding beyond plain ASCII comes down to EncodeOne, one
 * character at a time; decoding runs through DecodeBytes, which hands units to a sink that can
 * stop it. The public converters differ in where the result goes: a caller's fixed buffer, which
 * can also be left out to measure, or a string that is replaced or extended. The formatters build
 * a line in a local array first and then pass it on. Nothing is remembered between calls.
 */
#include "core/base/text.h"

#include <algorithm>

#include "core/base/wformat.h"
#include "platform/windows/message_box.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kLineCapacity = 4096;

// The UTF-8 form of the character starting at text[i]; `consumed` is 2 for a
// surrogate pair. A lone surrogate is kept as its own 3-byte form so that no
// unit is lost on the way through.
int EncodeOne(const char16_t* text, char out[4], int& consumed)
{
    char32_t u = text[0];
    consumed = 1;
    // The second unit is read only after a high surrogate, which is not NUL, so in a terminated
    // text text[1] is at worst the terminator and fails the range test.
    if (u >= 0xD800 && u <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
        // Each half carries 10 bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
        // written as F0 9F 98 80.
        char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (text[1] - 0xDC00u);
        consumed = 2;
        out[0] = static_cast<char>(0xF0 | (cp >> 18));
        out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (cp & 0x3F));
        return 4;
    }
    if (u < 0x80) {
        out[0] = static_cast<char>(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = static_cast<char>(0xC0 | (u >> 6));
        out[1] = static_cast<char>(0x80 | (u & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
}

// Goes by length, not by a terminator, so a NUL unit inside the text becomes a zero byte and the
// text after it is still encoded.
void EncodeAppend(std::string& out, const char16_t* text, std::size_t length)
{
    char seq[4];
    for (std::size_t i = 0; i < length;) {
        // ASCII takes this short way, without the pair lookup, because it needs neither a second
        // unit nor a sequence.
        if (text[i] < 0x80) {
            out.push_back(static_cast<char>(text[i]));
            ++i;
            continue;
        }
        int consumed;
        // A pair needs its second unit inside the text.
        char16_t pair[2] = {text[i], i + 1 < length ? text[i + 1] : u'\0'};
        // With 0 standing in for a missing second unit, a high surrogate at the very end is
        // encoded alone and consumed stays 1, so i cannot pass length.
        int n = EncodeOne(pair, seq, consumed);
        out.append(seq, static_cast<std::size_t>(n));
        i += static_cast<std::size_t>(consumed);
    }
}

void EncodeInto(std::string& out, const char16_t* text, std::size_t length)
{
    out.clear();
    // A byte per unit: most texts are ASCII (default names, ids), and a
    // short one stays inside the string; other text grows as it is encoded.
    out.reserve(length);
    EncodeAppend(out, text, length);
}

// Decodes UTF-8 byte by byte. Continuation bytes are taken as they come (older
// writers did not check them either); a sequence cut short by the end of the
// text ends the conversion. `sink(unit)` returns false to stop.
template <typename Sink>
void DecodeBytes(std::string_view text, bool stopAtF8, Sink sink)
{
    // The bytes are read as unsigned so that those from 0x80 up compare as 128 to 255 whatever the
    // sign of char. The sink gets one or two units and their count, so a surrogate pair reaches it
    // in a single call and can be taken or refused whole.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        unsigned b = p[i];
        if (b < 0x80) {
            if (!sink(static_cast<char16_t>(b), char16_t{0}, 1))
                return;
            ++i;
        } else if (b < 0xC0) {
            ++i;
        } else if (b < 0xE0) {
            if (i + 1 >= n)
                return;
            // Overlong forms are not refused: C0 80 comes out as a zero unit.
            char16_t u = static_cast<char16_t>(((b & 0x1F) << 6) | (p[i + 1] & 0x3F));
            if (!sink(u, char16_t{0}, 1))
                return;
            i += 2;
        } else if (b < 0xF0) {
            if (i + 2 >= n)
                return;
            // The cast to 16 bits drops the marker bits of the lead byte. Surrogates pass through
            // here unchecked: ED A0 BD gives D83D, and a following ED B8 80 gives DE00, which
            // together form a pair again.
            char16_t u = static_cast<char16_t>((b << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
            if (!sink(u, char16_t{0}, 1))
                return;
            i += 3;
        } else if (b < 0xF8) {
            if (i + 3 >= n)
                return;
            char32_t c = ((b & 0x07) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) |
                         (p[i + 3] & 0x3Fu);
            // The step over all four bytes comes before the value is judged, so a sequence that
            // produces nothing is still passed as a whole.
            i += 4;
            bool more = true;
            if (c < 0x10000) {
                more = sink(static_cast<char16_t>(c), char16_t{0}, 1);
            } else if (c <= 0x10FFFF) {
                char32_t d = c - 0x10000;
                more = sink(static_cast<char16_t>(0xD800 | (d >> 10)), static_cast<char16_t>(0xDC00 | (d & 0x3FF)), 2);
            } // beyond U+10FFFF: no character, nothing produced
            if (!more)
                return;
        } else {
            if (stopAtF8)
                return;
            ++i;
        }
    }
}

// Replaces out. The limit is tested against the full count before anything is stored, so a pair
// that would pass maxUnits is left out entirely and decoding ends there.
void DecodeInto(std::u16string& out, std::string_view text, bool stopAtF8, std::size_t maxUnits = SIZE_MAX)
{
    out.clear();
    DecodeBytes(text, stopAtF8, [&](char16_t a, char16_t b, int count) {
        if (out.size() + static_cast<std::size_t>(count) > maxUnits)
            return false;
        out.push_back(a);
        if (count == 2)
            out.push_back(b);
        return true;
    });
}

bool IsAsciiWhiteSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool IsAsciiPunctuation(char16_t c)
{
    return (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') || (c >= u'{' && c <= u'~');
}

bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Empty text fails, as do control characters outside tab to carriage return, DEL (0x7F) and units
// from 0x80 up.
bool AllAscii(const std::u16string& text, bool lettersAllowed)
{
    if (text.empty())
        return false;
    for (char16_t c : text) {
        bool ok = IsAsciiWhiteSpace(c) || IsAsciiPunctuation(c) || (c >= u'0' && c <= u'9') ||
                  (lettersAllowed && IsAsciiLetter(c));
        if (!ok)
            return false;
    }
    return true;
}

// One body serves both widths, since the entities are ASCII and widen unit by unit. The text must
// not be a view into out, which is cleared before the text is read. The reserve covers text
// without entities; each entity makes the string longer than that.
template <typename Char>
void XmlEscapeInto(std::basic_string<Char>& out, std::basic_string_view<Char> text)
{
    out.clear();
    out.reserve(text.size());
    for (Char c : text) {
        const std::string_view entity = XmlEntityOf(static_cast<char32_t>(c));
        if (entity.empty())
            out.push_back(c);
        else
            out.append(entity.begin(), entity.end());
    }
}

} // namespace

// [SECTION] UTF-16 to UTF-8

int EncodeUtf8(char* buffer, int size, const char16_t* text)
{
    if (!text)
        text = u"";
    int used = 0;
    char seq[4];
    for (const char16_t* p = text; *p;) {
        int consumed;
        int n = EncodeOne(p, seq, consumed);
        if (buffer) {
            // Room for the NUL is part of the test. With size 4, "a" fits, but a following 3-byte
            // character needs 1 + 3 + 1 = 5, so the loop ends and the result is 1. Shorter
            // characters further on are not tried, which keeps the output a true start of the
            // text.
            if (used + n + 1 > size)
                break;
            std::memcpy(buffer + used, seq, static_cast<std::size_t>(n));
        }
        used += n;
        p += consumed;
    }
    // The break above keeps used at size - 1 or less, so the NUL lands inside the buffer. For size
    // 0 nothing is written at all.
    if (buffer && size > 0)
        buffer[used] = '\0';
    return used;
}

void WStringToUtf8(std::string& out, const std::u16string& text)
{
    EncodeInto(out, text.data(), text.size());
}

void AppendUtf8(std::string& out, std::u16string_view text)
{
    EncodeAppend(out, text.data(), text.size());
}

void WCharToUtf8(std::string& out, const char16_t* text)
{
    EncodeInto(out, text ? text : u"", text ? WStrLen(text) : 0);
}

// [SECTION] UTF-8 to UTF-16

int DecodeUtf8(char16_t* buffer, int size, const char* text)
{
    int used = 0;
    // Same scheme as EncodeUtf8: without a buffer the sink only counts, and with one it stops at
    // the first character that does not fit beside the NUL. A pair counts as two units and is
    // never split.
    DecodeBytes(text ? std::string_view(text) : std::string_view(), false, [&](char16_t a, char16_t b, int count) {
        if (buffer) {
            if (used + count + 1 > size)
                return false;
            buffer[used] = a;
            if (count == 2)
                buffer[used + 1] = b;
        }
        used += count;
        return true;
    });
    if (buffer && size > 0)
        buffer[used] = u'\0';
    return used;
}

void Utf8ToWString(std::u16string& out, const std::string& text)
{
    DecodeInto(out, text, false);
}

void Utf8CharToWString(std::u16string& out, const char* text)
{
    DecodeInto(out, text ? std::string_view(text) : std::string_view(), false);
}

int DecodeUtf8Text(std::u16string& out, const std::string& text)
{
    DecodeInto(out, text, true);
    return static_cast<int>(out.size());
}

int Utf8TextToWString(std::u16string& out, const char* text)
{
    DecodeInto(out, text ? std::string_view(text) : std::string_view(), true);
    return static_cast<int>(out.size());
}

// [SECTION] Formatting

void InitWText(std::u16string& text)
{
    text.clear();
}

void AppendWTextLine(std::u16string& text, const char16_t* format, ...)
{
    char16_t line[kLineCapacity];
    va_list args;
    va_start(args, format);
    int n = VFormatWBuf(line, kLineCapacity, format, args);
    va_end(args);
    // A refused format gives -1 and an empty result gives 0; both still add the line end below, so
    // every call adds one line end.
    if (n > 0)
        text.append(line, static_cast<std::size_t>(n));
    text.append(u"\r\n");
}

void AppendUtf8TextLine(std::u16string& text, const char* format, ...)
{
    char line[kLineCapacity];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) {
        std::u16string wide;
        // vsnprintf reports the length the whole line would have had, so 5000 must be brought down
        // to the 4095 bytes really stored. The limit counts bytes here: a full line of 3-byte
        // characters holds 1365 units. A sequence broken by the cut is dropped by the decoder.
        DecodeInto(wide, std::string_view(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1)),
                   false, kLineCapacity);
        text.append(wide);
    }
    text.append(u"\r\n");
}

void ClearWText(std::u16string& text)
{
    text.clear();
}

int MessageBoxF(const char16_t* format, ...)
{
    char16_t text[kLineCapacity];
    va_list args;
    va_start(args, format);
    int n = VFormatWBuf(text, kLineCapacity, format, args);
    va_end(args);
    // With a refused format no box is shown; an empty result still shows one.
    if (n < 0)
        return -1;
    platform::ShowMessageBox(nullptr, std::u16string_view(text, static_cast<std::size_t>(n)), u"OTERAN_GAMES",
                             platform::MB_OK);
    return n;
}

// [SECTION] Text tests and transforms

float EstimateTextWidth(const char16_t* text, int* narrowCount, int* wideCount)
{
    float width = 0.0f;
    int narrow = 0, wide = 0;
    // Works on units, not characters: each half of a surrogate pair lies above 0x2000 and counts
    // as one wide cell. Two Latin letters and one CJK character give 0.5 + 0.5 + 1.0 = 2.0, with
    // counts 2 and 1. A null text gives 0.
    for (const char16_t* p = text; p && *p; ++p) {
        if (*p < 0x20)
            continue;
        if (*p < 0x2000) {
            width += 0.5f;
            ++narrow;
        } else {
            width += 1.0f;
            ++wide;
        }
    }
    if (narrowCount)
        *narrowCount = narrow;
    if (wideCount)
        *wideCount = wide;
    return width;
}

bool IsAsciiText(const std::u16string& text)
{
    return AllAscii(text, true);
}

bool IsAsciiSymbolText(const std::u16string& text)
{
    return AllAscii(text, false);
}

// "a,,b" cut at "," gives "a", "" and "b"; a delimiter at the end gives a last empty piece, and an
// empty text gives one empty piece. The text must not be an element of out, which is cleared
// first.
void SplitString(std::vector<std::string>& out, const std::string& delimiter, const std::string& text)
{
    out.clear();
    if (delimiter.empty()) {
        out.push_back(text);
        return;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(delimiter, start);
        if (at == std::string::npos) {
            out.push_back(text.substr(start));
            return;
        }
        out.push_back(text.substr(start, at - start));
        start = at + delimiter.size();
    }
}

void XmlEscape(std::string& out, std::string_view text)
{
    XmlEscapeInto(out, text);
}

void XmlEscapeW(std::u16string& out, std::u16string_view text)
{
    XmlEscapeInto(out, text);
}

void CopyUtf8Cut(char* buffer, std::size_t size, const std::string& text)
{
    // One byte is kept back for the NUL. This is why size must not be 0: size - 1 would wrap round
    // to the largest value.
    const std::size_t n = Utf8CutLength(text, size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

std::size_t Utf8CutLength(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text.size();
    std::size_t n = maxBytes;
    // text[n] is the first byte left out. While it is a continuation byte its character began
    // earlier, so the cut moves back to the lead byte: 61 E2 82 AC with maxBytes 3 steps from 3 to
    // 1 and keeps only the 61.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

std::size_t Utf16CutLength(std::u16string_view text, std::size_t maxUnits)
{
    if (text.size() <= maxUnits)
        return text.size();
    std::size_t n = maxUnits;
    // Only the last unit kept matters: a high surrogate there has lost its partner to the cut, or
    // never had one, and is left out too.
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
        --n;
    return n;
}
