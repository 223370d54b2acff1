// On a real X display (Xvfb): a frame window with a ruler and an open popup
// menu, as the display composes them. The screenshot shows the ruler's
// ticks and the menu's rows where the drawing code puts them.
#include <gtest/gtest.h>

#include "platform/windows/window_testing.h"
#include "shell/popup_menu.h"
#include "shell/window_ruler.h"
#include "support/patience.h"
#include "support/test_windows.h"

using namespace platform;

namespace {

int Red(std::uint32_t p)
{
    return (p >> 16) & 0xFF;
}
int Green(std::uint32_t p)
{
    return (p >> 8) & 0xFF;
}
bool Dark(std::uint32_t p)
{
    return Red(p) < 160 && Green(p) < 160;
}

} // namespace

TEST(ShellDisplay, RulerAndPopupMenuOnScreen)
{
    kzr_test::FrameWindow frame;
    HWND f = frame.Make(0, 0, 800, 400);
    ASSERT_TRUE(f);
    ASSERT_EQ(GetDpiForWindow(f), 96u) << "the display test expects a 96-dpi screen";
    CWindowRuler ruler(GetModuleHandleW(nullptr));
    ASSERT_EQ(ruler.Create(&frame, u"testrlH", false), S_OK);
    ruler.Place(RECT{0, 0, 800, 18});
    ShowWindow(f, SW_SHOW);
    ruler.Show(SW_SHOW);

    const PopupMenuItem items[] = {
        {101, 1, u"全選択"}, {102, 1, u"削除"}, {0x7777, 3, u""}, {103, 1, u"プロパティ"}, {0, 0, nullptr},
    };
    CPopupMenu menu(GetModuleHandleW(nullptr));
    menu.Create(1, &frame, items);
    menu.Popup(300, 100, 0);
    ProcessEventsForTesting(100);
    // The pointer over the second row highlights it.
    SendMouseForTesting(menu.GetHandle(), TestMouse::Move, TestButton::None, POINT{20, 30}, 0);
    ASSERT_EQ(menu.GetHoverIndex(), 1);

    // The display maps and paints in its own time: look until both the
    // ruler and the highlighted row are there.
    TestImage shot;
    const int mx = menu.GetX(), my = menu.GetY();
    bool grabbed = false;
    kzr_test::WaitUntil(
        [&] {
            grabbed = GrabScreenForTesting(RECT{0, 0, 800, 400}, shot);
            return !grabbed || (shot.At(118, 12) == 0xFFFFFFFF && shot.At(mx + 5, my + 26) == 0xFFDCF0FA);
        },
        [] { ProcessEventsForTesting(100); });
    ASSERT_TRUE(grabbed);
    ASSERT_EQ(shot.width, 800);

    // Ruler: white major ticks every 100 units from x 18, grey between.
    const std::uint32_t white = 0xFFFFFFFF, rulerGrey = 0xFFB2B2B2;
    for (int i = 0; i < 7; ++i) {
        int x = 18 + 100 * i;
        EXPECT_EQ(shot.At(x, 12), white) << "major tick " << i;
        EXPECT_EQ(shot.At(x + 50, 12), white) << "medium tick " << i;
        EXPECT_EQ(shot.At(x + 25, 12), rulerGrey) << "between ticks " << i;
        EXPECT_EQ(shot.At(x + 50, 5), rulerGrey) << "medium ticks start at 8";
    }

    // Menu: grey body framed in black at (300, 100), rows 20 pixels apart.
    ASSERT_EQ(mx, 300);
    ASSERT_EQ(my, 100);
    EXPECT_EQ(shot.At(mx, my + 10), 0xFF000000) << "frame";
    EXPECT_EQ(shot.At(mx + 2, my + 2), 0xFFDCDCDC) << "body";
    auto rowInk = [&](int row) {
        int dark = 0;
        int top = my + 4 + 20 * row;
        for (int y = top; y < top + 20; ++y)
            for (int x = mx + 20; x < mx + menu.GetWidth() - 4; ++x)
                dark += Dark(shot.At(x, y));
        return dark;
    };
    EXPECT_GT(rowInk(0), 10) << "text of row 0";
    EXPECT_GT(rowInk(3), 10) << "text of row 3";
    // Row 1 is highlighted; its text is dark blue on light blue.
    EXPECT_EQ(shot.At(mx + 5, my + 4 + 20 + 2), 0xFFDCF0FA) << "hover bar";
    EXPECT_EQ(shot.At(mx + 5, my + 4 + 2), 0xFFDCDCDC) << "row 0 not highlighted";
    // Row 2 is the separator: a dark line across the middle of its row.
    int sepY = my + 4 + 40 + 6;
    EXPECT_EQ(shot.At(mx + 40, sepY), 0xFF404040);
    EXPECT_EQ(shot.At(mx + 41, sepY + 1), 0xFFF0F0F0);
    ReleaseCapture();
}
