// View scroll bars: thumb layout, line/page/thumb/wheel steps, capture and
// auto-repeat, and ranges that hold no scale (minimum = maximum).
#include <gtest/gtest.h>

#include <cmath>

#include "core/image/line2d_mesh.h"
#include "shell/view_scroll_bars.h"

namespace {

// A 416 x 316 view: the horizontal bar is 400 pixels long (track 368), the
// vertical one 300 (track 268). Range 0..10000, page 1000.
class ScrollBarsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bars.Init(16);
        bars.SetHorzRange(0.0, 10000.0, 1000.0);
        bars.SetVertRange(0.0, 10000.0, 1000.0);
        bars.SetHorzPos(5000.0);
        bars.SetVertPos(5000.0);
        bars.Layout(416, 316);
    }
    void TearDown() override
    {
        GetCaptureOwner().owner = nullptr;
        GetCaptureOwner().part = 0;
    }
    CViewScrollBars bars;
};

TEST_F(ScrollBarsTest, ThumbLaysOutByPositionAndPage)
{
    const CViewScrollBar& h = bars.Horz();
    EXPECT_EQ(h.length, 400);
    EXPECT_EQ(h.secondButtonStart, 384);
    EXPECT_EQ(h.trackLength, 368);
    EXPECT_EQ(h.thumbStart, 16 + int(5000 * 368 / 10000.0));
    EXPECT_EQ(h.thumbLength, int(1000 * 368 / 10000.0));
}

TEST_F(ScrollBarsTest, PressesMoveByTheirSteps)
{
    // Each row: press point (x, y) → part and the horizontal/vertical move.
    struct Case {
        const char* name;
        int x, y, part;
        double dx, dz;
    } cases[] = {
        {"left arrow", 5, 308, 1, -10.0, 0.0},                                           // line step = page / 100
        {"right arrow", 390, 308, 2, 10.0, 0.0}, {"page left", 30, 308, 3, -250.0, 0.0}, // page step = page / 4
        {"page right", 350, 308, 4, 250.0, 0.0}, {"up arrow", 408, 5, 1, 0.0, -10.0},
        {"down arrow", 408, 290, 2, 0.0, 10.0},  {"page up", 408, 30, 3, 0.0, -250.0},
        {"page down", 408, 270, 4, 0.0, 250.0},  {"outside both bands", 200, 150, 0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SetUp();
        const double x0 = bars.GetHorzPos(), z0 = bars.GetVertPos();
        EXPECT_EQ(bars.OnMouse(c.x, c.y, 1.0, true), c.part) << c.name;
        EXPECT_DOUBLE_EQ(bars.GetHorzPos() - x0, c.dx) << c.name;
        EXPECT_DOUBLE_EQ(bars.GetVertPos() - z0, c.dz) << c.name;
        bars.OnMouse(c.x, c.y, 1.05, false);
        EXPECT_EQ(GetCaptureOwner().owner, nullptr) << c.name;
    }
}

TEST_F(ScrollBarsTest, HeldArrowRepeatsEveryTenthOfASecondInTheBand)
{
    bars.OnMouse(390, 308, 1.0, true);
    EXPECT_DOUBLE_EQ(bars.GetHorzPos(), 5010.0);
    bars.OnMouse(390, 308, 1.05, true); // too soon
    EXPECT_DOUBLE_EQ(bars.GetHorzPos(), 5010.0);
    bars.OnMouse(390, 308, 1.2, true);
    EXPECT_DOUBLE_EQ(bars.GetHorzPos(), 5020.0);
    // Out of the band: no repeat, but the bar keeps the mouse.
    EXPECT_EQ(bars.OnMouse(390, 100, 1.5, true), 2);
    EXPECT_DOUBLE_EQ(bars.GetHorzPos(), 5020.0);
    EXPECT_EQ(bars.OnMouse(390, 100, 1.6, false), 2);
    EXPECT_EQ(GetCaptureOwner().owner, nullptr);
}

TEST_F(ScrollBarsTest, ThumbDragMovesByRangePerTrackPixel)
{
    const CViewScrollBar& h = bars.Horz();
    const int grab = h.thumbStart + 5;
    EXPECT_EQ(bars.OnMouse(grab, 308, 1.0, true), 5);
    EXPECT_EQ(bars.OnMouse(grab + 23, 308, 1.1, true), 5);
    EXPECT_NEAR(bars.GetHorzPos(), 5000.0 + 23 * 10000.0 / 368, 1e-9);
    // Far past the end: held at maximum - page.
    bars.OnMouse(grab + 2000, 308, 1.2, false);
    EXPECT_DOUBLE_EQ(bars.GetHorzPos(), 9000.0);
}

TEST_F(ScrollBarsTest, WheelStepsByAPageOverTwentyFiveAtLeastOne)
{
    bars.Wheel(2, false);
    EXPECT_DOUBLE_EQ(bars.GetVertPos(), 5000.0 - 2 * 40.0);
    bars.Wheel(-1, true);
    EXPECT_DOUBLE_EQ(bars.GetHorzPos(), 5040.0);
    bars.SetHorzRange(0.0, 10000.0, 10.0); // page < 25: one unit per step
    bars.SetHorzPos(100.0);
    bars.Wheel(3, true);
    EXPECT_DOUBLE_EQ(bars.GetHorzPos(), 97.0);
    CViewScrollBars off;
    EXPECT_FALSE(off.Wheel(1, false));
}

TEST_F(ScrollBarsTest, CaptureHeldByOtherOwnerBlocksTheBars)
{
    int view = 0;
    ASSERT_TRUE(GetCaptureOwner().Claim(&view, 1));
    EXPECT_FALSE(GetCaptureOwner().Claim(&bars, 1));
    EXPECT_TRUE(bars.IsCapturedByOther(&bars));
    EXPECT_EQ(bars.OnMouse(390, 308, 1.0, true), 0);
    EXPECT_DOUBLE_EQ(bars.GetHorzPos(), 5000.0);
    EXPECT_FALSE(GetCaptureOwner().Release(&bars));
    EXPECT_TRUE(GetCaptureOwner().Release(&view));
}

TEST_F(ScrollBarsTest, EmptyOrReversedRangesStayFinite)
{
    // minimum = maximum: the thumb fills the track; nothing divides by zero.
    bars.SetHorzRange(300.0, 300.0, 800.0);
    bars.SetHorzPos(1000.0);
    bars.Layout(416, 316);
    const CViewScrollBar& h = bars.Horz();
    EXPECT_DOUBLE_EQ(h.page, 0.0);
    EXPECT_DOUBLE_EQ(bars.GetHorzPos(), 300.0);
    EXPECT_EQ(h.thumbStart, 16);
    EXPECT_EQ(h.thumbLength, h.trackLength);
    EXPECT_EQ(bars.OnMouse(100, 308, 1.0, true), 5);
    bars.OnMouse(180, 308, 1.1, false);
    EXPECT_DOUBLE_EQ(bars.GetHorzPos(), 300.0);
    bars.Wheel(4, true);
    EXPECT_TRUE(std::isfinite(bars.GetHorzPos()));
    // A reversed range leaves the bar as it was.
    bars.SetVertRange(10.0, 5.0, 1.0);
    EXPECT_DOUBLE_EQ(bars.Vert().maximum, 10000.0);
    // A view narrower than two buttons has no track.
    bars.Layout(20, 20);
    EXPECT_EQ(bars.Horz().trackLength, 0);
    bars.OnMouse(10, 10, 2.0, true);
    EXPECT_TRUE(std::isfinite(bars.GetHorzPos()));
    EXPECT_TRUE(std::isfinite(bars.GetVertPos()));
}

TEST_F(ScrollBarsTest, DrawsButtonsAndThumbsOfBothBars)
{
    CLine2DMesh lines;
    ASSERT_EQ(lines.CreateLines(256), 0);
    bars.Draw(lines, 416, 316);
    EXPECT_EQ(lines.GetLineCount(), 6 * 4);
}

// Each element shows its normal image, its pressed image while its flag is
// set, and its held image while its bar holds the capture with its part.
TEST_F(ScrollBarsTest, ImagesFollowTheStateOfEachElement)
{
    const CViewScrollBar& h = bars.Horz();
    const CViewScrollBar& v = bars.Vert();
    EXPECT_EQ(CViewScrollBars::ImageName(v, 1), "scrv_upD");
    EXPECT_EQ(CViewScrollBars::ImageName(v, 2), "scrv_downD");
    EXPECT_EQ(CViewScrollBars::ImageName(v, 5), "scrv_tumD");
    EXPECT_EQ(CViewScrollBars::ImageName(h, 1), "scrh_leftD");
    EXPECT_EQ(CViewScrollBars::ImageName(h, 2), "scrh_rightD");
    EXPECT_EQ(CViewScrollBars::ImageName(h, 5), "scrh_tumD");
    // Press the right arrow (held) and then let the next frame see it away
    // from its band (pressed flag kept, capture still held).
    ASSERT_EQ(bars.OnMouse(392, 308, 1.0, true), 2);
    EXPECT_EQ(CViewScrollBars::ImageName(h, 2), "scrh_rightL");
    EXPECT_EQ(CViewScrollBars::ImageName(h, 1), "scrh_leftD");
    EXPECT_EQ(CViewScrollBars::ImageName(v, 2), "scrv_downD"); // the other bar
    bars.OnMouse(392, 308, 1.05, false);
    EXPECT_EQ(CViewScrollBars::ImageName(h, 2), "scrh_rightF"); // released this frame
    bars.OnMouse(200, 100, 1.1, false);
    EXPECT_EQ(CViewScrollBars::ImageName(h, 2), "scrh_rightD");
    // A thumb drag: held while the capture lasts.
    ASSERT_EQ(bars.OnMouse(408, v.thumbStart + 2, 2.0, true), 5);
    EXPECT_EQ(CViewScrollBars::ImageName(v, 5), "scrv_tumL");
    bars.OnMouse(408, v.thumbStart + 2, 2.1, false);
    EXPECT_EQ(CViewScrollBars::ImageName(v, 5), "scrv_tumF");
    // Without a device the bars have no skin and draw nothing from it.
    EXPECT_FALSE(bars.HasSkin());
    bars.Draw(416, 316);
}

} // namespace
