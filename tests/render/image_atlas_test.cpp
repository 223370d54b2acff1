/*
 * Checks how CXImageAtlas packs named pictures into one page and how sprites draw from it.
 * ParseJson reads the page size and cells, LoadCells takes each cell's PNG from a resource package
 * and copies it into the page with its edges spread into the padding, and CreateTexture makes the
 * texture the sprites sample, so the calls come in that order. The red4 and corner pictures have a
 * red first column and are blue elsewhere, which shows which edge a padding pixel came from.
 */
#include "render/image_atlas.h"

#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "core/io/file_paths.h"
#include "core/store/resource_package.h"
#include "platform/encoding/utf.h"
#include "platform/paint/bitmap.h"
#include "render/shader_source.h"
#include "render/sprite2d.h"
#include "render/texture.h"
#include "render_fixture.h"

using kzr_test::Rgba;

namespace {

struct Colour {
    std::uint8_t r, g, b, a;
};

// PNG bytes of a width x height image whose first column is `first` and the
// rest `rest`.
std::vector<std::uint8_t> MakePng(int width, int height, Colour first, Colour rest)
{
    platform::Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Colour c = x == 0 ? first : rest;
            std::uint8_t* p = bitmap.Bits() + y * bitmap.Stride() + x * 4;
            p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
        }
    const std::u16string path = platform::Utf8ToUtf16(std::string(std::getenv("HOME")) + "/atlas_cell.png");
    // ASSERT needs a void function, so a failure here is only recorded and the bytes may come back
    // empty.
    EXPECT_EQ(bitmap.SavePng(path), 0);
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(LoadFileBytes(path.c_str(), bytes));
    return bytes;
}

void AddEntry(CAResource& package, const char16_t* name, const std::vector<std::uint8_t>& bytes)
{
    static int number = 1;
    ResEntry* entry = package.AddEntry(number++);
    std::u16string text(name);
    // Only the characters are copied, without a terminator, so names must stay shorter than the
    // entry's field.
    std::copy(text.begin(), text.end(), entry->name);
    entry->size = bytes.size();
    entry->data = std::make_unique<std::uint8_t[]>(bytes.size());
    std::memcpy(entry->data.get(), bytes.data(), bytes.size());
}

const Colour kRed{255, 0, 0, 255};
const Colour kBlue{0, 0, 255, 255};
const Colour kGreen{0, 255, 0, 255};

const char* kDescription = R"({"PNG": {"pagedx": 32, "pagedy": 32, "padding": 2, "data": [
    {"pngname": "red4", "x": 10, "y": 10, "dx": 4, "dy": 4},
    {"pngname": "", "x": 0, "y": 0, "dx": 1, "dy": 1},
    {"pngname": "green", "x": 24, "y": 2, "dx": 3, "dy": 2, "type": 3.7}]}})";

Rgba PagePixel(const CGPicture& page, int x, int y)
{
    const std::uint8_t* p = page.GetPixels() + y * page.GetStride() + x * 4;
    // The page may hold red or blue first; both are brought to RGBA so that the expectations do
    // not depend on it.
    return page.GetRGBOrder() == 1 ? Rgba{p[0], p[1], p[2], p[3]} : Rgba{p[2], p[1], p[0], p[3]};
}

TEST(XImageAtlas, DescriptionReadsNumbersAsIntsAndSkipsUnnamedCells)
{
    CXImageAtlas atlas;
    // Numbers are cut to ints (2.9 becomes 2, 3.7 becomes 3), true reads as 1, a missing type is 1
    // and missing padding 0. The unnamed cell takes no index, so b is cell 1.
    ASSERT_TRUE(atlas.ParseJson(R"({"PNG": {"pagedx": 0, "pagedy": 8, "data": [
        {"pngname": "a", "x": true, "y": 2.9, "dx": 4, "dy": 5},
        {"pngname": "", "x": 0, "y": 0, "dx": 1, "dy": 1},
        {"pngname": "b", "x": 1, "y": 2, "dx": 3, "dy": 4, "type": 3.7}]}})"));
    EXPECT_EQ(atlas.GetPadding(), 0);
    ASSERT_EQ(atlas.GetCells().size(), 2u);
    EXPECT_EQ(atlas.GetCells()[0].x, 1);
    EXPECT_EQ(atlas.GetCells()[0].y, 2);
    EXPECT_EQ(atlas.GetCells()[0].type, 1);
    EXPECT_EQ(atlas.GetCells()[1].type, 3);
    EXPECT_EQ(atlas.FindCell("b"), 1);
    EXPECT_EQ(atlas.FindCell("B"), -1);
    int x = -7, y = -7, dx = -7, dy = -7;
    atlas.GetCellRect(-1, x, y, dx, dy);
    atlas.GetCellRect(2, x, y, dx, dy);
    EXPECT_EQ(x, -7);
    atlas.GetCellRect(1, x, y, dx, dy);
    EXPECT_EQ(dy, 4);
    // Without a page nothing can be composed.
    EXPECT_EQ(atlas.GetPage(), nullptr);
    CAResource package;
    // Cells without a page to hold them make loading fail; with no cells, as in the empty atlas
    // below, the result is true.
    EXPECT_FALSE(atlas.LoadCells(package));
    EXPECT_FALSE(atlas.CreateTexture(nullptr));
    CXImageAtlas empty;
    ASSERT_TRUE(empty.ParseJson(R"({"PNG": {"pagedx": 0, "pagedy": 0, "data": []}})"));
    EXPECT_TRUE(empty.LoadCells(package));
}

TEST(XImageAtlas, DescriptionErrorsAreTheJsonLibrarysExceptions)
{
    CXImageAtlas atlas;
    // Keys are case-sensitive: valid JSON without PNG gives false, while broken text and wrong
    // value types throw, so a caller has to handle both.
    EXPECT_FALSE(atlas.ParseJson(R"({"png": {}})"));
    EXPECT_THROW(atlas.ParseJson("{"), nlohmann::json::parse_error);
    EXPECT_THROW(atlas.ParseJson(R"({"PNG": {"pagedx": 1, "pagedy": 1, "data": [{"pngname": 5}]}})"),
                 nlohmann::json::type_error);
    EXPECT_THROW(atlas.ParseJson(R"({"PNG": 3})"), nlohmann::json::type_error);
}

TEST(XImageAtlas, CellsAreCopiedWithTheirEdgesBledIntoThePadding)
{
    CAResource package;
    AddEntry(package, u"red4", MakePng(4, 4, kRed, kBlue));
    CXImageAtlas atlas;
    ASSERT_TRUE(atlas.ParseJson(kDescription));
    // The missing picture makes the result false, yet red4 is still copied, as the checks below
    // show.
    EXPECT_FALSE(atlas.LoadCells(package)); // "green" is missing
    const CGPicture& page = *atlas.GetPage();
    // Padding 2 repeats the cell's outer columns: 8 and 9 copy column 10, which is red, and 14 and
    // 15 copy column 13, which is blue.
    for (int y = 10; y < 14; ++y) {
        EXPECT_EQ(PagePixel(page, 8, y), (Rgba{255, 0, 0, 255})) << y;
        EXPECT_EQ(PagePixel(page, 9, y), (Rgba{255, 0, 0, 255})) << y;
        EXPECT_EQ(PagePixel(page, 15, y), (Rgba{0, 0, 255, 255})) << y;
    }
    // Above and below, each column repeats its nearest cell pixel. The corners of the padding stay
    // clear, and nothing reaches past it to x = 7.
    EXPECT_EQ(PagePixel(page, 11, 8), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(PagePixel(page, 10, 15), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(PagePixel(page, 8, 8), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(PagePixel(page, 9, 9), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(PagePixel(page, 7, 11), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(PagePixel(page, 25, 3), (Rgba{0, 0, 0, 0})); // the missing cell stays clear
    EXPECT_FALSE(atlas.GetCells()[0].png.empty());
}

// A cell's bleed that would fall outside the page is clipped.
TEST(XImageAtlas, BleedAtThePageEdgeStaysInsideThePage)
{
    CAResource package;
    AddEntry(package, u"corner", MakePng(3, 3, kRed, kBlue));
    CXImageAtlas atlas;
    // The cell covers x 0 to 2 and y 1 to 3 of a 4 x 4 page, so of the three bleed columns on its
    // right only x = 3 exists.
    ASSERT_TRUE(atlas.ParseJson(R"({"PNG": {"pagedx": 4, "pagedy": 4, "padding": 3, "data": [
        {"pngname": "corner", "x": 0, "y": 1, "dx": 3, "dy": 3}]}})"));
    EXPECT_TRUE(atlas.LoadCells(package));
    EXPECT_EQ(PagePixel(*atlas.GetPage(), 0, 1), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(PagePixel(*atlas.GetPage(), 3, 3), (Rgba{0, 0, 255, 255}));
}

class ImageAtlasDrawTest : public kzr_test::RenderTest {
protected:
    void TearDown() override
    {
        // Everything made on the device goes before the base class tears down. The reset frees the
        // object this reference names, so nothing may use it afterwards.
        sprites.Release();
        spritesOwner.reset();
        shader.Release();
        atlas.Clear();
        RenderTest::TearDown();
    }

    CXImageAtlas atlas;
    CXSprite2DShader shader;
    // Made and dropped while the device lives.
    std::unique_ptr<CXSprite2D> spritesOwner = std::make_unique<CXSprite2D>();
    // Declared after spritesOwner because members are initialised in order and this dereferences
    // it.
    CXSprite2D& sprites = *spritesOwner;
};

TEST_F(ImageAtlasDrawTest, SpritesSampleTheNamedCells)
{
    CAResource package;
    AddEntry(package, u"red4", MakePng(4, 4, kRed, kBlue));
    AddEntry(package, u"green", MakePng(3, 2, kGreen, kGreen));
    ASSERT_TRUE(atlas.ParseJson(kDescription));
    ASSERT_TRUE(atlas.LoadCells(package));
    ASSERT_TRUE(atlas.CreateTexture(device.get()));
    std::string vs, ps;
    ASSERT_TRUE(FindShaderSource(u"SPRITE_VSH", vs));
    ASSERT_TRUE(FindShaderSource(u"SPRITE_PSH", ps));
    ASSERT_EQ(shader.Init(device.get(), 0, vs.data(), vs.size(), ps.data(), ps.size()), S_OK);
    ASSERT_EQ(sprites.Create(device.get(), 8), S_OK);
    sprites.SetAtlas(&atlas);
    EXPECT_EQ(sprites.GetTextureWidth(), 32.0f);
    sprites.AddCell("green", 0, 0, nullptr);
    sprites.AddCell("red4", 10, 20, nullptr);
    sprites.AddCell("missing", 30, 30, nullptr);
    sprites.AddCellTransformed("red4", 40, 40, 8, 8, 0, 1, nullptr); // the cell stretched twice
    EXPECT_EQ(sprites.GetCount(), 3);

    ASSERT_EQ(device->BeginFrame(), S_OK);
    device->SetDepthState(4);
    ASSERT_EQ(shader.SetViewSize(kWidth, kHeight), S_OK);
    atlas.GetTexture()->Set(0);
    sprites.Commit();
    sprites.Draw();
    Gpu().Finish();
    auto at = [&](int x, int y) { return PixelOf(device->GetBackBuffer(), x, y); };
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 255, 0, 255}, black{0, 0, 0, 255};
    // The quad covers just the 3 x 2 cell, so the green bled around it in the page must not appear
    // at x = 3 or y = 2.
    EXPECT_EQ(at(0, 0), green);
    EXPECT_EQ(at(2, 1), green);
    EXPECT_EQ(at(3, 0), black);
    EXPECT_EQ(at(0, 2), black);
    for (int y = 20; y < 24; ++y) {
        EXPECT_EQ(at(10, y), red) << y;
        EXPECT_EQ(at(13, y), blue) << y;
        EXPECT_EQ(at(14, y), black) << y;
    }
    // At double size each cell pixel is two wide: red fills x 40 and 41, blue 42 to 47.
    EXPECT_EQ(at(41, 47), red);
    EXPECT_EQ(at(42, 40), blue);
    EXPECT_EQ(at(47, 47), blue);
    EXPECT_EQ(at(48, 44), black);
}

} // namespace
