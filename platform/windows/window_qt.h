#pragma once
// Inside the window layer: the per-window record and the Qt widgets behind
// handles. Only platform/ sources include this header (it pulls in Qt);
// the 2D painting code reaches a paint context's QPainter through it.
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows/window.h"

class QPainter;

namespace platform::detail {

// What kind of Qt widget stands behind a handle. Windows of registered
// classes are drawn and fed by the program; controls are Qt's own.
enum class WidgetKind {
    Window,
    Dialog,
    Button,
    CheckBox,
    RadioButton,
    GroupBox,
    Edit,
    MultiLineEdit,
    Static,
    ListBox,
    ListView,
    ComboBox
};

// A dialog's side of its record: its procedure and how its modal run ends.
struct DialogState {
    DLGPROC proc = nullptr;
    LPARAM initParam = 0;
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
    LONG_PTR msgResult = 0;           // DWLP_MSGRESULT
    double baseX = 6.0, baseY = 13.0; // dialog base units, logical pixels
};

struct WindowData {
    HWND hwnd = nullptr;
    std::u16string className;
    WNDCLASSEXW cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr; // the parent of a child window, the owner of a popup
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    HMENU menu = nullptr;      // the menu bar of a top-level window
    QPointer<QWidget> menuBar; // the bar that shows it
    std::u16string text;
    WidgetKind kind = WidgetKind::Window;
    QPointer<QWidget> widget;
    bool destroying = false;
    bool erasePending = true;
    bool sizeSent = false;
    int lastWidth = 0, lastHeight = 0; // pixels, as last told by WM_SIZE
    bool moveSent = false;
    bool trackLeave = false; // one WM_MOUSELEAVE asked for
    POINT lastPos;
    std::unique_ptr<DialogState> dialog;
    WindowData();
    ~WindowData();
};

// Makes sure a QApplication exists (tests and tools create none of their own).
void EnsureApplication();
// Starts the keyboard snapshot (keyboard_state.h) on the application.
void TrackKeyboard();
// WM_DISPLAYCHANGE (32 bits per pixel, the primary screen's size) to every
// top-level window.
void BroadcastDisplayChange();

WindowData* Lookup(HWND hwnd);
WindowData* CreateRecord(); // a live record with a fresh handle
HWND HandleOfWidget(const QWidget* widget);
// The live child window of the parent with the control id, or null.
HWND ChildWithId(HWND parent, int id);
// A handle (window, paint context, brush, cursor) as a map key.
inline std::uintptr_t HandleKey(const void* h)
{
    return reinterpret_cast<std::uintptr_t>(h);
}

// The window holding the mouse capture and the one with the keyboard focus;
// either may name a window that is gone (check with Lookup).
extern HWND g_capture;
extern HWND g_focus;

// Pixels per Qt logical unit for the window, and its DPI.
double PixelRatio(const WindowData* w);
int Dpi(const WindowData* w);
// Converts between pixels and the widget's logical units.
int ToLogical(const WindowData* w, int pixels);
int ToPixels(const WindowData* w, double logical);

// The QPainter of an open paint context (BeginPaint), or null.
QPainter* PainterOfDc(HDC dc);
// The window's widget while it is inside its paint event, where a QPainter
// may open on it; null otherwise (window_events.cpp).
QWidget* WidgetInPaint(WindowData* w);
// The tracking limits of WM_GETMINMAXINFO as the widget's size limits
// (window_show.cpp).
void ApplyTrackSizes(WindowData* w);
// The Qt shape of a cursor handle.
Qt::CursorShape CursorShape(HCURSOR cursor);
QWidget* WidgetOfWindow(HWND hwnd);

// Sends the message to the window's procedure and returns its result;
// 0 when the window is gone.
LRESULT Deliver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Creation steps shared by windows and dialogs (window.cpp).
QWidget* NewWindowWidget(HWND hwnd, QWidget* parent, Qt::WindowFlags flags);
void AttachWidget(WindowData* w, QWidget* widget);
const WNDCLASSEXW* FindClass(const std::u16string& name);
Qt::WindowFlags TopLevelFlags(DWORD style, DWORD exStyle, bool owned, bool dialog);
void PlaceNewWidget(WindowData* w, int x, int y, int cx, int cy);
// Sends WM_NCCREATE and WM_CREATE, then WM_SIZE and WM_MOVE, and shows a
// WS_VISIBLE window; null (window destroyed) when creation is refused.
HWND FinishCreate(WindowData* w, void* param, int x, int y, int cx, int cy);
// WM_SIZE and WM_MOVE when the pixel size or position changed since the last.
void SendSizeAndMove(WindowData* w);

// The menu bar of a top-level window (menu.cpp): rebuilt from its menu,
// placed along the top edge, and its height in logical units (0 without).
void RefreshMenuBar(WindowData* w);
void PlaceMenuBar(WindowData* w);
int MenuBarHeight(const WindowData* w);

// A drop of local files on a window that accepts them (drop_files.cpp):
// WM_DROPFILES with a handle to the list.
void DeliverDroppedFiles(HWND hwnd, const std::vector<std::u16string>& paths, POINT client);

// The pixels a window's scroll bars take from its widget (scroll_bars.cpp):
// right for WS_VSCROLL, bottom for WS_HSCROLL.
int ScrollBarInset(const WindowData* w, bool vertical);

// Timers of a window that goes away (message_loop.cpp).
void KillTimersOf(HWND hwnd);

// Controls (dialog.cpp).
bool IsSystemControlClass(const std::u16string& name);
HWND CreateControlWindow(DWORD exStyle, const std::u16string& className, const char16_t* title, DWORD style, int x,
                         int y, int width, int height, HWND parent, int id, HINSTANCE instance);
void SetWidgetText(WindowData* w);
std::u16string WidgetText(WindowData* w);

// The virtual-key code of a Qt key, 0 when it has none (keys.cpp).
int VirtualKeyFromQt(int key, Qt::KeyboardModifiers mods);
// The characters a key press types: its text, but nothing for the Delete
// key, whose text is the DEL character (keys.cpp).
std::u16string TypedTextOfKey(int key, const QString& text);

// Dialog side, implemented in dialog.cpp.
LRESULT DialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool DialogKeyPress(WindowData* dialog, int qtKey);

// Screens, implemented in screens.cpp.
struct ScreenRecord {
    RECT monitor;
    RECT work;
    int dpi = 96;
    bool primary = false;
    std::u16string name;
};
std::vector<ScreenRecord> Screens();
bool TestScreensActive();
// The index of the screen holding the point (pixels), or the first.
int ScreenIndexAt(POINT p);

} // namespace platform::detail
