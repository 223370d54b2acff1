#pragma once
// Menus of top-level windows: a menu bar of popup menus with command items
// and separators, addressed by handles. A menu is built from a template the
// program registers under its resource number, or item by item. Choosing
// an enabled item posts WM_COMMAND with its id to the window that shows the
// bar. Texts use "&" for the mnemonic as the program writes them.
//
// A window that shows a bar keeps its client area below it: GetClientRect
// of such a window starts at the bar's bottom edge.
#include <string>
#include <vector>

#include "platform/windows/window.h"

namespace platform {

// Item flags with their Windows values.
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;

// A menu as a template describes it: popups hold their items.
struct MenuItemTemplate {
    std::u16string text; // empty with id 0: a separator
    UINT id = 0;
    UINT flags = 0;                      // MF_GRAYED, MF_CHECKED
    std::vector<MenuItemTemplate> items; // non-empty: a popup
    static MenuItemTemplate Separator() { return MenuItemTemplate{}; }
};
using MenuTemplate = std::vector<MenuItemTemplate>;

// Registers a template under a MAKEINTRESOURCEW number; a second
// registration replaces the first.
void RegisterMenuTemplate(const char16_t* nameOrId, const MenuTemplate& tmpl);
// A new menu bar built from the registered template; null without one.
HMENU LoadMenuW(HINSTANCE instance, const char16_t* nameOrId);

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu with its popups; a menu shown by a window must be
// taken off it first (SetMenu(hwnd, nullptr)).
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// MF_STRING (with MF_GRAYED/MF_CHECKED), MF_SEPARATOR, or MF_POPUP with the
// popup's handle as `idOrPopup`.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, const char16_t* text);
// The item by command id (searched through the popups) or by position
// (MF_BYPOSITION) gets a new text and flags; a popup keeps its popup.
BOOL ModifyMenuW(HMENU menu, UINT item, UINT flags, UINT_PTR idOrPopup, const char16_t* text);
// MF_ENABLED or MF_GRAYED for the item; the previous state, or -1 when
// there is no such item.
int EnableMenuItem(HMENU menu, UINT item, UINT flags);
// The item's flags (MF_GRAYED, MF_CHECKED, MF_SEPARATOR, MF_POPUP), or
// 0xFFFFFFFF when there is no such item.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
// The command id at the position; 0 for a separator, -1 for a popup or none.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// The item's text; its length.
int GetMenuStringW(HMENU menu, UINT item, char16_t* buffer, int capacity, UINT flags);
// Shows the changes of the window's menu bar.
BOOL DrawMenuBar(HWND hwnd);

// Tests: chooses the item of the window's menu bar as the user would. False
// (and nothing posted) when the bar has no such item or it is greyed.
bool ChooseMenuItemForTesting(HWND hwnd, UINT id);

} // namespace platform
