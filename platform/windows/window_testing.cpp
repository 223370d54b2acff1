/*
 * Feeds made-up pointer events to a window's Qt widget and reads pixels back as 32-bit images.
 * Events are sent, not posted, so the window has handled them when the call returns; showing and
 * painting that Qt has queued needs ProcessEventsForTesting first. A window image is rendered from
 * the widget on demand, while a screen image is copied from the primary screen and depends on what
 * was drawn there before.
 */
#include "platform/windows/window_testing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include "platform/windows/window_qt.h"

namespace platform {

using namespace detail;

void SendMouseForTesting(HWND hwnd, TestMouse action, TestButton button, POINT client, unsigned long timeMs)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget)
        return;
    QWidget* wd = w->widget;
    if (action == TestMouse::Leave) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(wd, &leave);
        return;
    }
    double ratio = PixelRatio(w);
    // Client pixels become logical units: 30, 15 at ratio 1.5 is 20, 10.
    QPointF logical(client.x / ratio, client.y / ratio);
    Qt::MouseButton b = button == TestButton::Left     ? Qt::LeftButton
                        : button == TestButton::Right  ? Qt::RightButton
                        : button == TestButton::Middle ? Qt::MiddleButton
                                                       : Qt::NoButton;
    QEvent::Type type = action == TestMouse::Press     ? QEvent::MouseButtonPress
                        : action == TestMouse::Release ? QEvent::MouseButtonRelease
                                                       : QEvent::MouseMove;
    // A move with a button is a drag: the button is held during it.
    Qt::MouseButtons held = action != TestMouse::Release ? Qt::MouseButtons(b) : Qt::MouseButtons(Qt::NoButton);
    // Qt expects a move to name no button of its own and to list the held ones, and a release to
    // leave out the button just let go.
    QMouseEvent e(type, logical, wd->mapToGlobal(logical), action == TestMouse::Move ? Qt::NoButton : b, held,
                  Qt::NoModifier);
    e.setTimestamp(timeMs);
    QApplication::sendEvent(wd, &e);
}

namespace {

void ToTestImage(const QImage& src, TestImage& out)
{
    // Fixes the layout to one 32-bit word per pixel, which the row copy relies on.
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    out.width = img.width();
    out.height = img.height();
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(img.constScanLine(y));
        std::copy(row, row + out.width, out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * out.width);
    }
}

} // namespace

bool GrabWindowForTesting(HWND hwnd, TestImage& out)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget)
        return false;
    double ratio = PixelRatio(w);
    // At least one pixel each way, as a painter cannot open on an empty image.
    QImage img(std::max(1, ToPixels(w, w->widget->width())), std::max(1, ToPixels(w, w->widget->height())),
               QImage::Format_ARGB32);
    // Lets the widget draw in logical units and still fill the image: 100 by 50 at ratio 2 covers
    // 200 by 100 pixels.
    img.setDevicePixelRatio(ratio);
    img.fill(0);
    w->widget->render(&img);
    img.setDevicePixelRatio(1.0);
    ToTestImage(img, out);
    return true;
}

bool GrabScreenForTesting(const RECT& area, TestImage& out)
{
    EnsureApplication();
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s)
        return false;
    double ratio = s->devicePixelRatio();
    QPixmap pm = s->grabWindow(0, static_cast<int>(area.left / ratio), static_cast<int>(area.top / ratio),
                               static_cast<int>((area.right - area.left) / ratio),
                               static_cast<int>((area.bottom - area.top) / ratio));
    if (pm.isNull())
        return false;
    ToTestImage(pm.toImage(), out);
    return true;
}

void ProcessEventsForTesting(int ms)
{
    EnsureApplication();
    QElapsedTimer t;
    t.start();
    // Runs at least one round, even for 0 ms, and keeps going until the time is up even when
    // nothing is pending.
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
}

} // namespace platform
