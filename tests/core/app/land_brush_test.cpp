/*
 * Checks CLandBrush, a table of weights from 0 to 1: how the shape makers fill it, how a picture
 * becomes one, how it is drawn as a 32 by 32 preview, and how it is saved and loaded as tagged
 * records. The shape and record tests compare with plain formulas or hand-built values, not with
 * the class's own output. The record builders produce the bytes that Save must write, and also let
 * a test give Load wrong counts, lengths or orders.
 */
#include "core/app/land_brush.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/image/picture.h"
#include "core/io/disk_file.h"
#include "support/chunk_bytes.h"
#include "support/file_bytes.h"

namespace {

using kzr_test::ChunkBytes;
using kzr_test::Le32;
using kzr_test::LeFloat;

// [SECTION] Shapes
TEST(LandBrushShapes, CircleWithoutHardCoreIsWeakerAtTheCentre)
{
    CLandBrush brush;
    // With cells of 10 mm, 100 mm gives a radius of 5 cells and a side of 2 * (5 + 1) = 12,
    // centred on cell 6, 6. An inner size of 0 scales the weights by 0.9.
    brush.MakeCircle(100.0f, 1.0f, 0.0f);
    ASSERT_EQ(brush.GetWidth(), 12);
    ASSERT_EQ(brush.GetHeight(), 12);
    EXPECT_FLOAT_EQ(brush.GetWeight(6, 6), 0.9f);
    EXPECT_FLOAT_EQ(brush.GetStrength(), 1.0f); // stored unscaled
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) {
            // Distance from the centre in cells. At d = 3 the expected weight is (1 - 3 / 5) * 0.9
            // = 0.36, and it falls to 0 at the radius.
            const double d = std::hypot(i - 6, j - 6);
            if (d > 5.0)
                EXPECT_EQ(brush.GetWeight(i, j), 0.0f) << i << "," << j;
            else {
                EXPECT_NEAR(brush.GetWeight(i, j), (1.0 - d / 5.0) * 0.9, 1e-5) << i << "," << j;
            }
        }
    }
}

TEST(LandBrushShapes, SizesAndStrengthsAreClamped)
{
    struct Case {
        float size, strength, inner;
        int side;
        float storedSize, storedStrength, storedInner;
    };
    // The sides fit 2 * (trunc(size / 20) + 1) for the stored size: 10 gives 2, 80 gives 10 and
    // 300 gives 32. The inner size is limited by the stored size, so 500 becomes 300. NAN must be
    // replaced by the lower limits; if it were stored, the comparisons below would fail, because
    // NAN equals nothing.
    const Case cases[] = {
        {10.0f, 1.0f, 0.0f, 2, 10.0f, 1.0f, 0.0f},        // the smallest brush
        {5.0f, 1.0f, 0.0f, 2, 10.0f, 1.0f, 0.0f},         // raised to 10 mm
        {400.0f, 2.0f, 500.0f, 32, 300.0f, 1.0f, 300.0f}, // lowered to 300 mm
        {80.0f, -1.0f, 120.0f, 10, 80.0f, 0.0f, 80.0f},   // inner at most the size
        {NAN, NAN, NAN, 2, 10.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        CLandBrush brush;
        brush.MakeSquare(c.size, c.strength, c.inner);
        EXPECT_EQ(brush.GetShape(), CLandBrush::kShapeSquare);
        EXPECT_EQ(brush.GetWidth(), c.side) << c.size;
        EXPECT_EQ(brush.GetHeight(), c.side) << c.size;
        EXPECT_EQ(brush.GetWeights().size(), static_cast<size_t>(c.side * c.side));
        EXPECT_EQ(brush.GetSize(), c.storedSize) << c.size;
        EXPECT_EQ(brush.GetStrength(), c.storedStrength) << c.size;
        EXPECT_EQ(brush.GetInnerSize(), c.storedInner) << c.size;
    }
}

TEST(LandBrushShapes, InnerEqualToSizeGivesFullStrengthInsideTheRadius)
{
    CLandBrush brush;
    brush.MakeSquare(60.0f, 0.5f, 60.0f); // half-width 4, radius 3 cells
    ASSERT_EQ(brush.GetWidth(), 8);
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            // A square measures distance along the longer axis. Index 0 is 4 away and stays empty,
            // while index 7 is 3 away and is filled, so the empty border is just the first row and
            // column.
            const int d = std::max(std::abs(i - 4), std::abs(j - 4));
            EXPECT_EQ(brush.GetWeight(i, j), d <= 3 ? 0.5f : 0.0f) << i << "," << j;
        }
    }
}

TEST(LandBrushShapes, FractalWalksStartAtTheCentreWithClampedCount)
{
    struct Case {
        int walks, stored;
    };
    for (const Case c : {Case{0, 1}, Case{40, 32}, Case{6, 6}}) {
        CLandBrush brush;
        brush.MakeFractal(120.0f, 0.75f, c.walks);
        EXPECT_EQ(brush.GetShape(), CLandBrush::kShapeFractal);
        EXPECT_EQ(brush.GetWalkCount(), c.stored);
        ASSERT_EQ(brush.GetWidth(), 14);
        EXPECT_EQ(brush.GetWeight(7, 7), 0.75f);
        // Weights do not build up along the walks: a cell holds either 0 or the full strength.
        for (float w : brush.GetWeights())
            EXPECT_TRUE(w == 0.0f || w == 0.75f);
    }
}

// [SECTION] Pictures
TEST(LandBrushPicture, GreyOfTheFirstBytePerPixel)
{
    // 24-bit rows of 3 pixels are padded to 12 bytes: the second row must be
    // read from its own start.
    const std::uint8_t rows[2][12] = {
        {255, 1, 2, 0, 3, 4, 51, 5, 6, 99, 99, 99},
        {0, 7, 8, 255, 9, 9, 102, 1, 1, 99, 99, 99},
    };
    CGPicture picture;
    ASSERT_EQ(picture.CreateFromRows(3, 2, 24, &rows[0][0], 12), S_OK);
    CLandBrush brush;
    // Gives the brush a shape, a strength and an inner size first, so the checks below show that
    // the picture replaces them.
    brush.MakeCircle(100.0f, 1.0f, 10.0f);
    ASSERT_EQ(brush.MakeFromPicture(&picture), S_OK);
    EXPECT_EQ(brush.GetShape(), CLandBrush::kShapePicture);
    EXPECT_EQ(brush.GetSize(), 30.0f);
    EXPECT_EQ(brush.GetInnerSize(), 0.0f);
    EXPECT_EQ(brush.GetStrength(), 0.0f);
    EXPECT_EQ(brush.GetWalkCount(), 0);
    ASSERT_EQ(brush.GetWidth(), 3);
    ASSERT_EQ(brush.GetHeight(), 2);
    // A weight is 1 - byte / 255, so dark means strong: 51 gives 0.8 and 102 gives 0.6. The other
    // two bytes of a pixel and the 99s in the padding must have no effect.
    const float expected[2][3] = {{0.0f, 1.0f, 0.8f}, {1.0f, 0.0f, 0.6f}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_NEAR(brush.GetWeight(y, x), expected[y][x], 1e-6) << y << "," << x;
}

TEST(LandBrushPicture, SizeLimitsAndMissingPictures)
{
    CLandBrush brush;
    brush.MakeCircle(100.0f, 1.0f, 0.0f);

    CGPicture wide;
    // One pixel over the limit of 300 on a side; the 300 by 300 picture below is accepted.
    ASSERT_EQ(wide.Create(301, 10, 32), S_OK);
    EXPECT_EQ(brush.MakeFromPicture(&wide), E_FAIL);
    CGPicture empty; // what a failed decode leaves
    EXPECT_EQ(brush.MakeFromPicture(&empty), E_FAIL);
    EXPECT_EQ(brush.GetShape(), CLandBrush::kShapeCircle); // unchanged
    EXPECT_EQ(brush.GetWidth(), 12);

    CGPicture largest;
    ASSERT_EQ(largest.Create(300, 300, 32), S_OK);
    ASSERT_EQ(brush.MakeFromPicture(&largest), S_OK);
    EXPECT_EQ(brush.GetSize(), 3000.0f);
    EXPECT_EQ(brush.GetWeight(299, 299), 1.0f); // black

    // A null picture is not an error: the brush becomes a 40 by 40 table of zeros, replacing the
    // large one.
    ASSERT_EQ(brush.MakeFromPicture(nullptr), S_OK);
    EXPECT_EQ(brush.GetWidth(), 40);
    EXPECT_EQ(brush.GetHeight(), 40);
    EXPECT_EQ(brush.GetSize(), 400.0f);
    for (float w : brush.GetWeights())
        EXPECT_EQ(w, 0.0f);
}

// [SECTION] Preview

// A picture brush whose cells are black (weight 1) where `black` says, else
// white (weight 0).
template <class Black>
CLandBrush PatternBrush(int width, int height, Black black)
{
    CGPicture picture;
    // gtest's ASSERT macros need a function that returns void, so this helper reports with EXPECT
    // and carries on.
    EXPECT_EQ(picture.Create(width, height, 8), S_OK);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.GetPixels()[y * picture.GetStride() + x] = black(x, y) ? 0 : 255;
    CLandBrush brush;
    EXPECT_EQ(brush.MakeFromPicture(&picture), S_OK);
    return brush;
}

// The grey of a preview pixel (all three colour bytes), or -1 when the
// pixel is not grey and opaque.
int PreviewGrey(const CGPicture& preview, int row, int column)
{
    // The result -1 lies outside 0 to 255, so a coloured or transparent pixel fails a comparison
    // with any expected grey.
    const std::uint8_t* p = preview.GetPixels() + row * preview.GetStride() + column * 4;
    return p[0] == p[1] && p[1] == p[2] && p[3] == 255 ? p[0] : -1;
}

TEST(LandBrushPreview, FullWeightIsBlackAndANarrowTableSitsInTheMiddle)
{
    CLandBrush brush;
    brush.MakeCircle(100.0f, 1.0f, 0.0f); // 12 x 12, centre weight 0.9
    const CGPicture preview = brush.BuildPreview();
    ASSERT_EQ(preview.GetWidth(), 32);
    ASSERT_EQ(preview.GetHeight(), 32);
    ASSERT_EQ(preview.GetBitsPerPixel(), 32);
    // The table's top-left cell lands at (32 - 12) / 2 = 10 in both directions.
    for (int row = 0; row < 32; ++row)
        for (int column = 0; column < 32; ++column) {
            const bool inside = row >= 10 && row < 22 && column >= 10 && column < 22;
            const float w = inside ? brush.GetWeight(row - 10, column - 10) : 0.0f;
            // The fraction is cut, not rounded: weight 0.9 gives 255 - 229 = 26, where rounding
            // 229.5 up would give 25.
            ASSERT_EQ(PreviewGrey(preview, row, column), 255 - static_cast<int>(255.0f * w)) << row << "," << column;
        }
    EXPECT_EQ(PreviewGrey(preview, 16, 16), 26); // 255 - trunc(229.5)

    CLandBrush solid;
    solid.MakeSquare(300.0f, 1.0f, 300.0f); // 32 x 32, full weight inside
    EXPECT_EQ(PreviewGrey(solid.BuildPreview(), 16, 16), 0);
}

TEST(LandBrushPreview, TablesAreSampledOrCutToTheGrid)
{
    struct Case {
        const char* what;
        CLandBrush brush;
        // Takes row then column, while the patterns given to PatternBrush take x then y.
        bool (*black)(int row, int column); // expected on the preview
    };
    // In the wide table, preview row 9 reads table row 18, and row 10 would read 20, which is held
    // at 19, the black one. In the tall table, preview row r reads table row r + 4: black rows 4
    // and 35 land on 0 and 31, while 36 would land on 32 and is cut.
    const Case cases[] = {
        // 64 wide: every second cell; the rows past the table's 20 repeat
        // its last row.
        {"wide and short", PatternBrush(64, 20, [](int x, int y) { return x % 4 == 0 || y == 19; }),
         [](int row, int column) { return column % 2 == 0 || row >= 10; }},
        // 10 wide and 40 tall: copied at row (32 - 40) / 2 = -4 and column
        // 11; the rows outside the picture are cut.
        {"narrow and tall", PatternBrush(10, 40, [](int, int y) { return y == 4 || y == 35 || y == 36; }),
         [](int row, int column) { return (row == 0 || row == 31) && column >= 11 && column < 21; }},
        {"no table", CLandBrush(), [](int, int) { return false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CGPicture preview = c.brush.BuildPreview();
        // Asserted before the loop because PreviewGrey reads the pixel buffer directly; a brush
        // with no table must still give a full white preview.
        ASSERT_TRUE(preview.HasPixels());
        for (int row = 0; row < 32; ++row)
            for (int column = 0; column < 32; ++column)
                ASSERT_EQ(PreviewGrey(preview, row, column), c.black(row, column) ? 0 : 255) << row << "," << column;
    }
}

// [SECTION] Records
std::string GeometryRecord(int id, int width, int height)
{
    return ChunkBytes(0x1201, Le32(id) + Le32(width) + Le32(height));
}

// The payload has its own order: walks and strength come before the size, unlike the arguments of
// MakeSquare.
std::string ShapeRecord(int walks, float strength, float size, float inner, int shape)
{
    return ChunkBytes(0x1200, Le32(walks) + LeFloat(strength) + LeFloat(size) + LeFloat(inner) + Le32(shape));
}

// The count, the length field and the block are passed separately so that a test can make them
// disagree. The block's true size is written in front of it too, which gives Load two lengths to
// compare.
std::string WeightsRecord(std::int32_t count, std::int32_t byteLength, const std::string& block)
{
    return ChunkBytes(0x1210, Le32(count) + Le32(byteLength) + Le32(static_cast<std::uint32_t>(block.size())) + block);
}

// The empty record that closes a brush; Load must fail when the file stops before it.
const std::string kEnd = ChunkBytes(0x1fff, "");

std::string Floats(std::initializer_list<float> values)
{
    std::string bytes;
    for (float v : values)
        bytes += LeFloat(v);
    return bytes;
}

TEST(LandBrushRecords, SaveWritesTheFourRecordsByteForByte)
{
    CLandBrush brush;
    brush.MakeSquare(10.0f, 1.0f, 0.0f); // 2 x 2, only the centre cell
    brush.SetId(7);
    const auto path = kzr_test::TestFile("brush.bin");
    CDiskFile file;
    ASSERT_EQ(file.Create(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    ASSERT_EQ(brush.Save(file), S_OK);
    // Closed before the comparison, so that everything written is in the file when it is read
    // back.
    ASSERT_EQ(file.Close(), S_OK);
    // A 10 mm square has radius 0, so just cell 1, 1 is filled. It is the last of the four in row
    // order, and with no inner size it holds 0.9.
    EXPECT_EQ(kzr_test::ReadFileBytes(path), GeometryRecord(7, 2, 2) + ShapeRecord(0, 1.0f, 10.0f, 0.0f, 1) +
                                                 WeightsRecord(4, 16, Floats({0.0f, 0.0f, 0.0f, 0.9f})) + kEnd);
}

struct LoadCase {
    const char* what;
    std::string bytes;
    HRESULT result;
    // Compared only when the expected result is S_OK; in the failing cases these values are not
    // looked at.
    int width, height;
    std::vector<float> weights;
};

TEST(LandBrushRecords, LoadTakesWhatItCanTrustAndRefusesTheRest)
{
    const std::string weights4 = Floats({0.25f, 0.5f, 0.75f, 1.0f});
    // Four weights need 16 bytes. A 16-byte block with a length field of 8 is ignored, while a
    // 4-byte block with a field of 16 fills just the first weight. A 1 by 2 table holds 8 bytes,
    // so a length of 400 must not serve as a copy size. Counts must be checked before they size a
    // table.
    const LoadCase cases[] = {
        {"records in another order",
         WeightsRecord(4, 16, weights4) + ShapeRecord(3, 0.5f, 40.0f, 20.0f, 2) + GeometryRecord(9, 2, 2) + kEnd,
         S_OK,
         2,
         2,
         {0.25f, 0.5f, 0.75f, 1.0f}},
        {"block longer than its length field stays 0",
         GeometryRecord(9, 2, 2) + WeightsRecord(4, 8, weights4) + kEnd,
         S_OK,
         2,
         2,
         {0, 0, 0, 0}},
        {"length field beyond the table is not written past it",
         GeometryRecord(9, 1, 2) + WeightsRecord(2, 400, std::string(400, '\x11')) + kEnd,
         S_OK,
         1,
         2,
         {0, 0}},
        {"short block fills the front",
         GeometryRecord(9, 2, 2) + WeightsRecord(4, 16, Floats({0.5f})) + kEnd,
         S_OK,
         2,
         2,
         {0.5f, 0, 0, 0}},
        {"weights of another count are fitted to the table",
         GeometryRecord(9, 1, 3) + WeightsRecord(4, 16, weights4) + kEnd,
         S_OK,
         1,
         3,
         {0.25f, 0.5f, 0.75f}},
        {"unknown record", GeometryRecord(9, 2, 2) + ChunkBytes(0x1300, Le32(1)) + kEnd, E_FAIL, 2, 2, {}},
        {"file ends inside the brush", GeometryRecord(9, 2, 2) + WeightsRecord(4, 16, weights4), E_FAIL, 2, 2, {}},
        {"a count no brush has", WeightsRecord(0x7fffffff, 16, weights4) + kEnd, E_FAIL, 0, 0, {}},
        {"a negative count", WeightsRecord(-1, 16, weights4) + kEnd, E_FAIL, 0, 0, {}},
        {"a table wider than a picture brush", GeometryRecord(9, 301, 1) + kEnd, E_FAIL, 0, 0, {}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = kzr_test::TestFile("load.bin");
        kzr_test::WriteFileBytes(path, c.bytes);
        CDiskFile file;
        ASSERT_EQ(file.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        CLandBrush brush;
        EXPECT_EQ(brush.Load(file), c.result);
        if (c.result != S_OK)
            continue;
        EXPECT_EQ(brush.GetWidth(), c.width);
        EXPECT_EQ(brush.GetHeight(), c.height);
        EXPECT_EQ(brush.GetWeights(), c.weights);
    }
}

TEST(LandBrushRecords, DamagedRecordFailsTheBrush)
{
    std::string bytes = GeometryRecord(9, 2, 2) + ShapeRecord(3, 0.5f, 40.0f, 20.0f, 2) + kEnd;
    // The low byte of id 9 becomes 8, which lowers the sum by 1 and leaves the tag and the lengths
    // intact, so nothing but the sum reveals the damage.
    bytes[12] ^= 0x01; // first payload byte of the first record: its byte sum no longer matches
    const auto path = kzr_test::TestFile("damaged.bin");
    kzr_test::WriteFileBytes(path, bytes);
    CDiskFile file;
    ASSERT_EQ(file.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    CLandBrush brush;
    EXPECT_EQ(brush.Load(file), E_FAIL);
}

TEST(LandBrushRecords, CopyKeepsEverythingAndJoinsNoList)
{
    CLandBrush original;
    original.MakeFractal(60.0f, 0.5f, 4);
    original.SetId(12);
    CLinkTree* list = nullptr;
    // Linked before it is copied: the copy must take the id and the weights but not the place in
    // the list.
    original.InsertTail(&list);
    CLandBrush copy(original);
    EXPECT_EQ(copy.GetId(), 12);
    EXPECT_EQ(copy.GetShape(), CLandBrush::kShapeFractal);
    EXPECT_EQ(copy.GetWalkCount(), 4);
    EXPECT_EQ(copy.GetSize(), 60.0f);
    EXPECT_EQ(copy.GetWeights(), original.GetWeights());
    EXPECT_EQ(copy.GetListHead(), nullptr);
    // Locals are destroyed in reverse order, so `list` goes before `original`; the brush leaves
    // the list while its head variable still exists.
    original.Unlink();
}

} // namespace
