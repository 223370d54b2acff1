#pragma once
// UTF-8 <-> UTF-16 conversion for the boundaries where text leaves the
// program: file paths, Qt, Python and the network. Both directions handle
// surrogate pairs; malformed input becomes U+FFFD, never lost silently.
#include <string>
#include <string_view>

namespace platform {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

} // namespace platform
