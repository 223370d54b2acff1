/*
 * Checks the render device by its results: tests set blend, depth and raster presets, draw
 * coloured triangles and read pixels back from a render texture or the back buffer. The fixture's
 * helpers split the work: one binds and clears a texture with the device's depth buffer, the other
 * draws into whatever is bound, so binding comes first and the presets are set in between. Presets
 * outlive a draw, and a frame start resets the depth one, so tests set what they rely on. The
 * closing tests build their own devices for failed creation, the current-device pointer and
 * presenting to a window.
 */
#include "render/device.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

#include "render/primitive.h"
#include "render/render_target.h"
#include "render_fixture.h"

#include <cstdlib>

#include "platform/windows/window_qt.h"

using kzr_test::LineVertex;
using kzr_test::Near;
using kzr_test::RenderTest;
using kzr_test::Rgba;

namespace {

class DeviceTest : public RenderTest {
protected:
    // Draws the triangle with the line shader into whatever is bound.
    void DrawTriangle(const std::vector<LineVertex>& vertices)
    {
        auto primitive = std::make_unique<CXPrimitive>();
        // A failed ASSERT in a void helper returns from the helper alone: the calling test goes on
        // without this triangle, so a pixel mismatch may follow from the failure reported here.
        ASSERT_EQ(
            primitive->CreateVertexData(device.get(), sizeof(LineVertex), uint32_t(vertices.size()), vertices.data()),
            S_OK);
        LineShader().Apply();
        primitive->Bind();
        primitive->Draw();
        // Ownership passes to the fixture, so the vertex buffer is not deleted right after the
        // draw but lives as long as the fixture does.
        primitives.push_back(std::move(primitive));
    }

    // A render texture the size of the view, with the device's shared depth.
    void BindRenderTexture(CXRenderTexture& target, Rgba clear)
    {
        ASSERT_EQ(target.Create(device.get(), 1, kWidth, kHeight, 28), S_OK);
        const platform::GpuTarget colour = target.GetTarget();
        Gpu().SetRenderTargets(1, &colour, device->GetDepthView());
        Gpu().SetViewport(device->GetViewport());
        // Colours are given as bytes but the clear takes floats from 0 to 1, so 200 becomes about
        // 0.784 and reads back as 200.
        const float c[4] = {clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, clear.a / 255.0f};
        Gpu().ClearRenderTarget(colour, c);
        // The depth buffer is shared between targets, so depths from an earlier case would leak
        // into the next. After a triangle written at 0.2, one at 0.5 would fail the less-or-equal
        // test and leave the clear colour.
        device->ClearDepth();
    }

    std::vector<std::unique_ptr<CXPrimitive>> primitives;
};

TEST_F(DeviceTest, CreatesEveryPresetAndLeavesTheSpareSlotsEmpty)
{
    // Both directions are checked: blend slots 0 to 13 must hold a preset and the slots after them
    // must not. Depth presets fill slots 0 to 5 in the same way.
    for (int i = 0; i < kBlendPresetSlots; ++i)
        EXPECT_EQ(device->HasBlendPreset(i), i < 14) << i;
    for (int i = 0; i < kDepthPresetSlots; ++i)
        EXPECT_EQ(device->HasDepthPreset(i), i < 6) << i;
    EXPECT_TRUE(device->GetDepthView());
    EXPECT_TRUE(device->GetBackBuffer());
    EXPECT_EQ(device->GetSampleCount() >= 1, true);
    EXPECT_EQ(GetDevice(), device.get());
}

TEST_F(DeviceTest, DepthStateOutsideTheSlotsIsIgnored)
{
    // Indices 8 and -1 lie outside the slots and leave 3 in place. Index 6 is a slot without a
    // preset, so it is accepted and remembered; that is the difference between an empty slot and
    // no slot.
    device->SetDepthState(3);
    device->SetDepthState(8);
    EXPECT_EQ(device->GetDepthIndex(), 3);
    device->SetDepthState(-1);
    EXPECT_EQ(device->GetDepthIndex(), 3);
    device->SetDepthState(6); // empty slot: the default state, but remembered
    EXPECT_EQ(device->GetDepthIndex(), 6);
}

TEST_F(DeviceTest, BlendDescForPresetFollowsTheTable)
{
    using platform::GpuBlend;
    using platform::GpuBlendOp;
    // One row of the expected table: colour factors and operation, then alpha factors. The alpha
    // operation has no column because the loop expects Add for each row.
    struct Case {
        int preset;
        bool enable;
        GpuBlend src, dest;
        GpuBlendOp op;
        GpuBlend srcAlpha, destAlpha;
    } cases[] = {
        {0, false, GpuBlend::One, GpuBlend::Zero, GpuBlendOp::Add, GpuBlend::One, GpuBlend::Zero},
        {3, true, GpuBlend::SrcAlpha, GpuBlend::InvSrcAlpha, GpuBlendOp::RevSubtract, GpuBlend::One, GpuBlend::Zero},
        {10, true, GpuBlend::Zero, GpuBlend::InvSrcColor, GpuBlendOp::Add, GpuBlend::SrcAlpha, GpuBlend::InvSrcAlpha},
        {12, true, GpuBlend::InvDestColor, GpuBlend::One, GpuBlendOp::Add, GpuBlend::One, GpuBlend::Zero},
        {13, true, GpuBlend::One, GpuBlend::Zero, GpuBlendOp::Add, GpuBlend::One, GpuBlend::One},
    };
    for (const Case& c : cases) {
        platform::GpuBlendTarget d;
        // Starts at zero so that the 0xF expected below can come only from the call, not from a
        // default.
        d.writeMask = 0;
        BlendDescForPreset(d, c.preset);
        EXPECT_EQ(d.enable, c.enable) << c.preset;
        EXPECT_EQ(d.srcColor, c.src) << c.preset;
        EXPECT_EQ(d.destColor, c.dest) << c.preset;
        EXPECT_EQ(d.colorOp, c.op) << c.preset;
        EXPECT_EQ(d.srcAlpha, c.srcAlpha) << c.preset;
        EXPECT_EQ(d.destAlpha, c.destAlpha) << c.preset;
        EXPECT_EQ(d.alphaOp, GpuBlendOp::Add) << c.preset;
        EXPECT_EQ(d.writeMask, 0xF) << c.preset;
    }
    platform::GpuBlendTarget untouched;
    // A factor that none of the rows above uses marks the descriptor; it must survive both
    // out-of-range presets, 14 being the first index past the table.
    untouched.srcColor = GpuBlend::DestAlpha;
    BlendDescForPreset(untouched, 14);
    BlendDescForPreset(untouched, -1);
    EXPECT_EQ(untouched.srcColor, GpuBlend::DestAlpha);
}

TEST_F(DeviceTest, TriangleBlendsIntoRenderTextureByPreset)
{
    const Rgba dest{200, 100, 50, 255};
    const Rgba src{100, 100, 200, 128};
    const double a = 128 / 255.0;
    // Adds the weighted source and destination as the blend unit does for a byte target: the sum
    // saturates at 0 and 255, then rounds. Preset 1 on red gives 100 * 0.502 + 200 * 0.498 =
    // 149.8, so 150.
    auto blend = [](double s, double d) { return int(std::lround(std::clamp(s + d, 0.0, 255.0))); };
    // Expected colours worked out by hand from src and dest. Preset 3 subtracts the source from
    // the destination: red is 99.6 - 50.2, so 49, while blue is 24.9 - 100.4 and clamps to 0.
    // Preset 7 is a plain sum, with red 100 + 200 cut to 255. Preset 9 weights the source by the
    // inverse destination, so red uses 255 - 200 = 55.
    struct Case {
        int preset;
        Rgba expected;
    } cases[] = {
        {0, src},
        {1, {blend(100 * a, 200 * (1 - a)), blend(100 * a, 100 * (1 - a)), blend(200 * a, 50 * (1 - a)), 128}},
        {2, {blend(100 * a, 200), blend(100 * a, 100), blend(200 * a, 50), 128}},
        {3, {blend(200 * (1 - a), -100 * a), blend(100 * (1 - a), -100 * a), blend(0, 50 * (1 - a) - 200 * a), 128}},
        {7, {255, 200, 250, 128}},
        {9, {blend(100 * (55 / 255.0), 200), blend(100 * (155 / 255.0), 100), blend(200 * (205 / 255.0), 50), 128}},
    };
    for (const Case& c : cases) {
        CXRenderTexture target;
        BindRenderTexture(target, dest);
        device->SetDepthState(4);
        device->SetBlendState(c.preset);
        DrawTriangle(FullTriangle(0.5f, src));
        const Rgba got = PixelOf(target.GetTarget(), 32, 32);
        // Compared with a tolerance, since the GPU may round a blended value differently from the
        // sums above.
        EXPECT_TRUE(Near(got, c.expected)) << "preset " << c.preset << ": " << got << " expected " << c.expected;
    }
}

// The layer skips state that is already set: a clear of another target in
// between still lets the next draw land in the targets set, and a blend
// preset holds again once the layer puts its state back after plain GL
// calls changed GL behind its back.
TEST_F(DeviceTest, StateKeptByTheLayerHoldsAcrossClearsAndPlainGl)
{
    // With additive preset 7, dest plus src gives sum. Were blending off, the pixel would show src
    // itself, 50, 100, 200, so the two outcomes cannot be confused.
    const Rgba dest{200, 100, 50, 255}, src{50, 100, 200, 255}, sum{250, 200, 250, 255};
    CXRenderTexture target, other;
    ASSERT_EQ(other.Create(device.get(), 2, kWidth, kHeight, 28), S_OK);
    BindRenderTexture(target, dest);
    device->SetDepthState(4);
    device->SetBlendState(7);
    const float blue[4] = {0, 0, 1, 1};
    // Clearing the other texture needs that texture as the GL target for a moment. If the layer
    // lost track of this, the triangle would land in the other texture, which is why its blue is
    // checked too.
    Gpu().ClearRenderTarget(other.GetTarget(), blue);
    DrawTriangle(FullTriangle(0.5f, src));
    EXPECT_TRUE(Near(PixelOf(target.GetTarget(), 32, 32), sum)) << PixelOf(target.GetTarget(), 32, 32);
    EXPECT_EQ(PixelOf(other.GetTarget(), 32, 32), (Rgba{0, 0, 255, 255}));

    // Put back on request (after a peer's frame) and at the start of a
    // frame (after the UI's own GL back end drew).
    using Disable = void (*)(unsigned, unsigned);
    // Fetched as a raw GL entry point so that the call bypasses the layer, whose record still says
    // blending is on.
    auto disablei = reinterpret_cast<Disable>(Gpu().GetProcAddress("glDisablei"));
    ASSERT_NE(disablei, nullptr);
    for (bool newFrame : {false, true}) {
        BindRenderTexture(target, dest);
        // Turns blending off for draw buffer 0. Preset 7 is already the layer's current one, so
        // setting it again would be skipped as redundant unless the layer has first put its state
        // back.
        disablei(0x0BE2 /* GL_BLEND */, 0);
        if (newFrame) {
            ASSERT_EQ(device->BeginFrame(), S_OK);
            // BeginFrame works on the back buffer, so the texture is bound and cleared again
            // before the draw.
            BindRenderTexture(target, dest);
        } else {
            Gpu().RestoreState();
        }
        // Needed after BeginFrame, which sets the depth preset back to 0.
        device->SetDepthState(4);
        device->SetBlendState(7);
        DrawTriangle(FullTriangle(0.5f, src));
        EXPECT_TRUE(Near(PixelOf(target.GetTarget(), 32, 32), sum)) << newFrame << PixelOf(target.GetTarget(), 32, 32);
    }
}

TEST_F(DeviceTest, DepthPresetsDecideWhichTriangleStays)
{
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255};
    // The near or far triangle is drawn first as firstZ, then secondZ over it; the surviving
    // colour tells whether the second passed. For preset 4, 0.2 passes but is not stored, so 0.8
    // is still compared with the cleared 1 and green wins.
    struct Case {
        int preset;
        float firstZ, secondZ;
        Rgba expected;
    } cases[] = {
        {0, 0.2f, 0.8f, red},                           // test and write: the far one fails
        {0, 0.5f, 0.5f, green},                         // less-or-equal passes an equal depth
        {3, 0.2f, 0.8f, red},   {1, 0.2f, 0.8f, green}, // no test
        {4, 0.2f, 0.8f, green}, {2, 0.2f, 0.8f, green}, // test without write: the near one left depth 1
    };
    for (const Case& c : cases) {
        CXRenderTexture target;
        BindRenderTexture(target, {0, 0, 0, 255});
        device->SetBlendState(0);
        device->SetDepthState(c.preset);
        DrawTriangle(FullTriangle(c.firstZ, red));
        DrawTriangle(FullTriangle(c.secondZ, green));
        EXPECT_EQ(PixelOf(target.GetTarget(), 20, 20), c.expected) << "preset " << c.preset;
    }
}

TEST_F(DeviceTest, RasterizerPresetZeroCullsTrianglesCounterClockwiseOnScreen)
{
    ASSERT_EQ(device->BeginFrame(), S_OK);
    device->SetBlendState(0);
    device->SetDepthState(4);
    // Clockwise as seen on screen (y down): drawn.
    DrawTriangle(Triangle(0, 0, 32, 0, 0, 32, 0.5f, {255, 255, 255, 255}));
    // Counter-clockwise on screen: culled.
    DrawTriangle(Triangle(32, 32, 32, 63, 63, 32, 0.5f, {255, 255, 255, 255}));
    // Both sample points lie well inside their triangles: 4, 4 within the corner at 0, 0, and 36,
    // 36 within the corner at 32, 32. A black second pixel therefore means culling, not a miss.
    EXPECT_EQ(PixelOf(device->GetBackBuffer(), 4, 4), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(PixelOf(device->GetBackBuffer(), 36, 36), (Rgba{0, 0, 0, 255}));
}

TEST_F(DeviceTest, FramebufferRowsRunTopDown)
{
    ASSERT_EQ(device->BeginFrame(), S_OK);
    device->SetDepthState(4);
    // A band across the top ten rows of the view.
    DrawTriangle(Triangle(-1, -1, 200, -1, -1, 10, 0.5f, {0, 0, 255, 255}));
    // The second half of the band. Its corners run clockwise on screen like those of the first
    // half, as the raster preset would otherwise cull it.
    DrawTriangle(Triangle(200, -1, 200, 10, -1, 10, 0.5f, {0, 0, 255, 255}));
    // Reads a column one pixel wide, four bytes a pixel, so the blue of row r is at r * 4 + 2.
    // With the rows upside down, the two expectations below would swap.
    const auto rows = Gpu().ReadPixels(device->GetBackBuffer(), 0, 0, 1, kHeight);
    EXPECT_EQ(rows[2], 255); // row 0 is the top row
    EXPECT_EQ(rows[size_t(kHeight - 1) * 4 + 2], 0);
}

TEST_F(DeviceTest, BeginFrameClearsAndResetsTheDepthPreset)
{
    device->SetDepthState(2);
    device->SetBlendState(7);
    ASSERT_EQ(device->BeginFrame(), S_OK);
    EXPECT_EQ(device->GetDepthIndex(), 0);
    // The blend preset, unlike the depth preset, carries over into the new frame.
    EXPECT_EQ(device->GetBlendIndex(), 7);
    EXPECT_EQ(PixelOf(device->GetBackBuffer(), 10, 10), (Rgba{0, 0, 0, 255}));
}

TEST_F(DeviceTest, ResizeRemakesTargetsAndKeepsPresetIndices)
{
    device->SetBlendState(2);
    device->SetDepthState(3);
    // The surface takes its new size and DPI before Resize, which makes the device pick them up.
    // The scale is relative to 96 DPI: 144 / 96 = 1.5.
    surface->SetClientSize(40, 30);
    surface->SetDpi(144.0f);
    ASSERT_EQ(device->Resize(40, 30), S_OK);
    EXPECT_EQ(device->GetClientWidth(), 40);
    EXPECT_EQ(device->GetClientHeight(), 30);
    EXPECT_FLOAT_EQ(device->GetDpiScale(), 1.5f);
    EXPECT_TRUE(device->HasBlendPreset(13));
    EXPECT_TRUE(device->GetDepthView());
    EXPECT_EQ(device->GetBlendIndex(), 2);
    ASSERT_EQ(device->BeginFrame(), S_OK);
    EXPECT_EQ(device->GetDepthIndex(), 0);
    const auto pixels = Gpu().ReadPixels(device->GetBackBuffer(), 0, 0, 40, 30);
    EXPECT_EQ(pixels.size(), size_t(40 * 30 * 4));
}

TEST_F(DeviceTest, ResetTargetsWithoutDepthStillClearsColour)
{
    // Drops the depth view along with the states, so the clear below has to work with colour
    // alone. The triangle's 9, 9, 9 differs from the cleared black and would show if the clear
    // were skipped.
    device->ReleaseStates();
    EXPECT_FALSE(device->GetDepthView());
    device->SetDepthState(4);
    DrawTriangle(FullTriangle(0.5f, {9, 9, 9, 255}));
    device->ResetTargets(true);
    EXPECT_EQ(PixelOf(device->GetBackBuffer(), 5, 5), (Rgba{0, 0, 0, 255}));
}

// A recorded pass is drawn again only when something it draws would come
// out otherwise: its own calls, the buffers and textures it reads, the
// constant buffer contents it finds, or what else was drawn into its
// target. Kept, it leaves the target as it is and the layer's state as if
// it ran.
TEST_F(DeviceTest, ARecordedPassDrawsOnlyWhenWhatItDrawsChanged)
{
    CXRenderTexture target, other;
    ASSERT_EQ(target.Create(device.get(), 1, kWidth, kHeight, 28), S_OK);
    ASSERT_EQ(other.Create(device.get(), 2, kWidth, kHeight, 28), S_OK);
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255};
    auto triangle = [&](Rgba colour) {
        const std::vector<LineVertex> vertices = FullTriangle(0.5f, colour);
        auto primitive = std::make_unique<CXPrimitive>();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a lambda that returns the primitive.
        EXPECT_EQ(
            primitive->CreateVertexData(device.get(), sizeof(LineVertex), uint32_t(vertices.size()), vertices.data()),
            S_OK);
        return primitive;
    };
    std::unique_ptr<CXPrimitive> shape = triangle(red);
    CXShader& shader = LineShader();
    const platform::GpuTarget colour = target.GetTarget();
    const float black[4] = {0, 0, 0, 1};
    // The constants as 44 floats: an identity matrix in 0 to 15, the screen projection from 16,
    // and a single value at 43. Entry 12 shifts x, so setting it to kWidth moves the triangle off
    // the sampled pixel and leaves the black clear.
    float block[44] = {};
    block[0] = block[5] = block[10] = block[15] = 1.0f;
    kzr_test::ScreenProjection(block + 16, kWidth, kHeight);
    block[43] = 0.5f;
    // The pass: the target cleared, the triangle drawn; the shader's
    // constants uploaded in the pass, or (outside) only bound by it.
    auto pass = [&](bool uploadInPass) {
        // Calls from here to EndRecording form the pass. EndRecording returns true when they were
        // drawn and false when the earlier result was kept.
        Gpu().BeginRecording();
        Gpu().SetRenderTargets(1, &colour, {});
        Gpu().SetViewport(device->GetViewport());
        Gpu().ClearRenderTarget(colour, black);
        device->SetDepthState(4);
        device->SetBlendState(0);
        if (uploadInPass)
            shader.UpdateConstants(1, block);
        shader.Apply();
        shape->Bind();
        shape->Draw();
        return Gpu().EndRecording();
    };
    // The steps build on one another, so their order matters: each compares with the pass before
    // it, and changes to block and shape persist. Changing entry 43 leaves the pixel red yet must
    // redraw, since the decision rests on the constants' contents and not on the picture.
    struct Step {
        const char* what;
        std::function<void()> change;
        bool uploadInPass;
        bool drawn;
        Rgba expected;
    } steps[] = {
        {"first", [] {}, true, true, red},
        {"again", [] {}, true, false, red},
        {"drawn over outside", [&] { Gpu().ClearRenderTarget(colour, black); }, true, true, red},
        {"another target drawn", [&] { Gpu().ClearRenderTarget(other.GetTarget(), black); }, true, false, red},
        {"other constants", [&] { block[12] = float(kWidth); }, true, true, Rgba{0, 0, 0, 255}},
        {"same constants", [] {}, true, false, Rgba{0, 0, 0, 255}},
        {"constants back, uploaded outside", [&] { block[12] = 0.0f, shader.UpdateConstants(1, block); }, false, true,
         red},
        {"outside constants unchanged", [] {}, false, false, red},
        {"outside constants changed", [&] { block[43] = 0.25f, shader.UpdateConstants(1, block); }, false, true, red},
        {"a new vertex buffer", [&] { shape = triangle(green); }, false, true, green},
        {"nothing", [] {}, false, false, green},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(pass(step.uploadInPass), step.drawn) << step.what;
        // Checked for kept passes too: the target must still hold the earlier picture when nothing
        // was drawn.
        EXPECT_EQ(PixelOf(colour, 32, 32), step.expected) << step.what;
    }
    // A deletion during the pass makes what was kept at once: the pass draws.
    Gpu().BeginRecording();
    Gpu().SetRenderTargets(1, &colour, {});
    Gpu().ClearRenderTarget(colour, black);
    std::uint32_t doomed = Gpu().CreateTexture2D(platform::GpuFormat::R8G8B8A8_UNorm, 4, 4, nullptr, 0);
    ASSERT_NE(doomed, 0u);
    // The texture has no part in the pass, yet deleting it ends the recording at once: the calls
    // kept so far are carried out and those below go straight through. EndRecording still reports
    // the pass as drawn.
    Gpu().DeleteTexture(doomed);
    EXPECT_FALSE(Gpu().IsRecording());
    shader.Apply();
    shape->Bind();
    shape->Draw();
    EXPECT_TRUE(Gpu().EndRecording());
    // Green because shape was replaced in the steps above; black would mean that the clear ran but
    // the draw after the deletion was lost.
    EXPECT_EQ(PixelOf(colour, 32, 32), green);
}

TEST(DeviceCreation, WithoutWindowReportsTheDeviceError)
{
    CXDevice device;
    EXPECT_EQ(device.Create(nullptr, false), E_FAIL);
    EXPECT_EQ(device.GetErrorText(), u"ERROR : D3D Device Create\n");
    // After a failed Create, the later calls must report failure as well instead of using a GPU
    // that was not made.
    EXPECT_EQ(device.BeginFrame(), E_FAIL);
    EXPECT_EQ(device.Resize(10, 10), E_FAIL);
}

TEST(DeviceCreation, CurrentDeviceFollowsConstructionAndDestruction)
{
    auto first = std::make_unique<CXDevice>();
    EXPECT_EQ(GetDevice(), first.get());
    {
        CXDevice second;
        EXPECT_EQ(GetDevice(), &second);
        // Makes first current again while second still lives, so destroying second must not
        // disturb the pointer. Destroying first, which is current, must then clear it to null.
        SetCurrentDevice(first.get());
    }
    EXPECT_EQ(GetDevice(), first.get());
    first.reset();
    EXPECT_EQ(GetDevice(), nullptr);
}

} // namespace

namespace {

// Needs a real display (run under xvfb-run with QT_QPA_PLATFORM=xcb); the
// offscreen platform has no GL windows and skips it.
TEST(DeviceOnWindow, DrawsAndPresentsToAQtGlWindow)
{
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    // An unset variable skips the test as well, so it runs only where a platform was named
    // explicitly.
    if (!qpa || std::string(qpa) == "offscreen")
        GTEST_SKIP() << "no display";
    platform::detail::EnsureApplication();
    auto window = platform::CreateGpuWindow(u"KZRQJ render test", 64, 48);
    ASSERT_TRUE(window);
    CXDevice device;
    ASSERT_EQ(device.Create(window.get(), false), S_OK);
    ASSERT_EQ(device.CreateDepthAndStates(), S_OK);
    // Compared with the window's own width and not with 64, as the window system may not grant the
    // size asked for.
    EXPECT_EQ(device.GetClientWidth(), window->Width());
    ASSERT_EQ(device.BeginFrame(), S_OK);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    device.GetGpu()->ClearRenderTarget(device.GetBackBuffer(), grey);
    device.Present(1);
    device.Present(0);
    const auto p = device.GetGpu()->ReadPixels(device.GetBackBuffer(), 1, 1, 1, 1);
    // 0.5 * 255 is 127.5, so 127 and 128 are both right. The read comes after two presents, so the
    // back buffer must keep its contents across them.
    EXPECT_NEAR(p[0], 128, 1);

    // A swap interval of one shows at most one frame a refresh (60 Hz),
    // whether or not the display blocks in the swap; interval 0 does not wait.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i)
        device.Present(1);
    // The first present may return at once, so ten presents guarantee nine waits. A 60 Hz refresh
    // lasts about 16.7 ms; counting 16 gives a bound of 144 ms, a little under the expected 150.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(9 * 16));
}

} // namespace
