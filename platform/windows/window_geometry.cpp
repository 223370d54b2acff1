// The window layer's window data and geometry: window longs, client and
// window rectangles, screen and client points, position and size, placement,
// parents and dialog items, menus, window texts, sending a message and the
// message box.
#include "platform/windows/window_qt.h"

#include <QApplication>

#include <algorithm>

#include "platform/windows/message_box.h"

namespace platform {

using namespace detail;

// Callers work in device pixels and the widgets in logical units, so the geometry functions
// convert at this boundary with the scale of the window concerned. Functions that look up a handle
// return zero, null or FALSE when it is unknown. SetWindowPos changes the widget and then reports
// through SendSizeAndMove; MoveWindow goes through it as well. Since messages run the window's
// procedure at once, the window data has to be looked up again after a step that may send one.
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index)
{
    WindowData* w = Lookup(hwnd);
    if (!w)
        return 0;
    switch (index) {
    case GWLP_USERDATA:
        return w->userData;
    case GWLP_ID:
        return w->id;
    case GWL_STYLE:
        // Visibility is asked for now instead of being read from the stored style. The cast
        // through LONG sign-extends, so a style with the top bit set comes back negative.
        return static_cast<LONG_PTR>(static_cast<LONG>(w->style | (IsWindowVisible(hwnd) ? WS_VISIBLE : 0)));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(w->parent);
    default:
        return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value)
{
    WindowData* w = Lookup(hwnd);
    if (!w)
        return 0;
    // Read before the change, so for GWL_STYLE the returned value carries the visibility from
    // before the call.
    LONG_PTR old = GetWindowLongPtrW(hwnd, index);
    switch (index) {
    case GWLP_USERDATA:
        w->userData = value;
        break;
    case GWLP_ID:
        w->id = value;
        break;
    case GWL_EXSTYLE:
        w->exStyle = static_cast<DWORD>(value);
        break;
    case GWL_STYLE: {
        DWORD style = static_cast<DWORD>(value);
        // WS_VISIBLE is kept out of the stored style, because GetWindowLongPtrW adds it from the
        // real state.
        w->style = style & ~WS_VISIBLE;
        if (w->widget && w->widget->isWindow()) {
            // A top-level window changes between framed and frameless (full
            // screen); Qt re-creates the native window for that.
            bool visible = w->widget->isVisible();
            Qt::WindowFlags f = TopLevelFlags(style, w->exStyle, w->parent != nullptr, w->kind == WidgetKind::Dialog);
            // setWindowFlags hides the widget, which is why visibility was read beforehand and
            // show() follows. Equal flags skip this, so an ordinary style change does not make the
            // window flash.
            if (f != w->widget->windowFlags())
                w->widget->setWindowFlags(f);
            if (visible || (style & WS_VISIBLE))
                w->widget->show();
        }
        break;
    }
    // An index that cannot be set, GWLP_HWNDPARENT included, changes nothing and returns 0.
    default:
        return 0;
    }
    return old;
}

LONG GetWindowLongW(HWND hwnd, int index)
{
    // Only the low 32 bits survive, so a pointer kept in the user data needs the LongPtr
    // functions.
    return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}
LONG SetWindowLongW(HWND hwnd, int index, LONG value)
{
    // Styles are bit sets and are widened without a sign; other values keep theirs, so -1 stays
    // -1.
    LONG_PTR v = index == GWL_STYLE || index == GWL_EXSTYLE ? static_cast<LONG_PTR>(static_cast<DWORD>(value)) : value;
    return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, v));
}

// The origin is the widget's corner, so with a menu bar the top is not 0. A widget of 800 by 600
// pixels with a 20-pixel menu bar and a 17-pixel vertical scroll bar gives {0, 20, 783, 600}. The
// clamps keep a tiny window from getting a negative width or height.
BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget || !rect)
        return FALSE;
    // The menu bar of a top-level window takes the top of its widget.
    const int top = std::min(ToPixels(w, MenuBarHeight(w)), ToPixels(w, w->widget->height()));
    const int right = std::max(0, ToPixels(w, w->widget->width()) - ScrollBarInset(w, true));
    const int bottom = std::max(top, ToPixels(w, w->widget->height()) - ScrollBarInset(w, false));
    *rect = RECT{0, top, right, bottom};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget || !rect)
        return FALSE;
    QWidget* wd = w->widget;
    // The window's outer position (what moving places) and its size.
    QPoint origin = wd->isWindow() ? wd->pos() : wd->mapToGlobal(QPoint(0, 0));
    // Position and size are converted separately, so rounding of the position does not make the
    // size vary as the window moves.
    int x = ToPixels(w, origin.x());
    int y = ToPixels(w, origin.y());
    *rect = RECT{x, y, x + ToPixels(w, wd->width()), y + ToPixels(w, wd->height())};
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget || !point)
        return FALSE;
    // Only the origin is converted and the point stays in pixels, so ClientToScreen undoes this
    // exactly while the window stays put.
    QPoint o = w->widget->mapToGlobal(QPoint(0, 0));
    point->x -= ToPixels(w, o.x());
    point->y -= ToPixels(w, o.y());
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget || !point)
        return FALSE;
    QPoint o = w->widget->mapToGlobal(QPoint(0, 0));
    point->x += ToPixels(w, o.x());
    point->y += ToPixels(w, o.y());
    return TRUE;
}

// For a child, x and y are relative to its parent. A shown widget may already have reported the
// change through its Qt events; SendSizeAndMove then normally finds nothing new.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget)
        return FALSE;
    QWidget* wd = w->widget;
    if (!(flags & SWP_NOMOVE))
        wd->move(ToLogical(w, x), ToLogical(w, y));
    // As on every size change, the window is asked for its tracking limits
    // first (a floating panel has none while collapsed).
    if (!(flags & SWP_NOSIZE) && wd->isWindow()) {
        detail::ApplyTrackSizes(w);
        // Asking for the limits can run the procedure, which may destroy the window; the call
        // still counts as done.
        if (!(w = Lookup(hwnd)) || !(wd = w->widget))
            return TRUE;
    }
    if (!(flags & SWP_NOSIZE))
        wd->resize(std::max(0, ToLogical(w, cx)), std::max(0, ToLogical(w, cy)));
    // HWND_TOP is the only insertAfter value that has an effect here.
    if (!(flags & SWP_NOZORDER) && insertAfter == HWND_TOP())
        wd->raise();
    // The system tells the window at once, whether it is shown or not.
    SendSizeAndMove(w);
    if (!(w = Lookup(hwnd)))
        return TRUE;
    // Showing comes last, so the window appears at its new place and size. If both flags are
    // given, showing wins.
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    else if (flags & SWP_HIDEWINDOW)
        ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    // SWP_NOZORDER makes the null insertAfter irrelevant.
    if (!SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE))
        return FALSE;
    if (repaint)
        InvalidateRect(hwnd, nullptr, TRUE);
    return TRUE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget || !placement)
        return FALSE;
    QWidget* wd = w->widget;
    placement->flags = 0;
    // The state, not the visibility: a hidden maximised window (one being
    // destroyed) still reports itself maximised.
    placement->showCmd = wd->isMinimized() ? SW_SHOWMINIMIZED : wd->isMaximized() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    // Only a maximised or minimised top-level window has a separate normal rectangle; otherwise
    // the current one is used.
    if (wd->isWindow() && (wd->isMaximized() || wd->isMinimized())) {
        // The normal rectangle is the client's; move it by the frame so it
        // matches what GetWindowRect reports for a normal window.
        QRect n = wd->normalGeometry();
        // With the client corner at (8, 31) and the outer corner at (0, 0), the frame is (8, 31),
        // and a normal client corner at (108, 131) becomes (100, 100).
        QPoint frame = wd->geometry().topLeft() - wd->pos();
        QPoint o = n.topLeft() - frame;
        placement->rcNormalPosition = RECT{ToPixels(w, o.x()), ToPixels(w, o.y()), ToPixels(w, o.x() + n.width()),
                                           ToPixels(w, o.y() + n.height())};
    } else {
        GetWindowRect(hwnd, &placement->rcNormalPosition);
    }
    return TRUE;
}

HWND GetParent(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    return w ? w->parent : nullptr;
}

HWND GetDlgItem(HWND dialog, int id)
{
    if (!Lookup(dialog))
        return nullptr;
    return ChildWithId(dialog, id);
}

int GetDlgCtrlID(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    return w ? static_cast<int>(w->id) : 0;
}

HWND WindowFromPoint(POINT screenPoint)
{
    EnsureApplication();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        HWND h = HandleOfWidget(top);
        WindowData* w = Lookup(h);
        if (!w)
            continue;
        // The point is converted anew for each candidate, as their scales may differ: at a scale
        // of 1.5, pixel 300 is logical 200.
        QPoint logical(ToLogical(w, screenPoint.x), ToLogical(w, screenPoint.y));
        // The frame counts as part of the window, so a point on the caption finds the top-level
        // window.
        if (!top->frameGeometry().contains(logical))
            continue;
        QWidget* child = top->childAt(top->mapFromGlobal(logical));
        HWND ch = child ? HandleOfWidget(child) : nullptr;
        // A child widget without a handle of its own, such as an internal part, stands for its
        // top-level window.
        return ch ? ch : h;
    }
    return nullptr;
}

BOOL SetMenu(HWND hwnd, HMENU menu)
{
    WindowData* w = Lookup(hwnd);
    // The menu bar belongs to top-level windows, so a child is refused.
    if (!w || (w->style & WS_CHILD))
        return FALSE;
    w->menu = menu;
    RefreshMenuBar(w);
    return TRUE;
}

HMENU GetMenu(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    return w ? w->menu : nullptr;
}

BOOL SetWindowTextW(HWND hwnd, const char16_t* text)
{
    WindowData* w = Lookup(hwnd);
    if (!w)
        return FALSE;
    w->text = text ? text : u"";
    SetWidgetText(w);
    return TRUE;
}

// The capacity includes the terminator: with 5, the text "window" is cut to "wind" and 4 is
// returned. A capacity of 1 writes just the terminator.
int GetWindowTextW(HWND hwnd, char16_t* buffer, int capacity)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !buffer || capacity <= 0) {
        // Even for an unknown window a usable buffer is terminated, so the caller does not read
        // old contents.
        if (buffer && capacity > 0)
            buffer[0] = 0;
        return 0;
    }
    std::u16string t = WidgetText(w);
    int n = static_cast<int>(std::min<std::size_t>(t.size(), static_cast<std::size_t>(capacity - 1)));
    std::copy(t.begin(), t.begin() + n, buffer);
    buffer[n] = 0;
    return n;
}

// Counts UTF-16 units without the terminator; a buffer for GetWindowTextW needs one more.
int GetWindowTextLengthW(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    return w ? static_cast<int>(WidgetText(w).size()) : 0;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // This is the same path the Qt events take, so a procedure cannot tell the two apart.
    return Deliver(hwnd, msg, wParam, lParam);
}

int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type)
{
    // A message box can come before any window exists, so the application object is ensured first.
    EnsureApplication();
    return ShowMessageBox(owner, text ? text : u"", caption ? caption : u"", type);
}

} // namespace platform
