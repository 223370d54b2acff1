// The land model: height queries at the land's edges, the brush operations
// with their limits, pattern painting and replacement, the division, the
// block ranges handed to the mesh, the compatibility conversion and the
// land fit with its undo record.
#include "layout/document/land/land.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "core/app/land_brush.h"
#include "layout/document/core/document.h"
#include "layout/document/core/test_objects.h"
#include "layout/document/land/land_fixture.h"
#include "layout/parts/parts.h"

namespace {

using kzr_test::LandFixture;

// [SECTION] Queries

TEST_F(LandFixture, HeightQueriesAtTheEdgesOfA100mmLand)
{
    Make(100, 100);
    ASSERT_EQ(land.GetColumns(), 5);
    ASSERT_EQ(land.GetRows(), 5);
    // A sample holds 10 times its column plus its row, so the expected values show which column
    // and row were read: 21 is column 2, row 1.
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 5; ++column)
            land.SetSample(column, row, static_cast<float>(10 * column + row));
    // The land ends at 100 mm, itself excluded, but its last samples lie at 80 mm. Between the
    // two, the query holds the last column or row and interpolates along the other axis: (95, 30)
    // is column 4 at row 1.5, giving 40 + 1.5 = 41.5, and (30, 95) is 15 + 4 = 19.
    struct Case {
        const char* name;
        double x, z;
        float expected;
    } cases[] = {
        {"left of the land", -0.1, 10, 0.0f},
        {"above the land", 10, -0.1, 0.0f},
        {"at the width", 100, 10, 0.0f},
        {"at the depth", 10, 100, 0.0f},
        {"on a sample", 40, 20, 21.0f},
        {"beyond the last column: column 4, in z only", 95, 30, 41.5f},
        {"beyond the last row: row 4, in x only", 30, 95, 19.0f},
        {"between four samples", 30, 30, 16.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(land.GetHeight(c.x, c.z), c.expected);
    }
}

TEST_F(LandFixture, HeightSumsItsWeightedSamplesInFloatInOrder)
{
    Make(100, 100);
    // Large samples of opposite sign next to small ones make rounding visible. The first term is
    // about 2.57 million, where a float moves in steps of 0.25, so the second term of about 0.44
    // is rounded as it is added.
    land.SetSample(0, 0, 1.0e7f);
    land.SetSample(1, 0, 3.0f);
    land.SetSample(0, 1, -1.0e7f);
    land.SetSample(1, 1, 0.1f);
    const double x = 7.3, z = 11.9;
    const double fx = x / 20.0, fz = z / 20.0;
    // The weights are worked out in double, narrowed to float and then multiplied. Keeping the sum
    // in double, or adding in another order, may give another last digit, and the check below is
    // for exact equality.
    float expected = static_cast<float>((1 - fx) * (1 - fz)) * 1.0e7f;
    expected += static_cast<float>(fx * (1 - fz)) * 3.0f;
    expected += static_cast<float>((1 - fx) * fz) * -1.0e7f;
    expected += static_cast<float>(fx * fz) * 0.1f;
    EXPECT_EQ(land.GetHeight(x, z), expected);
}

TEST_F(LandFixture, CellQueriesTruncateTowardZero)
{
    Make(100, 100);
    land.MutableLayer(1).weights[0] = 0.5f;
    land.MutableLayer(1).patterns[0] = 7;
    // Truncation lets the cell queries reach almost one cell past the left and upper edges, unlike
    // GetHeight, which answers 0 at -0.1 mm. From -21 mm the column is -1 and the answer is 0.
    EXPECT_FLOAT_EQ(land.GetLayerWeight(1, -19.0, 5.0), 0.5f); // -19 / 20 truncates to column 0
    EXPECT_EQ(land.GetLayerPattern(1, 5.0, -5.0), 7);
    EXPECT_FLOAT_EQ(land.GetLayerWeight(1, -21.0, 5.0), 0.0f);
    // Layers run from 0 to 3; an index on either side of that range gives 0 as well.
    EXPECT_FLOAT_EQ(land.GetLayerWeight(4, 5.0, 5.0), 0.0f);
    EXPECT_EQ(land.GetLayerPattern(-1, 5.0, 5.0), 0);
}

// [SECTION] Height operations

TEST_F(LandFixture, RaisingAndLoweringNeverPileUpBeyondTheStrength)
{
    Make(400, 400);
    const CLandBrush brush = FullBrush(100);
    for (float strength : {30.0f, -30.0f}) {
        SCOPED_TRACE(strength);
        // The snapshot is the base the strength is measured from. Twenty applications of 30
        // therefore end at 30, not 600, and the same holds downwards.
        land.SnapshotHeights();
        for (int i = 0; i < 20; ++i)
            land.RaiseLower(LandStrokeLimits{}, brush, 200, 200, strength);
        EXPECT_FLOAT_EQ(land.GetSample(10, 10), strength);
        land.SetSample(10, 10, 0.0f);
        // The land is made flat again because the next pass takes a new snapshot, and heights left
        // from this one would become its base.
        for (int c = 0; c < land.GetColumns(); ++c)
            for (int r = 0; r < land.GetRows(); ++r)
                land.SetSample(c, r, 0.0f);
    }
}

TEST_F(LandFixture, HeightLimitsHoldUnlessTheStrengthIsZero)
{
    Make(400, 400);
    const CLandBrush brush = FullBrush(100);
    LandStrokeLimits limits;
    limits.upperOn = true;
    limits.upper = 10.0f;
    land.SnapshotHeights();
    // The raise aims at 30 and is cut to the upper limit of 10.
    land.RaiseLower(limits, brush, 200, 200, 30.0f);
    EXPECT_FLOAT_EQ(land.GetSample(10, 10), 10.0f);

    // The sample now stands above the upper limit on purpose: an application that enforced the
    // limit would pull it down to 10.
    land.SetSample(10, 10, 50.0f);
    land.SnapshotHeights();
    land.RaiseLower(limits, brush, 200, 200, 0.0f);
    EXPECT_FLOAT_EQ(land.GetSample(10, 10), 50.0f) << "strength 0 applies no limit";

    // The upper limit goes off so that the lower one acts alone.
    limits.upperOn = false;
    limits.lowerOn = true;
    limits.lower = -5.0f;
    land.SnapshotHeights();
    land.RaiseLower(limits, brush, 200, 200, -30.0f);
    EXPECT_FLOAT_EQ(land.GetSample(10, 10), 20.0f) << "lowered toward 50 - 30, above the lower limit";
}

TEST_F(LandFixture, SmoothingASpikeUsesNeighboursAlreadySmoothed)
{
    Make(400, 400);
    CLandBrush brush;
    brush.MakeSquare(100.0f, 1.0f, 100.0f);
    land.SetSample(10, 10, 100.0f);
    land.Smooth(LandStrokeLimits{}, brush, 200, 200, 1.0f);
    // The left and upper neighbours became 20 before the spike was reached.
    EXPECT_FLOAT_EQ(land.GetSample(9, 10), 20.0f);
    EXPECT_FLOAT_EQ(land.GetSample(10, 9), 20.0f);
    // At full strength a sample becomes the mean of itself and its four neighbours. Smoothing
    // works in place, so the spike gets (100 + 20 + 20 + 0 + 0) / 5 = 28; reading from an
    // untouched copy would give 20.
    EXPECT_FLOAT_EQ(land.GetSample(10, 10), 28.0f);
}

TEST_F(LandFixture, FlattenMovesTowardTheLevelByStrengthAndWeight)
{
    Make(400, 400);
    const CLandBrush brush = FullBrush(100);
    land.SetSample(10, 10, 100.0f);
    land.Flatten(LandStrokeLimits{}, brush, 200, 200, 0.5f, 20.0f);
    // Half of the way from 100 to the level of 20: 100 + 0.5 * (20 - 100) = 60.
    EXPECT_FLOAT_EQ(land.GetSample(10, 10), 60.0f);
    land.Flatten(LandStrokeLimits{}, brush, 200, 200, 7.0f, 50000.0f); // both clamped
    // The strength of 7 is held to 1 and the level of 50000 to 20000, so the sample lands on the
    // highest level in one application.
    EXPECT_FLOAT_EQ(land.GetSample(10, 10), 20000.0f);
}

TEST_F(LandFixture, BrushOffTheGridIsClippedAndNearInfinitePositionsDoNothing)
{
    Make(100, 100);
    const CLandBrush brush = FullBrush(100);
    land.SnapshotHeights();
    land.RaiseLower(LandStrokeLimits{}, brush, 0, 0, 5.0f);
    EXPECT_FLOAT_EQ(land.GetSample(0, 0), 5.0f);
    EXPECT_FLOAT_EQ(land.GetSample(4, 4), 5.0f) << "the 12-cell brush covers the whole land";
    for (int c = 0; c < 5; ++c)
        for (int r = 0; r < 5; ++r)
            land.SetSample(c, r, 0.0f);
    land.SnapshotHeights();
    // Neither 1.0e300 nor NAN can be turned into a cell index, as converting them to an integer is
    // undefined in C++, so they have to be turned away before that. The third call has an ordinary
    // position, but its brush starts at 300 - 120 = 180 mm, past the land's 100 mm.
    land.RaiseLower(LandStrokeLimits{}, brush, 1.0e300, -1.0e300, 5.0f);
    land.RaiseLower(LandStrokeLimits{}, brush, NAN, 10, 5.0f);
    land.RaiseLower(LandStrokeLimits{}, brush, 300, 10, 5.0f);
    for (float h : land.GetHeights())
        EXPECT_EQ(h, 0.0f);
}

TEST_F(LandFixture, RoughLandAddsTheRandomTermAndTheBrushWeight)
{
    Make(400, 400);
    const CLandBrush brush = FullBrush(100);
    LandStrokeLimits limits;
    limits.roughOn = true;
    limits.roughLevel = 4.0f;
    SetRand({32767});
    land.SnapshotHeights();
    land.RaiseLower(limits, brush, 200, 200, 10.0f);
    // With rand() at 32767 the random term comes to the whole roughLevel, so the sum is 10 + 4 + 1
    // = 15 although the strength is 10.
    EXPECT_FLOAT_EQ(land.GetSample(10, 10), 10.0f + 4.0f + 1.0f);
}

// [SECTION] Painting

TEST_F(LandFixture, PatternModeTwoPaintsTheTilesOfTheChosenRow)
{
    Make(400, 400);
    // Division 4 gives an atlas of 4 by 4 tiles, numbered 0 to 15 row by row.
    land.SetDivision(4);
    const CLandBrush brush = FullBrush(100);
    // The values differ so that all four tiles of the row turn up; a constant rand() would paint a
    // single one.
    SetRand({0, 1, 2, 3, 5, 6, 7});
    land.SnapshotLayer(1);
    land.PaintPattern(1, brush, 200, 200, 1.0f, 5, 2, false);
    // Cells with weight are the painted ones. The mask 0x7F takes off the hard-edge flag, which
    // would otherwise make two entries of one tile.
    std::set<int> painted;
    for (int r = 0; r < land.GetRows(); ++r)
        for (int c = 0; c < land.GetColumns(); ++c)
            if (land.GetLayer(1).weights[static_cast<std::size_t>(r * land.GetColumns() + c)] > 0.0f)
                painted.insert(land.GetLayer(1).patterns[static_cast<std::size_t>(r * land.GetColumns() + c)] & 0x7F);
    // Tile 5 lies in row 5 / 4 = 1, which holds tiles 4 to 7.
    EXPECT_EQ(painted, (std::set<int>{4, 5, 6, 7}));
}

TEST_F(LandFixture, PatternWeightFollowsTheSnapshotAndMultilayerLowersTheLayersAbove)
{
    Make(400, 400);
    const CLandBrush brush = FullBrush(100);
    // Layers are stored row by row, and the 400 mm land has 20 columns: row 10, column 10 is index
    // 210, the cell under the brush centre at 200 mm.
    const std::size_t centre = 10 * static_cast<std::size_t>(land.GetColumns()) + 10;
    land.SnapshotLayer(1);
    land.PaintPattern(1, brush, 200, 200, 0.25f, 2, 0, false);
    land.PaintPattern(1, brush, 200, 200, 0.25f, 2, 0, false);
    EXPECT_FLOAT_EQ(land.GetLayer(1).weights[centre], 0.25f) << "one stroke never adds up";
    EXPECT_EQ(land.GetLayer(1).patterns[centre], 2 | 0x80) << "full weight surrounded by full weight: hard edge";

    land.MutableLayer(1).weights[centre] = 0.9f;
    land.MutableLayer(2).weights[centre] = 0.5f;
    land.MutableLayer(3).weights[centre] = 0.1f;
    // The snapshot has to come after the 0.9 is set and before the 1.0, since it is the base of
    // the weight limit.
    land.SnapshotLayer(1);
    land.MutableLayer(1).weights[centre] = 1.0f; // above snapshot + S·b
    land.PaintPattern(1, brush, 200, 200, 0.05f, 2, 0, true);
    // The limit is 0.9 + 0.05 = 0.95, and the weight of 1.0 is beyond it. With the last argument
    // true, layers 2 and 3 then give way by 0.05: 0.5 becomes 0.45 and 0.1 becomes 0.05.
    EXPECT_FLOAT_EQ(land.GetLayer(2).weights[centre], 0.45f);
    EXPECT_FLOAT_EQ(land.GetLayer(3).weights[centre], 0.05f);
}

TEST_F(LandFixture, LayerWeightAccumulatesAndErasesWithinItsRange)
{
    Make(400, 400);
    const CLandBrush brush = FullBrush(100);
    const std::size_t centre = 10 * static_cast<std::size_t>(land.GetColumns()) + 10;
    // No snapshot is taken here: unlike PaintPattern, this operation adds to the current weight
    // with each call. Three times 0.4 would be 1.2 and stops at 1.
    for (int i = 0; i < 3; ++i)
        land.PaintLayerWeight(2, brush, 200, 200, 0.4f, false);
    EXPECT_FLOAT_EQ(land.GetLayer(2).weights[centre], 1.0f);
    land.PaintLayerWeight(2, brush, 200, 200, 0.3f, true);
    EXPECT_FLOAT_EQ(land.GetLayer(2).weights[centre], 0.7f);
    // From 0.7, three steps of 0.3 would end at -0.2; the weight stops at 0.
    for (int i = 0; i < 3; ++i)
        land.PaintLayerWeight(2, brush, 200, 200, 0.3f, true);
    EXPECT_FLOAT_EQ(land.GetLayer(2).weights[centre], 0.0f);
}

TEST_F(LandFixture, PaintingLayerZeroFillsAHole)
{
    Make(400, 400);
    const CLandBrush brush = FullBrush(100);
    const std::size_t centre = 10 * static_cast<std::size_t>(land.GetColumns()) + 10;
    land.CutHole(brush, 200, 200);
    // In layer 0 the byte 255 stands for a hole, not for a tile with the flag set.
    EXPECT_EQ(land.GetLayer(0).patterns[centre], 255);
    land.SnapshotLayer(0);
    land.PaintPattern(0, brush, 200, 200, 1.0f, 3, 0, false);
    EXPECT_EQ(land.GetLayer(0).patterns[centre], 3) << "layer 0 never takes the flag";
}

TEST_F(LandFixture, DivisionTakesOnlyAtlasSizesAndClampsPatternsKeepingTheFlag)
{
    Make(100, 100);
    land.SetDivision(8);
    // The reference stays in use across the SetDivision calls, so the checks see the patterns as
    // changed in place.
    LandLayer& layer = land.MutableLayer(1);
    layer.patterns[0] = 9 | 0x80;
    layer.patterns[1] = 60;
    layer.patterns[2] = 2;
    // A refused division leaves both the division and the patterns alone.
    land.SetDivision(3);
    EXPECT_EQ(land.GetDivision(), 8);
    EXPECT_EQ(layer.patterns[0], 9 | 0x80);
    land.SetDivision(2);
    EXPECT_EQ(land.GetDivision(), 2);
    EXPECT_EQ(land.GetLastPattern(), 3);
    // Division 2 has tiles 0 to 3. The clamp works on the number without its flag, so 9 becomes 3
    // and 0x80 is put back; 2 is in range and stays.
    EXPECT_EQ(layer.patterns[0], 3 | 0x80);
    EXPECT_EQ(layer.patterns[1], 3);
    EXPECT_EQ(layer.patterns[2], 2);
}

TEST_F(LandFixture, ReplacingPatternsKeepsTheFlagAndDrawsEachMatchAnew)
{
    Make(100, 100);
    LandLayer& layer = land.MutableLayer(2);
    std::fill(layer.patterns.begin(), layer.patterns.end(), std::uint8_t{1});
    layer.patterns[0] = 1 | 0x80;
    layer.patterns[1] = 2;
    // The flag is left out of the comparison, so 1 | 0x80 counts as pattern 1 and is replaced too.
    land.ReplacePatterns(2, {1}, {7});
    EXPECT_EQ(layer.patterns[0], 7 | 0x80);
    EXPECT_EQ(layer.patterns[1], 2);
    EXPECT_EQ(layer.patterns[2], 7);
    // rand() picks an index into the new patterns, and a cell that doesn't match draws no value.
    // Cell 0 takes 0 and becomes 4, cell 1 holds 2 and is passed over, cell 2 takes 1 and becomes
    // 5, cell 3 takes 0 and becomes 4.
    SetRand({0, 1, 0});
    land.ReplacePatterns(2, {7}, {4, 5});
    EXPECT_EQ(layer.patterns[0], 4 | 0x80);
    EXPECT_EQ(layer.patterns[2], 5);
    EXPECT_EQ(layer.patterns[3], 4);
}

TEST_F(LandFixture, NewLandHasRandomTilesFromTheTimerSeed)
{
    Make(400, 400);
    std::set<int> tiles;
    for (std::uint8_t byte : land.GetLayer(0).patterns)
        tiles.insert(byte);
    // The fixture's rand() answers 0 throughout, so four different tiles can't come from it; they
    // follow from the timer value.
    EXPECT_EQ(tiles, (std::set<int>{0, 1, 2, 3}));
    CLand again;
    // Sharing the sources gives the second land the same fixed timer of 123456.
    again.SetSources(land.GetSources());
    again.Create(&document, 400, 400);
    EXPECT_EQ(again.GetLayer(3).patterns, land.GetLayer(3).patterns) << "the same timer seed, the same tiles";
}

TEST_F(LandFixture, ResizeKeepsTheOverlapAndZeroesNewCells)
{
    Make(100, 100);
    land.SetSample(2, 3, 7.0f);
    // This sample lies in column 4 and is lost when the land shrinks to 3 columns.
    land.SetSample(4, 4, 9.0f);
    land.MutableLayer(1).weights[3 * 5 + 2] = 0.5f;
    land.Resize(60, 200);
    ASSERT_EQ(land.GetColumns(), 3);
    ASSERT_EQ(land.GetRows(), 10);
    EXPECT_FLOAT_EQ(land.GetSample(2, 3), 7.0f);
    // The cell is still column 2, row 3, but its index moves with the width, from 3 * 5 + 2 = 17
    // to 3 * 3 + 2 = 11. A plain resize of the array would leave the weight in the wrong cell.
    EXPECT_FLOAT_EQ(land.GetLayer(1).weights[3 * 3 + 2], 0.5f);
    EXPECT_FLOAT_EQ(land.GetSample(2, 9), 0.0f);
    EXPECT_EQ(land.GetLayer(0).patterns.size(), 30u);
    // The same size again (a file may give it twice): the land stays as it is.
    const auto& before = land.GetLayer(0).patterns;
    // The bytes are copied because `before` refers to the layer itself and would show any change
    // made by the next Resize.
    const std::vector<std::uint8_t> patterns(before.begin(), before.end());
    land.Resize(60, 200);
    EXPECT_EQ(land.GetColumns(), 3);
    EXPECT_FLOAT_EQ(land.GetSample(2, 3), 7.0f);
    EXPECT_FLOAT_EQ(land.GetLayer(1).weights[3 * 3 + 2], 0.5f);
    const auto& after = land.GetLayer(0).patterns;
    EXPECT_EQ(std::vector<std::uint8_t>(after.begin(), after.end()), patterns);
    land.Resize(-5, 100); // refused
    EXPECT_EQ(land.GetColumns(), 3);
}

// [SECTION] Mesh blocks

TEST_F(LandFixture, UpdateRegionRebuildsTheTouchedBlocksWithOneBlockOfMargin)
{
    Make(1000, 1000);
    // Five blocks over 1000 mm make a block 200 mm, or 10 cells, wide.
    ASSERT_EQ(land.GetBlockColumns(), 5);
    struct Case {
        double x, z, w, d;
        std::vector<int> expected; // first column, first row, last column, last row; empty: nothing
    } cases[] = {
        {400, 400, 20, 20, {1, 1, 3, 3}},
        {0, 0, 20, 20, {0, 0, 1, 1}},
        {900, 100, 200, 20, {3, 0, 4, 1}},
        {2000, 0, 20, 20, {}},
        {-600, 0, 20, 20, {}},
    };
    // The range at 400 mm touches block 2 and grows to 1 .. 3. At the edges the margin is cut off:
    // block 0 gives 0 .. 1, and 900 to 1100 mm gives 3 .. 4. A region wholly off the land makes no
    // call to the mesh service, not even one with an empty range.
    for (const Case& c : cases) {
        mesh->rebuilt.clear();
        land.UpdateRegion(c.x, c.z, c.w, c.d);
        if (c.expected.empty()) {
            EXPECT_TRUE(mesh->rebuilt.empty()) << c.x;
        } else {
            ASSERT_EQ(mesh->rebuilt.size(), 1u) << c.x;
            EXPECT_EQ(mesh->rebuilt[0], c.expected) << c.x;
        }
    }
    mesh->rebuilt.clear();
    // A 12-cell brush at 500 mm covers 380 .. 620 mm: blocks 1 .. 3 and the margin.
    land.RaiseLower(LandStrokeLimits{}, FullBrush(100), 500, 500, 1.0f);
    ASSERT_EQ(mesh->rebuilt.size(), 1u);
    EXPECT_EQ(mesh->rebuilt[0], (std::vector<int>{0, 0, 3, 3}));
}

// [SECTION] Compatibility conversion

TEST_F(LandFixture, CompatibilityConversionMarksBordersBetweenPatternGroups)
{
    Make(100, 100);
    LandLayer& base = land.MutableLayer(0);
    std::fill(base.patterns.begin(), base.patterns.end(), std::uint8_t{60});
    // Index of a cell on this land of 5 columns, stored row by row.
    auto at = [&](int c, int r) { return static_cast<std::size_t>(r * 5 + c); };
    base.patterns[at(2, 2)] = 9;
    base.patterns[at(2, 1)] = 17; // upper: group 16, another group
    base.patterns[at(1, 2)] = 12; // left: group 8, the same group
    base.patterns[at(3, 3)] = 40;
    base.patterns[at(3, 2)] = 2;  // upper of (3, 3): group 0
    base.patterns[at(2, 3)] = 20; // left of (3, 3): group 16
    base.patterns[at(4, 4)] = 255;
    // rand() fixed at 5 picks the sixth tile of whichever range of eight the borders select.
    SetRand({5});
    // Division 8 allows tiles up to 63, so the 60 and 40 written above are not clamped.
    land.SetDivision(8);
    land.ConvertToK5();
    const LandLayer& borders = land.GetLayer(2);
    // Groups are eight patterns wide. Pattern 9 is in the group from 8, as is its left neighbour
    // 12, while the 17 above it belongs to the group from 16. That leaves the upper border alone:
    // 8 + 5 = 13.
    EXPECT_EQ(borders.patterns[at(2, 2)], 8 + 5) << "upper border only: 8..15";
    // Pattern 40 differs in group from both the 2 above and the 20 to its left, so the tile is 24
    // + 5 = 29.
    EXPECT_EQ(borders.patterns[at(3, 3)], 24 + 5) << "both borders: 24..31";
    EXPECT_EQ(borders.patterns[at(4, 4)], 0) << "a hole (255) has no border";
    EXPECT_EQ(borders.patterns[at(0, 0)], 0) << "byte 60 is beyond the groups";
    EXPECT_FLOAT_EQ(borders.weights[at(0, 0)], 1.0f);
    // The 9 comes from (2, 2) in layer 0. Column 0 has no cell to its left to take from and gets
    // 0.
    EXPECT_EQ(land.GetLayer(1).patterns[at(3, 3)], 9) << "layer 1 is layer 0 moved right and down";
    EXPECT_EQ(land.GetLayer(1).patterns[at(0, 2)], 0);
    EXPECT_TRUE(land.GetK5Mode());
}

// [SECTION] Land fit

// A box of the plan whose corners the fit tests.
class FitBox : public CKZRData {
public:
    // The height goes into position.y, which is what the fit raises the land to.
    FitBox(CKZRParts* boxPart, double x, double z, double size, double height)
    {
        part = boxPart;
        position = Vec3d{x, height, z};
        boundsMaxX = boundsMaxZ = static_cast<float>(size);
        m_size = size;
    }
    // Left empty so that the bounds set in the constructor stay as they are.
    void UpdateBounds() override {}
    bool HitTestPoint(const Vec3d& p) override
    {
        return p.x >= position.x && p.z >= position.z && p.x < position.x + m_size && p.z < position.z + m_size;
    }

private:
    double m_size;
};

TEST_F(LandFixture, FitWithoutMarginChangesTheCoveredCellsAndTheirFarEdges)
{
    Make(800, 800);
    CKZRParts part;
    FitBox box(&part, 100, 100, 39, 50);
    land.BeginFit(0);
    land.AddFitObject(box);
    land.EndFit(nullptr);
    for (int r = 0; r < land.GetRows(); ++r)
        for (int c = 0; c < land.GetColumns(); ++c) {
            // The box spans 100 to 139 mm and holds the samples at 100 and 120 mm, columns 5 and
            // 6. Column 7 at 140 mm is outside it but closes the cell of column 6, and without it
            // the land would slope under the box.
            const bool under = c >= 5 && c <= 7 && r >= 5 && r <= 7;
            ASSERT_FLOAT_EQ(land.GetSample(c, r), under ? 50.0f : 0.0f) << c << "," << r;
        }
}

TEST_F(LandFixture, FitMarginFallsOffOverTheSlopeWidth)
{
    Make(800, 800);
    CKZRParts part;
    FitBox box(&part, 100, 100, 39, 50);
    // A slope of 100 mm is 5 cells, so the weight falls by 20 / 100 = 0.2 per cell, counted from
    // column 7, the far edge of the box.
    land.BeginFit(100);
    land.AddFitObject(box);
    LandHeightPatch before;
    land.EndFit(&before);
    const float expected[] = {50.0f, 40.0f, 30.0f, 20.0f, 10.0f, 0.0f}; // weights 1, 0.8 .. 0.2, none
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(land.GetSample(7 + k, 6), expected[k], 1e-4) << "cell " << k << " along the row";
    // The patch has to take in the slope as well: 5 columns to the left of column 5 reach column
    // 0, and on the right it runs through column 13, which makes 14 columns.
    EXPECT_EQ(before.firstColumn, 0);
    EXPECT_EQ(before.columns, 8 + 5 + 1);
    EXPECT_EQ(before.heights.size(), static_cast<std::size_t>(before.columns * before.rows));
}

TEST_F(LandFixture, FitSkipsObjectsWithoutPartOrOutsideTheGrid)
{
    Make(400, 400);
    CKZRParts part;
    FitBox noPart(nullptr, 100, 100, 39, 50);
    FitBox outside(&part, 5000, 100, 39, 50);
    land.BeginFit(40);
    land.AddFitObject(noPart);
    land.AddFitObject(outside);
    // Both objects are turned away when added, not at the end, so EndFit has nothing to work on
    // and leaves the heights at 0.
    EXPECT_EQ(land.GetFitObjectCount(), 0);
    land.EndFit(nullptr);
    for (float h : land.GetHeights())
        ASSERT_EQ(h, 0.0f);
}

TEST(LandFit, UndoRestoresEveryHeightAndAFitOfNothingOpensNoGroup)
{
    kzr_test::TestParts parts;
    CKZRDocument document;
    parts.InstallIn(document);
    document.NewLayout();
    CLand& land = document.Land();
    // Uneven heights from -25 to 24 make sure that an undo which flattened the land or mixed up
    // rows and columns would show.
    for (int r = 0; r < land.GetRows(); ++r)
        for (int c = 0; c < land.GetColumns(); ++c)
            land.SetSample(c, r, static_cast<float>((c * 7 + r * 13) % 50) - 25.0f);
    // This is a copy; a reference would compare the land with itself.
    const auto original = land.GetHeights();
    CKZRData* layer = document.GetObjectList()->GetFirst();
    CKZRData* object = kzr_test::AddInTree(document, layer->treeNode, parts.Part(700));
    ASSERT_NE(object, nullptr);
    kzr_test::MoveObject(document, *object, 1000, 1000);
    object->position.y = 80.0;
    document.Undo().Clear();
    document.ClearSelection();
    // The undo list is emptied once more after the selection is cleared, so that the count of 0
    // below speaks for the fit alone.
    document.Undo().Clear();

    // With nothing selected the fit returns false and must not leave an empty undo group behind.
    EXPECT_FALSE(document.FitLandToSelection(200.0));
    EXPECT_EQ(document.Undo().GetGroupCount(), 0u);
    EXPECT_EQ(land.GetHeights(), original);

    document.SelectObject(object, true);
    // Counted after the selection, so that a group opened by selecting is not taken for the one of
    // the fit.
    const std::size_t groups = document.Undo().GetGroupCount();
    ASSERT_TRUE(document.FitLandToSelection(200.0));
    EXPECT_EQ(document.Undo().GetGroupCount(), groups + 1);
    EXPECT_FLOAT_EQ(land.GetHeight(1000, 1000), 80.0f);
    EXPECT_NE(land.GetHeights(), original);
    // One undo step takes back the whole fit, slope included, and the heights must match exactly.
    document.Undo().Undo();
    EXPECT_EQ(land.GetHeights(), original);
}

TEST(LandDocument, ObjectsAskTheLandForItsHeight)
{
    CKZRDocument document;
    document.NewLayout();
    document.SetLayoutSize(1000, 600);
    EXPECT_EQ(document.Land().GetColumns(), 50);
    EXPECT_EQ(document.Land().GetRows(), 30);
    document.Land().SetSample(10, 10, 33.0f);
    // The document passes the query on to its land: 200 mm is sample 10 on both axes. At x = 1200
    // the point is past the 1000 mm width and the height is 0.
    EXPECT_FLOAT_EQ(document.GetLandHeight(200, 200), 33.0f);
    EXPECT_FLOAT_EQ(document.GetLandHeight(1200, 200), 0.0f);
}

} // namespace
