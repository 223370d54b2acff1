#include "platform/paint/window_paint.h"

#include "platform/paint/bitmap_impl.h"
#include "platform/windows/window_qt.h"

namespace platform {

WindowPaint::~WindowPaint()
{
    if (m_open)
        platform::EndPaint(m_hwnd, &m_paint);
}

int WindowPaint::ClientWidth() const
{
    RECT r{};
    GetClientRect(m_hwnd, &r);
    return r.right - r.left;
}

int WindowPaint::ClientHeight() const
{
    RECT r{};
    GetClientRect(m_hwnd, &r);
    return r.bottom - r.top;
}

int WindowPaint::Dpi() const
{
    return static_cast<int>(GetDpiForWindow(m_hwnd));
}

void WindowPaint::BeginPaint()
{
    if (m_open)
        platform::EndPaint(m_hwnd, &m_paint);
    m_open = platform::BeginPaint(m_hwnd, &m_paint) != nullptr;
}

void WindowPaint::EndPaint(const Bitmap& backBuffer)
{
    if (!m_open)
        return;
    QPainter* p = detail::PainterOfDc(m_paint.hdc);
    detail::WindowData* w = detail::Lookup(m_hwnd);
    if (p && w && !backBuffer.IsNull()) {
        // The back buffer holds device pixels; the widget paints in logical
        // units, so the image carries the window's pixel ratio.
        QImage image = backBuffer.GetImpl().image;
        image.setDevicePixelRatio(detail::PixelRatio(w));
        // A menu bar keeps the top of a frame: the client area starts below.
        p->drawImage(QPointF(0, detail::MenuBarHeight(w)), image);
    }
    platform::EndPaint(m_hwnd, &m_paint);
    m_open = false;
}

void DrawBitmapOnDc(HDC dc, const Bitmap& bitmap, int x, int y)
{
    QPainter* p = detail::PainterOfDc(dc);
    if (!p || bitmap.IsNull())
        return;
    const double ratio = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    QImage image = bitmap.GetImpl().image;
    image.setDevicePixelRatio(ratio);
    p->drawImage(QPointF(x / ratio, y / ratio), image);
}

} // namespace platform
