// The land on the render device: blocks made and rebuilt when drawn, only
// those an edit touched, and the plan showing the layer-0 texture.
#include "shell/land_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <utility>

#include "layout/document/document.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "render/deferred_renderer.h"
#include "render/device.h"
#include "render/render_target.h"
#include "render/shader_source.h"
#include "support/shader_files.h"

namespace {

class LandRenderTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 64;

    void SetUp() override
    {
        std::string error;
        surface = platform::HeadlessGpuSurface::Create(kWidth, kHeight, 96.0f, &error);
        ASSERT_TRUE(surface) << error;
        device = std::make_unique<CXDevice>();
        ASSERT_EQ(device->Create(surface.get(), false), S_OK);
        ASSERT_EQ(device->CreateDepthAndStates(), S_OK);
        SetShaderSourceLookup(&kzr_test::ReadSourceShader);
        SetLandMeshService(std::make_unique<LandRenderService>());
        service = GetLandRenderService();
        ASSERT_TRUE(service);
        service->SetDevice(device.get());
        // 500 x 300 mm: 3 x 2 blocks.
        land.Create(&document, 500, 300);
        CGPicture picture;
        ASSERT_EQ(picture.Create(4, 4, 32), S_OK);
        picture.FillRect(0, 0, 4, 4, 200, 100, 50, 255);
        ASSERT_EQ(land.SetLayerTexture(0, &picture), S_OK);
    }

    void TearDown() override
    {
        land.Release();
        SetLandMeshService(nullptr);
        SetShaderSourceLookup(nullptr);
        device.reset();
        surface.reset();
    }

    // Clears the view and draws the plan at 0.1 pixels per mm from (left, top).
    void Draw(double left = 0.0, double top = 0.0)
    {
        device->ResetTargets(true);
        device->SetDepthState(0);
        const float clear[4] = {0, 0, 0, 1};
        device->GetGpu()->ClearRenderTarget(device->GetBackBuffer(), clear);
        LandPlanView view;
        view.left = left;
        view.top = top;
        view.width = kWidth / 0.1;
        view.depth = kHeight / 0.1;
        view.zoom = 0.1;
        view.pixelWidth = kWidth;
        view.pixelHeight = kHeight;
        land.DrawPlan(view);
    }

    std::array<int, 4> Pixel(int x, int y)
    {
        const auto p = device->GetGpu()->ReadPixels(device->GetBackBuffer(), x, y, 1, 1);
        return {p[0], p[1], p[2], p[3]};
    }

    std::unique_ptr<platform::HeadlessGpuSurface> surface;
    std::unique_ptr<CXDevice> device;
    LandRenderService* service = nullptr;
    CKZRDocument document;
    CLand land;
};

TEST_F(LandRenderTest, PlanShowsTheLandLitAndOnlyTouchedBlocksAreRebuilt)
{
    Draw();
    EXPECT_EQ(service->GetLastRebuildCount(), 6);
    ASSERT_TRUE(service->GetBlock(land, 2, 1));
    EXPECT_EQ(service->GetBlock(land, 2, 1)->GetQuadCount(), 5 * 5); // columns 20-24, rows 10-14 (+ last sample)
    // Inside the land: the texture, lit by ambient and sun, keeps its hue.
    const auto inside = Pixel(20, 15);
    EXPECT_GT(inside[0], inside[1]);
    EXPECT_GT(inside[1], inside[2]);
    EXPECT_GT(inside[2], 0);
    EXPECT_NEAR(inside[0], 2 * inside[1], 3);
    // Beyond its 50 x 30 pixels: the background.
    EXPECT_EQ(Pixel(55, 10), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(Pixel(10, 40), (std::array<int, 4>{0, 0, 0, 255}));

    Draw();
    EXPECT_EQ(service->GetLastRebuildCount(), 0);
    land.UpdateRegion(450, 250, 10, 10); // the last block and one block around it
    Draw();
    EXPECT_EQ(service->GetLastRebuildCount(), 4);

    // Scrolled right by two blocks only the last column is drawn, at the
    // view's left edge.
    Draw(400, 0);
    EXPECT_GT(Pixel(5, 5)[0], 0);
    EXPECT_EQ(Pixel(15, 5)[0], 0);
}

TEST_F(LandRenderTest, VisibleBlocksCoverTheRectangleWithOneBlockOfReach)
{
    const struct {
        double left, top, width, depth;
        int c0, r0, c1, r1;
    } cases[] = {
        {0, 0, 100, 100, 0, 0, 2, 1},
        {-500, -500, 100, 100, 0, 0, 2, 1},
        {250, 150, 10, 10, 1, 0, 2, 1},
        {450, 0, 5000, 5000, 2, 0, 2, 1},
    };
    for (const auto& t : cases) {
        LandPlanView view;
        view.left = t.left;
        view.top = t.top;
        view.width = t.width;
        view.depth = t.depth;
        int c0, r0, c1, r1;
        ASSERT_TRUE(LandRenderService::VisibleBlocks(land, view, c0, r0, c1, r1)) << t.left;
        EXPECT_EQ((std::array<int, 4>{c0, r0, c1, r1}), (std::array<int, 4>{t.c0, t.r0, t.c1, t.r1})) << t.left;
    }
    LandPlanView beyond;
    beyond.left = 5000;
    int c0, r0, c1, r1;
    EXPECT_FALSE(LandRenderService::VisibleBlocks(land, beyond, c0, r0, c1, r1));
}

// The plan takes the sun of the document's sky: of two slopes, the one
// facing the sun is the brighter, whichever side the sun is on, and the
// sky's sunlight colours light it.
TEST_F(LandRenderTest, PlanLightsTheSlopeFacingTheSkysSunBrighter)
{
    document.Sky().InitForDocument(&document);
    // A ridge along z at x = 240 mm: the west slope faces -x, the east +x.
    for (int r = 0; r < land.GetRows(); ++r)
        for (int c = 0; c < land.GetColumns(); ++c)
            land.SetSample(c, r, 20.0f * float(12 - std::abs(c - 12)));
    land.UpdateAll();
    document.Sky().SetSunLatitude(30.0f);
    // Pixels at 0.1 per mm: x 10 is on the west slope, x 38 on the east.
    const struct {
        float longitude; // 0: the sun stands toward +x, 180: toward -x
        bool eastBrighter;
    } cases[] = {{0.0f, true}, {180.0f, false}};
    for (const auto& t : cases) {
        document.Sky().SetSunLongitude(t.longitude);
        Draw();
        const int west = Pixel(10, 15)[0], east = Pixel(38, 15)[0];
        EXPECT_GT(t.eastBrighter ? east : west, (t.eastBrighter ? west : east) + 60) << t.longitude;
    }
    // The sky's colours: no ambient leaves the slope facing away black.
    SetSkySunColoursLookup([](std::int32_t, float light[4], float ambient[4]) {
        std::fill(light, light + 4, 1.0f);
        std::fill(ambient, ambient + 3, 0.0f);
        ambient[3] = 1.0f;
        return true;
    });
    Draw();
    SetSkySunColoursLookup(nullptr);
    EXPECT_EQ(Pixel(38, 15)[0], 0);
    EXPECT_GT(Pixel(10, 15)[0], 100);
}

// [SECTION] 3D passes

// Unlit (ambient 1, no sun), so the texels show as they are.
LandScenePass PlainPass(const Vec3f& eye, const Vec3f& look, const Vec3f& up, int width, int height)
{
    LandScenePass pass;
    const float e[3] = {eye.x, eye.y, eye.z}, l[3] = {look.x, look.y, look.z}, u[3] = {up.x, up.y, up.z};
    for (int i = 0; i < 3; ++i) {
        pass.view.eye[i] = e[i];
        pass.view.look[i] = l[i];
        pass.view.up[i] = u[i];
    }
    pass.view.fieldOfView = 45.0f;
    pass.view.nearZ = 10.0f;
    pass.view.farZ = 5000.0f;
    pass.view.pixelWidth = width;
    pass.view.pixelHeight = height;
    pass.setLight = true;
    const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    std::copy(black, black + 4, pass.lightColour);
    std::copy(white, white + 4, pass.ambient);
    // Fog far beyond the scene.
    pass.setFog = true;
    pass.fogStart = 100000.0f;
    pass.fogEnd = 200000.0f;
    return pass;
}

TEST_F(LandRenderTest, AHillInFrontHidesTheLandBehindItInThe3DView)
{
    // A blue land drawn 1000 mm further away, behind the orange one.
    CLand far;
    far.Create(&document, 500, 300);
    CGPicture blue;
    ASSERT_EQ(blue.Create(4, 4, 32), S_OK);
    blue.FillRect(0, 0, 4, 4, 0, 0, 220, 255);
    ASSERT_EQ(far.SetLayerTexture(0, &blue), S_OK);

    // Looking along +z from 100 mm up, 400 mm before the near land.
    const LandScenePass pass = PlainPass({250, 100, -400}, {250, 100, 1000}, {0, 1, 0}, kWidth, kHeight);
    LandScenePass farPass = pass;
    farPass.view.targetZ = -1000.0;
    platform::GpuRasterDesc twoSided;
    twoSided.cull = platform::GpuCull::None;
    auto drawBoth = [&] {
        device->ResetTargets(true);
        device->SetDepthState(0);
        device->GetGpu()->SetRasterState(&twoSided);
        const float clear[4] = {0, 0, 0, 1};
        device->GetGpu()->ClearRenderTarget(device->GetBackBuffer(), clear);
        // Near first: the far land must lose the depth test.
        EXPECT_TRUE(service->DrawScene(land, pass));
        EXPECT_TRUE(service->DrawScene(far, farPass));
    };
    // The far land lies a few rows under the horizon (row 32); the flat
    // near land further down.
    drawBoth();
    EXPECT_EQ(Pixel(32, 37), (std::array<int, 4>{0, 0, 220, 255}));
    EXPECT_EQ(Pixel(32, 50), (std::array<int, 4>{200, 100, 50, 255}));
    EXPECT_EQ(Pixel(32, 20), (std::array<int, 4>{0, 0, 0, 255}));

    // A 150 mm hill over the back half of the near land rises above the eye
    // and covers the far land.
    for (int r = 8; r < land.GetRows(); ++r)
        for (int c = 0; c < land.GetColumns(); ++c)
            land.SetSample(c, r, 150.0f);
    land.UpdateAll();
    drawBoth();
    EXPECT_EQ(Pixel(32, 37), (std::array<int, 4>{200, 100, 50, 255}));
    EXPECT_EQ(Pixel(32, 30), (std::array<int, 4>{200, 100, 50, 255}));
    device->GetGpu()->SetRasterState(nullptr);
    far.Release();
}

TEST_F(LandRenderTest, DeferredPassWritesColourAndNormalAndShadowPassWritesDepth)
{
    CXDeferredRenderer renderer;
    ASSERT_EQ(renderer.Init(device.get()), S_OK);
    ASSERT_EQ(renderer.CreateTargets(kWidth, kHeight), S_OK);
    renderer.ClearGBuffer();
    renderer.ClearDepth();
    // Straight down on the land's middle.
    LandScenePass pass = PlainPass({250, 300, 150.01f}, {250, 0, 150}, {0, 0, -1}, kWidth, kHeight);
    pass.deferred = true;
    pass.renderer = &renderer;
    ASSERT_TRUE(service->DrawScene(land, pass));
    EXPECT_EQ(renderer.GetBoundCount(), 0) << "the pass resets the targets";
    const auto colour = device->GetGpu()->ReadPixels(renderer.GetTarget(0)->GetTarget(), kWidth / 2, kHeight / 2, 1, 1);
    EXPECT_EQ((std::array<int, 4>{colour[0], colour[1], colour[2], colour[3]}),
              (std::array<int, 4>{200, 100, 50, 255}));
    // Flat land: the normal points up, stored as n / 2 + 1/2.
    const auto normal = device->GetGpu()->ReadPixels(renderer.GetTarget(3)->GetTarget(), kWidth / 2, kHeight / 2, 1, 1);
    EXPECT_NEAR(normal[0], 128, 2);
    EXPECT_EQ(normal[1], 255);
    EXPECT_NEAR(normal[2], 128, 2);

    // The sun's first cascade around the same point, from above.
    renderer.SetShadowCascade(0, {250, 300, 150.01f}, {250, 0, 150}, {0, 1, 0}, {0.1f, 1.0f, 0.1f});
    renderer.m_currentCascade = 0;
    renderer.BeginShadowMap(0);
    CXShadowTexture* map = renderer.GetShadowMap(0);
    ASSERT_TRUE(map);
    const int middle = map->GetSize() / 2;
    EXPECT_FLOAT_EQ(device->GetGpu()->ReadRed(map->GetTarget(), true, middle, middle, 1, 1)[0], 1.0f);
    LandScenePass shadow = pass;
    shadow.shadowPass = true;
    ASSERT_TRUE(service->DrawScene(land, shadow));
    const float depth = device->GetGpu()->ReadRed(map->GetTarget(), true, middle, middle, 1, 1)[0];
    EXPECT_GT(depth, 0.0f);
    EXPECT_LT(depth, 1.0f);
    renderer.ResetTargets();
}

TEST_F(LandRenderTest, CompatibilityModeDrawsTheCompatibilitySlots)
{
    const LandScenePass pass = PlainPass({250, 300, 150.01f}, {250, 0, 150}, {0, 0, -1}, kWidth, kHeight);
    auto centre = [&] {
        device->ResetTargets(true);
        device->SetDepthState(0);
        const float clear[4] = {0, 0, 0, 1};
        device->GetGpu()->ClearRenderTarget(device->GetBackBuffer(), clear);
        EXPECT_TRUE(service->DrawScene(land, pass));
        return Pixel(kWidth / 2, kHeight / 2);
    };
    // Slot 4 holds another picture than slot 0: only the mode decides.
    CGPicture green;
    ASSERT_EQ(green.Create(4, 4, 32), S_OK);
    green.FillRect(0, 0, 4, 4, 0, 180, 0, 255);
    for (int l = 1; l < 4; ++l)
        std::fill(land.MutableLayer(l).weights.begin(), land.MutableLayer(l).weights.end(), 0.0f);
    land.LoadTextureSlot(0, true, green);
    EXPECT_EQ(centre(), (std::array<int, 4>{200, 100, 50, 255}));
    // Turning the mode on copies slot 0 into the compatibility slots; a
    // picture loaded there afterwards is what shows as layer 0.
    land.SetK5Mode(true);
    for (int l = 1; l < 4; ++l)
        std::fill(land.MutableLayer(l).weights.begin(), land.MutableLayer(l).weights.end(), 0.0f);
    land.UpdateAll();
    land.LoadTextureSlot(0, true, green);
    EXPECT_EQ(centre(), (std::array<int, 4>{0, 180, 0, 255}));
    land.SetK5Mode(false);
    land.UpdateAll();
    EXPECT_EQ(centre(), (std::array<int, 4>{200, 100, 50, 255}));
}

TEST_F(LandRenderTest, WithoutTheBaseTextureNothingIsDrawn)
{
    CLand bare;
    bare.Create(&document, 300, 300);
    bare.ReleaseTextures();
    device->ResetTargets(true);
    const float clear[4] = {0, 0, 0, 1};
    device->GetGpu()->ClearRenderTarget(device->GetBackBuffer(), clear);
    const LandScenePass pass = PlainPass({150, 300, 150.01f}, {150, 0, 150}, {0, 0, -1}, kWidth, kHeight);
    EXPECT_FALSE(service->DrawScene(bare, pass));
    LandPlanView view;
    view.width = view.depth = 640;
    view.zoom = 0.1;
    view.pixelWidth = kWidth;
    view.pixelHeight = kHeight;
    bare.DrawPlan(view);
    for (const auto& [x, y] : {std::pair{5, 5}, {kWidth / 2, kHeight / 2}, {20, 20}})
        EXPECT_EQ(Pixel(x, y), (std::array<int, 4>{0, 0, 0, 255})) << x << "," << y;
    // A view without area draws nothing either.
    LandScenePass empty = PlainPass({250, 300, 150.01f}, {250, 0, 150}, {0, 0, -1}, 0, kHeight);
    EXPECT_FALSE(service->DrawScene(land, empty));
    bare.Release();
}

} // namespace
