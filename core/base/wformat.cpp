/*
 * Formats UTF-16 text from a printf-style format and an argument list. FormatList walks the
 * format, reads each conversion into a Spec and fetches its argument; text and characters are
 * padded here, while numbers go through the C library's snprintf and are widened. The public
 * functions collect the whole result in a string and then return it or copy it, cut to size, into
 * the caller's buffer. One bad conversion fails the entire call, and the partial text is
 * discarded. The argument list is handed down by pointer, so that each fetch moves the same list
 * on.
 */
#include "core/base/wformat.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/encoding/utf.h"

size_t WStrLen(const char16_t* text)
{
    if (!text)
        return 0;
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

namespace {

enum class Length { None, Char, Short, Long, LongLong, Size, LongDouble };

// What stands between the % and the conversion letter. -1 means not given, which differs from 0
// for the precision: %.0s prints no text, %s prints all of it.
struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    Length length = Length::None;
    bool narrowText = false; // h on %s/%c
    bool wideText = false;   // l or w on %s/%c
};

// Pads with spaces and counts UTF-16 units; of the flags only '-' matters here. A body of 2 units
// in width 5 gets 3 spaces, and one longer than the width is added uncut.
void AppendPadded(std::u16string& out, std::u16string_view body, const Spec& spec)
{
    size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
    bool left = spec.flags.find('-') != std::string::npos;
    size_t pad = body.size() < width ? width - body.size() : 0;
    if (!left)
        out.append(pad, u' ');
    out.append(body);
    if (left)
        out.append(pad, u' ');
}

void AppendAscii(std::u16string& out, const char* text)
{
    for (const char* p = text; *p; ++p)
        out.push_back(static_cast<unsigned char>(*p));
}

// Formats one numeric conversion through the C library with the same flags,
// width and precision, then widens the ASCII result.
bool FormatNumber(std::u16string& out, const Spec& spec, char conv, va_list* ap)
{
    // Rebuilds the conversion as a narrow format without its length modifier, because the value is
    // widened below and the matching modifier is added there. The caller's %-6hd becomes %-6lld.
    std::string f = "%" + spec.flags;
    if (spec.width >= 0)
        f += std::to_string(spec.width);
    if (spec.precision >= 0)
        f += "." + std::to_string(spec.precision);

    char buf[512];
    int n = 0;
    switch (conv) {
    case 'd':
    case 'i': {
        long long v;
        switch (spec.length) {
        case Length::Char:
            // Arguments smaller than int arrive as int, so the cast brings back the narrow value:
            // 300 under %hhd prints 44.
            v = static_cast<signed char>(va_arg(*ap, int));
            break;
        case Length::Short:
            v = static_cast<short>(va_arg(*ap, int));
            break;
        case Length::LongLong:
            v = va_arg(*ap, long long);
            break;
        case Length::Size:
            v = static_cast<long long>(va_arg(*ap, ptrdiff_t));
            break;
        default:
            // Length::Long lands here too, so l reads a 32-bit int on every platform. A 64-bit
            // value needs ll, I64 or a size modifier.
            v = va_arg(*ap, int);
            break;
        }
        n = std::snprintf(buf, sizeof buf, (f + "lld").c_str(), v);
        break;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
        unsigned long long v;
        switch (spec.length) {
        case Length::Char:
            v = static_cast<unsigned char>(va_arg(*ap, unsigned));
            break;
        case Length::Short:
            v = static_cast<unsigned short>(va_arg(*ap, unsigned));
            break;
        case Length::LongLong:
            v = va_arg(*ap, unsigned long long);
            break;
        case Length::Size:
            v = va_arg(*ap, size_t);
            break;
        default:
            // Reading as unsigned before widening keeps the upper half zero: -1 under %x prints
            // ffffffff, not sixteen digits.
            v = va_arg(*ap, unsigned);
            break;
        }
        n = std::snprintf(buf, sizeof buf, (f + "ll" + conv).c_str(), v);
        break;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
        if (spec.length == Length::LongDouble) {
            long double v = va_arg(*ap, long double);
            n = std::snprintf(buf, sizeof buf, (f + "L" + conv).c_str(), v);
        } else {
            double v = va_arg(*ap, double);
            n = std::snprintf(buf, sizeof buf, (f + conv).c_str(), v);
        }
        break;
    }
    case 'p': {
        void* v = va_arg(*ap, void*);
        // Pointers have a fixed form of 16 upper-case hex digits, filled with zeros; flags, width
        // and precision are not applied.
        n = std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(v)));
        break;
    }
    default:
        return false;
    }
    // n serves only to detect failure. For a result that was cut it is the full length, so the
    // text is taken up to its NUL instead.
    if (n < 0)
        return false;
    // A result longer than the local buffer (only huge widths) is cut.
    buf[sizeof buf - 1] = 0;
    AppendAscii(out, buf);
    return true;
}

bool FormatList(std::u16string& out, const char16_t* format, va_list* ap);

bool Format(std::u16string& out, const char16_t* format, va_list args)
{
    va_list ap;
    // The copy gives a real va_list object to point to. Where va_list is an array type, a
    // parameter of that type is only a pointer, and its address would not be a va_list*.
    va_copy(ap, args);
    bool ok = FormatList(out, format, &ap);
    va_end(ap);
    return ok;
}

// Appends to out as it goes, so after a false return out holds the text produced up to the bad
// conversion; the callers must clear or ignore it.
bool FormatList(std::u16string& out, const char16_t* format, va_list* ap)
{
    if (!format)
        return false;
    const char16_t* p = format;
    while (*p) {
        if (*p != u'%') {
            out.push_back(*p++);
            continue;
        }
        ++p;
        if (*p == u'%') {
            out.push_back(u'%');
            ++p;
            continue;
        }
        Spec spec;
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0')
            spec.flags.push_back(static_cast<char>(*p++));
        if (*p == u'*') {
            int w = va_arg(*ap, int);
            // A negative width from an argument means left-aligned, as in C: -6 acts like %-6.
            if (w < 0) {
                spec.flags.push_back('-');
                w = -w;
            }
            spec.width = w;
            ++p;
        } else {
            while (*p >= u'0' && *p <= u'9') {
                // The first digit replaces the -1. Testing the bound after each digit keeps the
                // next multiplication by 10 within int.
                spec.width = (spec.width < 0 ? 0 : spec.width) * 10 + (*p - u'0');
                if (spec.width > 100000)
                    return false;
                ++p;
            }
        }
        if (*p == u'.') {
            ++p;
            // A point without digits means precision 0, while a negative precision from an
            // argument counts as not given.
            spec.precision = 0;
            if (*p == u'*') {
                int pr = va_arg(*ap, int);
                spec.precision = pr < 0 ? -1 : pr;
                ++p;
            } else {
                while (*p >= u'0' && *p <= u'9') {
                    spec.precision = spec.precision * 10 + (*p - u'0');
                    if (spec.precision > 100000)
                        return false;
                    ++p;
                }
            }
        }
        // Length modifiers.
        if (*p == u'h') {
            ++p;
            // The conversion letter is not known yet, so both readings are recorded: narrow text
            // for s and c, a short value for the integers.
            spec.narrowText = true;
            spec.length = Length::Short;
            if (*p == u'h') {
                spec.length = Length::Char;
                ++p;
            }
        } else if (*p == u'l') {
            ++p;
            spec.wideText = true;
            spec.length = Length::Long;
            if (*p == u'l') {
                spec.length = Length::LongLong;
                ++p;
            }
        } else if (*p == u'w') {
            ++p;
            spec.wideText = true;
        } else if (*p == u'L') {
            ++p;
            spec.length = Length::LongDouble;
        } else if (*p == u'z' || *p == u'j' || *p == u't') {
            ++p;
            // z, j and t are treated alike and read an argument as wide as size_t or ptrdiff_t.
            spec.length = Length::Size;
        } else if (*p == u'I') {
            ++p;
            if (p[0] == u'6' && p[1] == u'4') {
                spec.length = Length::LongLong;
                p += 2;
            } else if (p[0] == u'3' && p[1] == u'2') {
                spec.length = Length::None;
                p += 2;
            } else {
                spec.length = Length::Size;
            }
        }
        char16_t conv = *p;
        // The format ended inside a conversion, as in "50%", and is refused.
        if (!conv)
            return false;
        ++p;
        switch (conv) {
        case u's':
        case u'S': {
            // The two letters have opposite defaults: S is narrow unless l or w is given, s is
            // wide unless h is given.
            bool narrow = conv == u'S' ? !spec.wideText : spec.narrowText;
            std::u16string text;
            if (narrow) {
                const char* s = va_arg(*ap, const char*);
                if (!s)
                    s = "(null)";
                // A narrow text is read to its NUL whatever the precision, so it must be
                // terminated.
                size_t len = std::strlen(s);
                text = platform::Utf8ToUtf16(std::string_view(s, len));
            } else {
                const char16_t* s = va_arg(*ap, const char16_t*);
                if (!s)
                    s = u"(null)";
                // Only read as far as the precision allows: the text need not
                // be terminated beyond it.
                size_t len = 0;
                while (s[len] && (spec.precision < 0 || len < static_cast<size_t>(spec.precision)))
                    ++len;
                text.assign(s, len);
            }
            // The precision counts UTF-16 units after conversion, not UTF-8 bytes. This shortens
            // narrow texts; wide ones were already limited while being read.
            if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision))
                text.resize(spec.precision);
            AppendPadded(out, text, spec);
            break;
        }
        case u'c':
        case u'C': {
            bool narrow = conv == u'C' ? !spec.wideText : spec.narrowText;
            int v = va_arg(*ap, int);
            // A narrow character is one byte taken as the unit of the same value, not decoded as
            // UTF-8. Going through unsigned char keeps 0xE9 from turning into 0xFFE9.
            char16_t unit = narrow ? static_cast<char16_t>(static_cast<unsigned char>(v)) : static_cast<char16_t>(v);
            AppendPadded(out, std::u16string_view(&unit, 1), spec);
            break;
        }
        case u'n':
            // Writing through an argument pointer is never wanted.
            return false;
        default:
            // Without the range test the cast could turn another letter into a valid conversion:
            // U+0164 would become 0x64, which is 'd'.
            if (conv > 0x7F || !FormatNumber(out, spec, static_cast<char>(conv), ap))
                return false;
            break;
        }
    }
    return true;
}

} // namespace

std::u16string VFormatW(const char16_t* format, va_list args)
{
    std::u16string out;
    va_list copy;
    va_copy(copy, args);
    bool ok = Format(out, format, copy);
    va_end(copy);
    // Drops whatever was formatted before the bad conversion, so an empty result can mean either a
    // refused format or a format that gives no text.
    if (!ok)
        out.clear();
    return out;
}

std::u16string FormatW(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string out = VFormatW(format, args);
    va_end(args);
    return out;
}

// Null buffer or capacity 0 gives -1 with nothing written, since there is no place even for the
// terminator.
int VFormatWBuf(char16_t* buffer, size_t capacity, const char16_t* format, va_list args)
{
    if (!buffer || capacity == 0)
        return -1;
    std::u16string out;
    va_list copy;
    va_copy(copy, args);
    bool ok = Format(out, format, copy);
    va_end(copy);
    if (!ok) {
        buffer[0] = 0;
        return -1;
    }
    // Ten units into a capacity of 8 store 7 and a NUL, and 7 is returned. Unlike vsnprintf, the
    // result is the stored length, so a value of capacity - 1 does not tell whether the text was
    // cut.
    size_t n = out.size() < capacity - 1 ? out.size() : capacity - 1;
    std::memcpy(buffer, out.data(), n * sizeof(char16_t));
    buffer[n] = 0;
    return static_cast<int>(n);
}

int FormatWBuf(char16_t* buffer, size_t capacity, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = VFormatWBuf(buffer, capacity, format, args);
    va_end(args);
    return n;
}
