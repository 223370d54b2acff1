// Land strokes: how far apart the applications of a drag fall, the point
// throttle and the half second a press may rest, Shift-continue, the
// snapshot at the first point, and strokes whose release never comes.
#include "layout/document/land/land_stroke.h"

#include <gtest/gtest.h>

#include "core/app/app_base.h"
#include "layout/document/land/land.h"
#include "layout/document/land/land_fixture.h"

namespace {

using kzr_test::LandFixture;

// The settings behind CAppBase::Get() are shared beyond one test, so the constructor copies them
// before changing anything and the destructor writes the copy back. Without that, the power and
// limits set here would carry over into later tests of the same run.
class LandStrokeTest : public LandFixture {
protected:
    LandStrokeTest()
    {
        Make(2000, 2000);
        CAppSettings& settings = CAppBase::Get()->MutableSettings();
        saved = settings;
        settings.brushHighPower = 10.0f;
        // With roughness and both limits off, a raised sample ends at exactly the strength of 10,
        // which the height checks below rely on.
        settings.brushRoughOn = false;
        settings.brushHighOn = false;
        settings.brushLowOn = false;
        // A 10-cell brush: 200 mm across, a step of 60 mm.
        brush.MakeSquare(80.0f, 1.0f, 80.0f);
    }
    ~LandStrokeTest() override { CAppBase::Get()->MutableSettings() = saved; }

    CAppSettings saved;
    CLandBrush brush;
};

TEST_F(LandStrokeTest, ADragIsAppliedInStepsOfAFractionOfTheBrush)
{
    // The count of steps below holds for this width alone: 10 cells of 20 mm are 200 mm, and 60 mm
    // is 0.3 of that.
    ASSERT_EQ(brush.GetWidth(), 10);
    land.BeginRaise(brush, 500, 500, 1.0f, false);
    now = 1.0;
    land.EndStrokeAt(800, 500, 1.0f);
    // Ranges recorded so far are dropped, so the count below covers the applications made by
    // ProcessStrokes.
    mesh->rebuilt.clear();
    EXPECT_TRUE(land.ProcessStrokes());
    // The first point on its own, then 300 mm in steps of 60 mm: 6.
    EXPECT_EQ(mesh->rebuilt.size(), 1u + 6u);
    EXPECT_EQ(land.Strokes().GetCount(), 0u) << "a finished stroke is applied to its end and dropped";
    EXPECT_FALSE(land.ProcessStrokes());
    // The applications at 560, 620, 680 and 740 mm all reach x = 650, yet it rises by 10 once,
    // because they measure from the same snapshot.
    EXPECT_FLOAT_EQ(land.GetHeight(650, 500), 10.0f);
}

TEST_F(LandStrokeTest, AResidentPressRecordsOnePointForHalfASecondThenEightASecond)
{
    land.BeginRaise(brush, 500, 500, 1.0f, false);
    // The pointer is read until the end of the test, which works because nothing in between
    // processes or drops the stroke.
    const CBrushStroke* stroke = land.Strokes().GetLast();
    struct Step {
        double time;
        std::size_t points;
    } steps[] = {{0.1, 1}, {0.2, 1}, {0.4, 1}, {0.45, 1}, {0.6, 2}, {0.65, 2}, {0.7, 2}, {0.76, 3}};
    // The pointer rests on one spot. The point at 0.6 is the first after the half second; 0.7
    // comes 0.1 s later, short of the 0.125 s spacing, and 0.76 comes 0.16 s later and passes.
    for (const Step& step : steps) {
        now = step.time;
        land.AddStrokePoint(500, 500, 1.0f);
        EXPECT_EQ(stroke->points.size(), step.points) << "at " << step.time << " s";
    }
    // Moving points pass at up to 20 a second.
    now = 0.85;
    land.AddStrokePoint(510, 500, 1.0f);
    now = 0.87;
    land.AddStrokePoint(520, 500, 1.0f);
    now = 0.95;
    land.AddStrokePoint(530, 500, 1.0f);
    // Of the three moves, 0.85 and 0.95 are recorded and 0.87 is dropped, being 0.02 s after the
    // last point where 0.05 s is needed: 3 + 2 = 5.
    EXPECT_EQ(stroke->points.size(), 5u);
    EXPECT_EQ(stroke->points.back().ordinal, 5);
    EXPECT_DOUBLE_EQ(stroke->points.back().time, 0.95);
}

TEST_F(LandStrokeTest, ShiftPressContinuesFromThePreviousRelease)
{
    land.BeginRaise(brush, 100, 100, 1.0f, true); // nothing to continue yet
    EXPECT_EQ(land.Strokes().GetLast()->points.size(), 1u);
    now = 1.0;
    land.EndStrokeAt(300, 100, 1.0f);
    land.BeginRaise(brush, 300, 700, 1.0f, true);
    const CBrushStroke* second = land.Strokes().GetLast();
    // The release at (300, 100) becomes the first point and the press at (300, 700) the second, so
    // the drag covers the gap between them.
    ASSERT_EQ(second->points.size(), 2u);
    EXPECT_DOUBLE_EQ(second->points[0].x, 300);
    EXPECT_DOUBLE_EQ(second->points[0].z, 100);
    EXPECT_DOUBLE_EQ(second->points[1].z, 700);
    land.BeginRaise(brush, 900, 900, 1.0f, false);
    EXPECT_EQ(land.Strokes().GetLast()->points.size(), 1u) << "without Shift the stroke starts where pressed";
}

TEST_F(LandStrokeTest, EachStrokeTakesItsSnapshotAtItsFirstPoint)
{
    for (int stroke = 1; stroke <= 2; ++stroke) {
        land.BeginRaise(brush, 500, 500, 1.0f, false);
        now += 1.0;
        land.EndStrokeAt(500, 500, 1.0f); // the same point again within the stroke
        land.ProcessStrokes();
        // The repeated point adds nothing within a stroke, while the second stroke starts from a
        // snapshot that already holds 10 and so reaches 20.
        EXPECT_FLOAT_EQ(land.GetHeight(500, 500), 10.0f * stroke) << "stroke " << stroke;
    }
}

TEST_F(LandStrokeTest, AStrokeWhoseReleaseNeverComesIsEndedNotKept)
{
    land.BeginRaise(brush, 500, 500, 1.0f, false);
    now = 0.7;
    land.AddStrokePoint(600, 500, 1.0f);
    EXPECT_TRUE(land.ProcessStrokes());
    EXPECT_EQ(land.Strokes().GetCount(), 1u) << "still held: more points may come";

    land.EndStrokeOnCaptureLost();
    EXPECT_TRUE(land.ProcessStrokes());
    EXPECT_EQ(land.Strokes().GetCount(), 0u);

    // A new press while an older stroke is still open finishes the older one.
    land.BeginRaise(brush, 100, 100, 1.0f, false);
    land.BeginRaise(brush, 1500, 1500, 1.0f, false);
    now = 2.0;
    land.EndStrokeAt(1500, 1500, 1.0f);
    land.ProcessStrokes();
    // A single ProcessStrokes call clears both strokes, which needs the second press to have
    // closed the first one, as no release was sent for it.
    EXPECT_EQ(land.Strokes().GetCount(), 0u);
    EXPECT_FLOAT_EQ(land.GetHeight(100, 100), 10.0f);
    EXPECT_FLOAT_EQ(land.GetHeight(1500, 1500), 10.0f);
}

TEST_F(LandStrokeTest, ModesTakeTheirSettingsAtThePress)
{
    CAppSettings& settings = CAppBase::Get()->MutableSettings();
    settings.brushRoughPower = 4.0f;
    settings.brushFlatPower = 0.5f;
    settings.brushFlatLevel = -7.0f;
    settings.brushHighOn = true;
    settings.brushHighLevel = 3.0f;
    // The strokes here are not processed; the checks read what the press copied from the settings.
    // Lowering takes brushRoughPower with its sign turned, so 4 becomes -4.
    land.BeginLower(brush, 500, 500, 1.0f, false);
    const CBrushStroke* lower = land.Strokes().GetLast();
    EXPECT_EQ(lower->operation, kLandRaiseLower);
    EXPECT_FLOAT_EQ(lower->strength, -4.0f);
    EXPECT_TRUE(lower->upperOn);
    EXPECT_FLOAT_EQ(lower->upper, 3.0f);
    land.BeginFlatten(brush, 500, 500, 1.0f, false);
    EXPECT_EQ(land.Strokes().GetLast()->operation, kLandFlatten);
    EXPECT_FLOAT_EQ(land.Strokes().GetLast()->level, -7.0f);
    land.BeginCutHole(brush, 500, 500, 1.0f, false);
    EXPECT_EQ(land.Strokes().GetLast()->operation, kLandCutHole);
    EXPECT_EQ(land.Strokes().GetLast()->layer, 0);
}

TEST_F(LandStrokeTest, ResizingDropsPendingStrokes)
{
    land.BeginRaise(brush, 500, 500, 1.0f, false);
    land.Resize(1000, 1000);
    EXPECT_EQ(land.Strokes().GetCount(), 0u);
    // With the pending stroke gone there is nothing left to apply, hence false.
    EXPECT_FALSE(land.ProcessStrokes());
}

} // namespace
