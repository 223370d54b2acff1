#pragma once
// Dialogs described in code and realised as Qt widgets: a template gives
// the dialog's size, title and font and its controls with their ids, texts,
// styles and rectangles in dialog units; the program registers templates
// under the names or numbers it opens them by.
#include <string>
#include <vector>

#include "platform/window.h"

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

// Button messages.
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;

} // namespace platform
