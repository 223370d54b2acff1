#pragma once
// Dialogs described in code and realised as Qt widgets: a template gives
// the dialog's size, title and font and its controls with their ids, texts,
// styles and rectangles in dialog units; the program registers templates
// under the names or numbers it opens them by.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paint/bitmap.h"
#include "platform/windows/window.h"

namespace platform {

struct DialogItemTemplate {
    std::u16string className; // u"BUTTON", u"EDIT", u"STATIC" or a registered window class
    int id = 0;
    std::u16string text;
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
};

struct DialogTemplate {
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units; the dialog opens centred on its owner
    std::u16string title;
    std::u16string fontName = u"MS Shell Dlg";
    int fontSize = 9; // points
    std::vector<DialogItemTemplate> items;
};

// Registers a template under a name or a MAKEINTRESOURCEW number; a second
// registration under the same key replaces the first.
void RegisterDialogTemplate(const char16_t* nameOrId, const DialogTemplate& tmpl);
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, const char16_t* nameOrId);

HWND CreateDialogIndirectParamW(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner, DLGPROC proc, LPARAM init);
HWND CreateDialogParamW(HINSTANCE instance, const char16_t* nameOrId, HWND owner, DLGPROC proc, LPARAM init);
// Runs the dialog modally; what EndDialog was given, or -1 when the
// template is missing or the dialog cannot be made.
INT_PTR DialogBoxParamW(HINSTANCE instance, const char16_t* nameOrId, HWND owner, DLGPROC proc, LPARAM init);
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner, DLGPROC proc, LPARAM init);
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcW(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
// Dialog keys (Enter, Esc) for a message meant for a modeless dialog;
// true when the dialog took it.
BOOL IsDialogMessageW(HWND dialog, MSG* msg);
// Dialog units to pixels of that dialog.
BOOL MapDialogRect(HWND dialog, RECT* rect);

BOOL SetDlgItemTextW(HWND dialog, int id, const char16_t* text);
UINT GetDlgItemTextW(HWND dialog, int id, char16_t* buffer, int capacity);

// List boxes ("LISTBOX"): LB_ADDSTRING takes the text as lParam (a
// const char16_t*) and, with LBS_SORT, keeps the entries sorted; LB_GETTEXT
// copies entry wParam into the buffer lParam (LB_GETTEXTLEN + 1 units).
constexpr DWORD LBS_SORT = 0x0002;
constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_GETITEMDATA = 0x0199;
constexpr UINT LB_SETITEMDATA = 0x019A;
constexpr UINT LB_SETITEMHEIGHT = 0x01A0; // lParam: pixels
constexpr UINT LB_GETITEMHEIGHT = 0x01A1;
constexpr LRESULT LB_ERR = -1;
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_OWNERDRAWFIXED = 0x0010;
constexpr DWORD LBS_HASSTRINGS = 0x0040;
constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;

// Owner-drawn list boxes (LBS_OWNERDRAWFIXED): every row of the item height
// is drawn by the parent, which gets WM_DRAWITEM with a DRAWITEMSTRUCT. The
// row's context (hDC) is drawn on through GraphicsOfDrawItem, in the list's
// client pixels, and answers GetDeviceCaps for the list's screen.
constexpr UINT ODT_LISTBOX = 2;
constexpr UINT ODA_DRAWENTIRE = 0x0001;
constexpr UINT ODA_SELECT = 0x0002;
constexpr UINT ODA_FOCUS = 0x0004;
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_FOCUS = 0x0010;
struct DRAWITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemAction = 0;
    UINT itemState = 0;
    HWND hwndItem = nullptr;
    HDC hDC = nullptr;
    RECT rcItem{0, 0, 0, 0};
    UINT_PTR itemData = 0;
};
// Drawing on an owner-drawn row's context; null for any other context.
std::unique_ptr<Graphics> GraphicsOfDrawItem(HDC dc);
// The desktop's colours of selected rows and of list backgrounds (0xAARRGGBB).
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
std::uint32_t SystemColorArgb(int index);

// Combo boxes ("COMBOBOX"): a drop-down list of texts; a pick sends
// CBN_SELCHANGE to the parent.
constexpr DWORD CBS_DROPDOWN = 0x0002;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr LRESULT CB_ERR = -1;
constexpr WORD CBN_SELCHANGE = 1;

// Drag lists: a list box made a drag list tells its parent, with the
// message RegisterWindowMessageW(DRAGLISTMSGSTRING) and a DRAGLISTINFO in
// lParam, when the user presses on an entry (DL_BEGINDRAG; a non-zero
// answer starts the drag), moves with the button held (DL_DRAGGING) and
// lets go (DL_DROPPED). The point is in screen pixels.
constexpr const char16_t* DRAGLISTMSGSTRING = u"commctrl_DragListMsg";
constexpr UINT DL_BEGINDRAG = 0x0485;
constexpr UINT DL_DRAGGING = 0x0486;
constexpr UINT DL_DROPPED = 0x0487;
constexpr UINT DL_CANCELDRAG = 0x0488;
struct DRAGLISTINFO {
    UINT uNotification = 0;
    HWND hWnd = nullptr;
    POINT ptCursor{0, 0};
};
BOOL MakeDragList(HWND list);
// The same number for the same name during the run (0xC000 and up).
UINT RegisterWindowMessageW(const char16_t* name);
// The entry under a screen point, -1 when none.
int LBItemFromPt(HWND list, POINT screen, BOOL autoScroll);

// Draws the bitmap into an open paint context (BeginPaint), at a client
// pixel rectangle; false when the context cannot draw.
bool DrawBitmapOnDc(HDC dc, const Bitmap& bitmap, int x, int y, int width, int height);

// List views in report view ("SysListView32"): rows of texts under titled
// columns. The selection mark is the selected row, -1 without one.
constexpr UINT LVM_GETITEMCOUNT = 0x1004;
constexpr UINT LVM_DELETEALLITEMS = 0x1009;
constexpr UINT LVM_GETSELECTIONMARK = 0x1042;
constexpr UINT LVM_SETSELECTIONMARK = 0x1043;
constexpr DWORD LVS_EX_GRIDLINES = 0x00000001;
constexpr DWORD LVS_EX_CHECKBOXES = 0x00000004;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;
void ListViewAddExtendedStyle(HWND list, DWORD style);
DWORD ListViewGetExtendedStyle(HWND list);
// The column's index, -1 when the window is no list view.
int ListViewInsertColumn(HWND list, int index, std::u16string_view title, int width);
// Sets a cell's text; rows up to `row` are added as needed.
bool ListViewSetItemText(HWND list, int row, int column, std::u16string_view text);
std::u16string ListViewGetItemText(HWND list, int row, int column);
std::u16string ListViewGetColumnTitle(HWND list, int column);
// With LVS_EX_CHECKBOXES every row has a check box, unticked when the row
// is added; false for a row that is not there.
bool ListViewGetCheckState(HWND list, int row);
void ListViewSetCheckState(HWND list, int row, bool checked);
// The row with the focus frame (the keyboard's current row, which need not
// be selected; a list that gets the focus shows its first row so), -1 for
// none. Setting it selects nothing.
int ListViewGetFocusedRow(HWND list);
void ListViewSetFocusedRow(HWND list, int row);
// The value kept with a row (0 for a row that is not there).
void ListViewSetItemData(HWND list, int row, LPARAM data);
LPARAM ListViewGetItemData(HWND list, int row);

// Button messages.
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;

} // namespace platform
