// The window layer over Qt Widgets: handles, classes, window procedures,
// the translation of Qt events into window messages, geometry and painting
// contexts. The message queue, timers and the loop live in message_loop.cpp,
// screens and DPI in screens.cpp, dialogs and controls in dialog.cpp.
//
// Index
//   [SECTION] Records and handles
//   [SECTION] The widget behind a window
//   [SECTION] Classes
//   [SECTION] Creation and destruction
//   [SECTION] Default procedure
//   [SECTION] Window data and geometry
//   [SECTION] Showing, painting, enabling
//   [SECTION] Capture and cursor
#include "platform/window_qt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <clocale>
#include <cmath>
#include <map>
#include <unordered_map>

#include "platform/dialog.h"

namespace platform {
namespace detail {

// [SECTION] Records and handles

namespace {

// Handles count up from here and are never reused: a stale handle can only
// ever be "not a window", never another window.
std::uintptr_t g_nextHandle = 0x10000;
// Owns the records. They are held by pointer, so a WindowData* stays valid while other windows
// come and go, up to the moment DestroyWindow erases its own entry.
std::unordered_map<std::uintptr_t, std::unique_ptr<WindowData>> g_windows;

// What stands behind an HDC. The painter is null for contexts from GetDC and for a BeginPaint
// outside a paint event; such a context can be asked about its window but not drawn on.
struct DcRecord {
    HWND hwnd = nullptr;
    std::unique_ptr<QPainter> painter;
};
std::uintptr_t g_nextDc = 0x10000;
std::unordered_map<std::uintptr_t, DcRecord> g_dcs;

// May still name a window that is gone, so readers pass it through Lookup before trusting it.
HWND g_capture = nullptr;
// Follows Qt's focus events and SetFocus; GetFocus checks that the window still exists before
// handing it out.
HWND g_focus = nullptr;

std::uintptr_t Key(const void* h)
{
    return reinterpret_cast<std::uintptr_t>(h);
}

// The Qt property that leads from a widget back to its handle: AttachWidget sets it,
// HandleOfWidget reads it and DestroyWindow clears it.
const char* const kHandleProperty = "kzr_hwnd";

} // namespace

WindowData::WindowData() = default;
WindowData::~WindowData() = default;

namespace {

// Shows the box modally and returns after it is closed. The low four bits of type choose the
// buttons; a value other than the two handled here gets a single OK button. The owner may be null
// or stale, which gives a box without a parent.
int QtMessageBox(const void* owner, std::u16string_view text, std::u16string_view caption, unsigned type)
{
    QWidget* parent = WidgetOfWindow(static_cast<HWND>(const_cast<void*>(owner)));
    QMessageBox box(parent);
    box.setWindowTitle(QString::fromStdU16String(std::u16string(caption)));
    box.setText(QString::fromStdU16String(std::u16string(text)));
    switch (type & 0xF) {
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        // Covers the OK button and whatever other result Qt may report; a Yes/No box then answers
        // No, so nothing is confirmed by accident.
        return (type & 0xF) == MB_YESNO ? IDNO : IDOK;
    }
}

} // namespace

// Entry points that need Qt call this first, so it must be cheap to repeat: once an application
// object exists, whoever made it, the function returns at once and none of the setup below runs.
void EnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both have
    // to be static.
    static int argc = 1;
    static char name[] = "kzrqj";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    // Qt sets the locale from the environment; numbers in files and
    // formats must keep the decimal point.
    std::setlocale(LC_NUMERIC, "C");
    SetMessageBoxFunction(QtMessageBox);
    // Screens coming, going or changing size tell every top-level window.
    auto* app = static_cast<QGuiApplication*>(QCoreApplication::instance());
    // A screen added later needs its own geometry connection; those present at the start get
    // theirs in the loop further down. Using the screen as context ends the connection together
    // with the screen.
    QObject::connect(app, &QGuiApplication::screenAdded, app, [](QScreen* s) {
        QObject::connect(s, &QScreen::geometryChanged, s, [] { BroadcastDisplayChange(); });
        BroadcastDisplayChange();
    });
    QObject::connect(app, &QGuiApplication::screenRemoved, app, [](QScreen*) { BroadcastDisplayChange(); });
    // Every top-level window hears when the program as a whole becomes
    // active or inactive.
    QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [](Qt::ApplicationState state) {
        // Every state other than active counts as inactive, so a step from inactive to hidden is
        // no change and sends nothing.
        const bool active = state == Qt::ApplicationActive;
        static bool wasActive = false;
        if (active == wasActive)
            return;
        wasActive = active;
        // The handles are copied out first because a window procedure may create or destroy
        // windows, which would upset a loop over the map. Deliver looks each one up again and
        // skips those that have gone meanwhile.
        std::vector<HWND> tops;
        for (auto& [k, rec] : g_windows)
            if (!(rec->style & WS_CHILD) && !rec->destroying)
                tops.push_back(rec->hwnd);
        for (HWND h : tops)
            Deliver(h, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
    });
    for (QScreen* s : QGuiApplication::screens())
        QObject::connect(s, &QScreen::geometryChanged, s, [] { BroadcastDisplayChange(); });
    TrackKeyboard();
}

void BroadcastDisplayChange()
{
    std::vector<ScreenRecord> screens = Screens();
    // The first screen stands in when none is marked primary; with no screens at all the message
    // reports a size of 0 by 0.
    const ScreenRecord* primary = screens.empty() ? nullptr : &screens[0];
    for (const ScreenRecord& r : screens)
        if (r.primary)
            primary = &r;
    int width = primary ? primary->monitor.right - primary->monitor.left : 0;
    int height = primary ? primary->monitor.bottom - primary->monitor.top : 0;
    std::vector<HWND> tops;
    for (auto& [k, rec] : g_windows)
        if (!(rec->style & WS_CHILD) && !rec->destroying)
            tops.push_back(rec->hwnd);
    // The first parameter is the colour depth in bits, the same 32 that GetDeviceCaps reports. A
    // 1920 by 1080 primary screen arrives as 1920 in the low word and 1080 in the high word.
    for (HWND h : tops)
        Deliver(h, WM_DISPLAYCHANGE, 32, MAKELPARAM(width, height));
}

// The validity test behind the window functions: a null, unknown or destroyed handle gives null.
// Since a window procedure may destroy its window, a pointer from here must be fetched again after
// a message has been delivered.
WindowData* Lookup(HWND hwnd)
{
    auto it = g_windows.find(Key(hwnd));
    return it == g_windows.end() ? nullptr : it->second.get();
}

// The record is registered before it has a widget, because the widget needs the handle in its
// constructor. Until AttachWidget is called, functions that require a widget treat the window as
// unusable.
WindowData* CreateRecord()
{
    auto rec = std::make_unique<WindowData>();
    rec->hwnd = reinterpret_cast<HWND>(g_nextHandle++);
    WindowData* w = rec.get();
    g_windows.emplace(Key(w->hwnd), std::move(rec));
    return w;
}

void AttachWidget(WindowData* w, QWidget* widget)
{
    w->widget = widget;
    widget->setProperty(kHandleProperty, QVariant::fromValue<qulonglong>(Key(w->hwnd)));
}

// Climbs through the parents, so a Qt widget nested inside a window is answered with the nearest
// window around it. A handle whose record is gone is passed over and the climb goes on.
HWND HandleOfWidget(const QWidget* widget)
{
    for (const QWidget* p = widget; p; p = p->parentWidget()) {
        QVariant v = p->property(kHandleProperty);
        if (v.isValid()) {
            HWND h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(v.toULongLong()));
            if (Lookup(h))
                return h;
        }
    }
    return nullptr;
}

QWidget* WidgetOfWindow(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    return w ? w->widget.data() : nullptr;
}

// Window messages and the functions here speak in pixels, Qt in logical units. Both directions
// round: at a ratio of 1.5, 100 pixels become 67 units and those become 101 pixels, so a round
// trip can be off by one.
int ToLogical(const WindowData* w, int pixels)
{
    return static_cast<int>(std::lround(pixels / PixelRatio(w)));
}
int ToPixels(const WindowData* w, double logical)
{
    return static_cast<int>(std::lround(logical * PixelRatio(w)));
}

// Calls the procedure directly, so the message has been handled when this returns. A missing
// window or procedure answers 0, which FinishCreate reads as a refusal of WM_NCCREATE.
LRESULT Deliver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->proc)
        return 0;
    WNDPROC proc = w->proc;
    // The record may be gone when the procedure returns (it may destroy
    // its own window): nothing here touches it afterwards.
    return proc(hwnd, msg, wParam, lParam);
}

// Null has two meanings, an unknown context or one that cannot draw, and callers have to skip
// their drawing in both cases.
QPainter* PainterOfDc(HDC dc)
{
    auto it = g_dcs.find(Key(dc));
    return it == g_dcs.end() ? nullptr : it->second.painter.get();
}

// [SECTION] The widget behind a window

namespace {

WPARAM KeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    WPARAM f = 0;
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

// Gives 0 for other buttons, such as the side buttons of a mouse, and OnMouse then sends no
// message.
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
        // With these two attributes Qt leaves the background alone; it is cleared through
        // WM_ERASEBKGND, which BeginPaint sends when an erase is pending.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        // Without tracking Qt reports moves only while a button is held, and WM_MOUSEMOVE is
        // expected without one as well.
        setMouseTracking(true);
        // CreateWindowExW widens this to StrongFocus for top-level windows.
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

    // Turns an event into messages and decides whether Qt's own handling follows. A procedure may
    // destroy the window during any of these calls; the widget outlives that because DestroyWindow
    // frees it with deleteLater, but the record does not, so it is left alone after the message.
    bool event(QEvent* e) override
    {
        WindowData* w = Lookup(m_hwnd);
        // While the window is being destroyed its events no longer turn into messages; the
        // procedure hears only what DestroyWindow sends.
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
            // The menu bar is placed before WM_SIZE goes out, as the procedure may call
            // GetClientRect, whose top depends on the height of the bar.
            PlaceMenuBar(w);
            SendSizeIfChanged(w);
            return QWidget::event(e);
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Drag enter and drag move events both derive from QDropEvent, so this one cast serves
            // both.
            auto* de = static_cast<QDropEvent*>(e);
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
            // One shot: TrackMouseLeave arms it, and it is cleared before the message so that the
            // procedure can arm it again from inside WM_MOUSELEAVE.
            if (w->trackLeave) {
                w->trackLeave = false;
                Deliver(m_hwnd, WM_MOUSELEAVE, 0, 0);
                return true;
            }
            return QWidget::event(e);
        case QEvent::Close:
            // Ignoring the event stops Qt from closing the widget by itself. The procedure
            // decides; DefWindowProcW answers WM_CLOSE by destroying the window.
            e->ignore();
            Deliver(m_hwnd, WM_CLOSE, 0, 0);
            return true;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            // Qt sends activation to the child widgets of a window too; only the top-level window
            // passes it on.
            if (isWindow())
                Deliver(m_hwnd, WM_ACTIVATE, e->type() == QEvent::WindowActivate ? WA_ACTIVE : WA_INACTIVE, 0);
            return QWidget::event(e);
        case QEvent::FocusIn:
            // Set before the message, so GetFocus already names this window when its procedure
            // handles WM_SETFOCUS.
            g_focus = m_hwnd;
            Deliver(m_hwnd, WM_SETFOCUS, 0, 0);
            return QWidget::event(e);
        case QEvent::FocusOut:
            // Cleared only while it still names this window, so a focus recorded for another
            // window is kept.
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
    // Positions are in pixels of the widget. The parameters are worked out before anything is
    // sent, so after WM_SETCURSOR the record is not needed for the move that follows.
    void OnMouse(WindowData* w, QMouseEvent* me)
    {
        QPointF pos = me->position();
        LPARAM lp = MAKELPARAM(ToPixels(w, pos.x()), ToPixels(w, pos.y()));
        // Qt reports the buttons as they are after the event: a press includes its own button, a
        // release no longer does.
        WPARAM wp = KeyFlags(me->buttons(), me->modifiers());
        UINT msg = WM_MOUSEMOVE;
        QEvent::Type type = me->type();
        if (type == QEvent::MouseButtonDblClick) {
            // Some Qt versions send the second press of a double click only
            // as this event, others send a press before it.
            if (m_pressOpen)
                return;
            // From here on it counts as a press, so the test below decides about double clicks by
            // one rule whichever events Qt sent.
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
            // A press straight after a double click starts afresh: four quick presses in one spot
            // give down, double, down, double. The position may differ by up to 2 logical units to
            // either side on both axes.
            bool dbl = !m_lastWasDouble && me->button() == m_lastButton &&
                       me->timestamp() - m_lastPressTime <= static_cast<quint64>(QApplication::doubleClickInterval()) &&
                       std::abs(p.x() - m_lastPressPos.x()) <= 2 && std::abs(p.y() - m_lastPressPos.y()) <= 2;
            m_lastWasDouble = dbl;
            m_lastButton = me->button();
            m_lastPressTime = me->timestamp();
            m_lastPressPos = p;
            // A class without CS_DBLCLKS gets a plain button-down for the second press.
            msg = ButtonMessage(me->button(), dbl && (w->cls.style & CS_DBLCLKS) ? 2 : 0);
        } else if (type == QEvent::MouseButtonRelease) {
            m_pressOpen = false;
            msg = ButtonMessage(me->button(), 1);
        }
        // A zero message means a button that has no window message, and nothing is sent.
        if (msg)
            Deliver(m_hwnd, msg, wp, lp);
    }

    // True between a press and its release. A double-click event that arrives in that state
    // repeats a press already handled.
    bool m_pressOpen = false;
    bool m_lastWasDouble = false;
    Qt::MouseButton m_lastButton = Qt::NoButton;
    // The event's timestamp in milliseconds, the unit of the double-click interval it is compared
    // with.
    quint64 m_lastPressTime = 0;
    QPoint m_lastPressPos;

    void OnWheel(WindowData* w, QWheelEvent* we)
    {
        QPointF g = we->globalPosition();
        int delta = we->angleDelta().y();
        // Purely horizontal scrolling has no vertical part and is dropped.
        if (delta == 0)
            return;
        // The distance goes into the high word as a signed 16-bit value, usually 120 for a notch;
        // a notch towards the user, -120, is stored as 0xFF88. Unlike the other mouse messages,
        // the position is given on the screen.
        WPARAM wp = MAKEWPARAM(static_cast<int>(KeyFlags(we->buttons(), we->modifiers())), delta);
        Deliver(m_hwnd, WM_MOUSEWHEEL, wp, MAKELPARAM(ToPixels(w, g.x()), ToPixels(w, g.y())));
    }

    void OnKey(WindowData* w, QKeyEvent* ke)
    {
        WindowData* dlg = w->kind == WidgetKind::Dialog ? w : nullptr;
        // A dialog sees key presses first. One that it uses up produces neither a key message nor
        // characters.
        if (dlg && ke->type() == QEvent::KeyPress && DialogKeyPress(dlg, ke->key()))
            return;
        int vk = VirtualKeyFromQt(ke->key(), ke->modifiers());
        bool down = ke->type() == QEvent::KeyPress;
        bool alt = ke->modifiers() & Qt::AltModifier;
        UINT msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
        // Builds the key data: a repeat count of 1 in the low word, the scan code from bit 16, bit
        // 30 for a key that was down before and bit 31 for a release. Scan code 0x1E gives
        // 0x001E0001 when pressed, 0x401E0001 when repeating and 0xC01E0001 when released.
        std::uint32_t data = 1u | ((ke->nativeScanCode() & 0xFF) << 16);
        if (ke->isAutoRepeat() && down)
            data |= 1u << 30;
        if (!down)
            data |= 0xC0000000u;
        HWND self = m_hwnd;
        // A key without a virtual code sends no key message, but the text it produces still
        // arrives below as characters.
        if (vk)
            Deliver(self, msg, static_cast<WPARAM>(vk), static_cast<LPARAM>(data));
        // Characters follow the key-down message, and only if its handler left the window alive. A
        // character outside the basic plane arrives as two messages, one for each surrogate.
        if (down && Lookup(self)) {
            std::u16string text = ke->text().toStdU16String();
            for (char16_t c : text)
                Deliver(self, alt ? WM_SYSCHAR : WM_CHAR, c, static_cast<LPARAM>(data));
        }
    }

    void OnPaint(WindowData* w, QPaintEvent*)
    {
        // The flag tells BeginPaint that a QPainter may be opened now; it has to cover the whole
        // of WM_PAINT and nothing beyond it.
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

// For a top-level window this is the corner inside the frame, on the screen; for a child it is the
// position within the parent.
POINT ClientOrigin(WindowData* w)
{
    QWidget* wd = w->widget;
    QPoint p = wd->isWindow() ? wd->geometry().topLeft() : wd->pos();
    return POINT{ToPixels(w, p.x()), ToPixels(w, p.y())};
}

// Children have no minimised or maximised state and report themselves restored.
WPARAM SizeType(QWidget* wd)
{
    if (wd->isWindow() && wd->isMinimized())
        return SIZE_MINIMIZED;
    if (wd->isWindow() && wd->isMaximized())
        return SIZE_MAXIMIZED;
    return SIZE_RESTORED;
}

void WindowWidget::SendSizeIfChanged(WindowData* w)
{
    QWidget* wd = w->widget;
    if (!wd)
        return;
    // Scroll bars take their share off the width and height; a widget smaller than its bars
    // reports 0 rather than a negative size.
    int pw = std::max(0, ToPixels(w, wd->width()) - ScrollBarInset(w, true));
    int ph = std::max(0, ToPixels(w, wd->height()) - ScrollBarInset(w, false));
    WPARAM type = SizeType(wd);
    // The first call gets through because sizeSent is still false. Minimising is reported even at
    // an unchanged size, since there the state is the news.
    if (w->sizeSent && pw == w->lastWidth && ph == w->lastHeight && type != SIZE_MINIMIZED)
        return;
    // The new size is stored before the message goes out. If the procedure sets the same size
    // again from within WM_SIZE, the nested call finds no change and the recursion ends.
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
    // Recorded before the message for the same reason as the size above.
    w->moveSent = true;
    w->lastPos = p;
    Deliver(w->hwnd, WM_MOVE, 0, MAKELPARAM(p.x, p.y));
}

} // namespace

QWidget* NewWindowWidget(HWND hwnd, QWidget* parent, Qt::WindowFlags flags)
{
    return new WindowWidget(hwnd, parent, flags);
}

void SendSizeAndMove(WindowData* w)
{
    WindowWidget::SendSizeIfChanged(w);
    if (Lookup(w->hwnd))
        WindowWidget::SendMoveIfChanged(w);
}

// [SECTION] Classes

namespace {

// The strings live here because the pointers inside cls refer to them. A std::map does not move
// its nodes, so those pointers hold while other classes are added.
struct ClassRecord {
    std::u16string name;
    std::u16string menuName;
    WNDCLASSEXW cls;
};
std::map<std::u16string, ClassRecord> g_classes;

} // namespace

// The pointer stays good for the rest of the run, as classes are added to the map but not removed.
const WNDCLASSEXW* FindClass(const std::u16string& name)
{
    auto it = g_classes.find(name);
    return it == g_classes.end() ? nullptr : &it->second.cls;
}

// Reads the colour out of the brush handle. Zero means no brush; 1 to 31 is a system colour index
// plus one, where COLOR_WINDOW gives white and the others light grey; above that the low 24 bits
// are the colour, as CreateSolidBrush packs them.
static QColor BrushColor(HBRUSH brush, bool* ok)
{
    auto v = Key(brush);
    *ok = v != 0;
    if (v == 0)
        return {};
    if (v <= 31) {
        int index = static_cast<int>(v) - 1;
        return index == COLOR_WINDOW ? QColor(255, 255, 255) : QColor(240, 240, 240);
    }
    COLORREF c = static_cast<COLORREF>(v & 0xFFFFFF);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// A cursor handle is simply its id, as made by LoadCursorW. A null or unknown one shows the arrow.
static Qt::CursorShape CursorShape(HCURSOR cursor)
{
    switch (static_cast<int>(Key(cursor))) {
    case IDC_IBEAM:
        return Qt::IBeamCursor;
    case IDC_WAIT:
        return Qt::WaitCursor;
    case IDC_CROSS:
        return Qt::CrossCursor;
    case IDC_SIZENWSE:
        return Qt::SizeFDiagCursor;
    case IDC_SIZENESW:
        return Qt::SizeBDiagCursor;
    case IDC_SIZEWE:
        return Qt::SizeHorCursor;
    case IDC_SIZENS:
        return Qt::SizeVerCursor;
    case IDC_SIZEALL:
        return Qt::SizeAllCursor;
    case IDC_NO:
        return Qt::ForbiddenCursor;
    case IDC_HAND:
        return Qt::PointingHandCursor;
    // The program's own drag cursors: taking a model from a list, moving
    // a loaded one, and dropping it off.
    case IDC_DRAG_FROM_LIST:
        return Qt::DragCopyCursor;
    case IDC_DRAG_MOVE:
        return Qt::DragMoveCursor;
    case IDC_DRAG_REMOVE:
        return Qt::ForbiddenCursor;
    default:
        return Qt::ArrowCursor;
    }
}

} // namespace detail

using namespace detail;

HINSTANCE GetModuleHandleW(const char16_t*)
{
    // One module: the program itself.
    return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x400000));
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    // Colours are carried in the handle; 0x01000000 keeps black non-null.
    return reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(0x01000000u | (color & 0xFFFFFF)));
}

ATOM RegisterClassExW(const WNDCLASSEXW* cls)
{
    // A class needs both a name that is not empty and a window procedure; without them nothing is
    // registered and 0 is returned.
    if (!cls || !cls->lpszClassName || !*cls->lpszClassName || !cls->lpfnWndProc)
        return 0;
    std::u16string name = cls->lpszClassName;
    if (g_classes.count(name))
        return 0; // the system refuses a second class of one name
    ClassRecord& rec = g_classes[name];
    rec.name = name;
    rec.cls = *cls;
    // Points at the record's own copy, so the caller's buffer may go away after registering.
    rec.cls.lpszClassName = rec.name.c_str();
    // A menu name can also be a small resource number in the place of a pointer; that is kept as
    // it stands and must not be read as a string.
    if (cls->lpszMenuName && !IS_INTRESOURCE(cls->lpszMenuName)) {
        rec.menuName = cls->lpszMenuName;
        rec.cls.lpszMenuName = rec.menuName.c_str();
    }
    return static_cast<ATOM>(0xC000 + g_classes.size());
}

BOOL GetClassInfoExW(HINSTANCE, const char16_t* className, WNDCLASSEXW* out)
{
    if (!className)
        return FALSE;
    const WNDCLASSEXW* c = FindClass(className);
    if (!c)
        return FALSE;
    // The output may be null, which makes the call a plain test for whether the class exists.
    if (out)
        *out = *c;
    return TRUE;
}

// [SECTION] Creation and destruction

namespace detail {

// Works out the Qt flags from the window styles. SetWindowLongPtrW uses it again when the style
// changes, so both paths give a window the same frame.
Qt::WindowFlags TopLevelFlags(DWORD style, DWORD exStyle, bool owned, bool dialog)
{
    Qt::WindowFlags f = dialog ? Qt::Dialog : Qt::Window;
    if ((style & WS_POPUP) && !(style & WS_CAPTION)) {
        f |= Qt::FramelessWindowHint;
        // The window type is a value in shared bits, not a single flag, so the old type is masked
        // out before Tool goes in. A frameless popup with an owner becomes a tool window even
        // without the tool style.
        if (owned || (exStyle & WS_EX_TOOLWINDOW))
            f = (f & ~Qt::WindowType_Mask) | Qt::Tool | Qt::FramelessWindowHint;
    } else if (exStyle & WS_EX_TOOLWINDOW) {
        f = (f & ~Qt::WindowType_Mask) | Qt::Tool;
    }
    if (exStyle & WS_EX_TOPMOST)
        f |= Qt::WindowStaysOnTopHint;
    return f;
}

// Places a new widget at (x, y) with size (cx, cy) in pixels of its parent
// client area (child) or of the screens (top level).
void PlaceNewWidget(WindowData* w, int x, int y, int cx, int cy)
{
    QWidget* wd = w->widget;
    // One default among the two sizes replaces both with 640 by 480 pixels.
    if (cx == CW_USEDEFAULT || cy == CW_USEDEFAULT) {
        cx = 640;
        cy = 480;
    }
    wd->resize(std::max(0, ToLogical(w, cx)), std::max(0, ToLogical(w, cy)));
    // A default x leaves the placing to the window system, and y is then not looked at.
    if (x != CW_USEDEFAULT)
        wd->move(ToLogical(w, x), ToLogical(w, y));
}

// Sends the messages of creation in their fixed order: WM_NCCREATE, WM_CREATE, size, position and
// at last the showing. The procedure may destroy the window at each of these steps, so the handle
// is looked up again after them and null is returned if it has gone.
HWND FinishCreate(WindowData* w, void* param, int x, int y, int cx, int cy)
{
    HWND hwnd = w->hwnd;
    CREATESTRUCTW cs;
    cs.lpCreateParams = param;
    cs.hInstance = w->instance;
    // For a child this field carries the control id instead of a menu.
    cs.hMenu = (w->style & WS_CHILD) ? reinterpret_cast<HMENU>(w->id) : nullptr;
    cs.hwndParent = w->parent;
    cs.x = x;
    cs.y = y;
    cs.cx = cx;
    cs.cy = cy;
    cs.style = static_cast<LONG>(w->style);
    cs.lpszName = w->text.c_str();
    cs.lpszClass = w->className.c_str();
    cs.dwExStyle = w->exStyle;
    // Zero refuses the window. If the procedure has already destroyed it, DestroyWindow finds no
    // record and does nothing.
    if (!Deliver(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) || !Lookup(hwnd)) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // Here only -1 refuses; other answers, 0 included, let the creation go on.
    if (Deliver(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1 || !Lookup(hwnd)) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    w = Lookup(hwnd);
    SendSizeAndMove(w);
    if (!(w = Lookup(hwnd)))
        return nullptr;
    if (w->style & WS_DISABLED)
        w->widget->setEnabled(false);
    bool visible = w->style & WS_VISIBLE;
    // Taken out of the stored style before showing: from now on GetWindowLongPtrW adds the bit
    // according to the widget.
    w->style &= ~WS_VISIBLE;
    if (visible)
        ShowWindow(hwnd, (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
    return Lookup(hwnd) ? hwnd : nullptr;
}

} // namespace detail

HWND CreateWindowExW(DWORD exStyle, const char16_t* className, const char16_t* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param)
{
    EnsureApplication();
    if (!className)
        return nullptr;
    std::u16string name = className;
    // System controls are built elsewhere, without a registered class; for them the menu argument
    // is the control id.
    if (IsSystemControlClass(name))
        return CreateControlWindow(exStyle, name, title, style, x, y, width, height, parent,
                                   static_cast<int>(reinterpret_cast<std::uintptr_t>(menu)), instance);
    const WNDCLASSEXW* cls = FindClass(name);
    if (!cls)
        return nullptr;
    WindowData* parentRec = parent ? Lookup(parent) : nullptr;
    // A child cannot exist without a living parent that has a widget. For a top-level window the
    // parent is only an owner, and an unknown one is dropped instead of failing the call.
    if ((style & WS_CHILD) && (!parentRec || !parentRec->widget))
        return nullptr;

    WindowData* w = CreateRecord();
    w->className = name;
    w->cls = *cls;
    w->proc = cls->lpfnWndProc;
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->parent = parentRec ? parent : nullptr;
    w->instance = instance;
    // The menu argument has two meanings: the id for a child, a real menu for a top-level window.
    w->id = (style & WS_CHILD) ? static_cast<LONG_PTR>(reinterpret_cast<std::uintptr_t>(menu)) : 0;
    w->menu = (style & WS_CHILD) ? nullptr : menu;
    w->text = title ? title : u"";

    QWidget* widget;
    if (style & WS_CHILD) {
        widget = new WindowWidget(w->hwnd, parentRec->widget, Qt::Widget);
    } else {
        QWidget* owner = parentRec ? parentRec->widget.data() : nullptr;
        widget = new WindowWidget(w->hwnd, owner, TopLevelFlags(style, exStyle, owner != nullptr, false));
        widget->setWindowTitle(QString::fromStdU16String(w->text));
        if (exStyle & WS_EX_NOACTIVATE)
            widget->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    if (exStyle & WS_EX_ACCEPTFILES)
        widget->setAcceptDrops(true);
    // The link must exist before PlaceNewWidget, which reaches the widget through the record.
    AttachWidget(w, widget);
    bool ok = false;
    QColor bg = BrushColor(cls->hbrBackground, &ok);
    if (ok) {
        QPalette pal = widget->palette();
        pal.setColor(QPalette::Window, bg);
        widget->setPalette(pal);
    }
    if (cls->hCursor)
        widget->setCursor(CursorShape(cls->hCursor));
    if (!(style & WS_CHILD))
        widget->setFocusPolicy(Qt::StrongFocus);
    PlaceNewWidget(w, x, y, width, height);
    // WS_VISIBLE is kept for FinishCreate, which shows the window after
    // WM_CREATE; from then on visibility is the widget's own.
    w->style = style;
    return FinishCreate(w, param, x, y, width, height);
}

// Takes a window down in order: capture and timers, WM_DESTROY, children and owned windows,
// WM_NCDESTROY, then the record and the widget. Returns false for an unknown window or one already
// on its way out.
BOOL DestroyWindow(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    if (!w || w->destroying)
        return FALSE;
    // Set before the first message. A nested DestroyWindow from a handler returns at once, so the
    // record cannot vanish in the middle of this function.
    w->destroying = true;
    // Done while the record still exists, so the window can receive its WM_CAPTURECHANGED.
    if (g_capture == hwnd)
        ReleaseCapture();
    KillTimersOf(hwnd);
    if (w->widget)
        w->widget->hide();
    Deliver(hwnd, WM_DESTROY, 0, 0);
    // Children and owned windows go after their parent's WM_DESTROY.
    std::vector<HWND> children;
    // Collected before destroying, because each DestroyWindow erases entries from the map this
    // loop walks.
    for (auto& [k, rec] : g_windows)
        if (rec->parent == hwnd)
            children.push_back(rec->hwnd);
    for (HWND c : children)
        DestroyWindow(c);
    Deliver(hwnd, WM_NCDESTROY, 0, 0);
    w = Lookup(hwnd);
    if (!w)
        return TRUE;
    if (g_focus == hwnd)
        g_focus = nullptr;
    // Kept aside because erasing the record on the next line frees the WindowData that refers to
    // the widget.
    QPointer<QWidget> widget = w->widget;
    g_windows.erase(Key(hwnd));
    if (widget) {
        // Without its handle property the widget no longer answers for the window during the time
        // until Qt deletes it.
        widget->setProperty(kHandleProperty, QVariant());
        // The call may come from inside one of this widget's own events, so it is deleted later,
        // from the event loop.
        widget->deleteLater();
    }
    return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
    return Lookup(hwnd) != nullptr;
}

// [SECTION] Default procedure

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WindowData* w = Lookup(hwnd);
    if (!w)
        return 0;
    switch (msg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Even with nothing to draw, this pair matters: BeginPaint sends WM_ERASEBKGND when an
        // erase is pending, and so the class background appears.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        bool ok = false;
        QColor c = BrushColor(w->cls.hbrBackground, &ok);
        QPainter* p = PainterOfDc(reinterpret_cast<HDC>(wParam));
        // Answering 0 says the background was not cleared; BeginPaint passes that on to the
        // painter of the window as fErase.
        if (!ok || !p)
            return 0;
        p->fillRect(w->widget->rect(), c);
        return 1;
    }
    case WM_SETTEXT:
        SetWindowTextW(hwnd, reinterpret_cast<const char16_t*>(lParam));
        return TRUE;
    case WM_GETTEXT:
        return GetWindowTextW(hwnd, reinterpret_cast<char16_t*>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return GetWindowTextLengthW(hwnd);
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_SETCURSOR:
        // The low word holds the hit-test result. Outside the client area the cursor is left as it
        // is.
        if (LOWORD(lParam) != HTCLIENT)
            return FALSE;
        SetCursor(w->cls.hCursor ? w->cls.hCursor : LoadCursorW(nullptr, IDC_ARROW));
        return TRUE;
    case WM_MOUSEACTIVATE:
        return MA_ACTIVATE;
    case WM_RBUTTONUP: {
        // The click comes in client coordinates, while WM_CONTEXTMENU carries screen coordinates.
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(hwnd, &p);
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(p.x, p.y));
        return 0;
    }
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
        // Children hand these on to their parent, as the system does.
        if ((w->style & WS_CHILD) && w->parent)
            return SendMessageW(w->parent, msg, wParam, lParam);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are used by the system itself and must be masked
        // off before comparing.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            SendMessageW(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case SC_MOVE:
            // The native window exists only after Qt has created it; before that there is nothing
            // to drag.
            if (w->widget && w->widget->windowHandle())
                w->widget->windowHandle()->startSystemMove();
            return 0;
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            return 0;
        case SC_MAXIMIZE:
            ShowWindow(hwnd, SW_MAXIMIZE);
            return 0;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            return 0;
        default:
            return 0;
        }
    case WM_NCLBUTTONDOWN: {
        // The top-level window is what moves, so a child that draws a caption or border can send
        // this message for it. The hit-test code picks the edge or corner, and the window system
        // then carries on the drag.
        QWindow* win = w->widget ? w->widget->window()->windowHandle() : nullptr;
        if (!win)
            return 0;
        Qt::Edges e;
        switch (wParam) {
        case HTCAPTION:
            win->startSystemMove();
            return 0;
        case HTLEFT:
            e = Qt::LeftEdge;
            break;
        case HTRIGHT:
            e = Qt::RightEdge;
            break;
        case HTTOP:
            e = Qt::TopEdge;
            break;
        case HTBOTTOM:
            e = Qt::BottomEdge;
            break;
        case HTTOPLEFT:
            e = Qt::TopEdge | Qt::LeftEdge;
            break;
        case HTTOPRIGHT:
            e = Qt::TopEdge | Qt::RightEdge;
            break;
        case HTBOTTOMLEFT:
            e = Qt::BottomEdge | Qt::LeftEdge;
            break;
        case HTBOTTOMRIGHT:
            e = Qt::BottomEdge | Qt::RightEdge;
            break;
        default:
            return 0;
        }
        win->startSystemResize(e);
        return 0;
    }
    default:
        return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// [SECTION] Window data and geometry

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
        // Visibility is read from the widget at the time of asking, not from the stored style.
        return static_cast<LONG_PTR>(static_cast<LONG>(w->style | (IsWindowVisible(hwnd) ? WS_VISIBLE : 0)));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(w->parent);
    default:
        return 0;
    }
}

// Returns the previous value. A 0 can therefore mean an old value of 0 as well as an unknown
// window or index.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value)
{
    WindowData* w = Lookup(hwnd);
    if (!w)
        return 0;
    LONG_PTR old = GetWindowLongPtrW(hwnd, index);
    switch (index) {
    case GWLP_USERDATA:
        w->userData = value;
        break;
    case GWLP_ID:
        w->id = value;
        break;
    case GWL_EXSTYLE:
        // Only stored: the Qt window flags take it into account the next time GWL_STYLE is set.
        w->exStyle = static_cast<DWORD>(value);
        break;
    case GWL_STYLE: {
        DWORD style = static_cast<DWORD>(value);
        w->style = style & ~WS_VISIBLE;
        if (w->widget && w->widget->isWindow()) {
            // A top-level window changes between framed and frameless (full
            // screen); Qt re-creates the native window for that.
            bool visible = w->widget->isVisible();
            Qt::WindowFlags f = TopLevelFlags(style, w->exStyle, w->parent != nullptr, w->kind == WidgetKind::Dialog);
            if (f != w->widget->windowFlags())
                w->widget->setWindowFlags(f);
            // Changing the window flags hides the widget, so one that was visible has to be shown
            // again.
            if (visible || (style & WS_VISIBLE))
                w->widget->show();
        }
        break;
    }
    default:
        return 0;
    }
    return old;
}

LONG GetWindowLongW(HWND hwnd, int index)
{
    return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}
LONG SetWindowLongW(HWND hwnd, int index, LONG value)
{
    // Style words are widened without a sign, so WS_POPUP, the top bit, does not spread into the
    // upper half; other values keep their sign.
    LONG_PTR v = index == GWL_STYLE || index == GWL_EXSTYLE ? static_cast<LONG_PTR>(static_cast<DWORD>(value)) : value;
    return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, v));
}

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
    // The origin is the corner of the widget, above a menu bar if there is one, which agrees with
    // the top that GetClientRect reports. ClientToScreen adds the same rounded origin, so the two
    // undo each other exactly.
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

namespace detail {
void ApplyTrackSizes(WindowData* w);
} // namespace detail

// Applies the parts that flags do not exclude and reports them before returning. A handler may
// destroy the window on the way; the call still counts as done and returns true.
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
        // Has to come before the resize, because Qt holds a new size within the widget's minimum
        // and maximum.
        detail::ApplyTrackSizes(w);
        if (!(w = Lookup(hwnd)) || !(wd = w->widget))
            return TRUE;
    }
    if (!(flags & SWP_NOSIZE))
        wd->resize(std::max(0, ToLogical(w, cx)), std::max(0, ToLogical(w, cy)));
    // Moving to the top is the one change of stacking carried out; other values of insertAfter
    // leave the order alone.
    if (!(flags & SWP_NOZORDER) && insertAfter == HWND_TOP())
        wd->raise();
    // The system tells the window at once, whether it is shown or not.
    SendSizeAndMove(w);
    if (!(w = Lookup(hwnd)))
        return TRUE;
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    else if (flags & SWP_HIDEWINDOW)
        ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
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
    if (wd->isWindow() && (wd->isMaximized() || wd->isMinimized())) {
        // The normal rectangle is the client's; move it by the frame so it
        // matches what GetWindowRect reports for a normal window.
        QRect n = wd->normalGeometry();
        // With the client corner at (108, 130) and the outer corner at (100, 100) the frame is (8,
        // 30); a normal client rectangle at (208, 230) is then reported at (200, 200).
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
    // Looks at direct children only, and skips those being destroyed. If two share an id, the
    // order of the hash map decides which is found.
    for (auto& [k, rec] : g_windows)
        if (rec->parent == dialog && (rec->style & WS_CHILD) && rec->id == id && !rec->destroying)
            return rec->hwnd;
    return nullptr;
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
        // The point is converted with the ratio of the window under test, so windows on screens of
        // different density are compared in their own units.
        QPoint logical(ToLogical(w, screenPoint.x), ToLogical(w, screenPoint.y));
        if (!top->frameGeometry().contains(logical))
            continue;
        // Over the frame or an empty area there is no child, and the top-level window itself is
        // the answer.
        QWidget* child = top->childAt(top->mapFromGlobal(logical));
        HWND ch = child ? HandleOfWidget(child) : nullptr;
        return ch ? ch : h;
    }
    return nullptr;
}

BOOL SetMenu(HWND hwnd, HMENU menu)
{
    WindowData* w = Lookup(hwnd);
    // Children are refused, as their menu argument is a control id.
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

int GetWindowTextW(HWND hwnd, char16_t* buffer, int capacity)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !buffer || capacity <= 0) {
        if (buffer && capacity > 0)
            buffer[0] = 0;
        return 0;
    }
    std::u16string t = WidgetText(w);
    // Leaves room for the terminating zero: with a capacity of 4, "Hello" is cut to "Hel" and 3 is
    // returned.
    int n = static_cast<int>(std::min<std::size_t>(t.size(), static_cast<std::size_t>(capacity - 1)));
    std::copy(t.begin(), t.begin() + n, buffer);
    buffer[n] = 0;
    return n;
}

int GetWindowTextLengthW(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    return w ? static_cast<int>(WidgetText(w).size()) : 0;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return Deliver(hwnd, msg, wParam, lParam);
}

int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type)
{
    EnsureApplication();
    return ShowMessageBox(owner, text ? text : u"", caption ? caption : u"", type);
}

// [SECTION] Showing, painting, enabling

namespace detail {

// The tracking limits a window asks for (resizable dialogs give their
// initial size as the minimum) become the widget's size limits.
void ApplyTrackSizes(WindowData* w)
{
    MINMAXINFO info;
    // Starts out as no limit, so a procedure that does not touch the maximum leaves the widget
    // free to grow.
    info.ptMaxTrackSize = POINT{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    HWND hwnd = w->hwnd;
    Deliver(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    if (!(w = Lookup(hwnd)) || !w->widget)
        return;
    // A window that gives no minimum now has none (it may have had one).
    w->widget->setMinimumSize(std::max(0, ToLogical(w, info.ptMinTrackSize.x)),
                              std::max(0, ToLogical(w, info.ptMinTrackSize.y)));
    // The two directions are independent: one that was lowered is converted from pixels, the other
    // keeps Qt's value for unlimited.
    if (info.ptMaxTrackSize.x < QWIDGETSIZE_MAX || info.ptMaxTrackSize.y < QWIDGETSIZE_MAX)
        w->widget->setMaximumSize(
            info.ptMaxTrackSize.x < QWIDGETSIZE_MAX ? ToLogical(w, info.ptMaxTrackSize.x) : QWIDGETSIZE_MAX,
            info.ptMaxTrackSize.y < QWIDGETSIZE_MAX ? ToLogical(w, info.ptMaxTrackSize.y) : QWIDGETSIZE_MAX);
}

} // namespace detail

// Returns whether the window was visible before, not whether the call worked. The handlers called
// on the way may destroy the window, which is why record and widget are fetched again after them.
BOOL ShowWindow(HWND hwnd, int command)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget)
        return FALSE;
    QWidget* wd = w->widget;
    BOOL wasVisible = wd->isVisible() ? TRUE : FALSE;
    switch (command) {
    case SW_HIDE:
        // Sent before hiding, and only if the window was visible, so hiding twice gives one
        // message.
        if (wasVisible)
            Deliver(hwnd, WM_SHOWWINDOW, FALSE, 0);
        if ((w = Lookup(hwnd)) && w->widget)
            w->widget->hide();
        return wasVisible;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
    case SW_SHOWMINNOACTIVE:
        // Qt reads this attribute at the moment of showing, so it is set before the show call
        // further down.
        wd->setAttribute(Qt::WA_ShowWithoutActivating, true);
        break;
    default:
        // A window created with WS_EX_NOACTIVATE keeps the attribute it was given at creation,
        // whatever the command.
        if (!(w->exStyle & WS_EX_NOACTIVATE))
            wd->setAttribute(Qt::WA_ShowWithoutActivating, false);
        break;
    }
    if (!wasVisible)
        Deliver(hwnd, WM_SHOWWINDOW, TRUE, 0);
    if (!(w = Lookup(hwnd)) || !(wd = w->widget))
        return wasVisible;
    if (wd->isWindow() && !wasVisible) {
        // The limits must be in place before the window first appears, so that it does not come up
        // at a size it does not allow.
        ApplyTrackSizes(w);
        if (!(w = Lookup(hwnd)) || !(wd = w->widget))
            return wasVisible;
    }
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
        // Children have no window state to restore and are just shown.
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

BOOL BeginWindowMove(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget)
        return FALSE;
    // Works for a child as well, by moving the top-level window around it. The result is false if
    // there is no native window yet or the platform does not support the move.
    QWindow* handle = w->widget->window()->windowHandle();
    return handle && handle->startSystemMove() ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget)
        return FALSE;
    // repaint paints before it returns, unlike update in InvalidateRect, which leaves the painting
    // to the event loop.
    if (w->widget->isVisible())
        w->widget->repaint();
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget)
        return FALSE;
    // The wish to erase lasts until the next BeginPaint; a later call with erase false does not
    // take it back.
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
    // The names run opposite ways, so equality means a change: a disabled window being enabled, or
    // an enabled one being disabled. Otherwise no message is sent.
    if (wasDisabled == (enable ? TRUE : FALSE)) {
        w->widget->setEnabled(enable != FALSE);
        Deliver(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    }
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    // Looks at the window's own flag; a disabled parent makes no difference to the answer.
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget)
        return FALSE;
    QWidget* top = w->widget->window();
    // The owner is raised first, so that the loop below can lift its owned windows above it.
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
        // Recorded directly because Qt sends the focus event only once the window is active;
        // GetFocus should give the right answer before that.
        g_focus = hwnd;
    }
    return old;
}

HWND GetFocus()
{
    return Lookup(g_focus) ? g_focus : nullptr;
}

// Opens a context that must be closed with EndPaint, since the painter lives in its record.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    WindowData* w = Lookup(hwnd);
    if (!w || !w->widget || !paint)
        return nullptr;
    // Null for widgets of another class, such as controls; their context has no painter.
    auto* ww = dynamic_cast<WindowWidget*>(w->widget.data());
    DcRecord rec;
    rec.hwnd = hwnd;
    // A QPainter may only open on a widget inside its paint event; outside
    // one (a WM_PAINT sent by hand) the context exists but draws nothing.
    if (ww && ww->m_inPaint)
        rec.painter = std::make_unique<QPainter>(ww);
    HDC dc = reinterpret_cast<HDC>(g_nextDc++);
    g_dcs.emplace(Key(dc), std::move(rec));
    paint->hdc = dc;
    // The whole client area is given as the part to paint, not just the invalidated region.
    GetClientRect(hwnd, &paint->rcPaint);
    paint->fErase = FALSE;
    if (w->erasePending) {
        // Cleared before the message, so an erase asked for while handling it stays pending for
        // the next paint. fErase tells the caller that the background is still to be cleared.
        w->erasePending = false;
        paint->fErase = Deliver(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    }
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint)
{
    if (!paint)
        return FALSE;
    // Dropping the record destroys the QPainter and so ends the drawing, which has to happen
    // before the paint event returns.
    return g_dcs.erase(Key(paint->hdc)) ? TRUE : FALSE;
}

// Gives a context without a painter, good for questions such as GetDeviceCaps. A null window is
// accepted and stands for the screen; a stale one is refused.
HDC GetDC(HWND hwnd)
{
    EnsureApplication();
    if (hwnd && !Lookup(hwnd))
        return nullptr;
    DcRecord rec;
    rec.hwnd = hwnd;
    HDC dc = reinterpret_cast<HDC>(g_nextDc++);
    g_dcs.emplace(Key(dc), std::move(rec));
    return dc;
}

int ReleaseDC(HWND, HDC dc)
{
    return g_dcs.erase(Key(dc)) ? 1 : 0;
}

int GetDeviceCaps(HDC dc, int index)
{
    auto it = g_dcs.find(Key(dc));
    if (it == g_dcs.end())
        return 0;
    std::vector<ScreenRecord> screens = Screens();
    if (screens.empty())
        return 0;
    const ScreenRecord* s = &screens[0];
    for (const ScreenRecord& r : screens)
        if (r.primary) {
            s = &r;
            break;
        }
    int dpi = s->dpi;
    // Density comes from the context's window if it has one, while the resolution below remains
    // that of the primary screen.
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
    // Cleared before the message, so GetCapture already answers null in the handler, and a window
    // that takes the capture again there keeps it.
    g_capture = nullptr;
    if (WindowData* w = Lookup(old)) {
        // The mouse may not have been grabbed, for instance by a window that was hidden at the
        // time, so the grab is released only if this widget holds it.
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
    double ratio = 1.0;
    std::vector<ScreenRecord> screens = Screens();
    // Test screens take the scale from their density: at 144 dpi the ratio is 1.5, and a Qt
    // position of (100, 50) is returned as (150, 75).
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
// Starts at 0 and counts shows against hides; the cursor is hidden while it is below 0.
int g_cursorCount = 0;
bool g_cursorHidden = false;

// Qt stacks override cursors. One entry at most is kept here: it is changed while present and
// removed when the plain arrow is wanted, which lets the widgets show their own cursors again.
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
    // The id itself serves as the handle; CursorShape turns it back into a number, so nothing
    // needs to be loaded or freed.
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

int ShowCursor(BOOL show)
{
    g_cursorCount += show ? 1 : -1;
    bool hidden = g_cursorCount < 0;
    // The cursor is touched only when the count crosses 0. After two hides the count is -2; one
    // show makes it -1 and the cursor stays hidden, the second brings it to 0 and the cursor back.
    if (hidden != g_cursorHidden) {
        g_cursorHidden = hidden;
        ApplyCursor();
    }
    return g_cursorCount;
}

} // namespace platform
