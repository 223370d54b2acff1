#pragma once
// A dialog's template as data: its size, title and controls, with the
// control styles and the OK and cancel buttons the shell's small dialogs
// share. A described dialog registers its template under its number the
// first time it opens.
#include <string>
#include <vector>

#include "platform/windows/dialog.h"

class CDialog;

// A control the tab key stops at, and one it passes over (labels, read-only
// views).
constexpr platform::DWORD kDialogControlStyle = platform::WS_CHILD | platform::WS_VISIBLE | platform::WS_TABSTOP;
constexpr platform::DWORD kDialogChildStyle = platform::WS_CHILD | platform::WS_VISIBLE;
constexpr platform::DWORD kDialogEtchedLine = 0x10; // SS_ETCHEDHORZ

struct DialogDescription {
    int number = 0; // the template's MAKEINTRESOURCEW number
    int cx = 0;     // dialog units
    int cy = 0;
    std::u16string title; // empty: the dialog sets its caption itself
    std::vector<platform::DialogItemTemplate> items;
    bool resizable = false; // a sizing frame instead of the fixed modal one
    std::u16string fontName = u"MS UI Gothic";
};

platform::DialogItemTemplate OkButton(int x, int y, int cx = 50, std::u16string text = u"OK");
platform::DialogItemTemplate CancelButton(int x, int y, int cx = 50, std::u16string text = u"キャンセル");

platform::DialogTemplate MakeDialogTemplate(const DialogDescription& description);
// Registers the described template under its number unless a template is
// registered there already.
void RegisterDescribedDialog(const DialogDescription& description);
// Registers the template (once) and runs the dialog modally: what EndDialog
// was given, or -1 when the dialog cannot be made.
platform::INT_PTR RunDescribedDialog(CDialog& dialog, platform::HWND owner, const DialogDescription& description);
