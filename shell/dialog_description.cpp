// Dialog templates described as data, and running a described dialog
// (dialog_description.h).
#include "shell/dialog_description.h"

#include <utility>

#include "shell/dialog.h"

using namespace platform;

DialogItemTemplate OkButton(int x, int y, int cx, std::u16string text)
{
    // The default style makes the Enter key press this button. The height is fixed at 15 dialog
    // units.
    return {u"BUTTON", IDOK, std::move(text), kDialogControlStyle | BS_DEFPUSHBUTTON, 0, x, y, cx, 15};
}

DialogItemTemplate CancelButton(int x, int y, int cx, std::u16string text)
{
    // Escape sends IDCANCEL as well, so the key and the button reach OnCommand with the same id.
    return {u"BUTTON", IDCANCEL, std::move(text), kDialogControlStyle, 0, x, y, cx, 15};
}

DialogTemplate MakeDialogTemplate(const DialogDescription& description)
{
    DialogTemplate t;
    // Replaces the template's style as a whole; a fixed-size dialog keeps the style DialogTemplate
    // starts with.
    if (description.resizable)
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
    t.cx = description.cx;
    t.cy = description.cy;
    t.title = description.title;
    t.fontName = description.fontName;
    t.items = description.items;
    return t;
}

void RegisterDescribedDialog(const DialogDescription& description)
{
    // MAKEINTRESOURCEW keeps the low 16 bits, so numbers must stay below 65536: 65537 would name
    // template 1.
    const char16_t* name = MAKEINTRESOURCEW(description.number);
    // The first registration of a number wins. Later changes to a description have no effect, and
    // two dialogs must not share a number.
    if (!FindDialogTemplate(nullptr, name))
        RegisterDialogTemplate(name, MakeDialogTemplate(description));
}

INT_PTR RunDescribedDialog(CDialog& dialog, HWND owner, const DialogDescription& description)
{
    // Must come before DoModal, which gets just the number and needs a template registered under
    // it.
    RegisterDescribedDialog(description);
    return dialog.DoModal(owner, MAKEINTRESOURCEW(description.number));
}
