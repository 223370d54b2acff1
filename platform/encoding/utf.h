#pragma once
// UTF-8 <-> UTF-16 conversion for the boundaries where text leaves the
// program: file paths, Qt, Python and the network. Both directions handle
// surrogate pairs; malformed input becomes U+FFFD, never lost silently.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
// The same into out, which has room for text.size() units (no sequence gives
// more units than it has bytes); the number of units written.
std::size_t Utf8ToUtf16(std::string_view text, char16_t* out);

// One code point (at most U+10FFFF) as UTF-8 into out[0..3]; the byte count.
std::size_t EncodeUtf8(char32_t codePoint, std::uint8_t* out);

} // namespace platform
