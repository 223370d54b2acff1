/*
 * Checks 3D lines against the depth buffer, in the deferred path, and as plain vertices and
 * constants. The drawing tests share a camera simple enough for the expected pixels to be worked
 * out by hand. Lines are added to a batch, SetViewSize makes the shader current, and Commit
 * uploads the batch before Draw. In deferred mode SetViewSize asks a globally registered binder
 * for its targets and End gives them back, so the binder has to be registered before the first
 * call and still exist at the second.
 */
#include "render/line3d.h"

#include "render/gbuffer_targets.h"
#include "render/render_target.h"
#include "render/shader_source.h"
#include "render/sprite3d.h"
#include "render/texture.h"
#include "render_fixture.h"

using kzr_test::Rgba;

namespace {

std::string Source(const char16_t* name)
{
    std::string text;
    EXPECT_TRUE(FindShaderSource(name, text));
    return text;
}

const float kRed[4] = {1, 0, 0, 1};
const float kGreen[4] = {0, 1, 0, 1};
const float kBlue[4] = {0, 0, 1, 1};

// The camera 5 units in front of the origin looking at it, a 90 degree
// field of view: at depth d a unit is 32 / d pixels of the 64-pixel view.
class Line3DDrawTest : public kzr_test::RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        const std::string vs = Source(u"LINE3D_VSH"), ps = Source(u"LINE3D_PSH");
        ASSERT_EQ(lineShader.Init(device.get(), vs.data(), vs.size(), ps.data(), ps.size()), S_OK);
        const std::string dvs = Source(u"DR_LINE3D_VSH"), dps = Source(u"DR_LINE3D_PSH");
        // Takes no device of its own, so it follows Init, which does. SetDeferred later chooses
        // between the two shader pairs.
        ASSERT_EQ(lineShader.InitDeferred(dvs.data(), dvs.size(), dps.data(), dps.size()), S_OK);
        lineShader.SetCamera({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
        lineShader.SetProjection(90, 0.1f, 100);
        ASSERT_EQ(lines.Create(device.get(), 8), S_OK);
    }

    void TearDown() override
    {
        // The binder registered by the deferred test is a local of that test and is gone by now.
        // Unregistering here also covers a test that stops early at a failed ASSERT.
        SetGBufferBinder(nullptr);
        lines.Release();
        linesOwner.reset();
        lineShader.Release();
        RenderTest::TearDown();
    }

    Rgba At(int x, int y) { return PixelOf(device->GetBackBuffer(), x, y); }

    CXLine3DShader lineShader;
    // Made and dropped while the device lives.
    std::unique_ptr<CXLine3D> linesOwner = std::make_unique<CXLine3D>();
    CXLine3D& lines = *linesOwner;
};

// A blue quad across the middle at z = 0, depth-tested and written; a red
// line behind it shows only beside it, a green line in front shows across it.
TEST_F(Line3DDrawTest, LinesBehindADepthTestedQuadAreHidden)
{
    CXSprite3DShader spriteShader;
    const std::string vs = Source(u"SPRITE3D_VSH"), ps = Source(u"SPRITE3D_PSH");
    ASSERT_EQ(spriteShader.Init(device.get(), vs.data(), vs.size(), ps.data(), ps.size()), S_OK);
    spriteShader.SetCamera({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
    spriteShader.SetProjection(90, 0.1f, 100);
    const float white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 0};
    spriteShader.SetAmbient(white);
    spriteShader.SetLight({0, 0, 1}, black);
    CXSprite3D quad;
    ASSERT_EQ(quad.Create(device.get(), 1), S_OK);
    // At depth 5 a unit is 6.4 pixels, so the quad covers about columns 19 to 45 and the same
    // rows. Columns 24 and 32, checked below, lie inside it, 10 and 54 outside.
    const Vec3f corners[4] = {{-2, 2, 0}, {2, 2, 0}, {-2, -2, 0}, {2, -2, 0}};
    quad.AddQuad(corners, {0, 0}, {1, 1}, kBlue);
    CGPicture whitePicture;
    whitePicture.Create(1, 1, 32);
    whitePicture.FillRect(0, 0, 0, 0, 255, 255, 255, 255);
    CXTexture texture;
    ASSERT_EQ(texture.Create(device.get(), 1, whitePicture), S_OK);

    lines.AddLine({-5, 0.5f, -1}, {5, 0.5f, -1}, kRed, kRed);       // row 32 - 0.5 * 32 / 6 = 29.3
    lines.AddLine({-3, -0.55f, 1}, {3, -0.55f, 1}, kGreen, kGreen); // row 32 + 0.55 * 32 / 4 = 36.4

    ASSERT_EQ(device->BeginFrame(), S_OK);
    // The quad goes first, so the red line is hidden by its own test against the depth the quad
    // wrote. In the reverse order the quad would simply paint over it.
    device->SetDepthState(0);
    ASSERT_EQ(spriteShader.SetViewSize(kWidth, kHeight), S_OK);
    texture.Set(0);
    quad.Commit();
    quad.Draw();
    // Switches from the sprite shader to the line shader, so it has to come after the quad's draw.
    ASSERT_EQ(lineShader.SetViewSize(platform::RECT{0, 0, kWidth, kHeight}), S_OK);
    lines.Commit();
    lines.Draw();
    Gpu().Finish();

    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    EXPECT_EQ(At(32, 29), blue); // hidden behind the quad
    EXPECT_EQ(At(24, 29), blue);
    EXPECT_EQ(At(10, 29), red); // beside the quad
    EXPECT_EQ(At(54, 29), red);
    EXPECT_EQ(At(32, 36), green); // in front of the quad
    EXPECT_EQ(At(32, 37), blue);
    EXPECT_EQ(At(10, 36), green);
    quad.Release();
}

TEST_F(Line3DDrawTest, WorldTransformAndEmptyView)
{
    lineShader.SetTranslation({0, -1, 0});
    lines.AddLine({-1, 1, 0}, {1, 1, 0}, kRed, kRed); // moved to y = 0: row 32
    ASSERT_EQ(device->BeginFrame(), S_OK);
    device->SetDepthState(4);
    ASSERT_EQ(lineShader.SetViewSize(platform::RECT{0, 0, kWidth, kHeight}), S_OK);
    lines.Commit();
    lines.Draw();
    Gpu().Finish();
    // y = 0 falls exactly between rows 31 and 32, so either may hold the line.
    const bool onRow = At(32, 32) == Rgba{255, 0, 0, 255} || At(32, 31) == Rgba{255, 0, 0, 255};
    EXPECT_TRUE(onRow);
    // Where the line would be without the translation: 32 - 6.4 = 25.6.
    EXPECT_EQ(At(32, 25), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(lineShader.SetViewSize(platform::RECT{0, 0, kWidth, 0}), E_FAIL);
}

// Six render textures standing in for the deferred renderer's slots.
class FakeGBuffer : public CXGBufferBinder {
public:
    // Creates a texture for each table entry and stores it under its slot number; the slots are
    // sparse, and the rest of m_slots stays null.
    FakeGBuffer(CXDevice* device, int width, int height) : m_device(device)
    {
        const struct {
            int slot, format;
        } table[] = {{0, 28}, {1, 28}, {8, 28}, {3, 24}, {4, 2}, {2, 28}, {6, 28}, {20, 28}, {21, 28}};
        for (const auto& entry : table) {
            auto texture = std::make_unique<CXRenderTexture>();
            EXPECT_EQ(texture->Create(device, entry.slot, width, height, entry.format), S_OK);
            m_slots[entry.slot] = std::move(texture);
        }
    }

    // Records the request before looking up the slots, so bound shows what was asked for even when
    // the call fails. An empty slot returns false with no target changed. The local array has room
    // for 8 targets, and the device's own depth view is bound beside them.
    bool SetTargets(const int* slots, int count) override
    {
        bound.assign(slots, slots + count);
        platform::GpuTarget targets[8];
        for (int i = 0; i < count; ++i) {
            if (!m_slots[slots[i]])
                return false;
            targets[i] = m_slots[slots[i]]->GetTarget();
        }
        m_device->GetGpu()->SetRenderTargets(count, targets, m_device->GetDepthView());
        return true;
    }

    // Counts the calls, so a test can tell that End gave the targets back exactly once.
    void ResetTargets() override
    {
        ++resets;
        m_device->ResetTargets(false);
    }

    CXRenderTexture& Slot(int slot) { return *m_slots[slot]; }

    std::vector<int> bound;
    int resets = 0;

private:
    CXDevice* m_device;
    std::unique_ptr<CXRenderTexture> m_slots[40];
};

TEST_F(Line3DDrawTest, DeferredLinesWriteColourAndPositionIntoTheGBuffer)
{
    FakeGBuffer gbuffer(device.get(), kWidth, kHeight);
    // The binder and the deferred switch both come before SetViewSize, which binds the targets.
    SetGBufferBinder(&gbuffer);
    lineShader.SetDeferred(true);
    lines.AddLine({-3, 0.5f, 0}, {3, 0.5f, 0}, kGreen, kGreen); // row 32 - 0.5 * 32 / 5 = 28.8
    ASSERT_EQ(device->BeginFrame(), S_OK);
    device->SetDepthState(4);
    const float clear[4] = {0, 0, 0, 0};
    for (int slot : kGBufferSurfaceSlots)
        Gpu().ClearRenderTarget(gbuffer.Slot(slot).GetTarget(), clear);
    ASSERT_EQ(lineShader.SetViewSize(platform::RECT{0, 0, kWidth, kHeight}), S_OK);
    EXPECT_EQ(gbuffer.bound, (std::vector<int>{0, 1, 8, 3, 4, 2}));
    lines.Commit();
    lines.Draw();
    lineShader.End();
    EXPECT_EQ(gbuffer.resets, 1);
    Gpu().Finish();
    // The line spans about columns 13 to 51 in row 28, so column 40 is on it; row 26 keeps the
    // cleared zeros.
    EXPECT_EQ(PixelOf(gbuffer.Slot(0).GetTarget(), 40, 28), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(PixelOf(gbuffer.Slot(0).GetTarget(), 40, 26), (Rgba{0, 0, 0, 0}));
    const std::vector<float> x = Gpu().ReadRed(gbuffer.Slot(4).GetTarget(), false, 48, 28, 1, 1);
    // Undoes the projection for the middle of column 48: 16.5 pixels right of the centre, at 6.4
    // pixels a unit, is x = 2.58.
    EXPECT_NEAR(x[0], (48.5f - 32) * 5 / 32, 0.1f);
    EXPECT_EQ(At(40, 28), (Rgba{0, 0, 0, 255})); // nothing in the back buffer
}

TEST(XLine3D, CreateAddAndFullBatch)
{
    CXLine3D lines;
    EXPECT_EQ(lines.Create(nullptr, 0), E_FAIL);
    ASSERT_EQ(lines.Create(nullptr, 1), S_OK);
    lines.AddLine({1, 2, 3}, {4, 5, 6}, kRed, kGreen);
    // The batch is already full with one line, so this call adds nothing and the count stays 1.
    lines.AddLine({1, 2, 3}, {4, 5, 6}, kRed, kGreen);
    EXPECT_EQ(lines.GetLineCount(), 1);
    const auto* v = reinterpret_cast<const Line3DVertex*>(lines.VertexBytes().data());
    EXPECT_EQ(v[1].z, 6.0f);
    EXPECT_EQ(v[1].g, 1.0f);
    lines.Clear();
    EXPECT_EQ(lines.GetLineCount(), 0);
}

TEST(XLine3DShader, ConstantsAreWorldViewAndProjection)
{
    CXLine3DShader shader;
    shader.SetCamera({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
    shader.SetProjection(90, 1, 100);
    shader.SetScale({2, 2, 2});
    shader.SetTranslation({1, 0, 0});
    // Three matrices of 16 floats: world at 0, view at 16, projection at 32.
    float block[48];
    shader.BuildConstants(block);
    EXPECT_EQ(block[0], 2.0f);
    // The translation is still 1 and not 2, so the scale is applied before it.
    EXPECT_EQ(block[12], 1.0f);
    EXPECT_FLOAT_EQ(block[16 + 14], -10.0f);         // view: the eye 10 units along +z
    EXPECT_NEAR(block[32], 1.0f / 1.7777778f, 1e-5); // default aspect
    EXPECT_FLOAT_EQ(block[32 + 10], 100.0f / (1 - 100));
    EXPECT_EQ(block[32 + 11], -1.0f);
    shader.ResetTransform();
    shader.BuildConstants(block);
    EXPECT_EQ(block[0], 1.0f);
}

} // namespace
