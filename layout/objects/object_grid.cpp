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
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return v > 0 ? std::numeric_limits<std::int32_t>::max() : -1;
    return static_cast<std::int64_t>(static_cast<std::int32_t>(v)) / kObjectGridCellSize;
}

std::int64_t TruncToInt(double v)
{
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return v > 0 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

std::int32_t ClampIndex(std::int64_t v, std::int32_t count)
{
    if (v < 0)
        return 0;
    if (v > count - 1)
        return count - 1;
    return static_cast<std::int32_t>(v);
}

template <typename Entry> bool IdLess(const Entry& entry, std::uint32_t id) { return entry.id < id; }

void ReadReach(const CKZRData& object, GridCellEntry& entry)
{
    object.GetGridBounds(entry.reachX0, entry.reachZ0, entry.reachX1, entry.reachZ1);
    entry.x = object.position.x;
    entry.z = object.position.z;
    entry.minX = object.boundsMinX;
    entry.minZ = object.boundsMinZ;
    entry.maxX = object.boundsMaxX;
    entry.maxZ = object.boundsMaxZ;
}

bool ReachContains(const GridCellEntry& e, double x, double z)
{
    return x >= e.reachX0 && x <= e.reachX1 && z >= e.reachZ0 && z <= e.reachZ1;
}

bool ReachMeets(const GridCellEntry& e, double x0, double z0, double x1, double z1)
{
    return e.reachX0 <= x1 && e.reachX1 >= x0 && e.reachZ0 <= z1 && e.reachZ1 >= z0;
}

} // namespace

// ---------------------------------------------------------------------------
// ObjectHitList

bool ObjectHitList::InsertEntry(const GridEntry& entry)
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), entry.id, IdLess<GridEntry>);
    if (it != m_entries.end() && it->id == entry.id)
        return false;
    m_entries.insert(it, entry);
    return true;
}

void ObjectHitList::InsertMany(std::vector<const GridEntry*>& candidates)
{
    if (candidates.empty())
        return;
    // Sorting compact (id, entry) pairs keeps the comparisons off the
    // entries themselves.
    thread_local std::vector<std::pair<std::uint32_t, const GridEntry*>> keyed;
    keyed.clear();
    keyed.reserve(candidates.size());
    for (const GridEntry* candidate : candidates)
        keyed.emplace_back(candidate->id, candidate);
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    if (m_entries.empty()) {
        m_entries.reserve(keyed.size());
        for (const auto& [id, entry] : keyed) {
            if (m_entries.empty() || m_entries.back().id != id)
                m_entries.push_back(*entry);
        }
        return;
    }
    std::vector<GridEntry> merged;
    merged.reserve(m_entries.size() + keyed.size());
    auto old = m_entries.begin();
    for (const auto& [id, entry] : keyed) {
        while (old != m_entries.end() && old->id < id)
            merged.push_back(*old++);
        if (old != m_entries.end() && old->id == id)
            continue;
        if (!merged.empty() && merged.back().id == id)
            continue;
        merged.push_back(*entry);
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
    it = m_entries.insert(it, entry);
    RefreshReach(*it);
    return true;
}

bool GridCell::RemoveById(std::uint32_t id)
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id, IdLess<GridCellEntry>);
    if (it == m_entries.end() || it->id != id)
        return false;
    m_entries.erase(it);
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

void GridCell::CollectPointHits(const Vec3d& point, std::vector<const GridEntry*>& hits)
{
    if (!ReachMayContain(point.x, point.z))
        return;
    for (GridCellEntry& entry : m_entries) {
        if (!ReachContains(entry, point.x, point.z) || !entry.object)
            continue;
        if (entry.object->HitTestPoint(point))
            hits.push_back(&entry);
    }
}

void GridCell::CollectPointHits(const Vec3d& point, ObjectHitList& list)
{
    std::vector<const GridEntry*> hits;
    CollectPointHits(point, hits);
    list.InsertMany(hits);
}

void GridCell::Clear()
{
    m_entries.clear();
    m_reachEmpty = true;
    m_reachStale = false;
}

void GridCell::RefreshReach(GridCellEntry& entry)
{
    const double x0 = entry.reachX0, z0 = entry.reachZ0, x1 = entry.reachX1, z1 = entry.reachZ1;
    ReadReach(*entry.object, entry);
    // A box that shrank may leave the cell's union too wide; recompute later.
    if (entry.reachX0 > x0 || entry.reachZ0 > z0 || entry.reachX1 < x1 || entry.reachZ1 < z1)
        m_reachStale = true;
    WidenReach(entry);
}

void GridCell::WidenReach(const GridCellEntry& entry)
{
    if (m_reachEmpty) {
        m_reachX0 = entry.reachX0;
        m_reachZ0 = entry.reachZ0;
        m_reachX1 = entry.reachX1;
        m_reachZ1 = entry.reachZ1;
        m_reachEmpty = false;
        return;
    }
    m_reachX0 = std::min(m_reachX0, entry.reachX0);
    m_reachZ0 = std::min(m_reachZ0, entry.reachZ0);
    m_reachX1 = std::max(m_reachX1, entry.reachX1);
    m_reachZ1 = std::max(m_reachZ1, entry.reachZ1);
}

void GridCell::RecomputeReach()
{
    m_reachStale = false;
    m_reachEmpty = true;
    for (const GridCellEntry& entry : m_entries)
        WidenReach(entry);
}

bool GridCell::ReachMayContain(double x, double z)
{
    if (m_reachStale)
        RecomputeReach();
    return !m_reachEmpty && x >= m_reachX0 && x <= m_reachX1 && z >= m_reachZ0 && z <= m_reachZ1;
}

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
    Clear();
    m_width = width;
    m_depth = depth;
    m_columns = std::max(0, width) / kObjectGridCellSize + 1;
    m_rows = std::max(0, depth) / kObjectGridCellSize + 1;
    m_cells.clear();
    m_cells.resize(static_cast<std::size_t>(m_columns) * static_cast<std::size_t>(m_rows));
    for (std::int32_t r = 0; r < m_rows; ++r) {
        for (std::int32_t c = 0; c < m_columns; ++c) {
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

void CObjectGrid::Remove(CKZRData* object)
{
    if (!object || !object->part)
        return;
    ListFor(*object)->RemoveById(object->id);
}

void CObjectGrid::Move(CKZRData* object, const Vec3d& oldPosition)
{
    if (!object || !object->part || IsLargeObject(*object))
        return;
    GridCell* oldCell = CellFor(oldPosition);
    GridCell* newCell = CellFor(object->position);
    if (oldCell && oldCell == newCell) {
        if (GridCellEntry* entry = newCell->FindEntry(object->id))
            newCell->RefreshReach(*entry);
        return;
    }
    GridCell* from = oldCell ? oldCell : &m_outOfAreaList;
    GridCell* to = newCell ? newCell : &m_outOfAreaList;
    from->RemoveById(object->id);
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
    visit(m_largeList);
    visit(m_outOfAreaList);
}

void CObjectGrid::CollectAtPoint(const Vec3d& point, ObjectHitList& list)
{
    SetQueryWindow(point.x, point.z, point.x, point.z, 1600);
    m_candidates.clear();
    WalkQueryRange(m_queryRange, [&](GridCell& cell) { cell.CollectPointHits(point, m_candidates); });
    list.InsertMany(m_candidates);
}

void CObjectGrid::CollectInSquare(const Vec3d& point, double size, ObjectHitList& list)
{
    SetQueryWindow(point.x, point.z, point.x, point.z, 1600);
    const float half = static_cast<float>(size / 2);
    const RectXZf square{-half, -half, half, half};
    const double x0 = point.x - half, x1 = point.x + half, z0 = point.z - half, z1 = point.z + half;
    m_candidates.clear();
    WalkQueryRange(m_queryRange, [&](GridCell& cell) {
        if (!cell.ReachMayMeet(x0, z0, x1, z1))
            return;
        for (const GridCellEntry& entry : cell.m_entries) {
            if (!ReachMeets(entry, x0, z0, x1, z1) || !entry.object)
                continue;
            const RectXZf bounds{entry.minX, entry.minZ, entry.maxX, entry.maxZ};
            if (RectCornersOverlap(bounds, square, Vec3d{entry.x, 0, entry.z}, point))
                m_candidates.push_back(&entry);
        }
    });
    list.InsertMany(m_candidates);
}

CKZRData* CObjectGrid::FindById(const Vec3d& point, std::uint32_t id)
{
    GridRange window;
    if (!m_cells.empty()) {
        const std::int64_t c = CellIndex(point.x);
        const std::int64_t r = CellIndex(point.z);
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
    if (m_cells.empty()) {
        m_drawRange = GridRange{};
        return;
    }
    m_drawRange.firstColumn = ClampIndex(TruncToInt(box[0]) / kObjectGridCellSize - 1, m_columns);
    m_drawRange.lastColumn = ClampIndex(TruncToInt(box[1]) / kObjectGridCellSize + 1, m_columns);
    m_drawRange.firstRow = ClampIndex(TruncToInt(box[2]) / kObjectGridCellSize - 1, m_rows);
    m_drawRange.lastRow = ClampIndex(TruncToInt(box[3]) / kObjectGridCellSize + 1, m_rows);
}

void CObjectGrid::DrawRange(PlanDrawContext& context)
{
    WalkQueryRange(m_drawRange, [&](GridCell& cell) {
        for (GridCellEntry& entry : cell.m_entries) {
            if (entry.object)
                entry.object->DrawPlanView(context);
        }
    });
}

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
    auto holds = [&](const GridCell& cell) {
        auto it = std::lower_bound(cell.m_entries.begin(), cell.m_entries.end(), object->id,
                                   IdLess<GridCellEntry>);
        return it != cell.m_entries.end() && it->id == object->id;
    };
    if (holds(m_largeList))
        return Place::Large;
    if (holds(m_outOfAreaList))
        return Place::OutOfArea;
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
