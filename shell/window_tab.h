#pragma once
// The tab strip above the document window: one 160-unit tab per document
// view in its first row, a status line (the active view's position, zoom
// and layout name, or a message for a few seconds) in its second. A click
// on a tab makes its view current, a click on the tab's icon closes the
// view, the right button lists every tab in a menu. The frame hears of
// each change through its private messages, sent (not posted), so that it
// can delete views and documents inside the strip's handler. Drawn in
// 96-dpi units.
//
// Index
//   [SECTION] CTabList
//   [SECTION] CWindowTab: window operations
//   [SECTION] CWindowTab: what the frame calls
//   [SECTION] CWindowTab: selection, closing, drawing
//   [SECTION] Members
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/base/popup_menu_item.h"
#include "core/base/result.h"
#include "shell/gdiplus_offscreen.h"
#include "shell/popup_menu.h"
#include "shell/window.h"

// [SECTION] CTabList
// One tab: one view of one document.
struct CTabList {
    int serial = 0;
    int documentId = 0;
    int viewId = 0;
    std::u16string documentName;
    bool iconFlag = false; // the second picture of the icon pair (the layout has undo steps)
    bool modified = false; // "*" before the title
    double viewX = 0.0, viewZ = 0.0;
    double zoom = 1.0;
    int duplicate = 0; // 0 for a document's first tab, then 2, 3, ...
    std::u16string title;
};

class CWindowTab : public CWindow {
public:
    static constexpr int kTabWidth = 160;
    static constexpr int kStripHeight = 40;
    static constexpr int kMaxText = 259;
    static constexpr int kMaxMenuItems = 24;
    static constexpr platform::UINT_PTR kTimerMessage = 100;
    static constexpr int kMenuId = 100;
    // The frame's private messages (sent).
    static constexpr platform::UINT kMsgSelected = 0x8385;
    static constexpr platform::UINT kMsgClosed = 0x8386;
    static constexpr platform::UINT kMsgConfirmLastTab = 0x83A1;

    explicit CWindowTab(platform::HINSTANCE instance);
    ~CWindowTab() override;

    // [SECTION] CWindowTab: window operations
    platform::LRESULT WindowProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    void OnLButtonDown(platform::HWND hwnd, bool doubleClick, int x, int y, platform::UINT keys) override;
    void OnLButtonUp(platform::HWND hwnd, int x, int y, platform::UINT keys) override;
    void OnRButtonDown(platform::HWND hwnd, bool doubleClick, int x, int y, platform::UINT keys) override;
    platform::LRESULT OnMouseMove(platform::HWND hwnd, int x, int y, platform::UINT keys) override;
    platform::LRESULT OnDestroy(platform::HWND hwnd) override;
    platform::LRESULT OnPaint(platform::HWND hwnd) override;
    platform::LRESULT OnSize(platform::HWND hwnd, platform::WPARAM sizeType, int width, int height) override;
    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;

    // [SECTION] CWindowTab: what the frame calls
    // E_FAIL without owner or class name. The four icons are PNG resources
    // by number: normal, flagged, hovered, hovered and flagged.
    HRESULT Create(CWindow* owner, const char16_t* className, int normalIcon, int flaggedIcon, int hotIcon,
                   int hotFlaggedIcon);
    // Along the top of the rectangle (owner's client pixels), as wide as it
    // and 40 units high.
    void Place(const platform::RECT& rect);
    // A new tab right after the active one, selected.
    void AddTab(int documentId, int viewId, double viewX, double viewZ, double zoom, const std::u16string& name,
                const std::u16string& title);
    void SetTabTitle(int documentId, const std::u16string& text);
    void SetDocumentName(int documentId, const std::u16string& text);
    void SetModified(int documentId, bool modified);
    void SetUndoIcon(int documentId, bool on);
    void SetViewState(int documentId, double viewX, double viewZ, double zoom);
    // The text replaces the status line for the given time.
    void ShowMessage(const std::u16string& text, float seconds);
    void ClearStatus();
    void RemoveDocumentTabs(int documentId);
    void UpdateStatus();

    // The text a tab shows: "*", the title, "#n" of a further view.
    static std::u16string TabText(const CTabList& tab);
    // The tab (and whether its icon) under a client point in pixels.
    CTabList* HitTest(int x, int y, bool* onIcon);
    int GetTabCount() const { return static_cast<int>(m_tabs.size()); }
    CTabList* GetTab(int index) const;
    CTabList* FindTabOfView(int viewId) const;
    CTabList* GetActiveTab() const { return m_active; }
    CTabList* GetHotTab() const { return m_hot; }
    CTabList* GetIconHotTab() const { return m_iconHot; }
    int GetScrollOffset() const { return m_scroll; }
    const std::u16string& GetStatusText() const { return m_status; }
    const std::u16string& GetMessage() const { return m_message; }
    CPopupMenu* GetTabMenu() const { return m_menu.get(); }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // Draws the strip into the graphics (96-dpi units) of a surface
    // `unitWidth` units wide.
    void Draw(platform::Graphics& g, float unitWidth);

    // [SECTION] CWindowTab: selection, closing, drawing
    void SelectTab(CTabList* tab, int viewId, CTabList* excluded);
    void CloseTab(CTabList* tab);
    void NumberDuplicates();

private:
    int IndexOf(const CTabList* tab) const;
    CTabList* Next(const CTabList* tab) const;
    CTabList* Prev(const CTabList* tab) const;
    void DeleteTab(CTabList* tab);
    void ScrollIntoView();
    void SelectFromMenu(int viewId);
    void NotifySelected();
    // The strip's width in 96-dpi units, against which tab edges are tested.
    float UnitWidth() const;
    float Scale() const;
    void DrawTabs(platform::Graphics& g, float unitWidth);
    void DrawStatusRow(platform::Graphics& g, float unitWidth);

    // [SECTION] Members
    CWindow* m_owner = nullptr;
    int m_width = 0, m_height = 0;
    int m_x = 0, m_y = 0;
    std::vector<std::unique_ptr<CTabList>> m_tabs; // display order
    CTabList* m_active = nullptr;
    CTabList* m_hot = nullptr;
    CTabList* m_iconHot = nullptr;
    int m_scroll = 0; // x of the first tab, 0 or less
    std::u16string m_status;
    std::u16string m_message;
    std::uint32_t m_background = 0, m_activeColour = 0, m_normalColour = 0, m_textColour = 0, m_hotColour = 0;
    // Normal pair (first, second), hovered pair (first, second).
    std::array<std::unique_ptr<platform::Bitmap>, 4> m_icons;
    std::unique_ptr<CPopupMenu> m_menu;
    std::array<PopupMenuItem, 64> m_menuItems{};
    // The menu's texts: the menu keeps pointers to them, so they outlive
    // the tabs they were copied from.
    std::vector<std::u16string> m_menuTexts;
    CGDIPlusOffScreen m_offscreen;
};

// A colour in floats (R, G, B) as an opaque colour of 8-bit components,
// each int(value * 255).
std::uint32_t OpaqueColour(float r, float g, float b);
