// CWindowTab: tab geometry and hit zones at two DPIs, where new tabs go,
// duplicate numbers, closing with the frame's answer, the timed message,
// the tab menu, scrolling into view and the drawn colours.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/windows/window_testing.h"
#include "shell/window_tab.h"
#include "support/patience.h"
#include "support/test_windows.h"

using namespace platform;

namespace {

// The frame records the strip's messages in order and answers the
// last-tab question as told.
class Frame : public kzr_test::FrameWindow {
public:
    std::vector<std::pair<UINT, int>> messages;
    LRESULT confirmAnswer = IDOK;
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == CWindowTab::kMsgSelected || msg == CWindowTab::kMsgClosed || msg == CWindowTab::kMsgConfirmLastTab) {
            messages.emplace_back(msg, static_cast<int>(wParam));
            return msg == CWindowTab::kMsgConfirmLastTab ? confirmAnswer : 1;
        }
        return CWindow::WindowProc(hwnd, msg, wParam, lParam);
    }
};

class TabStripTest : public ::testing::Test {
protected:
    void TearDown() override { ClearScreensForTesting(); }

    // A strip `width` units wide at the given DPI.
    void Build(int dpi = 96, int width = 800)
    {
        SetScreensForTesting({TestScreen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}, dpi}});
        ASSERT_TRUE(frame.Make(0, 0, 1200, 200));
        ASSERT_EQ(strip.Create(&frame, u"testtabs", 147, 148, 149, 150), S_OK);
        strip.Place(RECT{0, 0, width * dpi / 96, 40});
        frame.Show(SW_SHOW);
        strip.Show(SW_SHOW);
        ProcessEventsForTesting(10);
    }
    // Tabs of documents 1, 2, 3 ... with view ids 10, 20, 30 ...
    void AddTabs(int count)
    {
        for (int i = 1; i <= count; ++i)
            strip.AddTab(i, i * 10, 0.0, 0.0, 1.0, u"layout" + std::u16string(1, char16_t(u'0' + i % 10)), u"title");
    }
    void Click(int x, int y, TestButton button = TestButton::Left)
    {
        SendMouseForTesting(strip.GetHandle(), TestMouse::Move, TestButton::None, POINT{x, y}, 1000);
        SendMouseForTesting(strip.GetHandle(), TestMouse::Press, button, POINT{x, y}, 1000);
        SendMouseForTesting(strip.GetHandle(), TestMouse::Release, button, POINT{x, y}, 1100);
    }
    std::vector<int> ViewOrder() const
    {
        std::vector<int> ids;
        for (int i = 0; i < strip.GetTabCount(); ++i)
            ids.push_back(strip.GetTab(i)->viewId);
        return ids;
    }

    Frame frame;
    CWindowTab strip{GetModuleHandleW(nullptr)};
};

} // namespace

TEST_F(TabStripTest, TabsAndIconsAnswerInTheirUnitsAtEachDpi)
{
    struct Case {
        int dpi;
        int x, y;
        int tab; // -1: none
        bool icon;
    };
    const Case cases[] = {
        // The third tab spans 320 up to 480 units; its icon 322 up to 338.
        {96, 319, 10, 1, false},
        {96, 320, 10, 2, false},
        {96, 479, 10, 2, false},
        {96, 480, 10, -1, false},
        {96, 322, 10, 2, true},
        {96, 337, 17, 2, true},
        {96, 338, 10, 2, false},
        {96, 330, 18, 2, false},
        {96, 330, 1, -1, false},
        {96, 330, 20, -1, false},
        // At 144 dpi the icon answers from pixel 483 up to 506.
        {144, 482, 15, 2, false},
        {144, 483, 15, 2, true},
        {144, 506, 15, 2, true},
        {144, 507, 15, 2, false},
    };
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        Frame f;
        SetScreensForTesting({TestScreen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}, dpi}});
        ASSERT_TRUE(f.Make(0, 0, 1200, 200));
        CWindowTab s(GetModuleHandleW(nullptr));
        ASSERT_EQ(s.Create(&f, u"testtabs", 147, 148, 149, 150), S_OK);
        s.Place(RECT{0, 0, 900, 40});
        EXPECT_EQ(s.GetWidth(), 900);
        EXPECT_EQ(s.GetHeight(), 40 * dpi / 96);
        for (int i = 1; i <= 3; ++i)
            s.AddTab(i, i, 0.0, 0.0, 1.0, u"n", u"t");
        // Adding made each tab active and scrolled nothing.
        ASSERT_EQ(s.GetScrollOffset(), 0);
        for (const Case& c : cases) {
            if (c.dpi != dpi)
                continue;
            SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
            bool icon = false;
            CTabList* hit = s.HitTest(c.x, c.y, &icon);
            EXPECT_EQ(hit, c.tab < 0 ? nullptr : s.GetTab(c.tab));
            EXPECT_EQ(icon, c.icon);
        }
        ClearScreensForTesting();
    }
    CWindowTab none(GetModuleHandleW(nullptr));
    EXPECT_EQ(none.Create(nullptr, u"testtabs", 147, 148, 149, 150), E_FAIL);
    EXPECT_EQ(none.Create(&frame, nullptr, 147, 148, 149, 150), E_FAIL);
}

TEST_F(TabStripTest, NewTabGoesRightAfterTheActiveOneAndIsSelected)
{
    Build();
    AddTabs(3);
    Click(200, 10); // the second tab
    ASSERT_EQ(strip.GetActiveTab(), strip.GetTab(1));
    frame.messages.clear();
    strip.AddTab(9, 90, 0.0, 0.0, 1.0, u"new", u"new");
    EXPECT_EQ(ViewOrder(), (std::vector<int>{10, 20, 90, 30}));
    EXPECT_EQ(strip.GetActiveTab()->viewId, 90);
    EXPECT_EQ(frame.messages, (std::vector<std::pair<UINT, int>>{{CWindowTab::kMsgSelected, 90}}));
    // Selecting the tab that is active already tells nobody.
    frame.messages.clear();
    Click(400, 10);
    EXPECT_TRUE(frame.messages.empty());
}

TEST_F(TabStripTest, FurtherViewsOfADocumentAreNumberedUntilTheFirstCloses)
{
    Build();
    strip.AddTab(1, 10, 0.0, 0.0, 1.0, u"a.kzrqj", u"a");
    strip.AddTab(2, 20, 0.0, 0.0, 1.0, u"b.kzrqj", u"b");
    strip.AddTab(1, 11, 0.0, 0.0, 1.0, u"a.kzrqj", u"a");
    strip.AddTab(1, 12, 0.0, 0.0, 1.0, u"a.kzrqj", u"a");
    std::vector<std::u16string> texts;
    for (int i = 0; i < strip.GetTabCount(); ++i)
        texts.push_back(CWindowTab::TabText(*strip.GetTab(i)));
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"a", u"b", u"a#2", u"a#3"}));
    strip.SetModified(1, true);
    EXPECT_EQ(CWindowTab::TabText(*strip.GetTab(2)), u"*a#2");
    strip.CloseTab(strip.GetTab(0));
    EXPECT_EQ(CWindowTab::TabText(*strip.GetTab(1)), u"*a");
    EXPECT_EQ(CWindowTab::TabText(*strip.GetTab(2)), u"*a#2");
    // Another view of the document was open: nobody was asked.
    for (const auto& m : frame.messages)
        EXPECT_NE(m.first, CWindowTab::kMsgConfirmLastTab);
}

TEST_F(TabStripTest, ClosingADocumentsLastTabAsksTheFrame)
{
    Build();
    AddTabs(3);
    Click(200, 10); // second tab active
    frame.messages.clear();
    frame.confirmAnswer = IDCANCEL;
    Click(170, 10); // its icon
    EXPECT_EQ(ViewOrder(), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(strip.GetActiveTab()->viewId, 20);
    EXPECT_EQ(frame.messages, (std::vector<std::pair<UINT, int>>{{CWindowTab::kMsgConfirmLastTab, 2}}));

    frame.messages.clear();
    frame.confirmAnswer = IDOK;
    Click(170, 10);
    EXPECT_EQ(ViewOrder(), (std::vector<int>{10, 30}));
    // The neighbour after it is selected before the frame hears of the close.
    EXPECT_EQ(strip.GetActiveTab()->viewId, 30);
    EXPECT_EQ(frame.messages,
              (std::vector<std::pair<UINT, int>>{
                  {CWindowTab::kMsgConfirmLastTab, 2}, {CWindowTab::kMsgSelected, 30}, {CWindowTab::kMsgClosed, 20}}));
    // The last tab in the list hands over to the one before it.
    frame.messages.clear();
    strip.CloseTab(strip.GetTab(1));
    EXPECT_EQ(strip.GetActiveTab()->viewId, 10);
}

TEST_F(TabStripTest, ClosingTheOnlyTabLeavesNoActiveTabAndAnEmptyStatusLine)
{
    Build();
    strip.AddTab(1, 10, 12.5, -3.0, 0.5, u"only.kzrqj", u"only");
    EXPECT_EQ(strip.GetStatusText(), u"[   12.5,   -3.0](50%) only.kzrqj");
    frame.messages.clear();
    Click(10, 10);
    EXPECT_EQ(strip.GetTabCount(), 0);
    EXPECT_EQ(strip.GetActiveTab(), nullptr);
    EXPECT_TRUE(strip.GetStatusText().empty());
    EXPECT_EQ(frame.messages,
              (std::vector<std::pair<UINT, int>>{
                  {CWindowTab::kMsgConfirmLastTab, 1}, {CWindowTab::kMsgSelected, 0}, {CWindowTab::kMsgClosed, 10}}));
}

TEST_F(TabStripTest, RemovingADocumentsTabsHandsOnWithoutAsking)
{
    Build();
    strip.AddTab(1, 10, 0.0, 0.0, 1.0, u"a", u"a");
    strip.AddTab(2, 20, 0.0, 0.0, 1.0, u"b", u"b");
    strip.AddTab(2, 21, 0.0, 0.0, 1.0, u"b", u"b");
    strip.AddTab(3, 30, 0.0, 0.0, 1.0, u"c", u"c");
    Click(200, 10); // document 2's first tab
    frame.messages.clear();
    strip.RemoveDocumentTabs(2);
    EXPECT_EQ(ViewOrder(), (std::vector<int>{10, 30}));
    EXPECT_EQ(strip.GetActiveTab()->viewId, 30);
    EXPECT_EQ(frame.messages, (std::vector<std::pair<UINT, int>>{{CWindowTab::kMsgSelected, 30}}));
    strip.RemoveDocumentTabs(3);
    EXPECT_EQ(strip.GetActiveTab()->viewId, 10);
    strip.RemoveDocumentTabs(1);
    EXPECT_EQ(strip.GetActiveTab(), nullptr);
    EXPECT_EQ(frame.messages.back(), (std::pair<UINT, int>{CWindowTab::kMsgSelected, 0}));
}

TEST_F(TabStripTest, AMessageHidesTheStatusForItsTimeAndASecondOneRestartsIt)
{
    Build();
    strip.AddTab(1, 10, 0.0, 0.0, 1.0, u"a", u"a");
    strip.ShowMessage(u"saving", 2.5f);
    EXPECT_EQ(strip.GetMessage(), u"saving");
    EXPECT_EQ(GetTimerElapseForTesting(strip.GetHandle(), CWindowTab::kTimerMessage), 2500u);

    // Short times on the real clock: a timer never fires early, so the
    // "still shown" checks hold on a slow machine too.
    strip.ShowMessage(u"first", 0.3f);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    strip.ShowMessage(u"second", 0.3f);
    const auto restarted = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(400)) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        ProcessEventsForTesting(5);
    }
    if (std::chrono::steady_clock::now() - restarted < std::chrono::milliseconds(300)) {
        EXPECT_EQ(strip.GetMessage(), u"second");
    }
    kzr_test::WaitUntil([&] { return strip.GetMessage().empty(); },
                        [] {
                            MSG msg;
                            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                                DispatchMessageW(&msg);
                            ProcessEventsForTesting(5);
                        });
    EXPECT_TRUE(strip.GetMessage().empty());
    EXPECT_FALSE(strip.GetStatusText().empty());
}

TEST_F(TabStripTest, TheMenuListsAtMostTwentyFourTabsAndSelectsByViewId)
{
    Build();
    AddTabs(30);
    Click(20, 10, TestButton::Right);
    ASSERT_NE(strip.GetTabMenu(), nullptr);
    EXPECT_EQ(strip.GetTabMenu()->GetItemCount(), 24);
    // A menu command selects the tab of that view; an unknown view id is
    // ignored.
    frame.messages.clear();
    SendMessageW(strip.GetHandle(), WM_COMMAND, 50, 0);
    EXPECT_EQ(strip.GetActiveTab()->viewId, 50);
    SendMessageW(strip.GetHandle(), WM_COMMAND, 12345, 0);
    EXPECT_EQ(strip.GetActiveTab()->viewId, 50);
    EXPECT_EQ(frame.messages, (std::vector<std::pair<UINT, int>>{{CWindowTab::kMsgSelected, 50}}));
    strip.GetTabMenu()->Hide();
}

TEST_F(TabStripTest, ASelectedTabComesFullyIntoView)
{
    Build(96, 400);
    AddTabs(5);
    // The fifth tab's right edge (800) came to the strip's right edge.
    EXPECT_EQ(strip.GetScrollOffset(), -400);
    // The second tab lies partly out on the left (-240 to -80).
    SendMessageW(strip.GetHandle(), WM_COMMAND, 20, 0);
    EXPECT_EQ(strip.GetScrollOffset(), -160);
    bool icon = false;
    EXPECT_EQ(strip.HitTest(0, 10, &icon), strip.GetTab(1));
}

TEST_F(TabStripTest, AtHighDpiTheVisibleWidthIsCountedInUnits)
{
    // 400 units are 600 pixels at 144 dpi: the fourth tab (480 to 640
    // units) is out of view and scrolls in by 240 units, not by 40.
    Build(144, 400);
    AddTabs(4);
    EXPECT_EQ(strip.GetScrollOffset(), -240);
}

TEST_F(TabStripTest, PaintsTheActiveTabHoverAndStatusRowInTheirColours)
{
    Build(96, 600);
    AddTabs(2);
    Click(20, 10); // the first tab active
    SendMouseForTesting(strip.GetHandle(), TestMouse::Move, TestButton::None, POINT{300, 10}, 1200);
    ProcessEventsForTesting(20);
    EXPECT_EQ(strip.GetHotTab(), strip.GetTab(1));
    TestImage image;
    ASSERT_TRUE(GrabWindowForTesting(strip.GetHandle(), image));
    EXPECT_EQ(image.At(150, 4) & 0xFFFFFF, 0x3399CCu);  // active
    EXPECT_EQ(image.At(310, 4) & 0xFFFFFF, 0x3DB7F4u);  // hot
    EXPECT_EQ(image.At(500, 10) & 0xFFFFFF, 0x4C4C4Cu); // background
    EXPECT_EQ(image.At(590, 38) & 0xFFFFFF, 0x3399CCu); // status row
    // Leaving the strip takes the hover away.
    SendMouseForTesting(strip.GetHandle(), TestMouse::Leave, TestButton::None, POINT{0, 0}, 1300);
    EXPECT_EQ(strip.GetHotTab(), nullptr);
    ProcessEventsForTesting(20);
    ASSERT_TRUE(GrabWindowForTesting(strip.GetHandle(), image));
    EXPECT_EQ(image.At(310, 4) & 0xFFFFFF, 0x7F7F7Fu); // normal
}
