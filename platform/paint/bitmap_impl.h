#pragma once
// Internal to platform/: the Qt image behind a Bitmap.
#include <QImage>
#include <QPainter>

#include "platform/paint/bitmap.h"

namespace platform {

struct Bitmap::Impl {
    QImage image;
};

struct Graphics::Impl {
    QPainter painter;
    // World units to device units; ResetTransform returns to it.
    QTransform page;
};

} // namespace platform
