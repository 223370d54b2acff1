#pragma once
// The owner-drawn context menu: a top-most popup listing items with
// optional icons; the item under the pointer is highlighted, and releasing
// a button over a command posts that command to the owner and hides the
// menu. Esc and a press outside the menu close it without a command, and so
// does its owner's Close (the menu never takes the keyboard, and a display
// may not let it hold the mouse: the window with the keyboard or the press
// closes it). Its metrics are pixels at every DPI (icons excepted).
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/popup_menu_item.h"
#include "shell/gdiplus_offscreen.h"
#include "shell/window.h"

class CPopupMenu : public CWindow {
public:
    explicit CPopupMenu(platform::HINSTANCE instance);
    ~CPopupMenu() override;

    platform::LRESULT WindowProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    platform::LRESULT OnNcRButtonUp(platform::HWND hwnd, int x, int y, int hitTest) override;
    platform::LRESULT OnDestroy(platform::HWND hwnd) override;
    platform::LRESULT OnPaint(platform::HWND hwnd) override;
    int OnRButtonUpAt(platform::HWND hwnd, float x, float y, platform::UINT keys) override;
    int OnMouseMoveAt(platform::HWND hwnd, float x, float y, platform::UINT keys) override;
    platform::LRESULT OnActivate(platform::HWND hwnd, int state, platform::HWND other,
                                 platform::BOOL minimized) override;

    void Create(int menuId, CWindow* owner, const PopupMenuItem* items);
    void Popup(int x, int y, int context);
    // Shown on the screen.
    bool IsOpen() const;
    // Hides the menu and lets the mouse go; no command is posted.
    void Close();
    void Place(int x, int y);
    int RowAt(float y);
    void Draw(platform::Graphics& g);

    int GetX() const { return m_x; }
    int GetY() const { return m_y; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetHoverIndex() const { return m_hover; }
    int GetItemCount() const { return static_cast<int>(m_items.size()); }

    static constexpr int kMargin = 4;
    static constexpr int kRowGap = 8;
    static constexpr int kTextHeight = 12;
    // Pixels the release of the opening click may lie from where the menu
    // was asked to open.
    static constexpr float kOpeningSlop = 4.0f;

private:
    struct Item {
        PopupMenuItem entry;
        std::unique_ptr<platform::Bitmap> icon;
    };
    void ReleaseIcons();
    // The hover index for a pointer position in 96-dpi units.
    int HoverAt(float x, float y);
    // A press at client pixels: outside the menu it closes the menu.
    void OnButtonPress(int x, int y);

    int m_menuId = 0;
    CWindow* m_owner = nullptr;
    int m_context = 0;
    // Where Popup was asked to open the menu (screen pixels), and whether
    // the release of the click that opened it is still to come.
    int m_openX = 0, m_openY = 0;
    bool m_awaitingOpeningRelease = false;
    int m_x = 0, m_y = 0;
    int m_width = 0, m_height = 0;
    int m_hover = -1;
    std::vector<Item> m_items;
    CGDIPlusOffScreen m_offscreen;
};
