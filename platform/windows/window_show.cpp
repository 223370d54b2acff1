// The window layer's showing, painting and enabling (show states, updates,
// invalidation, the enabled state, foreground and focus, paint and device
// contexts) and the mouse capture and cursor.
//
// Index
//   [SECTION] Showing, painting, enabling
//   [SECTION] Capture and cursor
#include "platform/windows/window_qt.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <cmath>
#include <memory>
#include <unordered_map>

namespace platform {

using namespace detail;

// [SECTION] Showing, painting, enabling

namespace detail {

namespace {

// What stands behind a context handle. The painter is null for contexts from GetDC and for a
// BeginPaint outside a paint event; erasing the record destroys the painter and so ends its
// painting.
struct DcRecord {
    HWND hwnd = nullptr;
    std::unique_ptr<QPainter> painter;
};
// Handles are plain counted numbers, not addresses. The count only goes up, so a handle already
// released finds no record instead of someone else's.
std::uintptr_t g_nextDc = 0x10000;
std::unordered_map<std::uintptr_t, DcRecord> g_dcs;

} // namespace

// Null covers two cases, an unknown handle and a context that has no painter, so callers must be
// ready to draw nothing. The pointer is good until EndPaint or ReleaseDC.
QPainter* PainterOfDc(HDC dc)
{
    auto it = g_dcs.find(HandleKey(dc));
    return it == g_dcs.end() ? nullptr : it->second.painter.get();
}

// The tracking limits a window asks for (resizable dialogs give their
// initial size as the minimum) become the widget's size limits.
void ApplyTrackSizes(WindowData* w)
{
    MINMAXINFO info;
    // Preset to Qt's own "no limit" value, so a procedure that leaves the maximum alone is
    // recognised below and gets no limit.
    info.ptMaxTrackSize = POINT{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    HWND hwnd = w->hwnd;
    Deliver(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The procedure may have destroyed the window while answering, so the record is looked up
    // afresh before it is used.
    if (!(w = Lookup(hwnd)) || !w->widget)
        return;
    // A window that gives no minimum now has none (it may have had one).
    w->widget->setMinimumSize(std::max(0, ToLogical(w, info.ptMinTrackSize.x)),
                              std::max(0, ToLogical(w, info.ptMinTrackSize.y)));
    // The sides are limited separately. A side still at the preset is passed on unconverted, as
    // scaling would turn "no limit" into a real one: 800 by preset at ratio 2 becomes 400 wide and
    // unlimited high.
    if (info.ptMaxTrackSize.x < QWIDGETSIZE_MAX || info.ptMaxTrackSize.y < QWIDGETSIZE_MAX)
        w->widget->setMaximumSize(
            info.ptMaxTrackSize.x < QWIDGETSIZE_MAX ? ToLogical(w, info.ptMaxTrackSize.x) : QWIDGETSIZE_MAX,
            info.ptMaxTrackSize.y < QWIDGETSIZE_MAX ? ToLogical(w, info.ptMaxTrackSize.y) : QWIDGETSIZE_MAX);
}

} // namespace detail

// Returns whether the window was visible before the call, not whether it worked. Messages sent on
// the way can run program code that destroys the window, hence the repeated lookups before the
// record or widget is used again.
BOOL ShowWindow(HWND hwnd, int command)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget)
        return FALSE;
    QWidget* wd = w->widget;
    BOOL wasVisible = wd->isVisible() ? TRUE : FALSE;
    switch (command) {
    case SW_HIDE:
        if (wasVisible)
            Deliver(hwnd, WM_SHOWWINDOW, FALSE, 0);
        if ((w = Lookup(hwnd)) && w->widget)
            w->widget->hide();
        return wasVisible;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
    case SW_SHOWMINNOACTIVE:
        // Must be set before the widget is shown, since Qt reads the attribute at that moment.
        wd->setAttribute(Qt::WA_ShowWithoutActivating, true);
        break;
    default:
        if (!(w->exStyle & WS_EX_NOACTIVATE))
            wd->setAttribute(Qt::WA_ShowWithoutActivating, false);
        break;
    }
    if (!wasVisible)
        Deliver(hwnd, WM_SHOWWINDOW, TRUE, 0);
    if (!(w = Lookup(hwnd)) || !(wd = w->widget))
        return wasVisible;
    // Only a top-level window going from hidden to shown is asked for its limits, and before it
    // appears, so that it does not come up at a size it refuses.
    if (wd->isWindow() && !wasVisible) {
        ApplyTrackSizes(w);
        if (!(w = Lookup(hwnd)) || !(wd = w->widget))
            return wasVisible;
    }
    // Makes the next BeginPaint send WM_ERASEBKGND, as the background has to be drawn anew after
    // showing.
    w->erasePending = true;
    switch (command) {
    case SW_SHOWMAXIMIZED:
        wd->showMaximized();
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        wd->showMinimized();
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        // showNormal also clears the minimized and maximized states, which only a top-level window
        // has; a child is simply shown.
        wd->isWindow() ? wd->showNormal() : wd->show();
        break;
    default:
        wd->show();
        break;
    }
    if (wd->isWindow() && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && command != SW_SHOWMINNOACTIVE &&
        !(w->exStyle & WS_EX_NOACTIVATE))
        wd->activateWindow();
    if ((w = Lookup(hwnd)))
        SendSizeAndMove(w);
    return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    return w && w->widget && w->widget->isVisible() ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    return w && w->widget && w->widget->isWindow() && w->widget->isMinimized() ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    return w && w->widget && w->widget->isWindow() && w->widget->isMaximized() ? TRUE : FALSE;
}

// A child moves the top-level window it sits in. Fails when that has no native window yet or when
// the platform cannot start a move itself.
BOOL BeginWindowMove(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget)
        return FALSE;
    QWindow* handle = w->widget->window()->windowHandle();
    return handle && handle->startSystemMove() ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget)
        return FALSE;
    // repaint runs the paint event before it returns, unlike the queued update of InvalidateRect.
    if (w->widget->isVisible())
        w->widget->repaint();
    return TRUE;
}

// The rectangle is in client pixels: 10, 20, 110, 70 at ratio 2 updates 50 by 25 logical units at
// 5, 10. A null rectangle means the whole widget. A false erase does not cancel an erase still
// pending from an earlier call.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget)
        return FALSE;
    if (erase)
        w->erasePending = true;
    if (rect)
        w->widget->update(ToLogical(w, rect->left), ToLogical(w, rect->top), ToLogical(w, rect->right - rect->left),
                          ToLogical(w, rect->bottom - rect->top));
    else
        w->widget->update();
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, void*, UINT flags)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget)
        return FALSE;
    if (flags & RDW_INVALIDATE)
        InvalidateRect(hwnd, rect, (flags & RDW_ERASE) ? TRUE : FALSE);
    if ((flags & RDW_UPDATENOW) && w->widget->isVisible())
        w->widget->repaint();
    return TRUE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget)
        return FALSE;
    BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    // wasDisabled equals the wanted enabled state exactly when something changes: disabled (TRUE)
    // and enable TRUE, or enabled (FALSE) and enable FALSE. Otherwise no WM_ENABLE is sent.
    if (wasDisabled == (enable ? TRUE : FALSE)) {
        w->widget->setEnabled(enable != FALSE);
        Deliver(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    }
    return wasDisabled;
}

// Looks at the window's own style bit only; a disabled parent does not count.
BOOL IsWindowEnabled(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget)
        return FALSE;
    // A child stands for its top-level window. That one is raised first, so the owned windows
    // raised after it end up above it.
    QWidget* top = w->widget->window();
    top->raise();
    // Owned windows (tool palettes, dialogs) stay above their owner, also
    // where no window manager keeps them there.
    for (QWidget* owned : top->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (owned->isWindow() && owned->isVisible())
            owned->raise();
    top->activateWindow();
    return TRUE;
}

HWND SetFocus(HWND hwnd)
{
    HWND old = g_focus;
    WindowData* w = Lookup(hwnd);
    if (w && w->widget) {
        w->widget->setFocus(Qt::OtherFocusReason);
        // Recorded here directly, so GetFocus answers this window at once even when Qt holds the
        // focus back until the top-level window becomes active.
        g_focus = hwnd;
    }
    return old;
}

HWND GetFocus()
{
    return Lookup(g_focus) ? g_focus : nullptr;
}

// Must be paired with EndPaint before the paint event ends, because the painter stays open on the
// widget until its record goes. The paint rectangle is the full client area, whatever part was
// invalidated.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget || !paint)
        return nullptr;
    DcRecord rec;
    rec.hwnd = hwnd;
    // A QPainter may only open on a widget inside its paint event; outside
    // one (a WM_PAINT sent by hand) the context exists but draws nothing.
    if (QWidget* painting = WidgetInPaint(w))
        rec.painter = std::make_unique<QPainter>(painting);
    HDC dc = reinterpret_cast<HDC>(g_nextDc++);
    // Registered before the erase message goes out: its handler receives this context and reaches
    // the painter through PainterOfDc.
    g_dcs.emplace(HandleKey(dc), std::move(rec));
    paint->hdc = dc;
    GetClientRect(hwnd, &paint->rcPaint);
    paint->fErase = FALSE;
    // Cleared before the message, so a nested BeginPaint in the handler does not send it again. A
    // handler that returns 0 has not erased, and fErase then tells the caller to do it.
    if (w->erasePending) {
        w->erasePending = false;
        paint->fErase = Deliver(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    }
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint)
{
    if (!paint)
        return FALSE;
    return g_dcs.erase(HandleKey(paint->hdc)) ? TRUE : FALSE;
}

// A null window is accepted. The context carries no painter, so it serves for queries such as
// GetDeviceCaps and not for drawing.
HDC GetDC(HWND hwnd)
{
    EnsureApplication();
    if (hwnd && !Lookup(hwnd))
        return nullptr;
    DcRecord rec;
    rec.hwnd = hwnd;
    HDC dc = reinterpret_cast<HDC>(g_nextDc++);
    g_dcs.emplace(HandleKey(dc), std::move(rec));
    return dc;
}

int ReleaseDC(HWND, HDC dc)
{
    return g_dcs.erase(HandleKey(dc)) ? 1 : 0;
}

int GetDeviceCaps(HDC dc, int index)
{
    auto it = g_dcs.find(HandleKey(dc));
    if (it == g_dcs.end())
        return 0;
    std::vector<ScreenRecord> screens = Screens();
    if (screens.empty())
        return 0;
    // The primary screen, or the first one when none is marked primary.
    const ScreenRecord* s = &screens[0];
    for (const ScreenRecord& r : screens)
        if (r.primary) {
            s = &r;
            break;
        }
    int dpi = s->dpi;
    // The DPI follows the context's window while the resolution stays that of the chosen screen: a
    // window at 144 DPI reports 144 even if that screen has 96.
    if (WindowData* w = Lookup(it->second.hwnd))
        dpi = Dpi(w);
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return dpi;
    case HORZRES:
        return s->monitor.right - s->monitor.left;
    case VERTRES:
        return s->monitor.bottom - s->monitor.top;
    case BITSPIXEL:
        return 32;
    default:
        return 0;
    }
}

// [SECTION] Capture and cursor

HWND SetCapture(HWND hwnd)
{
    HWND old = Lookup(g_capture) ? g_capture : nullptr;
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget)
        return old;
    g_capture = hwnd;
    // Headless platforms have no pointer to grab; the capture is still ours.
    if (w->widget->isVisible() && QGuiApplication::platformName() != QLatin1String("offscreen"))
        w->widget->grabMouse();
    return old;
}

BOOL ReleaseCapture()
{
    HWND old = g_capture;
    // Cleared before WM_CAPTURECHANGED, so a handler that asks GetCapture already gets null.
    g_capture = nullptr;
    if (WindowData* w = Lookup(old)) {
        // The widget may never have grabbed the mouse (hidden or offscreen), or another may have
        // taken it since; only its own grab is released.
        if (w->widget && QWidget::mouseGrabber() == w->widget)
            w->widget->releaseMouse();
        Deliver(old, WM_CAPTURECHANGED, 0, 0);
    }
    return TRUE;
}

BOOL TrackMouseLeave(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    if (!w)
        return FALSE;
    w->trackLeave = true;
    return TRUE;
}

HWND GetCapture()
{
    return Lookup(g_capture) ? g_capture : nullptr;
}

BOOL GetCursorPos(POINT* point)
{
    EnsureApplication();
    if (!point)
        return FALSE;
    QPoint p = QCursor::pos();
    // Qt gives logical units and callers expect pixels. With test screens the first one's DPI
    // decides: 144 gives 1.5, so 100, 50 becomes 150, 75.
    double ratio = 1.0;
    std::vector<ScreenRecord> screens = Screens();
    if (TestScreensActive() && !screens.empty())
        ratio = screens[0].dpi / 96.0;
    else if (QScreen* s = QGuiApplication::screenAt(p))
        ratio = s->devicePixelRatio();
    *point = POINT{static_cast<LONG>(std::lround(p.x() * ratio)), static_cast<LONG>(std::lround(p.y() * ratio))};
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    EnsureApplication();
    QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    QCursor::setPos(static_cast<int>(std::lround(x / ratio)), static_cast<int>(std::lround(y / ratio)));
    return TRUE;
}

namespace {
HCURSOR g_cursor = reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(IDC_ARROW));
bool g_cursorOverride = false;
int g_cursorCount = 0;
bool g_cursorHidden = false;

// Qt stacks override cursors, and g_cursorOverride tells whether one of ours is there. It is then
// replaced instead of pushed again, so a single restore removes it. The visible arrow needs no
// override, which leaves widgets their own cursors.
void ApplyCursor()
{
    EnsureApplication();
    QCursor want = g_cursorCount < 0 ? QCursor(Qt::BlankCursor) : QCursor(CursorShape(g_cursor));
    bool needOverride = g_cursorCount < 0 || CursorShape(g_cursor) != Qt::ArrowCursor;
    if (needOverride) {
        if (g_cursorOverride)
            QGuiApplication::changeOverrideCursor(want);
        else
            QGuiApplication::setOverrideCursor(want);
        g_cursorOverride = true;
    } else if (g_cursorOverride) {
        QGuiApplication::restoreOverrideCursor();
        g_cursorOverride = false;
    }
}
} // namespace

HCURSOR LoadCursorW(HINSTANCE, int id)
{
    return reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(id));
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR old = g_cursor;
    g_cursor = cursor ? cursor : LoadCursorW(nullptr, IDC_ARROW);
    ApplyCursor();
    return old;
}

HCURSOR GetCursor()
{
    return g_cursor;
}

// Calls nest by counting, and Qt is touched only on crossing between 0 and -1. From 0, two hides
// give -1 and -2, one show gives -1 and is still hidden, and the second show brings the pointer
// back.
int ShowCursor(BOOL show)
{
    g_cursorCount += show ? 1 : -1;
    bool hidden = g_cursorCount < 0;
    if (hidden != g_cursorHidden) {
        g_cursorHidden = hidden;
        ApplyCursor();
    }
    return g_cursorCount;
}

} // namespace platform
