// Feeds arbitrary bytes to the land's readers: as chunk records of the land
// section of a layout file (CLand::ReadChunk) and, with option bit 0, as the
// older stream's land records (CLand::ReadOlderRecords). Whatever was read
// must leave grid and maps of one size with sane values, must write back,
// and what was written must read and write again to the same bytes. The
// bytes are read from and written to memory.
//
// The first byte selects options: bit 0 also reads the bytes as the older
// stream; bit 1 rewrites each record's byte sum to match, so the reader
// sees payloads the fuzzer could not otherwise get past the check; bit 2
// reads the grids in place, as the layout file's reader does.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "core/math/byte_sum.h"
#include "fuzz/scratch_folder.h"
#include "layout/document/core/document.h"
#include "layout/document/land/land.h"

namespace {

void FixByteSums(std::vector<std::uint8_t>& bytes)
{
    std::size_t at = 0;
    while (bytes.size() - at >= 12) {
        std::uint32_t length = bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16) |
                               (static_cast<std::uint32_t>(bytes[at + 7]) << 24);
        std::size_t available = std::min<std::size_t>(length, bytes.size() - at - 12);
        std::uint32_t sum = ByteSum(bytes.data() + at + 12, available);
        for (int i = 0; i < 4; ++i)
            bytes[at + 8 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
        at += 12 + available;
    }
}

void CheckConsistent(const CLand& land)
{
    const std::size_t cells = static_cast<std::size_t>(land.GetColumns()) * static_cast<std::size_t>(land.GetRows());
    if (land.GetHeights().size() != cells)
        std::abort();
    for (int layer = 0; layer < kLandLayerCount; ++layer) {
        if (land.GetLayer(layer).patterns.size() != cells || land.GetLayer(layer).weights.size() != cells)
            std::abort();
        for (float w : land.GetLayer(layer).weights)
            if (!(w >= 0.0f && w <= 1.0f))
                std::abort();
    }
    for (float h : land.GetHeights())
        if (!(h >= -kLandHeightLimit && h <= kLandHeightLimit))
            std::abort();
    const int division = land.GetDivision();
    if (division != 1 && division != 2 && division != 4 && division != 8)
        std::abort();
    // Queries anywhere stay inside the grid.
    for (double x : {-1.0, 0.0, 19.9, 399.0, 1.0e9})
        if (!std::isfinite(land.GetHeight(x, x)))
            std::abort();
}

void ReadSection(CLand& land, const std::vector<std::uint8_t>& bytes, bool placed)
{
    CDiskFile file;
    if (file.OpenMemory(bytes.data(), bytes.size(), CDiskFile::kModeBinary) != S_OK)
        return;
    CChunkRecord record;
    if (placed)
        record.SetBlockPlacer(&land);
    while (record.Read(file) != 0)
        land.ReadChunk(record);
}

std::vector<std::uint8_t> WriteSection(const CLand& land)
{
    std::vector<std::uint8_t> bytes;
    CDiskFile out;
    if (out.CreateMemory(bytes, CDiskFile::kModeBinary) != S_OK || land.WriteChunks(out) != S_OK || out.Close() != S_OK)
        std::abort();
    return bytes;
}

LandSources FixedSources()
{
    LandSources sources;
    sources.rand = [] { return 12345; };
    sources.timerMilliseconds = [] { return 777u; };
    sources.seconds = [] { return 1.0; };
    return sources;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::UseScratchHome("kzr_fuzz_land_");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static CKZRDocument* document = [] {
        auto* d = new CKZRDocument;
        d->NewLayout();
        return d;
    }();
    const std::uint8_t options = data[0];
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if (options & 2)
        FixByteSums(bytes);
    document->SystemResources().Clear();

    CLand land;
    land.SetSources(FixedSources());
    land.Create(document, 400, 300);
    ReadSection(land, bytes, (options & 4) != 0);
    CheckConsistent(land);
    if (options & 1) {
        CDiskFile file;
        if (file.OpenMemory(bytes.data(), bytes.size(), CDiskFile::kModeBinary) == S_OK)
            land.ReadOlderRecords(file);
        CheckConsistent(land);
    }

    const std::vector<std::uint8_t> first = WriteSection(land);
    CLand again;
    again.SetSources(FixedSources());
    again.Create(document, 400, 300);
    ReadSection(again, first, (options & 4) != 0);
    CheckConsistent(again);
    if (WriteSection(again) != first)
        std::abort();
    land.AfterLoad();
    CheckConsistent(land);
    return 0;
}
