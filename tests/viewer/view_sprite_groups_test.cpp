// The run's billboards: which cell and group each lands in and the quad its
// part's model gives it, the cells six squares mark between target and eye,
// the sprites a frame fills (relative, facing the view, a moved billboard in
// its first cell), and on a headless GL device the picture facing the camera
// the right way round from two sides and the underground light.
#include "viewer/view_sprite_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/image/picture.h"
#include "layout/objects/base/run/object_run.h"
#include "layout/objects/structures/structure_billboard.h"
#include "layout/parts/parts.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "render/deferred_renderer.h"
#include "render/device.h"
#include "render/render_target.h"
#include "render/shader_source.h"
#include "render/structure_model.h"
#include "render/texture.h"
#include "sim/object_run_record.h"
#include "sim/run_fixture.h"
#include "support/object_test_document.h"
#include "support/shader_files.h"

namespace {

// Part models that are just the quad the test gives (its vertices as the
// "product data").
class QuadModels : public CPartModels {
public:
    void ReleaseBuffers() override {}
    PartModelHandle GetSlotModel(std::uint32_t tag) const override { return tag == 0x1400 ? quad.get() : nullptr; }
    std::unique_ptr<CPRMStructure> quad;
};

std::unique_ptr<CPartModels> BuildQuad(CKZRParts&, RenderDeviceHandle device, const std::uint8_t* data,
                                       std::size_t size)
{
    auto models = std::make_unique<QuadModels>();
    models->quad = std::make_unique<CPRMStructure>();
    models->quad->CreateVertexData(static_cast<CXDevice*>(device), sizeof(StructureVertex),
                                   std::uint32_t(size / sizeof(StructureVertex)), data);
    return models;
}

// Upright quads in the model's x-y plane: bottom-left, bottom-right,
// top-right, top-left (the opposite corner is vertex 2) ...
std::array<StructureVertex, 4> Quad(float w, float h)
{
    return {{{-w / 2, 0, 0, 0, 0, 1, 0, 1},
             {w / 2, 0, 0, 0, 0, 1, 1, 1},
             {w / 2, h, 0, 0, 0, 1, 1, 0},
             {-w / 2, h, 0, 0, 0, 1, 0, 0}}};
}
// ... or bottom-left, top-left, bottom-right, top-right (vertex 3).
std::array<StructureVertex, 4> StripQuad(float w, float h)
{
    return {{{-w / 2, 0, 0, 0, 0, 1, 0.25f, 1},
             {-w / 2, h, 0, 0, 0, 1, 0.25f, 0},
             {w / 2, 0, 0, 0, 0, 1, 0.75f, 1},
             {w / 2, h, 0, 0, 0, 1, 0.75f, 0}}};
}

class SpriteGroupsTest : public ::testing::Test {
protected:
    CKZRParts* Part(std::uint32_t picture, const std::array<StructureVertex, 4>* quad)
    {
        parts.push_back(std::make_unique<CKZRParts>());
        CKZRParts* part = parts.back().get();
        part->modelKey = picture;
        if (quad) {
            SetPartModelBuilder(&BuildQuad);
            EXPECT_EQ(part->BuildModel(nullptr, reinterpret_cast<const std::uint8_t*>(quad->data()),
                                       sizeof(StructureVertex) * 4),
                      S_OK);
            SetPartModelBuilder(nullptr);
        }
        return part;
    }
    CKZRData& Billboard(CKZRParts* part, const Vec3d& at, bool underground = false)
    {
        billboards.push_back(std::make_unique<CKZRStructureBillboard>());
        CKZRStructureBillboard& b = *billboards.back();
        b.InitFromPart(std::uint32_t(billboards.size()), part, nullptr);
        b.position = at;
        b.SetDocument(&layout);
        if (underground)
            kzr_test::Recorded(ObjectRecordOf(b)).underground = 1;
        return b;
    }
    // Where in the grid a billboard was filed; (-1, -1) when it was not.
    std::pair<int, int> CellOf(const CKZRData& object) const
    {
        for (const SpriteCell& cell : groups.Cells())
            for (const BillboardSprite& s : cell.billboards)
                if (s.object == &object)
                    return {cell.column, cell.row};
        return {-1, -1};
    }
    const BillboardSprite* Filed(const CKZRData& object) const
    {
        for (const SpriteCell& cell : groups.Cells())
            for (const BillboardSprite& s : cell.billboards)
                if (s.object == &object)
                    return &s;
        return nullptr;
    }

    std::vector<std::unique_ptr<CKZRParts>> parts;
    // The billboards' layout, running: whether one lies underground is the
    // run's.
    TestObjectDocument layout;
    CRunStates run{layout};
    std::vector<std::unique_ptr<CKZRStructureBillboard>> billboards;
    CViewSpriteGroups groups;
};

TEST_F(SpriteGroupsTest, BillboardsAreFiledByCellAndPictureWithTheirModelsQuad)
{
    groups.Init(1200, 700);
    EXPECT_EQ(groups.GetColumns(), 3);
    EXPECT_EQ(groups.GetRows(), 2);
    const auto quad = Quad(40, 60), strip = StripQuad(30, 50);
    CKZRParts* tree = Part(30, &quad);
    CKZRParts* sign = Part(31, &strip);
    CKZRParts* unknown = Part(99, &quad); // its picture is not among the groups
    CKZRParts* bare = Part(31, nullptr);  // no model
    EXPECT_TRUE(groups.AddGroup(30, nullptr));
    EXPECT_TRUE(groups.AddGroup(31, nullptr));
    EXPECT_FALSE(groups.AddGroup(30, nullptr));
    ASSERT_EQ(groups.Groups().size(), 2u);

    const struct {
        const char* name;
        CKZRParts* part;
        Vec3d at;
        std::pair<int, int> cell; // (-1, -1): never drawn
        int group;
    } cases[] = {
        {"inside", tree, {1100, 0, 650}, {2, 1}, 0},       {"on x = width", tree, {1200, 0, 10}, {-1, -1}, 0},
        {"on z = depth", tree, {10, 0, 700}, {-1, -1}, 0}, {"just left of 0", tree, {-0.5, 0, 10}, {-1, -1}, 0},
        {"cell edge", sign, {499.9, 0, 500}, {0, 1}, 1},   {"unknown picture", unknown, {600, 0, 100}, {1, 0}, 0},
        {"no model", bare, {10, 0, 10}, {0, 0}, 1},
    };
    for (const auto& c : cases) {
        CKZRData& b = Billboard(c.part, c.at);
        EXPECT_EQ(groups.AddBillboard(b), c.cell.first >= 0) << c.name;
        EXPECT_EQ(CellOf(b), c.cell) << c.name;
        if (const BillboardSprite* s = Filed(b)) {
            EXPECT_EQ(s->group, c.group) << c.name;
        }
    }
    const BillboardSprite* t = Filed(*billboards[0]);
    ASSERT_TRUE(t);
    EXPECT_EQ((std::array<float, 6>{t->width, t->height, t->uv0.u, t->uv0.v, t->uv1.u, t->uv1.v}),
              (std::array<float, 6>{40, 60, 0, 1, 1, 0}));
    const BillboardSprite* s = Filed(*billboards[4]);
    ASSERT_TRUE(s);
    EXPECT_EQ((std::array<float, 6>{s->width, s->height, s->uv0.u, s->uv0.v, s->uv1.u, s->uv1.v}),
              (std::array<float, 6>{30, 50, 0.25f, 1, 0.75f, 0}));
    const BillboardSprite* none = Filed(*billboards[6]);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->width, 0.0f);
    EXPECT_EQ(none->height, 0.0f);

    // Commit orders each cell by group and counts per group and light.
    ASSERT_TRUE(groups.AddBillboard(Billboard(sign, {1150, 0, 600}, true)));
    ASSERT_TRUE(groups.AddBillboard(Billboard(tree, {1120, 0, 620})));
    groups.Commit(nullptr);
    const SpriteCell& cell21 = groups.Cells()[1 * 3 + 2];
    ASSERT_EQ(cell21.billboards.size(), 3u);
    EXPECT_EQ(cell21.billboards[0].group, 0);
    EXPECT_EQ(cell21.billboards[1].group, 0);
    EXPECT_EQ(cell21.billboards[2].group, 1);
    EXPECT_EQ(cell21.billboards[2].underground, 1);
    const SpriteGroup& g0 = groups.Groups()[0];
    const SpriteGroup& g1 = groups.Groups()[1];
    EXPECT_EQ((std::array<int, 4>{g0.normalCount, g0.undergroundCount, g1.normalCount, g1.undergroundCount}),
              (std::array<int, 4>{3, 0, 2, 1}));
    EXPECT_EQ(g0.normal->GetCapacity(), 3);
    EXPECT_EQ(g1.underground->GetCapacity(), 1);
    EXPECT_EQ(g0.underground->GetCapacity(), 0);
}

TEST_F(SpriteGroupsTest, WithoutAnyGroupBillboardsAreSkippedAndLogged)
{
    groups.Init(1000, 1000);
    const auto quad = Quad(40, 60);
    CKZRParts* tree = Part(30, &quad);
    for (double x : {100.0, 600.0})
        EXPECT_FALSE(groups.AddBillboard(Billboard(tree, {x, 0, 100})));
    EXPECT_EQ(groups.GetSkippedCount(), 2);
    groups.Commit(nullptr);
    groups.Fill({100, 50, -300}, {100, 0, 100}, CViewSpriteGroups::kReach, {});
    EXPECT_EQ(CellOf(*billboards[0]), (std::pair<int, int>{-1, -1}));
}

// A 20,000-unit layout; the camera 3,000 behind a target in cell (20, 20),
// looking along +z: the squares shrink from radius 4 at the target to 1 in
// cell row 15, each one a sixth of the way back to the eye.
TEST_F(SpriteGroupsTest, AFrameFillsTheSixSquaresFacingTheViewRelativeToTheOrigin)
{
    groups.Init(20000, 20000);
    ASSERT_EQ(groups.GetColumns(), 41);
    const auto quad = Quad(40, 60);
    CKZRParts* tree = Part(30, &quad);
    ASSERT_TRUE(groups.AddGroup(30, nullptr));
    auto at = [](int column, int row) { return Vec3d{column * 500.0 + 50, 5, row * 500.0 + 10}; };
    const struct {
        const char* name;
        int column, row;
        bool drawn;
    } cases[] = {
        {"target", 20, 20, true},
        {"back corner of square 2", 17, 15, true},
        {"beside square 2", 16, 15, false},
        {"square 4 reaches row 14", 18, 14, true},
        {"beside square 4", 17, 14, false},
        {"beyond the target", 20, 25, false},
        {"far corner of square 0", 24, 24, true},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(groups.AddBillboard(Billboard(tree, at(c.column, c.row)))) << c.name;
    // Moved after the start: drawn where it is now, but only while the cell
    // it started in is marked.
    CKZRData& movedIn = Billboard(tree, at(16, 15));
    CKZRData& movedOut = Billboard(tree, at(17, 15));
    ASSERT_TRUE(groups.AddBillboard(movedIn));
    ASSERT_TRUE(groups.AddBillboard(movedOut));
    groups.Commit(nullptr);
    movedIn.position = at(20, 20);
    movedOut.position = at(30, 30);

    const Vec3d target{10250, 0, 10250}, eye{10250, 500, 7250};
    groups.Fill(eye, target, CViewSpriteGroups::kReach, target);
    EXPECT_EQ(groups.GetAxis().x, 1.0f);
    EXPECT_EQ(groups.GetAxis().z, 0.0f);
    const CXSprite3D& batch = *groups.Groups()[0].normal;
    const Sprite3DVertex* v = batch.GetVertices();
    std::vector<std::pair<float, float>> drawn; // bottom-left corners, x and z
    for (int i = 0; i < batch.GetCount(); ++i)
        drawn.push_back({v[4 * i].x, v[4 * i].z});
    for (const auto& c : cases) {
        const Vec3d p = at(c.column, c.row);
        const std::pair<float, float> corner{float(p.x - target.x + 20), float(p.z - target.z)};
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), corner), c.drawn ? 1 : 0) << c.name;
    }
    EXPECT_EQ(batch.GetCount(), 5); // four of the cases and the billboard moved away
    const Vec3d moved = movedOut.position;
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(),
                         std::pair<float, float>{float(moved.x - target.x + 20), float(moved.z - target.z)}),
              1);
    // The target's billboard (at 10050, 5, 10010) stands on its position:
    // 60 high, relative to the origin, the picture's first corner where the
    // axis points.
    const Sprite3DVertex* first = nullptr;
    for (int i = 0; i < batch.GetCount(); ++i)
        if (v[4 * i].x == -180.0f && v[4 * i].z == -240.0f)
            first = v + 4 * i;
    ASSERT_TRUE(first);
    EXPECT_EQ((std::array<float, 5>{first[0].x, first[0].y, first[0].z, first[0].u, first[0].v}),
              (std::array<float, 5>{-180, 5, -240, 0, 1}));
    EXPECT_EQ((std::array<float, 5>{first[3].x, first[3].y, first[3].z, first[3].u, first[3].v}),
              (std::array<float, 5>{-220, 65, -240, 1, 0}));
    EXPECT_FLOAT_EQ(first[0].nz, -1.0f); // towards the eye

    // Eye straight above the target: no facing axis (and no NaN), all six
    // squares on the target.
    groups.Fill({10250, 800, 10250}, target, CViewSpriteGroups::kReach, target);
    EXPECT_EQ(groups.GetAxis().x, 0.0f);
    EXPECT_EQ(groups.GetAxis().z, 0.0f);
    EXPECT_EQ(batch.GetCount(), 2); // the target's and the one in cell (24, 24), four cells away
    for (int i = 0; i < 4 * batch.GetCount(); ++i)
        EXPECT_TRUE(std::isfinite(v[i].x) && std::isfinite(v[i].nx)) << i;
}

// [SECTION] Drawing

class SpriteGroupsDrawTest : public SpriteGroupsTest {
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
        renderer = std::make_unique<CXDeferredRenderer>();
        ASSERT_EQ(renderer->Init(device.get()), S_OK);
        ASSERT_EQ(renderer->CreateTargets(kSide, kSide), S_OK);
        std::string vs, ps;
        ASSERT_TRUE(FindShaderSource(u"DR_SPRITE3D_VSH", vs));
        ASSERT_TRUE(FindShaderSource(u"DR_SPRITE3D_PSH", ps));
        ASSERT_EQ(shader.Init(device.get(), nullptr, 0, nullptr, 0), S_OK);
        ASSERT_EQ(shader.InitDeferred(0, vs.data(), vs.size(), ps.data(), ps.size()), S_OK);
    }
    void TearDown() override
    {
        groups.Release();
        picture.reset();
        shader.Release();
        renderer.reset();
        SetShaderSourceLookup(nullptr);
        device.reset();
        surface.reset();
    }
    // A texture of the given texels, 4 wide and 1 high.
    void Picture(const std::array<std::array<std::uint8_t, 3>, 4>& texels)
    {
        CGPicture p;
        ASSERT_EQ(p.Create(4, 1, 32), S_OK);
        for (int x = 0; x < 4; ++x)
            p.FillRect(x, 0, x, 0, texels[x][0], texels[x][1], texels[x][2], 255);
        picture = std::make_unique<CXTexture>();
        ASSERT_EQ(picture->Create(device.get(), 1, p), S_OK);
    }
    // One frame into the G-buffer, the camera relative to the target.
    void DrawFrom(const Vec3d& eye, const Vec3d& target, const SpriteGroupsPass& base)
    {
        renderer->ClearGBuffer();
        renderer->ClearDepth();
        device->SetDepthState(0);
        device->SetBlendState(0);
        platform::GpuRasterDesc twoSided;
        twoSided.cull = platform::GpuCull::None;
        device->GetGpu()->SetRasterState(&twoSided);
        shader.SetDeferred(true, 0);
        shader.SetCamera({float(eye.x - target.x), float(eye.y - target.y), float(eye.z - target.z)}, {0, 0, 0},
                         {0, 1, 0});
        shader.SetProjection(45, 1, 5000);
        ASSERT_EQ(shader.SetViewSize(kSide, kSide), S_OK);
        SpriteGroupsPass pass = base;
        pass.shader = &shader;
        pass.origin = target;
        groups.Draw(pass, eye, target, CViewSpriteGroups::kReach);
        shader.End();
        device->GetGpu()->SetRasterState(nullptr);
    }
    std::array<int, 3> Target(int slot, int x, int y)
    {
        const auto p = device->GetGpu()->ReadPixels(renderer->GetTarget(slot)->GetTarget(), x, y, 1, 1);
        return {p[0], p[1], p[2]};
    }

    std::unique_ptr<platform::HeadlessGpuSurface> surface;
    std::unique_ptr<CXDevice> device;
    std::unique_ptr<CXDeferredRenderer> renderer;
    CXSprite3DShader shader;
    std::unique_ptr<CXTexture> picture;
};

// The picture's left half red and right half blue: from the front and from
// the side the billboard turns to the camera and reads left to right.
TEST_F(SpriteGroupsDrawTest, ABillboardFacesTheCameraFromTwoSidesTheRightWayRound)
{
    Picture({{{220, 0, 0}, {220, 0, 0}, {0, 0, 220}, {0, 0, 220}}});
    const auto quad = Quad(80, 80);
    groups.Init(2000, 2000);
    ASSERT_TRUE(groups.AddGroup(30, picture.get()));
    ASSERT_TRUE(groups.AddBillboard(Billboard(Part(30, &quad), {1000, 0, 1000})));
    groups.Commit(device.get());
    const Vec3d target{1000, 40, 1000};
    const std::array<int, 3> red{220, 0, 0}, blue{0, 0, 220}, none{0, 0, 0};
    for (const Vec3d& eye : {Vec3d{1000, 40, 800}, Vec3d{1200, 40, 1000}, Vec3d{860, 40, 1140}}) {
        DrawFrom(eye, target, {});
        EXPECT_EQ(Target(0, kSide / 2 - 8, kSide / 2), red) << eye.x << "," << eye.z;
        EXPECT_EQ(Target(0, kSide / 2 + 8, kSide / 2), blue) << eye.x << "," << eye.z;
        EXPECT_EQ(Target(0, 2, kSide / 2), none) << "the picture is no wider than the quad";
    }
}

// A white billboard above ground and one underground, side by side: the
// first in the scene's light (ambient 0.3, no sun), the second in the
// underground light, which hardly reaches an upright picture from above,
// over ambient 0.7.
TEST_F(SpriteGroupsDrawTest, TheUndergroundBatchIsLitWithAmbient07)
{
    Picture({{{255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}}});
    const auto quad = Quad(40, 40);
    groups.Init(2000, 2000);
    ASSERT_TRUE(groups.AddGroup(30, picture.get()));
    CKZRParts* part = Part(30, &quad);
    ASSERT_TRUE(groups.AddBillboard(Billboard(part, {970, 0, 1000})));
    ASSERT_TRUE(groups.AddBillboard(Billboard(part, {1030, 0, 1000}, true)));
    groups.Commit(device.get());
    SpriteGroupsPass pass;
    pass.normal.direction = {0, 0, -1};
    const float black[4] = {0, 0, 0, 1}, dim[4] = {0.3f, 0.3f, 0.3f, 1};
    std::copy(black, black + 4, pass.normal.colour);
    std::copy(dim, dim + 4, pass.normal.ambient);
    // Looking along +z the world's +x is on the left.
    DrawFrom({1000, 20, 800}, {1000, 20, 1000}, pass);
    const auto underground = Target(1, kSide / 2 - 10, kSide / 2);
    const auto above = Target(1, kSide / 2 + 10, kSide / 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(underground[i], 178, 1) << i;
        EXPECT_NEAR(above[i], 77, 1) << i;
    }
}

} // namespace
