// The widget behind a window of a registered class or a dialog: Qt's mouse,
// wheel, key, focus, paint, size, move, close and drop events become messages
// to the window's procedure, delivered at once as the system would send them.
#include "platform/windows/window_qt.h"
#include "platform/windows/x11_close_requests.h"

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QUrl>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>

namespace platform {
namespace detail {

namespace {

// Each Qt event that WindowWidget::event handles is matched to its window data through the handle;
// the handler then converts logical positions to pixels, packs wParam and lParam and calls
// Deliver. The procedure runs inside that call and may destroy the window, so OnKey and
// SendSizeAndMove look the handle up again before they send more. Size and position are compared
// with the last values kept in WindowData, because both Qt events and SendSizeAndMove report them
// and an unchanged value should normally not be told twice.
WPARAM KeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    WPARAM f = 0;
    // The flags combine: a drag with the left button while Ctrl is held gives MK_LBUTTON |
    // MK_CONTROL.
    if (buttons & Qt::LeftButton)
        f |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        f |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        f |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier)
        f |= MK_SHIFT;
    if (mods & Qt::ControlModifier)
        f |= MK_CONTROL;
    return f;
}

// A button without a row, such as a side button, gives 0, and OnMouse then sends nothing. A right
// double click is row 1, phase 2: WM_RBUTTONDBLCLK.
UINT ButtonMessage(Qt::MouseButton b, int phase) // phase 0 down, 1 up, 2 double click
{
    static const UINT table[3][3] = {
        {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
        {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK},
        {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK},
    };
    int row = b == Qt::LeftButton ? 0 : b == Qt::RightButton ? 1 : b == Qt::MiddleButton ? 2 : -1;
    return row < 0 ? 0 : table[row][phase];
}

// The local files of a drag, in order; other URLs are left out.
std::vector<std::u16string> LocalFiles(const QMimeData* data)
{
    std::vector<std::u16string> files;
    // No data or no URLs gives an empty list, which the drag and drop cases treat as a refusal.
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.push_back(url.toLocalFile().toStdU16String());
    return files;
}

// Windows of registered classes and dialogs. Qt events become messages to
// the window's procedure, delivered at once as the system would send them.
class WindowWidget : public QWidget {
public:
    WindowWidget(HWND hwnd, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), m_hwnd(hwnd)
    {
        // With these two attributes Qt fills nothing before a paint; drawing the background is
        // left to the handling of WM_PAINT.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        // Without tracking, Qt reports moves only while a button is held, and hovering would send
        // neither WM_MOUSEMOVE nor WM_SETCURSOR.
        setMouseTracking(true);
        setFocusPolicy(Qt::ClickFocus);
    }

protected:
    bool focusNextPrevChild(bool next) override
    {
        WindowData* w = Lookup(m_hwnd);
        // Only dialogs move the focus with Tab; other windows get the key.
        if (w && w->kind == WidgetKind::Dialog)
            return QWidget::focusNextPrevChild(next);
        return false;
    }

    bool event(QEvent* e) override
    {
        WindowData* w = Lookup(m_hwnd);
        // A window that is gone or being destroyed gets no more messages from here.
        if (!w || w->destroying)
            return QWidget::event(e);
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            OnMouse(w, static_cast<QMouseEvent*>(e));
            return true;
        case QEvent::Wheel:
            OnWheel(w, static_cast<QWheelEvent*>(e));
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            OnKey(w, static_cast<QKeyEvent*>(e));
            return true;
        case QEvent::Resize:
            // The menu bar is placed first, because a WM_SIZE handler may ask for the client
            // rectangle, which depends on the bar's height.
            PlaceMenuBar(w);
            SendSizeIfChanged(w);
            return QWidget::event(e);
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* de = static_cast<QDropEvent*>(e);
            // Qt delivers a drop only after the drag was accepted. The style is read on each
            // event, so a change made through SetWindowLongW counts at once.
            if ((w->exStyle & WS_EX_ACCEPTFILES) && !LocalFiles(de->mimeData()).empty())
                de->acceptProposedAction();
            else
                de->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* de = static_cast<QDropEvent*>(e);
            std::vector<std::u16string> files = LocalFiles(de->mimeData());
            if (!(w->exStyle & WS_EX_ACCEPTFILES) || files.empty()) {
                de->ignore();
                return true;
            }
            de->acceptProposedAction();
            QPointF pos = de->position();
            DeliverDroppedFiles(m_hwnd, files, POINT{ToPixels(w, pos.x()), ToPixels(w, pos.y())});
            return true;
        }
        case QEvent::Move:
            SendMoveIfChanged(w);
            return QWidget::event(e);
        case QEvent::Paint:
            OnPaint(w, static_cast<QPaintEvent*>(e));
            return true;
        case QEvent::Leave:
            // The request is cleared before the message goes out, so a handler that sets it again
            // keeps its new request.
            if (w->trackLeave) {
                w->trackLeave = false;
                Deliver(m_hwnd, WM_MOUSELEAVE, 0, 0);
                return true;
            }
            return QWidget::event(e);
        case QEvent::Close:
            // The window manager's request reached its window.
            if (e->spontaneous())
                MarkCloseRequestsTaken(CloseRequestsSeen());
            // Ignoring the event stops Qt from closing the widget; what happens to the window is
            // up to the procedure's answer to WM_CLOSE.
            e->ignore();
            Deliver(m_hwnd, WM_CLOSE, 0, 0);
            return true;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            // Qt sends these events to child widgets too, but only the top-level window is told.
            if (isWindow())
                Deliver(m_hwnd, WM_ACTIVATE, e->type() == QEvent::WindowActivate ? WA_ACTIVE : WA_INACTIVE, 0);
            return QWidget::event(e);
        case QEvent::FocusIn:
            g_focus = m_hwnd;
            Deliver(m_hwnd, WM_SETFOCUS, 0, 0);
            return QWidget::event(e);
        case QEvent::FocusOut:
            // If another window has already taken the focus, its entry must stay.
            if (g_focus == m_hwnd)
                g_focus = nullptr;
            Deliver(m_hwnd, WM_KILLFOCUS, 0, 0);
            return QWidget::event(e);
        case QEvent::ShortcutOverride:
            // Keys belong to the window procedure, not to Qt shortcuts.
            e->accept();
            return true;
        default:
            return QWidget::event(e);
        }
    }

private:
    void OnMouse(WindowData* w, QMouseEvent* me)
    {
        QPointF pos = me->position();
        LPARAM lp = MAKELPARAM(ToPixels(w, pos.x()), ToPixels(w, pos.y()));
        // On a press, buttons() already includes the new button; on a release, it no longer
        // includes the old one.
        WPARAM wp = KeyFlags(me->buttons(), me->modifiers());
        UINT msg = WM_MOUSEMOVE;
        QEvent::Type type = me->type();
        // After press, release, double click, no press is open and the event counts as one. After
        // press, release, press, double click, the press is still open and the event is dropped.
        // Either way the second click is handled once.
        if (type == QEvent::MouseButtonDblClick) {
            // Some Qt versions send the second press of a double click only
            // as this event, others send a press before it.
            if (m_pressOpen)
                return;
            type = QEvent::MouseButtonPress;
        }
        if (type == QEvent::MouseMove && !Lookup(g_capture)) {
            // As the system does before every uncaptured move: the window
            // under the pointer sets the cursor (its class cursor unless it
            // answers itself), so a cursor set for one window does not stay
            // over the others.
            Deliver(m_hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        }
        if (type == QEvent::MouseButtonPress) {
            m_pressOpen = true;
            // Double clicks are told apart here, as the system does: the
            // same button again within the interval and 4 pixels.
            QPoint p = pos.toPoint();
            // A double cannot be the first half of another, so four quick clicks give down,
            // double, down, double. The button starts as NoButton, so a window's first press is
            // never a double.
            bool dbl = !m_lastWasDouble && me->button() == m_lastButton &&
                       me->timestamp() - m_lastPressTime <= static_cast<quint64>(QApplication::doubleClickInterval()) &&
                       std::abs(p.x() - m_lastPressPos.x()) <= 2 && std::abs(p.y() - m_lastPressPos.y()) <= 2;
            m_lastWasDouble = dbl;
            m_lastButton = me->button();
            m_lastPressTime = me->timestamp();
            m_lastPressPos = p;
            // A class without CS_DBLCLKS gets a plain button-down for the second click too.
            msg = ButtonMessage(me->button(), dbl && (w->cls.style & CS_DBLCLKS) ? 2 : 0);
        } else if (type == QEvent::MouseButtonRelease) {
            m_pressOpen = false;
            msg = ButtonMessage(me->button(), 1);
        }
        if (msg)
            Deliver(m_hwnd, msg, wp, lp);
    }

    // True from a press until the next release; it tells the two double-click sequences apart.
    bool m_pressOpen = false;
    bool m_lastWasDouble = false;
    Qt::MouseButton m_lastButton = Qt::NoButton;
    quint64 m_lastPressTime = 0;
    QPoint m_lastPressPos;

    // The position is in screen pixels, unlike the client pixels of the button and move messages.
    // The signed delta goes into the high word of wParam: -120 is stored there as 0xFF88. A purely
    // horizontal turn has a y of 0 and sends nothing.
    void OnWheel(WindowData* w, QWheelEvent* we)
    {
        QPointF g = we->globalPosition();
        int delta = we->angleDelta().y();
        if (delta == 0)
            return;
        WPARAM wp = MAKEWPARAM(static_cast<int>(KeyFlags(we->buttons(), we->modifiers())), delta);
        Deliver(m_hwnd, WM_MOUSEWHEEL, wp, MAKELPARAM(ToPixels(w, g.x()), ToPixels(w, g.y())));
    }

    void OnKey(WindowData* w, QKeyEvent* ke)
    {
        // A dialog's own key handling comes first and can consume a press; releases are not
        // offered to it.
        WindowData* dlg = w->kind == WidgetKind::Dialog ? w : nullptr;
        if (dlg && ke->type() == QEvent::KeyPress && DialogKeyPress(dlg, ke->key()))
            return;
        int vk = VirtualKeyFromQt(ke->key(), ke->modifiers());
        bool down = ke->type() == QEvent::KeyPress;
        bool alt = ke->modifiers() & Qt::AltModifier;
        UINT msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
        // Bits 0-15 hold a repeat count of 1 and bits 16-23 the scan code. Bit 30 says the key was
        // already down, bit 31 that it is going up. Scan code 0x1E gives 0x001E0001 when pressed,
        // 0x401E0001 when repeated and 0xC01E0001 when released.
        std::uint32_t data = 1u | ((ke->nativeScanCode() & 0xFF) << 16);
        if (ke->isAutoRepeat() && down)
            data |= 1u << 30;
        if (!down)
            data |= 0xC0000000u;
        // A local copy, since the procedure may destroy this widget during the first Deliver.
        HWND self = m_hwnd;
        // A key without a virtual key code sends no key message, but its text still goes out
        // below.
        if (vk)
            Deliver(self, msg, static_cast<WPARAM>(vk), static_cast<LPARAM>(data));
        if (down && Lookup(self)) {
            // No WM_CHAR for the Delete key, or text fields would insert
            // its DEL character.
            for (char16_t c : TypedTextOfKey(ke->key(), ke->text()))
                Deliver(self, alt ? WM_SYSCHAR : WM_CHAR, c, static_cast<LPARAM>(data));
        }
    }

    void OnPaint(WindowData* w, QPaintEvent*)
    {
        // The flag is set only around the delivery, so WidgetInPaint gives out the widget just
        // while Qt allows painting on it.
        m_inPaint = true;
        Deliver(m_hwnd, WM_PAINT, 0, 0);
        m_inPaint = false;
    }

public:
    static void SendSizeIfChanged(WindowData* w);
    static void SendMoveIfChanged(WindowData* w);
    bool m_inPaint = false;

private:
    HWND m_hwnd;
};

// For a top-level window geometry() leaves out the frame that pos() includes, so this is the
// client corner on the screen; for a child it is the position within its parent.
POINT ClientOrigin(WindowData* w)
{
    QWidget* wd = w->widget;
    QPoint p = wd->isWindow() ? wd->geometry().topLeft() : wd->pos();
    return POINT{ToPixels(w, p.x()), ToPixels(w, p.y())};
}

WPARAM SizeType(QWidget* wd)
{
    if (wd->isWindow() && wd->isMinimized())
        return SIZE_MINIMIZED;
    if (wd->isWindow() && wd->isMaximized())
        return SIZE_MAXIMIZED;
    return SIZE_RESTORED;
}

// The scroll bars are outside the reported size: a widget 600 pixels wide with a 17-pixel vertical
// bar reports 583. A widget smaller than its bar reports 0, never a negative size.
void WindowWidget::SendSizeIfChanged(WindowData* w)
{
    QWidget* wd = w->widget;
    if (!wd)
        return;
    int pw = std::max(0, ToPixels(w, wd->width()) - ScrollBarInset(w, true));
    int ph = std::max(0, ToPixels(w, wd->height()) - ScrollBarInset(w, false));
    WPARAM type = SizeType(wd);
    // sizeSent lets the first size through even if it equals the initial values. A minimised
    // window is told even when its size is unchanged.
    if (w->sizeSent && pw == w->lastWidth && ph == w->lastHeight && type != SIZE_MINIMIZED)
        return;
    // The new values are stored before Deliver, so a handler that causes another size check is
    // compared with this size and does not repeat the message.
    w->sizeSent = true;
    w->lastWidth = pw;
    w->lastHeight = ph;
    w->erasePending = true;
    Deliver(w->hwnd, WM_SIZE, type, MAKELPARAM(pw, ph));
}

void WindowWidget::SendMoveIfChanged(WindowData* w)
{
    if (!w->widget)
        return;
    POINT p = ClientOrigin(w);
    if (w->moveSent && p == w->lastPos)
        return;
    // Stored before the message for the same reason as in SendSizeIfChanged.
    w->moveSent = true;
    w->lastPos = p;
    Deliver(w->hwnd, WM_MOVE, 0, MAKELPARAM(p.x, p.y));
}

} // namespace

// A parent widget deletes the new one with itself; without a parent, the caller has to see to its
// deletion.
QWidget* NewWindowWidget(HWND hwnd, QWidget* parent, Qt::WindowFlags flags)
{
    return new WindowWidget(hwnd, parent, flags);
}

void SendSizeAndMove(WindowData* w)
{
    WindowWidget::SendSizeIfChanged(w);
    // The WM_SIZE handler may have destroyed the window, and w with it.
    if (Lookup(w->hwnd))
        WindowWidget::SendMoveIfChanged(w);
}

// Null for null data, for a widget of another class, and outside the delivery of WM_PAINT.
QWidget* WidgetInPaint(WindowData* w)
{
    auto* widget = w ? dynamic_cast<WindowWidget*>(w->widget.data()) : nullptr;
    return widget && widget->m_inPaint ? widget : nullptr;
}

} // namespace detail
} // namespace platform
