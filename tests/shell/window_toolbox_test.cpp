// CWindowToolBox: the size from the buttons' pictures, what a press and a
// release select and post, separators, undecodable pictures and the drawn
// states.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files/paths.h"
#include "platform/paint/bitmap.h"
#include "platform/windows/window_testing.h"
#include "shell/window_toolbox.h"
#include "support/test_windows.h"

using namespace platform;

namespace {

// A PNG of one colour, as the resource package serves it.
std::vector<unsigned char> Png(int width, int height, std::uint32_t argb)
{
    Bitmap bitmap(width, height);
    // The temporary Graphics is gone at the end of this statement, before the bitmap is saved.
    Graphics(bitmap).Clear(argb);
    // Each call uses the same file name, so the bytes are read into memory and the file removed
    // before the next picture is made.
    const std::string path = ::testing::TempDir() + "toolbox_picture.png";
    EXPECT_EQ(bitmap.SavePng(FromNativePath(path)), 0);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return bytes;
}

// The frame records the commands posted to it.
class Frame : public kzr_test::FrameWindow {
public:
    // Command ids in order of arrival, so a test can check both which were posted and how often.
    std::vector<int> commands;
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // Commands stop here and do not reach CWindow; everything else gets the normal handling.
        if (msg != WM_COMMAND)
            return CWindow::WindowProc(hwnd, msg, wParam, lParam);
        commands.push_back(LOWORD(wParam));
        return 0;
    }
};

// Empties the message queue, lets the platform process events and repeats, because handling one
// message may post another. Five rounds bound the wait even if messages keep coming.
void DeliverPosted()
{
    for (int i = 0; i < 5; ++i) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A quit message is taken off the queue and dropped, so it can neither end the loop
            // early nor reach a later test.
            if (msg.message == WM_QUIT)
                continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        ProcessEventsForTesting(2);
    }
}

// Three opaque colours, one per kind of picture, so a single pixel of the drawn box tells which
// picture was used there.
constexpr std::uint32_t kNormal = 0xFFC00000;
constexpr std::uint32_t kSelected = 0xFF00C000;
constexpr std::uint32_t kSeparator = 0xFF0000C0;

class ToolBoxTest : public ::testing::Test {
protected:
    void TearDown() override { ClearScreensForTesting(); }

    // Construction (500) and measuring (501) mode buttons, a separator, and
    // command button 511: bands 0-32, 32-64, 64-72 and 72-104 units.
    void Build(int dpi)
    {
        // The screen comes first because the box takes its size from the screen's DPI. A failed
        // ASSERT leaves only Build, not the test that called it.
        SetScreensForTesting({TestScreen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}, dpi}});
        ASSERT_TRUE(frame.Make(0, 0, 400, 400));
        ASSERT_EQ(box.Create(&frame, u"kzrqjtool", 80.0f), S_OK);
        // Pictures hold two pixels per unit: 64 x 64 makes a button of 32 x 32 units, and the 64 x
        // 16 separator is 8 units high.
        const std::vector<unsigned char> normal = Png(64, 64, kNormal);
        const std::vector<unsigned char> selected = Png(64, 64, kSelected);
        const std::vector<unsigned char> sepa = Png(64, 16, kSeparator);
        box.AddItem(500, 0, normal.data(), normal.size(), selected.data(), selected.size());
        box.AddItem(501, 0, normal.data(), normal.size(), selected.data(), selected.size());
        box.AddItem(1, CToolBoxItem::kSeparator, sepa.data(), sepa.size(), sepa.data(), sepa.size());
        box.AddItem(511, CToolBoxItem::kCommandButton, normal.data(), normal.size(), selected.data(), selected.size());
        box.Select(500);
        box.SetEnabled(true);
        frame.Show(SW_SHOW);
        box.Show(SW_SHOW);
        ProcessEventsForTesting(20);
    }

    void Click(int pressY, int releaseY)
    {
        SendMouseForTesting(box.GetHandle(), TestMouse::Press, TestButton::Left, POINT{10, pressY}, 1000);
        // Read between press and release, because a command button holds the selection only while
        // it is pressed.
        pressedSelection = box.GetSelectedId();
        SendMouseForTesting(box.GetHandle(), TestMouse::Release, TestButton::Left, POINT{10, releaseY}, 1100);
        // The box posts its command instead of sending it, so the frame sees nothing until the
        // queue is run.
        DeliverPosted();
    }

    // Declared before box, so the frame is destroyed after it.
    Frame frame;
    CWindowToolBox box{GetModuleHandleW(nullptr)};
    int pressedSelection = 0;
};

} // namespace

TEST_F(ToolBoxTest, SizeFollowsThePicturesAtTheScreensDpi)
{
    struct Case {
        int dpi, width, height;
    };
    // Three buttons and a separator: 3 x 32 + 8 = 104 units high and 32 wide. At 144 dpi both grow
    // by 1.5, to 156 and 48 pixels.
    for (const Case c : {Case{96, 32, 104}, Case{144, 48, 156}}) {
        SCOPED_TRACE(c.dpi);
        Frame f;
        SetScreensForTesting({TestScreen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}, c.dpi}});
        ASSERT_TRUE(f.Make(0, 0, 400, 400));
        CWindowToolBox b(GetModuleHandleW(nullptr));
        ASSERT_EQ(b.Create(&f, u"kzrqjtool", 80.0f), S_OK);
        RECT r{};
        const std::vector<unsigned char> png = Png(64, 64, kNormal);
        const std::vector<unsigned char> sepa = Png(64, 16, kSeparator);
        for (int id : {500, 501, 502})
            b.AddItem(id, 0, png.data(), png.size(), png.data(), png.size());
        b.AddItem(1, CToolBoxItem::kSeparator, sepa.data(), sepa.size(), sepa.data(), sepa.size());
        // Read straight after the last AddItem with no events processed, so adding an item must
        // resize the window itself. The 80 given to Create does not survive: the pictures decide
        // the width.
        GetClientRect(b.GetHandle(), &r);
        EXPECT_EQ(r.right, c.width);
        EXPECT_EQ(r.bottom, c.height);
        b.ClearItems();
        EXPECT_EQ(b.GetItemCount(), 0u);
        ClearScreensForTesting();
    }
    CWindowToolBox none(GetModuleHandleW(nullptr));
    // Without a parent, creation fails with an error code.
    EXPECT_EQ(none.Create(nullptr, u"kzrqjtool", 80.0f), E_FAIL);
}

TEST_F(ToolBoxTest, PressSelectsAndReleasePostsTheCommand)
{
    // whilePressed is the selection between press and release, after the one left once the command
    // is delivered. A mode button keeps the selection; command button 511 takes it while held and
    // then returns it to 500. Where the button is released does not matter: 390 is far below the
    // box and 501 is still posted. Pressing the button already selected posts its command again,
    // as the row at pixel 47 shows.
    struct Case {
        const char* what;
        int dpi;
        int pressY, releaseY; // pixels
        bool enabled;
        int whilePressed, after;
        std::vector<int> posted;
    };
    const std::vector<Case> cases = {
        {"mode button, released outside the box", 96, 40, 390, true, 501, 501, {501}},
        {"command button hands the selection back", 96, 80, 80, true, 511, 500, {511}},
        {"separator is not hit", 96, 66, 66, true, 500, 500, {}},
        {"below the last button", 96, 110, 110, true, 500, 500, {}},
        {"disabled box ignores the click", 96, 40, 40, false, 500, 500, {}},
        // At 144 dpi pixel 47 is unit 31 (construction), 48 is unit 32.
        {"bands in 96-dpi units (last pixel of the first)", 144, 47, 47, true, 500, 500, {500}},
        {"bands in 96-dpi units (first pixel of the second)", 144, 48, 48, true, 501, 501, {501}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new frame for each row, so its command list starts empty.
        Frame f;
        SetScreensForTesting({TestScreen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}, c.dpi}});
        ASSERT_TRUE(f.Make(0, 0, 400, 400));
        CWindowToolBox b(GetModuleHandleW(nullptr));
        ASSERT_EQ(b.Create(&f, u"kzrqjtool", 80.0f), S_OK);
        // One picture serves both states, since this test looks at ids and never at pixels.
        const std::vector<unsigned char> png = Png(64, 64, kNormal);
        const std::vector<unsigned char> sepa = Png(64, 16, kSeparator);
        b.AddItem(500, 0, png.data(), png.size(), png.data(), png.size());
        b.AddItem(501, 0, png.data(), png.size(), png.data(), png.size());
        b.AddItem(1, CToolBoxItem::kSeparator, sepa.data(), sepa.size(), sepa.data(), sepa.size());
        b.AddItem(511, CToolBoxItem::kCommandButton, png.data(), png.size(), png.data(), png.size());
        b.Select(500);
        b.SetEnabled(c.enabled);
        f.Show(SW_SHOW);
        b.Show(SW_SHOW);
        ProcessEventsForTesting(10);
        SendMouseForTesting(b.GetHandle(), TestMouse::Press, TestButton::Left, POINT{10, c.pressY}, 1000);
        EXPECT_EQ(b.GetSelectedId(), c.whilePressed);
        SendMouseForTesting(b.GetHandle(), TestMouse::Release, TestButton::Left, POINT{10, c.releaseY}, 1100);
        DeliverPosted();
        EXPECT_EQ(b.GetSelectedId(), c.after);
        // Holds for each row, including the release outside the box and the presses that hit
        // nothing.
        EXPECT_FALSE(b.IsPressed());
        EXPECT_EQ(f.commands, c.posted);
        ClearScreensForTesting();
    }
}

TEST_F(ToolBoxTest, UndecodablePictureTakesNoRoomAndCannotBeHit)
{
    Build(96);
    const char junk[] = "not a picture";
    // The item is still created and can be found by its id; it only has a height of 0, so the box
    // stays 104 high.
    CToolBoxItem* broken = box.AddItem(520, 0, junk, sizeof junk, junk, sizeof junk);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->GetImageHeight(), 0);
    EXPECT_EQ(box.FindItem(520), broken);
    RECT r{};
    GetClientRect(box.GetHandle(), &r);
    EXPECT_EQ(r.bottom, 104);
    // Its (empty) band would start at 104: nothing is there.
    Click(103, 103);
    // Pixel 103 is the last one of the command button's band, 72 to 104, so 511 is posted and 520
    // is not.
    EXPECT_EQ(frame.commands, std::vector<int>{511});
    EXPECT_EQ(box.GetSelectedId(), 500);
    EXPECT_EQ(box.FindItem(999), nullptr);
}

TEST_F(ToolBoxTest, SelectedButtonShowsItsSelectedPicture)
{
    Build(96);
    box.Select(501);
    // Select remembers the id it replaced.
    EXPECT_EQ(box.GetPreviousId(), 500);
    box.Select(999); // no such button: nothing changes
    EXPECT_EQ(box.GetSelectedId(), 501);
    // Select changes the state; the picture on screen follows once events are processed, so this
    // must come before the grab.
    ProcessEventsForTesting(20);
    TestImage shot;
    ASSERT_TRUE(GrabWindowForTesting(box.GetHandle(), shot));
    ASSERT_GE(shot.height, 104);
    // The sample heights fall inside the four bands: 16, 48, 68 and 90. The mask drops alpha, so
    // only the colour is compared.
    EXPECT_EQ(shot.At(16, 16) & 0xFFFFFF, kNormal & 0xFFFFFF);
    EXPECT_EQ(shot.At(16, 48) & 0xFFFFFF, kSelected & 0xFFFFFF);
    EXPECT_EQ(shot.At(16, 68) & 0xFFFFFF, kSeparator & 0xFFFFFF);
    EXPECT_EQ(shot.At(16, 90) & 0xFFFFFF, kNormal & 0xFFFFFF);
}

TEST_F(ToolBoxTest, LabelsStayLeftOfTheSymbolSquareAndLongOnesShrinkToFit)
{
    // 160 x 64 pictures: buttons of 80 x 32 units whose right 16 units hold
    // the symbol. A label of five kanji and kana fits at 12 pixels; a long
    // one is drawn smaller; neither reaches the symbol square or the next
    // button.
    SetScreensForTesting({TestScreen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}, 96}});
    ASSERT_TRUE(frame.Make(0, 0, 400, 400));
    ASSERT_EQ(box.Create(&frame, u"kzrqjtool", 80.0f), S_OK);
    const std::vector<unsigned char> dark = Png(160, 64, 0xFF202020);
    // AddItem returns the new item, which lets the label be set in the same statement.
    box.AddItem(502, 0, dark.data(), dark.size(), dark.data(), dark.size())->SetLabel(u"石膏ブラシ");
    box.AddItem(503, 0, dark.data(), dark.size(), dark.data(), dark.size())
        ->SetLabel(u"とても長い名前のついたボタンです");
    // Has no label and serves as the control: its band must show no lit pixel at all.
    box.AddItem(504, 0, dark.data(), dark.size(), dark.data(), dark.size());
    // The button is 80 units wide and its symbol square takes 16, which leaves 64.
    EXPECT_EQ(box.FindItem(502)->GetLabelBox().width, 64.0f);
    box.SetEnabled(true);
    frame.Show(SW_SHOW);
    box.Show(SW_SHOW);
    ProcessEventsForTesting(20);
    TestImage shot;
    ASSERT_TRUE(GrabWindowForTesting(box.GetHandle(), shot));
    ASSERT_GE(shot.width, 80);
    ASSERT_GE(shot.height, 96);
    // The picture has 32 in each channel, so a pixel with all three above 128 can only belong to
    // label text.
    const auto lit = [&](int x, int y) {
        const std::uint32_t p = shot.At(x, y);
        return ((p >> 16) & 0xFF) > 128 && ((p >> 8) & 0xFF) > 128 && (p & 0xFF) > 128;
    };
    struct Band {
        int top;
        bool labelled;
    };
    // The tops match buttons 502, 503 and 504, each 32 pixels high at 96 dpi.
    for (const Band band : {Band{0, true}, Band{32, true}, Band{64, false}}) {
        SCOPED_TRACE(band.top);
        int inLabel = 0, outside = 0, rightmost = -1;
        for (int y = band.top; y < band.top + 32; ++y)
            for (int x = 0; x < 80; ++x) {
                if (!lit(x, y))
                    continue;
                // Text may appear only left of x = 64 and from 10 pixels below the button's top. A
                // lit pixel elsewhere counts as outside, so a long label that runs into the symbol
                // square is caught.
                if (x < 64 && y >= band.top + 10) {
                    ++inLabel;
                    rightmost = std::max(rightmost, x);
                } else {
                    ++outside;
                }
            }
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(inLabel > 0, band.labelled);
        // The short label keeps its size: five 12-pixel characters reach
        // past 48 units.
        if (band.top == 0) {
            // Five characters of 12 pixels span about 60, so a label that had been shrunk without
            // need would stop short.
            EXPECT_GT(rightmost, 48);
        }
    }
}
