// The land's section of the layout file: the bytes of a small land written
// out by hand, a byte-identical round trip, damaged and ill-fitting records
// refused with the land left consistent, the older stream's land records,
// and a whole layout saved and opened again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/app/app_base.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "core/store/resource_package.h"
#include "layout/document/file/layout_file.h"
#include "layout/document/land/land.h"
#include "layout/document/land/land_fixture.h"
#include "support/chunk_bytes.h"
#include "support/file_bytes.h"

namespace {

using kzr_test::ChunkBytes;
using kzr_test::LandFixture;
using kzr_test::Le32;
using kzr_test::LeDouble;
using kzr_test::LeFloat;
using kzr_test::OldRecordBytes;
using kzr_test::ToU16;

// Saves the land's section to a test file and returns the file's bytes, so tests can compare what
// two lands write. The checks are EXPECT and not ASSERT because a gtest ASSERT returns without a
// value and so cannot stand in a function that returns one. After a failure here the caller still
// gets whatever bytes the file holds.
std::string WriteLand(const CLand& land, const std::string& name)
{
    const auto path = kzr_test::TestFile(name);
    CDiskFile file;
    EXPECT_EQ(file.Create(ToU16(path), CDiskFile::kModeBinary), S_OK);
    EXPECT_EQ(land.WriteChunks(file), S_OK);
    // The file is closed before it is opened again by path, so the bytes returned are what ended
    // up on disk and not what a still open handle may hold back.
    file.Close();
    return kzr_test::ReadFileBytes(path);
}

// Offers every record of the bytes to the land; the number it took. With
// `placed` its grids are read in place, as the layout file's reader does.
int FeedLand(CLand& land, const std::string& bytes, const std::string& name, bool placed = false)
{
    const auto path = kzr_test::TestFile(name);
    kzr_test::WriteFileBytes(path, bytes);
    CDiskFile file;
    EXPECT_EQ(file.Open(ToU16(path), CDiskFile::kModeBinary), S_OK);
    CChunkRecord record;
    // The placer has to be set before the first Read, because it is during Read that blocks are
    // put into the land's own grids. It must be the same land that ReadChunk is called on below,
    // since that call finishes what the placing began.
    if (placed)
        record.SetBlockPlacer(&land);
    int taken = 0;
    // The loop ends at the first record Read does not deliver, which is the end of the file or a
    // record that fails its byte sum. Records behind a damaged one are therefore not offered to
    // the land, and the count covers those before it only.
    while (record.Read(file) != 0)
        taken += land.ReadChunk(record) ? 1 : 0;
    return taken;
}

// Grid and maps always agree in size, whatever was read.
void ExpectConsistent(const CLand& land)
{
    // Both factors are widened before the multiplication, so the product is formed in size_t and
    // not in int. A failed ASSERT in this function leaves only the function itself; the calling
    // test carries on with its next statement.
    const std::size_t cells = static_cast<std::size_t>(land.GetColumns()) * static_cast<std::size_t>(land.GetRows());
    ASSERT_EQ(land.GetHeights().size(), cells);
    for (int layer = 0; layer < 4; ++layer) {
        ASSERT_EQ(land.GetLayer(layer).patterns.size(), cells);
        ASSERT_EQ(land.GetLayer(layer).weights.size(), cells);
        // Written as two comparisons joined by "and", the check also fails for NaN, since each
        // comparison with NaN is false. The heights below are checked in the same way.
        for (float w : land.GetLayer(layer).weights)
            ASSERT_TRUE(w >= 0.0f && w <= 1.0f);
    }
    for (float h : land.GetHeights())
        ASSERT_TRUE(h >= -20000.0f && h <= 20000.0f);
    const int division = land.GetDivision();
    ASSERT_TRUE(division == 1 || division == 2 || division == 4 || division == 8);
}

// A 100 x 100 mm land with every cell distinct.
void Paint(CLand& land)
{
    // The loops assume the 5 x 5 cells that 100 mm give at 20 mm a cell. Heights run from -9 (c 0,
    // r 4) to 6 (c 4, r 0) in steps a float holds exactly, so the tests may compare them bit for
    // bit.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            land.SetSample(c, r, 1.5f * c - 2.25f * r);
    for (int layer = 0; layer < 4; ++layer)
        for (std::size_t i = 0; i < 25; ++i) {
            // Weights cycle through 0, 0.25, 0.5, 0.75 and 1, shifted by one cell from layer to
            // layer, so layers mixed up in the file would show. All five are exact in a float and
            // lie within the allowed range, so reading does not change them.
            land.MutableLayer(layer).weights[i] = static_cast<float>((i + layer) % 5) / 4.0f;
            // The largest value before the mask is 24 * 3 + 3 = 75, so bit 0x80 is not reached and
            // the patterns stay within 0 to 3.
            land.MutableLayer(layer).patterns[i] = static_cast<std::uint8_t>((i * 3 + layer) & 0x83);
        }
    land.SetCurrentPattern(2);
}

// Builds the expected section independently of the writer and so fixes the order of the twelve
// records, their tags and their field widths. A change to the writer that its own reader would
// follow, and a round trip would miss, fails here.
TEST_F(LandFixture, A100mmLandIsWrittenByteForByte)
{
    Make(100, 100);
    Paint(land);
    // The id is taken from the land because this test does not set it. It is expected twice, at
    // the end of the first record and alone in the closing 0x301FF record.
    const std::int32_t nextId = land.GetNextTextureId();
    std::string heights;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            heights += LeFloat(1.5f * c - 2.25f * r);
    std::string expected = ChunkBytes(0x30100, LeDouble(100) + LeDouble(100) + Le32(nextId));
    expected += ChunkBytes(0x30130, Le32(0) + Le32(0) + Le32(0) + Le32(0));
    expected += ChunkBytes(0x30101, Le32(8) + Le32(20) + LeDouble(1.0 / 20) + LeDouble(1.0 / 8));
    expected += ChunkBytes(0x30102, std::string(24, '\0') + Le32(2));
    expected += ChunkBytes(0x30110, Le32(1) + Le32(1));
    // The heights record holds the row stride in bytes (4 * 5 = 20), columns, rows, the byte count
    // (20 * 5 = 100) and then the floats row by row, with the column running fastest.
    expected += ChunkBytes(0x30111, Le32(20) + Le32(5) + Le32(5) + Le32(100) + heights);
    // Columns, rows and the division, which is 2 for this land. The record must come before the
    // layers, because a layer that arrives before its map size is refused.
    expected += ChunkBytes(0x30113, Le32(5) + Le32(5) + Le32(2));
    for (int layer = 0; layer < 4; ++layer) {
        std::string weights, patterns;
        for (std::size_t i = 0; i < 25; ++i) {
            weights += LeFloat(static_cast<float>((i + layer) % 5) / 4.0f);
            patterns += static_cast<char>((i * 3 + layer) & 0x83);
        }
        // A layer carries two blocks, each behind its own byte count: 25 floats in 100 bytes, then
        // 25 patterns of one byte.
        expected += ChunkBytes(0x30114, Le32(layer) + Le32(100) + weights + Le32(25) + patterns);
    }
    expected += ChunkBytes(0x301FF, Le32(nextId));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary strings, as
    // EXPECT_EQ would.
    EXPECT_TRUE(WriteLand(land, "hand.bin") == expected);
}

TEST_F(LandFixture, SectionReadBackIsWrittenAgainByteForByte)
{
    Make(100, 100);
    Paint(land);
    // The hand-written section above has division 2, so 4 shows that the value comes from the file
    // and is not what a newly created land has anyway.
    land.SetDivision(4);
    const std::string first = WriteLand(land, "first.bin");

    for (bool placed : {false, true}) {
        SCOPED_TRACE(placed ? "grids read in place" : "grids copied");
        CLand other;
        other.SetSources(land.GetSources());
        other.Create(&document, 100, 100);
        // Seven records for the land as a whole, four layers and the closing record make twelve,
        // and each must be taken. The values are compared before the bytes, so a failure tells
        // whether reading or writing went wrong.
        EXPECT_EQ(FeedLand(other, first, "feed.bin", placed), 12);
        EXPECT_EQ(other.GetDivision(), 4);
        EXPECT_EQ(other.GetHeights(), land.GetHeights());
        EXPECT_EQ(other.GetLayer(2).patterns, land.GetLayer(2).patterns);
        EXPECT_EQ(other.GetLayer(2).weights, land.GetLayer(2).weights);
        EXPECT_TRUE(WriteLand(other, "second.bin") == first);
        other.Release();
    }
}

// Grids read in place skip their pages of zeros: a land that held other
// values before takes the file's zeros all the same, and the few values
// between them land where they belong.
TEST_F(LandFixture, MostlyZeroGridsReadInPlaceOverAPaintedLandMatchTheFile)
{
    document.SetLayoutSize(4000, 4000);
    Make(4000, 4000); // about 200 x 200 cells: tens of pages a grid
    const int columns = land.GetColumns(), rows = land.GetRows();
    // Sets 24 samples in 6 of the 200 rows. Rows 37 apart lie 7400 floats apart, about seven pages
    // of 4 KB, so whole pages of zeros separate them, and the shifting first column varies where a
    // value falls within its page.
    for (int r = 0; r < rows; r += 37)
        for (int c = (r * 7) % 11; c < columns; c += 53)
            land.SetSample(c, r, 0.25f * c - 0.5f * r);
    land.MutableLayer(1).weights[static_cast<std::size_t>(columns) * 100 + 3] = 0.75f;
    const std::string file = WriteLand(land, "sparse.bin");

    CLand other;
    other.SetSources(land.GetSources());
    other.Create(&document, 4000, 4000);
    // The receiving land is filled with 9 and 0.5 first. A page of zeros that was skipped but not
    // cleared would keep these values and fail the comparison below.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            other.SetSample(c, r, 9.0f);
    for (int layer = 0; layer < 4; ++layer)
        std::fill(other.MutableLayer(layer).weights.begin(), other.MutableLayer(layer).weights.end(), 0.5f);
    FeedLand(other, file, "sparse_feed.bin", true);
    EXPECT_EQ(other.GetHeights(), land.GetHeights());
    for (int layer = 0; layer < 4; ++layer)
        EXPECT_EQ(other.GetLayer(layer).weights, land.GetLayer(layer).weights) << "layer " << layer;
    EXPECT_TRUE(WriteLand(other, "sparse_again.bin") == file);
    other.Release();
}

// Opening a layout sizes the land's grids from the header and then reads the
// land section: grids never written are filled where they stand, not
// traded for fresh ones, and the result is the file's all the same. A grid
// written since it was made (read twice here) is still read whole.
TEST_F(LandFixture, GridsMadeForTheSizeAreFilledWhereTheyStand)
{
    document.SetLayoutSize(4000, 4000);
    Make(4000, 4000);
    const int columns = land.GetColumns(), rows = land.GetRows();
    for (int r = 0; r < rows; r += 13)
        for (int c = r % 7; c < columns; c += 29)
            land.SetSample(c, r, 0.5f * c - 0.25f * r);
    land.MutableLayer(0).weights[5] = 1.0f;
    land.MutableLayer(3).weights[static_cast<std::size_t>(columns) * 150 + 7] = 0.25f;
    const std::string file = WriteLand(land, "in_place.bin");

    // As on opening: the document's land at another size, then the header's.
    CLand other;
    other.SetSources(land.GetSources());
    other.Create(&document, 2000, 3000);
    // Resize gives the land new grids for the larger size. Nothing has written to them yet, which
    // is the condition for filling them where they stand.
    other.Resize(4000, 4000);
    const float* heights = other.GetHeights().data();
    const float* weights[4];
    for (int layer = 0; layer < 4; ++layer) {
        // Checked through the const GetLayer before the address is taken. MutableLayer hands out
        // the grid for writing, so using it here could end the untouched state that the test
        // depends on.
        ASSERT_TRUE(other.GetLayer(layer).weights.IsUntouched());
        weights[layer] = other.GetLayer(layer).weights.data();
    }
    ASSERT_TRUE(other.GetHeights().IsUntouched());
    FeedLand(other, file, "in_place_feed.bin", true);
    // The same address before and after means the storage was filled and not exchanged. The
    // comparison of values further down is needed as well, since an unchanged address alone would
    // also result if nothing had been read.
    EXPECT_EQ(other.GetHeights().data(), heights);
    for (int layer = 0; layer < 4; ++layer)
        EXPECT_EQ(other.GetLayer(layer).weights.data(), weights[layer]) << "layer " << layer;
    EXPECT_EQ(other.GetHeights(), land.GetHeights());
    for (int layer = 0; layer < 4; ++layer)
        EXPECT_EQ(other.GetLayer(layer).weights, land.GetLayer(layer).weights) << "layer " << layer;

    // The same section again over grids that now hold values.
    other.SetSample(1, 1, 7.0f);
    // These writes end the untouched state of two grids. The file's rows with set heights are 0,
    // 13, 26 and so on, so the 7 at column 1, row 1 has to give way to the file's value, and the
    // comparison fails if skipped zeros leave it there.
    other.MutableLayer(2).weights[9] = 0.5f;
    FeedLand(other, file, "in_place_again.bin", true);
    EXPECT_EQ(other.GetHeights(), land.GetHeights());
    for (int layer = 0; layer < 4; ++layer)
        EXPECT_EQ(other.GetLayer(layer).weights, land.GetLayer(layer).weights) << "layer " << layer;
    EXPECT_TRUE(WriteLand(other, "in_place_out.bin") == file);
    other.Release();
}

// A layer's patterns follow its weights in one record and are read in place
// too: they are the file's, and a layer record refused as damaged (after
// both its blocks were placed) leaves the patterns the land held, as a
// record read whole does.
TEST_F(LandFixture, PatternsReadInPlaceAreTheFilesAndADamagedLayerLeavesThemAsTheyWere)
{
    document.SetLayoutSize(4000, 4000);
    Make(4000, 4000); // about 200 x 200 cells: ten pages of patterns a layer
    const std::size_t cells = land.GetHeights().size();
    // The step depends on the index: 0, 1, 702, 2103, 4204, 7005, 7006 and so on, so values stand
    // both side by side and far apart. The "| 1" makes each one odd and so never zero, which sets
    // it apart from a skipped page.
    for (int layer = 0; layer < 4; ++layer)
        for (std::size_t i = 0; i < cells; i += 1 + (i % 5) * 700)
            land.MutableLayer(layer).patterns[i] = static_cast<std::uint8_t>((i * 3 + layer) | 1);
    land.MutableLayer(2).weights[17] = 0.5f;
    const std::string file = WriteLand(land, "patterns.bin");
    // The same bytes with layer 1's record damaged (its byte sum).
    std::string damaged = file;
    // Walks the records by their 12-byte header: tag, payload length and byte sum, 4 bytes each.
    // The payload follows directly, so the next header is 12 + length further on.
    for (std::size_t at = 0; at + 12 <= damaged.size();) {
        std::uint32_t tag, length, layer = 0;
        std::memcpy(&tag, damaged.data() + at, 4);
        std::memcpy(&length, damaged.data() + at + 4, 4);
        // Only a payload of at least 4 bytes has a layer number to read. For a shorter one the
        // layer stays 0 and cannot match the layer 1 searched for.
        if (length >= 4)
            std::memcpy(&layer, damaged.data() + at + 12, 4);
        // Flipping one bit of the stored sum leaves the payload and both block lengths intact. The
        // record thus reads normally up to its end and is refused only when the sum is compared,
        // by which time its blocks have been placed.
        if (tag == 0x30114 && layer == 1)
            damaged[at + 8] ^= 1;
        at += 12 + length;
    }
    ASSERT_NE(damaged, file);

    // Holds the patterns found after feeding, first index 0 for copied and 1 for placed grids. It
    // is filled anew for each source and compared once both ways of reading are done.
    std::vector<std::uint8_t> before[2][4];
    const std::string* const sources[] = {&file, &damaged};
    for (const std::string* bytes : sources) {
        for (bool placed : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (bytes == &file ? "whole" : "damaged") << (placed ? ", grids read in place" : ""));
            CLand other;
            other.SetSources(land.GetSources());
            other.Create(&document, 4000, 4000);
            // Each layer starts with a value of its own, 5 to 8, so patterns that were kept can be
            // told from patterns read and from those of another layer.
            for (int layer = 0; layer < 4; ++layer)
                std::fill(other.MutableLayer(layer).patterns.begin(), other.MutableLayer(layer).patterns.end(),
                          static_cast<std::uint8_t>(5 + layer));
            FeedLand(other, *bytes, "patterns_feed.bin", placed);
            ExpectConsistent(other);
            for (int layer = 0; layer < 4; ++layer) {
                const auto& patterns = other.GetLayer(layer).patterns;
                // Reading stops at the damaged record: the layers from it on
                // keep what they held.
                if (bytes == &file || layer < 1) {
                    EXPECT_EQ(patterns, land.GetLayer(layer).patterns) << "layer " << layer;
                } else {
                    EXPECT_TRUE(
                        std::all_of(patterns.begin(), patterns.end(), [&](std::uint8_t p) { return p == 5 + layer; }))
                        << "layer " << layer;
                }
                before[placed][layer].assign(patterns.begin(), patterns.end());
            }
            if (bytes == &file) {
                EXPECT_TRUE(WriteLand(other, "patterns_again.bin") == file);
            }
            other.Release();
        }
        // Copying and reading in place must leave the same patterns for either source, also where
        // the record was refused.
        for (int layer = 0; layer < 4; ++layer)
            EXPECT_EQ(before[0][layer], before[1][layer]) << "layer " << layer;
    }
}

TEST_F(LandFixture, EachRecordCutShortIsRefusedAndTheLandStaysConsistent)
{
    Make(100, 100);
    Paint(land);
    const std::string bytes = WriteLand(land, "whole.bin");
    // Walk the records; cut each one's payload at several places in turn.
    std::size_t at = 0;
    int records = 0;
    while (at + 12 <= bytes.size()) {
        std::uint32_t tag, length;
        std::memcpy(&tag, bytes.data() + at, 4);
        std::memcpy(&length, bytes.data() + at + 4, 4);
        const std::string payload = bytes.substr(at + 12, length);
        // The cuts fall at the start, inside the first 4-byte field, in the middle and one byte
        // before the end. For the closing record with its 4 bytes that gives 0, 3, 2 and 3.
        for (std::size_t keep :
             {std::size_t{0}, std::size_t{3}, std::size_t{length / 2}, std::size_t{length > 0 ? length - 1 : 0}}) {
            // Drops cuts that would not shorten the payload. An empty payload passes, as there is
            // nothing to cut from it, and is fed as it is.
            if (keep >= length && length > 0)
                continue;
            for (bool placed : {false, true}) {
                SCOPED_TRACE(testing::Message() << std::hex << tag << " cut to " << std::dec << keep
                                                << (placed ? ", grids read in place" : ""));
                CLand other;
                other.SetSources(land.GetSources());
                other.Create(&document, 100, 100);
                // The shortened record gets a new header that matches its shorter payload, so Read
                // delivers it and the land's own size checks have to deal with it. The records
                // around it are unchanged, so those behind it meet a land that lacks this one.
                std::string damaged = bytes.substr(0, at) + ChunkBytes(tag, payload.substr(0, keep)) +
                                      bytes.substr(at + 12 + length);
                // The number taken is not checked, because the land may take a record and still
                // refuse what it holds. What counts is that grid and maps agree afterwards.
                FeedLand(other, damaged, "cut.bin", placed);
                ExpectConsistent(other);
                other.Release();
            }
        }
        // Advances through the uncut bytes, so the original length applies and not the length of
        // the cut.
        at += 12 + length;
        ++records;
    }
    // Shows that the walk reached the end and so that each of the twelve records was cut.
    EXPECT_EQ(records, 12);
}

TEST_F(LandFixture, ValuesOutOfRangeInTheFileAreClampedHoweverTheGridIsRead)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Heights are held within -20000 to 20000 and weights within 0 to 1. Infinity goes to the
    // nearer limit, while NaN, which has none, becomes 0 in both grids.
    const float heightsIn[5] = {nan, inf, 30000.0f, -30000.0f, 7.5f};
    const float heightsOut[5] = {0.0f, 20000.0f, 20000.0f, -20000.0f, 7.5f};
    const float weightsIn[5] = {1.5f, -0.5f, nan, -inf, 0.25f};
    const float weightsOut[5] = {1.0f, 0.0f, 0.0f, 0.0f, 0.25f};
    std::string heights, weights;
    // With five columns, i % 5 is the column, so each of the five values fills one column and is
    // met in each of the five rows.
    for (int i = 0; i < 25; ++i) {
        heights += LeFloat(heightsIn[i % 5]);
        weights += LeFloat(weightsIn[i % 5]);
    }
    const std::string records = ChunkBytes(0x30111, Le32(20) + Le32(5) + Le32(5) + Le32(100) + heights) +
                                ChunkBytes(0x30113, Le32(5) + Le32(5) + Le32(2)) +
                                ChunkBytes(0x30114, Le32(1) + Le32(100) + weights + Le32(25) + std::string(25, '\1'));
    Make(100, 100);
    for (bool placed : {false, true}) {
        SCOPED_TRACE(placed ? "grids read in place" : "grids copied");
        CLand other;
        other.SetSources(land.GetSources());
        other.Create(&document, 100, 100);
        EXPECT_EQ(FeedLand(other, records, "range.bin", placed), 3);
        for (int i = 0; i < 25; ++i) {
            EXPECT_EQ(other.GetHeights()[i], heightsOut[i % 5]) << i;
            EXPECT_EQ(other.GetLayer(1).weights[i], weightsOut[i % 5]) << i;
        }
        other.Release();
    }
}

// A grid of many values checked in runs: one value out of range anywhere in
// a run, at the run's edges or in the tail after the last whole run, is
// found and clamped; its neighbours stay as read.
TEST_F(LandFixture, OneValueOutOfRangeIsFoundWhereverItLiesInALargeGrid)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int cells = 20 * 20;
    Make(400, 400);
    // The positions lie on both sides of multiples of 8 and 16. 384 is also a multiple of 32, 64
    // and 128, so with runs of such a length 384 to 399 are the tail of the 400 values; 399 is the
    // very last one.
    for (int at : {0, 7, 8, 15, 16, 31, 200, 383, 384, 399}) {
        for (bool placed : {false, true}) {
            SCOPED_TRACE(testing::Message() << "value " << at << (placed ? ", grids read in place" : ""));
            std::string heights, weights;
            for (int i = 0; i < cells; ++i) {
                heights += LeFloat(i == at ? 25000.0f : 3.0f);
                weights += LeFloat(i == at ? nan : 0.5f);
            }
            const std::string records = ChunkBytes(0x30111,
                                                   Le32(80) + Le32(20) + Le32(20) + Le32(4 * cells) + heights) +
                                        ChunkBytes(0x30113, Le32(20) + Le32(20) + Le32(2)) +
                                        ChunkBytes(0x30114, Le32(2) + Le32(4 * cells) + weights + Le32(cells) +
                                                                std::string(cells, '\1'));
            CLand other;
            other.SetSources(land.GetSources());
            other.Create(&document, 400, 400);
            // Stops the test here if the land is not 20 x 20, before the loop below indexes 400
            // cells.
            ASSERT_EQ(other.GetHeights().size(), static_cast<std::size_t>(cells));
            EXPECT_EQ(FeedLand(other, records, "one_out.bin", placed), 3);
            for (int i = 0; i < cells; ++i) {
                ASSERT_EQ(other.GetHeights()[i], i == at ? 20000.0f : 3.0f) << i;
                ASSERT_EQ(other.GetLayer(2).weights[i], i == at ? 0.0f : 0.5f) << i;
            }
            other.Release();
        }
    }
}

// A grid of a large land is read by several threads at once: a value out of
// range in any one of their parts is still found and clamped.
TEST_F(LandFixture, AValueOutOfRangeIsFoundInEveryPartOfAGridReadInParts)
{
    const int side = 2100; // 17.6 MB of heights
    const std::size_t cells = std::size_t{side} * side;
    // The smallest size that gives 2100 cells a side: 2100 * 20 - 19 = 41981, and 41981 / 20 is
    // just over 2099, which is rounded up. At 41980 there would be 2099.
    const auto size = static_cast<std::uint32_t>(side * 20 - 19);
    document.SetLayoutSize(size, size); // the grid must fit the layout
    Make(size, size);
    ASSERT_EQ(land.GetHeights().size(), cells);
    const std::vector<float> heights(cells, 3.0f), weights(cells, 0.5f);
    // Copies the floats' memory as it is, which matches the file's byte order only on a
    // little-endian machine. It avoids building a string for each of the 4.4 million values.
    const auto bytes = [](const std::vector<float>& values) {
        return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4);
    };
    const auto count = static_cast<std::uint32_t>(cells);
    const std::string heightsHead = Le32(4 * side) + Le32(side) + Le32(side) + Le32(4 * count);
    const std::string layerHead = Le32(3) + Le32(4 * count);
    // One value near the start, one just past the middle and one near the end, so that they fall
    // into different parts when the grid is divided.
    for (std::size_t bad : {std::size_t{1}, cells / 2 + 5, cells - 2}) {
        SCOPED_TRACE(bad);
        std::string heightBytes = bytes(heights), weightBytes = bytes(weights);
        const float high = -25000.0f, heavy = 2.0f;
        std::memcpy(heightBytes.data() + 4 * bad, &high, 4);
        std::memcpy(weightBytes.data() + 4 * bad, &heavy, 4);
        const std::string records = ChunkBytes(0x30111, heightsHead + heightBytes) +
                                    ChunkBytes(0x30113, Le32(side) + Le32(side) + Le32(2)) +
                                    ChunkBytes(0x30114,
                                               layerHead + weightBytes + Le32(count) + std::string(cells, '\1'));
        // The fixture's own land is fed again in each round. The clamped cell of the round before
        // must therefore return to 3 and 0.5, which the loop below checks along with the new one.
        EXPECT_EQ(FeedLand(land, records, "parts.bin", true), 3);
        std::size_t wrong = 0, firstWrong = 0;
        for (std::size_t i = 0; i < cells; ++i) {
            // Mismatches are counted, and the first index is kept because wrong++ yields 0 only
            // once. One check at the end then replaces millions of single ones.
            if (land.GetHeights()[i] != (i == bad ? -20000.0f : 3.0f) ||
                land.GetLayer(3).weights[i] != (i == bad ? 1.0f : 0.5f))
                firstWrong = wrong++ ? firstWrong : i;
        }
        EXPECT_EQ(wrong, 0u) << "first at cell " << firstWrong;
        // The patterns follow the weights in the record, so the last cell's pattern shows that the
        // second block was read to its end.
        EXPECT_EQ(land.GetLayer(3).patterns[cells - 1], 1);
    }
}

TEST_F(LandFixture, RecordsThatDoNotFitTheLandAreRefused)
{
    const std::string grid = Le32(20) + Le32(5) + Le32(5) + Le32(100) + std::string(100, '\0');
    const std::string layer2 = Le32(2) + Le32(100) + std::string(100, '\0') + Le32(25) + std::string(25, '\x05');
    // The land is 7 x 7 before each case. A refused record leaves 7 columns, and only the first
    // case brings a grid of 5. In the last case the weight block has 400 bytes where 49 cells need
    // 196: the surplus is passed over and the patterns behind it are still read.
    struct Case {
        const char* name;
        std::string records;
        int columns; // the grid after reading (5 unless refused)
        bool layer2Read;
    } cases[] = {
        {"a good grid and layer",
         ChunkBytes(0x30111, grid) + ChunkBytes(0x30113, Le32(5) + Le32(5) + Le32(2)) + ChunkBytes(0x30114, layer2), 5,
         true},
        {"row stride other than 4 x columns", ChunkBytes(0x30111, Le32(24) + Le32(5) + Le32(5) + Le32(0)), 7, false},
        {"a grid out of proportion to the land",
         ChunkBytes(0x30111, Le32(4 * 60000) + Le32(60000) + Le32(60000) + Le32(0)), 7, false},
        {"no rows", ChunkBytes(0x30111, Le32(20) + Le32(5) + Le32(0) + Le32(0)), 7, false},
        {"maps of another size than the grid",
         ChunkBytes(0x30113, Le32(6) + Le32(7) + Le32(2)) + ChunkBytes(0x30114, layer2), 7, false},
        {"a division no atlas has", ChunkBytes(0x30113, Le32(7) + Le32(7) + Le32(3)) + ChunkBytes(0x30114, layer2), 7,
         false},
        {"a layer before its map size", ChunkBytes(0x30114, layer2), 7, false},
        {"layer 4",
         ChunkBytes(0x30113, Le32(7) + Le32(7) + Le32(2)) +
             ChunkBytes(0x30114, Le32(4) + Le32(196) + std::string(196, '\0')),
         7, false},
        {"layer -1",
         ChunkBytes(0x30113, Le32(7) + Le32(7) + Le32(2)) +
             ChunkBytes(0x30114, Le32(0xFFFFFFFF) + Le32(196) + std::string(196, '\0')),
         7, false},
        {"a weight block longer than the map",
         ChunkBytes(0x30113, Le32(7) + Le32(7) + Le32(2)) +
             ChunkBytes(0x30114, Le32(2) + Le32(400) + std::string(400, '\x7f') + Le32(49) + std::string(49, '\x05')),
         7, true},
    };
    for (const Case& c : cases)
        for (bool placed : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (placed ? ", grids read in place" : ""));
            CLand other;
            other.SetSources(land.GetSources());
            // 140 mm at 20 mm a cell give 7 x 7 cells, a size that differs from the 5 x 5 of the
            // records, so the column count alone tells whether a grid was accepted.
            other.Create(&document, 140, 140);
            for (std::size_t i = 0; i < other.GetHeights().size(); ++i)
                other.SetSample(static_cast<int>(i % 7), static_cast<int>(i / 7), 4.0f);
            std::fill(other.MutableLayer(2).patterns.begin(), other.MutableLayer(2).patterns.end(), std::uint8_t{1});
            const std::uint8_t before = other.GetLayer(2).patterns[0];
            EXPECT_GT(FeedLand(other, c.records, "bad.bin", placed), 0) << "the land's records are taken, even refused";
            // This matters most for the last case, whose weight bytes 0x7f form floats of about
            // 3.4e38. They pass only if they were clamped to 1.
            ExpectConsistent(other);
            EXPECT_EQ(other.GetColumns(), c.columns);
            if (c.layer2Read)
                EXPECT_EQ(other.GetLayer(2).patterns[0], 5);
            else
                EXPECT_EQ(other.GetLayer(2).patterns[0], before);
            other.Release();
        }
}

TEST_F(LandFixture, RawPicturesOfEarlierWritersAreBoundedBeforeAnythingIsMade)
{
    Make(100, 100);
    auto picture = [](std::int32_t layer, std::int32_t w, std::int32_t h, std::int32_t bits, std::int32_t stride,
                      std::uint32_t count) {
        // The record holds the layer, 16 further bytes, width, height, bits, row stride and byte
        // count, then that many bytes of picture data.
        return ChunkBytes(0x30120, Le32(layer) + std::string(16, '\0') + Le32(w) + Le32(h) + Le32(bits) + Le32(stride) +
                                       Le32(count) + std::string(count, '\x40'));
    };
    // The accepted picture needs 2 * 3 = 6 bytes a row, has a stride of 8 and so 2 * 8 = 16 bytes.
    // The others change one point each: a stride of 4 is below 6, and 9 or 17 bytes are not 16.
    // The huge one claims 100000 * 400000 bytes, which does not fit in 32 bits.
    struct Case {
        const char* name;
        std::string record;
        bool kept;
    } cases[] = {
        {"2 x 2, 24 bits, rows of 8", picture(1, 2, 2, 24, 8, 16), true},
        {"layer 4", picture(4, 2, 2, 24, 8, 16), false},
        {"rows shorter than the pixels", picture(1, 2, 2, 24, 4, 16), false},
        {"fewer bytes than the rows", picture(1, 2, 2, 24, 8, 9), false},
        {"more bytes than height x stride", picture(1, 2, 2, 24, 8, 17), false},
        {"16 bits", picture(1, 2, 2, 16, 4, 8), false},
        {"a huge picture", picture(1, 100000, 100000, 32, 400000, 16), false},
        {"a count past the record",
         ChunkBytes(0x30120, Le32(1) + std::string(16, '\0') + Le32(2) + Le32(2) + Le32(24) + Le32(8) + Le32(1000000)),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before each case, so that an item found afterwards was made by this record and
        // not by the accepted one before it.
        document.SystemResources().Clear();
        // The land takes the record as its own whether or not it keeps the picture, so the count
        // is 1 in each case.
        EXPECT_EQ(FeedLand(land, c.record, "picture.bin"), 1);
        const COptionResource* item = document.SystemResources().FindById(301);
        EXPECT_EQ(item != nullptr, c.kept);
        if (item) {
            EXPECT_EQ(item->name, u"landpic");
            EXPECT_EQ(item->kind, kResourceTexture);
            EXPECT_EQ(item->width, 2);
        }
    }
}

// [SECTION] The older stream

std::int32_t ReadOlder(CLand& land, const std::string& bytes)
{
    // Hands the whole file to the land, which walks the older records itself, unlike FeedLand,
    // where the caller reads them one at a time. The result is 0 on success and negative on
    // failure.
    const auto path = kzr_test::TestFile("older.bin");
    kzr_test::WriteFileBytes(path, bytes);
    CDiskFile file;
    EXPECT_EQ(file.Open(ToU16(path), CDiskFile::kModeBinary), S_OK);
    return land.ReadOlderRecords(file);
}

TEST_F(LandFixture, OlderLandRecordsFillTheGridWhereTheyFit)
{
    Make(100, 100);
    std::string heights;
    for (int i = 0; i < 6 * 2; ++i)
        heights += std::string("\xb0\xff", 2); // -80: -10 mm
    std::string patterns(12, '\x2a');
    // Some tags also occur in the present section but hold other things here: 0x30110 carries the
    // patterns and 0x30102 ends the stream. The unknown 0x39999 shows that such a record is passed
    // over by its length.
    const std::string stream = OldRecordBytes(0x30103, Le32(6) + Le32(2)) +
                               OldRecordBytes(0x30104, Le32(24) + heights) +
                               OldRecordBytes(0x30110, Le32(12) + patterns) + OldRecordBytes(0x39999, "skipped") +
                               OldRecordBytes(0x30102, "");
    EXPECT_EQ(ReadOlder(land, stream), 0);
    // The heights are 16-bit little-endian values in eighths of a millimetre: b0 ff is -80, and
    // -80 / 8 = -10. The older grid of 6 x 2 is laid over one of 5 x 5, so its sixth column falls
    // away and column 4, row 1 is the last cell filled.
    EXPECT_FLOAT_EQ(land.GetSample(4, 1), -10.0f);
    EXPECT_FLOAT_EQ(land.GetSample(0, 2), 0.0f) << "the older grid has two rows";
    EXPECT_EQ(land.GetLayer(0).patterns[1 * 5 + 4], 0x2a);
    // Reading the older records also switches the land to the mode and division that EnterK5Mode
    // sets.
    EXPECT_EQ(land.GetDivision(), 8);
    EXPECT_TRUE(land.GetK5Mode());
}

TEST_F(LandFixture, OlderLandRecordsEndingEarlyOrOverrunningAreRefused)
{
    Make(100, 100);
    const std::string cases[] = {
        OldRecordBytes(0x30103, Le32(6) + Le32(2)),                                  // no end record
        OldRecordBytes(0x30104, Le32(1000) + "short") + OldRecordBytes(0x30102, ""), // block past the file
        OldRecordBytes(0x39999, "").substr(0, 4) + Le32(0xFFFFFFF0),                 // length past the file
        OldRecordBytes(0x30103, Le32(0x7FFFFFFF) + Le32(0x7FFFFFFF)) + OldRecordBytes(0x30102, ""),
        std::string("\x03\x01", 2),
    };
    // The same land goes through all the streams without being made again, so it must be
    // consistent after each refusal and ready for the next. The sizes of 0x7FFFFFFF are there
    // because their product overflows 32 bits.
    for (const std::string& stream : cases) {
        EXPECT_LT(ReadOlder(land, stream), 0);
        ExpectConsistent(land);
    }
}

// [SECTION] Whole layouts

// The program's resource package for the length of a test.
class PackageScope {
public:
    // A gtest ASSERT cannot be used in a constructor, so the result is kept in a flag that each
    // test asserts itself.
    PackageScope() { loaded = CAppBase::Get()->GetResource()->Load(u"kzrqj_r100", false, nullptr) == S_OK; }
    // Runs also when an ASSERT leaves the test early. The tests declare the scope before their
    // documents, and since locals are destroyed in reverse order, the package outlives them; keep
    // that order.
    ~PackageScope() { CAppBase::Get()->GetResource()->Destruct(); }
    bool loaded = false;
};

TEST(LandLayout, SavedLandOpensTheSameAndANewLayoutKeepsItsBaseTextures)
{
    PackageScope package;
    ASSERT_TRUE(package.loaded);
    CKZRDocument document;
    document.NewLayout();
    for (int layer = 0; layer < 4; ++layer) {
        const COptionResource* item = document.SystemResources().FindById(1300 + layer);
        ASSERT_NE(item, nullptr) << layer;
        EXPECT_EQ(item->name, u"landjpg" + std::u16string(1, static_cast<char16_t>(u'0' + layer)));
        EXPECT_EQ(item->kind, kResourcePng);
        EXPECT_TRUE(document.Land().GetSlot(layer).present);
    }
    document.SetLayoutSize(1000, 800);
    CLand& land = document.Land();
    // With cells of 20 mm, column 10 and row 12 lie at 200 and 240 mm, which is where
    // GetLandHeight looks after opening.
    land.SetSample(10, 12, 42.5f);
    land.MutableLayer(3).weights[7] = 0.75f;
    const auto path = kzr_test::TestFile("land.kzrqj");
    ASSERT_EQ(SaveLayoutFile(document, ToU16(path)), S_OK);

    CKZRDocument opened;
    // Each test here calls ResetForLoad on a new document before opening a file into it.
    opened.ResetForLoad();
    ASSERT_EQ(OpenLayoutFile(opened, ToU16(path)), kLayoutOpenOk);
    EXPECT_EQ(opened.Land().GetColumns(), 50);
    EXPECT_EQ(opened.Land().GetRows(), 40);
    EXPECT_FLOAT_EQ(opened.GetLandHeight(200, 240), 42.5f);
    EXPECT_EQ(opened.Land().GetLayer(3).weights, land.GetLayer(3).weights);
    EXPECT_EQ(opened.Land().GetLayer(0).patterns, land.GetLayer(0).patterns);
    for (int layer = 0; layer < 4; ++layer) {
        EXPECT_NE(opened.SystemResources().FindById(1300 + layer), nullptr) << layer;
        EXPECT_EQ(opened.Land().GetSlot(layer).picture.GetWidth(), land.GetSlot(layer).picture.GetWidth());
    }
}

TEST(LandLayout, ALayoutWithoutTheLandsGridsOpensWithTheGridsOfANewLandOfItsSize)
{
    // Large enough that the grids take blocks of their own.
    const std::uint32_t width = 16000, depth = 14000;
    // All three documents get the same fixed timer value, so whatever a new land derives from the
    // time is equal in the opened and the fresh one and the grids can be compared exactly.
    LandSources fixed;
    fixed.timerMilliseconds = [] { return 77u; };
    CKZRDocument document;
    // Set before NewLayout, and on the others before ResetForLoad, so that the fixed value is in
    // force when the land is made.
    document.Land().SetSources(fixed);
    document.NewLayout();
    document.SetLayoutSize(width, depth);
    CLand& land = document.Land();
    land.SetSample(10, 12, 42.5f);
    land.MutableLayer(2).weights[7] = 0.75f;
    land.MutableLayer(1).patterns[9] = 3;
    const auto path = kzr_test::TestFile("land_grids.kzrqj");
    ASSERT_EQ(SaveLayoutFile(document, ToU16(path)), S_OK);
    const std::string bytes = kzr_test::ReadFileBytes(path);
    // Assembles the number from single bytes, so the position needs no alignment. The cast to
    // unsigned char keeps bytes from 0x80 up from being sign-extended into the higher bits.
    auto le32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        return v;
    };
    // The first 8 bytes of the layout file come before the first record and are copied unchanged,
    // so the walk starts behind them.
    std::string cut = bytes.substr(0, 8);
    int dropped = 0;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t tag = le32(at), length = le32(at + 4);
        if (tag == kLandHeights || tag == kLandMapSize || tag == kLandLayer)
            ++dropped;
        else
            cut.append(bytes, at, 12 + length);
        at += 12 + length;
    }
    // One heights record, one map size and four layers. Any other number would mean that the walk
    // lost its place or that the file is built differently, and the rest would prove nothing.
    ASSERT_EQ(dropped, 6);
    kzr_test::WriteFileBytes(path, cut);

    CKZRDocument opened;
    opened.Land().SetSources(fixed);
    opened.ResetForLoad();
    ASSERT_EQ(OpenLayoutFile(opened, ToU16(path)), kLayoutOpenOk);
    CKZRDocument fresh;
    fresh.Land().SetSources(fixed);
    fresh.ResetForLoad();
    // Without the land's grids in the file, an opened land should equal one that was only reset
    // and given its size. That is what this document provides for comparison.
    fresh.SetLayoutSize(width, depth);
    ASSERT_EQ(opened.Land().GetColumns(), 800);
    ASSERT_EQ(opened.Land().GetRows(), 700);
    EXPECT_TRUE(opened.Land().GetHeights() == fresh.Land().GetHeights());
    EXPECT_EQ(opened.Land().GetSample(10, 12), 0.0f);
    for (int layer = 0; layer < 4; ++layer) {
        SCOPED_TRACE(layer);
        EXPECT_TRUE(opened.Land().GetLayer(layer).weights == fresh.Land().GetLayer(layer).weights);
        EXPECT_TRUE(opened.Land().GetLayer(layer).patterns == fresh.Land().GetLayer(layer).patterns);
    }
    // The values set before saving must be gone, which shows that they came from the dropped
    // records alone.
    EXPECT_EQ(opened.Land().GetLayer(2).weights[7], 0.0f);
}

TEST(LandLayout, ALoadedTextureFileReplacesTheLayersItemsAndANonImageChangesNothing)
{
    PackageScope package;
    ASSERT_TRUE(package.loaded);
    CKZRDocument document;
    document.NewLayout();
    CLand& land = document.Land();
    // A PNG of the package stands for the user's file.
    std::uint64_t size = 0;
    // The pointer leads into the loaded package and is used only while the package scope is alive.
    // The size is filled in by the call and checked later against the stored item.
    const std::uint8_t* png = CAppBase::Get()->GetResource()->GetData(u"LAND_K5MASK", &size);
    ASSERT_NE(png, nullptr);
    const auto picture = kzr_test::TestFile("mine.png");
    kzr_test::WriteFileBytes(picture, std::string(reinterpret_cast<const char*>(png), size));
    const auto text = kzr_test::TestFile("notes.png");
    kzr_test::WriteFileBytes(text, std::string("not a picture at all"));

    // The text file has the ending .png, so it is the content that decides. It is tried first,
    // while the layer still has its base texture, so that name and width can show that nothing was
    // replaced.
    EXPECT_EQ(land.LoadLayerTextureFile(2, ToU16(text)), E_FAIL);
    const COptionResource* kept = document.SystemResources().FindById(1302);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->name, u"landjpg2");
    EXPECT_EQ(land.GetSlot(2).picture.GetWidth(), 256);

    EXPECT_EQ(land.LoadLayerTextureFile(2, ToU16(picture)), S_OK);
    // Looked up again because loading replaces the layer's item, so the pointer taken before
    // should not be used any more. The new name has no digit, which tells a loaded texture from
    // the base texture landjpg2.
    const COptionResource* item = document.SystemResources().FindById(1302);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->name, u"landjpg");
    EXPECT_EQ(item->data.size(), size);
    EXPECT_EQ(land.GetSlot(2).picture.GetWidth(), 512);
    EXPECT_EQ(land.GetSlot(2).textureId, 100);

    const auto path = kzr_test::TestFile("texture.kzrqj");
    ASSERT_EQ(SaveLayoutFile(document, ToU16(path)), S_OK);
    CKZRDocument opened;
    opened.ResetForLoad();
    ASSERT_EQ(OpenLayoutFile(opened, ToU16(path)), kLayoutOpenOk);
    // The base texture is 256 wide and the loaded one 512, so the width shows that the layer's own
    // texture came back from the file.
    EXPECT_EQ(opened.Land().GetSlot(2).picture.GetWidth(), 512);
    EXPECT_EQ(opened.SystemResources().FindById(1302)->name, u"landjpg");
}

TEST(LandLayout, CompatibilityModeReopensWithItsAtlasDivisionAndSlots)
{
    PackageScope package;
    ASSERT_TRUE(package.loaded);
    CKZRDocument document;
    document.NewLayout();
    CLand& land = document.Land();
    land.EnterK5Mode();
    EXPECT_TRUE(land.GetK5Mode());
    EXPECT_EQ(land.GetDivision(), 8);
    EXPECT_TRUE(land.GetUVAdjust());
    // This setting belongs to the program and not to the document, so entering the mode has an
    // effect beyond this layout.
    EXPECT_FLOAT_EQ(CAppBase::Get()->Settings().brushTexPower, 1.0f);
    EXPECT_EQ(document.SystemResources().FindById(1300)->name, u"landjpg");
    const auto path = kzr_test::TestFile("compat.kzrqj");
    ASSERT_EQ(SaveLayoutFile(document, ToU16(path)), S_OK);

    CKZRDocument opened;
    opened.ResetForLoad();
    ASSERT_EQ(OpenLayoutFile(opened, ToU16(path)), kLayoutOpenOk);
    CLand& reopened = opened.Land();
    EXPECT_TRUE(reopened.GetK5Mode());
    EXPECT_EQ(reopened.GetDivision(), 8);
    EXPECT_EQ(reopened.GetSlot(0).picture.GetWidth(), 512);
    // These slots must have their pictures again after opening, not just the layer slot checked
    // above. Slot 6 is checked only for being present.
    for (int slot : {4, 5, 7})
        EXPECT_EQ(reopened.GetSlot(slot).picture.GetWidth(), 512) << slot;
    EXPECT_TRUE(reopened.GetSlot(6).present) << "the mask";
    // Layer 2 is derived again from layer 0.
    for (float w : reopened.GetLayer(2).weights)
        ASSERT_EQ(w, 1.0f);

    // Leaves the mode again: the division returns to 2 and the item of layer 0 to the base
    // texture's name, with its digit.
    reopened.ResetTextures();
    EXPECT_FALSE(reopened.GetK5Mode());
    EXPECT_EQ(reopened.GetDivision(), 2);
    EXPECT_EQ(opened.SystemResources().FindById(1300)->name, u"landjpg0");
}

} // namespace
