// The measure tool's lines: what a press picks, the drag with Ctrl and
// Shift, the recorded lengths, the signed angle and the snapping steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "layout/document/checks/measure_state.h"

namespace {

constexpr double kPi = 3.141592653589793;

// One whole gesture: press, drag in a few steps, release.
void Drag(MeasureState& m, MeasurePoint from, MeasurePoint to, bool ctrl = false, bool shift = false)
{
    m.Press(from);
    for (int i = 1; i <= 3; ++i)
        m.Update(MeasurePoint{from.x + (to.x - from.x) * i / 3, from.z + (to.z - from.z) * i / 3}, ctrl, shift);
    m.Release(to, ctrl, shift);
}

MeasurePoint AtDegrees(double degrees, double length)
{
    const double r = degrees * kPi / 180.0;
    return MeasurePoint{length * std::cos(r), length * std::sin(r)};
}

double DegreesOf(const MeasureLine& line)
{
    return std::atan2(line.end.z - line.start.z, line.end.x - line.start.x) * 180.0 / kPi;
}

double LengthOf(const MeasureLine& line)
{
    return std::hypot(line.end.x - line.start.x, line.end.z - line.start.z);
}

TEST(MeasureState, FirstLineRecordsItsDeltaAndLength)
{
    MeasureState m;
    Drag(m, {0, 0}, {100, 100});
    ASSERT_TRUE(m.line1.present);
    EXPECT_FALSE(m.line2.present);
    EXPECT_EQ(m.state, MeasureState::kIdle);
    EXPECT_FALSE(m.measuring);
    char text[64];
    std::snprintf(text, sizeof text, "%f %f", m.line1.end.x - m.line1.start.x, m.line1.end.z - m.line1.start.z);
    EXPECT_EQ(std::string(text), "100.000000 100.000000");
    std::snprintf(text, sizeof text, "%f", m.line1Length);
    EXPECT_EQ(std::string(text), "141.421356");
}

TEST(MeasureState, ShiftSnapsTheDirectionTowardZeroAndKeepsTheLength)
{
    struct Case {
        double degrees;
        bool step22_5;
        double expected;
    };
    const Case cases[] = {
        {40, false, 30},   {40, true, 22.5}, {-40, false, -30}, {14, false, 0},
        {-29, false, -15}, {50, true, 45},   {179, false, 165}, {-44, true, -22.5},
    };
    for (const Case& c : cases) {
        MeasureState m;
        // The option survives the press only when set after it: a press on
        // empty ground clears everything, the option included.
        m.Press({0, 0});
        m.snap22_5 = c.step22_5;
        m.Update(AtDegrees(c.degrees, 200), false, true);
        m.Release(AtDegrees(c.degrees, 200), false, true);
        EXPECT_NEAR(DegreesOf(m.line1), c.expected, 1e-9) << c.degrees << (c.step22_5 ? " step 22.5" : " step 15");
        EXPECT_NEAR(LengthOf(m.line1), 200.0, 1e-9) << c.degrees;
        EXPECT_TRUE(m.line1Snapping);
    }
}

TEST(MeasureState, SecondLineFromTheStartGivesTheSignedAngle)
{
    struct Case {
        MeasurePoint end2;
        double shown;
    };
    // Line 1 runs along +x; the shown angle is positive toward +z.
    const Case cases[] = {{{0, 100}, 90.0}, {{0, -100}, -90.0}, {{100, 100}, 45.0}, {{-100, 0}, -180.0}};
    for (const Case& c : cases) {
        MeasureState m;
        Drag(m, {0, 0}, {100, 0});
        Drag(m, {2, 3}, c.end2); // near line 1's start: line 2 from there
        ASSERT_TRUE(m.line2.present);
        EXPECT_DOUBLE_EQ(m.line2.start.x, 0.0);
        EXPECT_DOUBLE_EQ(m.line2.start.z, 0.0);
        EXPECT_NEAR(std::fabs(m.ShownDegrees()), std::fabs(c.shown), 1e-9);
        if (std::fabs(c.shown) < 180.0) {
            EXPECT_NEAR(m.ShownDegrees(), c.shown, 1e-9);
        }
    }
}

TEST(MeasureState, ShiftSnapsTheSecondLineRelativeToTheFirst)
{
    MeasureState m;
    Drag(m, {0, 0}, AtDegrees(10, 100));
    m.Press({0, 0});
    m.Update(AtDegrees(10 + 40, 80), false, true);
    m.Release(AtDegrees(10 + 40, 80), false, true);
    EXPECT_NEAR(DegreesOf(m.line2), 10 + 30, 1e-9);
    EXPECT_NEAR(LengthOf(m.line2), 80.0, 1e-9);
}

TEST(MeasureState, CtrlKeepsTheRecordedLengthWhileTheEndIsDragged)
{
    MeasureState m;
    Drag(m, {0, 0}, {100, 0});
    Drag(m, {100, 3}, {0, 300}, true);
    EXPECT_TRUE(m.line1Fixed);
    EXPECT_NEAR(LengthOf(m.line1), 100.0, 1e-9);
    EXPECT_NEAR(m.line1.end.x, 0.0, 1e-9);
    EXPECT_NEAR(m.line1.end.z, 100.0, 1e-9);
    // Without Ctrl the end follows the cursor and the flag goes.
    Drag(m, {0, 100}, {0, 50});
    EXPECT_FALSE(m.line1Fixed);
    EXPECT_NEAR(m.line1Length, 50.0, 1e-9);
}

TEST(MeasureState, DraggingTheCommonStartKeepsBothEnds)
{
    MeasureState m;
    Drag(m, {0, 0}, {100, 0});
    Drag(m, {0, 0}, {0, 100});
    Drag(m, {1, -1}, {-50, 0});
    EXPECT_DOUBLE_EQ(m.line1.start.x, -50.0);
    EXPECT_DOUBLE_EQ(m.line2.start.x, -50.0);
    EXPECT_DOUBLE_EQ(m.line1.end.x, 100.0);
    EXPECT_DOUBLE_EQ(m.line2.end.z, 100.0);
    EXPECT_NEAR(m.line1Length, 150.0, 1e-9);
    EXPECT_NEAR(m.line2Length, std::hypot(50.0, 100.0), 1e-9);
}

TEST(MeasureState, PressElsewhereStartsOverAndRightUpClearsOnlyWhenIdle)
{
    MeasureState m;
    Drag(m, {0, 0}, {100, 0});
    Drag(m, {0, 0}, {0, 100});
    Drag(m, {500, 500}, {600, 500});
    EXPECT_TRUE(m.line1.present);
    EXPECT_FALSE(m.line2.present);
    EXPECT_DOUBLE_EQ(m.line1.start.x, 500.0);
    // While a line is drawn the right button leaves it alone.
    m.Press({0, 0});
    m.RightUp();
    EXPECT_TRUE(m.line1.present);
    m.Release({10, 0}, false, false);
    m.RightUp();
    EXPECT_FALSE(m.line1.present);
    EXPECT_FALSE(m.line2.present);
    EXPECT_EQ(m.state, MeasureState::kStartLine1);
}

TEST(MeasureState, ReleaseWithoutAPressChangesNothing)
{
    MeasureState m;
    Drag(m, {0, 0}, {100, 0});
    const MeasureState before = m;
    m.Release({300, 300}, false, false);
    EXPECT_DOUBLE_EQ(m.line1.end.x, before.line1.end.x);
    EXPECT_EQ(m.state, before.state);
}

TEST(MeasureState, ParallelUnitVectorsNeverGiveNaN)
{
    // Unit vectors whose dot product rounds just above 1 or below -1.
    const double c = std::cos(0.3), s = std::sin(0.3);
    const MeasurePoint u{c, s};
    EXPECT_FALSE(std::isnan(SignedAngle(u, u)));
    EXPECT_NEAR(SignedAngle(u, u), 0.0, 1e-7);
    EXPECT_NEAR(std::fabs(SignedAngle(u, MeasurePoint{-c, -s})), kPi, 1e-7);
    const MeasurePoint big{1.0000000000000002, 0.0};
    EXPECT_FALSE(std::isnan(SignedAngle(big, big)));
    // A zero-length line counts as the zero vector: a right angle, no NaN.
    MeasureState m;
    Drag(m, {0, 0}, {0, 0});
    Drag(m, {0, 0}, {0, 100}, false, true);
    EXPECT_FALSE(std::isnan(m.angle));
    EXPECT_FALSE(std::isnan(m.line2.end.x));
    EXPECT_FALSE(std::isnan(m.line1.end.x));
}

} // namespace
