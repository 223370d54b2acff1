/*
 * Checks textures and render targets by drawing with them and reading pixels back from the GPU. A
 * picture in memory is handed to a texture, the GPU copy is made when the texture is first set,
 * and a quad over the whole view shows what the shader samples. The tests follow that copy through
 * byte order, invalidation and refused depths. The later ones leave the quad aside and clear, bind
 * or draw into render textures and a shadow map directly.
 */
#include "render/texture.h"

#include "render/primitive.h"
#include "render/render_target.h"
#include "render_fixture.h"

using kzr_test::RenderTest;
using kzr_test::Rgba;

namespace {

// Position, colour and texture coordinates stand in the order of the three layout flags used in
// SetUp. The struct goes to the vertex buffer as it is, with its size as the stride, so a change
// here needs the same change in the layout.
struct SpriteVertex {
    float x, y, z;
    float r, g, b, a;
    float u, v;
};

// The sprite shader, sampler and quad are shared by the tests that draw. Shader and quad are held
// by pointer so that TearDown can free them before the base class runs its own.
class TextureTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        sprite = std::make_unique<CXShader>();
        sprite->Init(device.get(), 1);
        ASSERT_EQ(sprite->CompileNamed(u"SPRITE_VSH", u"SPRITE_PSH"), S_OK) << sprite->GetCompileLog();
        const int flags[] = {0x1, 0x20, 0x100};
        ASSERT_EQ(sprite->CreateInputLayout(flags, 3), S_OK);
        ASSERT_EQ(sprite->AddConstantBuffer(1, kConstantStageVertex, 144), S_OK);
        // The 36 floats fill the 144 bytes of the buffer: an identity matrix at 0 to 15, the
        // screen projection at 16 to 31 and a white colour at 32 to 35. White leaves the sampled
        // values as they are.
        float block[36] = {};
        block[0] = block[5] = block[10] = block[15] = 1.0f;
        kzr_test::ScreenProjection(block + 16, kWidth, kHeight);
        block[32] = block[33] = block[34] = block[35] = 1.0f;
        sprite->UpdateConstants(1, block);
        // Point sampling keeps neighbouring texels from mixing, so the tests can compare exact
        // byte values.
        platform::GpuSamplerDesc point;
        point.filter = platform::GpuFilter::MinMagMipPoint;
        ASSERT_EQ(sampler.Create(device.get(), 0, point), S_OK);
    }

    void TearDown() override
    {
        quad.reset();
        sprite.reset();
        RenderTest::TearDown();
    }

    // Draws the texture over the whole view with white vertex colour.
    void DrawTextured(CXTexture& texture)
    {
        // Corners are given in pixels, which the screen projection maps to the view, and the
        // texture coordinates run from 0 to 1 across it.
        const SpriteVertex v[4] = {{0, 0, 0.5f, 1, 1, 1, 1, 0, 0},
                                   {kWidth, 0, 0.5f, 1, 1, 1, 1, 1, 0},
                                   {0, kHeight, 0.5f, 1, 1, 1, 1, 0, 1},
                                   {kWidth, kHeight, 0.5f, 1, 1, 1, 1, 1, 1}};
        quad = std::make_unique<CXPrimitive>();
        ASSERT_EQ(quad->CreateVertexData(device.get(), sizeof(SpriteVertex), 4, v), S_OK);
        // No index data is passed in; BuildQuadIndices fills the six entries afterwards.
        ASSERT_EQ(quad->CreateIndexData(device.get(), 6, nullptr), S_OK);
        quad->BuildQuadIndices(true);
        quad->SetDrawCounts(4, 6);
        ASSERT_EQ(device->BeginFrame(), S_OK);
        device->SetDepthState(4);
        sprite->Apply();
        sampler.Set(0);
        // Setting the texture also makes its GPU copy if there is none yet, which the tests on
        // first use and invalidation rely on.
        texture.Set(0);
        quad->Bind();
        quad->Draw();
    }

    std::unique_ptr<CXShader> sprite;
    CXTextureSampler sampler;
    std::unique_ptr<CXPrimitive> quad;
};

// An 8-bit picture holds alpha alone. Sampling it gives 0 for red, green and blue, so the white
// vertex colour still ends as black with alpha 200.
TEST_F(TextureTest, AlphaTextureSamplesAsAlphaOnly)
{
    CGPicture picture;
    ASSERT_EQ(picture.Create(4, 4, 8), S_OK);
    std::fill(picture.GetPixels(), picture.GetPixels() + picture.GetByteSize(), std::uint8_t(200));
    CXTexture texture;
    ASSERT_EQ(texture.Create(device.get(), 7, picture), S_OK);
    EXPECT_EQ(texture.GetFormat(), platform::GpuFormat::A8_UNorm);
    EXPECT_EQ(texture.GetTexture(), 0u); // made on first use
    DrawTextured(texture);
    EXPECT_NE(texture.GetTexture(), 0u);
    EXPECT_EQ(PixelOf(device->GetBackBuffer(), 20, 20), (Rgba{0, 0, 0, 200}));
}

// The upload swaps red and blue in the texture's own picture, not in a passing copy. Its first
// byte is then the red 250 where the blue 10 stood, so code that reads the picture later has to
// ask for its order.
TEST_F(TextureTest, BgrPictureIsUploadedSwappedAndStaysInRgbOrder)
{
    CGPicture picture;
    ASSERT_EQ(picture.Create(2, 2, 32), S_OK); // created pictures are B, G, R, A
    ASSERT_EQ(picture.GetRGBOrder(), 0);
    picture.FillRect(0, 0, 1, 1, 250, 20, 10, 255);
    CXTexture texture;
    ASSERT_EQ(texture.Create(device.get(), 1, picture), S_OK);
    DrawTextured(texture);
    EXPECT_EQ(PixelOf(device->GetBackBuffer(), 5, 5), (Rgba{250, 20, 10, 255}));
    EXPECT_EQ(texture.GetPicture().GetRGBOrder(), 1);
    EXPECT_EQ(texture.GetPicture().GetPixels()[0], 250);
}

TEST_F(TextureTest, InvalidateUploadsTheChangedPicture)
{
    CXTexture texture;
    ASSERT_EQ(texture.CreateEmpty(device.get(), 1, 8, 8, 32), S_OK);
    // The GPU copy is made before the blit, so it holds the old content and the test shows that
    // Invalidate replaces it.
    ASSERT_EQ(texture.CreateResource(), S_OK);
    const std::uint8_t glyph[4] = {200, 200, 200, 200};
    // Each 8-bit glyph value is spread over all four channels of the 32-bit picture.
    texture.Blit(0, 0, 2, 2, 8, glyph, 2);
    const std::uint8_t* p = texture.GetPicture().GetPixels();
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{200, 200, 200, 200}));
    texture.Invalidate();
    EXPECT_EQ(texture.GetTexture(), 0u);
    DrawTextured(texture);
    // The glyph covers 2 of 8 texels, a quarter of the view each way. Pixel (2, 2) lies inside it
    // and (40, 40) outside.
    EXPECT_EQ(PixelOf(device->GetBackBuffer(), 2, 2), (Rgba{200, 200, 200, 200}));
    EXPECT_EQ(PixelOf(device->GetBackBuffer(), 40, 40), (Rgba{0, 0, 0, 0}));
}

TEST_F(TextureTest, InvalidateOfAnEmptyPictureKeepsTheGpuTexture)
{
    CXTexture texture;
    CGPicture empty;
    ASSERT_EQ(texture.Create(device.get(), 1, empty), E_FAIL); // depth 0 is refused
    CGPicture picture;
    ASSERT_EQ(picture.Create(2, 2, 32), S_OK);
    ASSERT_EQ(texture.Create(device.get(), 1, picture), S_OK);
    ASSERT_EQ(texture.CreateResource(), S_OK);
    const std::uint32_t made = texture.GetTexture();
    // The picture is emptied behind the texture's back. With nothing left to upload, Invalidate
    // must keep the GPU texture it has, and the unchanged name shows that.
    texture.GetPicture() = CGPicture();
    texture.Invalidate();
    EXPECT_EQ(texture.GetTexture(), made);
}

TEST_F(TextureTest, OnlyEightAndThirtyTwoBitPicturesAreAccepted)
{
    // The picture itself accepts both depths, so the refusal tested here is the texture's.
    for (int depth : {16, 24}) {
        CGPicture picture;
        ASSERT_EQ(picture.Create(4, 4, depth), S_OK);
        CXTexture texture;
        EXPECT_EQ(texture.Create(device.get(), 1, picture), E_FAIL) << depth;
    }
}

TEST_F(TextureTest, EncodedImageLoadsWithBlackMadeTransparent)
{
    // A 2x1 BMP (24-bit): one black pixel, one blue one.
    const std::uint8_t bmp[] = {
        'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                                   // file header
        40,  0,   0,  0, 2, 0, 0, 0, 1, 0, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0,   8, 0, 0, 0,  // info header
        0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 255, 0, 0, 0, 0}; // B,G,R pixels + pad
    CXTexture texture;
    // The last argument turns on the colour key for black. Blue is read back as 255, 0, 0, 255, so
    // the decoded picture is in B, G, R, A order with opaque alpha.
    ASSERT_EQ(texture.LoadEncoded(device.get(), 3, bmp, sizeof bmp, true), S_OK);
    EXPECT_EQ(texture.GetWidth(), 2);
    EXPECT_EQ(texture.GetHeight(), 1);
    const std::uint8_t* p = texture.GetPicture().GetPixels();
    EXPECT_EQ(p[3], 0); // black: transparent
    EXPECT_EQ((std::vector<int>{p[4], p[5], p[6], p[7]}), (std::vector<int>{255, 0, 0, 255}));
    const std::uint8_t junk[] = {1, 2, 3, 4, 5};
    CXTexture bad;
    EXPECT_EQ(bad.LoadEncoded(device.get(), 3, junk, sizeof junk, false), E_FAIL);
}

TEST_F(TextureTest, RenderTextureFormatsAndFloatTargetIsTypeless)
{
    // Only format 41 is stored under another number, 39. GetFormat must still report the 41 that
    // was asked for.
    struct Case {
        int format;
        int textureFormat;
    } cases[] = {{28, 28}, {24, 24}, {10, 10}, {2, 2}, {41, 39}};
    for (const Case& c : cases) {
        CXRenderTexture target;
        ASSERT_EQ(target.Create(device.get(), 1, 16, 16, c.format), S_OK) << c.format;
        EXPECT_EQ(target.GetFormat(), c.format);
        EXPECT_EQ(target.GetTextureFormat(), c.textureFormat);
    }
    CXRenderTexture floatTarget;
    ASSERT_EQ(floatTarget.Create(device.get(), 1, 16, 16, 41), S_OK);
    // 0.375 is exact in binary but falls between two steps of an 8-bit channel (95.6 of 255), so
    // reading it back shows that the target keeps floats.
    const float value[4] = {0.375f, 0, 0, 0};
    Gpu().ClearRenderTarget(floatTarget.GetTarget(), value);
    EXPECT_FLOAT_EQ(Gpu().ReadRed(floatTarget.GetTarget(), false, 3, 3, 1, 1)[0], 0.375f);
}

TEST_F(TextureTest, TargetBeingWrittenIsUnboundFromItsTextureUnit)
{
    CXRenderTexture target, other;
    ASSERT_EQ(target.Create(device.get(), 1, 16, 16, 28), S_OK);
    ASSERT_EQ(other.Create(device.get(), 2, 16, 16, 28), S_OK);
    target.Set(0);
    other.Set(3);
    const platform::GpuTarget colour = target.GetTarget();
    // A texture cannot be read and written at once, so binding it as a target has to clear unit 0.
    // Unit 3 holds another texture and must be left alone until its own Unbind.
    Gpu().SetRenderTargets(1, &colour, {});
    EXPECT_EQ(Gpu().BoundTexture(platform::GpuStage::Pixel, 0), 0u);
    EXPECT_EQ(Gpu().BoundTexture(platform::GpuStage::Pixel, 3), other.GetTarget().name);
    other.Unbind(3);
    EXPECT_EQ(Gpu().BoundTexture(platform::GpuStage::Pixel, 3), 0u);
}

TEST_F(TextureTest, ShadowMapRecordsTheDepthOfWhatIsDrawn)
{
    CXShadowTexture shadow;
    ASSERT_EQ(shadow.Create(device.get(), 32), S_OK);
    EXPECT_FLOAT_EQ(shadow.GetViewport().width, 32.0f);
    shadow.BeginRender();
    device->SetDepthState(0);
    CXPrimitive triangle;
    // A triangle over the top-left half of the 64-pixel projection, i.e. the
    // whole top-left corner of the 32-pixel map.
    const auto v = Triangle(0, 0, 60, 0, 0, 60, 0.25f, {255, 255, 255, 255});
    ASSERT_EQ(triangle.CreateVertexData(device.get(), sizeof(v[0]), 3, v.data()), S_OK);
    LineShader().Apply();
    // This has to follow Apply, which would otherwise put a pixel shader back.
    Gpu().SetShader(platform::GpuStage::Pixel, 0); // depth only
    triangle.Bind();
    triangle.Draw();
    // The triangle's 60 units become 30 of the 32 map pixels, so it covers about x + y < 30. Pixel
    // (1, 1) takes its depth of 0.25, and (31, 31) keeps the cleared 1.0.
    const auto depth = Gpu().ReadRed(shadow.GetTarget(), true, 0, 0, 32, 32);
    EXPECT_FLOAT_EQ(depth[1 * 32 + 1], 0.25f);
    EXPECT_FLOAT_EQ(depth[31 * 32 + 31], 1.0f);
}

} // namespace
