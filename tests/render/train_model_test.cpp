// Car models and their shader sets: the two-shape model's vertices, its
// refusal of a smaller second shape, the car set's transform flags and
// constant rows, and a car drawn at each level of detail.
#include "render/train_model.h"

#include <memory>
#include <vector>

#include "render/shader.h"
#include "render/texture.h"
#include "render/train_shader.h"
#include "render_fixture.h"
#include "support/part_fixtures/part_fixtures.h"

using kzr_fixture::ModelMesh;

namespace {

// A GoogleTest ASSERT cannot be used in a function that returns a value, so a failed build is
// recorded and the model is returned all the same. Without a device the vertices and indices can
// still be read from memory.
CPRMTrain TrainOf(const ModelMesh& mesh, CXDevice* device = nullptr)
{
    CPRMTrain model;
    const auto blob = mesh.Packed();
    EXPECT_EQ(model.Build(device, blob.data(), blob.size()), S_OK);
    return model;
}

// One box gives 24 vertices, so the second model with two boxes has 48. The surplus is ignored:
// vertex count and indices follow the first shape, and vertex i pairs the two shapes' vertices i.
TEST(TrainModel, LodVerticesTakeBothShapesAndAIndices)
{
    const CPRMTrain a = TrainOf(ModelMesh().Box(0, 0, 0, 1, 2, 3));
    const CPRMTrain b = TrainOf(ModelMesh().Box(10, 20, 30, 11, 22, 33).Box(0, 0, 0, 1, 1, 1));
    CPrimLod lod;
    ASSERT_EQ(lod.Build(nullptr, a, b), S_OK);
    ASSERT_EQ(lod.GetVertexCount(), 24u);
    // Two positions, two normals and one pair of texture coordinates make 14 floats, which is 56
    // bytes.
    EXPECT_EQ(lod.GetStride(), 56u);
    EXPECT_EQ(lod.IndexData(), a.IndexData());
    for (std::uint32_t i = 0; i < 24; ++i) {
        const LodVertex& v = lod.Vertices()[i];
        const StructureVertex& va = a.Vertices()[i];
        const StructureVertex& vb = b.Vertices()[i];
        EXPECT_EQ((std::vector<float>{v.ax, v.ay, v.az, v.bx, v.by, v.bz, v.anx, v.bnz, v.u, v.v}),
                  (std::vector<float>{va.x, va.y, va.z, vb.x, vb.y, vb.z, va.nx, vb.nz, va.u, va.v}));
    }
    // A second shape smaller than the first would be read past its end.
    CPrimLod refused;
    // Swapping the two gives a first shape of 48 vertices and a second of 24. The refusal must
    // leave the object empty and not half filled.
    EXPECT_EQ(refused.Build(nullptr, b, a), E_FAIL);
    EXPECT_EQ(refused.GetVertexCount(), 0u);
}

TEST(TrainShaderSets, ExplicitMatricesOnlyWhileTheFlagsAreExactlyThem)
{
    CPRMTrainShader shader;
    Matrix4f world = MatrixTranslationf(5, 6, 7), normal = MatrixRotationYf(0.5f);
    // The position is set first to show that SetMatrices replaces the flags: 1 is gone and exactly
    // 0x1000 is left.
    shader.SetPosition({1, 2, 3});
    shader.SetMatrices(world, normal);
    EXPECT_EQ(shader.GetFlags(), 0x1000);
    Matrix4f w, r;
    shader.BuildWorld(w, r);
    EXPECT_EQ(w.m[12], 5.0f);
    EXPECT_EQ(r.m[0], normal.m[0]);
    shader.SetPosition({1, 2, 3}); // adds flag 1: the matrices no longer apply
    EXPECT_EQ(shader.GetFlags(), 0x1001);
    // With 0x1001 the world is composed from the single values again. The x translation is 1 from
    // the position and no longer 5 from the matrix, and the rotation is the identity since no turn
    // is flagged.
    shader.BuildWorld(w, r);
    EXPECT_EQ(w.m[12], 1.0f);
    EXPECT_EQ(r.m[0], 1.0f);

    CPRMTrainLodShader lod;
    // The blend is clamped to the range 0 to 1, and values inside it pass unchanged.
    for (const auto& [in, out] : {std::pair{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}}) {
        lod.SetBlend(in);
        EXPECT_EQ(lod.GetBlendFactor(), out) << in;
    }
}

TEST(TrainShaderSets, PixelRowsByKind)
{
    CPRMTrainShader shader;
    shader.m_led = 0.75f;
    shader.SetWindowFactor(0.5f);
    shader.m_referencePoints[0][0] = 3;
    shader.m_referencePoints[1][2] = 4;
    float rows[40];
    struct Case {
        int kind;
        int rows;
        float first;
    };
    // The return value is the number of four-float rows the kind uses. Kind 2 has a single row
    // that starts with m_led, while the others start with the fog distance. A kind with ten rows
    // comes last, so the reference points in rows 8 and 9 can be checked after the loop.
    for (const Case& c : {Case{0, 8, 500}, Case{1, 10, 500}, Case{2, 1, 0.75f}, Case{3, 10, 500}}) {
        shader.m_kind = c.kind;
        EXPECT_EQ(shader.BuildPixelConstants(rows), c.rows) << c.kind;
        EXPECT_EQ(rows[0], c.first) << c.kind;
    }
    // Each reference point fills a row of its own, with 1 added as the fourth component.
    EXPECT_EQ((std::vector<float>(rows + 32, rows + 40)), (std::vector<float>{3, 0, 0, 1, 0, 0, 4, 1}));
    const float fog[4] = {1, 1, 1, 1};
    shader.m_kind = 0;
    shader.SetFog(0, 100, fog); // refused: near must be above 0
    shader.BuildPixelConstants(rows);
    EXPECT_EQ(rows[0], 500.0f);
}

// Both car shader sets share one white texture. Coverage is judged by projecting a world point to
// its pixel, so the tests can name places on the car instead of screen coordinates.
class TrainDrawTest : public kzr_test::RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        ASSERT_EQ(lodShader.Init(device.get()), S_OK);
        ASSERT_TRUE(lodShader.GetForwardShader()->HasPixelShader()) << lodShader.GetForwardShader()->GetCompileLog();
        ASSERT_TRUE(lodShader.GetDeferredShader()->HasPixelShader()) << lodShader.GetDeferredShader()->GetCompileLog();
        ASSERT_TRUE(lodShader.GetShadowShader()->HasVertexShader()) << lodShader.GetShadowShader()->GetCompileLog();
        ASSERT_EQ(trainShader.Init(device.get()), S_OK);
        for (int kind = 0; kind < kTrainKinds; ++kind) {
            for (CXShader* s : {trainShader.GetForwardShader(kind), trainShader.GetDeferredShader(kind)}) {
                ASSERT_TRUE(s->HasVertexShader() && s->HasPixelShader()) << kind << s->GetCompileLog();
            }
        }
        ASSERT_TRUE(trainShader.GetShadowShader()->HasVertexShader());
        // The texture is white because Covered takes a black pixel for background.
        CGPicture white;
        ASSERT_EQ(white.Create(4, 4, 32), S_OK);
        white.FillRect(0, 0, 3, 3, 255, 255, 255, 255);
        ASSERT_EQ(texture.Create(device.get(), 1, white), S_OK);
    }

    void TearDown() override
    {
        lodShader.Release();
        trainShader.Release();
        texture.ReleaseResource();
        RenderTest::TearDown();
    }

    // The pixel a world point falls on with the camera of the tests.
    static void Project(const Vec3f& p, int& x, int& y)
    {
        // Field of view, near and far plane repeat what the tests pass to SetCamera, here in
        // radians. If one side changes, the other has to follow, or the probes look at the wrong
        // pixels.
        const Matrix4f view = MatrixLookAtRHf(kEye, kTarget, {0, 1, 0});
        const Matrix4f projection = MatrixPerspectiveFovRHf(60.0f * 3.14159265f / 180.0f, 1.0f, 10, 2000);
        const Vec4f c = TransformPointf(p, MatrixMultiplyf(view, projection));
        // After the division by w the range -1 to 1 is mapped to the view, with y turned over
        // because pixel rows run downwards. The camera target comes out at 0, 0 and so lands on
        // the centre pixel.
        x = int((c.x / c.w * 0.5f + 0.5f) * float(kWidth));
        y = int((0.5f - c.y / c.w * 0.5f) * float(kHeight));
    }

    bool Covered(const Vec3f& p)
    {
        int x = 0, y = 0;
        Project(p, x, y);
        const kzr_test::Rgba c = PixelOf(device->GetBackBuffer(), x, y);
        return c.r + c.g + c.b > 0;
    }

    static constexpr Vec3f kEye{0, 60, 200};
    static constexpr Vec3f kTarget{0, 10, 0};
    CPRMTrainLodShader lodShader;
    CPRMTrainShader trainShader;
    CXTexture texture;
};

TEST_F(TrainDrawTest, CarAtEachLevelOfDetail)
{
    // Shape A stands left of the centre, shape B right of it; the blend
    // moves the car between them.
    const CPRMTrain a = TrainOf(ModelMesh().Box(-60, 0, -10, -20, 20, 10), device.get());
    // Halfway between x -60 to -20 and x 20 to 60 the car stands at -20 to 20. It then covers the
    // centre probe and neither of those at -40 and 40.
    const CPRMTrain b = TrainOf(ModelMesh().Box(20, 0, -10, 60, 20, 10), device.get());
    CPrimLod car;
    ASSERT_EQ(car.Build(device.get(), a, b), S_OK);
    struct Case {
        float blend;
        bool left, centre, right;
    };
    for (const Case& c :
         {Case{0.0f, true, false, false}, Case{0.5f, false, true, false}, Case{1.0f, false, false, true}}) {
        // The targets are reset in each round so that the car of the previous blend cannot satisfy
        // a probe.
        device->ResetTargets(true);
        device->SetDepthState(0);
        lodShader.SetBlend(c.blend);
        ASSERT_EQ(lodShader.Begin(kWidth, kHeight), S_OK);
        lodShader.SetCamera(kEye, kTarget, {0, 1, 0}, 60, 10, 2000);
        lodShader.UpdateConstants();
        texture.Set(0);
        car.Bind();
        car.Draw();
        lodShader.End();
        EXPECT_EQ(Covered({-40, 10, 0}), c.left) << c.blend;
        EXPECT_EQ(Covered({0, 10, 0}), c.centre) << c.blend;
        EXPECT_EQ(Covered({40, 10, 0}), c.right) << c.blend;
    }
    EXPECT_EQ(lodShader.Begin(0, kHeight), E_FAIL);
}

TEST_F(TrainDrawTest, EveryCarKindDrawsForward)
{
    CPRMTrain body = TrainOf(ModelMesh().Box(-30, 0, -10, 30, 20, 10), device.get());
    // Kind 2 takes its only constant row from this value, and a black car would count as not
    // drawn.
    trainShader.m_led = 1.0f;
    for (int kind = 0; kind < kTrainKinds; ++kind) {
        device->ResetTargets(true);
        device->SetDepthState(0);
        device->SetBlendState(0);
        trainShader.m_kind = kind;
        ASSERT_EQ(trainShader.Begin(kWidth, kHeight), S_OK);
        trainShader.SetCamera(kEye, kTarget, {0, 1, 0}, 60, 10, 2000);
        trainShader.UpdateConstants();
        texture.Set(0);
        body.Bind();
        body.Draw();
        trainShader.End();
        EXPECT_TRUE(Covered({0, 10, 0})) << kind;
        // This point is level with the eye at height 60, so the line of sight passes well above
        // the car's top at 20 and must meet background.
        EXPECT_FALSE(Covered({0, 60, -300})) << kind;
    }
}

} // namespace
