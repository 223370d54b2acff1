#pragma once
// The pixel format of the program's on-screen GL surfaces (a top-level
// window and a child window among widgets): OpenGL 4.5 core, 8-bit RGBA,
// no depth buffer (the device draws depth into its own targets), double
// buffered and synchronised with the display. Included by the platform
// layer's surface sources only.
#include <QSurfaceFormat>

namespace platform::detail {

inline QSurfaceFormat OnScreenSurfaceFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(4, 5);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(8);
    format.setDepthBufferSize(0);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setSwapInterval(1);
    return format;
}

} // namespace platform::detail
