// The run's land: the blocks the five view squares mark (clamped to the
// land), the ground texture slots scripts and commands replace and put
// back, and the drawing on a headless GL device (the replaced texture shows,
// the lowered land sits lower on the screen).
#include "viewer/view_terrain.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "core/image/picture.h"
#include "layout/document/document.h"
#include "layout/document/land.h"
#include "layout/document/view_camera.h"
#include "layout/objects/base/layout_resources.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "render/device.h"
#include "render/shader_source.h"
#include "render/texture.h"
#include "support/shader_files.h"
#include "viewer/view_host.h"
#include "viewer/view_res_texture.h"

namespace {

CGPicture Solid(int side, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    CGPicture picture;
    EXPECT_EQ(picture.Create(side, side, 32), S_OK);
    picture.FillRect(0, 0, side, side, r, g, b, 255);
    return picture;
}

// A land of 5 x 3 blocks (1000 x 600) with two pictures among the layout's
// resources: 7 "green" and 8 "blue".
class TerrainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        land.Create(&document, 1000, 600);
        ASSERT_EQ(land.GetBlockColumns(), 5);
        ASSERT_EQ(land.GetBlockRows(), 3);
        const CGPicture orange = Solid(4, 200, 100, 50);
        ASSERT_EQ(land.SetLayerTexture(0, &orange), S_OK);
        COptionResource* green = document.LayoutResources().AddNew();
        ASSERT_EQ(green->CreateFromPicture(7, u"green", Solid(2, 0, 180, 0)), S_OK);
        COptionResource* blue = document.LayoutResources().AddNew();
        ASSERT_EQ(blue->CreateFromPicture(8, u"blue", Solid(2, 0, 0, 220)), S_OK);
        textures.SetResourceList(&document.LayoutResources());
    }
    void TearDown() override
    {
        terrain.Release();
        textures.Clear();
        land.Release();
    }

    CKZRDocument document;
    CLand land;
    CViewResTextureList textures;
    CViewTerrain terrain;
};

std::vector<std::int32_t> Visible(const CViewTerrain& terrain)
{
    return {terrain.GetVisibleTiles(), terrain.GetVisibleTiles() + terrain.GetVisibleCount()};
}

TEST_F(TerrainTest, TheViewSquaresMarkOnlyBlocksInsideTheLandInIndexOrder)
{
    terrain.Init(land, &textures);
    ASSERT_EQ(terrain.GetTileCount(), 15u);
    const struct {
        const char* name;
        Vec3d eye, target;
        float far;
        double scale;
        std::vector<std::int32_t> tiles;
    } cases[] = {
        // Beyond the right edge, looking away: every square lies outside.
        {"away", {3000, 100, 300}, {3100, 100, 300}, 100.0f, 0.45, {}},
        // Beyond the left edge, looking in: the squares reach x = 600 and
        // the rows above and below the land are cut off.
        {"in from the left",
         {-100, 100, 300},
         {100, 100, 300},
         1000.0f,
         0.25,
         {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13}},
        // Beyond the far corner, looking back over it: the nearest squares
        // cover the corner's four blocks, the smaller ones fall outside.
        {"corner", {1300, 50, 900}, {1200, 50, 800}, 400.0f, 0.45, {8, 9, 13, 14}},
        // Eye on the target: every square is centred on the eye.
        {"no direction", {500, 100, 300}, {500, 100, 300}, 0.0f, 0.45, {1, 2, 3, 6, 7, 8, 11, 12, 13}},
    };
    for (const auto& c : cases) {
        CViewCamera camera;
        const double eye[3] = {c.eye.x, c.eye.y, c.eye.z}, target[3] = {c.target.x, c.target.y, c.target.z};
        std::copy(eye, eye + 3, camera.m_eye);
        std::copy(target, target + 3, camera.m_target);
        camera.m_far = c.far;
        terrain.Cull(camera, c.scale);
        EXPECT_EQ(Visible(terrain), c.tiles) << c.name;
    }
}

TEST_F(TerrainTest, ReplacedLayersComeBackOneByOneAndFailuresChangeNothing)
{
    terrain.Init(land, &textures);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(terrain.GetSlot(i).landSlot, i);
    ASSERT_TRUE(terrain.SetTexture(1, 7));
    ASSERT_TRUE(terrain.SetTextureByName(2, "blue"));
    CXTexture* green = terrain.GetSlot(1).texture;
    ASSERT_TRUE(green);
    EXPECT_EQ(green, textures.FindTexture(7));
    EXPECT_EQ(terrain.GetSlot(2).texture, textures.FindTexture(8));

    const struct {
        const char* name;
        bool byName;
        int layer;
        std::int32_t id;
        const char* text;
    } refused[] = {
        {"id 0", false, 1, 0, nullptr},       {"no such id", false, 1, 9, nullptr},  {"layer 4", false, 4, 8, nullptr},
        {"layer -1", false, -1, 8, nullptr},  {"empty name", true, 1, 0, ""},        {"no name", true, 1, 0, nullptr},
        {"no such name", true, 1, 0, "grün"}, {"name, layer 4", true, 4, 0, "blue"},
    };
    for (const auto& r : refused) {
        const bool set = r.byName ? terrain.SetTextureByName(r.layer, r.text) : terrain.SetTexture(r.layer, r.id);
        EXPECT_FALSE(set) << r.name;
        EXPECT_EQ(terrain.GetSlot(1).texture, green) << r.name;
    }

    // Layer 1 goes back to the land's own texture; layer 2 keeps its
    // replacement; layers out of range are ignored.
    terrain.ResetTexture(1);
    terrain.ResetTexture(7);
    terrain.ResetTexture(-1);
    EXPECT_EQ(terrain.GetSlot(1).landSlot, 1);
    EXPECT_EQ(terrain.GetSlot(1).texture, nullptr);
    EXPECT_EQ(terrain.GetSlot(2).texture, textures.FindTexture(8));

    // A new run starts from the layout's own textures again.
    terrain.Release();
    EXPECT_EQ(terrain.GetSlot(2).texture, nullptr);
    terrain.Init(land, &textures);
    EXPECT_EQ(terrain.GetSlot(2).landSlot, 2);
    EXPECT_EQ(terrain.GetSlot(2).texture, nullptr);
}

TEST_F(TerrainTest, SingleTextureLandTakesLayer0IntoSlots0And1Only)
{
    land.SetK5Mode(true);
    terrain.Init(land, &textures);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(terrain.GetSlot(i).landSlot, 4 + i) << "the compatibility set";
    EXPECT_FALSE(terrain.SetTexture(2, 7));
    EXPECT_FALSE(terrain.SetTextureByName(1, "green"));
    EXPECT_EQ(terrain.GetSlot(2).landSlot, 6);
    ASSERT_TRUE(terrain.SetTexture(0, 7));
    CXTexture* green = textures.FindTexture(7);
    EXPECT_EQ(terrain.GetSlot(0).texture, green);
    EXPECT_EQ(terrain.GetSlot(1).texture, green);
    EXPECT_EQ(terrain.GetSlot(2).landSlot, 6);
    // Only layer 0 resets, and it brings back both of its slots.
    terrain.ResetTexture(1);
    EXPECT_EQ(terrain.GetSlot(1).texture, green);
    terrain.ResetTexture(0);
    EXPECT_EQ(terrain.GetSlot(0).landSlot, 4);
    EXPECT_EQ(terrain.GetSlot(1).landSlot, 5);
    EXPECT_EQ(terrain.GetSlot(1).texture, nullptr);
}

// [SECTION] Drawing

class TerrainDrawTest : public TerrainTest {
protected:
    static constexpr int kSide = 64;

    void SetUp() override
    {
        std::string error;
        surface = platform::HeadlessGpuSurface::Create(kSide, kSide, 96.0f, &error);
        ASSERT_TRUE(surface) << error;
        device = std::make_unique<CXDevice>();
        ASSERT_EQ(device->Create(surface.get(), false), S_OK);
        ASSERT_EQ(device->CreateDepthAndStates(), S_OK);
        SetShaderSourceLookup(&kzr_test::ReadSourceShader);
        SetLandMeshService(std::make_unique<LandRenderService>());
        TerrainTest::SetUp();
        textures.SetDevice(device.get());
        // Unlit: the texels show as they are.
        const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
        std::copy(black, black + 4, scene.light.colour);
        std::copy(white, white + 4, scene.light.ambient);
    }
    void TearDown() override
    {
        TerrainTest::TearDown();
        SetLandMeshService(nullptr);
        SetShaderSourceLookup(nullptr);
        device.reset();
        surface.reset();
    }

    bool DrawFrom(const double eye[3], const double target[3], const double up[3])
    {
        device->ResetTargets(true);
        device->SetDepthState(0);
        const float clear[4] = {0, 0, 0, 1};
        device->GetGpu()->ClearRenderTarget(device->GetBackBuffer(), clear);
        CViewCamera camera;
        std::copy(eye, eye + 3, camera.m_eye);
        std::copy(target, target + 3, camera.m_target);
        std::copy(up, up + 3, camera.m_up);
        ViewRenderContext context;
        context.device = device.get();
        context.width = context.height = kSide;
        context.camera = &camera;
        return terrain.Draw(context, false, false, scene);
    }
    std::array<int, 4> Pixel(int x, int y)
    {
        const auto p = device->GetGpu()->ReadPixels(device->GetBackBuffer(), x, y, 1, 1);
        return {p[0], p[1], p[2], p[3]};
    }

    std::unique_ptr<platform::HeadlessGpuSurface> surface;
    std::unique_ptr<CXDevice> device;
    TerrainScene scene;
};

TEST_F(TerrainDrawTest, TheLandShowsAReplacedLayerUntilItIsReset)
{
    terrain.Init(land, &textures);
    const double eye[3] = {500, 300, 300.01}, target[3] = {500, 0, 300}, up[3] = {0, 0, -1};
    const std::array<int, 4> orange{200, 100, 50, 255}, green{0, 180, 0, 255};
    ASSERT_TRUE(DrawFrom(eye, target, up));
    EXPECT_EQ(Pixel(kSide / 2, kSide / 2), orange);
    ASSERT_TRUE(terrain.SetTexture(0, 7));
    ASSERT_TRUE(DrawFrom(eye, target, up));
    EXPECT_EQ(Pixel(kSide / 2, kSide / 2), green);
    terrain.ResetTexture(0);
    ASSERT_TRUE(DrawFrom(eye, target, up));
    EXPECT_EQ(Pixel(kSide / 2, kSide / 2), orange);
}

TEST_F(TerrainDrawTest, TheLandOffsetSettingDrawsTheLandLower)
{
    terrain.Init(land, &textures);
    // Low over the near edge, looking along the land: the edge's row.
    const double eye[3] = {500, 5, -20}, target[3] = {500, 5, 300}, up[3] = {0, 1, 0};
    // The lowest row of land is its near edge (nearer ground has no land).
    auto edgeRow = [&] {
        EXPECT_TRUE(DrawFrom(eye, target, up));
        for (int y = kSide - 1; y >= 0; --y)
            if (Pixel(kSide / 2, y)[0] > 0)
                return y;
        return -1;
    };
    const int level = edgeRow();
    ASSERT_GT(level, kSide / 2);
    document.StartSettings().lowerLand = true;
    const int lowered = edgeRow();
    // 1 unit lower at 20 units away is about 4 rows on this lens.
    EXPECT_GE(lowered, level + 3) << level;
    EXPECT_LE(lowered, level + 5) << level;
}

} // namespace
