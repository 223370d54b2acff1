/*
 * Runs Qt's modal colour chooser on Windows colour values, whose red sits in the lowest byte, so
 * 0x000000FF is pure red. The custom colours are copied in before the run and back out even after
 * a cancel, while `colour` is written only when the user accepts.
 */
#include "platform/windows/colour_dialog.h"

#include <QColor>
#include <QColorDialog>

#include "platform/windows/window_qt.h"

namespace platform {

namespace {
QColor FromColorRef(COLORREF c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
COLORREF ToColorRef(const QColor& c)
{
    return static_cast<COLORREF>(c.red()) | (static_cast<COLORREF>(c.green()) << 8) |
           (static_cast<COLORREF>(c.blue()) << 16);
}
} // namespace

bool ChooseColourDialog(HWND owner, COLORREF& colour, COLORREF custom[16])
{
    detail::EnsureApplication();
    for (int i = 0; i < 16 && custom; ++i)
        QColorDialog::setCustomColor(i, FromColorRef(custom[i]));
    QColor chosen = QColorDialog::getColor(FromColorRef(colour), detail::WidgetOfWindow(owner));
    for (int i = 0; i < 16 && custom; ++i)
        custom[i] = ToColorRef(QColorDialog::customColor(i));
    if (!chosen.isValid())
        return false;
    colour = ToColorRef(chosen);
    return true;
}

} // namespace platform
