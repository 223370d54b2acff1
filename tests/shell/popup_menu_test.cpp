// CPopupMenu: size from the item texts, placement on the owner's monitor,
// the command posted on release, Esc and presses elsewhere closing it, and
// the rows at 144 dpi.
#include <gtest/gtest.h>

#include <functional>

#include "platform/input/keys.h"
#include "platform/windows/window_testing.h"
#include "shell/popup_menu.h"
#include "support/test_windows.h"

using namespace platform;

namespace {

const PopupMenuItem kItems[] = {
    {101, 1, u"全選択"}, {0x7777, 3, u""}, {102, 1, u"削除"}, {103, 1, u"グレー", 0, 0, 0, 1},
    {104, 4, u"見出し"}, {0, 0, nullptr},
};

class PopupMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    void TearDown() override { ClearScreensForTesting(); }
};

// The WM_COMMAND posted to `owner`, if any: (id, context).
bool TakeCommand(HWND owner, int& id, LPARAM& context)
{
    MSG m;
    while (PeekMessageW(&m, owner, 0, 0, PM_REMOVE)) {
        if (m.message == WM_COMMAND && m.hwnd == owner) {
            id = LOWORD(m.wParam);
            context = m.lParam;
            return true;
        }
    }
    return false;
}

} // namespace

TEST_F(PopupMenuTest, SizeFromTheTexts)
{
    SetScreensForTesting({TestScreen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96}});
    kzr_test::FrameWindow owner;
    owner.Make(0, 0, 400, 300);
    const PopupMenuItem two[] = {{1, 1, u"全選択"}, {2, 1, u"削除"}, {0}};
    CPopupMenu menu(GetModuleHandleW(nullptr));
    menu.Create(1, &owner, two);
    EXPECT_EQ(menu.GetWidth(), 68);
    EXPECT_EQ(menu.GetHeight(), 48);
    const PopupMenuItem none[] = {{0}};
    menu.Create(1, &owner, none);
    EXPECT_EQ(menu.GetWidth(), 32);
    EXPECT_EQ(menu.GetHeight(), 8);
    CPopupMenu orphan(GetModuleHandleW(nullptr));
    orphan.Create(1, nullptr, two);
    EXPECT_EQ(orphan.GetHandle(), nullptr);
}

TEST_F(PopupMenuTest, KeptOnTheOwnersMonitor)
{
    SetScreensForTesting({TestScreen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96}});
    kzr_test::FrameWindow owner;
    owner.Make(100, 100, 400, 300);
    CPopupMenu menu(GetModuleHandleW(nullptr));
    menu.Create(1, &owner, kItems);
    menu.Popup(1890, 1070, 0);
    EXPECT_EQ(menu.GetX() + menu.GetWidth(), 1920);
    EXPECT_EQ(menu.GetY() + menu.GetHeight(), 1080);
    RECT r;
    GetWindowRect(menu.GetHandle(), &r);
    EXPECT_EQ(r.left, menu.GetX());
    EXPECT_EQ(r.right - r.left, menu.GetWidth());
    EXPECT_TRUE(IsWindowVisible(menu.GetHandle()));
    EXPECT_EQ(GetCapture(), menu.GetHandle());
    ReleaseCapture();
}

TEST_F(PopupMenuTest, ReleaseOverARowChooses)
{
    SetScreensForTesting({TestScreen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96}});
    kzr_test::FrameWindow owner;
    HWND o = owner.Make(0, 0, 400, 300);
    struct Case {
        const char* what;
        TestButton button;
        POINT at;   // client pixels of the menu
        int wantId; // 0: nothing posted
    } cases[] = {
        {"first command, right button", TestButton::Right, {20, 10}, 101},
        {"third row, left button", TestButton::Left, {20, 50}, 102},
        {"separator", TestButton::Right, {20, 30}, 0},
        {"greyed", TestButton::Right, {20, 70}, 0},
        {"type 4 never sends", TestButton::Right, {20, 90}, 0},
        {"below the rows", TestButton::Right, {20, 200}, 0},
        {"right of the menu", TestButton::Right, {500, 10}, 0},
        {"top margin", TestButton::Right, {20, 2}, 0},
    };
    CPopupMenu menu(GetModuleHandleW(nullptr));
    menu.Create(7, &owner, kItems);
    for (const Case& c : cases) {
        menu.Popup(50, 60, 4242);
        SendMouseForTesting(menu.GetHandle(), TestMouse::Release, c.button, c.at, 0);
        EXPECT_FALSE(IsWindowVisible(menu.GetHandle())) << c.what;
        EXPECT_EQ(GetCapture(), nullptr) << c.what;
        int id = 0;
        LPARAM context = 0;
        bool posted = TakeCommand(o, id, context);
        EXPECT_EQ(posted, c.wantId != 0) << c.what;
        if (posted) {
            EXPECT_EQ(id, c.wantId) << c.what;
            EXPECT_EQ(context, 4242) << c.what;
        }
    }
}

// A quick right click opens the menu and releases at its corner: the menu
// stays up for a second click, which chooses; a second release off the rows
// closes it.
TEST_F(PopupMenuTest, QuickClickThatOpenedTheMenuLeavesItUp)
{
    SetScreensForTesting({TestScreen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96}});
    kzr_test::FrameWindow owner;
    HWND o = owner.Make(0, 0, 400, 300);
    CPopupMenu menu(GetModuleHandleW(nullptr));
    menu.Create(7, &owner, kItems);
    int id = 0;
    LPARAM context = 0;
    for (TestButton second : {TestButton::Right, TestButton::Left}) {
        menu.Popup(50, 60, 77);
        SendMouseForTesting(menu.GetHandle(), TestMouse::Release, TestButton::Right, POINT{1, 1}, 0);
        EXPECT_TRUE(IsWindowVisible(menu.GetHandle()));
        EXPECT_EQ(GetCapture(), menu.GetHandle());
        EXPECT_FALSE(TakeCommand(o, id, context));
        SendMouseForTesting(menu.GetHandle(), TestMouse::Release, second, POINT{20, 10}, 0);
        EXPECT_FALSE(IsWindowVisible(menu.GetHandle()));
        ASSERT_TRUE(TakeCommand(o, id, context));
        EXPECT_EQ(id, 101);
        EXPECT_EQ(context, 77);
    }
    // Only the opening release is kept: the next one off the rows closes.
    menu.Popup(50, 60, 0);
    SendMouseForTesting(menu.GetHandle(), TestMouse::Release, TestButton::Right, POINT{0, 0}, 0);
    SendMouseForTesting(menu.GetHandle(), TestMouse::Release, TestButton::Left, POINT{0, 0}, 0);
    EXPECT_FALSE(IsWindowVisible(menu.GetHandle()));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(TakeCommand(o, id, context));
}

// Near the bottom of the screen the menu moves up, so the point of the
// opening click lies over a row: its release chooses nothing, the menu stays.
TEST_F(PopupMenuTest, OpeningReleaseOverARowOfAMenuMovedUpChoosesNothing)
{
    SetScreensForTesting({TestScreen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96}});
    kzr_test::FrameWindow owner;
    HWND o = owner.Make(0, 0, 400, 300);
    CPopupMenu menu(GetModuleHandleW(nullptr));
    menu.Create(7, &owner, kItems);
    // Rows of 20 under a margin of 4: the click's point is over "削除".
    const int openY = 1080 - (5 * 20 + 8) + 4 + 2 * 20 + 10;
    menu.Popup(50, openY, 9);
    const int top = 1080 - menu.GetHeight();
    const POINT at{2, openY - top};
    SendMouseForTesting(menu.GetHandle(), TestMouse::Move, TestButton::None, at, 0);
    ASSERT_EQ(menu.GetHoverIndex(), 2) << "the opening point lies over a row";
    SendMouseForTesting(menu.GetHandle(), TestMouse::Release, TestButton::Right, at, 0);
    int id = 0;
    LPARAM context = 0;
    EXPECT_TRUE(IsWindowVisible(menu.GetHandle()));
    EXPECT_FALSE(TakeCommand(o, id, context));
    // The next click on that row chooses it.
    SendMouseForTesting(menu.GetHandle(), TestMouse::Release, TestButton::Left, at, 0);
    EXPECT_FALSE(IsWindowVisible(menu.GetHandle()));
    ASSERT_TRUE(TakeCommand(o, id, context));
    EXPECT_EQ(id, 102);
}

// Once the menu is up (the opening release kept it), Esc, a press of any
// button off the menu or the owner's Close takes it down without a command
// and lets the mouse go. A press and release over a row of the closed menu,
// as a drag started where it stood, choose nothing.
TEST_F(PopupMenuTest, EscapeAPressElsewhereOrCloseEndTheMenuWithoutACommand)
{
    SetScreensForTesting({TestScreen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96}});
    kzr_test::FrameWindow owner;
    HWND o = owner.Make(0, 0, 400, 300);
    CPopupMenu menu(GetModuleHandleW(nullptr));
    menu.Create(7, &owner, kItems);
    const auto press = [&](TestButton button, POINT at) {
        SendMouseForTesting(menu.GetHandle(), TestMouse::Press, button, at, 0);
    };
    struct Case {
        const char* what;
        std::function<void()> close;
    } cases[] = {
        {"Esc", [&] { SendMessageW(menu.GetHandle(), WM_KEYDOWN, static_cast<WPARAM>(VK_ESCAPE), 0); }},
        {"left press left of the menu",
         [&] {
             press(TestButton::Left, POINT{-30, 10});
         }},
        {"right press below the menu",
         [&] {
             press(TestButton::Right, POINT{20, 400});
         }},
        {"middle press right of the menu",
         [&] {
             press(TestButton::Middle, POINT{300, 10});
         }},
        {"the owner closes it", [&] { menu.Close(); }},
    };
    int id = 0;
    LPARAM context = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        menu.Popup(50, 60, 5);
        SendMouseForTesting(menu.GetHandle(), TestMouse::Release, TestButton::Right, POINT{1, 1}, 0);
        ASSERT_TRUE(menu.IsOpen());
        c.close();
        EXPECT_FALSE(menu.IsOpen());
        EXPECT_FALSE(IsWindowVisible(menu.GetHandle()));
        EXPECT_EQ(GetCapture(), nullptr);
        press(TestButton::Left, POINT{20, 10});
        SendMouseForTesting(menu.GetHandle(), TestMouse::Release, TestButton::Left, POINT{20, 50}, 0);
        EXPECT_FALSE(TakeCommand(o, id, context)) << id;
    }
    // A press on the open menu itself keeps it: its release chooses.
    menu.Popup(50, 60, 5);
    SendMouseForTesting(menu.GetHandle(), TestMouse::Release, TestButton::Right, POINT{1, 1}, 0);
    press(TestButton::Left, POINT{20, 10});
    EXPECT_TRUE(menu.IsOpen());
    SendMouseForTesting(menu.GetHandle(), TestMouse::Release, TestButton::Left, POINT{20, 10}, 0);
    ASSERT_TRUE(TakeCommand(o, id, context));
    EXPECT_EQ(id, 101);
}

TEST_F(PopupMenuTest, RowsStayTwentyPixelsAt144Dpi)
{
    SetScreensForTesting({TestScreen{RECT{0, 0, 3840, 2160}, RECT{0, 0, 3840, 2100}, 144}});
    kzr_test::FrameWindow owner;
    HWND o = owner.Make(0, 0, 600, 600);
    ShowWindow(o, SW_SHOW);
    CPopupMenu menu(GetModuleHandleW(nullptr));
    menu.Create(1, &owner, kItems);
    EXPECT_EQ(menu.GetHeight(), 5 * 20 + 8);
    menu.Popup(30, 30, 0);
    // Hover row 1 (pixel y 30 lies in 24..43) and look at the bar.
    SendMouseForTesting(menu.GetHandle(), TestMouse::Move, TestButton::None, POINT{20, 30}, 0);
    EXPECT_EQ(menu.GetHoverIndex(), 1);
    EXPECT_EQ(menu.RowAt(24 / 1.5f), 1);
    EXPECT_EQ(menu.RowAt(23 / 1.5f), 0);
    SendMouseForTesting(menu.GetHandle(), TestMouse::Move, TestButton::None, POINT{20, 50}, 0);
    EXPECT_EQ(menu.GetHoverIndex(), 2);
    TestImage img;
    ASSERT_TRUE(GrabWindowForTesting(menu.GetHandle(), img));
    const std::uint32_t bar = 0xFFDCF0FA;
    EXPECT_EQ(img.At(10, 44), bar) << "row 2's bar starts at pixel 44";
    EXPECT_EQ(img.At(10, 63), bar);
    EXPECT_NE(img.At(10, 43), bar);
    EXPECT_NE(img.At(10, 64), bar);
    ReleaseCapture();
}
