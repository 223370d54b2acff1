#pragma once
// printf-style formatting over UTF-16 text, with the conversions of the
// Windows wide printf family that our stored formats and messages use:
//   %s  UTF-16 string (const char16_t*)      %S, %hs  narrow UTF-8 string (const char*)
//   %c  UTF-16 unit (char16_t, as int)       %C, %hc  narrow character
//   %d %i %u %x %X %o   with h, hh, l (32-bit, as on Windows), ll, I64, I32, I, z
//   %f %F %e %E %g %G %a %A (l is ignored, as on Windows), %p, %%
// Flags - + space # 0, widths and precisions (also *). %n is refused.
#include <cstdarg>
#include <cstddef>
#include <string>

// The formatted text; an invalid format gives an empty string.
std::u16string FormatW(const char16_t* format, ...);
std::u16string VFormatW(const char16_t* format, va_list args);

// Formats into a buffer of `capacity` units (terminator included). Longer
// output is cut to capacity - 1 units and terminated. Returns the number of
// units written without the terminator, or -1 when the format is invalid (the
// buffer then holds an empty text).
int FormatWBuf(char16_t* buffer, size_t capacity, const char16_t* format, ...);
int VFormatWBuf(char16_t* buffer, size_t capacity, const char16_t* format, va_list args);

// Length of a NUL-terminated UTF-16 text.
size_t WStrLen(const char16_t* text);
