// The structure shader set: its transform and constant rows, the pass
// set-up, and a fixture structure drawn forward and into the G-buffer with
// the same silhouette.
#include "render/structure_shader.h"

#include <cstring>
#include <memory>
#include <vector>

#include "render/deferred_renderer.h"
#include "render/model_texture_cache.h"
#include "render/render_target.h"
#include "render/shader.h"
#include "render/structure_model_stream.h"
#include "render/texture.h"
#include "render_fixture.h"
#include "support/part_fixtures/part_fixtures.h"

namespace {

// The expected matrix is composed by hand, one factor at a time, and compared with BuildWorld. The
// second output carries only the rotations, so position, offset, scale and shear must leave no
// trace in it.
TEST(StructShaderSet, WorldMatrixComposesTheFlagsInOrder)
{
    CPRMStructShader shader;
    shader.SetBaseRotation(0.3f);
    shader.SetOffset({1, 2, 3});
    // Scale and the X and Z angles are plain fields, so their flags have to be raised by hand. The
    // values given through setters need no such step here.
    shader.m_scale = {2, 3, 4};
    shader.m_flags |= CPRMStructShader::kScale;
    shader.SetShear({0, 0.5f, 0.25f});
    shader.m_angles[0] = 0.2f;
    shader.m_angles[2] = 0.1f;
    shader.m_flags |= CPRMStructShader::kRotationX | CPRMStructShader::kRotationZ;
    shader.SetRotationY(0.7f);
    shader.SetPosition({10, 20, 30});
    Matrix4f world, rotation;
    shader.BuildWorld(world, rotation);

    // MatrixMultiplyf applies its left factor first, so the order of these lines is the order a
    // vertex goes through. The offset comes before the scale and is scaled with it: (1, 2, 3)
    // becomes (2, 6, 12) before the shear.
    Matrix4f w = MatrixRotationZf(0.3f);
    w = MatrixMultiplyf(w, MatrixTranslationf(1, 2, 3));
    w = MatrixMultiplyf(w, MatrixScalingf(2, 3, 4));
    w = MatrixMultiplyf(w, MatrixSkewf(0.5f, 0.25f));
    Matrix4f r = MatrixRotationZf(0.3f);
    // The turns go Z, X, Y whatever order the setters and flags were used in.
    for (const Matrix4f& m : {MatrixRotationZf(0.1f), MatrixRotationXf(0.2f), MatrixRotationYf(0.7f)}) {
        w = MatrixMultiplyf(w, m);
        r = MatrixMultiplyf(r, m);
    }
    w = MatrixMultiplyf(w, MatrixTranslationf(10, 20, 30));
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(world.m[i], w.m[i], 1e-5) << i;
        EXPECT_NEAR(rotation.m[i], r.m[i], 1e-5) << i;
    }
    // After a reset the result has to match the identity byte for byte, so memcmp is used here and
    // no tolerance.
    shader.ResetTransform();
    shader.BuildWorld(world, rotation);
    EXPECT_EQ(std::memcmp(world.m, MatrixIdentityf().m, sizeof world.m), 0);
}

TEST(StructShaderSet, FogGuardAndPixelRows)
{
    CPRMStructShader shader;
    const float colour[4] = {0.5f, 0.5f, 0.5f, 1};
    float rows[40];
    // Each pair breaks near > 0 or near < far, and equal distances count as broken. A refused call
    // must change nothing, the colour included: rows[4] stays 1 although 0.5 was passed.
    for (const auto& [nearZ, farZ] : {std::pair{100.0f, 1.0f}, {0.0f, 800.0f}, {900.0f, 800.0f}, {800.0f, 800.0f}}) {
        shader.SetFog(nearZ, farZ, colour);
        shader.BuildPixelConstants(rows);
        EXPECT_EQ(rows[0], 500.0f) << nearZ << " " << farZ;
        EXPECT_EQ(rows[1], 1500.0f);
        EXPECT_EQ(rows[4], 1.0f);
    }
    shader.SetFog(100, 800, colour);
    shader.SetCamera({10, 20, 30}, {1, 2, 3}, {0, 1, 0}, 60, 1, 1000);
    shader.m_windowFactor = 0.25f;
    shader.BuildPixelConstants(rows);
    // Four floats make a row. The third fog value is far minus near, 800 - 100 = 700, and the
    // fourth row starts with eye minus target, (10 - 1, 20 - 2, 30 - 3) = (9, 18, 27).
    const float expect[] = {100, 800, 700, 0, 0.5f, 0.5f, 0.5f, 1, 128, 128, 128, 255, 9, 18, 27, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(rows[i], expect[i]) << i;
    EXPECT_NEAR(rows[20], 0.3f, 1e-6); // ambient
    EXPECT_NEAR(rows[24] * rows[24] + rows[25] * rows[25] + rows[26] * rows[26], 1.0f, 1e-6);
    EXPECT_EQ(rows[36], 0.25f);
    EXPECT_EQ(rows[39], 0.25f);
}

// The fixture holds one renderer, one shader set and one structure model with its texture cache,
// and Draw serves both passes. A test picks the pass by calling SetDeferred and setting m_kind
// before it draws.
class StructShaderTest : public kzr_test::RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        renderer = std::make_unique<CXDeferredRenderer>();
        ASSERT_EQ(renderer->Init(device.get()), S_OK);
        ASSERT_EQ(renderer->CreateTargets(kWidth, kHeight), S_OK);
        ASSERT_EQ(shader.Init(device.get()), S_OK);
        // The null check comes first in the condition and again in the message, so a missing
        // shader is reported as "none" and not dereferenced.
        for (CXShader* s : {shader.GetForwardShader(), shader.GetDeferredShader(0), shader.GetDeferredShader(1),
                            shader.GetDeferredShader(2)}) {
            ASSERT_TRUE(s && s->HasVertexShader() && s->HasPixelShader()) << (s ? s->GetCompileLog() : "none");
        }
        ASSERT_TRUE(shader.GetShadowShader()->HasVertexShader()) << shader.GetShadowShader()->GetCompileLog();

        // The cache gets its device before the model stream is read, because the stream is handed
        // the cache through the options.
        pages.SetDevice(device.get());
        const auto blob = kzr_fixture::Structure(12, 120.0f, 80.0f);
        StructureStreamOptions options;
        options.textures = &pages;
        ASSERT_EQ(ReadStructureModelStream(device.get(), blob.data(), blob.size(), options, models), S_OK);
        ASSERT_TRUE(models.GetSlot(0x1400));
    }

    // GoogleTest destroys the members only after TearDown, so what was made on the device is given
    // up here, ahead of the base class. The shader set goes before the renderer, whose raw pointer
    // it was given in deferred mode.
    void TearDown() override
    {
        models.Clear();
        pages.Clear();
        shader.Release();
        renderer.reset();
        RenderTest::TearDown();
    }

    // Camera and position are set before UpdateConstants so that the upload carries them. An
    // ASSERT in here leaves only this helper, and the calling test goes on to its own checks.
    void Draw()
    {
        ASSERT_EQ(shader.Begin(kWidth, kHeight), S_OK);
        shader.SetCamera({150, 160, 220}, {0, 20, 0}, {0, 1, 0}, 60, 10, 2000);
        shader.SetPosition({0, 0, 0});
        shader.UpdateConstants();
        pages.Find(12)->levels[0]->Set(0);
        CPRMStructure* model = models.GetSlot(0x1400);
        model->Bind();
        model->Draw();
        shader.End();
    }

    // Covered pixels of a read-back picture.
    static std::vector<bool> Mask(const std::vector<std::uint8_t>& pixels, bool byAlpha)
    {
        // Four bytes make a pixel. The back buffer is judged by colour and the G-buffer by alpha,
        // so a black pixel with alpha 255 counts as covered only in the second way.
        std::vector<bool> mask(pixels.size() / 4);
        for (std::size_t i = 0; i < mask.size(); ++i) {
            const std::uint8_t* p = &pixels[i * 4];
            mask[i] = byAlpha ? p[3] != 0 : (p[0] | p[1] | p[2]) != 0;
        }
        return mask;
    }

    std::unique_ptr<CXDeferredRenderer> renderer;
    CPRMStructShader shader;
    CModelTextureCache pages;
    CStructureModelSet models;
};

TEST_F(StructShaderTest, ForwardAndDeferredPassesDrawTheSameSilhouette)
{
    device->ResetTargets(true);
    device->SetDepthState(0);
    Draw();
    const std::vector<bool> forward = Mask(Gpu().ReadPixels(device->GetBackBuffer(), 0, 0, kWidth, kHeight), false);

    // The mask of the second pass relies on untouched pixels having alpha 0, so the G-buffer is
    // cleared before drawing.
    renderer->ClearGBuffer();
    renderer->ClearDepth();
    shader.SetDeferred(true, renderer.get());
    shader.m_kind = 0;
    Draw();
    const std::vector<bool> deferred = Mask(
        Gpu().ReadPixels(renderer->GetTarget(0)->GetTarget(), 0, 0, kWidth, kHeight), true);

    int covered = 0, differ = 0;
    for (std::size_t i = 0; i < forward.size(); ++i) {
        covered += forward[i] ? 1 : 0;
        differ += forward[i] != deferred[i] ? 1 : 0;
    }
    // Two empty pictures would also differ in no pixel. The bounds demand that over a twentieth of
    // the view, but not all of it, is covered.
    EXPECT_GT(covered, kWidth * kHeight / 20);
    EXPECT_LT(covered, kWidth * kHeight);
    EXPECT_EQ(differ, 0);
    EXPECT_TRUE(forward[std::size_t(kHeight / 2 * kWidth + kWidth / 2)]);
    EXPECT_FALSE(forward[0]);
}

TEST_F(StructShaderTest, DeferredKindsBindTheirTargetsAndZeroViewsAreRefused)
{
    EXPECT_EQ(shader.Begin(0, kHeight), E_FAIL);
    EXPECT_EQ(shader.Begin(kWidth, 0), E_FAIL);
    shader.SetDeferred(true, renderer.get());
    // The lists are compared with their order, so they fix which target sits at which output. Only
    // kind 1 asks for independent blending.
    const std::vector<int> expected[3] = {{0, 1, 8, 3, 4, 2}, {5, 11, 12, 9, 10, 2}, {6}};
    for (int kind = 0; kind < 3; ++kind) {
        shader.m_kind = kind;
        ASSERT_EQ(shader.Begin(kWidth, kHeight), S_OK);
        EXPECT_EQ(renderer->GetBoundSlots(), expected[kind]) << kind;
        EXPECT_EQ(shader.GetBlend(kind).independent, kind == 1);
        shader.End();
    }
    // The lamp kind draws the lamp target only.
    renderer->ClearGBuffer();
    renderer->ClearDepth();
    shader.m_kind = 2;
    Draw();
    const auto lamp = PixelOf(renderer->GetTarget(6)->GetTarget(), kWidth / 2, kHeight / 2);
    EXPECT_GT(lamp.r + lamp.g + lamp.b, 0);
    // Target 0 is not among the targets of kind 2, so it must still hold the cleared value, alpha
    // included.
    EXPECT_EQ(PixelOf(renderer->GetTarget(0)->GetTarget(), kWidth / 2, kHeight / 2), (kzr_test::Rgba{0, 0, 0, 0}));
}

} // namespace
