// Screens, monitors and DPI. A screen's DPI is its device pixels per inch
// as the program counts them (96 = 100 %); a window's pixel scale over Qt's
// logical units is the device pixel ratio of its screen.
#include "platform/windows/window_qt.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace platform {
namespace detail {
namespace {

std::vector<TestScreen> g_testScreens;
bool g_testScreensActive = false;

RECT PixelRect(const QRect& r, double ratio)
{
    auto px = [&](int v) { return static_cast<LONG>(std::lround(v * ratio)); };
    return RECT{px(r.left()), px(r.top()), px(r.left() + r.width()), px(r.top() + r.height())};
}

// Right and bottom are outside, so where two screens meet a point belongs to one of them: x = 1920
// is not on a screen 0..1920 but on the one that starts there.
bool Contains(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

bool TestScreensActive()
{
    return g_testScreensActive;
}

// Builds the list anew on each call, so an index kept from an earlier call may name another screen
// after a change. Test screens replace the real ones entirely.
std::vector<ScreenRecord> Screens()
{
    std::vector<ScreenRecord> out;
    if (g_testScreensActive) {
        for (std::size_t i = 0; i < g_testScreens.size(); ++i) {
            ScreenRecord r;
            r.monitor = g_testScreens[i].monitor;
            r.work = g_testScreens[i].work;
            r.dpi = g_testScreens[i].dpi > 0 ? g_testScreens[i].dpi : 96;
            r.primary = i == 0;
            r.name = u"DISPLAY" + std::u16string(1, static_cast<char16_t>(u'1' + i));
            out.push_back(r);
        }
        return out;
    }
    EnsureApplication();
    QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* s : QGuiApplication::screens()) {
        ScreenRecord r;
        double ratio = s->devicePixelRatio();
        r.monitor = PixelRect(s->geometry(), ratio);
        r.work = PixelRect(s->availableGeometry(), ratio);
        r.dpi = static_cast<int>(std::lround(ratio * s->logicalDotsPerInchX()));
        r.primary = s == primary;
        r.name = s->name().toStdU16String();
        out.push_back(r);
    }
    return out;
}

// A point on no screen gives 0, the first screen, and so does an empty list.
int ScreenIndexAt(POINT p)
{
    std::vector<ScreenRecord> s = Screens();
    for (std::size_t i = 0; i < s.size(); ++i)
        if (Contains(s[i].monitor, p))
            return static_cast<int>(i);
    return 0;
}

namespace {

// The screen a window is on: that of its top-level window's centre.
const QWidget* TopOf(const WindowData* w)
{
    return w && w->widget ? w->widget->window() : nullptr;
}

// The window's centre is in Qt's logical units and the test monitors are in pixels, so it is
// scaled by the ratio of the screen being tried: at 192 DPI a centre of (500, 300) is tried as
// (1000, 600). The first match wins. No widget or no match gives 0, so the callers check for an
// empty list before they index with it.
int TestScreenOf(const WindowData* w)
{
    const QWidget* top = TopOf(w);
    if (!top)
        return 0;
    QPoint c = top->frameGeometry().center();
    for (std::size_t i = 0; i < g_testScreens.size(); ++i) {
        double ratio = (g_testScreens[i].dpi > 0 ? g_testScreens[i].dpi : 96) / 96.0;
        POINT p{static_cast<LONG>(std::lround(c.x() * ratio)), static_cast<LONG>(std::lround(c.y() * ratio))};
        if (Contains(g_testScreens[i].monitor, p))
            return static_cast<int>(i);
    }
    return 0;
}

} // namespace

double PixelRatio(const WindowData* w)
{
    if (g_testScreensActive) {
        if (g_testScreens.empty())
            return 1.0;
        int dpi = g_testScreens[TestScreenOf(w)].dpi;
        return (dpi > 0 ? dpi : 96) / 96.0;
    }
    if (const QWidget* top = TopOf(w))
        return top->devicePixelRatioF();
    EnsureApplication();
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->devicePixelRatio() : 1.0;
}

// Follows the same choice as PixelRatio, so that with test screens DPI / 96 is the pixel ratio. On
// a real screen a ratio of 1.5 with 96 logical dots per inch gives 144.
int Dpi(const WindowData* w)
{
    if (g_testScreensActive) {
        if (g_testScreens.empty())
            return 96;
        int dpi = g_testScreens[TestScreenOf(w)].dpi;
        return dpi > 0 ? dpi : 96;
    }
    EnsureApplication();
    const QWidget* top = TopOf(w);
    QScreen* s = top ? top->screen() : QGuiApplication::primaryScreen();
    if (!s)
        return 96;
    return static_cast<int>(std::lround(s->devicePixelRatio() * s->logicalDotsPerInchX()));
}

} // namespace detail

using namespace detail;

// The list and the flag are set before the broadcast, so a window that asks for its DPI while
// handling it gets the new screens. An empty list also turns the test screens on: no monitors, DPI
// 96, ratio 1.
void SetScreensForTesting(const std::vector<TestScreen>& screens)
{
    g_testScreens = screens;
    g_testScreensActive = true;
    // Windows that exist see the change as a display change.
    if (QCoreApplication::instance())
        BroadcastDisplayChange();
}

void ClearScreensForTesting()
{
    g_testScreens.clear();
    g_testScreensActive = false;
}

// A handle that Lookup does not find gives 0, not the default 96.
UINT GetDpiForWindow(HWND hwnd)
{
    WindowData* w = Lookup(hwnd);
    return w ? static_cast<UINT>(Dpi(w)) : 0;
}

int GetSystemMetrics(int index)
{
    std::vector<ScreenRecord> s = Screens();
    const ScreenRecord* primary = nullptr;
    for (const ScreenRecord& r : s)
        if (r.primary)
            primary = &r;
    switch (index) {
    case SM_CMONITORS:
        return static_cast<int>(s.size());
    case SM_CXSCREEN:
        return primary ? primary->monitor.right - primary->monitor.left : 0;
    case SM_CYSCREEN:
        return primary ? primary->monitor.bottom - primary->monitor.top : 0;
    // The scroll bars of windows (platform/windows/scroll_bars.cpp) are this thick.
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        // Equal to kBarPixels in scroll_bars.cpp, which sizes the bars; change both together.
        return 17;
    default:
        return 0;
    }
}

namespace {
// One more than the index, so that the first screen's handle is not null; GetMonitorInfoW takes
// the one off again.
HMONITOR MonitorHandle(std::size_t index)
{
    return reinterpret_cast<HMONITOR>(index + 1);
}
} // namespace

// The callback gets a copy of the rectangle that lives for that call, and ends the walk by
// returning false.
BOOL EnumDisplayMonitors(HDC, const RECT*, MONITORENUMPROC proc, LPARAM data)
{
    if (!proc)
        return FALSE;
    std::vector<ScreenRecord> s = Screens();
    for (std::size_t i = 0; i < s.size(); ++i) {
        RECT r = s[i].monitor;
        if (!proc(MonitorHandle(i), nullptr, &r, data))
            break;
    }
    return TRUE;
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFOEXW* info)
{
    std::size_t index = reinterpret_cast<std::uintptr_t>(monitor);
    std::vector<ScreenRecord> s = Screens();
    if (!info || index == 0 || index > s.size())
        return FALSE;
    const ScreenRecord& r = s[index - 1];
    info->rcMonitor = r.monitor;
    info->rcWork = r.work;
    info->dwFlags = r.primary ? MONITORINFOF_PRIMARY : 0;
    std::size_t n = std::min<std::size_t>(r.name.size(), 31);
    std::copy(r.name.begin(), r.name.begin() + n, info->szDevice);
    info->szDevice[n] = 0;
    return TRUE;
}

// A null device means the primary screen; otherwise the name must equal one from Screens(). Depth
// and refresh rate are fixed values, not read from the screen.
BOOL EnumDisplaySettingsW(const char16_t* device, DWORD mode, DEVMODEW* out)
{
    if (!out || mode != ENUM_CURRENT_SETTINGS)
        return FALSE;
    std::vector<ScreenRecord> s = Screens();
    for (const ScreenRecord& r : s) {
        if (device && r.name != device)
            continue;
        if (!device && !r.primary)
            continue;
        *out = DEVMODEW{};
        std::size_t n = std::min<std::size_t>(r.name.size(), 31);
        std::copy(r.name.begin(), r.name.begin() + n, out->dmDeviceName);
        out->dmBitsPerPel = 32;
        out->dmPelsWidth = static_cast<DWORD>(r.monitor.right - r.monitor.left);
        out->dmPelsHeight = static_cast<DWORD>(r.monitor.bottom - r.monitor.top);
        out->dmDisplayFrequency = 60;
        return TRUE;
    }
    return FALSE;
}

// Goes by the centre, so a window across two screens belongs to the one that holds its middle.
// Without a window rectangle the answer is the first monitor.
HMONITOR MonitorFromWindow(HWND hwnd)
{
    RECT r;
    if (!GetWindowRect(hwnd, &r))
        return MonitorHandle(0);
    POINT c{r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2};
    return MonitorHandle(static_cast<std::size_t>(ScreenIndexAt(c)));
}

} // namespace platform
