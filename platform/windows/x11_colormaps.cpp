// Every native window of the program on an X display uses the screen's own
// colormap when it uses the screen's own visual.
//
// Qt gives each window a colormap of its own, made for its visual, even when
// that visual is the screen's default. The pixels are the same, but a program
// that reads the screen window by window (a screenshot tool, a screen reader
// or recorder without a compositor) takes a window with a colormap other than
// its parent's as a region of its own and reads it from the wrong place: the
// menus, message boxes, dialogs and palettes of the program come out as black
// rectangles there. With the screen's colormap they are read as what they
// are. Windows of another visual (the GL window of the plan) keep the
// colormap made for their visual, as X requires.
#include "platform/windows/x11_colormaps.h"

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace platform {
namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

xcb_connection_t* Connection()
{
    auto* app = qGuiApp;
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The screen of the window's root; null when the root is not one of the
// display's screens.
xcb_screen_t* ScreenOfRoot(xcb_connection_t* c, xcb_window_t root)
{
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
        if (it.data->root == root)
            return it.data;
    return nullptr;
}

class ColormapFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::PlatformSurface && object->isWindowType() &&
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated) {
            auto* window = static_cast<QWindow*>(object);
            // A window of another process embedded here is not ours to
            // change.
            if (window->type() != Qt::ForeignWindow)
                UseScreenColormap(static_cast<std::uint32_t>(window->winId()));
        }
        return false;
    }
};

} // namespace

bool UseScreenColormap(std::uint32_t window)
{
    xcb_connection_t* c = Connection();
    if (!c || !window)
        return false;
    const xcb_get_window_attributes_cookie_t attributesCookie = xcb_get_window_attributes(c, window);
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(c, window);
    std::unique_ptr<xcb_get_window_attributes_reply_t, FreeDeleter> attributes(
        xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
    std::unique_ptr<xcb_get_geometry_reply_t, FreeDeleter> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    if (!attributes || !geometry)
        return false;
    const xcb_screen_t* screen = ScreenOfRoot(c, geometry->root);
    if (!screen || attributes->visual != screen->root_visual)
        return false;
    if (attributes->colormap != screen->default_colormap) {
        const std::uint32_t colormap = screen->default_colormap;
        xcb_change_window_attributes(c, window, XCB_CW_COLORMAP, &colormap);
        xcb_flush(c);
    }
    return true;
}

void InstallScreenColormapFilter()
{
    auto* app = qGuiApp;
    if (!app || !Connection())
        return;
    static QPointer<ColormapFilter> filter;
    if (filter)
        return;
    filter = new ColormapFilter(app);
    app->installEventFilter(filter);
}

} // namespace platform
