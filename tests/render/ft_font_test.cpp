/*
 * Loads an installed Japanese font into CFT_Font and checks how it caches, lays out, colours and
 * draws text. BeginText empties the quad batches, DrawText fetches glyphs through the cache, adds
 * their quads and reports the extent, and DrawFrame uploads the glyph pages and renders them. One
 * test renders and compares the pixels with a picture made directly by FreeType; the others
 * inspect quads, extents and cached glyphs. The fixture skips a test when none of the listed font
 * files can be opened.
 */
#include "render/ft_font.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/io/file_paths.h"
#include "platform/encoding/utf.h"
#include "render/shader_source.h"
#include "render/sprite2d.h"
#include "render/texture.h"
#include "render_fixture.h"

namespace {

// An installed Japanese font: IPA Gothic, else Noto Sans CJK.
std::string JapaneseFont()
{
    for (const char* path :
         {"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
          "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf"})
        if (std::ifstream(path))
            return path;
    return {};
}

// Owns the font and the font system on top of the base fixture's device. After a skip both
// pointers are still null, and TearDown, which runs all the same, has nothing to free in them.
class FontTest : public kzr_test::RenderTest {
protected:
    static constexpr int kViewWidth = 256;
    static constexpr int kViewHeight = 48;

    void SetUp() override
    {
        RenderTest::SetUp();
        fontPath = JapaneseFont();
        if (fontPath.empty())
            GTEST_SKIP() << "no Japanese font installed";
        surface->SetClientSize(kViewWidth, kViewHeight);
        ASSERT_EQ(device->Resize(kViewWidth, kViewHeight), S_OK);
        std::string vs, ps;
        ASSERT_TRUE(FindShaderSource(u"SPRITE_VSH", vs));
        ASSERT_TRUE(FindShaderSource(u"SPRITE_FONT_PSH", ps));
        system = std::make_unique<CFT_FontSystem>();
        ASSERT_EQ(system->Init(device.get(), vs.data(), vs.size(), ps.data(), ps.size()), S_OK);
        font = std::make_unique<CFT_Font>();
        ASSERT_EQ(font->LoadFont(platform::Utf8ToUtf16(fontPath)), S_OK);
    }

    void TearDown() override
    {
        // Font first, then the system, and the base class last, the reverse of how SetUp made
        // them.
        font.reset();
        system.reset();
        RenderTest::TearDown();
    }

    // Expects the text to have been added already. Pages are uploaded before they are drawn, or
    // glyphs new since the last upload would be missing from the picture, and Finish comes before
    // the caller reads the back buffer.
    void DrawFrame()
    {
        ASSERT_EQ(device->BeginFrame(), S_OK);
        device->SetDepthState(4);
        system->Begin(platform::RECT{0, 0, kViewWidth, kViewHeight});
        font->UploadDirtyPages();
        font->DrawPages();
        system->End();
        Gpu().Finish();
    }

    // The quads of the newest page, in the order they were added.
    const Sprite2DVertex* Quads(int& count)
    {
        // Glyphs on older pages are not counted, so callers keep their text on one page, and at
        // least one glyph must have been made before front() is used.
        const CXSprite2D& sprite = *font->GetPages().front()->m_sprite;
        count = sprite.GetCount();
        return sprite.GetVertices();
    }

    std::string fontPath;
    std::unique_ptr<CFT_FontSystem> system;
    std::unique_ptr<CFT_Font> font;
};

// The reference is laid out from FreeType's own bitmaps with the text
// layer's rule: glyphs edge to edge, the baseline the pixel size below the
// line's top, a space 0.35 of the size wide.
TEST_F(FontTest, TextMatchesAReferenceMadeByFreeType)
{
    constexpr int kSize = 20, kX = 4, kY = 8;
    const std::u16string text = u"Layout レイアウト";
    font->BeginText();
    float extent[2] = {0, 0};
    ASSERT_EQ(font->DrawText(kX, kY, false, kSize, 1.0f, 0.0f, 1.0f, 1.2f, text.c_str(), extent), S_OK);
    DrawFrame();
    const std::vector<std::uint8_t> drawn = Gpu().ReadPixels(device->GetBackBuffer(), 0, 0, kViewWidth, kViewHeight);

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, fontPath.c_str(), 0, &face), 0);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, kSize), 0);
    std::vector<int> reference(std::size_t(kViewWidth) * kViewHeight, 0);
    float pen = 0;
    struct Box {
        int x, y, w, h;
    };
    std::vector<Box> boxes;
    for (char16_t unit : text) {
        if (unit == u' ') {
            // At size 20 a space moves the pen 7 pixels and leaves no box.
            pen += 0.35f * kSize;
            continue;
        }
        ASSERT_EQ(FT_Load_Char(face, unit, FT_LOAD_RENDER), 0);
        const FT_Bitmap& b = face->glyph->bitmap;
        // bitmap_top counts rows up from the baseline, which lies at kY + kSize = 28, so a bitmap
        // with top 15 starts in row 13.
        const int left = kX + int(pen), top = kY + kSize - face->glyph->bitmap_top;
        for (unsigned row = 0; row < b.rows; ++row)
            for (unsigned col = 0; col < b.width; ++col) {
                const int x = left + int(col), y = top + int(row);
                if (x >= 0 && x < kViewWidth && y >= 0 && y < kViewHeight) {
                    std::uint8_t v = b.buffer[int(row) * b.pitch + int(col)];
                    // One-bit bitmaps pack eight columns into a byte, highest bit first: column 10
                    // is mask 0x20 of byte 1.
                    if (b.pixel_mode == FT_PIXEL_MODE_MONO)
                        v = (b.buffer[int(row) * b.pitch + int(col >> 3)] & (0x80 >> (col & 7))) ? 255 : 0;
                    reference[std::size_t(y) * kViewWidth + std::size_t(x)] = v;
                }
            }
        boxes.push_back({left, top, int(b.width), int(b.rows)});
        // The pen moves by the bitmap's width, not by FreeType's advance, to keep the glyphs edge
        // to edge.
        pen += float(b.width);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    EXPECT_FLOAT_EQ(extent[0], pen);
    int worst = 0, differing = 0;
    for (int y = 0; y < kViewHeight; ++y)
        for (int x = 0; x < kViewWidth; ++x) {
            // The text is white on black, so the red byte alone gives the glyph's coverage.
            const int got = drawn[(std::size_t(y) * kViewWidth + std::size_t(x)) * 4];
            const int diff = std::abs(got - reference[std::size_t(y) * kViewWidth + std::size_t(x)]);
            worst = std::max(worst, diff);
            differing += diff > 2;
        }
    EXPECT_EQ(differing, 0) << "worst difference " << worst;
    ASSERT_EQ(boxes.size(), 11u);
    // Two blank pictures would match as well, so each glyph's box must also contain some ink.
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        int ink = 0;
        for (int y = boxes[i].y; y < boxes[i].y + boxes[i].h; ++y)
            for (int x = boxes[i].x; x < boxes[i].x + boxes[i].w; ++x)
                ink += drawn[(std::size_t(y) * kViewWidth + std::size_t(x)) * 4];
        EXPECT_GT(ink, 0) << "glyph " << i << " is empty";
    }
}

TEST_F(FontTest, TwoSizesOfOneCharacterAreTwoGlyphs)
{
    const CFT_FontCache* small = font->GetGlyph(U'レ', 12);
    // The first pointer is still used after this call, so adding a glyph must not move those
    // already cached.
    const CFT_FontCache* large = font->GetGlyph(U'レ', 24);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_NE(small, large);
    EXPECT_EQ(small->pixelSize, 12);
    EXPECT_GT(large->rows, small->rows);
    EXPECT_NE(small->x, large->x);
    const std::uint64_t calls = FreeTypeCallCount();
    EXPECT_EQ(font->GetGlyph(U'レ', 12), small);
    EXPECT_EQ(FreeTypeCallCount(), calls); // served from the cache
    EXPECT_EQ(font->GetGlyph(U'\t', 12), nullptr);
    EXPECT_EQ(font->GetGlyph(U'A', 100000), nullptr); // no bitmap of that size is made
    // The tab and the oversized request left nothing in the cache.
    EXPECT_EQ(font->GetGlyphCount(), 2u);
}

// A glyph larger than a page gets one page of its own size, once.
TEST_F(FontTest, GlyphLargerThanAPageGetsOneOffPageOnce)
{
    const CFT_FontCache* glyph = font->GetGlyph(U'ア', 3000);
    ASSERT_NE(glyph, nullptr);
    ASSERT_GT(std::max(glyph->width, glyph->rows), CFT_TexCache::kPageSize);
    const std::size_t pages = font->GetPages().size();
    EXPECT_EQ(pages, 1u);
    EXPECT_EQ(glyph->page->m_width, glyph->width);
    EXPECT_EQ(glyph->page->m_height, glyph->rows);
    EXPECT_EQ(font->GetGlyph(U'ア', 3000), glyph);
    // Repeated draws must reuse the cached glyph; a new page for each draw would raise the count
    // from 1 to 4.
    font->BeginText();
    for (int i = 0; i < 3; ++i)
        font->DrawText(0, 0, false, 3000, 1, 0, 1, 1, u"ア", nullptr);
    EXPECT_EQ(font->GetPages().size(), pages);
    // Ordinary glyphs go to a page of their own kind.
    const CFT_FontCache* small = font->GetGlyph(U'A', 12);
    ASSERT_NE(small, nullptr);
    EXPECT_NE(small->page, glyph->page);
    EXPECT_EQ(small->page->m_width, CFT_TexCache::kPageSize);
}

TEST_F(FontTest, FontWithoutFaceFailsAndDrawsNothing)
{
    CFT_Font missing;
    EXPECT_EQ(missing.LoadFont(u"/nonexistent/font.ttf"), E_FAIL);
    EXPECT_FALSE(missing.HasFace());
    const std::string junkPath = std::string(std::getenv("HOME")) + "/junk.ttf";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // LoadFont opens it.
    std::ofstream(junkPath) << "not a font at all";
    CFT_Font junk;
    EXPECT_EQ(junk.LoadFont(platform::Utf8ToUtf16(junkPath)), E_FAIL);
    // Starting from 5 shows that DrawText clears the extent even when it fails.
    float extent[2] = {5, 5};
    EXPECT_EQ(junk.DrawText(0, 0, false, 12, 1, 0, 1, 1, u"abc", extent), E_FAIL);
    EXPECT_EQ(extent[0], 0.0f);
    EXPECT_EQ(extent[1], 0.0f);
    EXPECT_TRUE(junk.GetPages().empty());
}

struct ColourCase {
    const char16_t* text;
    int quads;
    float lastRed, lastGreen, lastBlue;
};

TEST_F(FontTest, ColourCodesSetTheColourAndAreNotDrawn)
{
    // A single tilde starts a code and is not drawn. Up to six hex digits follow ~#, and absent
    // ones count as zero: ~#F0AZ gives F0, A0, 00 and draws Z, while ~#12345678 uses 123456 and
    // draws 78. A code cut off by the end of the text draws nothing and is no error.
    const ColourCase cases[] = {
        {u"A~#FF0000B", 2, 1, 0, 0},
        {u"A~XB", 3, 1, 1, 1},
        {u"A~~B", 3, 1, 1, 1},
        {u"A~", 1, 1, 1, 1},
        {u"A~#", 1, 1, 1, 1},
        {u"~#12345678", 2, 0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f},
        {u"~#F0AZ", 1, 0xF0 / 255.0f, 0xA0 / 255.0f, 0},
    };
    for (const ColourCase& c : cases) {
        font->BeginText();
        ASSERT_EQ(font->DrawText(0, 0, false, 12, 1, 0, 1, 1, c.text, nullptr), S_OK);
        int count = 0;
        const Sprite2DVertex* v = Quads(count);
        const std::string name = platform::Utf16ToUtf8(c.text);
        ASSERT_EQ(count, c.quads) << name;
        const Sprite2DVertex& last = v[(count - 1) * 4];
        EXPECT_FLOAT_EQ(last.r, c.lastRed) << name;
        EXPECT_FLOAT_EQ(last.g, c.lastGreen) << name;
        EXPECT_FLOAT_EQ(last.b, c.lastBlue) << name;
    }
    // "A~~B" draws the tilde itself.
    font->BeginText();
    font->DrawText(0, 0, false, 12, 1, 0, 1, 1, u"A~~B", nullptr);
    int count = 0;
    const Sprite2DVertex* v = Quads(count);
    const CFT_FontCache* tilde = font->GetGlyph(U'~', 12);
    ASSERT_NE(tilde, nullptr);
    // Vertex 4 starts the second quad; its texture position must be the tilde's place in the page.
    EXPECT_FLOAT_EQ(v[4].u, float(tilde->x) / CFT_TexCache::kPageSize);
}

TEST_F(FontTest, SpacesLineFeedsAndExtent)
{
    const CFT_FontCache* a = font->GetGlyph(U'A', 12);
    const CFT_FontCache* b = font->GetGlyph(U'B', 12);
    ASSERT_TRUE(a && b);
    struct Case {
        const char16_t* text;
        float bX, bLineOffset;
    };
    // At size 12 an ordinary space is 4.2 wide and two make 8.4, the ideographic space U+3000
    // takes the full 12, and a line feed returns x to 0 and lowers the line by 1.2 * 12 = 14.4.
    const Case cases[] = {
        {u"A  B", float(a->width) + 2 * 0.35f * 12, 0},
        {u"A\u3000B", float(a->width) + 12, 0},
        {u"A\nB", 0, 14.4f},
    };
    for (const Case& c : cases) {
        font->BeginText();
        float extent[2];
        font->DrawText(0, 0, false, 12, 1, 0, 1, 1.2f, c.text, extent);
        int count = 0;
        const Sprite2DVertex* v = Quads(count);
        ASSERT_EQ(count, 2);
        EXPECT_FLOAT_EQ(v[4].x, c.bX) << platform::Utf16ToUtf8(c.text);
        EXPECT_FLOAT_EQ(v[4].y, c.bLineOffset + 12 - float(b->top)) << platform::Utf16ToUtf8(c.text);
        EXPECT_GE(extent[0], v[5].x - 1);
    }
    float extent[2] = {5, 5};
    font->DrawText(0, 0, false, 12, 1, 0, 1, 1, u"", extent);
    EXPECT_EQ(extent[0], 0.0f);
    EXPECT_EQ(extent[1], 0.0f);
}

// At twice the DPI a DPI-aware text is rasterised at twice the size and laid
// out in 96-dpi units.
TEST_F(FontTest, DpiAwareTextRendersAtThePixelSize)
{
    surface->SetDpi(192);
    ASSERT_EQ(device->Resize(kViewWidth, kViewHeight), S_OK);
    system->SetDpiScaling(true);
    font->BeginText();
    float extent[2];
    font->DrawText(0, 0, true, 12, 1, 0, 1, 1, u"A", extent);
    const CFT_FontCache* big = font->GetGlyph(U'A', 24);
    ASSERT_NE(big, nullptr);
    // DrawText must have asked for size 24 already: had it cached size 12, the lookup above would
    // have added a second glyph.
    EXPECT_EQ(font->GetGlyphCount(), 1u);
    // 24 - top + rows is the bitmap's lower edge in pixels; halving brings it back to 96-dpi
    // units, so an edge at 24 gives 12.
    EXPECT_FLOAT_EQ(extent[1], (24 - big->top + big->rows) / 2.0f);
}

} // namespace

namespace {

// A page batch holds 10000 quads a frame: further glyphs on it are dropped
// for that frame, but the pen still moves past them.
TEST_F(FontTest, FullPageBatchDropsGlyphsButKeepsTheLayout)
{
    const CFT_FontCache* a = font->GetGlyph(U'A', 12);
    ASSERT_NE(a, nullptr);
    const std::u16string text(CFT_TexCache::kPageSprites + 5, u'A');
    font->BeginText();
    float extent[2];
    // A full batch is not an error: 10005 characters give 10000 quads and still S_OK.
    ASSERT_EQ(font->DrawText(0, 0, false, 12, 1, 0, 1, 1, text.c_str(), extent), S_OK);
    int count = 0;
    Quads(count);
    EXPECT_EQ(count, CFT_TexCache::kPageSprites);
    // The five dropped glyphs still count in the width.
    EXPECT_FLOAT_EQ(extent[0], float(a->width) * float(text.size()));
    font->BeginText(); // the next frame starts empty
    font->DrawText(0, 0, false, 12, 1, 0, 1, 1, u"AA", nullptr);
    Quads(count);
    EXPECT_EQ(count, 2);
}

} // namespace
