// The emitter grid: cells and the moving list, the six query rectangles
// from the target back to the eye, and the near list farthest first.
#include "sim/view_emitter_grid.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "layout/objects/base/run/object_run.h"
#include "layout/objects/system/sys_emitter.h"
#include "sim/object_run_record.h"
#include "sim/run_fixture.h"

namespace {

// Checks where a grid of 500-unit cells puts emitters and which of them a view query brings back.
// A test builds emitters, sizes the grid with Init, registers them, and then calls Query, whose
// marked cells and near list it reads; DrawNear walks the list of the last query. The grid holds
// plain pointers, so this class owns the emitters, and the tests declare it before the grid so
// that it is destroyed after it.
class Emitters {
public:
    // Only builds the emitter; the caller registers it. The returned pointer stays good while
    // m_all grows, because the vector moves the unique_ptrs and not the emitters.
    CKZRSYSEmitter* Add(double x, double z, int shape = 0, double dx = 0, double dy = 0, double y = 0)
    {
        auto e = std::make_unique<CKZRSYSEmitter>();
        e->runningPosition = {x, y, z};
        e->running.basic.shape = shape;
        e->running.basic.areaSize[0] = dx;
        e->running.basic.areaSize[1] = dy;
        m_all.push_back(std::move(e));
        return m_all.back().get();
    }

private:
    std::vector<std::unique_ptr<CKZRSYSEmitter>> m_all;
};

// A cell may hold null slots where an emitter was taken out; they never match, since the tests
// pass a real emitter.
bool InCell(const CViewEmitterGrid& grid, int column, int row, const CKZRSYSEmitter* e)
{
    const EmitterGridCell* cell = grid.GetCell(column, row);
    if (!cell)
        return false;
    for (const CKZRSYSEmitter* held : cell->emitters)
        if (held == e)
            return true;
    return false;
}

bool IsMoving(const CViewEmitterGrid& grid, const CKZRSYSEmitter* e)
{
    for (const CKZRSYSEmitter* held : grid.GetMoving())
        if (held == e)
            return true;
    return false;
}

TEST(EmitterGrid, RegistrationPutsEmittersInTheirCellOrTheMovingList)
{
    Emitters emitters;
    CViewEmitterGrid grid;
    grid.Init(1200, 700);
    // 1200 / 500 is 2, plus one cell for the remainder, gives 3 columns; 700 / 500 + 1 gives 2
    // rows.
    EXPECT_EQ(grid.GetColumns(), 3);
    EXPECT_EQ(grid.GetRows(), 2);
    // The layout size decides, not the cells: x 1250 would still fall in column 2 (1250 / 500),
    // but lies past the width of 1200 and so goes to the moving list.
    struct Case {
        const char* name;
        double x, z;
        int shape;
        double dx, dy;
        int column, row; // -1: moving
    } const cases[] = {
        {"inside, last cell", 1100, 650, 0, 0, 0, 2, 1},
        {"beyond the width", 1250, 10, 0, 0, 0, -1, -1},
        {"negative", -1.5, 10, 0, 0, 0, -1, -1},
        {"cut toward zero: -0.5 is 0", -0.5, 10, 0, 0, 0, 0, 0},
        {"at the depth", 10, 700, 0, 0, 0, -1, -1},
        {"plane 3 wider than 200", 100, 100, 3, 250, 0, -1, -1},
        {"plane 2 deeper than 200", 100, 100, 2, 0, 201, -1, -1},
        {"plane of 200 x 200 stays", 100, 100, 4, 200, 200, 0, 0},
        {"ring of 500 is no plane", 600, 100, 8, 500, 500, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKZRSYSEmitter* e = emitters.Add(c.x, c.z, c.shape, c.dx, c.dy);
        // The cases share one grid, so the count is compared with its value before. It rises by
        // one whether the emitter lands in a cell or in the moving list.
        const std::int64_t before = grid.GetRegistrationCount();
        grid.Register(e);
        EXPECT_EQ(grid.GetRegistrationCount(), before + 1);
        if (c.column < 0) {
            EXPECT_TRUE(IsMoving(grid, e));
        } else {
            EXPECT_TRUE(InCell(grid, c.column, c.row, e));
        }
    }
}

TEST(EmitterGrid, SetMovingTakesAnEmitterOutOfItsCellOnce)
{
    Emitters emitters;
    CViewEmitterGrid grid;
    grid.Init(1200, 700);
    CKZRSYSEmitter* car = emitters.Add(600, 600);
    grid.Register(car);
    grid.SetMoving(car);
    grid.SetMoving(car);
    EXPECT_EQ(grid.GetMoving().size(), 1u);
    // One for Register and one for the first SetMoving; the second call finds the emitter already
    // in the moving list and adds nothing.
    EXPECT_EQ(grid.GetRegistrationCount(), 2);
    // The cell keeps its length with an empty slot.
    const EmitterGridCell* cell = grid.GetCell(1, 1);
    ASSERT_EQ(cell->emitters.size(), 1u);
    EXPECT_EQ(cell->emitters[0], nullptr);
    // Registering a moving emitter again changes nothing.
    grid.Register(car);
    EXPECT_EQ(grid.GetRegistrationCount(), 2);
    // Only the moving list is searched for duplicates.
    CKZRSYSEmitter* twice = emitters.Add(100, 100);
    grid.Register(twice);
    grid.Register(twice);
    EXPECT_EQ(grid.GetCell(0, 0)->emitters.size(), 2u);
}

TEST(EmitterGrid, QueryRectanglesShrinkFromTheTargetTowardTheEye)
{
    CViewEmitterGrid grid;
    grid.Init(20000, 20000);
    // The range is first column, last column, first row, last row, both ends included. For the eye
    // to the west the rectangles begin at columns 6, 6, 5, 5, 4 and 4, hence 4, while the first
    // one reaches 10 + 4 = 14.
    struct Case {
        const char* name;
        Vec3d eye, target;
        std::int32_t range[4];
    } const cases[] = {
        // One centre: the largest rectangle, half 4 cells, decides.
        {"eye above the target", {5250, 900, 5250}, {5250, 0, 5250}, {6, 14, 6, 14}},
        // Target in cell 10, the eye 3000 to the west: centre columns 10,
        // 9, 8, 7, 6, 5 with halves 4, 3, 3, 2, 2, 1.
        {"eye to the west", {2250, 100, 5250}, {5250, 0, 5250}, {4, 14, 6, 14}},
        {"target at the corner clamps", {-2000, 100, -2000}, {0, 0, 0}, {0, 4, 0, 4}},
        {"far outside clamps to the corner cell", {-90000, 0, -90000}, {-80000, 0, -80000}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid.Query(c.eye, c.target);
        std::int32_t range[4];
        grid.GetVisibleRange(range);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(range[i], c.range[i]) << i;
    }
    // Marked cells follow the rectangles, not their bounding range: the
    // small ones near the eye reach column 4 only around row 10.
    grid.Query({2250, 100, 5250}, {5250, 0, 5250});
    // The fifth rectangle, centre column 6 and half 2, covers columns 4 to 8 and rows 8 to 12, so
    // it takes in row 10 but not row 14.
    EXPECT_TRUE(grid.GetCell(4, 10)->marked);
    EXPECT_FALSE(grid.GetCell(4, 14)->marked);
    EXPECT_TRUE(grid.GetCell(14, 14)->marked);
}

TEST(EmitterGrid, NearListHoldsShownEmittersInViewAndMovingOnesFarthestFirst)
{
    Emitters emitters;
    CViewEmitterGrid grid;
    grid.Init(20000, 20000);
    CKZRSYSEmitter* nearest = emitters.Add(5300, 5300);
    CKZRSYSEmitter* middle = emitters.Add(6000, 5300);
    CKZRSYSEmitter* hidden = emitters.Add(5400, 5300);
    CKZRSYSEmitter* faraway = emitters.Add(15000, 15000);
    CKZRSYSEmitter* outside = emitters.Add(-40000, 0); // moving: always collected
    // Whether an emitter shows is its running layout's.
    TestObjectDocument layout;
    CRunStates run{layout};
    hidden->SetDocument(&layout);
    // This emitter stands in cell 10, 10, well in view, so only its visible flag can keep it out
    // of the near list.
    kzr_test::Recorded(ObjectRecordOf(*hidden)).visible = false;
    for (CKZRSYSEmitter* e : {nearest, middle, hidden, faraway, outside})
        grid.Register(e);
    // With the eye straight above the target the view is cells 6 to 14 both ways: middle is in
    // column 12, while faraway, in cell 30, 30, drops out.
    grid.Query({5250, 500, 5250}, {5250, 0, 5250});
    const auto& found = grid.GetNear();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].emitter, outside);
    EXPECT_EQ(found[1].emitter, middle);
    EXPECT_EQ(found[2].emitter, nearest);
    // Height counts too: 2500 + 250000 + 2500 = 255000, against 815000 for middle, which therefore
    // comes before it.
    EXPECT_DOUBLE_EQ(found[2].distanceSquared, 50.0 * 50 + 500.0 * 500 + 50.0 * 50);
    // Room for all five registered emitters, though only three were found.
    EXPECT_GE(found.capacity(), 5u);

    struct Recorder : CEmitterDrawer {
        std::vector<CKZRSYSEmitter*> drawn;
        void DrawEmitter(CKZRSYSEmitter& e, const EmitterRunState*, int pass) override
        {
            EXPECT_EQ(pass, 3);
            drawn.push_back(&e);
        }
    } recorder;
    grid.DrawNear(recorder, 3);
    EXPECT_EQ(recorder.drawn, (std::vector<CKZRSYSEmitter*>{outside, middle, nearest}));
}

TEST(EmitterGrid, EmptyLayoutGivesAnEmptyNearListAndDrawsNothing)
{
    CViewEmitterGrid grid;
    // A layout of no size still gets one cell, so the query below has something to clamp to.
    grid.Init(0, 0);
    EXPECT_EQ(grid.GetColumns(), 1);
    grid.FrameUpdate();
    grid.Query({0, 100, 0}, {0, 0, 0});
    EXPECT_TRUE(grid.GetNear().empty());
    struct Never : CEmitterDrawer {
        void DrawEmitter(CKZRSYSEmitter&, const EmitterRunState*, int) override { ADD_FAILURE() << "nothing to draw"; }
    } never;
    grid.DrawNear(never, 0);
    grid.Clear();
    EXPECT_EQ(grid.GetCell(0, 0), nullptr);
    EXPECT_EQ(grid.GetRegistrationCount(), 0);
}

TEST(EmitterGrid, HugeOrNegativeLayoutSizesAreBounded)
{
    Emitters emitters;
    CViewEmitterGrid grid;
    // Without a bound this depth would need 2147483647 / 500 + 1 = 4294968 rows.
    grid.Init(-5, 0x7FFFFFFF);
    EXPECT_EQ(grid.GetColumns(), 1);
    EXPECT_LE(std::int64_t(grid.GetRows()), 401);
    CKZRSYSEmitter* beyond = emitters.Add(10, 1e12);
    grid.Register(beyond);
    EXPECT_TRUE(IsMoving(grid, beyond));
    // The square of 1e300 overflows a double to infinity; the moving emitter must be collected all
    // the same.
    grid.Query({0, 1, 1e300}, {0, 0, -1e300});
    EXPECT_EQ(grid.GetNear().size(), 1u);
}

} // namespace
