#pragma once
// Text conversion between UTF-16 and UTF-8, report and message formatting,
// and small text tests and transforms.
//
// The converters never fail: malformed input gives fewer units or bytes.
// Characters outside the BMP travel as surrogate pairs in UTF-16 and as one
// 4-byte sequence in UTF-8. Older files may hold such characters as two
// 3-byte sequences (one per surrogate); the decoders read those back as the
// same pair.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// UTF-16 to UTF-8. With a buffer: the bytes written, without the NUL that is
// always written (a sequence is written only when it and the NUL fit). Without
// a buffer: the bytes needed, without the NUL.
int EncodeUtf8(char* buffer, int size, const char16_t* text);
void WStringToUtf8(std::string& out, const std::u16string& text);
// Adds the UTF-8 form of the text to the end of `out`.
void AppendUtf8(std::string& out, std::u16string_view text);
// Copies UTF-8 text into a buffer of `size` bytes (size > 0) with its end
// 0, cut on a character boundary when it does not fit.
void CopyUtf8Cut(char* buffer, std::size_t size, const std::string& text);

// How much of a text fits a field of `maxBytes` bytes or `maxUnits` units when
// it must not end inside a character: the whole text when it fits, else the
// longest start that does not end inside a UTF-8 sequence or between the
// halves of a surrogate pair.
std::size_t Utf8CutLength(std::string_view text, std::size_t maxBytes);
std::size_t Utf16CutLength(std::u16string_view text, std::size_t maxUnits);
void WCharToUtf8(std::string& out, const char16_t* text);

// UTF-8 to UTF-16. With a buffer: the units written, without the NUL unit
// that is added. Without a buffer: the units needed. Stray continuation
// bytes and bytes from 0xF8 up are skipped.
int DecodeUtf8(char16_t* buffer, int size, const char* text);
void Utf8ToWString(std::u16string& out, const std::string& text);
void Utf8CharToWString(std::u16string& out, const char* text);
// Whole UTF-8 texts: as above, but a byte from 0xF8 up ends the text. Returns
// the length in units.
int DecodeUtf8Text(std::u16string& out, const std::string& text);
int Utf8TextToWString(std::u16string& out, const char* text);

// Report buffers: lines formatted into 4096 units (longer ones are cut), each
// appended with CR LF.
void InitWText(std::u16string& text);
void AppendWTextLine(std::u16string& text, const char16_t* format, ...);
void AppendUtf8TextLine(std::u16string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ClearWText(std::u16string& text);

// Formats into 4096 units and shows the text with an OK button under the
// caption "OTERAN_GAMES". The number of units formatted, -1 for a bad format.
int MessageBoxF(const char16_t* format, ...);

// Width in full-width cells: U+0020..U+1FFF count 0.5 (narrow), U+2000 and up
// 1.0 (wide); control characters are ignored. Either count may be null.
float EstimateTextWidth(const char16_t* text, int* narrowCount, int* wideCount);
// Non-empty and only ASCII white space, letters, digits and punctuation.
bool IsAsciiText(const std::u16string& text);
// The same without letters.
bool IsAsciiSymbolText(const std::u16string& text);

// Cuts `text` at every `delimiter`; empty pieces are kept. An empty delimiter
// gives the whole text as the only piece.
void SplitString(std::vector<std::string>& out, const std::string& delimiter, const std::string& text);

// < > & " ' as XML entities (also right for HTML text and attributes); `out`
// is replaced.
// The entity that stands for c in XML text and attributes, or an empty view
// when c stands for itself.
constexpr std::string_view XmlEntityOf(char32_t c)
{
    switch (c) {
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '&':
        return "&amp;";
    case '"':
        return "&quot;";
    case '\'':
        return "&apos;";
    default:
        return {};
    }
}
void XmlEscape(std::string& out, std::string_view text);
void XmlEscapeW(std::u16string& out, std::u16string_view text);
