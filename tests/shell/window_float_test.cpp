// CWindowFloat: size and content rectangle of a skinned panel, the cascade
// of new panels, the border zones, collapsing at 144 dpi, the saved
// placement and a panel saved while collapsed.
#include <gtest/gtest.h>

#include "core/io/registry_settings.h"
#include "platform/windows/window_testing.h"
#include "shell/window_float.h"
#include "support/test_windows.h"

using namespace platform;

namespace {

// Opens floating panels over an owner frame on a simulated screen, then reads their size, place
// and the cursor back through window calls. A test calls Screen() first, because it sets the dpi
// and makes the frame that Create positions panels against. Panels are locals of the test bodies,
// so they go before the frame, which the fixture owns. Two kinds of state outlive a panel: the
// stacking offset shared by panels, and the placement kept in the registry.
class WindowFloatTest : public ::testing::Test {
protected:
    // The offset carries over from one test to the next. Without the reset, a first panel would
    // open lower than 48 below its owner as soon as another test had created one.
    void SetUp() override { CWindowFloat::StackingOffset() = 0; }
    void TearDown() override { ClearScreensForTesting(); }
    void Screen(int dpi)
    {
        SetScreensForTesting({TestScreen{RECT{0, 0, 3000, 2000}, RECT{0, 0, 3000, 2000}, dpi}});
        ASSERT_TRUE(frame.Make(100, 50, 900, 700));
    }
    kzr_test::FrameWindow frame;
};

} // namespace

TEST_F(WindowFloatTest, SkinnedPanelSizeContentAndCascade)
{
    Screen(96);
    CWindowFloat first(GetModuleHandleW(nullptr)), second(GetModuleHandleW(nullptr));
    EXPECT_EQ(first.Create(0xF, &frame, u"kzr_testfloat", nullptr, 200, 300, 20), 0);
    RECT r{};
    GetWindowRect(first.GetHandle(), &r);
    // The asked size grows by the frame: 200 + 2 + 2 = 204 wide, and 300 + 20 of caption + 4 = 324
    // tall. The same numbers are the smallest size the user can drag to.
    EXPECT_EQ(r.right - r.left, 204);
    EXPECT_EQ(r.bottom - r.top, 324);
    EXPECT_EQ(first.GetMinTrackWidth(), 204);
    EXPECT_EQ(first.GetMinTrackHeight(), 324);
    RECT owner{};
    GetWindowRect(frame.GetHandle(), &owner);
    EXPECT_EQ(r.top, owner.top + 48);
    EXPECT_EQ(r.right, owner.right);
    RECT content{};
    first.GetContentRect(&content);
    // The content starts right under the caption and keeps a border of 2 on the other three sides.
    // It runs from 2 to 202, exactly the 200 asked for, but from 20 to 322, which is 302 and so
    // two more than asked.
    EXPECT_EQ(content.left, 2);
    EXPECT_EQ(content.top, 20);
    EXPECT_EQ(content.right, first.GetWidth() - 2);
    EXPECT_EQ(content.bottom, first.GetHeight() - 2);

    second.Create(0xF, &frame, u"kzr_testfloat", nullptr, 200, 300, 20);
    GetWindowRect(second.GetHandle(), &r);
    // The second panel opens where the first ends, since creating the first moved the offset on by
    // its height: 48 + 324 = 372 below the owner's top.
    EXPECT_EQ(r.top, owner.top + 48 + 324);
}

TEST_F(WindowFloatTest, BorderZones)
{
    Screen(96);
    CWindowFloat panel(GetModuleHandleW(nullptr));
    panel.Create(0xF, &frame, u"kzr_testfloat", nullptr, 200, 300, 20); // 204 x 324
    // The band is two units thick: x 202 and 203 hit the right edge, 201 is inside and 204 is
    // already outside, and both of these give 0. Corners reach further along an edge than the band
    // is thick, so (10, 1) is a corner and (30, 1) plain top, while (10, 10) touches no edge.
    struct Case {
        float x, y;
        int hit;
    } cases[] = {
        {10, 1, HTTOPLEFT},
        {1, 10, HTTOPLEFT},
        {30, 1, HTTOP},
        {30, 30, 0},
        {10, 10, 0},
        {203, 10, HTTOPRIGHT},
        {195, 1, HTTOPRIGHT},
        {1, 315, HTBOTTOMLEFT},
        {203, 323, HTBOTTOMRIGHT},
        {100, 323, HTBOTTOM},
        {0, 100, HTLEFT},
        {203, 100, HTRIGHT},
        {202, 100, HTRIGHT},
        {201, 100, 0},
        {204, 100, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(panel.HitZone(c.x, c.y), c.hit) << c.x << "," << c.y;
}

TEST_F(WindowFloatTest, DoubleClickCollapsesToTheCaptionAndBackAt144Dpi)
{
    Screen(144);
    CWindowFloat panel(GetModuleHandleW(nullptr));
    panel.Create(0xF, &frame, u"kzr_testfloat", nullptr, 200, 300, 20);
    panel.Show(SW_SHOW);
    RECT r{};
    GetWindowRect(panel.GetHandle(), &r);
    const int height = r.bottom - r.top;
    // 324 units at 144 dpi are 324 * 1.5 = 486 pixels; the caption of 20 becomes 30, the height
    // left when collapsed.
    EXPECT_EQ(height, 486);
    SendMessageW(panel.GetHandle(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(100, 10));
    EXPECT_TRUE(panel.IsCollapsed());
    GetWindowRect(panel.GetHandle(), &r);
    EXPECT_EQ(r.bottom - r.top, 30);
    // While collapsed the border shows no sizing cursor.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    // The arrow was set beforehand, so a sizing cursor set by this move would show up.
    SendMessageW(panel.GetHandle(), WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
    SendMessageW(panel.GetHandle(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(100, 10));
    EXPECT_FALSE(panel.IsCollapsed());
    GetWindowRect(panel.GetHandle(), &r);
    EXPECT_EQ(r.bottom - r.top, height);
    // The same point gives the sizing cursor again once the panel is open, which proves that the
    // arrow before came from the collapsed state.
    SendMessageW(panel.GetHandle(), WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZENWSE));
    // A move over the panel's inside, then over another window: the sizing
    // cursor does not stay once the pointer has left the border.
    SendMouseForTesting(panel.GetHandle(), TestMouse::Move, TestButton::None, POINT{1, 1}, 100);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZENWSE));
    SendMouseForTesting(panel.GetHandle(), TestMouse::Move, TestButton::None, POINT{150, 150}, 110);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
    // Brings the sizing cursor back first; otherwise the arrow left by the previous step would
    // satisfy the last check by itself.
    SendMouseForTesting(panel.GetHandle(), TestMouse::Move, TestButton::None, POINT{1, 1}, 120);
    SendMouseForTesting(frame.GetHandle(), TestMouse::Move, TestButton::None, POINT{10, 10}, 130);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(WindowFloatTest, PanelComesBackAtItsSavedPlaceAndACollapsedSaveOpensTaller)
{
    Screen(96);
    {
        CWindowFloat panel(GetModuleHandleW(nullptr));
        // The names are given before Create, which looks up the saved placement under them.
        panel.SetPlacementNames(u"KZRQJ", u"testpal", 0);
        panel.Create(0xF, &frame, u"kzr_testfloat", nullptr, 200, 300, 20);
        // Place and size are both set explicitly, so values left by an earlier run cannot affect
        // what is saved here.
        panel.SetPosition(321, 234);
        panel.SetSize(250, 400);
        DestroyWindow(panel.GetHandle());
    }
    EXPECT_EQ(RegReadDword(u"KZRQJ", u"testpal_x", 0), 321u);
    {
        CWindowFloat panel(GetModuleHandleW(nullptr));
        panel.SetPlacementNames(u"KZRQJ", u"testpal", 0);
        panel.Create(0xF, &frame, u"kzr_testfloat", nullptr, 200, 300, 20);
        RECT r{};
        GetWindowRect(panel.GetHandle(), &r);
        EXPECT_EQ(r.left, 321);
        EXPECT_EQ(r.top, 234);
        EXPECT_EQ(r.right - r.left, 250);
        EXPECT_EQ(r.bottom - r.top, 400);
        // Collapsed when it was saved: it opens with room for its content.
        SendMessageW(panel.GetHandle(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(100, 10));
        DestroyWindow(panel.GetHandle());
    }
    // The collapsed height is what gets saved: the bare caption, 20 at 96 dpi.
    EXPECT_EQ(RegReadDword(u"KZRQJ", u"testpal_h", 0), 20u);
    // 24 is taller than the caption but far below the minimum of 324. The panel must still open at
    // 324, while the saved width of 250 is kept.
    RegWriteDword(u"KZRQJ", u"testpal_h", 24);
    CWindowFloat panel(GetModuleHandleW(nullptr));
    panel.SetPlacementNames(u"KZRQJ", u"testpal", 0);
    panel.Create(0xF, &frame, u"kzr_testfloat", nullptr, 200, 300, 20);
    RECT r{};
    GetWindowRect(panel.GetHandle(), &r);
    EXPECT_EQ(r.bottom - r.top, 324);
    EXPECT_EQ(r.right - r.left, 250);
}
