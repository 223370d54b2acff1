/*
 * Builds, stores and previews a row-by-row table of brush weights. Each builder limits its input,
 * sizes a zeroed table, fills it and then keeps the limited values beside it; the circle and the
 * square share one falloff routine that differs only in how it measures distance. Readers index
 * the flat table through the width and height, so these three must change together. Saving writes
 * four tagged records, and loading takes them in a loop until the end record, where the table is
 * fitted to the sides.
 */
#include "core/app/land_brush.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "core/base/app_log.h"
#include "core/image/picture.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"

namespace {

// NaN lands on the minimum instead of passing through a clamp.
float ClampToRange(float value, float min, float max)
{
    if (!(value >= min))
        return min;
    return value > max ? max : value;
}

// No brush table is larger than a picture brush of 300 x 300 cells.
constexpr std::int32_t kMaxTableCells = CLandBrush::kMaxPictureSide * CLandBrush::kMaxPictureSide;

} // namespace

// The list base is built fresh instead of copied, so the copy has no links to the other's
// neighbours. Members are named one by one: a field added to the class must be added here too, or
// copies silently get its default.
CLandBrush::CLandBrush(const CLandBrush& other)
    : CLinkTree(),
      m_id(other.m_id),
      m_weights(other.m_weights),
      m_shape(other.m_shape),
      m_size(other.m_size),
      m_innerSize(other.m_innerSize),
      m_strength(other.m_strength),
      m_walkCount(other.m_walkCount),
      m_width(other.m_width),
      m_height(other.m_height)
{
}

float CLandBrush::GetWeight(int row, int column) const
{
    // Only the sides are tested, not the vector's length, so this relies on the table holding
    // m_width x m_height weights. Negative indices must be turned away before the casts, which
    // would make them huge.
    if (row < 0 || column < 0 || row >= m_height || column >= m_width)
        return 0.0f;
    return m_weights[static_cast<size_t>(row) * static_cast<size_t>(m_width) + static_cast<size_t>(column)];
}

// [SECTION] Preview
CGPicture CLandBrush::BuildPreview() const
{
    CGPicture picture;
    if (picture.Create(kPreviewSize, kPreviewSize, 32) != S_OK)
        return picture;
    // White goes in first because a small table touches only the middle cells, and the rest must
    // read as weight 0.
    picture.FillRect(0, 0, kPreviewSize, kPreviewSize, 255, 255, 255, 255);
    std::uint8_t* pixels = picture.GetPixels();
    const int stride = picture.GetStride();
    // The range test is needed for a table narrower than 32 cells but taller: with 40 rows, top is
    // (32 - 40) / 2 = -4, and the rows that land on -4..-1 and 32..35 are dropped.
    auto put = [&](int row, int column, float weight) {
        if (row < 0 || column < 0 || row >= kPreviewSize || column >= kPreviewSize)
            return;
        // A weight read from a file may lie outside 0..1 (or be NaN): it is
        // shown as the nearest weight a brush can have.
        const float w = ClampToRange(weight, 0.0f, 1.0f);
        // Truncation happens before the subtraction: weight 0.5 gives 127.5, then 127, then grey
        // 128.
        const auto grey = static_cast<std::uint8_t>(255 - static_cast<int>(255.0f * w));
        std::uint8_t* p = pixels + static_cast<std::ptrdiff_t>(row) * stride + column * 4;
        p[0] = p[1] = p[2] = grey;
        p[3] = 255;
    };
    if (m_width >= kPreviewSize) {
        // One step, taken from the width, serves both axes and keeps the proportions. A table 64
        // wide and 40 high has step 2; from i = 20 on the row would be 40 or more and is held at
        // 39, the last one.
        const double step = static_cast<double>(m_width) / kPreviewSize;
        for (int i = 0; i < kPreviewSize; ++i)
            for (int j = 0; j < kPreviewSize; ++j)
                put(i, j,
                    GetWeight(std::min(m_height - 1, static_cast<int>(i * step)),
                              std::min(m_width - 1, static_cast<int>(j * step))));
    } else {
        const int top = (kPreviewSize - m_height) / 2;
        const int left = (kPreviewSize - m_width) / 2;
        for (int row = 0; row < m_height; ++row)
            for (int column = 0; column < m_width; ++column)
                put(top + row, left + column, GetWeight(row, column));
    }
    return picture;
}

// [SECTION] Shapes
int CLandBrush::ResetTable(float size)
{
    // The extra cell makes room for the rim on the high side. Size 300 gives 15 + 1 = 16 and a 32
    // x 32 table with its centre at index 16, so a cell 15 away is index 31, still inside. Size 10
    // gives 0 + 1 and a 2 x 2 table. The size must be clamped before the call, as it sets the
    // allocation.
    const int halfWidth = static_cast<int>(size / kCellSize) + 1;
    m_width = m_height = 2 * halfWidth;
    m_weights.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), 0.0f);
    return halfWidth;
}

void CLandBrush::MakeFalloff(Shape shape, float size, float strength, float inner)
{
    // The order matters: size is limited first because it is the upper bound for inner, which
    // keeps ic <= sc below.
    size = ClampToRange(size, kMinSize, kMaxSize);
    strength = ClampToRange(strength, 0.0f, 1.0f);
    inner = std::min(ClampToRange(inner, 0.0f, kMaxSize), size);
    const int e = ResetTable(size);
    const float sc = size / kCellSize;
    const float ic = inner / kCellSize;
    // A brush without a hard core is a little weaker at its centre; the
    // strength kept with it stays as given.
    const float effective = inner == 0.0f ? strength * 0.9f : strength;
    for (int i = 0; i < m_height; ++i) {
        for (int j = 0; j < m_width; ++j) {
            // Distances are counted in cells from cell (e, e). The square takes the larger of the
            // two offsets, which makes its lines of equal weight squares.
            const float di = static_cast<float>(i - e);
            const float dj = static_cast<float>(j - e);
            const float d = shape == kShapeCircle ? std::sqrt(di * di + dj * dj)
                                                  : std::max(std::fabs(di), std::fabs(dj));
            // Cells beyond the size keep 0. With size 200, inner 100 and strength 1, sc is 10 and
            // ic is 5: a cell at distance 6 gets 1 - 1/5 = 0.8 and one at 10 gets 0. When inner
            // equals size, the sc == ic test gives full weight up to the rim and avoids dividing
            // by zero.
            float weight = 0.0f;
            if (d <= sc)
                weight = (d < ic || sc == ic) ? effective : (1.0f - (d - ic) / (sc - ic)) * effective;
            m_weights[static_cast<size_t>(i * m_width + j)] = weight;
        }
    }
    m_shape = shape;
    m_size = size;
    m_innerSize = inner;
    m_strength = strength;
}

void CLandBrush::MakeCircle(float size, float strength, float inner)
{
    MakeFalloff(kShapeCircle, size, strength, inner);
}

void CLandBrush::MakeSquare(float size, float strength, float inner)
{
    MakeFalloff(kShapeSquare, size, strength, inner);
}

void CLandBrush::MakeFractal(float size, float strength, int walkCount)
{
    size = ClampToRange(size, kMinSize, kMaxSize);
    strength = ClampToRange(strength, 0.0f, 1.0f);
    walkCount = std::clamp(walkCount, 1, kMaxWalkCount);
    const int e = ResetTable(size);
    // Every walk starts again at the centre and takes at most 4 * e steps, 64 for size 300. Cells
    // are set, not added to, so crossing paths never exceed the strength. The pattern comes from
    // std::rand, so it depends on the generator's state at the call.
    for (int walk = 0; walk < walkCount; ++walk) {
        int x = e;
        int z = e;
        for (int step = 0; step < 4 * e; ++step) {
            // Tested before the write, because the previous step may have left the table; that
            // ends this walk only.
            if (x < 0 || z < 0 || x >= m_width || z >= m_height)
                break;
            m_weights[static_cast<size_t>(z * m_width + x)] = strength;
            switch (std::rand() & 3) {
            case 0:
                --x;
                break;
            case 1:
                ++x;
                break;
            case 2:
                --z;
                break;
            default:
                ++z;
                break;
            }
        }
    }
    m_shape = kShapeFractal;
    m_size = size;
    m_strength = strength;
    m_walkCount = walkCount;
}

HRESULT CLandBrush::MakeFromPicture(const CGPicture* picture)
{
    // The shape, strength and id stay as they were here. The 400 follows the same 10 per cell as a
    // real picture.
    if (!picture) {
        m_width = m_height = 40;
        m_weights.assign(40 * 40, 0.0f);
        m_size = 400.0f;
        return S_OK;
    }
    const int width = picture->GetWidth();
    const int height = picture->GetHeight();
    // All refusals come before the first member is assigned, which is what leaves the brush
    // unchanged on failure.
    if (width > kMaxPictureSide || height > kMaxPictureSide)
        return E_FAIL;
    // A picture that did not decode has no pixels to read.
    if (width <= 0 || height <= 0 || !picture->HasPixels() ||
        picture->GetByteSize() < static_cast<size_t>(picture->GetStride()) * static_cast<size_t>(height))
        return E_FAIL;
    const int bitsPerPixel = picture->GetBitsPerPixel();
    // Any depth other than 32 or 24 is read as one byte per pixel.
    const int pixelBytes = bitsPerPixel == 32 ? 4 : bitsPerPixel == 24 ? 3 : 1;
    // A shorter stride would let the last pixels of a row be read from the next row or past the
    // buffer.
    if (picture->GetStride() < width * pixelBytes)
        return E_FAIL;

    m_shape = kShapePicture;
    // This size is not held to kMaxSize: a picture 100 pixels wide gives 1000.
    m_size = static_cast<float>(width) * 10.0f;
    m_innerSize = 0.0f;
    m_strength = 0.0f;
    m_walkCount = 0;
    m_width = width;
    m_height = height;
    m_weights.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0.0f);
    // Rows are read at the picture's own stride: 24-bit rows are padded.
    const std::uint8_t* pixels = picture->GetPixels();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(picture->GetStride());
        // Only the first byte of a pixel counts: 255 gives 0, 51 gives 0.8 and 0 gives 1.
        for (int x = 0; x < width; ++x)
            m_weights[static_cast<size_t>(y * width + x)] = 1.0f - static_cast<float>(row[x * pixelBytes]) / 255.0f;
    }
    return S_OK;
}

// [SECTION] Records
HRESULT CLandBrush::Save(CDiskFile& file) const
{
    CChunkRecord record;
    bool written = true;
    record.Begin(kTagGeometry);
    record.PutInt(m_id);
    record.PutInt(m_width);
    record.PutInt(m_height);
    // Write stands before && so that it runs even after an earlier failure; written then stays
    // false to the end.
    written = record.Write(file) >= 0 && written;

    record.Begin(kTagShape);
    record.PutInt(m_walkCount);
    record.PutFloat(m_strength);
    record.PutFloat(m_size);
    record.PutFloat(m_innerSize);
    record.PutInt(m_shape);
    written = record.Write(file) >= 0 && written;

    const auto count = static_cast<std::int32_t>(m_weights.size());
    record.Begin(kTagWeights);
    record.PutInt(count);
    // The byte length is stored beside the count, and Load uses both to limit what it takes. A
    // table of 300 x 300 cells needs 360000 bytes, well within 32 bits.
    record.PutInt(4 * count);
    record.PutBytes(m_weights.data(), 4 * count);
    written = record.Write(file) >= 0 && written;

    record.Begin(kTagEnd);
    written = record.Write(file) >= 0 && written;
    return written ? S_OK : E_FAIL;
}

HRESULT CLandBrush::Load(CDiskFile& file)
{
    CChunkRecord record;
    // Each record fills its own members, so the order does not matter; the sides and the weights
    // are matched only at the end record.
    for (;;) {
        const std::uint32_t tag = record.Read(file);
        switch (tag) {
        case kTagGeometry: {
            m_id = record.GetInt();
            const std::int32_t width = record.GetInt();
            const std::int32_t height = record.GetInt();
            // The sides are checked as locals before they replace the members, which also bounds
            // the product used for the resize. Zero is accepted, so a brush that was saved without
            // a table can be read back.
            if (width < 0 || height < 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
                BootLog().PrintW(u"brush record 0x1201 at %lld: table %d x %d refused",
                                 static_cast<long long>(file.Tell()), width, height);
                return E_FAIL;
            }
            m_width = width;
            m_height = height;
            break;
        }
        case kTagShape:
            m_walkCount = record.GetInt();
            m_strength = record.GetFloat();
            m_size = record.GetFloat();
            m_innerSize = record.GetFloat();
            m_shape = record.GetInt();
            break;
        case kTagWeights: {
            const std::int32_t count = record.GetInt();
            const std::int32_t byteLength = record.GetInt();
            if (count < 0 || count > kMaxTableCells) {
                BootLog().PrintW(u"brush record 0x1210 at %lld: %d weights refused",
                                 static_cast<long long>(file.Tell()), count);
                return E_FAIL;
            }
            // Zeroing first gives a defined weight to cells the block does not cover. With count 4
            // and a byte length of 12, only 12 of the 16 bytes may be filled; a negative length
            // counts as 0.
            m_weights.assign(static_cast<size_t>(count), 0.0f);
            // The block is taken only when it fits both the length field and
            // the table; otherwise the weights stay 0.
            const size_t capacity = std::min(static_cast<size_t>(std::max(byteLength, 0)),
                                             m_weights.size() * sizeof(float));
            record.GetBytes(m_weights.data(), capacity);
            break;
        }
        // The resize works on the flat array and does not rearrange rows: for a 10 x 10 brush with
        // 120 weights, the last 20 are cut off.
        case kTagEnd:
            // Painting walks width x height cells: a table of another length
            // (only a foreign file has one) is made to match, new cells 0.
            m_weights.resize(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), 0.0f);
            return S_OK;
        default:
            // Tag 0 is a damaged record or the file's end, which the record
            // reader and the caller report.
            if (tag != 0)
                BootLog().PrintW(u"brush record 0x%x at %lld refused", tag, static_cast<long long>(file.Tell()));
            return E_FAIL;
        }
    }
}
