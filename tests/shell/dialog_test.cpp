// CDialog: modal runs, anchored layouts, the older per-control anchors,
// the dialog rectangle in the settings store and the control texts.
#include <gtest/gtest.h>

#include "core/io/registry_settings.h"
#include "platform/windows/dialog.h"
#include "shell/dialog.h"

using namespace platform;

namespace {

// Closes itself: the init handler writes a number into control 100 and presses OK, and the command
// handler reads the number back and puts the outcome into the end code. The template it runs on
// must therefore have a control 100.
class OkDialog : public CDialog {
public:
    OkDialog() : CDialog(GetModuleHandleW(nullptr)) {}
    int commands = 0;
    INT_PTR OnInitDialog(HWND hwnd, WPARAM, LPARAM) override
    {
        SetDlgItemFloat(hwnd, 100, u"%.2f", 3.14159f);
        // Posted and not sent, so the command is handled after the init handler has returned;
        // sent, it would end the dialog while it was still being set up.
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return 1;
    }
    LRESULT OnCommand(HWND hwnd, int id, HWND, UINT) override
    {
        // An edit control reports its changes as commands too, so other ids are passed over and
        // not counted.
        if (id == IDOK) {
            ++commands;
            bool ok = false;
            float v = GetDlgItemFloat(hwnd, 100, &ok);
            // "%.2f" turns 3.14159 into 3.14, which lies inside the limits. The code 314 thus
            // proves that the text was both written and read; a failed read ends with 1.
            EndDialog(hwnd, ok && v > 3.13f && v < 3.15f ? 314 : 1);
        }
        return 0;
    }
};

// A dialog made without a template run, so that tests can size it.
class TestDialog : public CDialog {
public:
    TestDialog() : CDialog(GetModuleHandleW(nullptr)) {}
    HWND Make(int width, int height)
    {
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION;
        // The object travels as the init parameter, which is how SharedDialogProc can tie the new
        // window to it. GetHandle(), used by the methods below, relies on that.
        HWND h = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &t, nullptr, &CDialog::SharedDialogProc,
                                            reinterpret_cast<LPARAM>(this));
        SetWindowPos(h, nullptr, 100, 100, width, height, SWP_NOZORDER);
        return h;
    }
    // Takes two corners in the dialog's client coordinates. Make must have run, as the dialog's
    // window is the parent; for a child window the menu argument carries the control id.
    HWND Control(int id, RECT r)
    {
        return CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, GetHandle(), reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)),
                               nullptr, nullptr);
    }
    // The size set is that of the whole window; in these tests the client area comes out equal to
    // it, as MinimumTrackingSizeHoldsOnceShown reads back.
    void SetClientSize(int w, int h) { SetWindowPos(GetHandle(), nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER); }
};

RECT RectOf(HWND dialog, int id)
{
    RECT r, d;
    // Both rectangles are in screen coordinates, so taking off the dialog's corner makes the
    // result independent of where the dialog stands.
    GetWindowRect(GetDlgItem(dialog, id), &r);
    GetWindowRect(dialog, &d);
    return RECT{r.left - d.left, r.top - d.top, r.right - d.left, r.bottom - d.top};
}

class CDialogTest : public ::testing::Test {};

} // namespace

TEST_F(CDialogTest, ModalRunReturnsTheEndCode)
{
    DialogTemplate t;
    t.cx = 160;
    t.cy = 60;
    t.items.push_back({u"EDIT", 100, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 8, 8, 60, 12});
    t.items.push_back({u"BUTTON", IDOK, u"OK", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 8, 30, 40, 14});
    // The template has to be known under its number before DoModal looks it up; a name that was
    // never registered gives -1, as the second dialog shows.
    RegisterDialogTemplate(MAKEINTRESOURCEW(7101), t);
    OkDialog dlg;
    EXPECT_EQ(dlg.DoModal(nullptr, MAKEINTRESOURCEW(7101)), 314);
    EXPECT_EQ(dlg.commands, 1);
    EXPECT_EQ(dlg.GetHandle(), nullptr) << "the window is gone after the run";
    OkDialog missing;
    EXPECT_EQ(missing.DoModal(nullptr, u"NO_SUCH_DIALOG"), -1);
}

TEST_F(CDialogTest, AnchorModes)
{
    struct Case {
        const char* what;
        int l, t, r, b;
        RECT want; // after growing the client from 400 x 300 to 500 x 360
    } cases[] = {
        {"right edge keeps its distance", 1, 1, 3, 1, RECT{10, 10, 210, 31}},
        {"all scale", 2, 2, 2, 2, RECT{12, 12, 138, 37}},
        {"mode 0 keeps the width as the left edge moves", 3, 1, 0, 0, RECT{110, 10, 210, 31}},
        {"all stay: one pixel more than the difference", 1, 1, 1, 1, RECT{10, 10, 111, 31}},
        {"scaled distance from the far edge", 4, 4, 4, 4, RECT{12, 12, 137, 37}},
    };
    // A new dialog for each row, since the anchors are worked out from the size at Attach, 400 x
    // 300, which must come before the resize. With mode 3 the right edge 110 is 290 from the far
    // side, and 500 - 290 = 210.
    for (const Case& c : cases) {
        TestDialog dlg;
        HWND h = dlg.Make(400, 300);
        ASSERT_TRUE(h);
        dlg.Control(50, RECT{10, 10, 110, 30});
        CDialogLayout layout;
        layout.Attach(&dlg);
        layout.AddControl(50, c.l, c.t, c.r, c.b);
        layout.AddControl(51, 1, 1, 1, 1); // no such control: remembered, never moved
        dlg.SetClientSize(500, 360);
        layout.Relayout();
        RECT got = RectOf(h, 50);
        RECT want = c.want;
        // True for the all-stay row alone: its 100 x 20 control comes out as 101 x 21.
        if (c.r == 1 && c.l == 1) {
            EXPECT_EQ(got.right - got.left, 101) << c.what;
            EXPECT_EQ(got.bottom - got.top, 21) << c.what;
        }
        // The window is one pixel larger than the computed rectangle.
        RECT computed;
        ASSERT_TRUE(layout.GetControlRect(50, &computed));
        EXPECT_EQ(got.left, want.left) << c.what;
        EXPECT_EQ(got.top, want.top) << c.what;
        EXPECT_EQ(computed.right, got.right - 1) << c.what;
        // The all-scale row is left out, its right edge falling on a half: 110 * 500 / 400 =
        // 137.5.
        if (c.l != 2) {
            // Rows with right mode 1 list the edge with the extra pixel already in it, the others
            // without, so 210 in the first row means a window edge at 211.
            EXPECT_EQ(got.right, want.right + (c.r == 1 ? 0 : 1)) << c.what;
        }
        // Control 51 was added and has a computed rectangle even without a window; 52 was never
        // added and has none.
        EXPECT_TRUE(layout.GetControlRect(51, &computed));
        EXPECT_FALSE(layout.GetControlRect(52, &computed));
        EXPECT_EQ(layout.GetInitialWidth(), 400);
        EXPECT_EQ(layout.GetInitialHeight(), 300);
    }
}

TEST_F(CDialogTest, AnchorModesScaleExactly)
{
    TestDialog dlg;
    HWND h = dlg.Make(400, 300);
    dlg.Control(60, RECT{100, 60, 200, 90});
    CDialogLayout layout;
    layout.Attach(&dlg);
    layout.AddControl(60, 2, 2, 4, 4);
    // Both sides double, so no rounding hides an error. The right edge was 200 from the far side
    // and is now 400 from it: 800 - 400 = 400; the bottom is 600 - 420 = 180.
    dlg.SetClientSize(800, 600);
    layout.Relayout();
    RECT r;
    layout.GetControlRect(60, &r);
    // left/top x2; right/bottom: far edge minus the doubled distance.
    EXPECT_EQ(r, (RECT{200, 120, 800 - 200 * 2, 600 - 210 * 2}));
    CDialogLayout empty;
    empty.Relayout(); // before Attach: nothing
    (void)h;
}

TEST_F(CDialogTest, OlderAnchorsMoveAndGrowButNeverShrink)
{
    TestDialog dlg;
    HWND h = dlg.Make(400, 300);
    dlg.Control(IDOK, RECT{300, 250, 380, 280});
    dlg.Control(70, RECT{10, 10, 200, 200});
    // Add takes the address of the head, so the chain can start from null. The test owns the chain
    // and frees it at the end.
    CLinkTree* list = nullptr;
    CControlePos::Add(&list, &dlg, IDOK, 0x2, 0x10, 0x8, 0x20, false);
    CControlePos::Add(&list, &dlg, 70, 0x1, 0x102, 0x4, 0x208, false);
    dlg.SetClientSize(460, 340);
    CControlePos::RelayoutAll(list, true);
    // The client grew by 60 and 40: the button moves by that, while control 70 keeps its corner
    // and grows by it.
    EXPECT_EQ(RectOf(h, IDOK), (RECT{360, 290, 440, 320}));
    EXPECT_EQ(RectOf(h, 70), (RECT{10, 10, 260, 240}));
    dlg.SetClientSize(300, 200);
    CControlePos::MoveAll(list);
    // The client is now 100 smaller each way than at creation, which would leave this control 100
    // x 100; it stops at its first size, while the button still moves in by 100.
    EXPECT_EQ(RectOf(h, 70), (RECT{10, 10, 200, 200})) << "never smaller than at creation";
    EXPECT_EQ(RectOf(h, IDOK), (RECT{200, 150, 280, 180}));
    CLinkTree::DeleteChain(list);
}

TEST_F(CDialogTest, FloatTextTable)
{
    struct Case {
        const char16_t* text;
        float value;
        bool ok;
    } cases[] = {
        {u"12.5", 12.5f, true}, {u"12.5x", 12.5f, false}, {u"", 0.0f, false},
        {u"  ", 0.0f, false},   {u"1e999", 0.0f, false},  {u"-3", -3.0f, true},
        {u"abc", 0.0f, false},  {u"１２", 0.0f, false},   {u"nan", 0.0f, false},
    };
    TestDialog dlg;
    HWND h = dlg.Make(200, 100);
    CreateWindowExW(0, u"EDIT", u"", WS_CHILD, 0, 0, 100, 20, h, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(9)),
                    nullptr, nullptr);
    for (const Case& c : cases) {
        SetDlgItemTextW(h, 9, c.text);
        // Starts as true, so the rows that expect false pass only if the call really writes it.
        bool ok = true;
        float v = GetDlgItemFloat(h, 9, &ok);
        EXPECT_EQ(ok, c.ok) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        // A refused text with 0 in the table has its value left unchecked. "12.5x" is refused too,
        // but the number read before the stray letter must still come back.
        if (c.ok || c.value != 0.0f) {
            EXPECT_FLOAT_EQ(v, c.value);
        }
    }
    SetDlgItemFloat(h, 9, u"%.3f", 2.5f);
    std::u16string s;
    EXPECT_EQ(GetDlgItemString(h, 9, s), 5);
    EXPECT_EQ(s, u"2.500");
    SetDlgItemTextW(h, 9, u"");
    // The old content shows that an empty control clears the string and does not just leave it
    // alone.
    s = u"old";
    EXPECT_EQ(GetDlgItemString(h, 9, s), 0);
    EXPECT_TRUE(s.empty());
}

TEST_F(CDialogTest, WindowRectKeptUnderItsPrefix)
{
    // A made-up screen, so the restored place does not depend on the machine. It is shared state
    // and has to be cleared at the end for the tests that follow.
    SetScreensForTesting({TestScreen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96}});
    {
        TestDialog dlg;
        dlg.Make(300, 200);
        MoveWindow(dlg.GetHandle(), 40, 50, 320, 240, FALSE);
        dlg.SaveWindowRect(u"DLGTEST");
    }
    // The settings hold a width and not a right edge: 320, which from x 40 gives the 360 expected
    // below.
    EXPECT_EQ(RegReadDword(kProgramSubKey, u"DLGTEST_dx", 0), 320u);
    TestDialog again;
    HWND h = again.Make(100, 100);
    again.LoadWindowRect(u"DLGTEST");
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (RECT{40, 50, 360, 290}));

    // A width of 0 counts as nothing saved, even beside a usable height of 300.
    RegWriteDword(kProgramSubKey, u"DLGZERO_dx", 0);
    RegWriteDword(kProgramSubKey, u"DLGZERO_dy", 300);
    TestDialog zero;
    HWND z = zero.Make(100, 100);
    RECT before;
    GetWindowRect(z, &before);
    zero.LoadWindowRect(u"DLGZERO");
    GetWindowRect(z, &r);
    EXPECT_EQ(r, before) << "no saved width: where the template put it";
    ClearScreensForTesting();
}

TEST_F(CDialogTest, EmptyModelessTableTakesNothing)
{
    MSG m;
    m.message = WM_KEYDOWN;
    // Enter is a key a dialog would take for its default button; with no modeless dialog open it
    // must be left to the caller's message loop.
    m.wParam = 0x0D;
    EXPECT_FALSE(IsModelessDialogMessage(&m));
}

namespace {

// A resizable dialog as the program's dialogs are: its layout's initial
// size is the smallest it may become.
class ResizableDialog : public TestDialog {
public:
    CDialogLayout layout;
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_GETMINMAXINFO) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            // The layout is asked at the time of the message, so the limit is whatever size Attach
            // recorded.
            info->ptMinTrackSize = POINT{layout.GetInitialWidth(), layout.GetInitialHeight()};
            return TRUE;
        }
        // Everything else must go on to the base class, or the init and command handlers would no
        // longer be reached.
        return CDialog::DialogProc(hwnd, msg, wParam, lParam);
    }
};

} // namespace

TEST_F(CDialogTest, MinimumTrackingSizeHoldsOnceShown)
{
    ResizableDialog dlg;
    HWND h = dlg.Make(300, 200);
    // Attached after Make has set the size, so 300 x 200 becomes the minimum. The request for 100
    // x 100 is held at that, and 400 x 250 lies above it and passes.
    dlg.layout.Attach(&dlg);
    ShowWindow(h, SW_SHOW);
    dlg.SetClientSize(100, 100);
    RECT r;
    GetClientRect(h, &r);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.bottom, 200);
    dlg.SetClientSize(400, 250);
    GetClientRect(h, &r);
    EXPECT_EQ(r.right, 400);
}
