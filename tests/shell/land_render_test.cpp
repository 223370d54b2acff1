// The land on the render device: blocks made and rebuilt when drawn, only
// those an edit touched, and the plan showing the layer-0 texture.
#include "shell/land_render.h"

#include <gtest/gtest.h>

#include <memory>

#include "layout/document/document.h"
#include "platform/gpu_device.h"
#include "platform/gpu_surface.h"
#include "render/device.h"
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

} // namespace
