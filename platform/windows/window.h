#pragma once
// The window layer: window classes with one procedure per class, windows
// addressed by handles, messages sent and posted, timers, the message loop,
// mouse capture, painting contexts, screens and DPI.
//
// Coordinates are device pixels, as the program's window code expects: a
// window on a 144-dpi screen is 1.5 times as many pixels wide as the same
// window at 96 dpi, and GetDpiForWindow tells which. The layer maps pixels
// to the toolkit's own logical units internally.
//
// Everything here runs on the UI thread, except PostMessageW, which may be
// called from any thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/windows/win_constants.h"
#include "platform/windows/win_types.h"

namespace platform {

// [SECTION] Module and classes
HINSTANCE GetModuleHandleW(const char16_t* name);
ATOM RegisterClassExW(const WNDCLASSEXW* cls);
BOOL GetClassInfoExW(HINSTANCE instance, const char16_t* className, WNDCLASSEXW* out);
// A class background: a solid colour, or a system colour index + 1 as
// (HBRUSH)(COLOR_x + 1) names it.
HBRUSH CreateSolidBrush(COLORREF color);
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_BTNFACE = 15;

// [SECTION] Windows
HWND CreateWindowExW(DWORD exStyle, const char16_t* className, const char16_t* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
LONG GetWindowLongW(HWND hwnd, int index);
LONG SetWindowLongW(HWND hwnd, int index, LONG value);

BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL ScreenToClient(HWND hwnd, POINT* point);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);

BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
// Lets the user drag the top-level window that holds `hwnd` with the mouse
// button now held, as a press on its caption would; FALSE when the window
// system does not move windows for the program.
BOOL BeginWindowMove(HWND hwnd);
BOOL UpdateWindow(HWND hwnd);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, void* region, UINT flags);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL SetForegroundWindow(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();

HWND GetParent(HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
HWND WindowFromPoint(POINT screenPoint);

// The menu bar handle of a top-level window (the bar itself is the menu
// layer's; the window only keeps which one it has).
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);

BOOL SetWindowTextW(HWND hwnd, const char16_t* text);
int GetWindowTextW(HWND hwnd, char16_t* buffer, int capacity);
int GetWindowTextLengthW(HWND hwnd);

// A message box owned by the window (MB_OK, MB_OKCANCEL, MB_YESNO); the
// answer IDOK, IDCANCEL, IDYES or IDNO.
int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type);

// [SECTION] Messages
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Thread-safe. Null hwnd posts a thread message (MSG::hwnd null).
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
// Waits for the next message; 0 for WM_QUIT, else non-zero.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
BOOL WaitMessage();
// As WaitMessage, but returns after `ms` at the latest (INFINITE: no limit).
BOOL WaitMessageTimeout(DWORD ms);
DWORD GetMessageTime();
// Delivers what the window system has sent meanwhile (moves, resizes,
// exposures, paints) without taking a posted message or the user's input.
void ProcessWindowSystemEvents();
// Grows with every input event any window of the program takes (keys,
// buttons, wheel, pointer moves), every window shown, hidden, resized or
// uncovered, and every message dispatched: a frame loop that draws only
// when something may have changed compares it with the value it saw last.
std::uint64_t ActivityCount();

// The loop of a program: each pass takes one message, offers it to
// `preTranslate` (true = consumed), then dispatches it; when no message
// waits it calls `idle` once and looks again. Returns WM_QUIT's exit code.
int RunMessageLoop(const std::function<bool(MSG&)>& preTranslate, const std::function<void()>& idle);

// Timers: WM_TIMER(id) is posted when due, at most one pending per timer,
// and only when no other posted message waits.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// [SECTION] Mouse capture, cursor, keys
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
// Asks for one WM_MOUSELEAVE when the pointer next leaves the window (the
// TME_LEAVE request); the request ends with that message.
BOOL TrackMouseLeave(HWND hwnd);
BOOL GetCursorPos(POINT* point);
// Moves the pointer to a screen point in pixels (tests move it as a user
// would).
BOOL SetCursorPos(int x, int y);
// System cursors (IDC_*) and the program's own cursor resources below.
HCURSOR LoadCursorW(HINSTANCE instance, int id);
constexpr int IDC_DRAG_FROM_LIST = 1023;
constexpr int IDC_DRAG_MOVE = 1024;
constexpr int IDC_DRAG_REMOVE = 1027;
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The display counter of the cursor; hidden while below 0.
int ShowCursor(BOOL show);

// [SECTION] Painting contexts
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// LOGPIXELSX/Y, HORZRES, VERTRES and BITSPIXEL. A window's DC answers for
// the window's screen, the screen DC (GetDC(nullptr)) for the primary one.
int GetDeviceCaps(HDC dc, int index);

// [SECTION] Scroll bars
// A window made with WS_VSCROLL or WS_HSCROLL has that bar along its right or
// bottom edge, outside its client area (GetSystemMetrics(SM_CXVSCROLL)
// pixels thick). Clicks on a bar send WM_VSCROLL / WM_HSCROLL with the SB_
// code in the low word of wParam (and the thumb position in the high word
// for SB_THUMBTRACK and SB_THUMBPOSITION); the window sets the new position.
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_LINEUP = 0;
constexpr int SB_LINEDOWN = 1;
constexpr int SB_PAGEUP = 2;
constexpr int SB_PAGEDOWN = 3;
constexpr int SB_THUMBPOSITION = 4;
constexpr int SB_THUMBTRACK = 5;
constexpr int SB_ENDSCROLL = 8;
constexpr UINT SIF_RANGE = 0x1;
constexpr UINT SIF_PAGE = 0x2;
constexpr UINT SIF_POS = 0x4;
constexpr UINT SIF_DISABLENOSCROLL = 0x8;
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS;
struct SCROLLINFO {
    UINT cbSize = sizeof(SCROLLINFO);
    UINT fMask = 0;
    int nMin = 0;
    int nMax = 0;
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};
// The position after the change; 0 for a window without that bar.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
// Whether the bar can be used now (a range larger than its page).
bool IsScrollBarEnabledForTesting(HWND hwnd, int bar);

// [SECTION] Screens and DPI
UINT GetDpiForWindow(HWND hwnd);
int GetSystemMetrics(int index);
using MONITORENUMPROC = BOOL (*)(HMONITOR, HDC, RECT*, LPARAM);
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFOEXW* info);
BOOL EnumDisplaySettingsW(const char16_t* device, DWORD mode, DEVMODEW* out);
HMONITOR MonitorFromWindow(HWND hwnd);

// One screen as tests describe it: its rectangle and work area in pixels
// and its DPI. While such a list is set it replaces the real screens for
// every query above and for the pixel scale of every window.
struct TestScreen {
    RECT monitor;
    RECT work;
    int dpi = 96;
};
void SetScreensForTesting(const std::vector<TestScreen>& screens);
void ClearScreensForTesting();

} // namespace platform
