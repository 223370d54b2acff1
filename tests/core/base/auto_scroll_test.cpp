/*
 * Checks how CAutoScroll turns a point and a client size into a signed speed per axis, with a
 * return value that says whether the point lies outside the client area.
 */
#include "core/base/auto_scroll.h"

#include <gtest/gtest.h>

namespace {

TEST(CAutoScrollTest, SpeedGrowsWithTheDistanceOutside)
{
    struct Case {
        int x, y;
        float speedX, speedY;
        bool scrolls;
    };
    // Speed is the distance beyond the edge divided by 50 and clamped to 1: x = 825 is 25 past
    // 800, so 0.5, and y = 640 is 40 past 600, so 0.8.
    const Case cases[] = {
        {400, 300, 0.0f, 0.0f, false},                                 // inside
        {0, 0, 0.0f, 0.0f, false},                                     // on the top-left edge
        {800, 600, 0.0f, 0.0f, false},                                 // on the bottom-right edge
        {-25, 300, -0.5f, 0.0f, true},  {-50, 300, -1.0f, 0.0f, true}, // at the margin: full speed
        {-400, 300, -1.0f, 0.0f, true}, {825, 300, 0.5f, 0.0f, true},  {801, 300, 0.02f, 0.0f, true},
        {900, 300, 1.0f, 0.0f, true},   {400, -10, 0.0f, -0.2f, true}, {400, 640, 0.0f, 0.8f, true},
        {-5, 700, -0.1f, 1.0f, true}, // both directions at once
    };
    CAutoScroll scroll;
    scroll.SetClientSize(800, 600);
    for (const Case& c : cases) {
        // The 99s make an output left unwritten for an inside point fail against 0.
        float sx = 99, sy = 99;
        EXPECT_EQ(scroll.GetScrollSpeed(c.x, c.y, &sx, &sy), c.scrolls) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(sx, c.speedX) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(sy, c.speedY) << c.x << "," << c.y;
    }
}

TEST(CAutoScrollTest, WithoutAClientSizeEveryPositiveCoordinateIsOutside)
{
    CAutoScroll scroll;
    float sx = 0, sy = 0;
    EXPECT_FALSE(scroll.GetScrollSpeed(0, 0, &sx, &sy));
    // Without a size the far edges act as 0, so 10 / 50 gives 0.2.
    EXPECT_TRUE(scroll.GetScrollSpeed(10, 0, &sx, &sy));
    EXPECT_FLOAT_EQ(sx, 0.2f);
    EXPECT_FLOAT_EQ(sy, 0.0f);
    EXPECT_TRUE(scroll.GetScrollSpeed(0, 60, &sx, &sy));
    EXPECT_FLOAT_EQ(sy, 1.0f);
}

} // namespace
