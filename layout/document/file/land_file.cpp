// The land's section of the layout file (0x30100 .. 0x301FF) and the land
// records of the older layout stream.
//
// Everything read here is checked before it is used: a record that does not
// fit the land (a grid out of proportion to the layout, maps of another size
// than the grid, a layer outside 0..3, a division the atlases cannot have, a
// layer before its map size, blocks longer than their maps) is refused with
// a log line and the land stays consistent: grid and maps always have the
// same size.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "core/base/app_log.h"
#include "core/base/zeroed_pages.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/document/core/document.h"
#include "layout/document/land/land.h"
#include "layout/objects/base/models/layout_resources.h"
#include "platform/encoding/byte_order.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace {

// Raw pictures of earlier writers: larger is damage.
constexpr std::int32_t kMaxRawPictureSide = 8192;
// Older-stream records larger than this are damage.
constexpr std::uint32_t kMaxOlderBlock = 256u * 1024u * 1024u;

// The count of the counted block at the record's cursor; -1 when the record
// has no four bytes left.
std::int64_t PeekCount(const CChunkRecord& record)
{
    if (record.GetRemaining() < 4 || !record.GetReadData())
        return -1;
    const std::uint8_t* at = record.GetReadData() + (record.GetLength() - record.GetRemaining());
    return static_cast<std::int32_t>(LoadLE32(at));
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Sixteen at a time where the processor has the wide registers: the grids
// are checked as they arrive from the file, and at four a time the check
// cost more than the byte sum beside it.
__attribute__((target("avx2"))) bool AllInRangeWide(const float* values, std::size_t count, float low, float high)
{
    const __m256 lowest = _mm256_set1_ps(low);
    const __m256 highest = _mm256_set1_ps(high);
    __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256 a = _mm256_loadu_ps(values + i);
        const __m256 b = _mm256_loadu_ps(values + i + 8);
        // Ordered comparisons: a value that is not a number fails them.
        const __m256 inA = _mm256_and_ps(_mm256_cmp_ps(a, lowest, _CMP_GE_OQ), _mm256_cmp_ps(a, highest, _CMP_LE_OQ));
        const __m256 inB = _mm256_and_ps(_mm256_cmp_ps(b, lowest, _CMP_GE_OQ), _mm256_cmp_ps(b, highest, _CMP_LE_OQ));
        all = _mm256_and_ps(all, _mm256_and_ps(inA, inB));
    }
    bool inside = _mm256_movemask_ps(all) == 0xFF;
    _mm256_zeroupper();
    for (; i < count; ++i)
        inside &= (values[i] >= low) & (values[i] <= high);
    return inside;
}
#define KZR_LAND_RANGE_WIDE 1
#endif

// True when every value lies within [low, high] (a value that is not a
// number does not).
bool AllInRange(const float* values, std::size_t count, float low, float high)
{
#if defined(KZR_LAND_RANGE_WIDE)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        return AllInRangeWide(values, count, low, high);
#endif
    bool inside = true;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four at a time: a comparison with a value that is not a number is
    // false, so it fails the test like one out of range.
    const __m128 lowest = _mm_set1_ps(low);
    const __m128 highest = _mm_set1_ps(high);
    __m128 all = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (; i + 4 <= count; i += 4) {
        const __m128 v = _mm_loadu_ps(values + i);
        all = _mm_and_ps(all, _mm_and_ps(_mm_cmpge_ps(v, lowest), _mm_cmple_ps(v, highest)));
    }
    inside = _mm_movemask_ps(all) == 0xF;
#endif
    for (; i < count; ++i)
        inside &= (values[i] >= low) & (values[i] <= high);
    return inside;
}

// Moves `count` values from a file block into `values` and keeps them
// within the land's ranges: out of range clamped, not a number 0. The rest of
// `values` is set to 0. A block read straight into `values` is only checked,
// unless it was checked as it arrived (`checked`).
void CopyInRange(ZeroedArray<float>& values, const std::uint8_t* from, std::size_t count, float low, float high,
                 bool checked = false)
{
    count = std::min(count, values.size());
    float* to = values.data();
    if (from != reinterpret_cast<const std::uint8_t*>(to) && count > 0)
        std::memcpy(to, from, count * 4);
    std::fill(values.begin() + static_cast<std::ptrdiff_t>(count), values.end(), 0.0f);
    if (checked || AllInRange(to, count, low, high))
        return;
    for (float& v : values)
        v = std::isfinite(v) ? std::clamp(v, low, high) : (v > 0 ? high : v < 0 ? low : 0.0f);
}

// A fresh zeroed array of the same size in place of `values`; false (the
// values kept) when there is no memory for it.
bool Renew(ZeroedArray<float>& values)
{
    try {
        values = ZeroedArray<float>(values.size());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// A layer's patterns from the `count` bytes at `block`, the rest zero: the
// array read in place (`placed`) when the block is its memory.
void TakePatterns(ZeroedArray<std::uint8_t>& patterns, ZeroedArray<std::uint8_t>& placed, const std::uint8_t* block,
                  std::size_t count)
{
    if (count > 0 && block == std::as_const(placed).data()) {
        patterns = std::move(placed);
    } else if (count > 0) {
        PrepareForWriting(patterns, 0, count);
        std::memcpy(patterns.data(), block, count);
    }
    std::fill(patterns.begin() + static_cast<std::ptrdiff_t>(count), patterns.end(), std::uint8_t{0});
}

int CellsFor(double size)
{
    return static_cast<int>((size + 19.0) / kLandCell);
}

bool IsDivision(std::int32_t n)
{
    return n == 1 || n == 2 || n == 4 || n == 8;
}

} // namespace

// [SECTION] Blocks read in place

// Heights, layer weights and patterns of a grid the size of the land go from
// the file straight into the land's own arrays; everything else about their
// records is read as usual (ReadChunk checks the values, in place).
std::int64_t CLand::BlockCountOffset(std::uint32_t tag) const
{
    switch (tag) {
    case kLandHeights:
        return 12; // stride, columns, rows
    case kLandLayer:
        return 4; // layer
    default:
        return -1;
    }
}

std::uint8_t* CLand::PlaceBlock(std::uint32_t tag, const std::uint8_t* prefix, std::size_t prefixBytes,
                                std::size_t count)
{
    const std::size_t bytes = m_heights.size() * 4;
    if (count != bytes || bytes == 0)
        return nullptr;
    if (tag == kLandHeights && prefixBytes == 12) {
        const auto stride = static_cast<std::int32_t>(LoadLE32(prefix));
        const auto columns = static_cast<std::int32_t>(LoadLE32(prefix + 4));
        const auto rows = static_cast<std::int32_t>(LoadLE32(prefix + 8));
        if (columns != m_columns || rows != m_rows || static_cast<std::int64_t>(stride) != 4 * std::int64_t{columns})
            return nullptr;
        // The block replaces every value: it goes into a grid of zeros, whose
        // pages of zeros need no writing. The grid made for the layout's size
        // when the header was read is one still (the usual case on opening a
        // layout); only a grid written since is traded for a fresh one.
        if (!m_heights.IsUntouched() && !Renew(m_heights))
            return nullptr;
        m_placedLayer = -1;
        m_placedInRange = true;
        return reinterpret_cast<std::uint8_t*>(m_heights.data());
    }
    m_placedPatterns = {};
    if (tag == kLandLayer && prefixBytes == 4 && m_mapSizeRead) {
        const auto layer = static_cast<std::int32_t>(LoadLE32(prefix));
        if (layer < 0 || layer >= kLandLayerCount)
            return nullptr;
        if (!m_layers[layer].weights.IsUntouched() && !Renew(m_layers[layer].weights))
            return nullptr;
        m_placedLayer = layer;
        m_placedInRange = true;
        return reinterpret_cast<std::uint8_t*>(m_layers[layer].weights.data());
    }
    return nullptr;
}

void CLand::BlockPieceRead(std::uint32_t tag, const std::uint8_t* piece, std::size_t bytes)
{
    // The placed arrays are float arrays, so the pieces are aligned for them.
    const auto* values = reinterpret_cast<const float*>(piece);
    const bool inRange = tag == kLandHeights ? AllInRange(values, bytes / 4, -kLandHeightLimit, kLandHeightLimit)
                                             : AllInRange(values, bytes / 4, 0.0f, 1.0f);
    if (!inRange)
        m_placedInRange.store(false, std::memory_order_relaxed);
}

std::uint8_t* CLand::PlaceFollowingBlock(std::uint32_t tag, std::size_t count)
{
    // A layer's patterns follow its weights.
    if (tag != kLandLayer || m_placedLayer < 0 || count != m_heights.size())
        return nullptr;
    try {
        m_placedPatterns = ZeroedArray<std::uint8_t>(count);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return m_placedPatterns.data();
}

void CLand::BlockRefused(std::uint32_t tag)
{
    m_placedPatterns = {};
    // A damaged record leaves no stray values behind.
    if (tag == kLandHeights)
        std::fill(m_heights.begin(), m_heights.end(), 0.0f);
    else if (tag == kLandLayer && m_placedLayer >= 0)
        std::fill(m_layers[m_placedLayer].weights.begin(), m_layers[m_placedLayer].weights.end(), 0.0f);
}

// [SECTION] Writing

HRESULT CLand::WriteChunks(CDiskFile& file) const
{
    CChunkRecord record;
    auto write = [&]() { return record.Write(file) >= 0; };
    record.Begin(kLandSize);
    record.PutDouble(m_width);
    record.PutDouble(m_depth);
    record.PutInt(m_nextTextureId);
    if (!write())
        return E_FAIL;
    record.Begin(kLandModes);
    record.PutBool(m_compatMode);
    record.PutInt(m_uvAdjust ? 1 : 0);
    record.PutInt(0);
    record.PutInt(0);
    if (!write())
        return E_FAIL;
    record.Begin(kLandThrottle);
    record.PutInt(m_stationaryRate);
    record.PutInt(m_movingRate);
    record.PutDouble(m_movingInterval);
    record.PutDouble(m_stationaryInterval);
    if (!write())
        return E_FAIL;
    // Brush fields of earlier versions, always zero now, then the pattern.
    record.Begin(kLandBrushState);
    record.PutBool(false);
    record.PutBool(false);
    record.PutFloat(0.0f);
    record.PutFloat(0.0f);
    record.PutBool(false);
    record.PutFloat(0.0f);
    record.PutInt(m_currentPattern);
    if (!write())
        return E_FAIL;
    record.Begin(kLandBlocks);
    record.PutInt(m_blockColumns);
    record.PutInt(m_blockRows);
    if (!write())
        return E_FAIL;
    const std::int32_t stride = 4 * m_columns;
    record.Begin(kLandHeights);
    record.PutInt(stride);
    record.PutInt(m_columns);
    record.PutInt(m_rows);
    record.PutBytesByReference(m_heights.data(), stride * m_rows);
    if (!write())
        return E_FAIL;
    record.Begin(kLandMapSize);
    record.PutInt(m_columns);
    record.PutInt(m_rows);
    record.PutInt(m_division);
    if (!write())
        return E_FAIL;
    const auto cells = static_cast<std::int32_t>(m_heights.size());
    for (int layer = 0; layer < kLandLayerCount; ++layer) {
        record.Begin(kLandLayer);
        record.PutInt(layer);
        record.PutBytesByReference(m_layers[layer].weights.data(), cells * 4);
        record.PutBytesByReference(m_layers[layer].patterns.data(), cells);
        if (!write())
            return E_FAIL;
    }
    record.Begin(kLandEnd);
    record.PutInt(m_nextTextureId);
    return write() ? S_OK : E_FAIL;
}

// [SECTION] Reading

bool CLand::ReadChunk(CChunkRecord& record)
{
    const std::uint32_t tag = record.GetTag();
    const long long offset = static_cast<long long>(record.GetOffset());
    switch (tag) {
    case kLandSize: {
        const double width = record.GetDouble();
        const double depth = record.GetDouble();
        const std::int32_t nextId = record.GetInt();
        if (record.IsReadPastEnd() || !std::isfinite(width) || !std::isfinite(depth) || width < 0.0 || depth < 0.0 ||
            width > kLandMaxSide || depth > kLandMaxSide) {
            BootLog().Print("land: size record at %lld refused", offset);
            return true;
        }
        m_width = width;
        m_depth = depth;
        m_nextTextureId = nextId;
        return true;
    }
    case kLandModes: {
        const bool compat = record.GetBool();
        const bool uvAdjust = record.GetInt() != 0;
        if (record.IsReadPastEnd()) {
            BootLog().Print("land: mode record at %lld too short", offset);
            return true;
        }
        m_compatMode = compat;
        m_uvAdjust = uvAdjust;
        return true;
    }
    case kLandThrottle: {
        const std::int32_t stationary = record.GetInt();
        const std::int32_t moving = record.GetInt();
        const double movingInterval = record.GetDouble();
        const double stationaryInterval = record.GetDouble();
        if (record.IsReadPastEnd() || stationary <= 0 || moving <= 0 || stationary > 1000 || moving > 1000 ||
            !std::isfinite(movingInterval) || !std::isfinite(stationaryInterval)) {
            BootLog().Print("land: point rate record at %lld refused", offset);
            return true;
        }
        m_stationaryRate = stationary;
        m_movingRate = moving;
        m_movingInterval = movingInterval;
        m_stationaryInterval = stationaryInterval;
        return true;
    }
    case kLandBrushState: {
        for (int i = 0; i < 6; ++i)
            record.GetInt();
        const std::int32_t pattern = record.GetInt();
        if (!record.IsReadPastEnd())
            m_currentPattern = std::clamp(pattern, 0, 127);
        return true;
    }
    case kLandBlocks:
        return true; // the blocks follow the layout size
    case kLandHeights: {
        const std::int32_t stride = record.GetInt();
        const std::int32_t columns = record.GetInt();
        const std::int32_t rows = record.GetInt();
        // The grid's size comes from the file and decides an allocation: it
        // must be the grid of the layout's size (a sample of slack), which the
        // header has set before the land section.
        const double width = m_document ? m_document->GetWidth() : m_width;
        const double depth = m_document ? m_document->GetDepth() : m_depth;
        if (record.IsReadPastEnd() || columns <= 0 || rows <= 0 || columns > CellsFor(width) + 1 ||
            rows > CellsFor(depth) + 1 || static_cast<std::int64_t>(stride) != 4 * std::int64_t{columns}) {
            BootLog().Print("land: height grid at %lld (%d x %d, row %d bytes) does not fit a layout of %g x %g mm",
                            offset, columns, rows, stride, width, depth);
            return true;
        }
        if (columns != m_columns || rows != m_rows)
            AllocateGrid(columns, rows, true);
        const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows);
        std::size_t count = 0;
        const std::uint8_t* block = record.GetBytesInPlace(count);
        if (!block || count > bytes) {
            BootLog().Print("land: height block at %lld holds %zu bytes for %zu; heights left 0", offset,
                            block ? count : 0, bytes);
            count = 0;
        }
        const bool placed = block == reinterpret_cast<const std::uint8_t*>(m_heights.data());
        CopyInRange(m_heights, block, count / 4, -kLandHeightLimit, kLandHeightLimit, placed && m_placedInRange);
        return true;
    }
    case kLandMapSize: {
        const std::int32_t columns = record.GetInt();
        const std::int32_t rows = record.GetInt();
        const std::int32_t division = record.GetInt();
        m_mapSizeRead = false;
        if (record.IsReadPastEnd() || columns != m_columns || rows != m_rows || !IsDivision(division)) {
            BootLog().Print("land: map size at %lld (%d x %d, division %d) refused for a %d x %d grid", offset, columns,
                            rows, division, m_columns, m_rows);
            return true;
        }
        m_division = division;
        m_lastPattern = division * division - 1;
        m_mapSizeRead = true;
        return true;
    }
    case kLandLayer: {
        // Patterns read in place are the layer's only once its record is
        // taken here.
        ZeroedArray<std::uint8_t> placedPatterns = std::move(m_placedPatterns);
        const std::int32_t layer = record.GetInt();
        if (!m_mapSizeRead || record.IsReadPastEnd() || layer < 0 || layer >= kLandLayerCount) {
            BootLog().Print("land: layer record at %lld refused (layer %d%s)", offset, layer,
                            m_mapSizeRead ? "" : ", no map size before it");
            return true;
        }
        LandLayer& target = m_layers[layer];
        const std::size_t cells = m_heights.size();
        std::size_t count = 0;
        const std::uint8_t* block = record.GetBytesInPlace(count);
        if (!block || count > cells * 4) {
            BootLog().Print("land: layer %d weights at %lld: %zu bytes for %zu cells; left 0", layer, offset,
                            block ? count : 0, cells);
            count = 0;
        }
        const bool placed = block == reinterpret_cast<const std::uint8_t*>(target.weights.data());
        CopyInRange(target.weights, block, count / 4, 0.0f, 1.0f, placed && m_placedInRange);
        if (record.IsReadPastEnd()) {
            std::fill(target.patterns.begin(), target.patterns.end(), std::uint8_t{0});
            return true;
        }
        block = record.GetBytesInPlace(count);
        if (!block || count > cells) {
            BootLog().Print("land: layer %d patterns at %lld: %zu bytes for %zu cells; left 0", layer, offset,
                            block ? count : 0, cells);
            count = 0;
        }
        TakePatterns(target.patterns, placedPatterns, block, count);
        return true;
    }
    case kLandRawPicture:
        ReadRawPicture(record);
        return true;
    case kLandEnd: {
        const std::int32_t nextId = record.GetInt();
        if (!record.IsReadPastEnd())
            m_nextTextureId = nextId;
        return true;
    }
    default:
        return false;
    }
}

void CLand::ReadRawPicture(CChunkRecord& record)
{
    const long long offset = static_cast<long long>(record.GetOffset());
    const std::int32_t layer = record.GetInt();
    for (int i = 0; i < 4; ++i)
        record.GetInt();
    const std::int32_t width = record.GetInt();
    const std::int32_t height = record.GetInt();
    const std::int32_t bits = record.GetInt();
    const std::int32_t stride = record.GetInt();
    const std::int64_t count = PeekCount(record);
    const std::int64_t rowBytes = static_cast<std::int64_t>(width) * (bits / 8);
    // Every pixel must be in the block before anything is allocated.
    if (record.IsReadPastEnd() || !m_document || layer < 0 || layer >= kLandLayerCount || width <= 0 || height <= 0 ||
        width > kMaxRawPictureSide || height > kMaxRawPictureSide || (bits != 8 && bits != 24 && bits != 32) ||
        stride < rowBytes || stride > rowBytes + 3 || count < 0 || count > static_cast<std::int64_t>(height) * stride ||
        count < static_cast<std::int64_t>(height - 1) * stride + rowBytes ||
        static_cast<std::uint64_t>(count) + 4 > record.GetRemaining()) {
        BootLog().Print("land: picture record at %lld refused (layer %d, %d x %d, %d bits, row %d bytes)", offset,
                        layer, width, height, bits, stride);
        return;
    }
    const std::uint8_t* pixels = record.GetReadData() + (record.GetLength() - record.GetRemaining()) + 4;
    CGPicture picture;
    if (picture.Create(width, height, 32) != S_OK)
        return;
    const int bytesPerPixel = bits / 8;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        std::uint8_t* to = picture.GetPixels() + static_cast<std::size_t>(y) * picture.GetStride();
        for (int x = 0; x < width; ++x, from += bytesPerPixel, to += 4) {
            if (bytesPerPixel == 1) {
                to[0] = to[1] = to[2] = from[0];
                to[3] = 255;
            } else {
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
                to[3] = bytesPerPixel == 4 ? from[3] : 255;
            }
        }
    }
    std::size_t taken = 0;
    record.GetBytesInPlace(taken);
    COptionResourceList& list = m_document->SystemResources();
    DestroyItemPointer(list.FindById(kLandRawPictureId + layer));
    DestroyItemPointer(list.FindById(kLandFileId + layer));
    COptionResource* item = list.AddNew();
    if (item->CreateFromPicture(kLandRawPictureId + layer, u"landpic", picture) != S_OK)
        DestroyItemPointer(item);
}

void CLand::AfterLoad()
{
    m_mapSizeRead = false;
    LoadResourceTextures();
    if (m_compatMode)
        ConvertToK5();
    NotifyTexturesChanged();
    UpdateAll();
}

// [SECTION] The older stream

bool CLand::ReadOlderPicture(CDiskFile& file, CGPicture& picture)
{
    const std::int32_t marker = file.ReadInt();
    if (marker != 1)
        return false;
    const std::int32_t length = file.ReadInt();
    const std::int64_t left = file.GetSize() - file.Tell();
    if (length <= 0 || static_cast<std::uint32_t>(length) > kMaxOlderBlock || length > left)
        return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (file.Read(bytes.data(), bytes.size()) != 1)
        return false;
    return picture.LoadFromMemory(bytes.data(), bytes.size()) == S_OK && picture.HasPixels();
}

int CLand::ReadOlderRecords(CDiskFile& file)
{
    for (;;) {
        const std::int64_t at = file.Tell();
        const std::int64_t size = file.GetSize();
        if (size - at < 8) {
            // The records end only at their end record: a stream that stops
            // first is damaged, and the loop must not run on past it.
            BootLog().Print("land: older land records end at %lld before their end record", static_cast<long long>(at));
            return -1;
        }
        const auto tag = static_cast<std::uint32_t>(file.ReadInt());
        const auto length = static_cast<std::uint32_t>(file.ReadInt());
        const std::int64_t left = size - file.Tell();
        switch (tag) {
        case kLandOlderEnd:
            m_compatMode = true;
            return 0;
        case kLandOlderSize: {
            if (left < 8)
                return -1;
            const auto columns = static_cast<std::uint32_t>(file.ReadInt());
            const auto rows = static_cast<std::uint32_t>(file.ReadInt());
            // Only used to index what follows, and only where it lies inside
            // the grid; a size beyond any layout is damage.
            if (columns > 100000 || rows > 100000) {
                BootLog().Print("land: older grid size %u x %u refused", columns, rows);
                return -1;
            }
            m_olderColumns = static_cast<std::int32_t>(columns);
            m_olderRows = static_cast<std::int32_t>(rows);
            break;
        }
        case kLandOlderHeights:
        case kLandOlderPatterns: {
            if (left < 4)
                return -1;
            const auto n = static_cast<std::uint32_t>(file.ReadInt());
            if (n > kMaxOlderBlock || n > static_cast<std::uint64_t>(size - file.Tell())) {
                BootLog().Print("land: older record %x at %lld holds %u bytes past the file", tag,
                                static_cast<long long>(at), n);
                return -1;
            }
            std::vector<std::uint8_t> block(n);
            if (n > 0 && file.Read(block.data(), n) != 1)
                return -1;
            const std::size_t unit = tag == kLandOlderHeights ? 2 : 1;
            const std::size_t samples = block.size() / unit;
            for (std::int32_t row = 0; row < std::min(m_olderRows, m_rows); ++row) {
                for (std::int32_t column = 0; column < std::min(m_olderColumns, m_columns); ++column) {
                    const std::size_t k = static_cast<std::size_t>(row) * static_cast<std::size_t>(m_olderColumns) +
                                          static_cast<std::size_t>(column);
                    if (k >= samples)
                        break;
                    if (unit == 2) {
                        const auto raw = static_cast<std::int16_t>(LoadLE16(block.data() + 2 * k));
                        m_heights[Index(column, row)] = static_cast<float>(raw) * 0.125f;
                    } else {
                        m_layers[0].patterns[Index(column, row)] = block[k];
                    }
                }
            }
            if (tag == kLandOlderPatterns)
                SetDivision(8);
            break;
        }
        case kLandOlderPicture: {
            if (left < 8)
                return -1;
            file.ReadInt();
            file.ReadInt();
            CGPicture picture;
            if (ReadOlderPicture(file, picture)) {
                ReplaceSlot(0, picture, 1);
                if (m_document) {
                    COptionResourceList& list = m_document->SystemResources();
                    DestroyItemPointer(list.FindById(kLandRawPictureId));
                    DestroyItemPointer(list.FindById(kLandFileId));
                    COptionResource* item = list.AddNew();
                    if (item->CreateFromPicture(kLandRawPictureId, u"landpic0", picture) != S_OK)
                        DestroyItemPointer(item);
                }
                NotifyTexturesChanged();
            }
            SetUVAdjust(true);
            break;
        }
        default:
            if (length > static_cast<std::uint64_t>(left) || !file.Skip(length)) {
                BootLog().Print("land: older record %x at %lld runs past the file", tag, static_cast<long long>(at));
                return -1;
            }
            break;
        }
    }
}
