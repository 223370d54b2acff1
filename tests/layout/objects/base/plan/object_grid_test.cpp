/*
 * Checks how the object grid files objects and answers queries. The tests create and move objects
 * through a document's list, then look at where the grid filed them and what its queries return.
 * An object sits in a cell, in the large list, in the out-of-area list or nowhere. Queries look at
 * a window of cells around the point plus the two extra lists, and add matches to a hit list kept
 * in id order. The random layouts are checked against a second grid filled object by object, or
 * against a direct test of each object.
 */
#include "layout/objects/base/plan/object_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "layout/objects/object_test_document.h"

namespace {

// Fixture with a 4000 x 4000 document and one shared square part. A coordinate divided by 500 and
// truncated gives its column or row, so 4000 gives index 8 and there are nine of each.
class ObjectGridTest : public ::testing::Test {
protected:
    // The 50 is half the side: an object of this part at x = 1000 covers 950 to 1050. The reaches
    // used in the tests rest on this.
    ObjectGridTest() { part = doc.AddPart(MakeSquarePart(100, 50.0f)); }

    // Creates an object and positions it; the tests rely on this alone to get it filed. Without
    // withPart it uses the shared square part. The id 0 asks for no particular id, and tests that
    // compare hit order count on ids rising in order of creation.
    CKZRData* Place(double x, double z, CKZRParts* withPart = nullptr)
    {
        CKZRData* object = doc.list.CreateObject(withPart ? withPart : part, 0);
        object->SetPositionRaw(Vec3d{x, 0, z});
        return object;
    }

    TestTreeDocument doc; // 4000 x 4000: 9 x 9 cells
    CKZRParts* part = nullptr;
};

// Truncation sends everything above -500 and below 500 to index 0, so the first column is wider
// than the others. At -500 the index becomes -1 and the object goes to the out-of-area list.
TEST_F(ObjectGridTest, FilesByTruncatedPositionWithOutOfAreaBeyondTheEdges)
{
    // The -1 columns and rows are fillers: they are compared only when the place is a cell. In the
    // 1e300 case the quotient does not fit an int, so the range has to be decided on the double.
    struct Case {
        double x, z;
        CObjectGrid::Place place;
        int column, row;
    } cases[] = {
        {-499, 10, CObjectGrid::Place::Cell, 0, 0}, // trunc toward zero: still column 0
        {-500, 10, CObjectGrid::Place::OutOfArea, -1, -1},  {-1200, 10, CObjectGrid::Place::OutOfArea, -1, -1},
        {499.9, 10, CObjectGrid::Place::Cell, 0, 0},        {500, 10, CObjectGrid::Place::Cell, 1, 0},
        {4000, 4000, CObjectGrid::Place::Cell, 8, 8}, // x = width is the last column
        {4500, 10, CObjectGrid::Place::OutOfArea, -1, -1},  {10, -500, CObjectGrid::Place::OutOfArea, -1, -1},
        {1e300, 10, CObjectGrid::Place::OutOfArea, -1, -1},
    };
    EXPECT_EQ(doc.grid.GetColumns(), 9);
    for (const Case& c : cases) {
        CKZRData* object = Place(c.x, c.z);
        int column = -1, row = -1;
        EXPECT_EQ(doc.grid.FindPlace(object, &column, &row), c.place) << c.x << "," << c.z;
        if (c.place == CObjectGrid::Place::Cell) {
            EXPECT_EQ(column, c.column) << c.x;
            EXPECT_EQ(row, c.row) << c.z;
        }
    }
}

// Either the part's largeFlag or the object's own isCurve makes an object large. Both outrank the
// position: x = -9000 would put an ordinary object out of area, but a large one stays where it is.
TEST_F(ObjectGridTest, LargeObjectsStayInTheLargeListWhereverTheyMove)
{
    auto largePart = MakeSquarePart(101, 50.0f);
    largePart->largeFlag = 1;
    // The part is handed over here, so the flag is set before and only the returned pointer is
    // used afterwards.
    CKZRParts* large = doc.AddPart(std::move(largePart));
    CKZRData* byPart = Place(100, 100, large);

    CKZRData* curve = doc.list.CreateObject(part, 0);
    // Taken out while it still counts as ordinary, then inserted again once isCurve is set,
    // because the flag decides which list it belongs to.
    doc.grid.Remove(curve);
    curve->isCurve = 1;
    doc.grid.Insert(curve);

    for (CKZRData* object : {byPart, curve}) {
        EXPECT_EQ(doc.grid.FindPlace(object), CObjectGrid::Place::Large);
        object->MoveTo(Vec3d{3000, 0, 3000}, 0, false, false);
        EXPECT_EQ(doc.grid.FindPlace(object), CObjectGrid::Place::Large);
        object->MoveTo(Vec3d{-9000, 0, 3000}, 0, false, false);
        EXPECT_EQ(doc.grid.FindPlace(object), CObjectGrid::Place::Large);
    }
}

// Moves one object by MoveTo, MoveBy and SetPositionRaw in turn. The test makes no grid call in
// between, so each of them has to refile the object by itself.
TEST_F(ObjectGridTest, EveryMoveRefilesTheObject)
{
    CKZRData* object = Place(100, 100);
    int column = -1, row = -1;

    // 1700 / 500 = 3.4 gives column 3 and 2300 / 500 = 4.6 gives row 4.
    object->MoveTo(Vec3d{1700, 0, 2300}, 0, false, false);
    ASSERT_EQ(doc.grid.FindPlace(object, &column, &row), CObjectGrid::Place::Cell);
    EXPECT_EQ(column, 3);
    EXPECT_EQ(row, 4);

    // x becomes 700, and 700 / 500 = 1.4 gives column 1.
    object->MoveBy(Vec3d{-1000, 0, 0}, 0, nullptr);
    ASSERT_EQ(doc.grid.FindPlace(object, &column, &row), CObjectGrid::Place::Cell);
    EXPECT_EQ(column, 1);

    // x becomes -1300, and -2.6 truncates to -2, which is left of the first column.
    object->MoveBy(Vec3d{-2000, 0, 0}, 0, nullptr);
    EXPECT_EQ(doc.grid.FindPlace(object), CObjectGrid::Place::OutOfArea);

    // Brings the object back from the out-of-area list into a cell: 3900 / 500 = 7.8 gives column
    // 7.
    object->SetPositionRaw(Vec3d{3900, 0, 100});
    ASSERT_EQ(doc.grid.FindPlace(object, &column, &row), CObjectGrid::Place::Cell);
    EXPECT_EQ(column, 7);

    // The point query follows the object to its new place.
    ObjectHitList hits;
    doc.grid.CollectAtPoint(Vec3d{3900, 0, 100}, hits);
    ASSERT_EQ(hits.GetCount(), 1u);
    EXPECT_EQ(hits.GetObject(0), object);
    hits.Clear();
    doc.grid.CollectAtPoint(Vec3d{1700, 0, 2300}, hits);
    EXPECT_TRUE(hits.IsEmpty());
}

// Suspensions nest. While one is open, new and moved objects are not filed; when the last one
// ends, the objects are filed by the positions they have then.
TEST_F(ObjectGridTest, SuspendedGridFilesEveryObjectOnceTheLastSuspensionEnds)
{
    CKZRData* before = Place(100, 100);
    ObjectHitList hits;
    {
        CObjectGrid::Suspension outer(&doc.grid);
        CObjectGrid::Suspension inner(&doc.grid);
        // One object the grid has not held yet and one whose old place goes stale: the refiling
        // must add the first and leave no trace of the second at (100, 100).
        CKZRData* made = Place(3900, 100);
        before->MoveTo(Vec3d{1700, 0, 2300}, 0, false, false);
        doc.grid.CollectAtPoint(Vec3d{3900, 0, 100}, hits);
        EXPECT_TRUE(hits.IsEmpty()) << "a suspended grid answers nothing";
        EXPECT_EQ(doc.grid.FindPlace(made), CObjectGrid::Place::None);
        // Ended by hand before its destructor runs at the closing brace. The outer suspension is
        // ended only by that brace, and IsSuspended is checked right after it.
        inner.End();
        EXPECT_EQ(doc.grid.FindPlace(made), CObjectGrid::Place::None) << "still suspended by the outer one";
    }
    EXPECT_FALSE(doc.grid.IsSuspended());
    int column = -1, row = -1;
    ASSERT_EQ(doc.grid.FindPlace(before, &column, &row), CObjectGrid::Place::Cell);
    EXPECT_EQ(column, 3);
    EXPECT_EQ(row, 4);
    doc.grid.CollectAtPoint(Vec3d{3900, 0, 100}, hits);
    ASSERT_EQ(hits.GetCount(), 1u);
    hits.Clear();
    doc.grid.CollectAtPoint(Vec3d{100, 0, 100}, hits);
    EXPECT_TRUE(hits.IsEmpty()) << "nothing left where the moved object was";
    // Refiled entries are whole: a move within the cell refreshes them.
    before->MoveTo(Vec3d{1710, 0, 2310}, 0, false, false);
    doc.grid.CollectAtPoint(Vec3d{1710, 0, 2310}, hits);
    EXPECT_EQ(hits.GetCount(), 1u);
}

// The first object covers -30 to 70 on both axes and the second 10 to 110, so (0, 0) hits one and
// (40, 40) hits both. The third lies in the window at cell (2, 2), but being in the window is not
// yet a hit.
TEST_F(ObjectGridTest, PointQueryWalksTheSpecifiedWindowAndListsHitsById)
{
    CKZRData* a = Place(20, 20);
    CKZRData* b = Place(60, 60); // overlaps a around (40, 40)
    Place(1000, 1000);
    ObjectHitList hits;
    doc.grid.CollectAtPoint(Vec3d{0, 0, 0}, hits);
    // The window of the query just made. Around cell (0, 0) it starts at index 0 and ends at 4,
    // although the grid goes on to 8.
    const GridRange& range = doc.grid.GetQueryRange();
    EXPECT_EQ(range.firstColumn, 0);
    EXPECT_EQ(range.lastColumn, 4);
    EXPECT_EQ(range.firstRow, 0);
    EXPECT_EQ(range.lastRow, 4);
    ASSERT_EQ(hits.GetCount(), 1u);
    EXPECT_EQ(hits.GetObject(0), a);

    hits.Clear();
    doc.grid.CollectAtPoint(Vec3d{40, 0, 40}, hits);
    doc.grid.CollectAtPoint(Vec3d{40, 0, 40}, hits); // not emptied, never doubled
    ASSERT_EQ(hits.GetCount(), 2u);
    EXPECT_EQ(hits.GetObject(0), a);
    EXPECT_EQ(hits.GetObject(1), b);
}

// Edges that merely touch count as overlap: the square ends at 1100, where the second object
// begins. The third covers 1250 to 1350 and stays out.
TEST_F(ObjectGridTest, SquareQueryMatchesTheCornerOverlapOfPlanBounds)
{
    CKZRData* near = Place(1000, 1000);     // bounds 950..1050
    CKZRData* touching = Place(1150, 1000); // bounds 1100..1200: edge at the square's edge
    Place(1300, 1000);
    ObjectHitList hits;
    doc.grid.CollectInSquare(Vec3d{1000, 0, 1000}, 200, hits); // 900..1100
    ASSERT_EQ(hits.GetCount(), 2u);
    EXPECT_EQ(hits.GetObject(0), near);
    EXPECT_EQ(hits.GetObject(1), touching);
}

// A window wholly outside the grid walks no cell: only the out-of-area
// list can answer (a clamped window would walk the edge column or row).
TEST_F(ObjectGridTest, QueryWindowOutsideTheGridFindsOnlyOutOfAreaObjects)
{
    CKZRData* corner = Place(20, 20);
    CKZRData* edge = Place(3990, 3990);
    CKZRData* outside = Place(-3000, 20);
    ASSERT_EQ(doc.grid.FindPlace(outside), CObjectGrid::Place::OutOfArea);
    struct Case {
        double x, z;
    } cases[] = {{-3000, 20}, {20, -3000}, {7000, 3990}, {3990, 7000}};
    // Half of 6200 is 3100, so a square at -3000 reaches 100, past the corner object's near edge
    // at -30, and one at 7000 reaches down to 3900, below the edge object's 4040. By their boxes
    // alone they would match; only the window keeps them out.
    for (const Case& c : cases) {
        ObjectHitList hits;
        // Large enough to reach the edge objects by their plan boxes.
        doc.grid.CollectInSquare(Vec3d{c.x, 0, c.z}, 6200, hits);
        const GridRange& range = doc.grid.GetQueryRange();
        // A first column beyond the last marks an empty window. It shows in the columns even when
        // only z lies outside, as at (20, -3000).
        EXPECT_GT(range.firstColumn, range.lastColumn) << c.x << "," << c.z;
        for (std::size_t i = 0; i < hits.GetCount(); ++i) {
            EXPECT_NE(hits.GetObject(i), corner) << c.x << "," << c.z;
            EXPECT_NE(hits.GetObject(i), edge) << c.x << "," << c.z;
        }
    }
    ObjectHitList hits;
    doc.grid.CollectInSquare(Vec3d{-3000, 0, 20}, 200, hits);
    ASSERT_EQ(hits.GetCount(), 1u);
    EXPECT_EQ(hits.GetObject(0), outside);
    hits.Clear();
    doc.grid.CollectAtPoint(Vec3d{-3000, 0, 20}, hits);
    ASSERT_EQ(hits.GetCount(), 1u);
    EXPECT_EQ(hits.GetObject(0), outside);

    const double farBox[4] = {-9000, -7000, 10, 100};
    // The draw range uses the same sign for a view that misses the grid.
    doc.grid.SetDrawRange(farBox);
    EXPECT_GT(doc.grid.GetDrawRange().firstColumn, doc.grid.GetDrawRange().lastColumn);
}

// The search goes two cells each way from the point's cell. From column 0 it reaches column 2,
// where 1100 is filed, but not column 3, where 1600 is.
TEST_F(ObjectGridTest, FindByIdSearchesFiveByFiveCellsAndTheExtraLists)
{
    CKZRData* far = Place(1600, 100);   // column 3
    CKZRData* close = Place(1100, 100); // column 2
    CKZRData* outside = Place(-800, 100);
    EXPECT_EQ(doc.grid.FindById(Vec3d{100, 0, 100}, far->id), nullptr);
    EXPECT_EQ(doc.grid.FindById(Vec3d{100, 0, 100}, close->id), close);
    // -800 / 500 truncates to -1, so this object is in no cell. The extra lists are searched
    // wherever the point is.
    EXPECT_EQ(doc.grid.FindById(Vec3d{100, 0, 100}, outside->id), outside);
    // No cell lies near this point, so only the extra lists can answer: the outside object is
    // found and the one in a cell is not.
    EXPECT_EQ(doc.grid.FindById(Vec3d{1e9, 0, 1e9}, outside->id), outside);
    EXPECT_EQ(doc.grid.FindById(Vec3d{1e9, 0, 1e9}, close->id), nullptr);
}

TEST_F(ObjectGridTest, SecondInsertOfAnIdIsIgnoredAndRemovingAnAbsentIdIsHarmless)
{
    CKZRData* object = Place(100, 100);
    // Place has already filed the object, so this insert meets its own id in cell (0, 0) and the
    // count stays 1.
    doc.grid.Insert(object);
    EXPECT_EQ(doc.grid.GetCell(0, 0)->Entries().size(), 1u);
    doc.grid.Remove(object);
    // The entry went with the first call; this one finds nothing to remove.
    doc.grid.Remove(object);
    EXPECT_EQ(doc.grid.FindPlace(object), CObjectGrid::Place::None);
    // Objects without a part are never filed.
    CKZRData* group = doc.list.CreateObject(nullptr, 0);
    EXPECT_EQ(doc.grid.FindPlace(group), CObjectGrid::Place::None);
}

// A 1000 x 1000 layout has 1000 / 500 + 1 = 3 columns and rows. Index 6 for 3000 is now outside,
// while index 0 for 100 still has a cell.
TEST_F(ObjectGridTest, ResizeToASmallerLayoutFilesFarObjectsOutOfArea)
{
    CKZRData* far = Place(3000, 3000);
    CKZRData* close = Place(100, 100);
    doc.grid.Resize(1000, 1000);
    // Places depend on the number of columns and rows, so the objects are filed again after the
    // size changes.
    doc.grid.Rebuild();
    EXPECT_EQ(doc.grid.FindPlace(far), CObjectGrid::Place::OutOfArea);
    EXPECT_EQ(doc.grid.FindPlace(close), CObjectGrid::Place::Cell);
}

// Compares the lists entry by entry, so Rebuild must give the same order as single inserts, not
// just the same set.
TEST_F(ObjectGridTest, RebuildFilesEveryListAsInsertingOneByOneWould)
{
    auto largePart = MakeSquarePart(103, 50.0f);
    largePart->largeFlag = 1;
    CKZRParts* large = doc.AddPart(std::move(largePart));
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coord(-800, 4800); // some beyond the edges
    for (int i = 0; i < 600; ++i) {
        // Every 37th object, 17 of the 600, gets the large part, so that the large list has
        // entries to compare.
        CKZRData* object = Place(coord(random), coord(random), i % 37 == 0 ? large : nullptr);
        object->UpdateBounds();
    }
    // Two objects in one cell with the same position: the order of equal
    // places must not matter either.
    Place(1234, 1234)->UpdateBounds();
    Place(1234, 1234)->UpdateBounds();
    // Ids given out of order: one cell whose list order is neither rising
    // nor falling by id.
    for (std::uint32_t id : {9100u, 9050u, 9300u, 9010u, 9200u}) {
        CKZRData* object = doc.list.CreateObject(part, id);
        ASSERT_NE(object, nullptr);
        object->SetPositionRaw(Vec3d{2100, 0, 2100});
        object->UpdateBounds();
    }

    // A second grid over the same document. It is filled after the last move, since the objects
    // keep doc.grid up to date and not this one.
    CObjectGrid reference;
    reference.SetDocument(&doc);
    reference.Resize(4000, 4000);
    for (CKZRData* object = doc.list.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext()))
        reference.Insert(object);

    auto same = [](const GridCell& a, const GridCell& b) {
        if (a.Entries().size() != b.Entries().size())
            return false;
        for (std::size_t i = 0; i < a.Entries().size(); ++i) {
            if (a.Entries()[i].id != b.Entries()[i].id || a.Entries()[i].object != b.Entries()[i].object)
                return false;
        }
        return true;
    };
    doc.grid.Resize(4000, 4000);
    // Once on an empty grid, then again over itself: nothing doubles.
    for (int pass = 0; pass < 2; ++pass) {
        doc.grid.Rebuild();
        EXPECT_TRUE(same(doc.grid.GetLargeList(), reference.GetLargeList())) << pass;
        EXPECT_TRUE(same(doc.grid.GetOutOfAreaList(), reference.GetOutOfAreaList())) << pass;
        for (int r = 0; r < reference.GetRows(); ++r) {
            for (int c = 0; c < reference.GetColumns(); ++c)
                EXPECT_TRUE(same(*doc.grid.GetCell(c, r), *reference.GetCell(c, r))) << c << "," << r;
        }
    }
    // Two empty lists would also compare equal; these checks make sure the comparisons above had
    // something to compare.
    EXPECT_FALSE(doc.grid.GetLargeList().Entries().empty());
    EXPECT_FALSE(doc.grid.GetOutOfAreaList().Entries().empty());

    // Queries answer the same from both.
    for (int i = 0; i < 200; ++i) {
        const Vec3d point{coord(random), 0, coord(random)};
        // The first and third lists come from the rebuilt grid, the second and fourth from the
        // reference.
        ObjectHitList a, b, c, d;
        doc.grid.CollectAtPoint(point, a);
        reference.CollectAtPoint(point, b);
        doc.grid.CollectInSquare(point, 300.0, c);
        reference.CollectInSquare(point, 300.0, d);
        ASSERT_EQ(a.GetCount(), b.GetCount());
        ASSERT_EQ(c.GetCount(), d.GetCount());
        for (std::size_t k = 0; k < a.GetCount(); ++k)
            EXPECT_EQ(a.GetObject(k), b.GetObject(k));
        for (std::size_t k = 0; k < c.GetCount(); ++k)
            EXPECT_EQ(c.GetObject(k), d.GetObject(k));
    }
}

// An object is filed by its position alone, not in every cell it covers. This one spans x from 50
// to 1000 but is filed in column 0, while the point at 950 falls in column 1, so the query has to
// look into neighbouring cells.
TEST_F(ObjectGridTest, QueriesFindObjectsReachingIntoNeighbourCellsAndFollowBoundsChanges)
{
    auto longPart = MakeSquarePart(102, 50.0f);
    longPart->outline->Clear();
    const Line2DColour white;
    longPart->outline->AddRect({-50, -50}, {900, 50}, white, white);
    CKZRParts* wide = doc.AddPart(std::move(longPart));
    CKZRData* object = Place(100, 100, wide); // cell (0, 0), reaching x = 1000
    object->UpdateBounds();

    ObjectHitList hits;
    doc.grid.CollectAtPoint(Vec3d{950, 0, 100}, hits);
    ASSERT_EQ(hits.GetCount(), 1u);

    // Turned by 90 degrees it now reaches along z instead.
    object->rotation = 90.0f;
    // The rotation was written straight into the field, so this call is what brings the bounds,
    // and with them the grid's answers, up to date.
    object->UpdateBounds();
    hits.Clear();
    doc.grid.CollectAtPoint(Vec3d{950, 0, 100}, hits);
    EXPECT_TRUE(hits.IsEmpty());
    doc.grid.CollectAtPoint(Vec3d{100, 0, 950}, hits);
    EXPECT_EQ(hits.GetCount(), 1u);
}

// The grid's pruning must never change a result: compare with a plain walk of
// every object (within the query window) on random layouts.
TEST_F(ObjectGridTest, QueriesAgreeWithTestingEveryObject)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coord(-600, 4600);
    std::uniform_real_distribution<float> angle(0, 360);
    std::vector<CKZRData*> objects;
    for (int i = 0; i < 400; ++i) {
        CKZRData* object = Place(coord(random), coord(random));
        // Moves to the position it already has, just to give it an angle.
        object->MoveTo(object->position, angle(random), false, false);
        object->UpdateBounds();
        objects.push_back(object);
    }
    // Some move again after filing.
    for (int i = 0; i < 100; ++i)
        objects[static_cast<std::size_t>(i * 3)]->MoveBy(Vec3d{coord(random) / 4, 0, coord(random) / 4}, 30, nullptr);
    for (int q = 0; q < 200; ++q) {
        const Vec3d point{coord(random), 0, coord(random)};
        ObjectHitList hits;
        doc.grid.CollectAtPoint(point, hits);
        ObjectHitList square;
        doc.grid.CollectInSquare(point, 300, square);
        // Taken after the square query but used for both expected lists, which works because the
        // window depends on the point and not on the size of the square.
        const GridRange range = doc.grid.GetQueryRange();
        ObjectHitList expectedHits, expectedSquare;
        for (CKZRData* object : objects) {
            int column = -1, row = -1;
            // FindPlace fills column and row before the right-hand side reads them. Objects in the
            // large or out-of-area list count as inside, because queries search those lists for
            // any point.
            const bool inWindow = doc.grid.FindPlace(object, &column, &row) != CObjectGrid::Place::Cell ||
                                  (column >= range.firstColumn && column <= range.lastColumn && row >= range.firstRow &&
                                   row <= range.lastRow);
            if (!inWindow)
                continue;
            if (object->HitTestPoint(point))
                expectedHits.InsertSorted(object);
            // Both rectangles are offsets: the object's bounds around its position, and -150 to
            // 150, half of the 300 asked for, around the point.
            const RectXZf bounds{object->boundsMinX, object->boundsMinZ, object->boundsMaxX, object->boundsMaxZ};
            if (RectCornersOverlap(bounds, RectXZf{-150, -150, 150, 150}, object->position, point))
                expectedSquare.InsertSorted(object);
        }
        ASSERT_EQ(hits.GetCount(), expectedHits.GetCount()) << q;
        for (std::size_t i = 0; i < hits.GetCount(); ++i)
            EXPECT_EQ(hits.GetObject(i), expectedHits.GetObject(i));
        ASSERT_EQ(square.GetCount(), expectedSquare.GetCount()) << q;
        for (std::size_t i = 0; i < square.GetCount(); ++i)
            EXPECT_EQ(square.GetObject(i), expectedSquare.GetObject(i));
    }
}

// Crowded cells answer point queries through their own index. Objects of
// very different sizes, ones that move or leave after the index was made
// and points on the very edges of reaches must give what testing every
// object gives.
TEST_F(ObjectGridTest, PointQueriesInCrowdedCellsAgreeWithTestingEveryObject)
{
    auto longPart = MakeSquarePart(104, 50.0f);
    longPart->outline->Clear();
    const Line2DColour white;
    longPart->outline->AddRect({-20, -20}, {700, 20}, white, white);
    CKZRParts* longOne = doc.AddPart(std::move(longPart));
    CKZRParts* tiny = doc.AddPart(MakeSquarePart(105, 2.0f));

    std::mt19937 random(5);
    std::uniform_real_distribution<double> coord(450, 1050); // about four cells
    std::uniform_real_distribution<float> angle(0, 360);
    std::vector<CKZRData*> filed;
    for (int i = 0; i < 900; ++i) {
        // The long part is tested first, so i = 150, which divides by both 50 and 3, gets the long
        // one. The rest are tiny or the shared square.
        CKZRData* object = Place(coord(random), coord(random), i % 50 == 0 ? longOne : i % 3 == 0 ? tiny : nullptr);
        object->MoveTo(object->position, angle(random), false, false);
        object->UpdateBounds();
        filed.push_back(object);
    }
    // Compares the grid with a plain test of each object still in filed. No window is applied to
    // the expected hits, unlike in the test above, because the layout is small enough to lie
    // within reach of the points used. Each call draws new random points.
    const auto check = [&](const char* stage) {
        std::vector<Vec3d> points;
        for (int q = 0; q < 150; ++q)
            points.push_back(Vec3d{coord(random), 0, coord(random)});
        // Corners of reaches, where a rounded copy of a reach could differ.
        for (std::size_t k = 0; k < filed.size(); k += 29) {
            double x0, z0, x1, z1;
            filed[k]->GetGridBounds(x0, z0, x1, z1);
            points.push_back(Vec3d{x0, 0, z0});
            points.push_back(Vec3d{x1, 0, z1});
            points.push_back(Vec3d{filed[k]->position.x, 0, filed[k]->position.z});
        }
        for (const Vec3d& point : points) {
            ObjectHitList hits, expected;
            doc.grid.CollectAtPoint(point, hits);
            for (CKZRData* object : filed) {
                if (object->HitTestPoint(point))
                    expected.InsertSorted(object);
            }
            // A failed ASSERT leaves only this lambda, so the later stages still run and report
            // under their own names.
            ASSERT_EQ(hits.GetCount(), expected.GetCount()) << stage << " at " << point.x << "," << point.z;
            for (std::size_t i = 0; i < hits.GetCount(); ++i)
                EXPECT_EQ(hits.GetObject(i), expected.GetObject(i)) << stage;
        }
    };
    check("filed");
    // Some turn or move within their cell or to another, then some leave.
    for (std::size_t k = 0; k < filed.size(); k += 7)
        filed[k]->MoveBy(Vec3d{coord(random) / 20 - 37, 0, coord(random) / 20 - 37}, angle(random), nullptr);
    // The steps just made lie between 450 / 20 - 37 = -14.5 and 1050 / 20 - 37 = 15.5, small
    // against a cell of 500, so an object changes cell only near a border.
    check("moved");
    doc.grid.Rebuild();
    check("rebuilt");
    for (std::size_t k = 3; k < filed.size(); k += 11) {
        doc.grid.Remove(filed[k]);
        // Only marked here, so that the indices of the loop keep their meaning; the erase after
        // the loop closes the gaps.
        filed[k] = nullptr;
    }
    // The check reads every pointer in filed, so the null ones must be gone before it runs again.
    filed.erase(std::remove(filed.begin(), filed.end(), nullptr), filed.end());
    check("removed");
}

// Many hits whose ids differ in every bit, one object reached through two
// lists and a list that already holds entries: the result is the union in id
// order with every object once.
TEST_F(ObjectGridTest, SquareQueryMergesManyHitsIntoTheListOnceEachInIdOrder)
{
    std::mt19937 random(11);
    // Starts at 1 because 0 is what callers pass when they want no particular id.
    std::uniform_int_distribution<std::uint32_t> anyId(1, 0xFFFFFFFFu);
    std::uniform_real_distribution<double> coord(500, 1500);
    std::vector<CKZRData*> objects;
    while (objects.size() < 300) {
        // A null result is skipped and another id drawn, so the loop ends with exactly 300
        // objects.
        if (CKZRData* object = doc.list.CreateObject(part, anyId(random))) {
            object->SetPositionRaw(Vec3d{coord(random), 0, coord(random)});
            objects.push_back(object);
        }
    }
    // Also filed in the large list, as if its kind had changed unnoticed.
    CKZRData* twice = objects[7];
    twice->isCurve = true;
    doc.grid.Insert(twice);
    // Put back after the insert, so the object looks ordinary again while its entry in the large
    // list remains beside the one in its cell.
    twice->isCurve = false;
    ASSERT_EQ(doc.grid.GetLargeList().Entries().size(), 1u);

    const struct {
        Vec3d point;
        double size;
    } squares[] = {
        {twice->position, 400},  // a few dozen hits
        {{1000, 0, 1000}, 3000}, // everything
        {{1000, 0, 1000}, 10},   // next to nothing
    };
    for (const auto& square : squares) {
        // With prefilled, two objects are in the list before the query. They must stay, whether or
        // not the square touches them, and must not be added again.
        for (const bool prefilled : {false, true}) {
            ObjectHitList hits;
            std::vector<CKZRData*> expected;
            if (prefilled) {
                hits.InsertSorted(objects[0]);
                hits.InsertSorted(twice);
                expected = {objects[0], twice};
            }
            doc.grid.CollectInSquare(square.point, square.size, hits);
            const float half = static_cast<float>(square.size / 2);
            for (CKZRData* object : objects) {
                const RectXZf bounds{object->boundsMinX, object->boundsMinZ, object->boundsMaxX, object->boundsMaxZ};
                if (RectCornersOverlap(bounds, RectXZf{-half, -half, half, half}, object->position, square.point))
                    expected.push_back(object);
            }
            std::sort(expected.begin(), expected.end(), [](CKZRData* a, CKZRData* b) { return a->id < b->id; });
            // A prefilled object that also overlaps the square was pushed twice. Sorting by id has
            // put the two copies side by side, so unique can drop one.
            expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
            ASSERT_EQ(hits.GetCount(), expected.size()) << square.size << " " << prefilled;
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_EQ(hits.GetObject(i), expected[i]) << square.size << " " << prefilled << " at " << i;
        }
    }
    // Set again so that the removal is made as the same kind as the extra insert and takes out the
    // entry in the large list.
    twice->isCurve = true;
    doc.grid.Remove(twice);
    twice->isCurve = false;
}

TEST_F(ObjectGridTest, HitListCountsSelectedAndDropsHiddenOrLocked)
{
    CTreeContent* layer = doc.AddLayer(0);
    CKZRData* a = doc.list.CreateObjectInTree(0, layer->id, part, 0);
    CKZRData* b = doc.list.CreateObjectInTree(0, layer->id, part, 0);
    CKZRData* c = doc.list.CreateObjectInTree(0, layer->id, part, 0);
    Node(a->treeNode)->state.selected = true;
    Node(b->treeNode)->state.locked = true;
    Node(c->treeNode)->state.hidden = true;
    ObjectHitList hits;
    // Inserted out of creation order; the selected object is the only one that is neither locked
    // nor hidden, so it alone survives the removal.
    for (CKZRData* object : {c, a, b})
        hits.InsertSorted(object);
    EXPECT_EQ(hits.CountSelected(), 1);
    hits.RemoveHiddenOrLocked();
    ASSERT_EQ(hits.GetCount(), 1u);
    EXPECT_EQ(hits.GetObject(0), a);
}

} // namespace
