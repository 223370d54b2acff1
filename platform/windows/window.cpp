// The window layer over Qt Widgets: handles, classes, creation and
// destruction and the default window procedure. The translation of Qt events
// into window messages lives in window_events.cpp, window data and geometry
// in window_geometry.cpp, showing, painting, focus, capture and the cursor in
// window_show.cpp; the message queue, timers and the loop in
// message_loop.cpp, screens and DPI in screens.cpp, dialogs and controls in
// dialog.cpp.
//
// Index
//   [SECTION] Records and handles
//   [SECTION] Classes
//   [SECTION] Creation and destruction
//   [SECTION] Default procedure
#include "platform/windows/window_qt.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <map>
#include <unordered_map>

#include "platform/windows/dialog.h"
#include "platform/windows/x11_close_requests.h"
#include "platform/windows/x11_colormaps.h"

namespace platform {
namespace detail {

// [SECTION] Records and handles

namespace {

// Handles count up from here and are never reused: a stale handle can only
// ever be "not a window", never another window.
std::uintptr_t g_nextHandle = 0x10000;
std::unordered_map<std::uintptr_t, std::unique_ptr<WindowData>> g_windows;

const char* const kHandleProperty = "kzr_hwnd";

} // namespace

HWND g_capture = nullptr;
HWND g_focus = nullptr;

WindowData::WindowData() = default;
WindowData::~WindowData() = default;

namespace {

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
        return (type & 0xF) == MB_YESNO ? IDNO : IDOK;
    }
}

} // namespace

void EnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    static char name[] = "kzrqj";
    static char platformOption[] = "-platform";
    static char offscreen[] = "offscreen";
    static char* argv[] = {name, nullptr, nullptr, nullptr};
    static int argc = 1;
    // The programs that show windows say so and stop before they get here
    // without a display. What comes here without one only draws (pictures,
    // text measured for them): it needs no display, and the desktop
    // platforms would abort the process for the lack of one.
    const auto isSet = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value && *value;
    };
    if (!isSet("QT_QPA_PLATFORM") && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
        argv[1] = platformOption;
        argv[2] = offscreen;
        argc = 3;
    }
    new QApplication(argc, argv);
    InstallScreenColormapFilter();
    WatchCloseRequests();
    // Qt sets the locale from the environment; numbers in files and
    // formats must keep the decimal point.
    std::setlocale(LC_NUMERIC, "C");
    SetMessageBoxFunction(QtMessageBox);
    // Screens coming, going or changing size tell every top-level window.
    auto* app = static_cast<QGuiApplication*>(QCoreApplication::instance());
    QObject::connect(app, &QGuiApplication::screenAdded, app, [](QScreen* s) {
        QObject::connect(s, &QScreen::geometryChanged, s, [] { BroadcastDisplayChange(); });
        BroadcastDisplayChange();
    });
    QObject::connect(app, &QGuiApplication::screenRemoved, app, [](QScreen*) { BroadcastDisplayChange(); });
    // Every top-level window hears when the program as a whole becomes
    // active or inactive.
    QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [](Qt::ApplicationState state) {
        const bool active = state == Qt::ApplicationActive;
        static bool wasActive = false;
        if (active == wasActive)
            return;
        wasActive = active;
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
    for (HWND h : tops)
        Deliver(h, WM_DISPLAYCHANGE, 32, MAKELPARAM(width, height));
}

WindowData* Lookup(HWND hwnd)
{
    auto it = g_windows.find(HandleKey(hwnd));
    return it == g_windows.end() ? nullptr : it->second.get();
}

WindowData* CreateRecord()
{
    auto rec = std::make_unique<WindowData>();
    rec->hwnd = reinterpret_cast<HWND>(g_nextHandle++);
    WindowData* w = rec.get();
    g_windows.emplace(HandleKey(w->hwnd), std::move(rec));
    return w;
}

void AttachWidget(WindowData* w, QWidget* widget)
{
    w->widget = widget;
    widget->setProperty(kHandleProperty, QVariant::fromValue<qulonglong>(HandleKey(w->hwnd)));
}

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

int ToLogical(const WindowData* w, int pixels)
{
    return static_cast<int>(std::lround(pixels / PixelRatio(w)));
}
int ToPixels(const WindowData* w, double logical)
{
    return static_cast<int>(std::lround(logical * PixelRatio(w)));
}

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

HWND ChildWithId(HWND parent, int id)
{
    for (auto& [k, rec] : g_windows)
        if (rec->parent == parent && (rec->style & WS_CHILD) && rec->id == id && !rec->destroying)
            return rec->hwnd;
    return nullptr;
}

// [SECTION] Classes

namespace {

struct ClassRecord {
    std::u16string name;
    std::u16string menuName;
    WNDCLASSEXW cls;
};
std::map<std::u16string, ClassRecord> g_classes;

} // namespace

const WNDCLASSEXW* FindClass(const std::u16string& name)
{
    auto it = g_classes.find(name);
    return it == g_classes.end() ? nullptr : &it->second.cls;
}

static QColor BrushColor(HBRUSH brush, bool* ok)
{
    auto v = HandleKey(brush);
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

Qt::CursorShape CursorShape(HCURSOR cursor)
{
    switch (static_cast<int>(HandleKey(cursor))) {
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
    if (!cls || !cls->lpszClassName || !*cls->lpszClassName || !cls->lpfnWndProc)
        return 0;
    std::u16string name = cls->lpszClassName;
    if (g_classes.count(name))
        return 0; // the system refuses a second class of one name
    ClassRecord& rec = g_classes[name];
    rec.name = name;
    rec.cls = *cls;
    rec.cls.lpszClassName = rec.name.c_str();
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
    if (out)
        *out = *c;
    return TRUE;
}

// [SECTION] Creation and destruction

namespace detail {

Qt::WindowFlags TopLevelFlags(DWORD style, DWORD exStyle, bool owned, bool dialog)
{
    Qt::WindowFlags f = dialog ? Qt::Dialog : Qt::Window;
    if ((style & WS_POPUP) && !(style & WS_CAPTION)) {
        f |= Qt::FramelessWindowHint;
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
    if (cx == CW_USEDEFAULT || cy == CW_USEDEFAULT) {
        cx = 640;
        cy = 480;
    }
    wd->resize(std::max(0, ToLogical(w, cx)), std::max(0, ToLogical(w, cy)));
    if (x != CW_USEDEFAULT)
        wd->move(ToLogical(w, x), ToLogical(w, y));
}

HWND FinishCreate(WindowData* w, void* param, int x, int y, int cx, int cy)
{
    HWND hwnd = w->hwnd;
    CREATESTRUCTW cs;
    cs.lpCreateParams = param;
    cs.hInstance = w->instance;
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
    if (!Deliver(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) || !Lookup(hwnd)) {
        DestroyWindow(hwnd);
        return nullptr;
    }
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
    if (IsSystemControlClass(name))
        return CreateControlWindow(exStyle, name, title, style, x, y, width, height, parent,
                                   static_cast<int>(reinterpret_cast<std::uintptr_t>(menu)), instance);
    const WNDCLASSEXW* cls = FindClass(name);
    if (!cls)
        return nullptr;
    WindowData* parentRec = parent ? Lookup(parent) : nullptr;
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
    w->id = (style & WS_CHILD) ? static_cast<LONG_PTR>(reinterpret_cast<std::uintptr_t>(menu)) : 0;
    w->menu = (style & WS_CHILD) ? nullptr : menu;
    w->text = title ? title : u"";

    QWidget* widget;
    if (style & WS_CHILD) {
        widget = NewWindowWidget(w->hwnd, parentRec->widget, Qt::Widget);
    } else {
        QWidget* owner = parentRec ? parentRec->widget.data() : nullptr;
        widget = NewWindowWidget(w->hwnd, owner, TopLevelFlags(style, exStyle, owner != nullptr, false));
        widget->setWindowTitle(QString::fromStdU16String(w->text));
        if (exStyle & WS_EX_NOACTIVATE)
            widget->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    if (exStyle & WS_EX_ACCEPTFILES)
        widget->setAcceptDrops(true);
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
    // A click gives a child window no keyboard focus (only SetFocus does):
    // the keys stay where they were, with the top-level window whose
    // procedure maps the key shortcuts.
    widget->setFocusPolicy((style & WS_CHILD) ? Qt::NoFocus : Qt::StrongFocus);
    PlaceNewWidget(w, x, y, width, height);
    // WS_VISIBLE is kept for FinishCreate, which shows the window after
    // WM_CREATE; from then on visibility is the widget's own.
    w->style = style;
    return FinishCreate(w, param, x, y, width, height);
}

BOOL DestroyWindow(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    if (!w || w->destroying)
        return FALSE;
    w->destroying = true;
    if (g_capture == hwnd)
        ReleaseCapture();
    KillTimersOf(hwnd);
    if (w->widget)
        w->widget->hide();
    Deliver(hwnd, WM_DESTROY, 0, 0);
    // Children and owned windows go after their parent's WM_DESTROY.
    std::vector<HWND> children;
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
    QPointer<QWidget> widget = w->widget;
    g_windows.erase(HandleKey(hwnd));
    if (widget) {
        widget->setProperty(kHandleProperty, QVariant());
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
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        bool ok = false;
        QColor c = BrushColor(w->cls.hbrBackground, &ok);
        QPainter* p = PainterOfDc(reinterpret_cast<HDC>(wParam));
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
        if (LOWORD(lParam) != HTCLIENT)
            return FALSE;
        SetCursor(w->cls.hCursor ? w->cls.hCursor : LoadCursorW(nullptr, IDC_ARROW));
        return TRUE;
    case WM_MOUSEACTIVATE:
        return MA_ACTIVATE;
    case WM_RBUTTONUP: {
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
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            SendMessageW(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case SC_MOVE:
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

} // namespace platform
