#pragma once
// A window as an off-screen painter sees it: client size, DPI and one paint
// cycle that ends by showing a finished back buffer.
#include "platform/paint/bitmap.h"

namespace platform {

class PaintWindow {
public:
    virtual ~PaintWindow() = default;
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;
    virtual int Dpi() const = 0;
    virtual void BeginPaint() = 0;
    // Shows `backBuffer` at (0, 0) at its own size and ends the paint.
    virtual void EndPaint(const Bitmap& backBuffer) = 0;
};

} // namespace platform
