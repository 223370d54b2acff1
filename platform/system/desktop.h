#pragma once
// Handing a web address or a document to the desktop: the user's browser
// for http and https, the desktop's handler for a document. Nothing here
// ever starts a program named by a text: other schemes, missing files,
// folders, executable files and launcher files are refused. Tests replace
// the handlers.
#include <functional>
#include <string>
#include <string_view>

namespace platform {

struct DesktopHandlers {
    // An http or https URL (UTF-8); true when the desktop took it.
    std::function<bool(const std::string& url)> openUrl;
    // The absolute path of an existing document (UTF-8).
    std::function<bool(const std::string& path)> openDocument;
};

// Installs handlers; an empty member keeps the real one.
void SetDesktopHandlers(DesktopHandlers handlers);

// True for a text that starts with "http://" or "https://" (any case) and
// holds no control characters or spaces.
bool IsWebUrl(std::u16string_view text);
// True for an existing regular file that is not executable and not a
// desktop launcher.
bool IsOpenableDocument(std::u16string_view path);

// False (without opening anything) unless the text is a web URL / an
// openable document, or when the desktop cannot open it.
bool OpenWebUrl(std::u16string_view url);
bool OpenDocument(std::u16string_view path);

} // namespace platform
