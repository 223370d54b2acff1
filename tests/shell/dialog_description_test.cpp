// Dialogs described as data: the template a description makes (frame,
// font, the shared OK and cancel buttons) and a described dialog that
// registers its template on its first run only.
#include "shell/dialog_description.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/windows/dialog.h"
#include "shell/dialog.h"

using namespace platform;

namespace {

// Ends with the button pressed, as the shell's small dialogs do.
class ButtonDialog : public CDialog {
public:
    using CDialog::CDialog;
    LRESULT OnCommand(HWND hwnd, int id, HWND, UINT) override
    {
        EndDialog(hwnd, id);
        return 0;
    }
};

const DialogDescription kOnce{
    .number = 9301, .cx = 120, .cy = 60, .title = u"一度だけ", .items = {OkButton(10, 40), CancelButton(64, 40)}};

} // namespace

TEST(DialogDescription, MakesTheTemplateOfItsFrameFontAndButtons)
{
    const DialogDescription fixed{
        .cx = 200, .cy = 100, .title = u"題名", .items = {OkButton(10, 80), CancelButton(70, 80, 60, u"やめる")}};
    const DialogTemplate t = MakeDialogTemplate(fixed);
    EXPECT_EQ(t.style, DialogTemplate{}.style); // the fixed modal frame
    EXPECT_EQ(t.cx, 200);
    EXPECT_EQ(t.cy, 100);
    EXPECT_EQ(t.title, u"題名");
    EXPECT_EQ(t.fontName, u"MS UI Gothic");
    ASSERT_EQ(t.items.size(), 2u);
    const DialogItemTemplate& ok = t.items[0];
    EXPECT_EQ(ok.className, u"BUTTON");
    EXPECT_EQ(ok.id, IDOK);
    EXPECT_EQ(ok.text, u"OK");
    EXPECT_EQ(ok.style, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON);
    EXPECT_EQ(ok.x, 10);
    EXPECT_EQ(ok.cx, 50);
    EXPECT_EQ(ok.cy, 15);
    const DialogItemTemplate& cancel = t.items[1];
    EXPECT_EQ(cancel.id, IDCANCEL);
    EXPECT_EQ(cancel.text, u"やめる");
    EXPECT_EQ(cancel.style, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    EXPECT_EQ(cancel.cx, 60);

    DialogDescription resizable = fixed;
    resizable.resizable = true;
    resizable.fontName = u"MS Shell Dlg";
    const DialogTemplate r = MakeDialogTemplate(resizable);
    EXPECT_EQ(r.style, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME);
    EXPECT_EQ(r.fontName, u"MS Shell Dlg");
}

TEST(DialogDescription, RegistersItsTemplateOnTheFirstRunOnly)
{
    std::u16string caption;
    int button = IDOK;
    SetDialogInitHookForTesting([&](CDialog&, HWND hwnd) {
        char16_t buffer[64] = {};
        GetWindowTextW(hwnd, buffer, 64);
        caption = buffer;
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    });
    ButtonDialog dialog(GetModuleHandleW(nullptr));
    EXPECT_EQ(RunDescribedDialog(dialog, nullptr, kOnce), IDOK);
    EXPECT_EQ(caption, u"一度だけ");
    // Another template put under the number meanwhile is not replaced.
    DialogTemplate other = MakeDialogTemplate(kOnce);
    other.title = u"別の";
    RegisterDialogTemplate(MAKEINTRESOURCEW(kOnce.number), other);
    button = IDCANCEL;
    EXPECT_EQ(RunDescribedDialog(dialog, nullptr, kOnce), IDCANCEL);
    EXPECT_EQ(caption, u"別の");
    SetDialogInitHookForTesting(nullptr);
}
