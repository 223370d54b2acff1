/*
 * Implements the window base class on top of the Win32 calls in `platform`. A class registered
 * here uses SharedWindowProc, which finds the object stored with the handle and passes messages to
 * its virtual WindowProc, and that calls the On... handlers. Mouse handlers work in pixels, divide
 * by the window's scale and offer the position to an ...At hook, falling back to the default
 * procedure when the hook returns 0. SetPlacementNames must come before Create, because Create
 * reads the saved size and position under those names; OnDestroy writes them back. CWindowDocument
 * adds a remembered size and position, and the free functions cover monitors, the wait cursor and
 * the single instance check.
 */
#include "shell/window.h"

#include <algorithm>
#include <vector>

#include "core/io/registry_settings.h"
#include "platform/system/single_instance.h"

using namespace platform;

namespace {

// Null becomes an empty string, and a longer text loses everything after its 31st UTF-16 unit. An
// empty result matters: the placement methods take an empty name as "do not save or load".
std::u16string Cut31(const char16_t* text)
{
    std::u16string s = text ? text : u"";
    if (s.size() > 31)
        s.resize(31);
    return s;
}

// Pixels per 96-dpi unit of a window; 1 without a window.
float ScaleOf(HWND hwnd)
{
    // The DPI is asked for on each call, so a window moved to another monitor is converted with
    // its present scale. At 144 dpi the result is 1.5; a DPI of 0 counts as scale 1, which keeps
    // the divisions by this value valid.
    UINT dpi = hwnd ? GetDpiForWindow(hwnd) : 0;
    return dpi ? static_cast<float>(dpi) / 96.0f : 1.0f;
}

// Reads the device context of the screen, so it works before any window exists; LoadSize,
// LoadPosition and Create depend on that.
int ScreenCaps(int index)
{
    HDC dc = GetDC(nullptr);
    int v = GetDeviceCaps(dc, index);
    ReleaseDC(nullptr, dc);
    return v;
}

} // namespace

// [SECTION] Construction and the virtual operations

CWindow::CWindow(HINSTANCE instance) : m_instance(instance)
{
}

// The derived part of the object is already gone here, so messages sent by DestroyWindow reach
// CWindow's own handlers, not overrides. The handle is null when the window was destroyed earlier,
// since OnNcDestroy clears it.
CWindow::~CWindow()
{
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

// The `platform::` prefix is required: inside the class the bare name means this member, which
// hides the Win32 function.
BOOL CWindow::GetClientRect(RECT* rect)
{
    return platform::GetClientRect(m_hwnd, rect);
}

// Passes on EnableWindow's result, which tells whether the window was disabled before, not whether
// the call succeeded. 0 therefore means "was enabled" or "no window".
BOOL CWindow::Enable(BOOL enable)
{
    return IsWindow(m_hwnd) ? EnableWindow(m_hwnd, enable) : 0;
}

// Writes up to six values, the placement name plus _x, _y, _w, _h, _max and _dpi. It needs a live
// handle, which is why OnDestroy calls it and the destructor does not. The DPI is stored along
// with the pixels so that PlacementScale can convert them on the next load.
void CWindow::SavePlacement()
{
    if (m_placementName.empty() || m_subKey.empty() || !m_hwnd)
        return;
    const char16_t* key = m_subKey.c_str();
    HDC dc = GetDC(m_hwnd);
    int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(m_hwnd, dc);

    WINDOWPLACEMENT wp;
    bool havePlacement = GetWindowPlacement(m_hwnd, &wp);
    bool special = havePlacement && (wp.showCmd == SW_SHOWMINIMIZED || wp.showCmd == SW_SHOWMAXIMIZED);
    RECT rect;
    bool positionWritten = false;
    if (special) {
        // A minimised or maximised window's current rectangle is not the one the user chose, so
        // the restored rectangle is saved in its place. The maximised state goes into _max
        // separately.
        rect = wp.rcNormalPosition;
        positionWritten = true;
    } else if (platform::GetWindowRect(m_hwnd, &rect)) {
        positionWritten = true;
    }
    if (positionWritten) {
        // Coordinates left of or above the primary monitor are negative. The cast keeps their bits
        // and LoadPosition casts back, so -8 is stored as 0xFFFFFFF8 and read as -8.
        RegWriteDword(key, (m_placementName + u"_x").c_str(), static_cast<std::uint32_t>(rect.left));
        RegWriteDword(key, (m_placementName + u"_y").c_str(), static_cast<std::uint32_t>(rect.top));
    }
    std::uint32_t maximised = 0;
    if (special) {
        rect = wp.rcNormalPosition;
        maximised = wp.showCmd == SW_SHOWMAXIMIZED ? 1 : 0;
    } else if (!platform::GetWindowRect(m_hwnd, &rect)) {
        // The position is already stored at this point, so its DPI has to be stored too; otherwise
        // the next load would scale it by an outdated value.
        if (positionWritten)
            RegWriteDword(key, (m_placementName + u"_dpi").c_str(), static_cast<std::uint32_t>(dpi));
        return;
    }
    RegWriteDword(key, (m_placementName + u"_w").c_str(), static_cast<std::uint32_t>(rect.right - rect.left));
    RegWriteDword(key, (m_placementName + u"_h").c_str(), static_cast<std::uint32_t>(rect.bottom - rect.top));
    RegWriteDword(key, (m_placementName + u"_max").c_str(), maximised);
    RegWriteDword(key, (m_placementName + u"_dpi").c_str(), static_cast<std::uint32_t>(dpi));
}

namespace {

// Placements are pixels of the DPI they were saved at; at another DPI the
// window keeps its size and place in 96-dpi units, so pixels scale by
// (DPI now / DPI saved). A saved DPI of 0 (older placements) means "same".
double PlacementScale(const std::u16string& subKey, const std::u16string& name, int dpiNow)
{
    auto saved = static_cast<int>(RegReadDword(subKey.c_str(), (name + u"_dpi").c_str(), 0));
    if (saved <= 0 || dpiNow <= 0)
        return 1.0;
    // Saved at 96 dpi and loaded at 144 gives 1.5, so a saved width of 800 becomes 1200 pixels.
    return static_cast<double>(dpiNow) / saved;
}

} // namespace

// `width` and `height` are both the defaults and the output. They stay untouched on false, but
// true means only that names are set and the key exists: a missing value falls back to the default
// passed in, and the result may still be scaled or limited.
bool CWindow::LoadSize(int& width, int& height)
{
    if (m_placementName.empty() || m_subKey.empty() || !RegKeyExists(m_subKey.c_str()))
        return false;
    const char16_t* key = m_subKey.c_str();
    int w = static_cast<int>(RegReadDword(key, (m_placementName + u"_w").c_str(), static_cast<std::uint32_t>(width)));
    int h = static_cast<int>(RegReadDword(key, (m_placementName + u"_h").c_str(), static_cast<std::uint32_t>(height)));
    // One unusable dimension discards both. The replacement is taken as pixels of the current
    // screen and is not scaled by the saved DPI.
    if (w < 1 || h < 1) {
        w = 1024;
        h = 768;
    } else {
        double k = PlacementScale(m_subKey, m_placementName, ScreenCaps(LOGPIXELSX));
        w = std::max(1, static_cast<int>(w * k));
        h = std::max(1, static_cast<int>(h * k));
    }
    // The screen limit holds only with a single monitor. HORZRES and VERTRES describe one screen,
    // so with several they would cut down a window that rightly spans or sits on a larger one.
    if (GetSystemMetrics(SM_CMONITORS) == 1) {
        w = std::min(w, ScreenCaps(HORZRES));
        h = std::min(h, ScreenCaps(VERTRES));
    }
    width = w;
    height = h;
    return true;
}

// Follows the same rules as LoadSize: false leaves x and y alone, and missing values fall back to
// what the caller passed. Scaling comes before the limits because these are in current pixels.
bool CWindow::LoadPosition(int& x, int& y)
{
    if (m_placementName.empty() || m_subKey.empty() || !RegKeyExists(m_subKey.c_str()))
        return false;
    const char16_t* key = m_subKey.c_str();
    int sx = static_cast<int>(RegReadDword(key, (m_placementName + u"_x").c_str(), static_cast<std::uint32_t>(x)));
    int sy = static_cast<int>(RegReadDword(key, (m_placementName + u"_y").c_str(), static_cast<std::uint32_t>(y)));
    int d = ScreenCaps(LOGPIXELSX);
    double k = PlacementScale(m_subKey, m_placementName, d);
    sx = static_cast<int>(sx * k);
    sy = static_cast<int>(sy * k);
    if (GetSystemMetrics(SM_CMONITORS) == 1) {
        // Positions are pixels, so the screen limits are too.
        sx = std::max(0, std::min(sx, ScreenCaps(HORZRES) - 50));
        // Keeps the top left corner on the screen with at least 50 pixels to spare at the right
        // and bottom. On a 1920 x 1080 screen x ends up in 0..1870 and y in 0..1030, so a position
        // saved on a monitor since removed is brought back.
        sy = std::max(0, std::min(sy, ScreenCaps(VERTRES) - 50));
    }
    x = sx;
    y = sy;
    return true;
}

// Only reports the stored flag. Create does not consult it, so whoever shows the window has to ask
// and pick the show command.
bool CWindow::LoadMaximized()
{
    if (m_placementName.empty() || m_subKey.empty())
        return false;
    return RegReadDword(m_subKey.c_str(), (m_placementName + u"_max").c_str(), 0) != 0;
}

// Dispatches creation, destruction, size, paint, close and display changes only. Mouse messages
// need a subclass procedure that calls RouteMouseMessage, and handlers such as OnKey, OnMove or
// OnCommand likewise run only when a subclass procedure calls them; otherwise those messages get
// the default treatment.
LRESULT CWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
        // OnCreate speaks in true and false while Windows expects 0 to go on and -1 to abort. An
        // override returning 0 thus makes CreateWindowExW fail and Create return null.
        return OnCreate(hwnd, reinterpret_cast<CREATESTRUCTW*>(lParam), wParam) ? 0 : -1;
    case WM_DESTROY:
        OnDestroy(hwnd);
        return 0;
    case WM_SIZE:
        OnSize(hwnd, wParam, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_PAINT:
        OnPaint(hwnd);
        return 0;
    case WM_CLOSE:
        OnClose(hwnd);
        return 0;
    case WM_DISPLAYCHANGE:
        OnDisplayChange(hwnd, static_cast<int>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),
                        HIWORD(static_cast<std::uintptr_t>(lParam)));
        return 0;
    case WM_NCDESTROY:
        OnNcDestroy(hwnd);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// Ties handle and object together in both directions: SharedWindowProc reads the user data to find
// the object, and the methods use m_hwnd. It runs during WM_CREATE, before OnCreate, so that
// handler can already use m_hwnd.
void CWindow::AttachHandle(HWND hwnd)
{
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_hwnd = hwnd;
}

void CWindow::OnIdle()
{
}

// [SECTION] Mouse handlers: pixels in, 96-dpi units to the hooks

void CWindow::OnLButtonDown(HWND hwnd, bool doubleClick, int x, int y, UINT keys)
{
    // At 144 dpi the scale is 1.5, so pixel 300 reaches the hook as 200.0. The default procedure
    // below gets the original pixels, as Windows expects. The other button handlers follow the
    // same pattern.
    float s = ScaleOf(hwnd);
    if (!OnLButtonDownAt(hwnd, doubleClick, x / s, y / s, keys))
        DefWindowProcW(hwnd, doubleClick ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, keys, MAKELPARAM(x, y));
}

void CWindow::OnLButtonUp(HWND hwnd, int x, int y, UINT keys)
{
    float s = ScaleOf(hwnd);
    if (!OnLButtonUpAt(hwnd, x / s, y / s, keys))
        DefWindowProcW(hwnd, WM_LBUTTONUP, keys, MAKELPARAM(x, y));
}

LRESULT CWindow::OnNcLButtonUp(HWND hwnd, int x, int y, int hitTest)
{
    float s = ScaleOf(hwnd);
    // For non-client messages and mouse moves the hook's non-zero value is also the handler's
    // result, unlike the client button handlers, which return nothing.
    if (int r = OnNcLButtonUpAt(hwnd, x / s, y / s, hitTest))
        return r;
    return DefWindowProcW(hwnd, WM_NCLBUTTONUP, static_cast<WPARAM>(hitTest), MAKELPARAM(x, y));
}

void CWindow::OnRButtonDown(HWND hwnd, bool doubleClick, int x, int y, UINT keys)
{
    float s = ScaleOf(hwnd);
    if (!OnRButtonDownAt(hwnd, doubleClick, x / s, y / s, keys))
        DefWindowProcW(hwnd, doubleClick ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN, keys, MAKELPARAM(x, y));
}

void CWindow::OnRButtonUp(HWND hwnd, int x, int y, UINT keys)
{
    float s = ScaleOf(hwnd);
    if (!OnRButtonUpAt(hwnd, x / s, y / s, keys))
        DefWindowProcW(hwnd, WM_RBUTTONUP, keys, MAKELPARAM(x, y));
}

LRESULT CWindow::OnNcRButtonUp(HWND hwnd, int x, int y, int hitTest)
{
    float s = ScaleOf(hwnd);
    if (int r = OnNcRButtonUpAt(hwnd, x / s, y / s, hitTest))
        return r;
    return DefWindowProcW(hwnd, WM_NCRBUTTONUP, static_cast<WPARAM>(hitTest), MAKELPARAM(x, y));
}

void CWindow::OnMButtonDown(HWND hwnd, bool doubleClick, int x, int y, UINT keys)
{
    float s = ScaleOf(hwnd);
    if (!OnMButtonDownAt(hwnd, doubleClick, x / s, y / s, keys))
        DefWindowProcW(hwnd, doubleClick ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN, keys, MAKELPARAM(x, y));
}

void CWindow::OnMButtonUp(HWND hwnd, int x, int y, UINT keys)
{
    float s = ScaleOf(hwnd);
    if (!OnMButtonUpAt(hwnd, x / s, y / s, keys))
        DefWindowProcW(hwnd, WM_MBUTTONUP, keys, MAKELPARAM(x, y));
}

LRESULT CWindow::OnMouseMove(HWND hwnd, int x, int y, UINT keys)
{
    float s = ScaleOf(hwnd);
    if (int r = OnMouseMoveAt(hwnd, x / s, y / s, keys))
        return r;
    return DefWindowProcW(hwnd, WM_MOUSEMOVE, keys, MAKELPARAM(x, y));
}

// The wheel has no ...At hook and its position stays in pixels; a subclass that wants the wheel
// overrides this method.
LRESULT CWindow::OnMouseWheel(HWND hwnd, int x, int y, int delta, UINT keys)
{
    return DefWindowProcW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(keys), delta), MAKELPARAM(x, y));
}

LRESULT CWindow::OnNcMouseMove(HWND hwnd, int x, int y, int hitTest)
{
    float s = ScaleOf(hwnd);
    if (int r = OnNcMouseMoveAt(hwnd, x / s, y / s, hitTest))
        return r;
    return DefWindowProcW(hwnd, WM_NCMOUSEMOVE, static_cast<WPARAM>(hitTest), MAKELPARAM(x, y));
}

// [SECTION] Other handlers: the defaults

LRESULT CWindow::OnKey(HWND hwnd, int keyCode, int down, int keyData)
{
    return DefWindowProcW(hwnd, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(keyCode), MAKELPARAM(down, keyData));
}

LRESULT CWindow::OnMouseActivate(HWND hwnd, HWND topLevel, int hitTest, UINT mouseMsg)
{
    return DefWindowProcW(hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(topLevel), MAKELPARAM(hitTest, mouseMsg));
}

// Any non-zero value lets the creation go on; see WindowProc for what 0 does.
int CWindow::OnCreate(HWND, CREATESTRUCTW*, WPARAM)
{
    return 1;
}

// The default procedure answers WM_CLOSE by destroying the window. An override that wants to keep
// the window open must not call this one.
LRESULT CWindow::OnClose(HWND hwnd)
{
    return DefWindowProcW(hwnd, WM_CLOSE, 0, 0);
}

// The placement is read from the handle, which is still valid during WM_DESTROY. An override has
// to call this version or save the placement itself.
LRESULT CWindow::OnDestroy(HWND hwnd)
{
    SavePlacement();
    return DefWindowProcW(hwnd, WM_DESTROY, 0, 0);
}

// WM_NCDESTROY is the last message a window gets. Clearing the handle here keeps the destructor
// from destroying it a second time and turns guarded methods such as Show and Update into no-ops.
LRESULT CWindow::OnNcDestroy(HWND)
{
    m_hwnd = nullptr;
    return 0;
}

LRESULT CWindow::OnDisplayChange(HWND, int, int, int)
{
    return 0;
}

// The default procedure validates the update region. An override must do so too, for example with
// BeginPaint and EndPaint, or Windows keeps sending WM_PAINT.
LRESULT CWindow::OnPaint(HWND hwnd)
{
    return DefWindowProcW(hwnd, WM_PAINT, 0, 0);
}

// This and the following defaults pack the separate arguments back into wParam and lParam as the
// message defines them, so an override can handle some cases and call the base for the rest.
LRESULT CWindow::OnMove(HWND hwnd, int x, int y)
{
    return DefWindowProcW(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
}

LRESULT CWindow::OnSize(HWND hwnd, WPARAM sizeType, int width, int height)
{
    return DefWindowProcW(hwnd, WM_SIZE, sizeType, MAKELPARAM(width, height));
}

LRESULT CWindow::OnGetMinMaxInfo(HWND hwnd, MINMAXINFO* info)
{
    return DefWindowProcW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(info));
}

LRESULT CWindow::OnSetCursor(HWND hwnd, HWND cursorWindow, int hitTest, UINT mouseMsg)
{
    return DefWindowProcW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(cursorWindow), MAKELPARAM(hitTest, mouseMsg));
}

LRESULT CWindow::OnEnterMenuLoop(HWND hwnd, BOOL popup)
{
    return DefWindowProcW(hwnd, WM_ENTERMENULOOP, popup, 0);
}

LRESULT CWindow::OnExitMenuLoop(HWND hwnd, BOOL popup)
{
    return DefWindowProcW(hwnd, WM_EXITMENULOOP, popup, 0);
}

LRESULT CWindow::OnContextMenu(HWND hwnd, HWND clicked, int x, int y)
{
    return DefWindowProcW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(clicked), MAKELPARAM(x, y));
}

LRESULT CWindow::OnCommand(HWND hwnd, int id, HWND control, UINT code)
{
    return DefWindowProcW(hwnd, WM_COMMAND, MAKEWPARAM(id, static_cast<int>(code)), reinterpret_cast<LPARAM>(control));
}

LRESULT CWindow::OnActivate(HWND hwnd, int state, HWND other, BOOL minimized)
{
    return DefWindowProcW(hwnd, WM_ACTIVATE, MAKEWPARAM(state, minimized), reinterpret_cast<LPARAM>(other));
}

LRESULT CWindow::OnNcHitTest(HWND hwnd, int x, int y)
{
    return DefWindowProcW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y));
}

LRESULT CWindow::OnExitSizeMove(HWND hwnd)
{
    return DefWindowProcW(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

LRESULT CWindow::OnEraseBkgnd(HWND hwnd, HDC dc)
{
    return DefWindowProcW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
}

LRESULT CWindow::OnMoving(HWND hwnd, RECT* rect)
{
    return DefWindowProcW(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(rect));
}

LRESULT CWindow::OnEnable(HWND hwnd, BOOL enabled)
{
    return DefWindowProcW(hwnd, WM_ENABLE, enabled, 0);
}

// Marks the whole client area for repainting without erasing the background; the painting itself
// comes later with WM_PAINT. Call it only while the window exists, because Win32 takes a null
// handle to mean all windows.
int CWindow::Invalidate()
{
    InvalidateRect(m_hwnd, nullptr, FALSE);
    return 1;
}

// The default hooks return 0, so the calling handler passes the message to the default procedure.
// An override returns non-zero to stop that.
int CWindow::OnLButtonDownAt(HWND, bool, float, float, UINT)
{
    return 0;
}
int CWindow::OnLButtonUpAt(HWND, float, float, UINT)
{
    return 0;
}
int CWindow::OnNcLButtonUpAt(HWND, float, float, int)
{
    return 0;
}
int CWindow::OnRButtonDownAt(HWND, bool, float, float, UINT)
{
    return 0;
}
int CWindow::OnRButtonUpAt(HWND, float, float, UINT)
{
    return 0;
}
int CWindow::OnNcRButtonUpAt(HWND, float, float, int)
{
    return 0;
}
int CWindow::OnMButtonDownAt(HWND, bool, float, float, UINT)
{
    return 0;
}
int CWindow::OnMButtonUpAt(HWND, float, float, UINT)
{
    return 0;
}
int CWindow::OnMouseMoveAt(HWND, float, float, UINT)
{
    return 0;
}
int CWindow::OnNcMouseMoveAt(HWND, float, float, int)
{
    return 0;
}

// [SECTION] Creation

ATOM CWindow::RegisterClass(UINT classStyle, int classExtra, int windowExtra, HICON icon, HCURSOR cursor,
                            HBRUSH background, const char16_t* menuName, const char16_t* className, HICON smallIcon)
{
    WNDCLASSEXW wc;
    // An existing class is left as it is and the arguments are ignored. The 1 returned then is
    // only a success mark, not the class's atom, so callers may test the result but not use it as
    // an atom.
    if (GetClassInfoExW(m_instance, className, &wc))
        return 1;
    // The lookup above may have written to the structure, so it is reset before being filled.
    wc = WNDCLASSEXW{};
    wc.style = classStyle;
    wc.lpfnWndProc = &CWindow::SharedWindowProc;
    wc.cbClsExtra = classExtra;
    wc.cbWndExtra = windowExtra;
    wc.hInstance = m_instance;
    wc.hIcon = icon;
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.lpszMenuName = menuName;
    wc.lpszClassName = className;
    wc.hIconSm = smallIcon;
    return RegisterClassExW(&wc);
}

// Call before Create. Without both names LoadSize, LoadPosition and LoadMaximized return false and
// SavePlacement writes nothing. Loading and saving use the same shortened texts, so the cut does
// not separate them.
void CWindow::SetPlacementNames(const char16_t* subKey, const char16_t* placementName, int value)
{
    m_subKey = Cut31(subKey);
    m_placementName = Cut31(placementName);
    m_placementValue = value;
}

// The class must have been registered with SharedWindowProc, as RegisterClass does, or the object
// is never attached to its handle. Size and position are settled in order: the caller's values,
// scaled if asked, then whatever LoadSize and LoadPosition find. Returns null when the window
// cannot be made.
HWND CWindow::Create(DWORD exStyle, const char16_t* className, const char16_t* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menuOrId, bool scaleByDpi)
{
    if (scaleByDpi) {
        // No window exists yet, so the screen's DPI is used: a width of 800 at 120 dpi becomes
        // 1000. Zero and negative sizes, CW_USEDEFAULT among them, pass through unscaled.
        int dx = ScreenCaps(LOGPIXELSX);
        int dy = ScreenCaps(LOGPIXELSY);
        if (width > 0)
            width = static_cast<int>(width * dx / 96.0);
        if (height > 0)
            height = static_cast<int>(height * dy / 96.0);
    }
    m_style = style;
    m_exStyle = exStyle;
    int savedW = width, savedH = height;
    if (LoadSize(savedW, savedH)) {
        // A saved size wins, smaller ones included: the user made it so.
        width = savedW > 0 ? savedW : 180;
        height = savedH > 0 ? savedH : 180;
    }
    int px = x, py = y;
    if (LoadPosition(px, py)) {
        x = px;
        y = py;
    }
    // `this` travels as the creation parameter, and SharedWindowProc takes it from there on
    // WM_CREATE. WM_CREATE is handled before the call returns, so OnCreate runs inside it.
    HWND hwnd = CreateWindowExW(exStyle, className, title, style, x, y, width, height, parent, menuOrId, m_instance,
                                this);
    if (!hwnd)
        return nullptr;
    m_hwnd = hwnd;
    // Recorded so that SetFullScreen(false) has a rectangle to return to even if full screen was
    // never switched on.
    platform::GetWindowRect(hwnd, &m_windowRect);
    return hwnd;
}

// Windows sends some messages, such as WM_NCCREATE, before WM_CREATE. No object is attached then,
// so they go to the default procedure and no handler sees them. From WM_CREATE on, each message
// goes through the object's WindowProc.
LRESULT CWindow::SharedWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<CWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) {
        if (msg != WM_CREATE)
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        self = cs ? static_cast<CWindow*>(cs->lpCreateParams) : nullptr;
        if (!self)
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        self->AttachHandle(hwnd);
    }
    return self->WindowProc(hwnd, msg, wParam, lParam);
}

// `result` is 0 for a routed message whatever the handler returned, and the caller's procedure
// should return it. On false the message is still unhandled and the caller has to pass it on, for
// example to WindowProc.
bool CWindow::RouteMouseMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    UINT keys = static_cast<UINT>(wParam);
    result = 0;
    switch (msg) {
    case WM_LBUTTONDOWN:
        OnLButtonDown(hwnd, false, x, y, keys);
        return true;
    case WM_LBUTTONDBLCLK:
        OnLButtonDown(hwnd, true, x, y, keys);
        return true;
    case WM_LBUTTONUP:
        OnLButtonUp(hwnd, x, y, keys);
        return true;
    case WM_RBUTTONDOWN:
        OnRButtonDown(hwnd, false, x, y, keys);
        return true;
    case WM_RBUTTONDBLCLK:
        OnRButtonDown(hwnd, true, x, y, keys);
        return true;
    case WM_RBUTTONUP:
        OnRButtonUp(hwnd, x, y, keys);
        return true;
    case WM_MBUTTONDOWN:
        OnMButtonDown(hwnd, false, x, y, keys);
        return true;
    case WM_MBUTTONDBLCLK:
        OnMButtonDown(hwnd, true, x, y, keys);
        return true;
    case WM_MBUTTONUP:
        OnMButtonUp(hwnd, x, y, keys);
        return true;
    case WM_MOUSEMOVE:
        OnMouseMove(hwnd, x, y, keys);
        return true;
    case WM_MOUSEWHEEL:
        // Here wParam holds two values: the signed wheel distance in the high word and the key
        // state in the low word.
        OnMouseWheel(hwnd, x, y, GET_WHEEL_DELTA_WPARAM(wParam), GET_KEYSTATE_WPARAM(wParam));
        return true;
    case WM_NCLBUTTONUP:
        OnNcLButtonUp(hwnd, x, y, static_cast<int>(wParam));
        return true;
    case WM_NCRBUTTONUP:
        OnNcRButtonUp(hwnd, x, y, static_cast<int>(wParam));
        return true;
    case WM_NCMOUSEMOVE:
        OnNcMouseMove(hwnd, x, y, static_cast<int>(wParam));
        return true;
    default:
        return false;
    }
}

// [SECTION] DPI

int CWindow::ScaleToPixels(float value)
{
    // The cast drops the fraction: 15 units at 120 dpi are 18.75, which becomes 18 pixels. The
    // integer conversions below cut towards zero in the same way, so converting there and back can
    // lose a pixel.
    return static_cast<int>(value * ScaleOf(m_hwnd));
}

float CWindow::UnscaleValue(float value)
{
    return m_hwnd ? value / ScaleOf(m_hwnd) : value;
}

POINT CWindow::UnscalePoint(POINT point)
{
    float s = ScaleOf(m_hwnd);
    return POINT{static_cast<LONG>(point.x / s), static_cast<LONG>(point.y / s)};
}

RECT CWindow::UnscaleRect(RECT rect)
{
    float s = ScaleOf(m_hwnd);
    return RECT{static_cast<LONG>(rect.left / s), static_cast<LONG>(rect.top / s), static_cast<LONG>(rect.right / s),
                static_cast<LONG>(rect.bottom / s)};
}

void CWindow::UnscaleXY(int x, int y, int& outX, int& outY)
{
    float s = ScaleOf(m_hwnd);
    outX = static_cast<int>(x / s);
    outY = static_cast<int>(y / s);
}

float CWindow::GetDpi()
{
    return static_cast<float>(m_hwnd ? GetDpiForWindow(m_hwnd) : 96);
}

// Only this method refreshes m_dpi. The conversions above ask the window directly and do not
// depend on it.
float CWindow::UpdateDpi()
{
    m_dpi = GetDpi();
    return m_dpi;
}

// [SECTION] Utilities

void CWindow::GetClientSize(int& width, int& height)
{
    RECT r;
    // If the call fails, for instance without a window, the rectangle is zeroed and the size comes
    // out as 0 x 0.
    if (!platform::GetClientRect(m_hwnd, &r))
        r = RECT{};
    width = r.right - r.left;
    height = r.bottom - r.top;
}

BOOL CWindow::MoveTo(int x, int y)
{
    return SetWindowPos(m_hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The size is that of the whole window with frame and caption, not of the client area that
// GetClientSize reports.
BOOL CWindow::Resize(int width, int height)
{
    return SetWindowPos(m_hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The result is ShowWindow's: whether the window was visible before, not whether the command
// worked.
BOOL CWindow::Show(int command)
{
    return m_hwnd ? ShowWindow(m_hwnd, command) : 0;
}

BOOL CWindow::Update()
{
    return m_hwnd ? UpdateWindow(m_hwnd) : 0;
}

BOOL CWindow::Redraw()
{
    return RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
}

// Switching on records the style and outer rectangle that switching off restores. Calls should
// alternate, since a second `true` would record the full-screen style as the one to return to. The
// menu is not remembered, so the caller passes it when switching off. Switching on does not resize
// the window; the caller does that.
void CWindow::SetFullScreen(bool on, HMENU menu)
{
    if (!m_hwnd)
        return;
    if (on) {
        m_style = static_cast<DWORD>(GetWindowLongW(m_hwnd, GWL_STYLE));
        platform::GetWindowRect(m_hwnd, &m_windowRect);
        SetMenu(m_hwnd, nullptr);
        SetWindowLongW(m_hwnd, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN));
    } else {
        SetWindowLongW(m_hwnd, GWL_STYLE, static_cast<LONG>(m_style));
        SetMenu(m_hwnd, menu);
        SetWindowPos(m_hwnd, nullptr, m_windowRect.left, m_windowRect.top, m_windowRect.right - m_windowRect.left,
                     m_windowRect.bottom - m_windowRect.top, SWP_SHOWWINDOW);
    }
}

// [SECTION] CWindowDocument

void CWindowDocument::Place(const RECT& rect)
{
    m_x = rect.left;
    m_y = rect.top;
    m_width = rect.right - rect.left;
    m_height = rect.bottom - rect.top;
    // Changing the size makes Windows send WM_SIZE, and OnSize then replaces the stored width and
    // height with those of the client area. For a window without a frame the two are equal.
    MoveTo(m_x, m_y);
    Resize(m_width, m_height);
}

void CWindowDocument::GetSize(int& width, int& height) const
{
    width = m_width;
    height = m_height;
}

// Changes the remembered size only; the window itself is not resized.
void CWindowDocument::SetSize(int width, int height)
{
    m_width = width;
    m_height = height;
}

LRESULT CWindowDocument::OnSize(HWND hwnd, WPARAM sizeType, int width, int height)
{
    // A minimised window reports a size of 0 x 0. Skipping it keeps the last real size for
    // GetSize.
    if (sizeType != SIZE_MINIMIZED) {
        m_width = width;
        m_height = height;
    }
    return CWindow::OnSize(hwnd, sizeType, width, height);
}

LRESULT CWindowDocument::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return CWindow::WindowProc(hwnd, msg, wParam, lParam);
}

// [SECTION] Free utilities

bool ClampToScreen(int& x, int& y)
{
    int w = ScreenCaps(HORZRES);
    int h = ScreenCaps(VERTRES);
    if (GetSystemMetrics(SM_CMONITORS) != 1)
        return false;
    // Both coordinates may go down to -100, and up to the screen's width or height.
    x = std::max(x, -100);
    y = std::max(y, -100);
    if (x >= w)
        x = w;
    if (y >= h)
        y = h;
    return true;
}

namespace {

// Filled by MonitorEnumProc and rebuilt on each call of GetMonitorForWindow.
std::vector<MonitorInfoRecord> g_monitors;

BOOL MonitorEnumProc(HMONITOR monitor, HDC, RECT*, LPARAM)
{
    MonitorInfoRecord rec;
    // A monitor is listed only when both its information and its current mode can be read.
    // Returning TRUE either way keeps the enumeration going to the next monitor.
    if (GetMonitorInfoW(monitor, &rec.info) &&
        EnumDisplaySettingsW(rec.info.szDevice, ENUM_CURRENT_SETTINGS, &rec.mode))
        g_monitors.push_back(rec);
    return TRUE;
}

} // namespace

void GetMonitorForWindow(HWND hwnd, MonitorInfoRecord* record, RECT* bounds)
{
    g_monitors.clear();
    EnumDisplayMonitors(nullptr, nullptr, MonitorEnumProc, 0);
    MonitorInfoRecord out{};
    // Starts inside out, so the first monitor's edges replace all four values. If no monitor is
    // listed, `bounds` receives these starting values.
    RECT b{9999999, 9999999, -9999999, -9999999};
    RECT wr{};
    platform::GetWindowRect(hwnd, &wr);
    int cx = wr.left + (wr.right - wr.left) / 2;
    int cy = wr.top + (wr.bottom - wr.top) / 2;
    bool matched = false;
    for (const MonitorInfoRecord& m : g_monitors) {
        const RECT& r = m.info.rcMonitor;
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
        // Right and bottom edges are exclusive, so neighbours do not both match: with monitors at
        // 0..1920 and 1920..3840, a centre at x = 1920 belongs to the second.
        if (r.left <= cx && cx < r.right && r.top <= cy && cy < r.bottom) {
            out = m;
            matched = true;
        }
    }
    if (!matched && !g_monitors.empty())
        out = g_monitors.front();
    if (record)
        *record = out;
    if (bounds)
        *bounds = b;
}

namespace {
int g_waitCount = 0;
HCURSOR g_savedCursor = nullptr;
} // namespace

// Only the outermost pair touches the cursor: on, on, off, off returns 1, 2, 1, 0, with the change
// at the first call and the restore at the last. Each `true` needs a matching `false`; a surplus
// `false` does nothing and returns 0.
int SetWaitCursor(bool on)
{
    if (on) {
        if (g_waitCount++ == 0) {
            g_savedCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            ShowCursor(TRUE);
        }
        return g_waitCount;
    }
    if (g_waitCount == 0)
        return 0;
    if (--g_waitCount == 0) {
        SetCursor(g_savedCursor);
        g_savedCursor = nullptr;
        ShowCursor(FALSE);
    }
    return g_waitCount;
}

bool AcquireSingleInstanceMutex(const char16_t* name)
{
    return platform::TryHoldNamedLock(name);
}
