#pragma once
// The UTF-8 helpers the code editor's files share: character classes of a
// byte, the code point of a checked character, one typed 16-bit unit as
// UTF-8, and glyphs made from a run of bytes.
#include <cctype>
#include <string>
#include <string_view>

#include "shell/code_editor/code_editor.h"

namespace code_glyphs {

inline bool IsSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
inline bool IsAlnum(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}
inline bool IsContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The code point of the character at `index` (its bytes already checked);
// what ImGui draws for a broken byte, U+FFFD, otherwise.
inline unsigned DecodeCharacter(const CodeLine& line, int index, int length)
{
    const auto byte = [&](int k) { return static_cast<unsigned char>(line[std::size_t(index + k)].character); };
    unsigned c = byte(0);
    if (length == 1)
        return c < 0x80 ? c : 0xFFFD;
    if (length == 2)
        c = ((c & 0x1F) << 6) | (byte(1) & 0x3F);
    else if (length == 3)
        c = ((c & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    else
        return 0xFFFD; // beyond the 16-bit characters ImGui draws
    return c;
}

// One 16-bit input unit as UTF-8. A high surrogate stands for a character
// outside the 16-bit range, which the editor does not hold: it becomes
// U+FFFD; the low surrogate that follows it is dropped.
inline std::string EncodeCharacter(char16_t unit)
{
    unsigned c = unit;
    if (c >= 0xDC00 && c <= 0xDFFF)
        return {};
    if (c >= 0xD800 && c <= 0xDBFF)
        c = 0xFFFD;
    std::string out;
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
    return out;
}

// Glyphs of colour 0 for a run of bytes, line feeds and carriage returns
// left out.
inline void AppendGlyphs(CodeLine& line, std::string_view bytes)
{
    line.reserve(line.size() + bytes.size());
    for (char c : bytes)
        if (c != '\r' && c != '\n')
            line.emplace_back(c);
}

} // namespace code_glyphs
