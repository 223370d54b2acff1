#pragma once
// The floating panels beside the main window that carry the layer and parts
// palettes: a borderless popup owned by the frame window, with a title bar
// drawn from three images, a thin blue frame, resize zones along the border
// and at the corners, dragging by any other point, and collapsing to its
// caption on a double click.
//
// Positions and sizes the panel hit-tests and draws with are 96-dpi units;
// the size it records from WM_SIZE is pixels.
#include <memory>

#include "platform/paint/bitmap.h"
#include "shell/gdiplus_offscreen.h"
#include "shell/window.h"

// A window that can hold a window region (none of the program's windows
// sets one); a press anywhere drags it.
class CWindowRegion : public CWindow {
public:
    explicit CWindowRegion(platform::HINSTANCE instance) : CWindow(instance) {}
    platform::LRESULT WindowProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    void OnLButtonDown(platform::HWND hwnd, bool doubleClick, int x, int y, platform::UINT keys) override;

protected:
    void* m_region = nullptr;
    int m_regionWord1 = 0, m_regionWord2 = 0;
};

class CWindowFloat : public CWindowRegion {
public:
    // Style flags.
    static constexpr int kSkinned = 0x3;
    static constexpr int kCaption = 0x4;
    static constexpr int kExplicitSize = 0x8;

    explicit CWindowFloat(platform::HINSTANCE instance);
    ~CWindowFloat() override;

    // The panel's width and height in pixels; the palettes resize their
    // content here.
    virtual void SetClientSize(int width, int height);

    // Makes the panel (hidden). `title` is cloned; the caller keeps it.
    // Returns 0 even when the window could not be made.
    int Create(int flags, CWindow* owner, const char16_t* className, const platform::Bitmap* title, int width,
               int height, int captionHeight);
    // Clones of the centre and right images of the title bar (null leaves
    // that part unset).
    void SetTitleImages(const platform::Bitmap* centre, const platform::Bitmap* right);
    // The part of the client area left for the content, in pixels.
    void GetContentRect(platform::RECT* rect);
    void SetPosition(int x, int y);
    void SetSize(int width, int height);
    // The border zone under a point in 96-dpi client units: HTTOPLEFT …
    // HTRIGHT, or 0 for none.
    int HitZone(float x, float y);
    void DrawFrame(platform::Graphics& g);

    bool IsCollapsed() const { return m_collapsed; }
    int GetFlags() const { return m_flags; }
    int GetX() const { return m_x; }
    int GetY() const { return m_y; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetCaptionHeight() const { return m_captionHeight; }
    int GetMinTrackWidth() const { return m_minTrackWidth; }
    int GetMinTrackHeight() const { return m_minTrackHeight; }
    // The stacking offset of the panels created so far (tests reset it).
    static int& StackingOffset();

    // CWindow
    bool LoadSize(int& width, int& height) override;
    bool LoadPosition(int& x, int& y) override;
    platform::LRESULT WindowProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    void OnLButtonDown(platform::HWND hwnd, bool doubleClick, int x, int y, platform::UINT keys) override;
    void OnLButtonUp(platform::HWND hwnd, int x, int y, platform::UINT keys) override {}
    platform::LRESULT OnMouseMove(platform::HWND hwnd, int x, int y, platform::UINT keys) override;
    platform::LRESULT OnDestroy(platform::HWND hwnd) override;
    platform::LRESULT OnPaint(platform::HWND hwnd) override;
    platform::LRESULT OnMove(platform::HWND hwnd, int x, int y) override;
    platform::LRESULT OnSize(platform::HWND hwnd, platform::WPARAM sizeType, int width, int height) override;
    platform::LRESULT OnGetMinMaxInfo(platform::HWND hwnd, platform::MINMAXINFO* info) override;
    platform::LRESULT OnEraseBkgnd(platform::HWND hwnd, platform::HDC dc) override { return 1; }

protected:
    bool IsSkinned() const { return (m_flags & kSkinned) != 0; }

    std::unique_ptr<platform::Bitmap> m_titleImage;
    std::unique_ptr<platform::Bitmap> m_centreImage;
    std::unique_ptr<platform::Bitmap> m_rightImage;
    int m_flags = 0;
    int m_explicitWidth = 0, m_explicitHeight = 0;
    bool m_collapsed = false;
    int m_captionHeight = 16;
    int m_expandedHeight = 0;
    int m_minTrackWidth = 0, m_minTrackHeight = 0;
    int m_x = 0, m_y = 0;
    int m_width = 0, m_height = 0;
    CWindow* m_owner = nullptr;
    CGDIPlusOffScreen m_offscreen;
};

// A copy of the whole image; null for none or a null image.
std::unique_ptr<platform::Bitmap> CloneBitmap(const platform::Bitmap* image);
