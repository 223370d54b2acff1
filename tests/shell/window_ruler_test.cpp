// CWindowRuler: the steps by zoom, the tick table, placement at high DPI
// and the drawn ticks.
#include <gtest/gtest.h>

#include "platform/windows/window_testing.h"
#include "shell/window_ruler.h"
#include "support/test_windows.h"

using namespace platform;

namespace {

// Checks a ruler in three stages: the steps chosen from the zoom, the tick table computed from
// steps, origin and zoom, and the pixels painted from it. A tick's position is 18 + (value -
// origin) * zoom in 96-dpi units, and the expected numbers follow from that. CollectTicks is
// called again after each change of origin or zoom. The step test needs no window, whereas the
// others set a screen and make a frame before they create the ruler.
class RulerTest : public ::testing::Test {
protected:
    void TearDown() override { ClearScreensForTesting(); }
};

// Kind 0 is a major tick, 1 a medium and 2 a minor one. The order of the table is kept, so callers
// can compare neighbours by index.
std::vector<RulerTick> OfKind(const std::vector<RulerTick>& all, int kind)
{
    std::vector<RulerTick> out;
    for (const RulerTick& t : all)
        if (t.kind == kind)
            out.push_back(t);
    return out;
}

} // namespace

TEST_F(RulerTest, StepsFollowTheZoom)
{
    // The rows sit close to both sides of the switches: 0.5 still has a major step of 200 and 0.51
    // has 100, while 2.0 and 6.0 already belong to the finer steps. A minor step of 0 means that
    // no minor ticks are made.
    struct Case {
        double scale;
        int major, medium, minor;
    } cases[] = {
        {0.1, 1000, 500, 100}, {0.2, 1000, 500, 100}, {0.25, 500, 250, 50}, {0.3, 500, 250, 50},
        {0.5, 200, 100, 0},    {0.51, 100, 50, 0},    {1.99, 100, 50, 0},   {2.0, 50, 25, 5},
        {5.99, 50, 25, 5},     {6.0, 10, 5, 1},       {40.0, 10, 5, 1},
    };
    CWindowRuler ruler(GetModuleHandleW(nullptr));
    for (const Case& c : cases) {
        ruler.SetScale(c.scale);
        EXPECT_EQ(ruler.GetMajorStep(), c.major) << c.scale;
        EXPECT_EQ(ruler.GetMediumStep(), c.medium) << c.scale;
        EXPECT_EQ(ruler.GetMinorStep(), c.minor) << c.scale;
    }
    ruler.Reset();
    EXPECT_EQ(ruler.GetMajorStep(), 100);
    EXPECT_EQ(ruler.GetOrigin(), 0.0);
}

TEST_F(RulerTest, TickTable)
{
    SetScreensForTesting({TestScreen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}, 96}});
    kzr_test::FrameWindow frame;
    ASSERT_TRUE(frame.Make(0, 0, 1000, 700));
    CWindowRuler ruler(GetModuleHandleW(nullptr));
    // A ruler without a frame is refused, and the same object can still be created afterwards.
    EXPECT_EQ(ruler.Create(nullptr, u"testrlH", false), E_FAIL);
    ASSERT_EQ(ruler.Create(&frame, u"testrlH", false), S_OK);
    ruler.Place(RECT{20, 0, 820, 18});
    RECT r;
    GetWindowRect(ruler.GetHandle(), &r);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(r.bottom - r.top, 18);

    std::vector<RulerTick> majors = OfKind(ruler.CollectTicks(), 0);
    // The table runs past the bar, which is 800 long: the tenth major tick stands at 18 + 900 =
    // 918.
    ASSERT_EQ(majors.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(majors[i].pos, 18 + 100 * i);
        EXPECT_EQ(majors[i].value, 100 * i);
    }
    std::vector<RulerTick> mediums = OfKind(ruler.CollectTicks(), 1);
    ASSERT_GE(mediums.size(), 2u);
    // Medium ticks are listed at the major places too. If those were left out, the first two would
    // be 100 apart.
    EXPECT_EQ(mediums[1].pos - mediums[0].pos, 50);
    EXPECT_TRUE(OfKind(ruler.CollectTicks(), 2).empty());

    ruler.SetOrigin(-150.0);
    majors = OfKind(ruler.CollectTicks(), 0);
    // The first major value not below the origin of -150 is -100, which lies 50 units into the
    // scale.
    EXPECT_EQ(majors[0].value, -100);
    EXPECT_EQ(majors[0].pos, 18 + 50);

    ruler.SetOrigin(0.0);
    ruler.SetScale(2.0);
    std::vector<RulerTick> minors = OfKind(ruler.CollectTicks(), 2);
    ASSERT_GE(minors.size(), 2u);
    EXPECT_EQ(minors[1].pos - minors[0].pos, 10) << "5 layout units at zoom 2";
}

TEST_F(RulerTest, VerticalRulerPlacedAt144Dpi)
{
    SetScreensForTesting({TestScreen{RECT{0, 0, 3840, 2160}, RECT{0, 0, 3840, 2160}, 144}});
    kzr_test::FrameWindow frame;
    ASSERT_TRUE(frame.Make(0, 0, 1200, 1200));
    CWindowRuler ruler(GetModuleHandleW(nullptr));
    ASSERT_EQ(ruler.Create(&frame, u"testrlV", true), S_OK);
    ruler.Place(RECT{0, 40, 300, 640});
    RECT r;
    GetClientRect(ruler.GetHandle(), &r);
    // Place takes 96-dpi units and fixes the thickness itself: 18 * 1.5 = 27 pixels, whatever the
    // 300 in the rectangle says. The length follows the rectangle, 600 * 1.5 = 900.
    EXPECT_EQ(r.right, 27);
    EXPECT_EQ(r.bottom, 900);
    // Ticks are in 96-dpi units and stop at the bar's end (600 units).
    for (const RulerTick& t : ruler.CollectTicks())
        EXPECT_LE(t.pos, 700);
}

TEST_F(RulerTest, DrawnTicksAreWhiteOnGrey)
{
    SetScreensForTesting({TestScreen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}, 96}});
    kzr_test::FrameWindow frame;
    HWND f = frame.Make(0, 0, 900, 300);
    CWindowRuler ruler(GetModuleHandleW(nullptr));
    ASSERT_EQ(ruler.Create(&frame, u"testrlH", false), S_OK);
    ruler.Place(RECT{0, 0, 600, 18});
    ShowWindow(f, SW_SHOW);
    ruler.Show(SW_SHOW);
    TestImage img;
    ASSERT_TRUE(GrabWindowForTesting(ruler.GetHandle(), img));
    ASSERT_EQ(img.width, 600);
    ASSERT_EQ(img.height, 18);
    const std::uint32_t white = 0xFFFFFFFF, grey = 0xFFB2B2B2;
    // Major tick at x 118 from y 4 down, medium at 68 from y 8 down.
    EXPECT_EQ(img.At(118, 10), white);
    EXPECT_EQ(img.At(118, 17), white);
    EXPECT_EQ(img.At(68, 12), white);
    EXPECT_EQ(img.At(68, 5), grey) << "a medium tick starts lower";
    // 93 is halfway between the ticks at 68 and 118, and at zoom 1 there are no minor ticks to
    // fill the gap.
    EXPECT_EQ(img.At(93, 12), grey) << "between ticks";
    // Each major tick has its label just right of it at the top.
    int labelInk = 0;
    // Only pixels that differ from the background are counted, so the check does not depend on
    // exact glyph shapes. The area starts at x 120 to leave out the tick at 118.
    for (int y = 0; y < 16; ++y)
        for (int x = 120; x < 140; ++x)
            labelInk += img.At(x, y) != grey;
    EXPECT_GT(labelInk, 5);
}
