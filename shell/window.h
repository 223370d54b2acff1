#pragma once
// The base of every window of the program: one object per window handle,
// messages routed to virtual handlers, mouse positions handed on in 96-dpi
// units, the window placement kept in the settings store, and small
// utilities (DPI conversion, moving, showing, full screen, wait cursor,
// monitor lookup, single instance).
#include <string>

#include "platform/windows/window.h"

class CWindow {
public:
    explicit CWindow(platform::HINSTANCE instance);
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    // [SECTION] Virtual operations, in the order of their slots
    virtual ~CWindow();
    virtual platform::BOOL GetClientRect(platform::RECT* rect);
    virtual platform::BOOL Enable(platform::BOOL enable);
    virtual void SavePlacement();
    virtual bool LoadSize(int& width, int& height);
    virtual bool LoadPosition(int& x, int& y);
    virtual bool LoadMaximized();
    virtual platform::LRESULT WindowProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                         platform::LPARAM lParam);
    virtual void AttachHandle(platform::HWND hwnd);
    virtual void OnIdle();
    virtual void OnLButtonDown(platform::HWND hwnd, bool doubleClick, int x, int y, platform::UINT keys);
    virtual void OnLButtonUp(platform::HWND hwnd, int x, int y, platform::UINT keys);
    virtual platform::LRESULT OnNcLButtonUp(platform::HWND hwnd, int x, int y, int hitTest);
    virtual void OnRButtonDown(platform::HWND hwnd, bool doubleClick, int x, int y, platform::UINT keys);
    virtual void OnRButtonUp(platform::HWND hwnd, int x, int y, platform::UINT keys);
    virtual platform::LRESULT OnNcRButtonUp(platform::HWND hwnd, int x, int y, int hitTest);
    virtual void OnMButtonDown(platform::HWND hwnd, bool doubleClick, int x, int y, platform::UINT keys);
    virtual void OnMButtonUp(platform::HWND hwnd, int x, int y, platform::UINT keys);
    virtual platform::LRESULT OnMouseMove(platform::HWND hwnd, int x, int y, platform::UINT keys);
    virtual platform::LRESULT OnMouseWheel(platform::HWND hwnd, int x, int y, int delta, platform::UINT keys);
    virtual platform::LRESULT OnNcMouseMove(platform::HWND hwnd, int x, int y, int hitTest);
    virtual platform::LRESULT OnKey(platform::HWND hwnd, int keyCode, int down, int keyData);
    virtual platform::LRESULT OnMouseActivate(platform::HWND hwnd, platform::HWND topLevel, int hitTest,
                                              platform::UINT mouseMsg);
    virtual int OnCreate(platform::HWND hwnd, platform::CREATESTRUCTW* create, platform::WPARAM wParam);
    virtual platform::LRESULT OnClose(platform::HWND hwnd);
    virtual platform::LRESULT OnDestroy(platform::HWND hwnd);
    virtual platform::LRESULT OnNcDestroy(platform::HWND hwnd);
    virtual platform::LRESULT OnDisplayChange(platform::HWND hwnd, int bitsPerPixel, int width, int height);
    virtual platform::LRESULT OnPaint(platform::HWND hwnd);
    virtual platform::LRESULT OnMove(platform::HWND hwnd, int x, int y);
    virtual platform::LRESULT OnSize(platform::HWND hwnd, platform::WPARAM sizeType, int width, int height);
    virtual platform::LRESULT OnGetMinMaxInfo(platform::HWND hwnd, platform::MINMAXINFO* info);
    virtual platform::LRESULT OnSetCursor(platform::HWND hwnd, platform::HWND cursorWindow, int hitTest,
                                          platform::UINT mouseMsg);
    virtual platform::LRESULT OnEnterMenuLoop(platform::HWND hwnd, platform::BOOL popup);
    virtual platform::LRESULT OnExitMenuLoop(platform::HWND hwnd, platform::BOOL popup);
    virtual platform::LRESULT OnContextMenu(platform::HWND hwnd, platform::HWND clicked, int x, int y);
    virtual platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code);
    virtual platform::LRESULT OnActivate(platform::HWND hwnd, int state, platform::HWND other,
                                         platform::BOOL minimized);
    virtual platform::LRESULT OnNcHitTest(platform::HWND hwnd, int x, int y);
    virtual platform::LRESULT OnExitSizeMove(platform::HWND hwnd);
    virtual platform::LRESULT OnEraseBkgnd(platform::HWND hwnd, platform::HDC dc);
    virtual platform::LRESULT OnMoving(platform::HWND hwnd, platform::RECT* rect);
    virtual platform::LRESULT OnEnable(platform::HWND hwnd, platform::BOOL enabled);
    virtual int Invalidate();
    // Mouse hooks: x and y in 96-dpi units; 0 = not handled.
    virtual int OnLButtonDownAt(platform::HWND hwnd, bool doubleClick, float x, float y, platform::UINT keys);
    virtual int OnLButtonUpAt(platform::HWND hwnd, float x, float y, platform::UINT keys);
    virtual int OnNcLButtonUpAt(platform::HWND hwnd, float x, float y, int hitTest);
    virtual int OnRButtonDownAt(platform::HWND hwnd, bool doubleClick, float x, float y, platform::UINT keys);
    virtual int OnRButtonUpAt(platform::HWND hwnd, float x, float y, platform::UINT keys);
    virtual int OnNcRButtonUpAt(platform::HWND hwnd, float x, float y, int hitTest);
    virtual int OnMButtonDownAt(platform::HWND hwnd, bool doubleClick, float x, float y, platform::UINT keys);
    virtual int OnMButtonUpAt(platform::HWND hwnd, float x, float y, platform::UINT keys);
    virtual int OnMouseMoveAt(platform::HWND hwnd, float x, float y, platform::UINT keys);
    virtual int OnNcMouseMoveAt(platform::HWND hwnd, float x, float y, int hitTest);

    // [SECTION] Creation
    // Non-zero when the class exists already or was registered now.
    platform::ATOM RegisterClass(platform::UINT classStyle, int classExtra, int windowExtra, platform::HICON icon,
                                 platform::HCURSOR cursor, platform::HBRUSH background, const char16_t* menuName,
                                 const char16_t* className, platform::HICON smallIcon);
    // Texts are kept to 31 units; the value is stored and used by nothing.
    void SetPlacementNames(const char16_t* subKey, const char16_t* placementName, int value);
    platform::HWND Create(platform::DWORD exStyle, const char16_t* className, const char16_t* title,
                          platform::DWORD style, int x, int y, int width, int height, platform::HWND parent,
                          platform::HMENU menuOrId, bool scaleByDpi);
    static platform::LRESULT SharedWindowProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                              platform::LPARAM lParam);

    // [SECTION] DPI, all on the window's current DPI
    int ScaleToPixels(float value);
    float UnscaleValue(float value);
    platform::POINT UnscalePoint(platform::POINT point);
    platform::RECT UnscaleRect(platform::RECT rect);
    void UnscaleXY(int x, int y, int& outX, int& outY);
    float GetDpi();
    float UpdateDpi();

    // [SECTION] Utilities
    void GetClientSize(int& width, int& height);
    platform::BOOL MoveTo(int x, int y);
    platform::BOOL Resize(int width, int height);
    platform::BOOL Show(int command);
    platform::BOOL ShowNormal() { return Show(platform::SW_SHOWNORMAL); }
    platform::BOOL Hide() { return Show(platform::SW_HIDE); }
    platform::BOOL Update();
    platform::BOOL Redraw();
    void SetFullScreen(bool on, platform::HMENU menu);

    platform::HWND GetHandle() const { return m_hwnd; }
    platform::HINSTANCE GetInstance() const { return m_instance; }
    const std::u16string& GetPlacementName() const { return m_placementName; }
    const std::u16string& GetSubKey() const { return m_subKey; }
    platform::DWORD GetStyle() const { return m_style; }
    platform::DWORD GetExStyle() const { return m_exStyle; }
    const platform::RECT& GetRecordedRect() const { return m_windowRect; }

protected:
    // Routes the mouse messages to the handlers the way the window
    // procedures of subclasses do; false for other messages.
    bool RouteMouseMessage(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam,
                           platform::LRESULT& result);

    platform::HINSTANCE m_instance = nullptr;
    platform::HWND m_hwnd = nullptr;
    std::u16string m_placementName;
    std::u16string m_subKey;
    platform::DWORD m_style = 0;
    platform::DWORD m_exStyle = 0;
    platform::RECT m_windowRect;
    float m_dpi = 96.0f;
    int m_placementValue = 0;
};

// The thin base of the document window: its parent and the size and
// position it was last placed at.
class CWindowDocument : public CWindow {
public:
    explicit CWindowDocument(platform::HINSTANCE instance) : CWindow(instance) {}

    void Place(const platform::RECT& rect);
    void GetSize(int& width, int& height) const;
    void SetSize(int width, int height);
    platform::LRESULT OnSize(platform::HWND hwnd, platform::WPARAM sizeType, int width, int height) override;
    platform::LRESULT WindowProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

protected:
    CWindow* m_parent = nullptr;
    int m_width = 0, m_height = 0;
    int m_x = 0, m_y = 0;
};

// One monitor: its information (with the device name) and its current mode.
struct MonitorInfoRecord {
    platform::MONITORINFOEXW info;
    platform::DEVMODEW mode;
};

// False, changing nothing, unless exactly one monitor is attached.
bool ClampToScreen(int& x, int& y);
// The monitor holding the window's centre (the first monitor when none
// does); `bounds` becomes the rectangle around all monitors.
void GetMonitorForWindow(platform::HWND hwnd, MonitorInfoRecord* record, platform::RECT* bounds);
// Nested wait cursor; returns the nesting count.
int SetWaitCursor(bool on);
// False when another instance holds the name.
bool AcquireSingleInstanceMutex(const char16_t* name);
