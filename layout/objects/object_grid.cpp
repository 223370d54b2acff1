/*
 * Files layout objects by position into the square cells of a plan grid, with one extra list for
 * large objects and one for objects outside the area, so that lookups need not visit every object.
 * Each list stays sorted by id and caches its entries' boxes together with their union, which is
 * recomputed on the next query once marked stale. Queries choose a window of cells, gather
 * candidates in shared vectors and merge them into an ObjectHitList that holds each id once.
 * Because queries filter on the cached boxes, a moved or reshaped object must be reported through
 * Move or Refresh.
 */
#include "layout/objects/object_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "layout/objects/layout_object.h"
#include "layout/objects/object_list.h"
#include "layout/objects/parts.h"

namespace {

// trunc(v) / 500 toward zero. Values beyond the int range (or NaN) can never
// be inside the grid; they map to a cell index that is outside.
std::int64_t CellIndex(double v)
{
    // Written as a negated range test because comparisons with NaN are false, so NaN lands here
    // too. Casting such a value to int32 would be undefined behaviour.
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return v > 0 ? std::numeric_limits<std::int32_t>::max() : -1;
    // Truncation folds the strip just below zero into cell 0: -499.9 becomes -499, and -499 / 500
    // is 0. The first negative index starts at -500.
    return static_cast<std::int64_t>(static_cast<std::int32_t>(v)) / kObjectGridCellSize;
}

// Saturates instead of reporting "outside", because its callers clamp the result to the grid's
// edge anyway. The 64-bit return type lets them add or subtract a reach at the int32 limits
// without overflow.
std::int64_t TruncToInt(double v)
{
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return v > 0 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Needs count to be at least 1, which holds once the grid has cells. With 3 columns, -4 gives 0
// and 9 gives 2.
std::int32_t ClampIndex(std::int64_t v, std::int32_t count)
{
    if (v < 0)
        return 0;
    if (v > count - 1)
        return count - 1;
    return static_cast<std::int32_t>(v);
}

template <typename Entry> bool IdLess(const Entry& entry, std::uint32_t id) { return entry.id < id; }

// Takes the snapshot that the queries later filter on: the reach is used for point hits, the plan
// box for the square query. Nothing rereads these values until the entry is refreshed.
void ReadReach(const CKZRData& object, GridCellEntry& entry)
{
    object.GetGridBounds(entry.reachX0, entry.reachZ0, entry.reachX1, entry.reachZ1);
    // The same sums RectCornersOverlap forms from the float bounds and the
    // position, so the square query's answers stay bit for bit the same.
    entry.boxX0 = static_cast<double>(object.boundsMinX) + object.position.x;
    entry.boxZ0 = static_cast<double>(object.boundsMinZ) + object.position.z;
    entry.boxX1 = static_cast<double>(object.boundsMaxX) + object.position.x;
    entry.boxZ1 = static_cast<double>(object.boundsMaxZ) + object.position.z;
}

bool ReachContains(const GridCellEntry& e, double x, double z)
{
    return x >= e.reachX0 && x <= e.reachX1 && z >= e.reachZ0 && z <= e.reachZ1;
}

// RectCornersOverlap of the entry's plan box and the square {x0, z0, x1, z1}:
// a corner of one inside the other, edges included. A corner pairs an x edge
// with a z edge, so "some corner inside" is "some x edge inside the other's x
// span and some z edge inside its z span". Evaluated without branches: in a
// dense cell objects pass and fail in no predictable order.
bool BoxCornersOverlap(const GridCellEntry& e, double x0, double z0, double x1, double z1)
{
    // Single & and | on bools evaluate every comparison, which is what keeps this free of
    // branches. For a box spanning x 0 to 10 and a square spanning 8 to 20, entryX is true through
    // the edge at 10 and squareX through the edge at 8.
    const bool entryX = ((e.boxX0 >= x0) & (e.boxX0 <= x1)) | ((e.boxX1 >= x0) & (e.boxX1 <= x1));
    const bool entryZ = ((e.boxZ0 >= z0) & (e.boxZ0 <= z1)) | ((e.boxZ1 >= z0) & (e.boxZ1 <= z1));
    const bool squareX = ((x0 >= e.boxX0) & (x0 <= e.boxX1)) | ((x1 >= e.boxX0) & (x1 <= e.boxX1));
    const bool squareZ = ((z0 >= e.boxZ0) & (z0 <= e.boxZ1)) | ((z1 >= e.boxZ0) & (z1 <= e.boxZ1));
    return (entryX & entryZ) | (squareX & squareZ);
}

// Stable sort by id. A query gathers up to a few thousand candidates, where
// a byte-wise radix sort beats comparing; bytes all ids share are skipped.
void SortHitsById(std::vector<GridHit>& hits, std::vector<GridHit>& scratch)
{
    const std::size_t n = hits.size();
    // Finds the length of the prefix already in order. Candidates from a single cell arrive
    // sorted, so they usually return below without any further work.
    std::size_t firstDescent = 1;
    while (firstDescent < n && hits[firstDescent - 1].id <= hits[firstDescent].id)
        ++firstDescent;
    if (firstDescent >= n)
        return;
    if (n <= 32) {
        // Insertion sort can start at the first descent because everything before it is in order.
        // The strict comparison in the inner loop leaves equal ids in their original order.
        for (std::size_t i = firstDescent; i < n; ++i) {
            const GridHit hit = hits[i];
            std::size_t j = i;
            for (; j > 0 && hits[j - 1].id > hit.id; --j)
                hits[j] = hits[j - 1];
            hits[j] = hit;
        }
        return;
    }
    std::uint32_t counts[4][256] = {};
    // One pass counts all four bytes up front. That is valid because reordering the hits between
    // passes does not change how often a byte value occurs.
    std::uint32_t anyBits = 0, allBits = ~0u;
    for (const GridHit& hit : hits) {
        anyBits |= hit.id;
        allBits &= hit.id;
        for (int b = 0; b < 4; ++b)
            ++counts[b][(hit.id >> (8 * b)) & 0xFF];
    }
    // A bit is set here only if the ids disagree on it. Ids 0x0102 and 0x0105 give 0x0107 ^ 0x0100
    // = 0x07, so only the lowest byte needs a pass.
    const std::uint32_t varying = anyBits ^ allBits;
    scratch.resize(n);
    for (int b = 0; b < 4; ++b) {
        if (((varying >> (8 * b)) & 0xFF) == 0)
            continue;
        // Turns counts into start positions: counts 2, 0, 3 become offsets 0, 2, 2. Each offset
        // then advances as hits of that byte value are placed.
        std::uint32_t offset = 0;
        for (std::uint32_t& count : counts[b]) {
            const std::uint32_t c = count;
            count = offset;
            offset += c;
        }
        // Passes run from the lowest byte to the highest, and each must keep the order of equal
        // bytes, or it would undo the passes before it. Copying from front to back does that.
        const GridHit* from = hits.data();
        GridHit* to = scratch.data();
        for (std::size_t i = 0; i < n; ++i)
            to[counts[b][(from[i].id >> (8 * b)) & 0xFF]++] = from[i];
        // After each pass the result is back in hits, so a skipped byte needs no copy and the
        // number of passes run does not matter.
        hits.swap(scratch);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// ObjectHitList

bool ObjectHitList::InsertEntry(const GridEntry& entry)
{
    // The list is ordered by id without duplicates, and the binary search relies on it. An id
    // already present keeps its old entry.
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), entry.id, IdLess<GridEntry>);
    if (it != m_entries.end() && it->id == entry.id)
        return false;
    m_entries.insert(it, entry);
    return true;
}

// Merges in one linear pass instead of inserting one by one, which would shift the tail of the
// vector each time. Both vectors are work space: candidates comes back reordered, and the two may
// have exchanged buffers.
void ObjectHitList::InsertMany(std::vector<GridHit>& candidates, std::vector<GridHit>& scratch)
{
    if (candidates.empty())
        return;
    SortHitsById(candidates, scratch);
    // With nothing to merge into, the sorted candidates are copied straight in, and only the
    // neighbouring entry has to be checked for a duplicate.
    if (m_entries.empty()) {
        m_entries.reserve(candidates.size());
        for (const GridHit& hit : candidates) {
            if (m_entries.empty() || m_entries.back().id != hit.id)
                m_entries.push_back(GridEntry{hit.id, hit.object, nullptr});
        }
        return;
    }
    // Merging entries 3, 7 with candidates 5, 5, 7 gives 3, 5, 7: the second 5 matches the back of
    // merged, and the 7 yields to the entry already in the list.
    std::vector<GridEntry> merged;
    merged.reserve(m_entries.size() + candidates.size());
    auto old = m_entries.begin();
    for (const GridHit& hit : candidates) {
        while (old != m_entries.end() && old->id < hit.id)
            merged.push_back(*old++);
        // The old entry wins, and old is not advanced, so further candidates with the same id are
        // dropped here as well. The entry itself is copied by a later step or by the final append.
        if (old != m_entries.end() && old->id == hit.id)
            continue;
        if (!merged.empty() && merged.back().id == hit.id)
            continue;
        merged.push_back(GridEntry{hit.id, hit.object, nullptr});
    }
    merged.insert(merged.end(), old, m_entries.end());
    m_entries.swap(merged);
}

bool ObjectHitList::InsertSorted(CKZRData* object)
{
    if (!object)
        return false;
    GridEntry entry;
    entry.id = object->id;
    entry.object = object;
    return InsertEntry(entry);
}

int ObjectHitList::CountSelected() const
{
    int count = 0;
    for (const GridEntry& entry : m_entries) {
        if (entry.object && entry.object->GetTreeState().selected)
            ++count;
    }
    return count;
}

void ObjectHitList::RemoveHiddenOrLocked()
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [](const GridEntry& entry) {
                                       // An entry without an object has no state to ask for, so it
                                       // stays in the list.
                                       if (!entry.object)
                                           return false;
                                       const ObjectTreeState state = entry.object->GetTreeState();
                                       return state.locked || state.hidden;
                                   }),
                    m_entries.end());
}

// ---------------------------------------------------------------------------
// GridCell

bool GridCell::InsertSorted(CKZRData* object)
{
    if (!object)
        return false;
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), object->id, IdLess<GridCellEntry>);
    if (it != m_entries.end() && it->id == object->id)
        return false;
    GridCellEntry entry;
    entry.id = object->id;
    entry.object = object;
    // The insert may reallocate, so the boxes are read through the iterator it returns. References
    // to entries obtained earlier are no longer valid after this.
    it = m_entries.insert(it, entry);
    RefreshReach(*it);
    return true;
}

// Works from the id alone and does not touch the object. The cell holds plain pointers and deletes
// nothing.
bool GridCell::RemoveById(std::uint32_t id)
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id, IdLess<GridCellEntry>);
    if (it == m_entries.end() || it->id != id)
        return false;
    m_entries.erase(it);
    // The removed box may have defined an edge of the union. Marking it stale puts the cost off to
    // the next query, so many removals in a row cause one recompute.
    m_reachStale = true;
    return true;
}

GridCellEntry* GridCell::FindEntry(std::uint32_t id)
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id, IdLess<GridCellEntry>);
    if (it == m_entries.end() || it->id != id)
        return nullptr;
    return &*it;
}

// Filters in order of cost: first the cell's union, then the entry's cached reach, and only then
// the object's own hit test. Hits are appended in id order and existing ones are kept, so one
// vector can gather several cells.
void GridCell::CollectPointHits(const Vec3d& point, std::vector<GridHit>& hits)
{
    if (!ReachMayContain(point.x, point.z))
        return;
    for (GridCellEntry& entry : m_entries) {
        if (!ReachContains(entry, point.x, point.z) || !entry.object)
            continue;
        if (entry.object->HitTestPoint(point))
            hits.push_back(GridHit{entry.id, entry.object});
    }
}

void GridCell::CollectPointHits(const Vec3d& point, ObjectHitList& list)
{
    std::vector<GridHit> hits, scratch;
    CollectPointHits(point, hits);
    list.InsertMany(hits, scratch);
}

// An empty cell needs no recompute, so the stale flag is dropped along with the entries.
void GridCell::Clear()
{
    m_entries.clear();
    m_reachEmpty = true;
    m_reachStale = false;
}

// Rereads the boxes of one entry after its object was added, moved or changed. Growth is handled
// at once by widening the union, which therefore never becomes too small here. The entry must have
// an object.
void GridCell::RefreshReach(GridCellEntry& entry)
{
    const GridCellEntry old = entry;
    ReadReach(*entry.object, entry);
    // A box that shrank may leave the cell's union too wide; recompute later.
    if (entry.reachX0 > old.reachX0 || entry.reachZ0 > old.reachZ0 || entry.reachX1 < old.reachX1 ||
        entry.reachZ1 < old.reachZ1 || entry.boxX0 > old.boxX0 || entry.boxZ0 > old.boxZ0 ||
        entry.boxX1 < old.boxX1 || entry.boxZ1 < old.boxZ1)
        m_reachStale = true;
    WidenReach(entry);
}

void GridCell::WidenReach(const GridCellEntry& entry)
{
    // The plan box counts too: the square query tests it whatever the reach.
    const double x0 = std::min(entry.reachX0, entry.boxX0), z0 = std::min(entry.reachZ0, entry.boxZ0);
    const double x1 = std::max(entry.reachX1, entry.boxX1), z1 = std::max(entry.reachZ1, entry.boxZ1);
    // The first box replaces the stored edges outright, since these may still hold values from
    // before a Clear or recompute.
    if (m_reachEmpty) {
        m_reachX0 = x0;
        m_reachZ0 = z0;
        m_reachX1 = x1;
        m_reachZ1 = z1;
        m_reachEmpty = false;
        return;
    }
    m_reachX0 = std::min(m_reachX0, x0);
    m_reachZ0 = std::min(m_reachZ0, z0);
    m_reachX1 = std::max(m_reachX1, x1);
    m_reachZ1 = std::max(m_reachZ1, z1);
}

// Rebuilds the union from the cached entry boxes without asking the objects, so entries must be
// refreshed before this can give a tighter result.
void GridCell::RecomputeReach()
{
    m_reachStale = false;
    m_reachEmpty = true;
    for (const GridCellEntry& entry : m_entries)
        WidenReach(entry);
}

bool GridCell::ReachMayContain(double x, double z)
{
    // The recompute happens here, on demand, which is why a query on a cell is not const. The
    // answer is only a first filter: true means some entry may match.
    if (m_reachStale)
        RecomputeReach();
    return !m_reachEmpty && x >= m_reachX0 && x <= m_reachX1 && z >= m_reachZ0 && z <= m_reachZ1;
}

// Touching edges count as meeting, in line with BoxCornersOverlap, so the filter drops no entry
// which that test would accept.
bool GridCell::ReachMayMeet(double x0, double z0, double x1, double z1)
{
    if (m_reachStale)
        RecomputeReach();
    return !m_reachEmpty && m_reachX0 <= x1 && m_reachX1 >= x0 && m_reachZ0 <= z1 && m_reachZ1 >= z0;
}

// ---------------------------------------------------------------------------
// CObjectGrid: maintenance

void CObjectGrid::Resize(std::int32_t width, std::int32_t depth)
{
    // Also empties the large and out-of-area lists, which clearing m_cells alone would leave
    // filled. The objects are not filed again here; Rebuild does that.
    Clear();
    m_width = width;
    m_depth = depth;
    // The extra cell gives a position exactly on the far edge a place: a width of 1000 makes 3
    // columns, and x = 1000 falls in column 2. Zero or negative sizes still give one cell.
    m_columns = std::max(0, width) / kObjectGridCellSize + 1;
    m_rows = std::max(0, depth) / kObjectGridCellSize + 1;
    m_cells.clear();
    m_cells.resize(static_cast<std::size_t>(m_columns) * static_cast<std::size_t>(m_rows));
    for (std::int32_t r = 0; r < m_rows; ++r) {
        for (std::int32_t c = 0; c < m_columns; ++c) {
            // Cells are stored row by row, and CellFor, WalkQueryRange and GetCell all use this
            // same index formula.
            GridCell& cell = m_cells[static_cast<std::size_t>(c + r * m_columns)];
            cell.column = c;
            cell.row = r;
        }
    }
}

void CObjectGrid::Clear()
{
    for (GridCell& cell : m_cells)
        cell.Clear();
    m_outOfAreaList.Clear();
    m_largeList.Clear();
}

// Large objects are kept apart from the cells because their position says too little about where
// they extend. The queries look at their list every time.
bool CObjectGrid::IsLargeObject(const CKZRData& object)
{
    return object.typeCode == kTypeSysMotionPath || object.isCurve || (object.part && object.part->largeFlag);
}

GridCell* CObjectGrid::CellFor(const Vec3d& position)
{
    if (m_cells.empty())
        return nullptr;
    const std::int64_t c = CellIndex(position.x);
    const std::int64_t r = CellIndex(position.z);
    if (c < 0 || r < 0 || c >= m_columns || r >= m_rows)
        return nullptr;
    return &m_cells[static_cast<std::size_t>(c + r * m_columns)];
}

// The choice depends on the object's current position and kind. An object can therefore be found
// again this way only while both still lead to the list it was filed in.
GridCell* CObjectGrid::ListFor(const CKZRData& object)
{
    if (IsLargeObject(object))
        return &m_largeList;
    GridCell* cell = CellFor(object.position);
    return cell ? cell : &m_outOfAreaList;
}

void CObjectGrid::Insert(CKZRData* object)
{
    if (!object || !object->part)
        return;
    ListFor(*object)->InsertSorted(object);
}

// Looks only in the list the current position leads to, so the object must be removed before its
// position changes, or after Move has filed it anew.
void CObjectGrid::Remove(CKZRData* object)
{
    if (!object || !object->part)
        return;
    ListFor(*object)->RemoveById(object->id);
}

// Call this after object->position has its new value, passing the previous one. Large objects stay
// in their list wherever they go, and their boxes are reread by Refresh instead.
void CObjectGrid::Move(CKZRData* object, const Vec3d& oldPosition)
{
    if (!object || !object->part || IsLargeObject(*object))
        return;
    GridCell* oldCell = CellFor(oldPosition);
    GridCell* newCell = CellFor(object->position);
    // Within one cell the entry stays in place and only its boxes are reread. Two positions
    // outside the area give null for both cells and take the longer path below, where the entry is
    // removed and inserted again.
    if (oldCell && oldCell == newCell) {
        if (GridCellEntry* entry = newCell->FindEntry(object->id))
            newCell->RefreshReach(*entry);
        return;
    }
    GridCell* from = oldCell ? oldCell : &m_outOfAreaList;
    GridCell* to = newCell ? newCell : &m_outOfAreaList;
    from->RemoveById(object->id);
    // The insert is refused if the destination already holds the id. The boxes of that entry are
    // then refreshed, so it does not keep the old place.
    if (!to->InsertSorted(object)) {
        if (GridCellEntry* entry = to->FindEntry(object->id))
            to->RefreshReach(*entry);
    }
}

void CObjectGrid::Refresh(CKZRData* object)
{
    if (!object || !object->part)
        return;
    GridCell* list = ListFor(*object);
    if (GridCellEntry* entry = list->FindEntry(object->id))
        list->RefreshReach(*entry);
}

// Adds the document's objects without clearing first. Ids already in their list are refused, but
// an entry filed elsewhere under an old position would remain, so start from an emptied grid.
void CObjectGrid::Rebuild()
{
    if (!m_document || !m_document->GetObjectList())
        return;
    for (CKZRData* object = m_document->GetObjectList()->GetFirst(); object;
         object = static_cast<CKZRData*>(object->GetNext()))
        Insert(object);
}

// ---------------------------------------------------------------------------
// CObjectGrid: queries

void CObjectGrid::SetQueryWindow(double x0, double z0, double x1, double z1, int reach)
{
    if (m_cells.empty()) {
        m_queryRange = GridRange{};
        return;
    }
    // Widens by the reach plus one spare cell on each side. For x = 2600 and a reach of 1600 this
    // gives 1000 / 500 - 1 = 1 and 4200 / 500 + 1 = 9. A cell object outside the window is not
    // seen, so the reach has to cover how far objects extend from their position.
    m_queryRange.firstColumn = ClampIndex((TruncToInt(x0) - reach) / kObjectGridCellSize - 1, m_columns);
    m_queryRange.lastColumn = ClampIndex((TruncToInt(x1) + reach) / kObjectGridCellSize + 1, m_columns);
    m_queryRange.firstRow = ClampIndex((TruncToInt(z0) - reach) / kObjectGridCellSize - 1, m_rows);
    m_queryRange.lastRow = ClampIndex((TruncToInt(z1) + reach) / kObjectGridCellSize + 1, m_rows);
}

template <typename Visit> void CObjectGrid::WalkQueryRange(const GridRange& range, Visit&& visit)
{
    if (!m_cells.empty()) {
        for (std::int32_t r = range.firstRow; r <= range.lastRow; ++r) {
            for (std::int32_t c = range.firstColumn; c <= range.lastColumn; ++c)
                visit(m_cells[static_cast<std::size_t>(c + r * m_columns)]);
        }
    }
    // These two lists have no place in the grid, so each walk visits them whatever the range, even
    // when there are no cells.
    visit(m_largeList);
    visit(m_outOfAreaList);
}

// m_queryRange, m_candidates and m_scratch are shared by the queries and keep their capacity
// between calls. A hit test must not start another query on the same grid, as that would overwrite
// the candidates being gathered.
void CObjectGrid::CollectAtPoint(const Vec3d& point, ObjectHitList& list)
{
    SetQueryWindow(point.x, point.z, point.x, point.z, 1600);
    m_candidates.clear();
    WalkQueryRange(m_queryRange, [&](GridCell& cell) { cell.CollectPointHits(point, m_candidates); });
    list.InsertMany(m_candidates, m_scratch);
}

void CObjectGrid::CollectInSquare(const Vec3d& point, double size, ObjectHitList& list)
{
    SetQueryWindow(point.x, point.z, point.x, point.z, 1600);
    // The square as RectCornersOverlap places it: a float half size.
    const double half = static_cast<float>(size / 2);
    const double x0 = point.x - half, x1 = point.x + half, z0 = point.z - half, z1 = point.z + half;
    m_candidates.clear();
    WalkQueryRange(m_queryRange, [&](GridCell& cell) {
        if (!cell.ReachMayMeet(x0, z0, x1, z1))
            return;
        // Every entry is written; only those that pass are kept.
        std::size_t count = m_candidates.size();
        // Makes room for the case that every entry passes, so the writes below stay in bounds. The
        // pointer is taken after the resize, which may move the buffer.
        m_candidates.resize(count + cell.m_entries.size());
        GridHit* out = m_candidates.data();
        for (const GridCellEntry& entry : cell.m_entries) {
            out[count] = GridHit{entry.id, entry.object};
            // Adds 1 only for an entry that passes, so a failing one is overwritten by the next.
            // If the second of three entries fails, the third takes slot 1 and the count ends at
            // 2.
            count += BoxCornersOverlap(entry, x0, z0, x1, z1) & (entry.object != nullptr);
        }
        m_candidates.resize(count);
    });
    list.InsertMany(m_candidates, m_scratch);
}

// Searches the cells around the point first, then the large and out-of-area lists. The point is
// only a hint to where the object is filed; one filed in a cell farther away is not found.
CKZRData* CObjectGrid::FindById(const Vec3d& point, std::uint32_t id)
{
    GridRange window;
    if (!m_cells.empty()) {
        const std::int64_t c = CellIndex(point.x);
        const std::int64_t r = CellIndex(point.z);
        // Two cells each way make a window of up to 5 by 5: column 7 gives 5 to 9. Clamping alone
        // would turn a far point into border cells, hence the extra check below.
        window.firstColumn = ClampIndex(c - 2, m_columns);
        window.lastColumn = ClampIndex(c + 2, m_columns);
        window.firstRow = ClampIndex(r - 2, m_rows);
        window.lastRow = ClampIndex(r + 2, m_rows);
        // A point far outside leaves no cell in the window.
        if (c + 2 < 0 || r + 2 < 0 || c - 2 > m_columns - 1 || r - 2 > m_rows - 1)
            window = GridRange{};
    }
    CKZRData* found = nullptr;
    WalkQueryRange(window, [&](GridCell& cell) {
        if (found)
            return;
        if (GridCellEntry* entry = cell.FindEntry(id); entry && entry->object)
            found = entry->object;
    });
    return found;
}

// ---------------------------------------------------------------------------
// CObjectGrid: plan view

void CObjectGrid::SetDrawRange(const double box[4])
{
    // The range is kept apart from m_queryRange, so queries between setting it and drawing do not
    // disturb it.
    if (m_cells.empty()) {
        m_drawRange = GridRange{};
        return;
    }
    // The box is ordered x low, x high, z low, z high. An x span of 1200 to 2700 gives columns 2 -
    // 1 = 1 to 5 + 1 = 6, the spare cell catching objects that stick out of their own.
    m_drawRange.firstColumn = ClampIndex(TruncToInt(box[0]) / kObjectGridCellSize - 1, m_columns);
    m_drawRange.lastColumn = ClampIndex(TruncToInt(box[1]) / kObjectGridCellSize + 1, m_columns);
    m_drawRange.firstRow = ClampIndex(TruncToInt(box[2]) / kObjectGridCellSize - 1, m_rows);
    m_drawRange.lastRow = ClampIndex(TruncToInt(box[3]) / kObjectGridCellSize + 1, m_rows);
}

// Uses the range from the last SetDrawRange. Drawing must not add or remove grid entries, because
// that would invalidate the loop over the cell's vector.
void CObjectGrid::DrawRange(PlanDrawContext& context)
{
    WalkQueryRange(m_drawRange, [&](GridCell& cell) {
        for (GridCellEntry& entry : cell.m_entries) {
            if (entry.object)
                entry.object->DrawPlanView(context);
        }
    });
}

// A separate walk over the same range, so a caller can draw all labels after all objects and keep
// them on top.
void CObjectGrid::DrawRangeLabels(PlanDrawContext& context)
{
    WalkQueryRange(m_drawRange, [&](GridCell& cell) {
        for (GridCellEntry& entry : cell.m_entries) {
            if (entry.object)
                entry.object->DrawPlanLabel(context);
        }
    });
}

// ---------------------------------------------------------------------------
// CObjectGrid: inspection

CObjectGrid::Place CObjectGrid::FindPlace(const CKZRData* object, std::int32_t* column, std::int32_t* row) const
{
    if (!object)
        return Place::None;
    // Searches by id and ignores the object's position, so it reports where the object is really
    // filed, even if it has moved since.
    auto holds = [&](const GridCell& cell) {
        auto it = std::lower_bound(cell.m_entries.begin(), cell.m_entries.end(), object->id,
                                   IdLess<GridCellEntry>);
        return it != cell.m_entries.end() && it->id == object->id;
    };
    if (holds(m_largeList))
        return Place::Large;
    if (holds(m_outOfAreaList))
        return Place::OutOfArea;
    // Tries every cell in turn, which is slow next to the position lookups. column and row are
    // written only when a cell holds the object.
    for (const GridCell& cell : m_cells) {
        if (holds(cell)) {
            if (column)
                *column = cell.column;
            if (row)
                *row = cell.row;
            return Place::Cell;
        }
    }
    return Place::None;
}

const GridCell* CObjectGrid::GetCell(std::int32_t column, std::int32_t row) const
{
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows || m_cells.empty())
        return nullptr;
    return &m_cells[static_cast<std::size_t>(column + row * m_columns)];
}
