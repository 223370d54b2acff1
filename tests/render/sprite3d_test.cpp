/*
 * Exercises 3D sprites at three levels: CXSprite3D builds the vertices of single quads,
 * CXSprite3DBatch spreads many of them over chunks, and CXSprite3DShader turns camera, transform,
 * light and fog into constants. The early tests need no device and compare vertices and constants
 * with numbers worked out by hand. The drawing tests set the shader up, fill a batch and read
 * pixels after Draw. The last one replaces the target binder with a recorder to see what each
 * deferred mode binds.
 */
#include "render/sprite3d.h"

#include <cmath>

#include "render/device.h"
#include "render/gbuffer_targets.h"
#include "render/shader_source.h"
#include "render/texture.h"
#include "render_fixture.h"

using kzr_test::Rgba;

namespace {

TEST(XSprite3DBatch, SpritesSpreadOverChunksOf2048)
{
    CXSprite3DBatch batch;
    ASSERT_EQ(batch.Create(nullptr, 5000), S_OK);
    // 5000 sprites need 2048 + 2048 + 904 places, hence three chunks. Of the 6000 added below, the
    // last 1000 are dropped without an error.
    EXPECT_EQ(batch.GetChunkCount(), 3);
    for (int i = 0; i < 6000; ++i)
        batch.AddBillboard({0, 0, 0}, {1, 0, 0}, 1, {}, {}, {1, 1}, nullptr);
    EXPECT_EQ(batch.GetTotal(), 5000);
    EXPECT_EQ(batch.GetChunk(2)->GetCount(), 5000 - 2 * 2048);
    batch.Clear();
    for (int i = 0; i < 2049; ++i)
        batch.AddBillboard({0, 0, 0}, {1, 0, 0}, 1, {}, {}, {1, 1}, nullptr);
    EXPECT_EQ(batch.GetChunk(1)->GetCount(), 1); // sprite 2048 opens the second chunk
    EXPECT_EQ(batch.GetLastChunk(), 1);
    // Creating again replaces the earlier chunks. The request is cut to 64 chunks, 64 * 2048 =
    // 131072 sprites.
    ASSERT_EQ(batch.Create(nullptr, 200000), S_OK);
    EXPECT_EQ(batch.GetChunkCount(), 64);
    EXPECT_EQ(batch.GetCapacity(), 131072);
    // Unlike CXSprite3D, a batch accepts a capacity of zero. Adding to it does nothing, and Draw
    // must cope with having neither sprites nor a device.
    ASSERT_EQ(batch.Create(nullptr, 0), S_OK);
    batch.AddBillboard({0, 0, 0}, {1, 0, 0}, 1, {}, {}, {1, 1}, nullptr);
    EXPECT_EQ(batch.GetTotal(), 0);
    batch.Draw();
}

TEST(XSprite3D, QuadNormalsAndSwappedTextureCoordinates)
{
    CXSprite3D sprites;
    EXPECT_EQ(sprites.Create(nullptr, 0), E_FAIL);
    ASSERT_EQ(sprites.Create(nullptr, 4), S_OK);
    sprites.SetTextureSize(4, 2);
    const Vec3f flat[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    sprites.AddQuad(flat, {0, 0}, {4, 2}, nullptr);
    const Sprite3DVertex* v = sprites.GetVertices();
    EXPECT_EQ(v[0].nz, -1.0f); // -(x × y)
    EXPECT_EQ(v[3].u, 1.0f);
    EXPECT_EQ(v[3].v, 1.0f);
    // Corners on one line span no area, so the cross product has length zero. The normal must then
    // stay zero, as dividing by that length would yield NaN.
    const Vec3f line[4] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    sprites.AddQuad(line, {0, 0}, {1, 1}, nullptr);
    EXPECT_EQ(v[4].nx, 0.0f);
    EXPECT_EQ(v[4].ny, 0.0f);
    EXPECT_EQ(v[4].nz, 0.0f);
    // Billboard: u exchanged, corners spread along right's x and z.
    sprites.AddBillboard({10, 0, 0}, {0, 5, 1}, 2, {3, 1}, {0, 0}, {4, 2}, nullptr);
    // Size 3 x 1 at scale 2 gives half extents 3 and 1. The y of right, 5, is ignored, so the
    // first corner is x = 10 - 3 * 0, y = 0 - 1 and z = 0 - 3 * 1. Its u is 4 / 4 = 1 because of
    // the exchange.
    EXPECT_EQ(v[8].u, 1.0f);
    EXPECT_EQ(v[8].v, 0.0f);
    EXPECT_EQ(v[8].x, 10.0f);
    EXPECT_EQ(v[8].z, -3.0f);
    EXPECT_EQ(v[8].y, -1.0f);
    // Oriented: v exchanged.
    sprites.AddOriented({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 2, {1, 1}, {0, 0}, {4, 2}, nullptr);
    // Here the half extents are 1 and 1 along the two given axes, so the first corner lies at x =
    // -1 and z = -1. It keeps u = 0 and takes v = 2 / 2 = 1.
    EXPECT_EQ(v[12].u, 0.0f);
    EXPECT_EQ(v[12].v, 1.0f);
    EXPECT_EQ(v[12].x, -1.0f);
    EXPECT_EQ(v[12].z, -1.0f);
}

TEST(XSprite3DShader, ViewSizeDropsTheTransformAndBadFogIsIgnored)
{
    CXSprite3DShader shader;
    shader.SetTranslation({1, 2, 3});
    shader.SetScale({2, 2, 2});
    // A refused size leaves the translation and scale in force, as the flags and the constants
    // below show.
    EXPECT_EQ(shader.SetViewSize(0, 10), E_FAIL);
    EXPECT_NE(shader.GetFlags(), 0);
    // The vertex block is four 4 x 4 matrices of 16 floats each, which is why the indices below
    // start from 0, 32 and 48.
    float vertex[64], pixel[20];
    shader.BuildConstants(vertex, pixel);
    EXPECT_EQ(vertex[12], 1.0f);      // world translation
    EXPECT_EQ(vertex[48 + 12], 0.0f); // not in the fourth matrix
    EXPECT_EQ(vertex[48], 2.0f);
    // An accepted size resets the transform, so a translation or scale has to be set after
    // SetViewSize to have an effect.
    EXPECT_EQ(shader.SetViewSize(100, 50), S_OK);
    EXPECT_EQ(shader.GetFlags(), 0);
    shader.BuildConstants(vertex, pixel);
    EXPECT_EQ(vertex[12], 0.0f);
    // The cotangent of half of 90 degrees is 1, divided by the aspect 100 / 50 = 2.
    EXPECT_FLOAT_EQ(vertex[32], 0.5f); // aspect 2 at 90 degrees
    // The fog values nobody has set yet: start 500, end 1500 and their difference 1000.
    EXPECT_EQ(pixel[0], 500.0f);
    EXPECT_EQ(pixel[1], 1500.0f);
    EXPECT_EQ(pixel[2], 1000.0f);
    EXPECT_NEAR(pixel[12], -2 / std::sqrt(14.0f), 1e-6);
    const float red[4] = {1, 0, 0, 1};
    // These three calls are ignored: a start of zero, a range without length, and 0.5 to 1. The
    // start therefore still reads 500. The valid call further down gives the difference 20 - 10 =
    // 10.
    shader.SetFog(0, 100, red);
    shader.SetFog(100, 100, red);
    shader.SetFog(0.5f, 1, red);
    shader.BuildConstants(vertex, pixel);
    EXPECT_EQ(pixel[0], 500.0f);
    EXPECT_EQ(pixel[4], 1.0f);
    shader.SetFog(10, 20, red);
    shader.BuildConstants(vertex, pixel);
    EXPECT_EQ(pixel[2], 10.0f);
    EXPECT_EQ(pixel[5], 0.0f);
}

class Sprite3DDrawTest : public kzr_test::RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        std::string vs, ps;
        ASSERT_TRUE(FindShaderSource(u"SPRITE3D_VSH", vs));
        ASSERT_TRUE(FindShaderSource(u"SPRITE3D_PSH", ps));
        ASSERT_EQ(shader.Init(device.get(), vs.data(), vs.size(), ps.data(), ps.size()), S_OK);
        // The camera is 5 units from the origin with a 90 degree view, so 64 pixels span 10 units
        // there, 6.4 pixels per unit. A billboard of 4 units covers about columns 19 to 45.
        shader.SetCamera({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
        shader.SetProjection(90, 0.1f, 100);
        CGPicture picture;
        picture.Create(2, 1, 32);
        picture.SetRGBOrder(1);
        // Both texels are white and differ in alpha alone, 255 on the left and 0 on the right.
        const std::uint8_t texels[8] = {255, 255, 255, 255, 255, 255, 255, 0};
        picture.PutRows(0, 0, 2, 1, texels, 8);
        ASSERT_EQ(texture.Create(device.get(), 1, picture), S_OK);
        ASSERT_EQ(batch.Create(device.get(), 10), S_OK);
        batch.SetTextureSize(2, 1);
    }

    void TearDown() override
    {
        // Buffers, texture and shader go before the base class drops the device that made them.
        batch.Release();
        texture.ReleaseResource();
        textureOwner.reset();
        shader.Release();
        RenderTest::TearDown();
    }

    void Draw()
    {
        ASSERT_EQ(device->BeginFrame(), S_OK);
        device->SetDepthState(0);
        device->SetBlendState(1);
        // Resets any translation or scale set earlier, while camera, projection, light and fog set
        // before Draw stay in effect.
        ASSERT_EQ(shader.SetViewSize(kWidth, kHeight), S_OK);
        texture.Set(0);
        batch.Draw();
        Gpu().Finish();
    }

    Rgba At(int x, int y) { return PixelOf(device->GetBackBuffer(), x, y); }

    CXSprite3DShader shader;
    // Made and dropped while the device lives.
    std::unique_ptr<CXTexture> textureOwner = std::make_unique<CXTexture>();
    // Refers to the object owned by the member above and depends on that declaration order.
    CXTexture& texture = *textureOwner;
    CXSprite3DBatch batch;
};

// The left half of the texture is opaque white, the right half clear.
// Billboards are spread along the camera's left, which makes them face the
// camera with clockwise corners; the exchanged u keeps the picture unmirrored.
TEST_F(Sprite3DDrawTest, BillboardsAreLitTexturedAndAlphaBlended)
{
    const float ambient[4] = {0.5f, 0.5f, 0.5f, 1}, light[4] = {0.5f, 0, 0, 1};
    shader.SetAmbient(ambient);
    shader.SetLight({0, 0, 1}, light);
    const float colour[4] = {1, 1, 0.5f, 1};
    batch.AddBillboard({0, 0, 0}, {-1, 0, 0}, 4, {1, 1}, {0, 0}, {2, 1}, colour);
    Draw();
    // Red gets 0.5 ambient plus 0.5 light, so 255. Green has ambient alone, 128, and blue halves
    // that again through the sprite's colour, 64.
    EXPECT_TRUE(kzr_test::Near(At(24, 32), Rgba{255, 128, 64, 255})) << At(24, 32);
    EXPECT_EQ(At(40, 32), (Rgba{0, 0, 0, 0})); // the clear texel: colour kept, alpha replaced
    EXPECT_EQ(At(4, 32), (Rgba{0, 0, 0, 255}));
}

TEST_F(Sprite3DDrawTest, FogCoversSpritesBeyondItsEnd)
{
    const float white[4] = {1, 1, 1, 1}, red[4] = {1, 0, 0, 1};
    shader.SetAmbient(white);
    // The fog is complete from distance 3 and the sprite lies at 5, so its white is replaced by
    // the fog colour entirely.
    shader.SetFog(2, 3, red);
    batch.AddBillboard({0, 0, 0}, {-1, 0, 0}, 4, {1, 1}, {0, 0}, {2, 1}, nullptr);
    Draw();
    EXPECT_EQ(At(24, 32), (Rgba{255, 0, 0, 255}));
}

TEST_F(Sprite3DDrawTest, DeferredModesBindTheirTargetsAndBlend)
{
    // Stands in for the real binder: it keeps the last list of slots, in order, and counts the
    // resets without binding anything.
    struct Recorder : CXGBufferBinder {
        bool SetTargets(const int* slots, int count) override
        {
            bound.assign(slots, slots + count);
            return false;
        }
        void ResetTargets() override { ++resets; }
        std::vector<int> bound;
        int resets = 0;
    } recorder;
    // The binder is set globally and points at a local object, so it has to be cleared again
    // before the test returns.
    SetGBufferBinder(&recorder);
    const struct {
        int mode;
        std::vector<int> slots;
        int blend;
    } cases[] = {{0, {0, 1, 8, 3, 4, 2}, 0}, {1, {20}, 11}, {2, {21}, 10}, {3, {6}, 12}};
    for (const auto& c : cases) {
        // Merely selects the mode; targets and blend state are checked after SetViewSize, which
        // must follow each change. Mode 0 binds six targets in a fixed order, the others one each.
        shader.SetDeferred(true, c.mode);
        ASSERT_EQ(shader.SetViewSize(kWidth, kHeight), S_OK);
        EXPECT_EQ(recorder.bound, c.slots) << c.mode;
        EXPECT_EQ(device->GetBlendIndex(), c.blend) << c.mode;
    }
    shader.End();
    EXPECT_EQ(recorder.resets, 1);
    shader.SetDeferred(false, 0);
    // With the deferred mode off, End leaves the targets alone, so the reset count stays at 1.
    shader.End();
    EXPECT_EQ(recorder.resets, 1);
    SetGBufferBinder(nullptr);
}

} // namespace
