#include "layout/objects/base/plan/object_grid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/parts/parts.h"
#include "platform/system/bulk_memory.h"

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

// The cells from column c0, row r0 to column c1, row r1, cut to the grid. A
// window wholly outside the grid holds no cell at all: clamping it would walk
// the edge column or row instead.
GridRange WindowRange(std::int64_t c0, std::int64_t r0, std::int64_t c1, std::int64_t r1, std::int32_t columns,
                      std::int32_t rows)
{
    if (c1 < 0 || r1 < 0 || c0 > columns - 1 || r0 > rows - 1)
        return GridRange{};
    GridRange range;
    range.firstColumn = ClampIndex(c0, columns);
    range.lastColumn = ClampIndex(c1, columns);
    range.firstRow = ClampIndex(r0, rows);
    range.lastRow = ClampIndex(r1, rows);
    return range;
}

template <typename Entry>
bool IdLess(const Entry& entry, std::uint32_t id)
{
    return entry.id < id;
}

// The plan box around the object's joints; empty (x0 > x1) without joints.
GridBox JointBox(const CKZRData& object)
{
    GridBox box{1, 1, -1, -1};
    for (std::int32_t k = 0; k < object.jointCount; ++k) {
        const Vec3d& p = object.joints[k].position;
        if (k == 0) {
            box = GridBox{p.x, p.z, p.x, p.z};
            continue;
        }
        box.x0 = std::min(box.x0, p.x);
        box.z0 = std::min(box.z0, p.z);
        box.x1 = std::max(box.x1, p.x);
        box.z1 = std::max(box.z1, p.z);
    }
    return box;
}

bool BoxEmpty(const GridBox& b)
{
    return !(b.x0 <= b.x1 && b.z0 <= b.z1);
}

void Widen(GridBox& into, const GridBox& b)
{
    if (BoxEmpty(b))
        return;
    if (BoxEmpty(into)) {
        into = b;
        return;
    }
    into.x0 = std::min(into.x0, b.x0);
    into.z0 = std::min(into.z0, b.z0);
    into.x1 = std::max(into.x1, b.x1);
    into.z1 = std::max(into.z1, b.z1);
}

bool BoxMeets(const GridBox& b, double x0, double z0, double x1, double z1)
{
    return b.x0 <= x1 && b.x1 >= x0 && b.z0 <= z1 && b.z1 >= z0;
}

void ReadReach(const CKZRData& object, GridBox& reach, GridBox& box)
{
    object.GetGridBounds(reach.x0, reach.z0, reach.x1, reach.z1);
    // The same sums RectCornersOverlap forms from the float bounds and the
    // position, so the square query's answers stay bit for bit the same.
    box.x0 = static_cast<double>(object.boundsMinX) + object.position.x;
    box.z0 = static_cast<double>(object.boundsMinZ) + object.position.z;
    box.x1 = static_cast<double>(object.boundsMaxX) + object.position.x;
    box.z1 = static_cast<double>(object.boundsMaxZ) + object.position.z;
}

bool BoxContains(const GridBox& b, double x, double z)
{
    return x >= b.x0 && x <= b.x1 && z >= b.z0 && z <= b.z1;
}

bool BoxShrank(const GridBox& now, const GridBox& before)
{
    return now.x0 > before.x0 || now.z0 > before.z0 || now.x1 < before.x1 || now.z1 < before.z1;
}

// RectCornersOverlap of the entry's plan box and the square {x0, z0, x1, z1}:
// a corner of one inside the other, edges included. A corner pairs an x edge
// with a z edge, so "some corner inside" is "some x edge inside the other's x
// span and some z edge inside its z span". Evaluated without branches: in a
// dense cell objects pass and fail in no predictable order.
bool BoxCornersOverlap(const GridBox& b, double x0, double z0, double x1, double z1)
{
    const bool boxX = ((b.x0 >= x0) & (b.x0 <= x1)) | ((b.x1 >= x0) & (b.x1 <= x1));
    const bool boxZ = ((b.z0 >= z0) & (b.z0 <= z1)) | ((b.z1 >= z0) & (b.z1 <= z1));
    const bool squareX = ((x0 >= b.x0) & (x0 <= b.x1)) | ((x1 >= b.x0) & (x1 <= b.x1));
    const bool squareZ = ((z0 >= b.z0) & (z0 <= b.z1)) | ((z1 >= b.z0) & (z1 <= b.z1));
    return (boxX & boxZ) | (squareX & squareZ);
}

// Stable sort by id; returns where the sorted hits are (hits or scratch).
// A query gathers up to a few thousand candidates, where a radix sort beats
// comparing: digits of at most 11 bits over the bits in which the ids differ.
const GridHit* SortHitsById(GridHit* hits, std::size_t n, std::vector<GridHit>& scratch)
{
    std::uint32_t anyBits = 0, allBits = ~0u;
    bool sorted = true;
    for (std::size_t i = 0; i < n; ++i) {
        anyBits |= hits[i].id;
        allBits &= hits[i].id;
        sorted &= i == 0 || hits[i - 1].id <= hits[i].id;
    }
    if (sorted)
        return hits;
    if (n <= 32) {
        for (std::size_t i = 1; i < n; ++i) {
            const GridHit hit = hits[i];
            std::size_t j = i;
            for (; j > 0 && hits[j - 1].id > hit.id; --j)
                hits[j] = hits[j - 1];
            hits[j] = hit;
        }
        return hits;
    }
    constexpr int kMaxDigitBits = 11;
    const int span = std::bit_width(anyBits ^ allBits);
    const int passes = (span + kMaxDigitBits - 1) / kMaxDigitBits;
    const int digitBits = (span + passes - 1) / passes;
    const std::uint32_t mask = (1u << digitBits) - 1;
    std::uint32_t counts[3][1u << kMaxDigitBits];
    for (int p = 0; p < passes; ++p)
        std::fill_n(counts[p], mask + 1, 0u);
    for (std::size_t i = 0; i < n; ++i) {
        for (int p = 0; p < passes; ++p)
            ++counts[p][(hits[i].id >> (p * digitBits)) & mask];
    }
    if (scratch.size() < n)
        scratch.resize(n);
    GridHit* from = hits;
    GridHit* to = scratch.data();
    for (int p = 0; p < passes; ++p) {
        std::uint32_t* count = counts[p];
        std::uint32_t offset = 0;
        for (std::uint32_t d = 0; d <= mask; ++d) {
            const std::uint32_t c = count[d];
            count[d] = offset;
            offset += c;
        }
        const int shift = p * digitBits;
        for (std::size_t i = 0; i < n; ++i)
            to[count[(from[i].id >> shift) & mask]++] = from[i];
        std::swap(from, to);
    }
    return from;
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

void ObjectHitList::InsertMany(GridHit* candidates, std::size_t count, std::vector<GridHit>& scratch)
{
    if (count == 0)
        return;
    const GridHit* sorted = SortHitsById(candidates, count, scratch);
    if (m_entries.empty()) {
        m_entries.reserve(count);
        for (const GridHit& hit : std::span(sorted, count)) {
            if (m_entries.empty() || m_entries.back().id != hit.id)
                m_entries.push_back(GridEntry{hit.id, hit.object, nullptr});
        }
        return;
    }
    std::vector<GridEntry> merged;
    merged.reserve(m_entries.size() + count);
    auto old = m_entries.begin();
    for (const GridHit& hit : std::span(sorted, count)) {
        while (old != m_entries.end() && old->id < hit.id)
            merged.push_back(*old++);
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
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), object->id, IdLess<GridEntry>);
    if (it != m_entries.end() && it->id == object->id)
        return false;
    const auto index = it - m_entries.begin();
    m_entries.insert(it, GridEntry{object->id, object, nullptr});
    m_reaches.insert(m_reaches.begin() + index, GridBox{});
    m_boxes.insert(m_boxes.begin() + index, GridBox{});
    ReadReach(*object, m_reaches[static_cast<std::size_t>(index)], m_boxes[static_cast<std::size_t>(index)]);
    m_jointBoxes.insert(m_jointBoxes.begin() + index, JointBox(*object));
    MarkPointIndexStale();
    Widen(m_jointReach, m_jointBoxes[static_cast<std::size_t>(index)]);
    WidenReach(static_cast<std::size_t>(index));
    return true;
}

std::size_t GridCell::IndexOf(std::uint32_t id) const
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id, IdLess<GridEntry>);
    if (it == m_entries.end() || it->id != id)
        return kNotFound;
    return static_cast<std::size_t>(it - m_entries.begin());
}

bool GridCell::RemoveById(std::uint32_t id)
{
    const std::size_t index = IndexOf(id);
    if (index == kNotFound)
        return false;
    const auto offset = static_cast<std::ptrdiff_t>(index);
    m_entries.erase(m_entries.begin() + offset);
    m_reaches.erase(m_reaches.begin() + offset);
    m_boxes.erase(m_boxes.begin() + offset);
    m_jointBoxes.erase(m_jointBoxes.begin() + offset);
    m_reachStale = true;
    MarkPointIndexStale();
    return true;
}

GridEntry* GridCell::FindEntry(std::uint32_t id)
{
    const std::size_t index = IndexOf(id);
    return index == kNotFound ? nullptr : &m_entries[index];
}

void GridCell::CollectPointHits(const Vec3d& point, std::vector<GridHit>& hits)
{
    hits.resize(AppendPointHits(point, hits, hits.size()));
}

std::size_t GridCell::AppendPointHits(const Vec3d& point, std::vector<GridHit>& out, std::size_t count)
{
    if (!ReachMayContain(point.x, point.z))
        return count;
    const std::size_t listed = ListPointCandidates(point.x, point.z, out, count);
    // In a large layout the candidates' objects are mostly outside the
    // cache. Asking for all of them before the first is tested lets the
    // memory fetch them side by side instead of one after another.
    for (std::size_t k = count; k < listed; ++k)
        __builtin_prefetch(out[k].object);
    std::size_t hits = count;
    for (std::size_t k = count; k < listed; ++k) {
        if (out[k].object->HitTestPoint(point))
            out[hits++] = out[k];
    }
    return hits;
}

namespace {

// Cells of up to this many entries are scanned whole: an index would cost
// more than it saves.
constexpr std::size_t kScannedWhole = 32;
// A cell that changed is scanned whole by its first queries, unless it is
// so crowded that a scan costs more than making the index.
constexpr std::uint32_t kQueriesBeforeIndex = 8;
constexpr std::size_t kScannedWhileStale = 8192;

// The bucket of coordinate v: (v - origin) * scale truncated and cut to
// 0 .. count - 1. It never falls as v grows, so the reaches starting
// between two coordinates lie in the buckets between theirs.
std::int32_t BucketOf(double v, double origin, double scale, std::int32_t count)
{
    const double b = (v - origin) * scale;
    if (!(b >= 1))
        return 0;
    if (b >= count - 1)
        return count - 1;
    return static_cast<std::int32_t>(b);
}

bool CanHoldAPoint(const GridBox& b)
{
    return b.x0 <= b.x1 && b.z0 <= b.z1;
}

bool IsFinite(const GridBox& b)
{
    return std::isfinite(b.x0) && std::isfinite(b.z0) && std::isfinite(b.x1) && std::isfinite(b.z1);
}

} // namespace

void GridCell::MarkPointIndexStale()
{
    m_pointIndexStale = true;
    m_queriesWhileStale = 0;
}

std::size_t GridCell::ListPointCandidates(double x, double z, std::vector<GridHit>& out, std::size_t count)
{
    const std::size_t n = m_entries.size();
    // Every entry looked at is written; only those that pass are kept.
    // Without branches: in a crowded cell reaches hold the point in no
    // predictable order.
    const auto room = [&](std::size_t more) {
        if (out.size() < count + more)
            out.resize(std::max(count + more, 2 * out.size()));
        return out.data();
    };
    // A small cell, and a cell that changed since it was last asked often,
    // are scanned whole: making the index costs more than a few scans, and a
    // layout just opened or an object being dragged would pay it for
    // queries that come once.
    if (n <= kScannedWhole ||
        (m_pointIndexStale && n <= kScannedWhileStale && ++m_queriesWhileStale < kQueriesBeforeIndex)) {
        GridHit* o = room(n);
        const GridBox* reaches = m_reaches.data();
        const std::size_t first = count;
        for (std::size_t i = 0; i < n; ++i) {
            const GridBox& r = reaches[i];
            o[count].id = static_cast<std::uint32_t>(i);
            count += (x >= r.x0) & (x <= r.x1) & (z >= r.z0) & (z <= r.z1);
        }
        // The few that pass become hits.
        std::size_t kept = first;
        for (std::size_t k = first; k < count; ++k) {
            const GridEntry& entry = m_entries[o[k].id];
            o[kept] = GridHit{entry.id, entry.object};
            kept += entry.object != nullptr;
        }
        return kept;
    }
    if (m_pointIndexStale)
        BuildPointIndex();
    const auto scan = [&](std::size_t from, std::size_t to) {
        GridHit* o = room(to - from);
        const IndexedReach* r = m_indexed.data();
        for (std::size_t i = from; i < to; ++i) {
            o[count] = GridHit{r[i].id, r[i].object};
            count += (x >= r[i].x0) & (x <= r[i].x1) & (z >= r[i].z0) & (z <= r[i].z1) & (r[i].object != nullptr);
        }
    };
    // A reach holding the point starts at most the widest filed reach to
    // its left and the deepest below it.
    const std::int32_t c0 = BucketOf(x - m_indexPadX, m_indexX0, m_indexScaleX, m_indexColumns);
    const std::int32_t c1 = BucketOf(x, m_indexX0, m_indexScaleX, m_indexColumns);
    const std::int32_t r0 = BucketOf(z - m_indexPadZ, m_indexZ0, m_indexScaleZ, m_indexRows);
    const std::int32_t r1 = BucketOf(z, m_indexZ0, m_indexScaleZ, m_indexRows);
    for (std::int32_t r = r0; r <= r1; ++r) {
        const std::size_t row = static_cast<std::size_t>(r) * static_cast<std::size_t>(m_indexColumns);
        scan(m_bucketStarts[row + static_cast<std::size_t>(c0)],
             m_bucketStarts[row + static_cast<std::size_t>(c1) + 1]);
    }
    scan(m_bucketStarts.back(), m_indexed.size());
    return count;
}

void GridCell::BuildPointIndex()
{
    m_pointIndexStale = false;
    // The spread of the low corners of the reaches that can hold a point.
    double lowX0 = std::numeric_limits<double>::infinity(), lowZ0 = lowX0;
    double lowX1 = -lowX0, lowZ1 = -lowX0;
    std::size_t fileable = 0;
    for (const GridBox& r : m_reaches) {
        if (!CanHoldAPoint(r))
            continue;
        ++fileable;
        if (!IsFinite(r))
            continue;
        lowX0 = std::min(lowX0, r.x0);
        lowX1 = std::max(lowX1, r.x0);
        lowZ0 = std::min(lowZ0, r.z0);
        lowZ1 = std::max(lowZ1, r.z0);
    }
    const double spanX = lowX1 >= lowX0 ? lowX1 - lowX0 : 0, spanZ = lowZ1 >= lowZ0 ? lowZ1 - lowZ0 : 0;
    // A reach wider or deeper than half that spread (or a quarter of a cell
    // when the corners crowd together) would make every query look through
    // most of the buckets: it is wide.
    const double limitX = std::max(spanX / 2, kObjectGridCellSize / 4.0);
    const double limitZ = std::max(spanZ / 2, kObjectGridCellSize / 4.0);
    const auto filed = [&](const GridBox& r) { return IsFinite(r) && r.x1 - r.x0 <= limitX && r.z1 - r.z0 <= limitZ; };
    double widest = 0, deepest = 0;
    for (const GridBox& r : m_reaches) {
        if (CanHoldAPoint(r) && filed(r)) {
            widest = std::max(widest, r.x1 - r.x0);
            deepest = std::max(deepest, r.z1 - r.z0);
        }
    }
    // Buckets about half as wide as the widest reach, so a query looks at
    // two or three per row, and no more than about one per entry.
    const auto side = [&](double span, double reach) {
        if (!(span > 0))
            return 1;
        const double wanted = 2 * span / std::max(reach, span / 64);
        const double most = std::max(1.0, std::floor(std::sqrt(static_cast<double>(m_entries.size()))));
        return static_cast<std::int32_t>(std::clamp(std::floor(wanted), 1.0, std::min(64.0, most)));
    };
    m_indexColumns = side(spanX, widest);
    m_indexRows = side(spanZ, deepest);
    m_indexX0 = lowX1 >= lowX0 ? lowX0 : 0;
    m_indexZ0 = lowZ1 >= lowZ0 ? lowZ0 : 0;
    m_indexScaleX = spanX > 0 ? m_indexColumns / spanX : 0;
    m_indexScaleZ = spanZ > 0 ? m_indexRows / spanZ : 0;
    // The rounding of the query's subtraction is covered by the margin.
    m_indexPadX = widest * (1 + 1e-9) + 1e-3;
    m_indexPadZ = deepest * (1 + 1e-9) + 1e-3;

    const std::size_t buckets = static_cast<std::size_t>(m_indexColumns) * static_cast<std::size_t>(m_indexRows);
    const auto bucketOf = [&](const GridBox& r) {
        if (!filed(r))
            return buckets;
        return static_cast<std::size_t>(BucketOf(r.z0, m_indexZ0, m_indexScaleZ, m_indexRows)) *
                   static_cast<std::size_t>(m_indexColumns) +
               static_cast<std::size_t>(BucketOf(r.x0, m_indexX0, m_indexScaleX, m_indexColumns));
    };
    std::vector<std::uint32_t> next(buckets + 2, 0);
    for (const GridBox& r : m_reaches) {
        if (CanHoldAPoint(r))
            ++next[bucketOf(r) + 1];
    }
    for (std::size_t b = 1; b < next.size(); ++b)
        next[b] += next[b - 1];
    m_bucketStarts.assign(next.begin(), next.end() - 1);
    m_indexed.resize(fileable);
    for (std::size_t i = 0; i < m_reaches.size(); ++i) {
        const GridBox& r = m_reaches[i];
        if (CanHoldAPoint(r))
            m_indexed[next[bucketOf(r)]++] = IndexedReach{r.x0, r.z0, r.x1, r.z1, m_entries[i].object, m_entries[i].id};
    }
}

void GridCell::CollectPointHits(const Vec3d& point, ObjectHitList& list)
{
    std::vector<GridHit> hits, scratch;
    CollectPointHits(point, hits);
    list.InsertMany(hits.data(), hits.size(), scratch);
}

void GridCell::Clear()
{
    m_entries.clear();
    m_reaches.clear();
    m_boxes.clear();
    m_jointBoxes.clear();
    m_jointReach = GridBox{1, 1, -1, -1};
    m_reachEmpty = true;
    m_reachStale = false;
    m_indexed.clear();
    m_bucketStarts.clear();
    MarkPointIndexStale();
}

void GridCell::RefreshReach(std::size_t index)
{
    const GridBox reach = m_reaches[index], box = m_boxes[index];
    const GridBox joints = m_jointBoxes[index];
    ReadReach(*m_entries[index].object, m_reaches[index], m_boxes[index]);
    m_jointBoxes[index] = JointBox(*m_entries[index].object);
    MarkPointIndexStale();
    // A box that shrank may leave the cell's union too wide; recompute later.
    if (BoxShrank(m_reaches[index], reach) || BoxShrank(m_boxes[index], box) ||
        (!BoxEmpty(joints) && (BoxEmpty(m_jointBoxes[index]) || BoxShrank(m_jointBoxes[index], joints))))
        m_reachStale = true;
    Widen(m_jointReach, m_jointBoxes[index]);
    WidenReach(index);
}

void GridCell::WidenReach(std::size_t index)
{
    // The plan box counts too: the square query tests it whatever the reach.
    const GridBox& reach = m_reaches[index];
    const GridBox& box = m_boxes[index];
    const double x0 = std::min(reach.x0, box.x0), z0 = std::min(reach.z0, box.z0);
    const double x1 = std::max(reach.x1, box.x1), z1 = std::max(reach.z1, box.z1);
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

void GridCell::RecomputeReach()
{
    m_reachStale = false;
    m_reachEmpty = true;
    m_jointReach = GridBox{1, 1, -1, -1};
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        WidenReach(i);
        Widen(m_jointReach, m_jointBoxes[i]);
    }
}

GridBox GridCell::ReachBox() const
{
    if (m_reachEmpty)
        return GridBox{1, 1, -1, -1};
    return GridBox{m_reachX0, m_reachZ0, m_reachX1, m_reachZ1};
}

bool GridCell::JointsMayMeet(double x0, double z0, double x1, double z1)
{
    if (m_reachStale)
        RecomputeReach();
    return !BoxEmpty(m_jointReach) && BoxMeets(m_jointReach, x0, z0, x1, z1);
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
    m_cellReaches.assign(m_cells.size(), GridBox{1, 1, -1, -1});
}

void CObjectGrid::Clear()
{
    for (GridCell& cell : m_cells)
        cell.Clear();
    m_cellReaches.assign(m_cells.size(), GridBox{1, 1, -1, -1});
    m_outOfAreaList.Clear();
    m_largeList.Clear();
    m_largeJointCells.clear();
    m_largeJointSlots.clear();
}

void CObjectGrid::NoteCellReach(const GridCell& cell)
{
    if (&cell == &m_largeList || &cell == &m_outOfAreaList)
        return;
    m_cellReaches[static_cast<std::size_t>(&cell - m_cells.data())] = cell.ReachBox();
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
    if (m_suspensions > 0 || !object || !object->part)
        return;
    GridCell* list = ListFor(*object);
    list->InsertSorted(object);
    NoteCellReach(*list);
    if (list == &m_largeList)
        FileLargeJoints(*object);
}

void CObjectGrid::Remove(CKZRData* object)
{
    if (m_suspensions > 0 || !object || !object->part)
        return;
    ListFor(*object)->RemoveById(object->id);
    UnfileLargeJoints(object->id);
}

void CObjectGrid::Move(CKZRData* object, const Vec3d& oldPosition)
{
    if (m_suspensions > 0 || !object || !object->part || IsLargeObject(*object))
        return;
    GridCell* oldCell = CellFor(oldPosition);
    GridCell* newCell = CellFor(object->position);
    if (oldCell && oldCell == newCell) {
        if (const std::size_t index = newCell->IndexOf(object->id); index != GridCell::kNotFound)
            newCell->RefreshReach(index);
        NoteCellReach(*newCell);
        return;
    }
    GridCell* from = oldCell ? oldCell : &m_outOfAreaList;
    GridCell* to = newCell ? newCell : &m_outOfAreaList;
    from->RemoveById(object->id);
    if (!to->InsertSorted(object)) {
        if (const std::size_t index = to->IndexOf(object->id); index != GridCell::kNotFound)
            to->RefreshReach(index);
    }
    NoteCellReach(*to);
}

void CObjectGrid::Refresh(CKZRData* object)
{
    if (m_suspensions > 0 || !object || !object->part)
        return;
    GridCell* list = ListFor(*object);
    if (const std::size_t index = list->IndexOf(object->id); index != GridCell::kNotFound) {
        list->RefreshReach(index);
        NoteCellReach(*list);
        if (list == &m_largeList)
            FileLargeJoints(*object);
    }
}

std::int64_t CObjectGrid::JointSlot(const Vec3d& point) const
{
    if (m_cells.empty())
        return -1;
    const std::int64_t c = CellIndex(point.x);
    const std::int64_t r = CellIndex(point.z);
    if (c < 0 || r < 0 || c >= m_columns || r >= m_rows)
        return -1;
    return c + r * m_columns;
}

void CObjectGrid::FileLargeJoints(CKZRData& object)
{
    UnfileLargeJoints(object.id);
    if (object.jointCount <= 0 || !object.joints)
        return;
    std::vector<std::int64_t> slots;
    slots.reserve(static_cast<std::size_t>(object.jointCount));
    for (std::int32_t k = 0; k < object.jointCount; ++k)
        slots.push_back(JointSlot(object.joints[k].position));
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    for (std::int64_t slot : slots)
        m_largeJointCells[slot].push_back(GridHit{object.id, &object});
    m_largeJointSlots[object.id] = std::move(slots);
}

void CObjectGrid::UnfileLargeJoints(std::uint32_t id)
{
    auto filed = m_largeJointSlots.find(id);
    if (filed == m_largeJointSlots.end())
        return;
    for (std::int64_t slot : filed->second) {
        auto cell = m_largeJointCells.find(slot);
        if (cell == m_largeJointCells.end())
            continue;
        std::vector<GridHit>& hits = cell->second;
        hits.erase(std::remove_if(hits.begin(), hits.end(), [id](const GridHit& hit) { return hit.id == id; }),
                   hits.end());
        if (hits.empty())
            m_largeJointCells.erase(cell);
    }
    m_largeJointSlots.erase(filed);
}

void GridCell::ReserveForAppend(std::size_t count)
{
    m_entries.reserve(m_entries.size() + count);
    m_reaches.reserve(m_reaches.size() + count);
    m_boxes.reserve(m_boxes.size() + count);
    m_jointBoxes.reserve(m_jointBoxes.size() + count);
}

void GridCell::AppendUnsorted(CKZRData& object)
{
    m_entries.push_back(GridEntry{object.id, &object, nullptr});
    ReadReach(object, m_reaches.emplace_back(), m_boxes.emplace_back());
    m_jointBoxes.push_back(JointBox(object));
    MarkPointIndexStale();
}

void GridCell::FinishAppend()
{
    // Sorted by id; of equal ids the first stays, so an entry the cell held
    // before the appends keeps its place as Insert would. A list walked
    // newest first appends in falling id order to an empty cell, which needs
    // only turning round.
    MarkPointIndexStale();
    const std::size_t n = m_entries.size();
    bool ascending = true, descending = true;
    for (std::size_t i = 1; i < n; ++i) {
        ascending &= m_entries[i - 1].id < m_entries[i].id;
        descending &= m_entries[i - 1].id > m_entries[i].id;
    }
    if (descending && !ascending) {
        std::reverse(m_entries.begin(), m_entries.end());
        std::reverse(m_reaches.begin(), m_reaches.end());
        std::reverse(m_boxes.begin(), m_boxes.end());
        std::reverse(m_jointBoxes.begin(), m_jointBoxes.end());
    } else if (!ascending) {
        std::vector<std::size_t> order(n);
        for (std::size_t i = 0; i < n; ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return m_entries[a].id < m_entries[b].id; });
        order.erase(std::unique(order.begin(), order.end(),
                                [&](std::size_t a, std::size_t b) { return m_entries[a].id == m_entries[b].id; }),
                    order.end());
        const auto permute = [&](auto& items) {
            std::remove_reference_t<decltype(items)> sorted;
            sorted.reserve(order.size());
            for (std::size_t i : order)
                sorted.push_back(items[i]);
            items.swap(sorted);
        };
        permute(m_entries);
        permute(m_reaches);
        permute(m_boxes);
        permute(m_jointBoxes);
    }
    RecomputeReach();
}

void CObjectGrid::Suspend()
{
    if (m_suspensions++ == 0)
        Clear();
}

void CObjectGrid::Resume()
{
    if (m_suspensions == 0 || --m_suspensions > 0)
        return;
    Clear();
    Rebuild();
}

void CObjectGrid::Rebuild()
{
    if (!m_document || !m_document->GetObjectList())
        return;
    // The list runs newest first. Filing objects one by one would put each at
    // the front of its id-sorted cell; instead count each list's objects
    // first, then file them all at once. Over lists that already hold
    // entries the result is the same as inserting every object.
    const CKZRDataList& objectList = *m_document->GetObjectList();
    const std::size_t cellCount = m_cells.size();
    const std::size_t largeSlot = cellCount, outSlot = cellCount + 1;
    const auto listAt = [&](std::size_t slot) -> GridCell& {
        return slot == largeSlot ? m_largeList : slot == outSlot ? m_outOfAreaList : m_cells[slot];
    };
    std::vector<std::uint32_t> slots;
    std::vector<CKZRData*> objects;
    slots.reserve(objectList.GetCount());
    objects.reserve(objectList.GetCount());
    std::vector<std::size_t> counts(cellCount + 2, 0);
    for (CKZRData* object = objectList.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext())) {
        if (!object->part)
            continue;
        GridCell* list = ListFor(*object);
        const std::size_t slot = list == &m_largeList       ? largeSlot
                                 : list == &m_outOfAreaList ? outSlot
                                                            : static_cast<std::size_t>(list - m_cells.data());
        objects.push_back(object);
        slots.push_back(static_cast<std::uint32_t>(slot));
        ++counts[slot];
    }

    // Every list is filled in place. The objects are read in list order,
    // which is the order they lie in memory, each once; reading them cell by
    // cell instead misses the cache on nearly every object of a large layout.
    for (std::size_t slot = 0; slot < cellCount + 2; ++slot) {
        if (counts[slot] > 0) {
            listAt(slot).ReserveForAppend(counts[slot]);
            // The lists of a large layout take hundreds of megabytes from
            // the heap's top; backed by huge pages before they are first
            // touched, they cost a few page faults, not thousands.
            platform::AdviseHeapGrowth();
        }
    }
    for (std::size_t i = 0; i < objects.size(); ++i)
        listAt(slots[i]).AppendUnsorted(*objects[i]);
    for (std::size_t slot = 0; slot < cellCount + 2; ++slot) {
        if (counts[slot] > 0) {
            listAt(slot).FinishAppend();
            NoteCellReach(listAt(slot));
        }
    }
    for (const GridEntry& entry : m_largeList.m_entries)
        FileLargeJoints(*entry.object);
}

// ---------------------------------------------------------------------------
// CObjectGrid: queries

void CObjectGrid::SetQueryWindow(double x0, double z0, double x1, double z1, int reach)
{
    if (m_cells.empty()) {
        m_queryRange = GridRange{};
        return;
    }
    m_queryRange = WindowRange((TruncToInt(x0) - reach) / kObjectGridCellSize - 1,
                               (TruncToInt(z0) - reach) / kObjectGridCellSize - 1,
                               (TruncToInt(x1) + reach) / kObjectGridCellSize + 1,
                               (TruncToInt(z1) + reach) / kObjectGridCellSize + 1, m_columns, m_rows);
}

template <typename Visit>
void CObjectGrid::WalkQueryRange(const GridRange& range, Visit&& visit)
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
    std::size_t count = 0;
    // Of the window's cells only the few whose reach holds the point are
    // opened; the reaches lie side by side, row by row.
    if (!m_cells.empty()) {
        for (std::int32_t r = m_queryRange.firstRow; r <= m_queryRange.lastRow; ++r) {
            const std::size_t row = static_cast<std::size_t>(r) * static_cast<std::size_t>(m_columns);
            for (std::int32_t c = m_queryRange.firstColumn; c <= m_queryRange.lastColumn; ++c) {
                const std::size_t i = row + static_cast<std::size_t>(c);
                if (!BoxContains(m_cellReaches[i], point.x, point.z))
                    continue;
                count = m_cells[i].AppendPointHits(point, m_candidates, count);
                m_cellReaches[i] = m_cells[i].ReachBox();
            }
        }
    }
    count = m_largeList.AppendPointHits(point, m_candidates, count);
    count = m_outOfAreaList.AppendPointHits(point, m_candidates, count);
    list.InsertMany(m_candidates.data(), count, m_scratch);
}

void CObjectGrid::CollectInSquare(const Vec3d& point, double size, ObjectHitList& list)
{
    SetQueryWindow(point.x, point.z, point.x, point.z, 1600);
    // The square as RectCornersOverlap places it: a float half size.
    const double half = static_cast<float>(size / 2);
    const double x0 = point.x - half, x1 = point.x + half, z0 = point.z - half, z1 = point.z + half;
    std::size_t count = 0;
    const auto collect = [&](GridCell& cell) {
        if (!cell.ReachMayMeet(x0, z0, x1, z1))
            return;
        // Every entry is written; only those that pass are kept. The buffer
        // only grows, so it is not cleared for every cell.
        const std::size_t n = cell.m_entries.size();
        if (m_candidates.size() < count + n)
            m_candidates.resize(std::max(count + n, 2 * m_candidates.size()));
        GridHit* out = m_candidates.data();
        const GridEntry* entries = cell.m_entries.data();
        const GridBox* boxes = cell.m_boxes.data();
        for (std::size_t i = 0; i < n; ++i) {
            out[count] = GridHit{entries[i].id, entries[i].object};
            count += BoxCornersOverlap(boxes[i], x0, z0, x1, z1) & (entries[i].object != nullptr);
        }
    };
    // As for the point query, cells whose reach misses the square are
    // skipped without touching them.
    if (!m_cells.empty()) {
        for (std::int32_t r = m_queryRange.firstRow; r <= m_queryRange.lastRow; ++r) {
            const std::size_t row = static_cast<std::size_t>(r) * static_cast<std::size_t>(m_columns);
            for (std::int32_t c = m_queryRange.firstColumn; c <= m_queryRange.lastColumn; ++c) {
                const std::size_t i = row + static_cast<std::size_t>(c);
                if (!BoxMeets(m_cellReaches[i], x0, z0, x1, z1) || BoxEmpty(m_cellReaches[i]))
                    continue;
                collect(m_cells[i]);
                m_cellReaches[i] = m_cells[i].ReachBox();
            }
        }
    }
    collect(m_largeList);
    collect(m_outOfAreaList);
    list.InsertMany(m_candidates.data(), count, m_scratch);
}

CKZRData* CObjectGrid::FindById(const Vec3d& point, std::uint32_t id)
{
    GridRange window;
    const GridCell* centre = nullptr;
    if (!m_cells.empty()) {
        const std::int64_t c = CellIndex(point.x);
        const std::int64_t r = CellIndex(point.z);
        window = WindowRange(c - 2, r - 2, c + 2, r + 2, m_columns, m_rows);
        // An object is filed once, and most often in the point's own cell
        // (a joint's partner lies at the joint): that cell is asked first.
        if (c >= 0 && r >= 0 && c < m_columns && r < m_rows) {
            GridCell& cell = m_cells[static_cast<std::size_t>(c + r * m_columns)];
            if (GridEntry* entry = cell.FindEntry(id); entry && entry->object)
                return entry->object;
            centre = &cell;
        }
    }
    CKZRData* found = nullptr;
    WalkQueryRange(window, [&](GridCell& cell) {
        if (found || &cell == centre)
            return;
        if (GridEntry* entry = cell.FindEntry(id); entry && entry->object)
            found = entry->object;
    });
    return found;
}

template <typename Test>
bool CObjectGrid::CollectJoints(double tolerance, const Vec3d& point, std::vector<JointCandidate>& list, Test&& test)
{
    list.clear();
    GridRange window;
    if (!m_cells.empty()) {
        const std::int64_t c = CellIndex(point.x);
        const std::int64_t r = CellIndex(point.z);
        window.firstColumn = ClampIndex(c - 2, m_columns);
        window.lastColumn = ClampIndex(c + 2, m_columns);
        window.firstRow = ClampIndex(r - 2, m_rows);
        window.lastRow = ClampIndex(r + 2, m_rows);
        if (c + 2 < 0 || r + 2 < 0 || c - 2 > m_columns - 1 || r - 2 > m_rows - 1)
            window = GridRange{};
    }
    // Objects whose joints all lie farther than the tolerance in x or z
    // cannot offer one; the boxes skip them without touching the object. The
    // margin keeps a joint at exactly the tolerance.
    const double reach = std::fabs(tolerance) * (1.0 + 1e-9) + 1e-9;
    const double x0 = point.x - reach, x1 = point.x + reach, z0 = point.z - reach, z1 = point.z + reach;
    const bool boxed = std::isfinite(reach);
    WalkQueryRange(window, [&](GridCell& cell) {
        // The large list is asked through the cells its joints lie in (below).
        if (&cell == &m_largeList)
            return;
        const bool useBoxes = boxed;
        if (useBoxes && !cell.JointsMayMeet(x0, z0, x1, z1))
            return;
        for (std::size_t i = 0; i < cell.m_entries.size(); ++i) {
            CKZRData* object = cell.m_entries[i].object;
            if (!object || (useBoxes && !BoxMeets(cell.m_jointBoxes[i], x0, z0, x1, z1)))
                continue;
            test(*object);
        }
    });
    // Objects of the large list with a joint in the window or outside the
    // grid, each once, in id order as the list holds them.
    m_largeJointScratch.clear();
    auto gather = [&](std::int64_t slot) {
        if (auto cell = m_largeJointCells.find(slot); cell != m_largeJointCells.end())
            for (const GridHit& hit : cell->second)
                m_largeJointScratch.push_back(hit.object);
    };
    if (!m_cells.empty() && window.lastColumn >= window.firstColumn) {
        for (std::int32_t r = window.firstRow; r <= window.lastRow; ++r)
            for (std::int32_t c = window.firstColumn; c <= window.lastColumn; ++c)
                gather(c + static_cast<std::int64_t>(r) * m_columns);
    }
    gather(-1);
    std::sort(m_largeJointScratch.begin(), m_largeJointScratch.end(),
              [](const CKZRData* a, const CKZRData* b) { return a->id < b->id; });
    m_largeJointScratch.erase(std::unique(m_largeJointScratch.begin(), m_largeJointScratch.end()),
                              m_largeJointScratch.end());
    for (CKZRData* object : m_largeJointScratch) {
        if (boxed && !BoxMeets(JointBox(*object), x0, z0, x1, z1))
            continue;
        test(*object);
    }
    std::sort(list.begin(), list.end(),
              [](const JointCandidate& a, const JointCandidate& b) { return a.distanceSq < b.distanceSq; });
    return !list.empty();
}

bool CObjectGrid::CollectFreeJointsNear(bool threeD, double tolerance, const CKZRData* asker, const Vec3d& point,
                                        std::vector<JointCandidate>& list)
{
    return CollectJoints(tolerance, point, list, [&](CKZRData& object) {
        object.NearestFreeJointCandidate(threeD, tolerance, asker, point, list);
    });
}

bool CObjectGrid::CollectJointsNear(double tolerance, const CKZRData* asker, const Vec3d& point,
                                    std::vector<JointCandidate>& list)
{
    return CollectJoints(tolerance, point, list,
                         [&](CKZRData& object) { object.NearestJointCandidate(tolerance, asker, point, list); });
}

// ---------------------------------------------------------------------------
// CObjectGrid: plan view

void CObjectGrid::SetDrawRange(const double box[4])
{
    if (m_cells.empty()) {
        m_drawRange = GridRange{};
        return;
    }
    m_drawRange = WindowRange(
        TruncToInt(box[0]) / kObjectGridCellSize - 1, TruncToInt(box[2]) / kObjectGridCellSize - 1,
        TruncToInt(box[1]) / kObjectGridCellSize + 1, TruncToInt(box[3]) / kObjectGridCellSize + 1, m_columns, m_rows);
}

void CObjectGrid::DrawRange(PlanDrawContext& context)
{
    // A range over every cell reaches every object with a part: the object
    // list holds the same objects in the order they lie in memory, which
    // draws a whole layout about twice as fast as jumping from cell to cell.
    const bool wholeGrid = !m_cells.empty() && m_drawRange.firstColumn == 0 && m_drawRange.firstRow == 0 &&
                           m_drawRange.lastColumn == m_columns - 1 && m_drawRange.lastRow == m_rows - 1;
    if (wholeGrid && m_document && m_document->GetObjectList()) {
        for (CKZRData* object = m_document->GetObjectList()->GetFirst(); object;
             object = static_cast<CKZRData*>(object->GetNext()))
            object->DrawPlanView(context);
        return;
    }
    WalkQueryRange(m_drawRange, [&](GridCell& cell) {
        for (GridEntry& entry : cell.m_entries) {
            if (entry.object)
                entry.object->DrawPlanView(context);
        }
    });
}

void CObjectGrid::DrawRangeLabels(PlanDrawContext& context)
{
    WalkQueryRange(m_drawRange, [&](GridCell& cell) {
        for (GridEntry& entry : cell.m_entries) {
            if (entry.object)
                entry.object->DrawPlanLabel(context);
        }
    });
}

// ---------------------------------------------------------------------------
// CObjectGrid: rubber band

template <typename Visit>
static void ForEachListedObject(CObjectDocument* document, Visit&& visit)
{
    if (!document || !document->GetObjectList())
        return;
    for (CKZRData* object = document->GetObjectList()->GetFirst(); object;
         object = static_cast<CKZRData*>(object->GetNext()))
        visit(*object);
}

void CObjectGrid::BeginRectSelect()
{
    ForEachListedObject(m_document, [](CKZRData& object) { object.BandBeginPass(); });
}

void CObjectGrid::RectSelect(const Vec3d& low, const Vec3d& high, bool select)
{
    const double x0 = std::min(low.x, high.x), x1 = std::max(low.x, high.x);
    const double z0 = std::min(low.z, high.z), z1 = std::max(low.z, high.z);
    SetQueryWindow(x0, z0, x1, z1, kObjectGridCellSize);
    const Vec3d a{x0, low.y, z0}, b{x1, high.y, z1};
    WalkQueryRange(m_queryRange, [&](GridCell& cell) {
        if (!cell.ReachMayMeet(x0, z0, x1, z1))
            return;
        for (std::size_t i = 0; i < cell.m_entries.size(); ++i) {
            CKZRData* object = cell.m_entries[i].object;
            // An outline point inside the band lies inside the object's
            // reach (a margin covers the rounding of the two float sums).
            const GridBox& reach = cell.m_reaches[i];
            constexpr double kMargin = 0.01;
            if (!object || reach.x1 + kMargin < x0 || reach.x0 - kMargin > x1 || reach.z1 + kMargin < z0 ||
                reach.z0 - kMargin > z1)
                continue;
            if (object->HitTestArea(a, b))
                object->BandMark(select);
        }
    });
}

void CObjectGrid::EndRectSelect()
{
    ForEachListedObject(m_document, [](CKZRData& object) { object.BandRestore(); });
}

void CObjectGrid::CommitRectSelect()
{
    ForEachListedObject(m_document, [](CKZRData& object) { object.BandCommit(); });
}

void CObjectGrid::CancelRectSelect()
{
    ForEachListedObject(m_document, [](CKZRData& object) { object.BandReset(); });
}

// ---------------------------------------------------------------------------
// CObjectGrid: inspection

CObjectGrid::Place CObjectGrid::FindPlace(const CKZRData* object, std::int32_t* column, std::int32_t* row) const
{
    if (!object)
        return Place::None;
    auto holds = [&](const GridCell& cell) {
        auto it = std::lower_bound(cell.m_entries.begin(), cell.m_entries.end(), object->id, IdLess<GridEntry>);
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
