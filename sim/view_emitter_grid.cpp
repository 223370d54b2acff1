// CViewEmitterGrid: cells, the moving list, the per-frame query and drawing.
#include "sim/view_emitter_grid.h"

#include <algorithm>
#include <cmath>

#include "layout/objects/system/sys_emitter.h"
#include "sim/emitter_particles.h"
#include "sim/object_run_record.h"
#include "sim/run_states.h"

namespace {

// Layout sizes come from the file: a size beyond this would make a grid no
// memory holds; emitters past it land in the moving list instead.
constexpr std::int32_t kMaxGridSide = 200000;

bool IsPlaneShape(std::int32_t shape)
{
    // Register compares areaSize with kLargePlane only for these three shapes, so a large areaSize
    // on another shape does not send the emitter to the moving list.
    return shape >= 2 && shape <= 4;
}

double DistanceSquared(const Vec3d& a, const Vec3d& b)
{
    // Left squared because Query only compares distances for its sort, and squaring keeps their
    // order without a square root.
    const double x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

} // namespace

void CViewEmitterGrid::Init(std::int32_t width, std::int32_t depth)
{
    m_moving.clear();
    m_movingRecords.clear();
    m_near.clear();
    // A negative size becomes 0. The grid then still has one cell, but Register finds every
    // position outside and uses the moving list.
    m_width = std::clamp(width, 0, kMaxGridSide);
    m_depth = std::clamp(depth, 0, kMaxGridSide);
    m_registrations = 0;
    // The extra column takes the remainder of the division: a width of 1200 gives 1200 / 500 + 1 =
    // 3 columns, the last covering 1000 to 1199. An exact 1000 also gives 3, with the last one
    // unused.
    m_columns = m_width / kCellSize + 1;
    m_rows = m_depth / kCellSize + 1;
    // Cells left from an earlier Init survive the resize with their contents, so the loop below
    // empties each one explicitly.
    m_cells.resize(std::size_t(m_columns) * std::size_t(m_rows));
    for (std::int32_t r = 0; r < m_rows; ++r)
        for (std::int32_t c = 0; c < m_columns; ++c) {
            EmitterGridCell& cell = m_cells[std::size_t(c) + std::size_t(r) * std::size_t(m_columns)];
            cell.column = c;
            cell.row = r;
            cell.emitters.clear();
            cell.records.clear();
            cell.marked = 0;
        }
    // A maximum below the minimum means an empty range, so the first Query has no marks to take
    // back.
    m_minColumn = m_minRow = 0;
    m_maxColumn = m_maxRow = -1;
}

bool CViewEmitterGrid::IsMoving(const CKZRSYSEmitter* emitter) const
{
    return std::find(m_moving.begin(), m_moving.end(), emitter) != m_moving.end();
}

void CViewEmitterGrid::Register(CKZRSYSEmitter* emitter)
{
    if (!emitter || IsMoving(emitter))
        return;
    EmitterRunState* record = RunRecordOf(*emitter);
    const KZRDataUndoInfo_EMIT_BASIC& basic = emitter->running.basic;
    // One long side is enough: 250 by 50 goes to the moving list, 200 by 200 does not. The cell is
    // chosen by position alone, so a large plane could otherwise be culled while its edge is still
    // in view.
    if (IsPlaneShape(basic.shape) && (basic.areaSize[0] > kLargePlane || basic.areaSize[1] > kLargePlane)) {
        m_moving.push_back(emitter);
        m_movingRecords.push_back(record);
        ++m_registrations;
        return;
    }
    const Vec3d& at = emitter->runningPosition;
    // Cut toward zero; a position no integer holds counts as outside.
    const bool finite = std::isfinite(at.x) && std::isfinite(at.z) && std::fabs(at.x) < 2e9 && std::fabs(at.z) < 2e9;
    // The -1 fails the range test below and so leads to the moving list. A position of -0.5 is cut
    // to 0 and counts as inside.
    const std::int64_t x = finite ? std::int64_t(at.x) : -1;
    const std::int64_t z = finite ? std::int64_t(at.z) : -1;
    if (x < 0 || z < 0 || x >= m_width || z >= m_depth || m_cells.empty()) {
        m_moving.push_back(emitter);
        m_movingRecords.push_back(record);
    } else {
        // Cells lie row after row: with 3 columns, x 1100 and z 700 give column 2, row 1 and index
        // 2 + 1 * 3 = 5.
        EmitterGridCell& cell =
            m_cells[std::size_t(x / kCellSize) + std::size_t(z / kCellSize) * std::size_t(m_columns)];
        cell.emitters.push_back(emitter);
        cell.records.push_back(record);
    }
    ++m_registrations;
}

void CViewEmitterGrid::SetMoving(CKZRSYSEmitter* emitter)
{
    if (!emitter || IsMoving(emitter))
        return;
    // An emitter found in no cell, for example one never registered, is still added to the moving
    // list below.
    for (EmitterGridCell& cell : m_cells) {
        auto it = std::find(cell.emitters.begin(), cell.emitters.end(), emitter);
        if (it != cell.emitters.end()) {
            *it = nullptr;
            // Both entries are nulled rather than erased, so the two lists stay parallel and the
            // other slots keep their indices.
            cell.records[std::size_t(it - cell.emitters.begin())] = nullptr;
            break;
        }
    }
    m_moving.push_back(emitter);
    m_movingRecords.push_back(RunRecordOf(*emitter));
    // An emitter that came from a cell is now counted twice. The total may exceed the number of
    // emitters, which suits its use in Query as an upper bound for the near list.
    ++m_registrations;
}

void CViewEmitterGrid::FrameUpdate()
{
    // Walks the whole grid and not just the marked cells, so emitters far from the camera keep
    // running too. The null test passes over slots emptied by SetMoving.
    for (EmitterGridCell& cell : m_cells)
        for (std::size_t i = 0; i < cell.emitters.size(); ++i) {
            CKZRSYSEmitter* e = cell.emitters[i];
            if (e && cell.records[i] && IsViewerVisible(*e))
                CEmitterParticles(*e, *cell.records[i]).UpdateFrame();
        }
    // No null test on the emitter is needed here: Register and SetMoving both refuse null before
    // adding to this list.
    for (std::size_t i = 0; i < m_moving.size(); ++i)
        if (m_movingRecords[i] && IsViewerVisible(*m_moving[i]))
            CEmitterParticles(*m_moving[i], *m_movingRecords[i]).UpdateFrame();
}

void CViewEmitterGrid::AppendIfShown(CKZRSYSEmitter* emitter, EmitterRunState* record, const Vec3d& eye)
{
    if (!emitter || !IsViewerVisible(*emitter))
        return;
    // Room for every registration was reserved: this never reallocates.
    if (m_near.size() < m_near.capacity())
        m_near.push_back({emitter, record, DistanceSquared(emitter->runningPosition, eye)});
}

void CViewEmitterGrid::Query(const Vec3d& eye, const Vec3d& target, double range)
{
    // Only the emitters of the last near list built sprites: emptying
    // theirs empties every emitter's without walking all of them.
    for (const EmitterDistance& entry : m_near)
        if (entry.record)
            entry.record->sprites.clear();
    // Must come after the sprites are emptied, since this list is the only note of which emitters
    // have any. Clearing keeps the capacity for the next frame.
    m_near.clear();
    if (m_near.capacity() < std::size_t(m_registrations))
        m_near.reserve(std::size_t(m_registrations));

    // With the default range of 3400, h is 1700 and s about 283. The six half sides shrink from
    // 1700 at the target to about 283 at the last step, which stops a sixth of the way short of
    // the eye.
    const double h = range / 2.0, s = h / 6.0;
    const double dx = (target.x - eye.x) / 6.0, dz = (target.z - eye.z) / 6.0;
    // Marks are set only inside the last visible range.
    for (std::int32_t r = std::max(m_minRow, 0); r <= std::min(m_maxRow, m_rows - 1); ++r)
        for (std::int32_t c = std::max(m_minColumn, 0); c <= std::min(m_maxColumn, m_columns - 1); ++c)
            m_cells[std::size_t(c) + std::size_t(r) * std::size_t(m_columns)].marked = 0;
    // Starts as an inverted range so that the first rectangle sets all four limits. Without cells
    // it stays inverted and the collecting loop does nothing.
    m_minColumn = m_columns, m_maxColumn = -1, m_minRow = m_rows, m_maxRow = -1;
    auto toCell = [](double v) {
        // Outside any integer the rectangle is off the grid anyway.
        const double clamped = std::clamp(std::isfinite(v) ? v : -1e9, -1e9, 1e9);
        return std::int64_t(clamped) / kCellSize;
    };
    if (!m_cells.empty())
        for (int k = 0; k < 6; ++k) {
            const std::int64_t column = toCell(target.x - k * dx), row = toCell(target.z - k * dz);
            // The added cell makes up for where the centre lies within its own cell: a target at
            // 1990 is in column 3, and 1990 + 1700 = 3690 reaches column 7, which is 3 + 3 + 1.
            const std::int64_t half = std::int64_t(std::max(0.0, h - k * s)) / kCellSize + 1;
            // A rectangle wholly off the grid collapses onto the border: column -10 with half 4
            // marks column 0.
            const std::int32_t c0 = std::int32_t(std::clamp<std::int64_t>(column - half, 0, m_columns - 1));
            const std::int32_t c1 = std::int32_t(std::clamp<std::int64_t>(column + half, 0, m_columns - 1));
            const std::int32_t r0 = std::int32_t(std::clamp<std::int64_t>(row - half, 0, m_rows - 1));
            const std::int32_t r1 = std::int32_t(std::clamp<std::int64_t>(row + half, 0, m_rows - 1));
            // The rectangles overlap, so cells are marked first and collected afterwards;
            // appending here would list an emitter several times.
            for (std::int32_t r = r0; r <= r1; ++r)
                for (std::int32_t c = c0; c <= c1; ++c)
                    m_cells[std::size_t(c) + std::size_t(r) * std::size_t(m_columns)].marked = 1;
            m_minColumn = std::min(m_minColumn, c0), m_maxColumn = std::max(m_maxColumn, c1);
            m_minRow = std::min(m_minRow, r0), m_maxRow = std::max(m_maxRow, r1);
        }
    // The range bounds all six rectangles together and can include cells that none of them covers,
    // hence the test of the mark.
    for (std::int32_t r = m_minRow; r <= m_maxRow; ++r)
        for (std::int32_t c = m_minColumn; c <= m_maxColumn; ++c) {
            EmitterGridCell& cell = m_cells[std::size_t(c) + std::size_t(r) * std::size_t(m_columns)];
            if (cell.marked)
                for (std::size_t i = 0; i < cell.emitters.size(); ++i)
                    AppendIfShown(cell.emitters[i], cell.records[i], eye);
        }
    for (std::size_t i = 0; i < m_moving.size(); ++i)
        AppendIfShown(m_moving[i], m_movingRecords[i], eye);
    if (m_near.empty())
        return;
    // Farthest first, so that DrawNear puts nearer sprites over farther ones. Emitters at equal
    // distance come in no fixed order.
    std::sort(m_near.begin(), m_near.end(),
              [](const EmitterDistance& a, const EmitterDistance& b) { return a.distanceSquared > b.distanceSquared; });
    for (const EmitterDistance& entry : m_near)
        if (entry.record)
            CEmitterParticles(*entry.emitter, *entry.record).UpdateNear(eye, target);
}

void CViewEmitterGrid::DrawNear(CEmitterDrawer& drawer, int pass)
{
    // Uses the list and order of the last Query, so Query must run first in the frame; further
    // passes can then reuse the same list.
    for (const EmitterDistance& entry : m_near)
        drawer.DrawEmitter(*entry.emitter, entry.record, pass);
}

void CViewEmitterGrid::Clear()
{
    // The range must be emptied along with the cells: the next Query walks it to take back marks
    // and would otherwise index an empty vector.
    m_minColumn = m_minRow = 0;
    m_maxColumn = m_maxRow = -1;
    m_cells.clear();
    m_moving.clear();
    m_movingRecords.clear();
    m_near.clear();
    m_registrations = 0;
}

const EmitterGridCell* CViewEmitterGrid::GetCell(std::int32_t column, std::int32_t row) const
{
    // Clear leaves the column and row counts as they were, so the bounds alone do not prove that a
    // cell exists. The returned pointer holds only until the next Init or Clear.
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows || m_cells.empty())
        return nullptr;
    return &m_cells[std::size_t(column) + std::size_t(row) * std::size_t(m_columns)];
}

void CViewEmitterGrid::GetVisibleRange(std::int32_t out[4]) const
{
    // After Init, Clear or a Query without cells, each maximum is below its minimum, so a loop
    // from minimum to maximum runs zero times.
    out[0] = m_minColumn, out[1] = m_maxColumn, out[2] = m_minRow, out[3] = m_maxRow;
}
