#pragma once
// The tree window: the child window inside a palette that shows a tree of
// layers, groups or parts. The tree's rows and mouse behaviour belong to its
// controller; the window owns the scroll bars, paints the background and
// lets the controller draw through its off-screen buffer, hands the mouse
// on, turns the wheel and the scroll bar into scrolling and shows the three
// context menus of the tree.
#include <memory>

#include "core/base/result.h"
#include "layout/document/tree_controller.h"
#include "platform/paint/bitmap.h"
#include "shell/gdiplus_offscreen.h"
#include "shell/window.h"

class CPopupMenu;

class CWindowTree : public CWindow, public CTreeHostWindow {
public:
    explicit CWindowTree(platform::HINSTANCE instance);
    ~CWindowTree() override;

    virtual CTreeController* GetController() { return m_controller; }

    // 0, or E_FAIL without owner or class name. The window covers the
    // owner's client area until it is placed.
    HRESULT Create(CWindow* owner, const char16_t* className);
    // PNG resource numbers of the images (0 = none), loaded on the first
    // paint that needs them.
    void SetExpandImages(int collapsed, int expanded);
    void SetLockImages(int unlocked, int locked);
    void SetVisibilityImages(int shown, int hidden);
    void SetLeafTagImages(int leaf, int tag);
    void SetPaletteImage(int palette);
    void SetController(CTreeController* controller);
    void DetachController();
    // Left, top, and the size right - left - 1 by bottom - top - 1.
    void Place(const platform::RECT& rect);
    void UpdateScrollBar();
    void ReleaseImages();
    // The frame clears it while its tools are disabled.
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsInputEnabled() const { return m_enabled; }
    bool HasPainted() const { return m_offscreen.GetGraphics() != nullptr; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetX() const { return m_x; }
    int GetY() const { return m_y; }
    CPopupMenu* GetMenu(int menuId) const;

    // Context-menu commands with the node id the menu carried.
    void OnTreeCommand(int id, platform::LPARAM context);

    // CWindow
    platform::LRESULT WindowProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    int OnCreate(platform::HWND hwnd, platform::CREATESTRUCTW* create, platform::WPARAM wParam) override;
    platform::LRESULT OnDestroy(platform::HWND hwnd) override;
    platform::LRESULT OnPaint(platform::HWND hwnd) override;
    platform::LRESULT OnSize(platform::HWND hwnd, platform::WPARAM sizeType, int width, int height) override;
    platform::LRESULT OnEraseBkgnd(platform::HWND hwnd, platform::HDC dc) override { return 1; }
    void OnLButtonDown(platform::HWND hwnd, bool doubleClick, int x, int y, platform::UINT keys) override;
    void OnLButtonUp(platform::HWND hwnd, int x, int y, platform::UINT keys) override;
    void OnRButtonDown(platform::HWND hwnd, bool doubleClick, int x, int y, platform::UINT keys) override;
    void OnRButtonUp(platform::HWND hwnd, int x, int y, platform::UINT keys) override;
    void OnMButtonDown(platform::HWND hwnd, bool doubleClick, int x, int y, platform::UINT keys) override {}
    void OnMButtonUp(platform::HWND hwnd, int x, int y, platform::UINT keys) override;
    platform::LRESULT OnMouseMove(platform::HWND hwnd, int x, int y, platform::UINT keys) override;
    platform::LRESULT OnMouseWheel(platform::HWND hwnd, int x, int y, int delta, platform::UINT keys) override;

    // CTreeHostWindow
    void RefreshTree(CTreeController& tree) override;
    float GetTreeDpi() override;
    void GetTreeClientSize(int& width, int& height) override;
    void CaptureTreeMouse(bool capture) override;
    void TreeClientToScreen(int& x, int& y) override;
    bool ChooseTreeColour(std::uint32_t& colour) override;

    // The image slots, in the order of the draw context.
    enum Image { kCollapsed, kExpanded, kUnlocked, kLocked, kShown, kHidden, kLeaf, kTag, kPalette, kImageCount };

protected:
    // Mouse input reaches the controller only after the first paint, while
    // enabled and with a controller.
    bool AcceptsInput() const { return HasPainted() && m_enabled && m_controller; }
    void OnVScroll(int code, int position);
    void LoadImages();

    CWindow* m_owner = nullptr;
    int m_width = 0, m_height = 0;
    int m_x = 0, m_y = 0;
    std::unique_ptr<CPopupMenu> m_leafMenu;
    std::unique_ptr<CPopupMenu> m_folderMenu;
    std::unique_ptr<CPopupMenu> m_emptyMenu;
    bool m_enabled = true;
    CTreeController* m_controller = nullptr;
    int m_imageIds[kImageCount] = {};
    std::unique_ptr<platform::Bitmap> m_images[kImageCount];
    CGDIPlusOffScreen m_offscreen;
};
