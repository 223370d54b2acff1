// The land model: grid, layers, queries, brush operations, patterns, the
// block rebuild contract and the land fit.
#include "layout/document/land/land.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/app/land_brush.h"
#include "core/base/app_log.h"
#include "core/base/elapsed_clock.h"
#include "core/base/zeroed_pages.h"
#include "core/math/random.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/parts/parts.h"
#include "platform/system/clock.h"
#include "platform/system/large_block.h"

namespace {

std::unique_ptr<LandMeshService>& MeshSlot()
{
    // The slot is built at the first call, so LandMesh works at any point of start-up and gives a
    // plain LandMeshService until another is set.
    static std::unique_ptr<LandMeshService> service = std::make_unique<LandMeshService>();
    return service;
}

LandSources DefaultSources()
{
    LandSources sources;
    sources.rand = [] { return std::rand(); };
    sources.timerMilliseconds = [] { return platform::TimeMs(); };
    sources.seconds = [] { return GetElapsedSeconds(); };
    return sources;
}

// Cells a size in mm covers, rounded up (a land of 100 mm has 5 columns).
int CellsFor(double size)
{
    // Adding 19 before the cast rounds whole millimetres up: with a cell of 20, 100 gives 119 /
    // 20, cut to 5, and 101 gives 120 / 20 = 6. The size must have passed IsUsableSide, as the
    // cast needs a finite value that fits an int.
    return static_cast<int>((size + 19.0) / kLandCell);
}

int BlocksFor(double size)
{
    // The same rounding for blocks: with a block of 200, a side of 200 gives 399 / 200, cut to 1,
    // and 201 gives 2. A side of 0 gives no block, which the update and draw methods take as
    // nothing to do.
    return static_cast<int>((size + 199.0) / kLandBlock);
}

bool IsUsableSide(double size)
{
    // Zero is a usable side and gives an empty grid; NaN and infinities are turned down before the
    // comparisons.
    return std::isfinite(size) && size >= 0.0 && size <= kLandMaxSide;
}

// trunc(v / step) as an int, for coordinates that may be anything (pointer
// positions, damaged objects): values far outside every grid give a cell
// far outside it instead of an overflow.
int CellOf(double v, double step)
{
    const double cell = std::trunc(v / step);
    // Written as a negated comparison so that NaN, which fails every comparison, also lands here
    // and not in the cast below.
    if (!(cell > -1.0e8))
        return -100000000;
    if (cell > 1.0e8)
        return 100000000;
    return static_cast<int>(cell);
}

float ClampHeight(float h)
{
    return std::clamp(h, -kLandHeightLimit, kLandHeightLimit);
}

} // namespace

void SetLandMeshService(std::unique_ptr<LandMeshService> service)
{
    // A null service puts the default one back. The old service is destroyed here, so a reference
    // taken earlier from LandMesh must not be used after this call.
    MeshSlot() = service ? std::move(service) : std::make_unique<LandMeshService>();
}

LandMeshService& LandMesh()
{
    return *MeshSlot();
}

// [SECTION] Creation and size

CLand::CLand() : m_sources(DefaultSources())
{
    m_strokes.SetLand(this);
    NextTextureGeneration();
}

CLand::~CLand()
{
    m_strokes.Clear();
    // m_document is set by Create, which also makes the blocks, so a land that was never created
    // has nothing to release.
    if (m_document)
        LandMesh().ReleaseLand(*this);
}

void CLand::SetSources(LandSources sources)
{
    const LandSources defaults = DefaultSources();
    // An empty source is replaced by its default, so the brush and pattern code can call m_sources
    // without testing it first.
    m_sources.rand = sources.rand ? std::move(sources.rand) : defaults.rand;
    m_sources.timerMilliseconds = sources.timerMilliseconds ? std::move(sources.timerMilliseconds)
                                                            : defaults.timerMilliseconds;
    m_sources.seconds = sources.seconds ? std::move(sources.seconds) : defaults.seconds;
}

void CLand::Create(CKZRDocument* document, double width, double depth)
{
    m_document = document;
    m_strokes.SetLand(this);
    m_strokes.Clear();
    // An unusable size does not stop the creation: both sides become 0, and the steps below then
    // run as usual on a grid of no cells and no blocks.
    if (!IsUsableSide(width) || !IsUsableSide(depth)) {
        BootLog().Print("land: size %g x %g mm is outside the land's range; the land is empty", width, depth);
        width = 0.0;
        depth = 0.0;
    }
    m_width = width;
    m_depth = depth;
    m_mapSizeRead = false;
    LoadBaseTextures();
    LoadResourceTextures();
    NotifyTexturesChanged();
    // Without keepOverlap the heights start at zero and the layers get random tiles. The grid must
    // stand before the blocks are made and UpdateAll asks for them to be built, since the service
    // is handed this land to read.
    AllocateGrid(CellsFor(width), CellsFor(depth), false);
    ResetThrottle();
    ComputeBlockCounts();
    LandMesh().CreateBlocks(*this, m_blockColumns, m_blockRows);
    UpdateAll();
}

void CLand::Resize(double width, double depth)
{
    // A missing document marks a land that Create has not set up, and there are no blocks yet to
    // replace.
    if (!m_document)
        return;
    if (!IsUsableSide(width) || !IsUsableSide(depth)) {
        BootLog().Print("land: size %g x %g mm is outside the land's range; the land keeps its size", width, depth);
        return;
    }
    m_strokes.Clear();
    m_width = width;
    m_depth = depth;
    AllocateGrid(CellsFor(width), CellsFor(depth), true);
    ComputeBlockCounts();
    // The block counts already hold the new size at this point, so the service cannot learn from
    // them how many old blocks it has to drop. The old blocks go before the new ones are made for
    // the same land.
    LandMesh().ReleaseLand(*this);
    LandMesh().CreateBlocks(*this, m_blockColumns, m_blockRows);
    UpdateAll();
}

void CLand::Release()
{
    // Release empties the grids but keeps the document and the size in mm. Resize can therefore
    // bring the land back, and the destructor will call ReleaseLand a second time for the same
    // land.
    if (!m_document)
        return;
    m_strokes.Clear();
    m_heights = {};
    m_snapshot = {};
    for (LandLayer& layer : m_layers) {
        layer.patterns = {};
        layer.weights = {};
    }
    m_columns = 0;
    m_rows = 0;
    for (LandTextureSlot& slot : m_slots)
        slot = LandTextureSlot{};
    // The block counts are cleared only after this call; once they are 0, UpdateRegion and the
    // draw methods return at once.
    LandMesh().ReleaseLand(*this);
    m_blockColumns = 0;
    m_blockRows = 0;
}

void CLand::ComputeBlockCounts()
{
    m_blockColumns = BlocksFor(m_width);
    m_blockRows = BlocksFor(m_depth);
}

void CLand::AllocateGrid(int columns, int rows, bool keepOverlap)
{
    // The grids are mapped one after another while the paging helper, which
    // may be putting pages in for other blocks, lets the mappings be.
    platform::HoldPagesAhead mapping;
    columns = std::max(columns, 0);
    rows = std::max(rows, 0);
    // A grid that keeps its cells keeps its arrays: a copy would hold the
    // same values (a file may give the same size more than once).
    if (keepOverlap && columns == m_columns && rows == m_rows) {
        // The heights stay, but the snapshot is dropped here as it is after a real change of size,
        // so a stroke cannot go on measuring from values taken before.
        m_snapshot = {};
        return;
    }
    const int oldColumns = m_columns;
    const int oldRows = m_rows;
    ZeroedArray<float> heights(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    // A grid never written holds only zeros, as the new one does: copying it
    // would only write zeros, and the new grid would no longer be known as
    // untouched (a layout being opened fills such grids where they stand).
    if (keepOverlap && !m_heights.IsUntouched()) {
        // The kept part is the rectangle both grids share, counted from cell (0, 0); columns and
        // rows beyond the new size are lost.
        const int c = std::min(columns, oldColumns);
        if (c > 0)
            PrepareForWriting(heights, 0,
                              static_cast<std::size_t>(std::min(rows, oldRows)) * static_cast<std::size_t>(columns));
        // Each row is copied on its own because the row length changes: going from 5 to 8 columns,
        // row 1 moves from index 5 to index 8.
        for (int row = 0; row < std::min(rows, oldRows); ++row)
            std::copy_n(m_heights.begin() + static_cast<std::ptrdiff_t>(row) * oldColumns, c,
                        heights.begin() + static_cast<std::ptrdiff_t>(row) * columns);
    }
    // The members change only after the copy, which still reads the old array with the old row
    // length. AllocateMaps gets the old sizes as arguments for the same reason: by then the
    // members hold the new ones.
    m_heights = std::move(heights);
    m_columns = columns;
    m_rows = rows;
    m_snapshot = {};
    AllocateMaps(keepOverlap, oldColumns, oldRows);
}

void CLand::AllocateMaps(bool keepOverlap, int oldColumns, int oldRows)
{
    // The layers take their cell count from m_heights, so AllocateGrid must have stored the new
    // heights first; the same index then fits the heights, patterns and weights.
    const std::size_t cells = m_heights.size();
    for (LandLayer& layer : m_layers) {
        LandLayer fresh{ZeroedArray<std::uint8_t>(cells), ZeroedArray<float>(cells)};
        if (keepOverlap) {
            const int c = std::min(m_columns, oldColumns);
            if (c > 0) {
                const std::size_t written = static_cast<std::size_t>(std::min(m_rows, oldRows)) *
                                            static_cast<std::size_t>(m_columns);
                PrepareForWriting(fresh.patterns, 0, written);
                // Weights that were never written are all zero, as the fresh ones are, so they are
                // neither prepared nor copied and the new array stays untouched.
                if (!layer.weights.IsUntouched())
                    PrepareForWriting(fresh.weights, 0, written);
            }
            for (int row = 0; row < std::min(m_rows, oldRows); ++row) {
                const std::size_t from = static_cast<std::size_t>(row) * static_cast<std::size_t>(oldColumns);
                const std::size_t to = static_cast<std::size_t>(row) * static_cast<std::size_t>(m_columns);
                std::copy_n(layer.patterns.begin() + static_cast<std::ptrdiff_t>(from), c,
                            fresh.patterns.begin() + static_cast<std::ptrdiff_t>(to));
                if (!layer.weights.IsUntouched())
                    std::copy_n(layer.weights.begin() + static_cast<std::ptrdiff_t>(from), c,
                                fresh.weights.begin() + static_cast<std::ptrdiff_t>(to));
            }
        }
        layer = std::move(fresh);
    }
    // A resized land stops here: its kept cells have their old tiles, and cells gained by growing
    // have tile 0 and weight 0.
    if (keepOverlap)
        return;
    // A new land shows random tiles of every atlas.
    m_division = 2;
    // The highest tile number of a 2 x 2 atlas, 2 * 2 - 1; SetDivision keeps the two in step in
    // the same way.
    m_lastPattern = 3;
    // The mask keeps the seed from being negative. One generator runs through all the layers: one
    // made per layer could get the same millisecond as its seed and repeat the same tiles.
    CRandom random(static_cast<int>(m_sources.timerMilliseconds() & 0x7FFFFFFF));
    for (LandLayer& layer : m_layers)
        FillRandomPatterns(layer, random);
}

void CLand::EnsureSnapshot()
{
    // This only makes sure the array fits the grid. One made here holds zeros, not the present
    // heights or weights, so a stroke that should measure from its start needs SnapshotHeights or
    // SnapshotLayer called before its first brush step.
    if (m_snapshot.size() != m_heights.size())
        m_snapshot = ZeroedArray<float>(m_heights.size());
}

void CLand::FillRandomPatterns(LandLayer& layer, CRandom& random) const
{
    const int tiles = m_division * m_division;
    // An atlas of one tile leaves nothing to choose, and the patterns are left as they are.
    if (tiles == 1)
        return;
    PrepareForWriting(layer.patterns, 0, layer.patterns.size());
    // SetDivision lets only 1, 2, 4 and 8 through, so the tile count is a power of two and tiles -
    // 1 works as a mask: division 4 gives 16 tiles and mask 15. The whole byte is replaced, so a
    // cell's flag bit goes too.
    for (std::uint8_t& pattern : layer.patterns)
        pattern = static_cast<std::uint8_t>((tiles - 1) & random.NextInt());
}

// [SECTION] Queries

float CLand::GetHeight(double x, double z) const
{
    // The negated comparisons also catch NaN. The right and lower edges are already outside, and
    // everything outside the land has height 0.
    if (!(x >= 0.0) || !(z >= 0.0) || x >= m_width || z >= m_depth || m_columns == 0 || m_rows == 0)
        return 0.0f;
    // The height is blended from the four samples around the point, with sample i standing at i *
    // kLandCell. With a cell of 20, x = 30 gives i = 1 and fx = 0.5, so along x samples 1 and 2
    // count half each.
    const int i = static_cast<int>(x / kLandCell);
    const int j = static_cast<int>(z / kLandCell);
    const double fx = x / kLandCell - i;
    const double fz = z / kLandCell - j;
    // Past the last sample the edge sample stands in for its missing neighbour, so the land runs
    // level there. The clamp on i itself matters too: a width of 100.5 has 5 columns, and x =
    // 100.2 gives i = 5.
    const int i0 = std::clamp(i, 0, m_columns - 1);
    const int i1 = std::clamp(i + 1, 0, m_columns - 1);
    const int j0 = std::clamp(j, 0, m_rows - 1);
    const int j1 = std::clamp(j + 1, 0, m_rows - 1);
    // Weights in double, each turned to float before it multiplies its
    // sample; the products are summed in float in this order, as the mesh
    // and older files expect to the last bit.
    const float w00 = static_cast<float>((1.0 - fx) * (1.0 - fz));
    const float w10 = static_cast<float>(fx * (1.0 - fz));
    const float w01 = static_cast<float>((1.0 - fx) * fz);
    const float w11 = static_cast<float>(fx * fz);
    float h = w00 * m_heights[Index(i0, j0)];
    h += w10 * m_heights[Index(i1, j0)];
    h += w01 * m_heights[Index(i0, j1)];
    h += w11 * m_heights[Index(i1, j1)];
    return h;
}

float CLand::GetLayerWeight(int layer, double x, double z) const
{
    if (layer < 0 || layer >= kLandLayerCount)
        return 0.0f;
    const int c = CellOf(x, kLandCell);
    const int r = CellOf(z, kLandCell);
    if (c < 0 || r < 0 || c >= m_columns || r >= m_rows)
        return 0.0f;
    return m_layers[layer].weights[Index(c, r)];
}

std::uint8_t CLand::GetLayerPattern(int layer, double x, double z) const
{
    if (layer < 0 || layer >= kLandLayerCount)
        return 0;
    const int c = CellOf(x, kLandCell);
    const int r = CellOf(z, kLandCell);
    if (c < 0 || r < 0 || c >= m_columns || r >= m_rows)
        return 0;
    // The byte comes back whole, with kLandFlagBit beside the tile number, or as kLandHoleByte
    // where CutHole has been; a caller who wants the tile alone must mask it with 0x7F.
    return m_layers[layer].patterns[Index(c, r)];
}

// [SECTION] Brush operations

CLand::CellRect CLand::PlaceBrush(const CLandBrush& brush, double x, double z) const
{
    // The zeroed rectangle is returned when the brush or the grid has no size or the weight table
    // is shorter than width * height; the operations leave through Empty() before they read a
    // weight.
    CellRect rect{};
    const int width = brush.GetWidth();
    const int height = brush.GetHeight();
    if (width <= 0 || height <= 0 || m_columns == 0 || m_rows == 0 ||
        brush.GetWeights().size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return rect;
    // The brush is centred on the cell under the point: width 5 at column 10 starts at 10 - 2 = 8
    // and ends before 13. This start is kept unclipped, even when negative, because the operations
    // subtract it from a land column to find the column in the weight table.
    rect.brushColumn0 = CellOf(x, kLandCell) - width / 2;
    rect.brushRow0 = CellOf(z, kLandCell) - height / 2;
    rect.column0 = std::max(rect.brushColumn0, 0);
    rect.row0 = std::max(rect.brushRow0, 0);
    // The sum is made in 64 bits so a far-off start plus the width cannot overflow. For a brush
    // wholly off the land the end comes out no greater than the clipped start, so no cell is left
    // to visit.
    rect.column1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{rect.brushColumn0} + width, m_columns));
    rect.row1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{rect.brushRow0} + height, m_rows));
    return rect;
}

void CLand::UpdateCells(const CellRect& rect)
{
    // The rectangle is half open, so end minus start is its full size in cells. UpdateRegion takes
    // millimetres and adds the margin of neighbouring blocks itself.
    UpdateRegion(rect.column0 * kLandCell, rect.row0 * kLandCell, (rect.column1 - rect.column0) * kLandCell,
                 (rect.row1 - rect.row0) * kLandCell);
}

float CLand::ApplyLimits(const LandStrokeLimits& limits, float strength, float value) const
{
    // Without strength the value passes through, even if it lies outside the limits, so a stroke
    // that does nothing does not pull heights into range.
    if (strength == 0.0f)
        return value;
    if (limits.lowerOn)
        value = std::max(limits.lower, value);
    // The upper limit comes last and so wins when it lies below the lower one.
    if (limits.upperOn)
        value = std::min(limits.upper, value);
    return value;
}

float CLand::RoughNoise(const LandStrokeLimits& limits)
{
    // Fifteen bits are kept so the range does not depend on the source: 0 gives -roughLevel and
    // 32767 gives +roughLevel.
    const int r = m_sources.rand() & 0x7FFF;
    return (static_cast<float>(r) / 32767.0f * 2.0f - 1.0f) * limits.roughLevel;
}

void CLand::RaiseLower(const LandStrokeLimits& limits, const CLandBrush& brush, double x, double z, float strength)
{
    const CellRect rect = PlaceBrush(brush, x, z);
    if (rect.Empty())
        return;
    EnsureSnapshot();
    // Here the strength is a height, bounded by the land's limit, and its sign chooses raising or
    // lowering. In Smooth and Flatten it is a share from 0 to 1.
    const float s = std::clamp(strength, -kLandHeightLimit, kLandHeightLimit);
    const int width = brush.GetWidth();
    // Limits apply only to a stroke with strength; outside them the bounds
    // are the land's own.
    const float low = s != 0.0f && limits.lowerOn ? std::max(limits.lower, -kLandHeightLimit) : -kLandHeightLimit;
    const float high = s != 0.0f && limits.upperOn ? limits.upper : kLandHeightLimit;
    for (int row = rect.row0; row < rect.row1; ++row) {
        // The pointer is shifted by the brush's start so the inner loop can use the land's column
        // number for both arrays: with the brush starting at column 8, column 8 reads the first
        // weight of the table row.
        const float* weights = brush.GetWeights().data() + static_cast<std::ptrdiff_t>(row - rect.brushRow0) * width -
                               rect.brushColumn0;
        float* heights = m_heights.data() + Index(0, row);
        const float* snapshot = m_snapshot.data() + Index(0, row);
        for (int column = rect.column0; column < rect.column1; ++column) {
            const float b = weights[column];
            // Toward snapshot + S·b: however long the stroke lingers, a cell
            // never piles up beyond it.
            float d = heights[column] - snapshot[column];
            // With a snapshot of 10, strength 5 and weight 0.5, t is 2.5 and the cell goes to
            // 12.5. The next pass finds d = 2.5 already and leaves it there; a pass with weight 1
            // takes it on to 15. For a negative strength min does the same downwards.
            const float t = s * b;
            d = s > 0.0f ? std::max(d, t) : std::min(d, t);
            if (limits.roughOn)
                d += RoughNoise(limits) + b;
            const float value = ClampHeight(snapshot[column] + d);
            // max then min, as the limits are applied: an upper limit below
            // the lower one wins.
            heights[column] = std::min(high, std::max(low, value));
        }
    }
    UpdateCells(rect);
}

void CLand::Smooth(const LandStrokeLimits& limits, const CLandBrush& brush, double x, double z, float strength)
{
    const CellRect rect = PlaceBrush(brush, x, z);
    if (rect.Empty())
        return;
    // A negative strength would push a cell away from its neighbours' average, so it counts as 0.
    const float s = std::clamp(strength, 0.0f, 1.0f);
    for (int row = rect.row0; row < rect.row1; ++row) {
        for (int column = rect.column0; column < rect.column1; ++column) {
            const float b = brush.GetWeight(row - rect.brushRow0, column - rect.brushColumn0);
            const std::size_t i = Index(column, row);
            const float h = m_heights[i];
            // Neighbours outside the brush's rectangle count as the cell;
            // cells already smoothed in this pass are used as they are now.
            const float left = column > rect.column0 ? m_heights[i - 1] : h;
            const float right = column + 1 < rect.column1 ? m_heights[i + 1] : h;
            const float up = row > rect.row0 ? m_heights[i - static_cast<std::size_t>(m_columns)] : h;
            const float down = row + 1 < rect.row1 ? m_heights[i + static_cast<std::size_t>(m_columns)] : h;
            const float average = (left + h + up + right + down) / 5.0f;
            // A cell of 10 among four neighbours of 0 has the average 2; with s = 1 and b = 0.5 it
            // moves half of the way, to 6. No snapshot bounds this, so each further brush step
            // smooths the same cells more.
            m_heights[i] = ApplyLimits(limits, s, ClampHeight(h + (average - h) * s * b));
        }
    }
    UpdateCells(rect);
}

void CLand::Flatten(const LandStrokeLimits& limits, const CLandBrush& brush, double x, double z, float strength,
                    float level)
{
    const CellRect rect = PlaceBrush(brush, x, z);
    if (rect.Empty())
        return;
    const float s = std::clamp(strength, 0.0f, 1.0f);
    // The level is brought into the land's range first, so the cells do not head for a height that
    // the clamp would never let them reach.
    const float target = ClampHeight(level);
    for (int row = rect.row0; row < rect.row1; ++row) {
        for (int column = rect.column0; column < rect.column1; ++column) {
            const float b = brush.GetWeight(row - rect.brushRow0, column - rect.brushColumn0);
            const std::size_t i = Index(column, row);
            float d = target - m_heights[i];
            if (limits.roughOn)
                d += RoughNoise(limits);
            // Each pass covers the share s * b of the distance left: from 60 toward 100 with a
            // share of 0.5 the cell goes to 80, then 90. The noise is part of d, so the brush
            // weight softens it as well.
            m_heights[i] = ApplyLimits(limits, s, ClampHeight(m_heights[i] + s * b * d));
        }
    }
    UpdateCells(rect);
}

void CLand::PaintPattern(int layer, const CLandBrush& brush, double x, double z, float strength, int pattern,
                         int patternMode, bool multilayer)
{
    if (layer < 0 || layer >= kLandLayerCount)
        return;
    const CellRect rect = PlaceBrush(brush, x, z);
    if (rect.Empty())
        return;
    // For painting, the snapshot must hold this layer's weights, taken by SnapshotLayer when the
    // stroke begins, and not the heights.
    EnsureSnapshot();
    const float s = std::clamp(strength, 0.0f, 1.0f);
    const int tiles = m_division * m_division;
    // Mode 0 paints the given tile, mode 1 a random one of the whole atlas, and mode 2 a random
    // one from the given tile's atlas row. Mode 1 does not use the argument, so it is not clamped;
    // any other mode paints tile 0.
    if (patternMode == 0 || patternMode == 2)
        pattern = std::clamp(pattern, 0, tiles - 1);
    // With division 4, tile 6 becomes 6 & ~3 = 4, and the random 0 to 3 added per cell gives tiles
    // 4 to 7.
    if (patternMode == 2)
        pattern &= ~(m_division - 1); // the first tile of its atlas row
    LandLayer& target = m_layers[layer];
    for (int row = rect.row0; row < rect.row1; ++row) {
        for (int column = rect.column0; column < rect.column1; ++column) {
            const int tableRow = row - rect.brushRow0;
            const int tableColumn = column - rect.brushColumn0;
            const float b = brush.GetWeight(tableRow, tableColumn);
            // Cells under a zero weight keep their tile as well as their weight, so the brush's
            // corners do not change the pattern around the stroke.
            if (!(b > 0.0f))
                continue;
            bool hardEdge = false;
            // Only cells at full brush weight on a layer above the base can be flagged, so
            // painting the base layer writes its bytes without the flag.
            if (b == 1.0f && layer != 0) {
                int zeros = 0;
                int ones = 0;
                const int neighbours[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
                for (const auto& n : neighbours) {
                    const int nr = tableRow + n[0];
                    const int nc = tableColumn + n[1];
                    // Neighbours beyond the weight table are not counted either way. A full cell
                    // in the table's corner with two full neighbours has ones = 2 and zeros = 0,
                    // and is not flagged.
                    if (nr < 0 || nc < 0 || nr >= brush.GetHeight() || nc >= brush.GetWidth())
                        continue;
                    const float w = brush.GetWeight(nr, nc);
                    zeros += w == 0.0f;
                    ones += w == 1.0f;
                }
                // Flagged are full cells beside a zero weight, where the brush ends without a
                // fade, and full cells whose four neighbours are all full. A full cell next to a
                // partial weight is not, unless it also touches a zero.
                hardEdge = zeros > 0 || ones == 4;
            }
            int chosen = 0;
            switch (patternMode) {
            case 0:
                chosen = pattern;
                break;
            case 1:
                chosen = m_sources.rand() & (tiles - 1);
                break;
            case 2:
                chosen = pattern + (m_sources.rand() & (m_division - 1));
                break;
            default:
                break;
            }
            const std::size_t i = Index(column, row);
            // The tile is replaced even where the weight below does not rise. On layer 0 this also
            // overwrites a byte that CutHole wrote.
            target.patterns[i] = static_cast<std::uint8_t>((chosen & 0x7F) | (hardEdge ? kLandFlagBit : 0));
            // Never beyond snapshot + S·b within one stroke.
            const float q = s * b + m_snapshot[i];
            // With a snapshot of 0.2, s = 0.5 and b = 1, q is 0.7: a weight of 0.2 rises to 0.7,
            // and further passes give 0.7 again. A cell is above q when, for example, an earlier
            // pass of the stroke met it with a greater b; it then keeps its weight.
            if (q >= target.weights[i]) {
                target.weights[i] = std::min(q, 1.0f);
                if (m_compatMode)
                    m_layers[2].patterns[i] = 0;
            } else if (multilayer) {
                // The layers above give way by s * b, down to 0 at the least. They are not
                // measured against a snapshot, so every pass that comes here lowers them again.
                for (int above = layer + 1; above < kLandLayerCount; ++above)
                    m_layers[above].weights[i] = std::max(m_layers[above].weights[i] - s * b, 0.0f);
            }
        }
    }
    UpdateCells(rect);
}

void CLand::PaintLayerWeight(int layer, const CLandBrush& brush, double x, double z, float strength, bool erase)
{
    if (layer < 0 || layer >= kLandLayerCount)
        return;
    const CellRect rect = PlaceBrush(brush, x, z);
    if (rect.Empty())
        return;
    const float s = std::clamp(strength, 0.0f, 1.0f);
    ZeroedArray<float>& weights = m_layers[layer].weights;
    for (int row = rect.row0; row < rect.row1; ++row) {
        for (int column = rect.column0; column < rect.column1; ++column) {
            const float b = brush.GetWeight(row - rect.brushRow0, column - rect.brushColumn0);
            if (!(b > 0.0f))
                continue;
            float& w = weights[Index(column, row)];
            const float v = s * b;
            // Unlike PaintPattern this adds up from call to call without a snapshot: at s * b =
            // 0.3 a weight of 0.5 goes to 0.8 and then stops at 1. Erasing stops at 0. The tiles
            // are not touched.
            w = erase ? std::max(w - v, 0.0f) : std::min(w + v, 1.0f);
        }
    }
    UpdateCells(rect);
}

void CLand::CutHole(const CLandBrush& brush, double x, double z)
{
    const CellRect rect = PlaceBrush(brush, x, z);
    if (rect.Empty())
        return;
    // Any weight other than zero cuts the cell completely; there is no partial hole. The hole
    // takes the place of the base layer's tile byte, so the tile that was there is not kept.
    for (int row = rect.row0; row < rect.row1; ++row)
        for (int column = rect.column0; column < rect.column1; ++column)
            if (brush.GetWeight(row - rect.brushRow0, column - rect.brushColumn0) != 0.0f)
                m_layers[0].patterns[Index(column, row)] = kLandHoleByte;
    UpdateCells(rect);
}

void CLand::SnapshotHeights()
{
    // RaiseLower measures a stroke from this copy, so it belongs at the stroke's start; taken
    // again midway, it would let the stroke pile up from the heights reached so far.
    m_snapshot = m_heights;
}

void CLand::SnapshotLayer(int layer)
{
    // Heights and layer weights share the one snapshot array, so only one kind of stroke can be
    // under way at a time. Both have one float per cell, which is why EnsureSnapshot cannot tell
    // them apart by size.
    if (layer >= 0 && layer < kLandLayerCount)
        m_snapshot = m_layers[layer].weights;
}

// [SECTION] Patterns

void CLand::ReplacePatterns(int layer, const std::vector<int>& search, const std::vector<int>& replace)
{
    // An empty replacement list must stop here, as the pick below takes a remainder by its size.
    if (layer < 0 || layer >= kLandLayerCount || search.empty() || replace.empty())
        return;
    for (std::uint8_t& byte : m_layers[layer].patterns) {
        // The tile is read once, before the search, so a replacement is not itself replaced:
        // searching for 1 and 2 with replacement 2 turns 1 into 2 and goes no further.
        const int pattern = byte & 0x7F;
        for (int wanted : search) {
            if (wanted != pattern)
                continue;
            // A single replacement draws no random number. Otherwise the mask makes the number
            // non-negative before the remainder, so the index stays inside the list.
            const std::size_t pick = replace.size() == 1
                                         ? 0
                                         : static_cast<std::size_t>(m_sources.rand() & 0x7FFFFFFF) % replace.size();
            byte = static_cast<std::uint8_t>((replace[pick] & 0x7F) | (byte & kLandFlagBit));
        }
    }
    UpdateAll();
}

void CLand::SetDivision(int division)
{
    // Only powers of two are taken, since the random tiles and the atlas rows are found by masking
    // with tiles - 1 and m_division - 1. Other values leave the land as it was.
    if (division != 1 && division != 2 && division != 4 && division != 8)
        return;
    m_division = division;
    m_lastPattern = division * division - 1;
    // Tiles the smaller atlas no longer has become its last one: going from division 4 to 2, tile
    // 9 becomes 3, with its flag bit kept. The blocks are not rebuilt here, so the caller has to
    // ask for that.
    for (LandLayer& layer : m_layers)
        for (std::uint8_t& byte : layer.patterns)
            if ((byte & 0x7F) > m_lastPattern)
                byte = static_cast<std::uint8_t>(m_lastPattern | (byte & kLandFlagBit));
}

void CLand::RandomizePatterns(int layer)
{
    if (layer < 0 || layer >= kLandLayerCount)
        return;
    // Seeded as for a new land. With division 1 the patterns stay as they are, and as in
    // SetDivision no block is rebuilt.
    CRandom random(static_cast<int>(m_sources.timerMilliseconds() & 0x7FFFFFFF));
    FillRandomPatterns(m_layers[layer], random);
}

// [SECTION] Mesh blocks

void CLand::UpdateRegion(double x, double z, double w, double d)
{
    if (m_blockColumns <= 0 || m_blockRows <= 0)
        return;
    // The range is worked out in double and cast only after the test below, since a far-off or NaN
    // region would not fit an int.
    const double fx = std::trunc(x / kLandBlock);
    const double fz = std::trunc(z / kLandBlock);
    const double c0 = fx - 1.0;
    // With blocks of 200, x = 450 and w = 300 give blocks 2 and 3 with the margin from 1 to 4. The
    // margin also makes up for cutting x and w separately: x = 390 with w = 20 counts as block 1
    // alone, yet ends in block 2.
    const double c1 = fx + std::trunc(w / kLandBlock) + 1.0;
    const double r0 = fz - 1.0;
    const double r1 = fz + std::trunc(d / kLandBlock) + 1.0;
    // The block of margin refreshes the normals and blended corner weights
    // that the neighbouring cells share.
    if (!(c1 >= 0.0) || !(r1 >= 0.0) || !(c0 < m_blockColumns) || !(r0 < m_blockRows))
        return;
    // The indices are clipped to the land, and the last ones are inclusive: the greatest is the
    // count less one.
    const int firstColumn = static_cast<int>(std::max(c0, 0.0));
    const int firstRow = static_cast<int>(std::max(r0, 0.0));
    const int lastColumn = static_cast<int>(std::min(c1, static_cast<double>(m_blockColumns - 1)));
    const int lastRow = static_cast<int>(std::min(r1, static_cast<double>(m_blockRows - 1)));
    LandMesh().RebuildBlocks(*this, firstColumn, firstRow, lastColumn, lastRow);
}

void CLand::UpdateAll()
{
    UpdateRegion(0.0, 0.0, m_width, m_depth);
}

void CLand::DrawPlan(const LandPlanView& view)
{
    if (m_blockColumns <= 0 || m_blockRows <= 0)
        return;
    // The sky belongs to the document, so a land without one is drawn with whatever light the
    // caller's view carries.
    if (!m_document) {
        LandMesh().DrawPlan(*this, view);
        return;
    }
    LandPlanView lit = view;
    CSkyDome& sky = m_document->Sky();
    // The light is brought up to date before the getters are read, as their values are copied into
    // the view handed to the service.
    sky.UpdateSunLight();
    lit.hasLight = true;
    std::copy(sky.GetLightDirection(), sky.GetLightDirection() + 3, lit.lightDirection);
    std::copy(sky.GetLightColour(), sky.GetLightColour() + 4, lit.lightColour);
    std::copy(sky.GetAmbientColour(), sky.GetAmbientColour() + 4, lit.ambient);
    LandMesh().DrawPlan(*this, lit);
}

void CLand::Draw3D(const Land3DView& view)
{
    if (m_blockColumns > 0 && m_blockRows > 0)
        LandMesh().Draw3D(*this, view);
}

// [SECTION] Land fit

void CLand::BeginFit(double margin)
{
    // The bounds start inside out so the first object's min and max replace them. A fit runs as
    // BeginFit, AddFitObject for each object, then EndFit.
    m_fitBounds[0] = m_fitBounds[1] = 99999999;
    m_fitBounds[2] = m_fitBounds[3] = -99999999;
    m_fitObjectCount = 0;
    // A margin that is not finite counts as 0. The upper bound also holds down the cost of the
    // fall-off, which visits a square of (2n + 1) x (2n + 1) cells around every covered cell.
    m_fitMargin = std::isfinite(margin) ? std::clamp(margin, 0.0, 4000.0) : 0.0;
    m_fitTargets.assign(m_heights.size(), 0.0f);
    // A weight of 0 is a free cell, 1 a covered one, and a value between them the fall-off;
    // ApplyFit uses 2 for a while to mark grown cells.
    m_fitWeights.assign(m_heights.size(), 0.0f);
}

void CLand::AddFitObject(CKZRData& object)
{
    // The targets are empty outside a fit, as EndFit drops them, and for a land without cells.
    if (!object.part || m_fitTargets.empty())
        return;
    object.UpdateBounds();
    const double x = object.position.x;
    const double z = object.position.z;
    int c0 = CellOf(object.boundsMinX + x, kLandCell);
    int c1 = CellOf(object.boundsMaxX + x, kLandCell) + 2; // exclusive
    int r0 = CellOf(object.boundsMinZ + z, kLandCell);
    int r1 = CellOf(object.boundsMaxZ + z, kLandCell) + 2;
    if (c1 <= 0 || r1 <= 0 || c0 >= m_columns || r0 >= m_rows)
        return;
    c0 = std::max(c0, 0);
    r0 = std::max(r0, 0);
    // The ends stay exclusive, so the last column and row are never tested against the object
    // here; the growing step in ApplyFit can still reach them.
    c1 = std::min(c1, m_columns - 1);
    r1 = std::min(r1, m_rows - 1);
    m_fitBounds[0] = std::min(m_fitBounds[0], c0);
    m_fitBounds[1] = std::min(m_fitBounds[1], r0);
    // The exclusive end is stored as it is. ApplyFit reads it as inclusive, which leaves room for
    // the one cell that growing adds on the right and below.
    m_fitBounds[2] = std::max(m_fitBounds[2], c1);
    m_fitBounds[3] = std::max(m_fitBounds[3], r1);
    ++m_fitObjectCount;

    const double h1 = object.position.y;
    const double h2 = object.secondHeight();
    // A sloped part runs from its first end at h1 to its second at h2.
    const JointRecord* firstEnd = nullptr;
    const JointRecord* secondEnd = nullptr;
    // Only a sloped part with two different heights needs its ends. The first joint found of each
    // kind is used, and if either is missing the whole part is fitted at h1.
    if (object.part->slopedFlag && h1 != h2) {
        for (std::int32_t k = 0; k < object.jointCount; ++k) {
            const JointRecord& joint = object.joints[k];
            if (joint.secondEnd && !secondEnd)
                secondEnd = &joint;
            else if (!joint.secondEnd && !firstEnd)
                firstEnd = &joint;
        }
    }
    for (int row = r0; row < r1; ++row) {
        for (int column = c0; column < c1; ++column) {
            const double cx = column * kLandCell;
            const double cz = row * kLandCell;
            bool hit = false;
            // A cell is covered as soon as one of its four corners lies in the object: bit 0 of
            // the corner number steps right, bit 1 steps down.
            for (int corner = 0; corner < 4 && !hit; ++corner)
                hit = object.HitTestPoint(Vec3d{cx + kLandCell * (corner & 1), 0.0, cz + kLandCell * (corner >> 1)});
            if (!hit)
                continue;
            double value = h1;
            if (firstEnd && secondEnd) {
                const Vec3d centre{cx + 10.0, 0.0, cz + 10.0};
                const Vec3d a = centre - firstEnd->position;
                const Vec3d b = centre - secondEnd->position;
                // The height goes by the share of the two distances: with h1 = 0, h2 = 100, d1 =
                // 30 and d2 = 10 the value is (1 - 10 / 40) * 100 = 75. At the first end it is h1,
                // at the second h2.
                const double d1 = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
                const double d2 = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
                if (d1 + d2 > 0.0)
                    value = h1 + (1.0 - d2 / (d1 + d2)) * (h2 - h1);
            }
            const std::size_t i = Index(column, row);
            // Where objects overlap the higher one wins. The weight is tested first because an
            // unset target holds 0, which would otherwise beat a height below zero.
            if (m_fitWeights[i] == 0.0f || value > m_fitTargets[i]) {
                m_fitTargets[i] = static_cast<float>(value);
                m_fitWeights[i] = 1.0f;
            }
        }
    }
}

void CLand::EndFit(LandHeightPatch* before)
{
    if (m_fitObjectCount > 0 && !m_fitTargets.empty()) {
        if (before) {
            // These must stay the same bounds as ApplyFit works out, or undo would miss cells that
            // the fit changed. The patch has to be filled before ApplyFit, while m_heights still
            // has the old values.
            const int n = static_cast<int>(m_fitMargin / kLandCell);
            const int c0 = std::max(m_fitBounds[0] - n, 0);
            const int r0 = std::max(m_fitBounds[1] - n, 0);
            const int c1 = std::min(m_fitBounds[2] + n, m_columns - 1);
            const int r1 = std::min(m_fitBounds[3] + n, m_rows - 1);
            before->firstColumn = c0;
            before->firstRow = r0;
            before->columns = std::max(c1 - c0 + 1, 0);
            before->rows = std::max(r1 - r0 + 1, 0);
            before->heights.clear();
            for (int row = r0; row <= r1; ++row)
                for (int column = c0; column <= c1; ++column)
                    before->heights.push_back(m_heights[Index(column, row)]);
        }
        ApplyFit();
        UpdateAll();
    }
    // Emptying the arrays ends the fit, also when no object was added; AddFitObject then does
    // nothing until the next BeginFit.
    m_fitTargets = {};
    m_fitWeights = {};
}

void CLand::ApplyFit()
{
    const int n = static_cast<int>(m_fitMargin / kLandCell);
    const int c0 = std::max(m_fitBounds[0] - n, 0);
    const int r0 = std::max(m_fitBounds[1] - n, 0);
    const int c1 = std::min(m_fitBounds[2] + n, m_columns - 1);
    const int r1 = std::min(m_fitBounds[3] + n, m_rows - 1);
    std::vector<float>& weights = m_fitWeights;
    std::vector<float>& targets = m_fitTargets;

    // Growing: covered cells carry their height to the grid points on their
    // right, lower and lower-right edges.
    const int g1 = std::min(m_fitBounds[2], m_columns - 1);
    const int h1 = std::min(m_fitBounds[3], m_rows - 1);
    for (int row = m_fitBounds[1]; row <= h1; ++row) {
        for (int column = m_fitBounds[0]; column <= g1; ++column) {
            const std::size_t i = Index(column, row);
            if (weights[i] != 1.0f || column + 1 >= m_columns || row + 1 >= m_rows)
                continue;
            for (const std::size_t j :
                 {i + 1, i + static_cast<std::size_t>(m_columns), i + static_cast<std::size_t>(m_columns) + 1}) {
                // Grown points are marked 2 and not 1 because the scan goes on right and down:
                // marked 1, each would grow in turn and carry the height across the rest of the
                // bounds. A point already covered or grown keeps its target.
                if (weights[j] == 0.0f) {
                    targets[j] = targets[i];
                    weights[j] = 2.0f;
                }
            }
        }
    }
    // Growing is over, so its points now count as covered; left at 2 they would start no fall-off
    // and be passed over by the blending.
    for (int row = r0; row <= r1; ++row)
        for (int column = c0; column <= c1; ++column)
            if (weights[Index(column, row)] == 2.0f)
                weights[Index(column, row)] = 1.0f;

    // Fall-off: the slope around the covered cells.
    if (m_fitMargin >= 10.0 && n > 0) {
        const double reach = 2.0 * n * n;
        for (int row = r0; row <= r1; ++row) {
            for (int column = c0; column <= c1; ++column) {
                const std::size_t i = Index(column, row);
                if (weights[i] != 1.0f)
                    continue;
                for (int dz = -n; dz <= n; ++dz) {
                    const int rz = row + dz;
                    if (rz < 0 || rz >= m_rows)
                        continue;
                    for (int dx = -n; dx <= n; ++dx) {
                        const int cx = column + dx;
                        if ((dx == 0 && dz == 0) || cx < 0 || cx >= m_columns)
                            continue;
                        const std::size_t j = Index(cx, rz);
                        const double squared = static_cast<double>(dx) * dx + static_cast<double>(dz) * dz;
                        if (weights[j] == 1.0f || squared > reach)
                            continue;
                        // With n = 4 a cell 2 away gets 1 - 2 / 4 = 0.5, and from 4 cells on it
                        // gets 0. The cap of 0.99 matters for large n: 1 away with n = 200 would
                        // give 0.995, and a value of 1 would make the cell count as covered and
                        // start a fall-off of its own.
                        const float candidate = static_cast<float>(std::clamp(1.0 - std::sqrt(squared) / n, 0.0, 0.99));
                        // The greatest weight wins, so a cell takes its height from the nearest
                        // covered cell; among equally near ones the first in the scan stays.
                        if (candidate > weights[j]) {
                            weights[j] = candidate;
                            targets[j] = targets[i];
                        }
                    }
                }
            }
        }
    }

    // Blending over the widened bounds.
    for (int row = r0; row <= r1; ++row) {
        for (int column = c0; column <= c1; ++column) {
            const std::size_t i = Index(column, row);
            const float w = weights[i];
            // Covered cells take the target itself. A fall-off cell moves by its weight: from 0
            // toward 100 with w = 0.5 it goes to 50. Weight 0 leaves the land alone.
            if (w == 1.0f)
                m_heights[i] = targets[i];
            else if (w > 0.0f && w < 1.0f)
                m_heights[i] = ClampHeight(m_heights[i] + (targets[i] - m_heights[i]) * w);
        }
    }
    // The inclusive bounds hold c1 - c0 + 1 columns; one more cell on each side makes the + 3.
    UpdateRegion((c0 - 1) * kLandCell, (r0 - 1) * kLandCell, (c1 - c0 + 3) * kLandCell, (r1 - r0 + 3) * kLandCell);
}

bool CLand::ApplyUndo(const UndoRecord& record)
{
    CLandUndoInfo_HEIGHTS info{};
    if (!record.Get(info))
        return false;
    LandHeightPatch patch;
    patch.firstColumn = info.firstColumn;
    patch.firstRow = info.firstRow;
    patch.columns = info.columns;
    patch.rows = info.rows;
    // Negative sizes are refused first, as the casts would turn them into huge counts. The bytes
    // must then match exactly, four to a float: 3 x 2 cells need 24. Nothing on the land has
    // changed when this fails.
    if (info.columns < 0 || info.rows < 0 ||
        record.extraBytes.size() != static_cast<std::size_t>(info.columns) * static_cast<std::size_t>(info.rows) * 4)
        return false;
    patch.heights.resize(record.extraBytes.size() / 4);
    if (!patch.heights.empty())
        std::memcpy(patch.heights.data(), record.extraBytes.data(), record.extraBytes.size());
    ApplyHeightPatch(patch);
    return true;
}

void CLand::ApplyHeightPatch(const LandHeightPatch& patch)
{
    // The land may have been resized since: only the cells still there.
    if (patch.columns <= 0 || patch.rows <= 0 || patch.firstColumn < 0 || patch.firstRow < 0 ||
        patch.heights.size() != static_cast<std::size_t>(patch.columns) * static_cast<std::size_t>(patch.rows))
        return;
    for (int row = 0; row < patch.rows; ++row) {
        const int r = patch.firstRow + row;
        // Rows only go up from here, so the first one past the land ends the work; the columns
        // below do the same within a row.
        if (r >= m_rows)
            break;
        for (int column = 0; column < patch.columns; ++column) {
            const int c = patch.firstColumn + column;
            if (c >= m_columns)
                break;
            // The patch is read with its own row length and the land written with the land's, so a
            // patch still lands on the right cells after the column count has changed.
            m_heights[Index(c, r)] =
                patch.heights[static_cast<std::size_t>(row) * static_cast<std::size_t>(patch.columns) +
                              static_cast<std::size_t>(column)];
        }
    }
    UpdateRegion((patch.firstColumn - 1) * kLandCell, (patch.firstRow - 1) * kLandCell, (patch.columns + 2) * kLandCell,
                 (patch.rows + 2) * kLandCell);
}
