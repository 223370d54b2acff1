// The land shader set: its constants, the pass set-up, and land blocks
// drawn in the plan with known layer textures.
#include "render/land_shader.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "render/deferred_renderer.h"
#include "render/land_mesh.h"
#include "render/render_target.h"
#include "render/shader.h"
#include "render/texture.h"
#include "render_fixture.h"

namespace {

using kzr_test::Rgba;

// Needs no device: the constants are plain floats, four to a row, built from what the setters
// stored.
TEST(LandShaderSet, FogGuardCameraAndPixelRows)
{
    CLandShader shader;
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1};
    float rows[20];
    // Four ranges that SetFog refuses: two with the end below the start, one starting at 0 and one
    // of zero length. All fall back to 500 to 1500, and the passed colour is dropped with the
    // range, since rows[4] reads 1 and not 0.25.
    for (const auto& [start, end] : {std::pair{100.0f, 1.0f}, {0.0f, 800.0f}, {900.0f, 800.0f}, {800.0f, 800.0f}}) {
        shader.SetFog(start, end, colour);
        shader.BuildPixelConstants(rows, false);
        EXPECT_EQ(rows[0], 500.0f) << start << " " << end;
        EXPECT_EQ(rows[1], 1500.0f);
        EXPECT_EQ(rows[4], 1.0f);
    }
    shader.SetFog(100, 800, colour);
    const float ambient[4] = {0.1f, 0.2f, 0.3f, 1};
    shader.SetAmbient(ambient);
    shader.BuildPixelConstants(rows, false);
    // An accepted range is stored as start, end and length, 800 - 100 = 700. The fourth ambient
    // value comes out as 0 although 1 was passed in.
    const float expect[] = {100, 800, 700, 0, 0.25f, 0.5f, 0.75f, 1, 0.1f, 0.2f, 0.3f, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(rows[i], expect[i]) << i;
    EXPECT_NEAR(rows[12] * rows[12] + rows[13] * rows[13] + rows[14] * rows[14], 1.0f, 1e-6);
    EXPECT_NEAR(rows[12], -2.0f / std::sqrt(14.0f), 1e-6);
    // The plan always uses its own fog entries.
    shader.BuildPixelConstants(rows, true);
    const float plan[] = {500, 1500, 1000, 0, 0.5f, 0, 0.5f, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(rows[i], plan[i]) << i;

    // Projection: cot(fov / 2) over the aspect (16/9 until a view is seen).
    shader.SetCamera({0, 100, 100}, {0, 0, 0}, {0, 1, 0}, 90, 1, 1000);
    // With a 90 degree angle cot(45) is 1, which leaves 9 / 16 for x. Depth runs from 0 to 1: with
    // w = -z, a point at z = -1 gives 1.001 - 1.001 = 0, and one at z = -1000 gives (1001.001 -
    // 1.001) / 1000 = 1.
    const Matrix4f& p = shader.GetProjection();
    EXPECT_NEAR(p.m[0], 9.0f / 16.0f, 1e-5);
    EXPECT_NEAR(p.m[5], 1.0f, 1e-5);
    EXPECT_NEAR(p.m[10], 1000.0f / (1.0f - 1000.0f), 1e-5);
    EXPECT_EQ(p.m[11], -1.0f);
    EXPECT_NEAR(p.m[14], 1000.0f / (1.0f - 1000.0f), 1e-5);
    EXPECT_EQ(p.m[15], 0.0f);
    // The look point lies ahead (view-space -z).
    const Matrix4f& v = shader.GetView();
    // The look point is the origin, so what remains of the product is the translation m[14]: the
    // eye's distance, sqrt(20000) or about 141.4, negated.
    const float z = 0 * v.m[2] + 0 * v.m[6] + 0 * v.m[10] + v.m[14];
    EXPECT_NEAR(z, -std::sqrt(20000.0f), 1e-3);
}

TEST(LandShaderSet, PlanMatricesMapBlockVerticesToViewPixelsIgnoringHeight)
{
    CLandShader shader;
    shader.SetMode3D(false);
    shader.SetOffset(30, 99, 40); // the height offset is dropped in the plan
    shader.SetScale(2, 3);
    // Without a view the plan takes no pixels.
    EXPECT_EQ(shader.Begin(0, 100, nullptr), E_FAIL);
    EXPECT_EQ(shader.Begin(200, 0, nullptr), E_FAIL);
    // This call supplies the 200 x 100 view that the clip positions depend on, so it has to come
    // before the constants are built.
    ASSERT_EQ(shader.Begin(200, 100, nullptr), S_OK); // no device: nothing is bound
    float m[32];
    shader.Build2DVertexConstants(m);
    auto apply = [](const float* a, const float in[4], float out[4]) {
        for (int c = 0; c < 4; ++c)
            out[c] = in[0] * a[c] + in[1] * a[4 + c] + in[2] * a[8 + c] + in[3] * a[12 + c];
    };
    // Vertex x goes to pixel x and vertex z to pixel y. The second case gives 10 * 2 + 30 = 50 and
    // 5 * 3 + 40 = 55, so clip (-0.5, -0.1). The third lands on pixel (200, 100), the bottom right
    // corner of the view.
    const struct {
        float x, y, z;
        float clipX, clipY;
    } cases[] = {
        {0, 0, 0, -1.0f + 2.0f * 30 / 200, 1.0f - 2.0f * 40 / 100},
        {10, 500, 5, -1.0f + 2.0f * 50 / 200, 1.0f - 2.0f * 55 / 100},
        {85, -7, 20, 1.0f, -1.0f},
    };
    for (const auto& t : cases) {
        const float in[4] = {t.x, t.y, t.z, 1};
        float pixel[4], clip[4];
        apply(m, in, pixel);
        apply(m + 16, pixel, clip);
        EXPECT_NEAR(clip[0] / clip[3], t.clipX, 1e-5) << t.x << "," << t.z;
        EXPECT_NEAR(clip[1] / clip[3], t.clipY, 1e-5) << t.x << "," << t.z;
        EXPECT_GT(clip[2] / clip[3], 0.9f); // behind everything else of the plan
    }
}

// Draws small land blocks on the fixture's device. A test edits heights, patterns and weights,
// calls DrawPlan, which rebuilds the mesh from them, and reads the pixels back with CellCentre.
class LandShaderTest : public kzr_test::RenderTest {
protected:
    // Cells of 20 mm drawn 16 pixels wide.
    static constexpr float kScale = 0.8f;
    // Follows from kScale: 20 mm * 0.8 = 16 pixels. Change one and the other has to follow, or
    // CellCentre reads the wrong cell.
    static constexpr int kCellPixels = 16;

    void SetUp() override
    {
        RenderTest::SetUp();
        ASSERT_EQ(shader.Create(device.get()), S_OK);
        for (int i = 0; i < CLandShader::kCount; ++i) {
            CXShader* s = shader.GetShader(i);
            ASSERT_TRUE(s && s->HasVertexShader()) << i << (s ? s->GetCompileLog() : " none");
            ASSERT_TRUE(s->HasPixelShader() || i == CLandShader::kShadow) << i << s->GetCompileLog();
        }
        ASSERT_EQ(mesh.Init(device.get(), 0, 0), S_OK);
        heights.assign(9, 0.0f);
        for (auto& p : patterns)
            p.assign(9, 0);
        for (auto& w : weights)
            w.assign(9, 0.0f);
        // Layer 0: a 2 x 2 atlas of 4 x 4 texels per tile, cells showing
        // tiles 0-3 in reading order.
        ASSERT_EQ(atlas.Create(8, 8, 32), S_OK);
        for (int t = 0; t < 4; ++t) {
            // The low bit of t picks the column and the next bit the row: tile 2 starts at texel
            // (0, 4).
            const int x = 4 * (t & 1), y = 4 * (t >> 1);
            atlas.FillRect(x, y, x + 4, y + 4, kTiles[t].r, kTiles[t].g, kTiles[t].b, 255);
        }
        patterns[0] = {0, 1, 0, 2, 3, 0, 0, 0, 0};
        ASSERT_EQ(base.Create(device.get(), 1, atlas), S_OK);
        CGPicture solid;
        ASSERT_EQ(solid.Create(2, 2, 32), S_OK);
        solid.FillRect(0, 0, 2, 2, kCover.r, kCover.g, kCover.b, 255);
        ASSERT_EQ(cover.Create(device.get(), 2, solid), S_OK);
    }

    void TearDown() override
    {
        // The fixture's members are destroyed after TearDown, so what they hold on the device is
        // given up here, ahead of the base class.
        shader.Release();
        mesh.Release();
        base.ReleaseResource();
        cover.ReleaseResource();
        RenderTest::TearDown();
    }

    void Build()
    {
        LandMeshLayer layers[kLandMeshLayers];
        for (int l = 0; l < kLandMeshLayers; ++l)
            layers[l] = {patterns[l].data(), weights[l].data()};
        mesh.Build(heights.data(), 3, 3, layers);
    }

    // Clears the view and draws the block in the plan, unlit (ambient 1,
    // no sun), so the texels show as they are.
    HRESULT DrawPlan(int width = kWidth)
    {
        Build();
        device->ResetTargets(true);
        device->SetDepthState(0);
        // Dividing by 255 lets the clear colour come back from the target as the same bytes, which
        // the tests compare exactly.
        const float clear[4] = {kClear.r / 255.0f, kClear.g / 255.0f, kClear.b / 255.0f, 1};
        Gpu().ClearRenderTarget(device->GetBackBuffer(), clear);
        shader.SetMode3D(false);
        const float white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
        shader.SetAmbient(white);
        shader.SetLight({0, 1, 0}, black);
        CXTexture* textures[kLandTextureSlots] = {&base, &cover, nullptr, nullptr};
        const HRESULT result = shader.Begin(width, kHeight, textures);
        // A refused Begin returns before the draw but after the clear, so the caller finds the
        // plain background.
        if (result != S_OK)
            return result;
        shader.ResetTransform();
        shader.SetOffset(0, 0, 0);
        shader.SetScale(kScale, kScale);
        // Takes over the offset and scale set just above, so it must follow them and precede the
        // draw.
        shader.UpdateBlockConstants();
        mesh.Bind();
        mesh.Draw();
        shader.End();
        return S_OK;
    }

    Rgba CellCentre(int column, int row)
    {
        // Reads the middle pixel, away from the cell's edges: column 1 gives 16 + 8 = 24. This
        // holds for a block drawn at offset 0 with kScale.
        return PixelOf(device->GetBackBuffer(), column * kCellPixels + kCellPixels / 2,
                       row * kCellPixels + kCellPixels / 2);
    }

    static constexpr Rgba kTiles[4] = {{200, 0, 0, 255}, {0, 200, 0, 255}, {0, 0, 200, 255}, {200, 200, 0, 255}};
    static constexpr Rgba kCover = {40, 80, 120, 255};
    static constexpr Rgba kClear = {10, 20, 30, 255};

    CLandShader shader;
    CLANDMESH3D mesh;
    // The vectors here have nine entries, one per point of the 3 x 3 grid, at index row * 3 +
    // column.
    std::vector<float> heights;
    std::vector<std::uint8_t> patterns[kLandMeshLayers];
    std::vector<float> weights[kLandMeshLayers];
    CGPicture atlas;
    CXTexture base, cover;
};

TEST_F(LandShaderTest, PlanShowsEachCellsTileAndHolesShowTheBackground)
{
    // A 40 x 40 mm land: 2 x 2 cells.
    heights = {0, 5, 9, 30, -4, 2, 1, 1, 1}; // the height does not move the plan
    patterns[0] = {0, 1, 0, 2, 3, 0, 0, 0, 0};
    // A 3 x 3 grid also builds its last row and column (3 x 3 quads);
    // mark them as holes so the land is the 2 x 2 cells.
    for (int i : {2, 5, 6, 7, 8})
        patterns[0][std::size_t(i)] = 0xFF;
    ASSERT_EQ(DrawPlan(), S_OK);
    EXPECT_EQ(CellCentre(0, 0), kTiles[0]);
    EXPECT_EQ(CellCentre(1, 0), kTiles[1]);
    EXPECT_EQ(CellCentre(0, 1), kTiles[2]);
    EXPECT_EQ(CellCentre(1, 1), kTiles[3]);
    // Quad (2, 2) is built but marked as a hole; (3, 3), at pixel 56, lies beyond the three quads
    // of the grid.
    EXPECT_EQ(CellCentre(2, 2), kClear);
    EXPECT_EQ(CellCentre(3, 3), kClear);

    patterns[0][4] = 0xFF; // cell (1, 1) becomes a hole
    ASSERT_EQ(DrawPlan(), S_OK);
    EXPECT_EQ(CellCentre(1, 1), kClear);
    EXPECT_EQ(CellCentre(0, 1), kTiles[2]);
}

TEST_F(LandShaderTest, LayerOneAtFullWeightCoversTheBase)
{
    for (int i : {2, 5, 6, 7, 8})
        patterns[0][std::size_t(i)] = 0xFF;
    weights[1].assign(9, 1.0f);
    ASSERT_EQ(DrawPlan(), S_OK);
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 2; ++r)
            EXPECT_EQ(CellCentre(c, r), kCover) << c << "," << r;
    // Half weight in a hard-edged cell mixes the two.
    weights[1].assign(9, 0.0f);
    // The neighbours keep weight 0. Blended towards them, the centre would get less than half; the
    // hard edge holds 0.5 across the cell.
    weights[1][0] = 0.5f;
    patterns[1][0] = 0x80;
    ASSERT_EQ(DrawPlan(), S_OK);
    const Rgba mixed = CellCentre(0, 0);
    // Red is (200 + 40) / 2 = 120, green 40 and blue 60; the margin of 2 allows for rounding.
    EXPECT_NEAR(mixed.r, (kTiles[0].r + kCover.r) / 2, 2);
    EXPECT_NEAR(mixed.g, (kTiles[0].g + kCover.g) / 2, 2);
    EXPECT_NEAR(mixed.b, (kTiles[0].b + kCover.b) / 2, 2);
    EXPECT_EQ(CellCentre(1, 1), kTiles[3]);
}

TEST_F(LandShaderTest, AViewWithoutWidthLeavesTheLandUndrawn)
{
    EXPECT_EQ(DrawPlan(0), E_FAIL);
    EXPECT_EQ(CellCentre(0, 0), kClear);
}

TEST_F(LandShaderTest, DeferredPassBindsTheSurfaceTargetsAndResetsThem)
{
    CXDeferredRenderer renderer;
    ASSERT_EQ(renderer.Init(device.get()), S_OK);
    ASSERT_EQ(renderer.CreateTargets(kWidth, kHeight), S_OK);
    for (int i : {2, 5, 6, 7, 8})
        patterns[0][std::size_t(i)] = 0xFF;
    Build();
    renderer.ClearGBuffer();
    renderer.ClearDepth();
    shader.SetMode3D(true);
    // Begin binds the targets according to the mode and this setting, so both have to be made
    // before it.
    shader.SetDeferred(true, &renderer);
    CXTexture* textures[kLandTextureSlots] = {&base, nullptr, nullptr, nullptr};
    ASSERT_EQ(shader.Begin(kWidth, kHeight, textures), S_OK);
    EXPECT_EQ(renderer.GetBoundSlots(), (std::vector<int>{0, 1, 8, 3, 4, 2}));
    // Looking straight down on the 40 mm land from above its centre.
    shader.SetCamera({20, 100, 20.001f}, {20, 0, 20}, {0, 0, -1}, 60, 1, 1000);
    shader.SetOffset(0, 0, 0);
    shader.UpdateBlockConstants();
    mesh.Bind();
    mesh.Draw();
    shader.End();
    // From 100 mm up, a 60 degree angle shows about 57.7 mm above and below the centre, so the
    // land ends about 11 pixels out. The centre is covered and has alpha 255; the corner keeps the
    // cleared alpha 0.
    const Rgba centre = PixelOf(renderer.GetTarget(0)->GetTarget(), kWidth / 2, kHeight / 2);
    EXPECT_EQ(centre.a, 255);
    EXPECT_EQ(PixelOf(renderer.GetTarget(0)->GetTarget(), 0, 0).a, 0);
}

} // namespace
