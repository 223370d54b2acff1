/*
 * Exercises CXSprite2D, which gathers textured quads as vertices, and CXSprite2DShader, which maps
 * their coordinates to the view. The first tests run without a device and read the vertices
 * straight after adding quads. The drawing tests make a texture, add quads and call DrawFrame,
 * which sets states, view size and texture before it commits and draws the batch; pixels are then
 * read back. Texel positions are divided by the texture size when a quad is added, so that size
 * has to be set beforehand.
 */
#include "render/sprite2d.h"

#include <cmath>

#include "platform/encoding/utf.h"
#include "render/shader_source.h"
#include "render/texture.h"
#include "render_fixture.h"

using kzr_test::Rgba;

namespace {

TEST(XSprite2D, QuadsTakeTheirTextureCoordinatesDepthAndColour)
{
    CXSprite2D sprites;
    EXPECT_EQ(sprites.Create(nullptr, 0), E_FAIL);
    ASSERT_EQ(sprites.Create(nullptr, 2), S_OK);
    EXPECT_EQ(sprites.IndexData()[5], 3u); // quad indices in order true
    sprites.SetTextureSize(512, 256);
    const Sprite2DPoint corners[4] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
    // The corners run top left, top right, bottom left, bottom right. Texel 256 of 512 gives u =
    // 0.5 and 256 of 256 gives v = 1. A null colour means opaque white.
    sprites.AddQuad(corners, {0, 0}, {256, 256}, nullptr);
    const Sprite2DVertex* v = sprites.GetVertices();
    EXPECT_EQ(v[3].u, 0.5f);
    EXPECT_EQ(v[3].v, 1.0f);
    EXPECT_EQ(v[1].u, 0.5f);
    EXPECT_EQ(v[1].v, 0.0f);
    EXPECT_EQ(v[2].r, 1.0f);
    EXPECT_EQ(v[2].a, 1.0f);
    EXPECT_EQ(v[0].z, 0.0f);
    const float red[4] = {1, 0, 0, 0.5f};
    sprites.AddQuad(corners, {0, 0}, {1, 1}, red);
    // Vertex 4 opens the second quad. Depth grows by 0.000001 with each quad added, so two quads
    // do not share one depth.
    EXPECT_FLOAT_EQ(v[4].z, 0.000001f);
    EXPECT_EQ(v[7].g, 0.0f);
    EXPECT_EQ(v[7].a, 0.5f);
    // Full: neither count nor depth change.
    const float depth = sprites.GetDepth();
    sprites.AddQuad(corners, {0, 0}, {1, 1}, red);
    EXPECT_EQ(sprites.GetCount(), 2);
    EXPECT_EQ(sprites.GetDepth(), depth);
    sprites.Clear();
    EXPECT_EQ(sprites.GetCount(), 0);
    EXPECT_EQ(sprites.GetDepth(), 0.0f);
}

TEST(XSprite2D, TransformedQuadTurnsAboutItsFirstCorner)
{
    CXSprite2D sprites;
    ASSERT_EQ(sprites.Create(nullptr, 1), S_OK);
    // Scale 2 makes the 20 x 10 quad 40 x 20. A quarter turn takes the offset (40, 0) to (0, 40)
    // and (0, 20) to (-20, 0), which gives the corners (100, 90) and (80, 50).
    sprites.AddTransformed(100, 50, 20, 10, 0, 0, 1, 1, float(M_PI / 2), 2.0f, nullptr);
    const Sprite2DVertex* v = sprites.GetVertices();
    const float expected[4][2] = {{100, 50}, {100, 90}, {80, 50}, {80, 90}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[i].x, expected[i][0], 1e-4) << i;
        EXPECT_NEAR(v[i].y, expected[i][1], 1e-4) << i;
    }
}

class Sprite2DDrawTest : public kzr_test::RenderTest {
protected:
    void SetUp() override
    {
        // Has to run first: it creates the device and installs the lookup that FindShaderSource
        // uses below.
        RenderTest::SetUp();
        std::string vs, ps;
        ASSERT_TRUE(FindShaderSource(u"SPRITE_VSH", vs));
        ASSERT_TRUE(FindShaderSource(u"SPRITE_PSH", ps));
        ASSERT_EQ(shader.Init(device.get(), 0, vs.data(), vs.size(), ps.data(), ps.size()), S_OK);
        ASSERT_EQ(sprites.Create(device.get(), 8), S_OK);
    }

    void TearDown() override
    {
        // Sprites, texture and shader are released before the base class destroys the device they
        // were made with.
        sprites.Release();
        spritesOwner.reset();
        texture.reset();
        shader.Release();
        RenderTest::TearDown();
    }

    // Expects the texture to exist and the quads to be added already. Commit must precede Draw so
    // that the drawn buffer holds the current vertices, and Finish waits for the GPU before pixels
    // are read.
    void DrawFrame(int blend)
    {
        ASSERT_EQ(device->BeginFrame(), S_OK);
        device->SetDepthState(4);
        device->SetBlendState(blend);
        ASSERT_EQ(shader.SetViewSize(kWidth, kHeight), S_OK);
        texture->Set(0);
        sprites.Commit();
        sprites.Draw();
        Gpu().Finish();
    }

    Rgba At(int x, int y) { return PixelOf(device->GetBackBuffer(), x, y); }

    CXSprite2DShader shader;
    // Made and dropped while the device lives.
    std::unique_ptr<CXSprite2D> spritesOwner = std::make_unique<CXSprite2D>();
    // Bound to the object made in the line above; members are initialised in declaration order, so
    // the owner has to stay declared first.
    CXSprite2D& sprites = *spritesOwner;
    std::unique_ptr<CXTexture> texture;
};

// An opaque red texel and a half-transparent blue one, blended over black.
TEST_F(Sprite2DDrawTest, SpritesBlendByTheirTextureAlpha)
{
    CGPicture picture;
    ASSERT_EQ(picture.Create(2, 1, 32), S_OK);
    picture.SetRGBOrder(1);
    const std::uint8_t texels[8] = {255, 0, 0, 255, 0, 0, 255, 128};
    picture.PutRows(0, 0, 2, 1, texels, 8);
    texture = std::make_unique<CXTexture>();
    ASSERT_EQ(texture->Create(device.get(), 1, picture), S_OK);
    sprites.SetTextureSize(2, 1);
    // Two texels over 32 pixels: x 0 to 15 is red and 16 to 31 is blue. The second quad repeats
    // this from y = 32.
    sprites.AddTransformed(0, 0, 32, 16, 0, 0, 2, 1, 0, 1, nullptr);
    const float halfGreen[4] = {0, 1, 0, 0.5f};
    sprites.AddTransformed(0, 32, 32, 16, 0, 0, 2, 1, 0, 1, halfGreen);
    DrawFrame(1);
    EXPECT_EQ(At(8, 8), (Rgba{255, 0, 0, 255}));
    // Blue is weighted by 128 / 255 over black and gives 128. The alpha written is the source's
    // own 128, not a mix with the background's 255.
    EXPECT_TRUE(kzr_test::Near(At(24, 8), Rgba{0, 0, 128, 128})) << At(24, 8);
    EXPECT_TRUE(kzr_test::Near(At(8, 40), Rgba{0, 0, 0, 128})) << At(8, 40); // red × green is black
    EXPECT_EQ(At(40, 8), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(At(8, 20), (Rgba{0, 0, 0, 255}));
}

// With DPI scaling on, sprite coordinates are 96-dpi units: at twice the DPI
// a 16 x 8 quad covers 32 x 16 pixels.
TEST_F(Sprite2DDrawTest, DpiScalingDoublesTheQuadAtTwiceTheDpi)
{
    surface->SetDpi(192);
    ASSERT_EQ(device->Resize(kWidth, kHeight), S_OK);
    shader.SetDpiScaling(true);
    CGPicture picture;
    ASSERT_EQ(picture.Create(1, 1, 32), S_OK);
    picture.FillRect(0, 0, 0, 0, 255, 255, 255, 255);
    texture = std::make_unique<CXTexture>();
    ASSERT_EQ(texture->Create(device.get(), 1, picture), S_OK);
    sprites.AddTransformed(0, 0, 16, 8, 0, 0, 1, 1, 0, 1, nullptr);
    DrawFrame(0);
    const Rgba white{255, 255, 255, 255}, black{0, 0, 0, 255};
    // The quad ends at 16 * 192 / 96 = 32 across and 16 down, so (31, 15) is its last pixel, while
    // column 32 and row 16 are already outside.
    EXPECT_EQ(At(31, 15), white);
    EXPECT_EQ(At(32, 8), black);
    EXPECT_EQ(At(8, 16), black);
}

TEST_F(Sprite2DDrawTest, ViewSizeOfZeroIsRefused)
{
    // One zero dimension is enough for a refusal, whichever of the two it is.
    EXPECT_EQ(shader.SetViewSize(0, kHeight), E_FAIL);
    EXPECT_EQ(shader.SetViewSize(kWidth, 0), E_FAIL);
}

} // namespace
