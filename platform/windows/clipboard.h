#pragma once
// The desktop's text clipboard, in UTF-8. Empty when it holds no text or
// there is no desktop.
#include <string>

namespace platform {

std::string GetClipboardTextUtf8();
void SetClipboardTextUtf8(const std::string& text);

} // namespace platform
