#pragma once
// The paint cycle of a window as the off-screen painter uses it: the
// window's paint is opened, and the finished back buffer (pixels) is shown
// at its own size when it ends.
#include "platform/paint/paint_window.h"
#include "platform/windows/window.h"

namespace platform {

class WindowPaint : public PaintWindow {
public:
    explicit WindowPaint(HWND hwnd) : m_hwnd(hwnd) {}
    ~WindowPaint() override;
    int ClientWidth() const override;
    int ClientHeight() const override;
    int Dpi() const override;
    void BeginPaint() override;
    void EndPaint(const Bitmap& backBuffer) override;

private:
    HWND m_hwnd;
    PAINTSTRUCT m_paint;
    bool m_open = false;
};

// Draws the bitmap at its own size (device pixels) with its top-left at the
// client point (x, y) of the paint context; nothing outside a paint.
void DrawBitmapOnDc(HDC dc, const Bitmap& bitmap, int x, int y);

} // namespace platform
