/*
 * Checks a text and passes it to one of two replaceable handlers, by default functions that use
 * QDesktopServices. OpenWebUrl and OpenDocument first run their own check, then take a copy of the
 * handlers under the mutex and call it with UTF-8 text.
 */
#include "platform/system/desktop.h"

#include <mutex>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QString>
#include <QUrl>

#include <sys/stat.h>

#include "platform/encoding/utf.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"

namespace platform {

namespace {

bool QtOpenUrl(const std::string& url)
{
    // QDesktopServices needs a running GUI application; with no application object, or a console
    // one, the cast gives null and the call is refused.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    QUrl target(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || (scheme != "http" && scheme != "https"))
        return false;
    return QDesktopServices::openUrl(target);
}

bool QtOpenDocument(const std::string& path)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    // fromLocalFile takes the text as a path, so a '#' or '%' in a file name is not read as URL
    // syntax.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

std::mutex g_mutex;
DesktopHandlers g_handlers{QtOpenUrl, QtOpenDocument};

// Returns a copy, so the handler runs without the mutex held and may itself call
// SetDesktopHandlers without a deadlock.
DesktopHandlers Handlers()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_handlers;
}

// Only text is folded, and only A to Z, so prefix must be given in lower case.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = c + (u'a' - u'A');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

void SetDesktopHandlers(DesktopHandlers handlers)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_handlers.openUrl = handlers.openUrl ? std::move(handlers.openUrl) : QtOpenUrl;
    g_handlers.openDocument = handlers.openDocument ? std::move(handlers.openDocument) : QtOpenDocument;
}

bool IsWebUrl(std::u16string_view text)
{
    std::size_t scheme = StartsWithNoCase(text, u"https://") ? 8 : StartsWithNoCase(text, u"http://") ? 7 : 0;
    if (scheme == 0 || text.size() == scheme)
        return false;
    for (char16_t c : text)
        if (c <= u' ' || c == 0x7F)
            return false;
    return true;
}

bool IsOpenableDocument(std::u16string_view path)
{
    struct stat st {};
    if (path.empty() || ::stat(ToNativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // A desktop handler runs executables and launcher files: never hand
    // those over, whatever text named them.
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return false;
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name.
    std::u16string_view name = path.substr(path.find_last_of(u"/\\") + 1);
    return !StartsWithNoCase(name.size() >= 8 ? name.substr(name.size() - 8) : name, u".desktop");
}

bool OpenWebUrl(std::u16string_view url)
{
    if (!IsWebUrl(url))
        return false;
    return Handlers().openUrl(Utf16ToUtf8(url));
}

bool OpenDocument(std::u16string_view path)
{
    if (!IsOpenableDocument(path))
        return false;
    std::string absolute = ToNativePath(path);
    // A relative path can pass the check above, since stat resolves it against the working
    // directory, but handlers are promised an absolute one.
    if (absolute.empty() || absolute[0] != '/')
        return false;
    return Handlers().openDocument(absolute);
}

} // namespace platform
