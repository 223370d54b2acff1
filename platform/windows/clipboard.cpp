// The desktop's text clipboard through Qt (clipboard.h).
#include "platform/windows/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace platform {

std::string GetClipboardTextUtf8()
{
    // The clipboard belongs to the application object, so without one the answer is an empty
    // string, as for a clipboard without text.
    if (!QGuiApplication::instance())
        return {};
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text().toStdString() : std::string();
}

void SetClipboardTextUtf8(const std::string& text)
{
    // Without an application object the text is dropped silently.
    if (!QGuiApplication::instance())
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromStdString(text));
}

} // namespace platform
