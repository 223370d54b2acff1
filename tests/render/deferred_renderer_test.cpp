/*
 * Runs the deferred renderer on a real device and compares the pixels it produces with values
 * worked out in the tests. One fixture builds the renderer, shaders and scene, and its frame
 * helper leads data from the G-buffer slots through the gathered light and optional shadows to
 * slot 15 and the back buffer. The tests then read the back buffer or single slots and hold them
 * against the lighting formula, plain geometry or a reference picture. A second fixture adds
 * effect passes just before the final copy and compares with a frame drawn without them. Bound
 * slots, pass inputs and constants persist in the renderer between calls, so the order of setting
 * and running matters throughout.
 */
#include "render/deferred_renderer.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>

#include "deferred_scene.h"
#include "render/render_target.h"
#include "render/shader_source.h"
#include "render/sprite2d.h"
#include "render/texture.h"
#include "render_fixture.h"

using kzr_test::DeferredScene;
using kzr_test::Rgba;
using kzr_test::SceneLight;

namespace {

// A failed lookup is recorded as a test failure but does not stop the caller, which goes on with
// whatever is in the string.
std::string Source(const char16_t* name)
{
    std::string text;
    EXPECT_TRUE(FindShaderSource(name, text));
    return text;
}

// Clamps before scaling, so light above 1 saturates at 255 as it does on screen. Halves round away
// from zero: 0.5 gives 127.5 and so 128.
int Channel(float value)
{
    return int(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// Alpha is fixed at 255; comparisons through Within ignore it.
Rgba Expected(const Vec3f& colour)
{
    return {Channel(colour.x), Channel(colour.y), Channel(colour.z), 255};
}

// The tolerance applies to each colour channel separately, not to their sum, and alpha is not
// compared.
bool Within(const Rgba& a, const Rgba& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The sun's light on a face: colour x (ambient + sun x cosine).
Vec3f SunLit(const SceneLight& light, const Vec3f& normal, float shadowed = 0.0f)
{
    // Only the direction is normalised, so the normal must come in at unit length. A direction of
    // (1, 1, 0) on flat ground gives a cosine of 0.707. `shadowed` scales the sun's term alone: at
    // 1 the ambient share is still there, which is the colour expected inside a shadow.
    const float cosine = std::max(kzr_test::Dot(normal, kzr_test::Normalised(light.direction)), 0.0f) * (1 - shadowed);
    return {light.albedo.x * (light.ambient.x + light.colour.x * cosine),
            light.albedo.y * (light.ambient.y + light.colour.y * cosine),
            light.albedo.z * (light.ambient.z + light.colour.z * cosine)};
}

// Fixture that owns a fresh renderer, sprite shader and scene for each test. Tests describe
// geometry with MakeScene, place the camera, call Frame, then read pixels back.
class DeferredTest : public kzr_test::RenderTest {
protected:
    // The steps are ASSERTs because the later ones use what the earlier ones made: the passes and
    // the light come from the initialised renderer, and a failure leaves SetUp at once.
    void SetUp() override
    {
        RenderTest::SetUp();
        renderer = std::make_unique<CXDeferredRenderer>();
        ASSERT_EQ(renderer->Init(device.get()), S_OK);
        ASSERT_EQ(renderer->CreateTargets(kWidth, kHeight), S_OK);
        // The failure text is the compile log of pass 0, and is read only if that shader object
        // exists.
        ASSERT_EQ(renderer->Fx().InitPasses(&std::rand), S_OK)
            << (renderer->Fx().GetShader(0) ? renderer->Fx().GetShader(0)->GetCompileLog() : "");
        for (int n = 0; n < FX_CREATED_PASS_COUNT; ++n)
            ASSERT_TRUE(renderer->Fx().GetShader(n)->HasPixelShader()) << n;
        // The light takes the sphere mesh and three shader sources: a vertex and pixel shader for
        // the lamp, and a second vertex shader named for 2D drawing. Sizes are passed along
        // because the data goes in as raw pointers.
        const std::vector<std::uint8_t> sphere = BuildLightSphereModel();
        const std::string pvs = Source(u"DR_LIGHTPT_VSH"), pps = Source(u"DR_LIGHTPT_PSH"),
                          svs = Source(u"DR_LIGHT2D_VSH");
        ASSERT_EQ(renderer->Light().Init(sphere.data(), sphere.size(), pvs.data(), pvs.size(), pps.data(), pps.size(),
                                         svs.data(), svs.size()),
                  S_OK);
        const std::string vs = Source(u"SPRITE_VSH"), ps = Source(u"SPRITE_PSH");
        ASSERT_EQ(spriteShader.Init(device.get(), 0, vs.data(), vs.size(), ps.data(), ps.size()), S_OK);
    }

    // The scene, sprite shader and renderer were set up with the base fixture's device, so they go
    // before the base class does its own teardown.
    void TearDown() override
    {
        scene.Release();
        spriteShader.Release();
        renderer.reset();
        RenderTest::TearDown();
    }

    // The ground first (six vertices), then the rest as one object, unless
    // `objectSizes` says otherwise.
    void MakeScene(const std::vector<kzr_test::SceneVertex>& vertices,
                   const std::vector<std::uint32_t>& objectSizes = {6})
    {
        // ASSERT_TRUE leaves only this helper. The calling test carries on after a failed build,
        // with the failure and the log recorded.
        std::string log;
        ASSERT_TRUE(scene.Init(device.get(), vertices, &log, objectSizes)) << log;
    }

    // The box is a cube of side 20 standing on the ground at the origin. The expected shadow edges
    // and reflection points in the tests are derived from these numbers, so changing them means
    // reworking those points.
    static std::vector<kzr_test::SceneVertex> GroundAndBox()
    {
        std::vector<kzr_test::SceneVertex> v;
        kzr_test::AddGround(v, 150);
        kzr_test::AddBox(v, {-10, 0, -10}, {10, 20, 10});
        return v;
    }

    // Binds the slots and runs the pass at once. The lists' arrays last until the caller's
    // statement ends, so the pointers are valid for both calls. SetPassIo also drops extra
    // textures added to the pass earlier, so a run through here starts with none.
    void Run(int pass, std::initializer_list<int> inputs, std::initializer_list<int> outputs)
    {
        renderer->Fx().SetPassIo(pass, inputs.begin(), int(inputs.size()), outputs.begin(), int(outputs.size()));
        renderer->Fx().RunPass(pass, float(kWidth), float(kHeight));
    }

    // One frame: G-buffer, optional point lights, the light gathered into
    // slot 13, the sun's shadows (slot 14 when on), then `post` on the
    // picture and a copy of slot 15 to the back buffer.
    void Frame(const SceneLight& light, bool shadows, const std::function<void()>& lights = {},
               const std::function<int(int)>& post = {})
    {
        // Clearing comes first, since a frame would otherwise build on slots left over from the
        // previous one; several tests draw more than one frame with the same renderer.
        renderer->ClearGBuffer();
        renderer->ClearDepth();
        if (shadows)
            scene.DrawShadowMaps(*renderer, light.direction);
        scene.DrawGBuffer(*renderer, light);
        // The lamps run after the G-buffer is drawn and before the gather pass below reads slots
        // 1, 0 and 2; light added later would miss the picture.
        if (lights)
            lights();
        // Set after the geometry and the lamp callback, so their depth state does not carry over
        // into the full-screen passes.
        device->SetDepthState(4);
        Run(FX_INTEGRATE_COLOUR, {1, 0, 2}, {13});
        // Tracks the slot that holds the newest image: 13 after the gather, 14 once shadows are
        // applied, then whatever `post` returns.
        int picture = 13;
        if (shadows) {
            // Layout in floats: each cascade takes 32, its view matrix first and its projection 16
            // further on, so cascade 1 has them at 32 and 48. The sun follows at 64 to 67, and the
            // rest stays zero. The 64 in each memcpy is bytes, the 16 floats of one matrix.
            float constants[80] = {};
            for (int i = 0; i < 2; ++i) {
                std::memcpy(constants + 32 * i, renderer->GetCascadeView(i).m, 64);
                std::memcpy(constants + 32 * i + 16, renderer->GetCascadeProjection(i).m, 64);
            }
            const Vec3f l = kzr_test::Normalised(light.direction);
            constants[64] = l.x, constants[65] = l.y, constants[66] = l.z, constants[67] = 0.5f;
            renderer->Fx().SetPassConstants(FX_SHADOW, constants);
            // The pass has two inputs of its own, so the maps of cascades 0 and 1 go to units 2
            // and 3 behind them. They have to be bound before the pass runs.
            renderer->BindShadowMap(0, 2);
            renderer->BindShadowMap(1, 3);
            Run(FX_SHADOW, {4, 3}, {21});
            // The fourth value is the shadow's strength, here full; the effect tests set it to 0
            // to switch the shadow off. The sun's colour lets the pass take away the sun's share
            // and leave the ambient light.
            const float apply[8] = {l.x, l.y, l.z, 1, light.colour.x, light.colour.y, light.colour.z, 0};
            renderer->Fx().SetPassConstants(FX_SHADOW_APPLY, apply);
            Run(FX_SHADOW_APPLY, {13, 0, 3, 21}, {14});
            picture = 14;
        }
        // `post` receives the slot to read and returns the slot holding its result. An empty
        // function is skipped.
        if (post)
            picture = post(picture);
        // Every frame ends with this copy, with or without effects, so pictures are compared after
        // the same last steps. `post` must not return 15, or the copy would read the slot it
        // writes.
        Run(FX_COPY, {picture}, {15});
        renderer->DrawTargetToScreen(&spriteShader, float(kWidth), float(kHeight), 15);
    }

    Rgba Screen(int x, int y) { return PixelOf(device->GetBackBuffer(), x, y); }
    // Projects with the camera the scene has now, so call it before moving the camera for another
    // frame. The point must also be the nearest surface at its pixel, since nothing here tests for
    // occlusion. Clamping keeps the read inside the picture after a failed range check.
    Rgba ScreenAt(const Vec3f& world)
    {
        int x = 0, y = 0;
        scene.Project(world, kWidth, kHeight, x, y);
        EXPECT_TRUE(x >= 0 && x < kWidth && y >= 0 && y < kHeight) << world.x << " " << world.y << " " << world.z;
        return Screen(std::clamp(x, 0, kWidth - 1), std::clamp(y, 0, kHeight - 1));
    }
    // The slot must have a target: unused slots, and all slots after ReleaseTargets, give a null
    // pointer here.
    Rgba SlotPixel(int slot, int x, int y) { return PixelOf(renderer->GetTarget(slot)->GetTarget(), x, y); }

    // Held by pointer so that TearDown can destroy it before the base fixture's teardown.
    std::unique_ptr<CXDeferredRenderer> renderer;
    CXSprite2DShader spriteShader;
    DeferredScene scene;
};

// [SECTION] Targets

TEST_F(DeferredTest, TargetTableHasTheFormatsAndLeavesTheUnusedSlotsEmpty)
{
    // A slot has a target exactly when its format is non-zero, and the target must carry that same
    // format.
    for (int slot = 0; slot < kDeferredSlotCount; ++slot) {
        CXRenderTexture* target = renderer->GetTarget(slot);
        const int format = DeferredSlotFormat(slot);
        EXPECT_EQ(target != nullptr, format != 0) << slot;
        if (target) {
            EXPECT_EQ(target->GetFormat(), format) << slot;
            EXPECT_EQ(target->GetWidth(), kWidth);
        }
    }
    // The loop above compares the targets with the format table itself, so a changed table would
    // pass it. These literal values pin a few entries.
    EXPECT_EQ(DeferredSlotFormat(3), 24);
    EXPECT_EQ(DeferredSlotFormat(4), 2);
    EXPECT_EQ(DeferredSlotFormat(10), 10);
    for (int unused : {7, 19, 23, 24, 26, 39})
        EXPECT_EQ(DeferredSlotFormat(unused), 0);
    // The renderer made in SetUp is also the one both global accessors hand out.
    EXPECT_EQ(GetDeferredRenderer(), renderer.get());
    EXPECT_EQ(GetGBufferBinder(), renderer.get());
}

TEST_F(DeferredTest, ListsWithAMissingSlotBindNothingAndAreNotRebound)
{
    // Slot 0 exists and slot 7 has no target. The list is refused as a whole, so slot 0 is not
    // bound on its own.
    const int withHole[] = {0, 7};
    EXPECT_FALSE(renderer->SetTargets(withHole, 2));
    EXPECT_EQ(renderer->GetBoundCount(), 0);

    // With the targets gone even slot 13 is missing. The refused list is still remembered in
    // GetBoundSlots, but the bound count stays 0, and recreating the targets must not bind a list
    // that never took effect.
    renderer->ReleaseTargets();
    const int one[] = {13};
    EXPECT_FALSE(renderer->SetTargets(one, 1));
    EXPECT_EQ(renderer->GetBoundCount(), 0);
    EXPECT_EQ(renderer->GetBoundSlots(), std::vector<int>{13});
    ASSERT_EQ(renderer->CreateTargets(kWidth, kHeight), S_OK);
    EXPECT_EQ(renderer->GetBoundCount(), 0);

    // A zero size fails on the first slot and leaves every slot empty.
    renderer->ReleaseTargets();
    EXPECT_NE(renderer->CreateTargets(0, kHeight), S_OK);
    for (int slot = 0; slot < kDeferredSlotCount; ++slot)
        EXPECT_EQ(renderer->GetTarget(slot), nullptr);
}

TEST_F(DeferredTest, ASizeChangeRebindsTheBoundSlotsToTheNewTextures)
{
    // The counterpart of the refused list: a list that was bound successfully is bound again by
    // CreateTargets without another SetTargets call.
    const int list[] = {13, 14};
    ASSERT_TRUE(renderer->SetTargets(list, 2));
    renderer->ReleaseTargets();
    ASSERT_EQ(renderer->CreateTargets(kWidth, kHeight), S_OK);
    EXPECT_EQ(renderer->GetBoundCount(), 2);
    // What is drawn now lands in the new slot 13.
    device->SetDepthState(4);
    device->SetBlendState(0);
    CXPrimitive triangle;
    const int flags[] = {0x1, 0x20};
    triangle.SetVertexFormat(flags, 2);
    // A red triangle made to fill the view, so that pixel (10, 10) shows whether the draw arrived.
    const auto vertices = FullTriangle(0.5f, {255, 0, 0, 255});
    ASSERT_EQ(triangle.CreateVertexData(device.get(), sizeof(kzr_test::LineVertex), 3, vertices.data()), S_OK);
    LineShader().Apply();
    triangle.Bind();
    triangle.Draw();
    // GetTarget returns the recreated texture, so red here shows that the binding follows the new
    // textures and not the released ones.
    EXPECT_EQ(SlotPixel(13, 10, 10), (Rgba{255, 0, 0, 255}));
    renderer->ResetTargets();
    EXPECT_EQ(renderer->GetBoundCount(), 0);
}

TEST_F(DeferredTest, ClearGBufferClearsTheShadowMaskToWhite)
{
    renderer->ClearGBuffer();
    // Only the colour of the mask is white; its alpha is cleared to 0. Slot 21 is the one the
    // shadow pass writes in a frame.
    EXPECT_EQ(SlotPixel(21, 3, 3), (Rgba{255, 255, 255, 0}));
    EXPECT_EQ(SlotPixel(0, 3, 3), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(SlotPixel(25, 3, 3), (Rgba{0, 0, 0, 0}));
}

// A slot counts as written from when it is made or bound as a target until
// it is cleared to zero; clearing one that holds nothing else leaves it.
TEST_F(DeferredTest, SlotsCountAsWrittenFromTheirBindingToTheirClear)
{
    EXPECT_TRUE(renderer->IsWritten(10)); // made: its contents are undefined
    renderer->ClearTargetIfWritten(10);
    EXPECT_FALSE(renderer->IsWritten(10));
    renderer->ClearGBuffer();
    EXPECT_FALSE(renderer->IsWritten(6));
    EXPECT_TRUE(renderer->IsWritten(21)); // cleared to white
    // Binding alone marks the slots, although nothing is drawn before the reset. Slot 6 is not in
    // this list and stays unwritten.
    ASSERT_TRUE(renderer->SetTargets(kGBufferGlassSlots, 6));
    renderer->ResetTargets();
    for (int slot : kGBufferGlassSlots)
        EXPECT_TRUE(renderer->IsWritten(slot)) << slot;
    EXPECT_FALSE(renderer->IsWritten(6));
    const float white[4] = {1, 1, 1, 1};
    // This clear goes straight to the GPU and past the renderer's bookkeeping. Slot 10 counts as
    // written at this point, so the next call must really clear it, and the pixel shows that it
    // did.
    Gpu().ClearRenderTarget(renderer->GetTarget(10)->GetTarget(), white);
    renderer->ClearTargetIfWritten(10);
    EXPECT_EQ(SlotPixel(10, 3, 3), (Rgba{0, 0, 0, 0}));
    EXPECT_FALSE(renderer->IsWritten(10));
    // An index with no slot behind it answers false.
    EXPECT_FALSE(renderer->IsWritten(99));
}

// [SECTION] Sun

struct SunCase {
    const char* name;
    Vec3f direction;
};

// Shadows are off, so every face should show the plain formula, including faces turned away from
// the sun.
TEST_F(DeferredTest, SunLightsEachFaceByTheCosineRule)
{
    MakeScene(GroundAndBox());
    // The eye is up and towards +x and +z, which brings the box's top, +x face and +z face into
    // view together with the ground.
    scene.SetCamera({70, 110, 130}, {0, 5, 0}, {0, 1, 0}, 60, 1.0f);
    // The second sun reaches each branch of the formula: (-2, 1, 3) has length 3.74, so the +z
    // face gets a cosine of 0.80, the tops 0.27, and the +x face a negative value that is clamped,
    // leaving ambient light only.
    const SunCase cases[] = {{"from +x above", {1, 1, 0}}, {"low from +z, -x", {-2, 1, 3}}, {"overhead", {0, 1, 0}}};
    struct Face {
        Vec3f point, normal;
    };
    const Face faces[] = {
        {{-60, 0, 60}, {0, 1, 0}}, {{0, 20, 0}, {0, 1, 0}}, {{0, 8, 10}, {0, 0, 1}}, {{10, 8, 0}, {1, 0, 0}}};
    for (const SunCase& c : cases) {
        SCOPED_TRACE(c.name);
        SceneLight light;
        light.direction = c.direction;
        Frame(light, false);
        for (const Face& face : faces) {
            const Rgba seen = ScreenAt(face.point);
            const Rgba expected = Expected(SunLit(light, face.normal));
            EXPECT_TRUE(Within(seen, expected, 2)) << "face at " << face.point.x << "," << face.point.y << ","
                                                   << face.point.z << ": " << seen << " expected " << expected;
        }
    }
}

// [SECTION] Shadows

struct ShadowCase {
    const char* name;
    Vec3f eye;
    float fov;
    // Case 0 expects the point inside both cascades; case 1 expects it outside cascade 0, so that
    // only the wider map can supply the shadow.
    int cascade; // the cascade the shadowed point falls in
};

// Whether a point lies inside a cascade's box.
bool InCascade(const CXDeferredRenderer& renderer, int i, const Vec3f& p)
{
    // Takes the point through the cascade's view and projection and tests the result against -1..1
    // across and 0..1 in depth. It reads the cascades as last set, so call it after the frame in
    // question.
    const Vec4f v = TransformPointf(p, renderer.GetCascadeView(i));
    Vec4f clip;
    TransformVector4f(&clip, v, renderer.GetCascadeProjection(i));
    return std::abs(clip.x / clip.w) <= 1 && std::abs(clip.y / clip.w) <= 1 && clip.z / clip.w >= 0 &&
           clip.z / clip.w <= 1;
}

TEST_F(DeferredTest, ABoxShadowsTheGroundWhereGeometrySaysInEachCascade)
{
    MakeScene(GroundAndBox());
    // The sun at 45 degrees from +x: the box's shadow on the ground covers
    // x from -30 to -10, z from -10 to 10.
    SceneLight light;
    light.direction = {1, 1, 0};
    // The far camera is about 835 units away, and its 8 degree view still spans about 58 units to
    // each side of the origin (835 x tan 4°). The points below, at most 40 out, therefore stay in
    // the picture while cascade 0 has moved away with the eye.
    const ShadowCase cases[] = {{"near camera", {0, 200, 60}, 60, 0}, {"far camera", {0, 800, 240}, 8, 1}};
    // All three lie at least 4 units inside the shadow's edges, clear of filtering or map
    // resolution at the border.
    const Vec3f shadowed[] = {{-20, 0, 0}, {-14, 0, -6}, {-26, 0, 6}};
    // One point past each side of the shadow's surroundings: beyond it in +z and -z, on the sunny
    // side of the box, and past the tip at x = -30.
    const Vec3f lit[] = {{-20, 0, 30}, {30, 0, 0}, {-40, 0, 0}, {-20, 0, -25}};
    for (const ShadowCase& c : cases) {
        SCOPED_TRACE(c.name);
        scene.SetCamera(c.eye, {0, 0, 0}, {0, 1, 0}, c.fov, 1.0f);
        Frame(light, true);
        // Checks that the case really exercises the cascade it names; without this the pixels
        // could be right for the wrong reason.
        EXPECT_EQ(InCascade(*renderer, 0, shadowed[0]), c.cascade == 0);
        EXPECT_TRUE(InCascade(*renderer, 1, shadowed[0]));
        for (const Vec3f& p : shadowed)
            EXPECT_TRUE(Within(ScreenAt(p), Expected(SunLit(light, {0, 1, 0}, 1.0f)), 2))
                << "shadowed " << p.x << "," << p.z << ": " << ScreenAt(p);
        for (const Vec3f& p : lit)
            EXPECT_TRUE(Within(ScreenAt(p), Expected(SunLit(light, {0, 1, 0})), 2))
                << "lit " << p.x << "," << p.z << ": " << ScreenAt(p);
        // The sunlit top of the box is not shadowed by itself.
        EXPECT_TRUE(Within(ScreenAt({0, 20, 0}), Expected(SunLit(light, {0, 1, 0})), 2)) << ScreenAt({0, 20, 0});
    }
}

TEST_F(DeferredTest, EachPassDrawsOnlyWhatCanReachTheView)
{
    // The sun low from +x: shadows run towards -x.
    std::vector<kzr_test::SceneVertex> v;
    kzr_test::AddGround(v, 150);
    kzr_test::AddBox(v, {-10, 0, -10}, {10, 20, 10});  // 1: seen
    // With the sun at (1, 0.5, 0) a shadow is twice as long as its caster is high. This box is 100
    // high, so its shadow runs 200 units from x = 170 to x = -30, between z 35 and 55.
    kzr_test::AddBox(v, {170, 0, 35}, {180, 100, 55}); // 2: out of view, its shadow in it
    kzr_test::AddBox(v, {-5, 0, -125}, {5, 10, -115}); // 3: seen, beside cascade 0's map
    kzr_test::AddBox(v, {-5, 0, 140}, {5, 10, 150});   // 4: out of view, its shadow too
    // Six vertices of ground, then 30 for each box. Objects are numbered in this order, and those
    // numbers appear in the lists below.
    MakeScene(v, {6, 30, 30, 30, 30});
    SceneLight light;
    light.direction = {1, 0.5f, 0};
    scene.SetCamera({0, 200, 60}, {0, 0, 0}, {0, 1, 0}, 60, 1.0f);
    Frame(light, true);

    using List = std::vector<int>;
    // The G-buffer leaves out box 2, which is not visible, while both shadow maps must keep it for
    // its shadow. Box 3 is missing from cascade 0 only, and box 4 appears nowhere.
    EXPECT_EQ(scene.Drawn(kzr_test::kScenePassGBuffer), (List{0, 1, 3}));
    EXPECT_EQ(scene.Drawn(0), (List{0, 1, 2}));
    EXPECT_EQ(scene.Drawn(1), (List{0, 1, 2, 3}));
    // What the lists say of the boxes is where they are.
    for (int k : {2, 4}) {
        const CullBox& b = scene.Objects()[std::size_t(k)].bounds;
        for (int c = 0; c < 8; ++c) {
            int x = 0, y = 0;
            scene.Project({c & 1 ? b.hi.x : b.lo.x, c & 2 ? b.hi.y : b.lo.y, c & 4 ? b.hi.z : b.lo.z}, kWidth, kHeight,
                          x, y);
            EXPECT_TRUE(x < 0 || x >= kWidth || y < 0 || y >= kHeight) << "box " << k << " corner " << c;
        }
    }
    // The middle of box 3's footprint, which explains why cascade 0 leaves that box out.
    EXPECT_FALSE(InCascade(*renderer, 0, {0, 0, -120}));

    // The unseen box's shadow falls in both cascades, and only where it
    // should.
    const Vec3f shadowed[] = {{0, 0, 45}, {60, 0, 45}};
    // The first point lies in both cascades and the second in cascade 1 only, so the shadow is
    // checked on either side of cascade 0's edge.
    EXPECT_TRUE(InCascade(*renderer, 0, shadowed[0]));
    EXPECT_FALSE(InCascade(*renderer, 0, shadowed[1]));
    for (const Vec3f& p : shadowed)
        EXPECT_TRUE(Within(ScreenAt(p), Expected(SunLit(light, {0, 1, 0}, 1.0f)), 2))
            << "shadowed " << p.x << "," << p.z << ": " << ScreenAt(p);
    // The first two points lie on either side of the shadow strip in z; the third is away from the
    // shadows of boxes 1 and 3 too.
    for (const Vec3f& p : {Vec3f{60, 0, 15}, Vec3f{60, 0, 75}, Vec3f{30, 0, -60}})
        EXPECT_TRUE(Within(ScreenAt(p), Expected(SunLit(light, {0, 1, 0})), 2))
            << "lit " << p.x << "," << p.z << ": " << ScreenAt(p);
}

TEST_F(DeferredTest, CascadesFollowTheCameraAndTheSun)
{
    // The numbers are chosen for easy sums: the eye is 500 from the target, and 70% of (0, 300,
    // 400) is (0, 210, 280). The sun's direction has length 2 on purpose. It must be normalised,
    // giving 210 + 500 = 710; used as it is, it would give 1210.
    const Vec3f eye{0, 300, 400}, target{0, 0, 0};
    renderer->SetShadowCascade(0, eye, target, {0, 1, 0}, {0, 2, 0});
    renderer->SetShadowCascade(1, eye, target, {0, 1, 0}, {0, 2, 0});
    // Cascade 0 sits 70% of the way to the eye, cascade 1 on the target;
    // each eye is the camera distance (500) up the sun's direction.
    EXPECT_NEAR(renderer->GetCascadeCentre(0).y, 210, 1e-3);
    EXPECT_NEAR(renderer->GetCascadeCentre(0).z, 280, 1e-3);
    EXPECT_NEAR(renderer->GetCascadeEye(0).y, 710, 1e-3);
    EXPECT_NEAR(renderer->GetCascadeEye(1).y, 500, 1e-3);
    const Matrix4f& p = renderer->GetCascadeProjection(1);
    // An orthographic box 2200 wide with depths from 1 to 4840. A point 1 in front of the eye (z =
    // -1) gets depth 0 and one at 4840 gets depth 1. The last two entries are equal because the
    // near distance is 1.
    EXPECT_FLOAT_EQ(p.m[0], 2.0f / 2200);
    EXPECT_FLOAT_EQ(p.m[10], 1.0f / (1 - 4840));
    EXPECT_FLOAT_EQ(p.m[14], 1.0f / (1 - 4840));

    // No sun direction: the cascade eyes are the centres.
    renderer->SetShadowCascade(0, eye, target, {0, 1, 0}, {0, 0, 0});
    // A zero direction cannot be normalised. The comparison would also fail on NaN, so this covers
    // a division by zero length.
    EXPECT_FLOAT_EQ(renderer->GetCascadeEye(0).z, renderer->GetCascadeCentre(0).z);
    EXPECT_FLOAT_EQ(renderer->GetCascadeEye(0).y, renderer->GetCascadeCentre(0).y);
}

// [SECTION] Point lights

struct LampCase {
    const char* name;
    float eyeHeight, fov;
    // Which shape the light is expected to draw for this camera: the full-screen quad or the
    // sphere.
    bool screenQuad;
};

TEST_F(DeferredTest, PointLightFallsOffWithDistance)
{
    std::vector<kzr_test::SceneVertex> ground;
    kzr_test::AddGround(ground, 400);
    MakeScene(ground);
    SceneLight dark;
    // White ground without sun or ambient light, so a pixel holds the lamp's contribution and
    // nothing else.
    dark.albedo = {1, 1, 1};
    dark.ambient = {0, 0, 0};
    dark.colour = {0, 0, 0};
    const float height = 30, radius = 120;
    // The lamp hangs at height 30 with radius 120. A camera at 300 is 270 away and outside; one at
    // 100 is 70 away and inside.
    const LampCase cases[] = {{"camera outside: sphere", 300, 60, false}, {"camera inside: quad", 100, 120, true}};
    for (const LampCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The camera looks straight down, so the usual up vector (0, 1, 0) would be parallel to
        // the view. With -z as up, the top of the picture lies towards -z.
        scene.SetCamera({0, c.eyeHeight, 0}, {0, 0, 0}, {0, 0, -1}, c.fov, 1.0f);
        CXDeferredLight& light = renderer->Light();
        Frame(dark, false, [&] {
            light.SetKind(0);
            // ASSERT_EQ returns from the lambda only; the rest of the frame is still drawn after a
            // failure.
            ASSERT_EQ(light.Begin(kWidth, kHeight), S_OK);
            light.SetCamera(scene.Eye(), scene.Target(), scene.Up(), c.fov, 1.0f, 1000.0f);
            light.DrawPointLight({0, 0, 0}, {0, c.eyeHeight, 0}, {0, height, 0}, radius, {1, 1, 1}, {0, 0, 0});
            EXPECT_EQ(light.DrewScreenQuad(), c.screenQuad);
            // End leaves no slots bound, as the next test checks, before Frame goes on to read the
            // light in the gather pass.
            light.End();
        });
        // The ground point under each pixel centre, straight below the camera.
        const float t = std::tan(c.fov * 0.5f * kDegreesToRadians) * c.eyeHeight;
        // t is half the width of ground in view, and both cameras see the same: 300 x tan 30° and
        // 100 x tan 60° are both 173.2. The sphere and the quad must therefore give the same
        // brightness at the same pixels. The added half moves each sample to the pixel's centre.
        for (int px : {32, 44, 54, 63}) {
            const float x = ((float(px) + 0.5f) / kWidth * 2 - 1) * t;
            const float z = -(1 - (32.5f / kHeight) * 2) * t;
            const float d = std::sqrt(x * x + z * z + height * height);
            // Falls in a straight line from 1 at distance 20 to 0 at the radius: at d = 70 it is
            // (120 - 70) / 100 = 0.5. The test never calls SetFalloff, so this is the light's
            // default behaviour.
            const float falloff = std::clamp(radius / (radius - 20) - d / (radius - 20), 0.0f, 1.0f);
            // height / d is the cosine between the ground's normal and the direction to the lamp.
            // Right below the lamp, d = 30 gives 0.9 x 1.
            const float expected = falloff * height / d;
            const Rgba seen = Screen(px, 32);
            EXPECT_NEAR(seen.r, expected * 255, 2.5) << "pixel " << px << " at distance " << d;
            EXPECT_EQ(seen.r, seen.b);
        }
    }
}

TEST_F(DeferredTest, LightChoosesTheQuadOnlyWhenTheCameraIsInsideAndRefusesAnEmptyView)
{
    CXDeferredLight& light = renderer->Light();
    EXPECT_EQ(light.Begin(0, 10), E_FAIL);
    EXPECT_EQ(light.Begin(10, 0), E_FAIL);
    ASSERT_EQ(light.Begin(kWidth, kHeight), S_OK);
    // The camera is exactly one radius away, which counts as outside; the next call moves it in by
    // 0.1 and must switch to the quad.
    light.DrawPointLight({0, 0, 0}, {0, 50, 0}, {0, 0, 0}, 50.0f, {1, 1, 1}, {0, 0, 0});
    EXPECT_FALSE(light.DrewScreenQuad());
    light.DrawPointLight({0, 0, 0}, {0, 49.9, 0}, {0, 0, 0}, 50.0f, {1, 1, 1}, {0, 0, 0});
    EXPECT_TRUE(light.DrewScreenQuad());
    light.End();
    EXPECT_EQ(renderer->GetBoundCount(), 0);

    // Falloff constants: full at the inner radius, none at the radius.
    float pixel[20];
    light.SetFalloff(20.0f, 2.0f);
    // BuildPixelConstants takes no radius. The 100 it is expected to report, and the world matrix
    // checked at the end, come from this draw.
    light.DrawPointLight({10, 0, 0}, {0, 0, 0}, {10, 5, 0}, 100.0f, {1, 0.5f, 0.25f}, {0, 0, 0});
    light.BuildPixelConstants(pixel, {10, 0, 0}, {0, 0, 0}, {10, 5, 0}, {1, 0.5f, 0.25f}, {0.1f, 0.2f, 0.3f});
    EXPECT_FLOAT_EQ(pixel[1], 5.0f);
    EXPECT_FLOAT_EQ(pixel[5], 0.5f);
    EXPECT_FLOAT_EQ(pixel[10], 0.3f);
    // With an exponent of 2 the falloff is linear in the squared distance. The two conditions give
    // a slope of -1/9600 and an offset of about 1.042: 1.042 - 400/9600 = 1 and 1.042 - 10000/9600
    // = 0.
    EXPECT_NEAR(pixel[13] + pixel[12] * 20.0f * 20.0f, 1.0f, 1e-5);
    EXPECT_NEAR(pixel[13] + pixel[12] * 100.0f * 100.0f, 0.0f, 1e-5);
    EXPECT_FLOAT_EQ(pixel[14], 100.0f);
    // The eye's x minus the target's: 0 - 10.
    EXPECT_FLOAT_EQ(pixel[16], -10.0f);
    // World matrix: scaled by the radius, moved to the light.
    EXPECT_FLOAT_EQ(light.GetWorld().m[0], 100.0f);
    EXPECT_FLOAT_EQ(light.GetWorld().m[13], 5.0f);
}

TEST_F(DeferredTest, LightSphereModelLoadsAsAUnitSphereFacingOutwards)
{
    const std::vector<std::uint8_t> model = BuildLightSphereModel(6, 8);
    CXPrimitive sphere;
    const int flags[] = {0x1, 0x1000, 0x100};
    sphere.SetVertexFormat(flags, 3);
    // 32 bytes per vertex are 8 floats, which is the step used to index the vertices below. The
    // position comes first.
    ASSERT_EQ(sphere.LoadPackedMesh(device.get(), model.data(), model.size(), 32), S_OK);
    const auto& indices = sphere.IndexData();
    // 6 x 8 cells with two triangles each, 288 indices in all. Cells at the poles are counted too,
    // although some of their triangles collapse.
    ASSERT_EQ(indices.size(), std::size_t(6 * 8 * 6));
    const auto* vertices = reinterpret_cast<const float*>(sphere.VertexBytes().data());
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        const float* a = vertices + indices[i] * 8;
        const float* b = vertices + indices[i + 1] * 8;
        const float* c = vertices + indices[i + 2] * 8;
        const Vec3f ab{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, ac{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const Vec3f n{ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x};
        const Vec3f centre{(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3};
        // Front faces are clockwise seen from outside: their right-hand
        // normal points in. Degenerate triangles at the poles have none.
        if (kzr_test::Dot(n, n) > 1e-8f) {
            // The sphere is centred on the origin, so a triangle's midpoint also points outwards
            // there. A negative product with the cross product of its edges means the normal
            // points inwards.
            EXPECT_LT(kzr_test::Dot(n, centre), 0.0f) << "triangle " << i / 3;
        }
        EXPECT_NEAR(a[0] * a[0] + a[1] * a[1] + a[2] * a[2], 1.0f, 1e-5);
    }
}

// [SECTION] Pass table

int g_sequence = 0;
// Stands in for std::rand with predictable values 0, 1, 2 and so on. A plain function pointer
// carries no state, so the counter is global and has to be reset before use.
int Sequence()
{
    return g_sequence++;
}

TEST_F(DeferredTest, SampleKernelTakesFourRandomNumbersPerEntry)
{
    // 32 entries of four floats each.
    float kernel[128];
    g_sequence = 0;
    CXDeferredFx::BuildSampleKernel(kernel, &Sequence);
    // Entry 0 from 0, 1, 2, 3: x = 0 - 7 + 1 (even), y = 1 - 7 - 1 (odd).
    EXPECT_EQ(kernel[0], -6.0f);
    EXPECT_EQ(kernel[1], -7.0f);
    EXPECT_EQ(kernel[2], 0.0f);
    EXPECT_EQ(kernel[3], 0.0f);
    // The bounds are those of a number from 0 to 15, less 7, plus or minus 1. The sequence climbs
    // to 127, so values that were not brought back into range would show up here.
    for (int i = 0; i < 32; ++i) {
        EXPECT_GE(kernel[4 * i], -8.0f);
        EXPECT_LE(kernel[4 * i], 9.0f);
        EXPECT_GE(kernel[4 * i + 1], -8.0f);
        EXPECT_LE(kernel[4 * i + 1], 9.0f);
    }
    // Four calls for each of the 32 entries, although two of its floats are zero. Fewer calls
    // would shift the numbers that later entries receive.
    EXPECT_EQ(g_sequence, 128);
}

TEST_F(DeferredTest, PassesHaveTheirKeysAndAPassWithoutPixelConstantsHasNone)
{
    for (int n = 0; n < FX_CREATED_PASS_COUNT; ++n) {
        CXShader* shader = renderer->Fx().GetShader(n);
        ASSERT_TRUE(shader);
        EXPECT_EQ(shader->GetId(), n * 100 + 1);
        std::vector<std::pair<int, std::size_t>> keys;
        // Walks the shader's linked list in order. The comparison below is therefore about order
        // as well as content.
        for (CXConstant* c = shader->GetFirstConstant(); c; c = static_cast<CXConstant*>(c->GetNext()))
            keys.push_back({c->GetKey(), c->GetSize()});
        std::vector<std::pair<int, std::size_t>> expected;
        if (kDeferredFxPasses[n].pixelConstantBytes)
            expected.push_back({n * 100 + 3, kDeferredFxPasses[n].pixelConstantBytes});
        // The constant keyed +2 is expected on each created pass, behind the optional one keyed
        // +3. Pass 3, for example, has id 301 and lists 303 (if it has pixel constants) before
        // 302.
        expected.push_back({n * 100 + 2, 128});
        EXPECT_EQ(keys, expected) << n;
    }
    for (int n = FX_CREATED_PASS_COUNT; n < kDeferredFxPassCount; ++n)
        EXPECT_EQ(renderer->Fx().GetShader(n), nullptr);
    // Uploading to a pass without pixel constants or without a shader is
    // harmless.
    const float data[128] = {};
    renderer->Fx().SetPassConstants(FX_COPY, data);
    renderer->Fx().SetPassConstants(14, data);
}

TEST_F(DeferredTest, ExtraTexturesStayWithThePassUntilItsIoIsSetAgain)
{
    CXTexture extra;
    ASSERT_EQ(extra.CreateEmpty(device.get(), 1, 4, 4, 32), S_OK);
    ASSERT_EQ(extra.CreateResource(), S_OK);
    const int in[] = {0}, out[] = {13};
    renderer->Fx().SetPassIo(FX_COPY, in, 1, out, 1);
    // Must follow SetPassIo, which empties the list of extra textures. With one input on unit 0,
    // the extra one lands on unit 1.
    renderer->Fx().AddPassTexture(FX_COPY, &extra);
    device->SetDepthState(4);
    for (int run = 0; run < 2; ++run) {
        // Unit 1 is emptied before each run, so a texture found there afterwards was bound by that
        // run and is no leftover.
        Gpu().SetTexture(platform::GpuStage::Pixel, 1, 0);
        renderer->Fx().RunPass(FX_COPY, float(kWidth), float(kHeight));
        EXPECT_EQ(Gpu().BoundTexture(platform::GpuStage::Pixel, 1), extra.GetTexture()) << run;
        // The pass unbinds its own input when done but leaves the extra texture in place. A slot
        // still bound for reading would clash with a later pass that draws to it.
        EXPECT_EQ(Gpu().BoundTexture(platform::GpuStage::Pixel, 0), 0u) << run;
    }
    // One texture is already attached, so this makes ten attempts; the count must stop at the
    // limit instead of running past the array.
    for (int i = 0; i < 9; ++i)
        renderer->Fx().AddPassTexture(FX_COPY, &extra);
    EXPECT_EQ(renderer->Fx().GetPass(FX_COPY).extraCount, kDeferredFxMaxExtraTextures);
    // Also leaves the pass without a reference to `extra`, which is destroyed when the test ends.
    renderer->Fx().SetPassIo(FX_COPY, in, 1, out, 1);
    EXPECT_EQ(renderer->Fx().GetPass(FX_COPY).extraCount, 0);
}

} // namespace

// [SECTION] Post effects

namespace {

// A copy of the back buffer in main memory, four bytes per pixel and rows without padding. It
// stays valid while later frames are drawn, which allows two frames to be compared.
struct Picture {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    Rgba At(int x, int y) const
    {
        // No range check, so callers must pass a pixel inside the picture. At a width of 64, pixel
        // (3, 2) starts at byte (2 x 64 + 3) x 4 = 524.
        const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
};

// Adds a fixed scene, camera and light to the fixture, and a reference picture drawn without any
// effect.
class PostEffectTest : public DeferredTest {
protected:
    void SetUp() override
    {
        DeferredTest::SetUp();
        MakeScene(GroundAndBox());
        scene.SetCamera(eye, {0, 0, 0}, {0, 1, 0}, 60, 1.0f);
        light.direction = {-1, 2, 1};
        light.specular = 1.0f;
        // Has to come after the scene, camera and light are set. A test that changes one of them
        // would be comparing with an outdated reference.
        base = Render({});
    }

    Picture Render(const std::function<int(int)>& post)
    {
        Frame(light, false, {}, post);
        return {Gpu().ReadPixels(device->GetBackBuffer(), 0, 0, kWidth, kHeight), kWidth};
    }

    // Runs `pass` on the picture (input 0) and `otherInputs` into slot 16
    // with the given constants.
    std::function<int(int)> Effect(int pass, std::vector<int> otherInputs, std::vector<float> constants)
    {
        return [this, pass, otherInputs, constants](int picture) {
            std::vector<int> inputs{picture};
            inputs.insert(inputs.end(), otherInputs.begin(), otherInputs.end());
            // Passes such as the copy have no constants, and an empty list skips the upload.
            if (!constants.empty())
                renderer->Fx().SetPassConstants(pass, constants.data());
            const int out = 16;
            renderer->Fx().SetPassIo(pass, inputs.data(), int(inputs.size()), &out, 1);
            renderer->Fx().RunPass(pass, float(kWidth), float(kHeight));
            return out;
        };
    }

    // The point must project into the picture, because At does no range check.
    Rgba BaseAt(const Vec3f& p)
    {
        int x = 0, y = 0;
        scene.Project(p, kWidth, kHeight, x, y);
        return base.At(x, y);
    }
    Rgba At(const Picture& picture, const Vec3f& p)
    {
        int x = 0, y = 0;
        scene.Project(p, kWidth, kHeight, x, y);
        return picture.At(x, y);
    }

    // Used for the camera and again in the constants of effects that measure distance; the two
    // must agree for the expected values to hold.
    const Vec3f eye{0, 90, 140};
    SceneLight light;
    Picture base;
};

struct OffCase {
    const char* name;
    int pass;
    std::vector<int> otherInputs;
    std::vector<float> constants;
};

TEST_F(PostEffectTest, EachEffectSwitchedOffLeavesThePictureAsItWas)
{
    std::vector<float> shadowOff(80, 0.0f);
    // In the fog rows the values are eye, near, colour, far and strength, so 500 and 500 is an
    // empty range that must not turn into a division by zero. Elsewhere the off switch is the
    // first value (blur, occlusion, glow) or the fourth (focus distance, reflection, shadow). The
    // glass row keeps its strength at 1 and relies on the cleared glass slots.
    const OffCase cases[] = {
        {"horizontal blur, spread 0", FX_GAUSS_H, {}, {0, 0, 0, 0}},
        {"vertical blur, spread 0", FX_GAUSS_V, {}, {0, 0, 0, 0}},
        {"copy", FX_COPY, {}, {}},
        {"focus without a distance", FX_FOCUS, {13, 4}, {0, 90, 140, 0}},
        {"fog with far not above near", FX_FOG, {4}, {0, 90, 140, 500, 1, 1, 1, 500, 1, 0, 0, 0}},
        {"fog of strength 0", FX_FOG, {4}, {0, 90, 140, 0, 1, 1, 1, 50, 0, 0, 0, 0}},
        {"reflection of strength 0", FX_REFLECTION, {3, 4, 8}, {0, 90, 140, 0, 1, 1, 1, 0, 0, 0, 0, 0}},
        {"glass pass without glass", FX_REFLECTION_GLASS, {5, 9, 10, 11}, {0, 90, 140, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
        {"occlusion of strength 0", FX_SSAO_APPLY, {22}, {0, 0, 0, 0}},
        {"lamp glow of strength 0", FX_ILLUMINATION, {13}, {0, 0, 0, 0}},
        {"shadow of strength 0", FX_SHADOW_APPLY, {0, 3, 21}, {1, 1, 0, 0, 1, 1, 1, 0}},
    };
    for (const OffCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = Render([&](int p) {
            // No glass drawn; some occlusion at hand.
            for (int slot : {5, 9, 10, 11})
                renderer->ClearTarget(slot);
            // Half-grey occlusion makes the occlusion row meaningful: strength 0 has to ignore it,
            // whereas an empty slot would prove less.
            const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
            Gpu().ClearRenderTarget(renderer->GetTarget(22)->GetTarget(), grey);
            return Effect(c.pass, c.otherInputs, c.constants)(p);
        });
        // Exact equality, without tolerance: an effect that is off must pass each byte through its
        // extra slot unchanged.
        EXPECT_EQ(picture.pixels, base.pixels);
    }
}

TEST_F(PostEffectTest, FogGrowsWithDistanceFromTheCamera)
{
    const float nearZ = 100, farZ = 300;
    const Picture fogged = Render(Effect(FX_FOG, {4}, {eye.x, eye.y, eye.z, nearZ, 1, 1, 1, farZ, 1, 0, 0, 0}));
    // Along the ground from near to far: the share of fog is the distance's
    // share of near..far.
    float lastShare = -1;
    // The distances run from about 127 to 278, all strictly between near and far. The shares, from
    // about 0.13 to 0.89, are therefore neither clamped nor equal.
    for (float z : {60.0f, 0.0f, -60.0f, -120.0f}) {
        const Vec3f p{-40, 0, z};
        const Rgba clear = BaseAt(p), seen = At(fogged, p);
        const Vec3f d = p - eye;
        const float distance = std::sqrt(kzr_test::Dot(d, d));
        const float share = std::clamp((distance - nearZ) / (farZ - nearZ), 0.0f, 1.0f);
        // The fog is white, so blue moves towards 255 by the share.
        EXPECT_NEAR(seen.b, clear.b + (255 - clear.b) * share, 3.0) << "z " << z << " distance " << distance;
        // Tests the chosen points, not the picture: it makes sure that each step really is farther
        // into the fog.
        EXPECT_GT(share, lastShare);
        lastShare = share;
    }
}

TEST_F(PostEffectTest, BlurMixesAcrossOutlinesAndLeavesFlatAreas)
{
    const Picture horizontal = Render(Effect(FX_GAUSS_H, {}, {2, 0, 0, 0}));
    const Picture vertical = Render(Effect(FX_GAUSS_V, {}, {2, 0, 0, 0}));
    EXPECT_NE(horizontal.pixels, base.pixels);
    EXPECT_NE(vertical.pixels, base.pixels);
    // Rules out both passes blurring along the same axis.
    EXPECT_NE(horizontal.pixels, vertical.pixels);
    // Inside the flat ground nothing changes; across the box's outline the
    // blur mixes both sides.
    EXPECT_TRUE(Within(At(horizontal, {-60, 0, 40}), BaseAt({-60, 0, 40}), 1));
    EXPECT_TRUE(Within(At(vertical, {-60, 0, 40}), BaseAt({-60, 0, 40}), 1));
}

TEST_F(PostEffectTest, FocusKeepsTheFocusedDistanceSharpAndBlursTheRest)
{
    auto focus = [this](int picture) {
        const float spread[4] = {3, 0, 0, 0};
        renderer->Fx().SetPassConstants(FX_GAUSS_H, spread);
        renderer->Fx().SetPassConstants(FX_GAUSS_V, spread);
        // The blur goes in two steps, picture to 17 across and 17 to 18 down, so no pass reads the
        // slot it writes. The focus pass then needs the sharp picture and the blurred one side by
        // side.
        const int a = picture, b = 17, c = 18;
        renderer->Fx().SetPassIo(FX_GAUSS_H, &a, 1, &b, 1);
        renderer->Fx().RunPass(FX_GAUSS_H, float(kWidth), float(kHeight));
        renderer->Fx().SetPassIo(FX_GAUSS_V, &b, 1, &c, 1);
        renderer->Fx().RunPass(FX_GAUSS_V, float(kWidth), float(kHeight));
        // The focus distance is measured to the middle of the box's top: the offset (0, -70, -140)
        // gives about 156.5.
        const Vec3f d = Vec3f{0, 20, 0} - eye;
        const float constants[4] = {eye.x, eye.y, eye.z, std::sqrt(kzr_test::Dot(d, d))};
        renderer->Fx().SetPassConstants(FX_FOCUS, constants);
        const int inputs[] = {picture, c, 4}, out = 16;
        renderer->Fx().SetPassIo(FX_FOCUS, inputs, 3, &out, 1);
        renderer->Fx().RunPass(FX_FOCUS, float(kWidth), float(kHeight));
        return out;
    };
    const Picture focused = Render(focus);
    // The box top is in focus; the far edge of the ground (top rows) is
    // blurred into the empty sky behind it.
    EXPECT_TRUE(Within(At(focused, {0, 20, 0}), BaseAt({0, 20, 0}), 1));
    // Counts the pixels in the top 16 rows that changed by more than 1. How many there are does
    // not matter, only that the blur shows.
    int changedFar = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < kWidth; ++x)
            changedFar += !Within(focused.At(x, y), base.At(x, y), 1);
    EXPECT_GT(changedFar, 0);
}

TEST_F(PostEffectTest, AmbientOcclusionDarkensTheGroundBesideTheBoxOnly)
{
    auto occlusion = [this](int picture) {
        // Two steps: the first pass writes occlusion from slots 4 and 3 into slot 22, the second
        // darkens the picture with it at full strength.
        const int in[] = {4, 3}, ao = 22;
        renderer->Fx().SetPassIo(FX_SSAO, in, 2, &ao, 1);
        renderer->Fx().RunPass(FX_SSAO, float(kWidth), float(kHeight));
        const float strength[4] = {1, 0, 0, 0};
        renderer->Fx().SetPassConstants(FX_SSAO_APPLY, strength);
        const int apply[] = {picture, ao}, out = 16;
        renderer->Fx().SetPassIo(FX_SSAO_APPLY, apply, 2, &out, 1);
        renderer->Fx().RunPass(FX_SSAO_APPLY, float(kWidth), float(kHeight));
        return out;
    };
    const Picture occluded = Render(occlusion);
    // The first point is 2 units off the box's corner in both directions, close enough to be
    // occluded; the second is far out on flat ground and must keep its colour.
    const Vec3f corner{-12, 0, 12}, open{-70, 0, 50};
    EXPECT_LT(At(occluded, corner).r, BaseAt(corner).r - 5) << At(occluded, corner) << " " << BaseAt(corner);
    EXPECT_TRUE(Within(At(occluded, open), BaseAt(open), 1)) << At(occluded, open) << " " << BaseAt(open);
}

TEST_F(PostEffectTest, LampGlowReflectionAndGlassAddWhatTheySay)
{
    // Lamp faces (slot 6) glow by the strength.
    const Picture glowing = Render([this](int picture) {
        // Done inside the effect, after the scene has been drawn, so the whole of slot 6 holds
        // this red and not what the frame put there.
        const float lamp[4] = {0.2f, 0, 0, 1};
        Gpu().ClearRenderTarget(renderer->GetTarget(6)->GetTarget(), lamp);
        return Effect(FX_ILLUMINATION, {6}, {0.5f, 0, 0, 0})(picture);
    });
    const Vec3f ground{-60, 0, 40};
    // 0.2 x 0.5 x 255 = 25.5, rounded to 26 and capped at 255.
    EXPECT_NEAR(At(glowing, ground).r, std::min(255, BaseAt(ground).r + 26), 1.0);
    EXPECT_EQ(At(glowing, ground).g, BaseAt(ground).g);

    // Shiny surfaces reflect the sky above them: the box top turns towards
    // the sky colour.
    const Picture reflecting = Render(
        Effect(FX_REFLECTION, {3, 4, 8}, {eye.x, eye.y, eye.z, 1, 0, 0, 1, 0, 0, 0, 0, 0}));
    const Vec3f top{0, 20, 0};
    // The sky colour passed in is pure blue. Red has to fall while blue rises, which shows that
    // the reflection is mixed in and not merely added.
    EXPECT_GT(At(reflecting, top).b, BaseAt(top).b + 10);
    EXPECT_LT(At(reflecting, top).r, BaseAt(top).r);

    // Glass everywhere covering half the picture, with light of its own.
    const Picture glass = Render([this](int picture) {
        // Alpha 0.5 in `cover` lets half of the picture through. `glow` adds 0.1 to each channel,
        // and the reflection strength passed below is 0, so it takes no part in the sum.
        const float position[4] = {0, 0, 0, 1}, up[4] = {0.5f, 1, 0.5f, 1}, cover[4] = {0, 0, 0, 0.5f},
                    glow[4] = {0.1f, 0.1f, 0.1f, 0};
        Gpu().ClearRenderTarget(renderer->GetTarget(10)->GetTarget(), position);
        Gpu().ClearRenderTarget(renderer->GetTarget(9)->GetTarget(), up);
        Gpu().ClearRenderTarget(renderer->GetTarget(5)->GetTarget(), cover);
        Gpu().ClearRenderTarget(renderer->GetTarget(11)->GetTarget(), glow);
        return Effect(FX_REFLECTION_GLASS, {5, 9, 10, 11}, {eye.x, eye.y, eye.z, 0, 0, 0, 1, 0, 0, 0, 0, 0})(picture);
    });
    // Half the ground's colour plus 0.1 x 255 = 25.5: a green of 100 becomes 75.5.
    EXPECT_NEAR(At(glass, ground).g, BaseAt(ground).g * 0.5 + 25.5, 2.0);
}

// With the camera's matrix the reflection follows the mirrored ray through
// the picture: the shiny ground just in front of the box mirrors the box's
// front face instead of the sky. Where the ray meets nothing it leaves the
// picture and the sky stands in, as it does without the matrix.
TEST_F(PostEffectTest, ReflectionMirrorsWhatThePictureShowsAlongTheRay)
{
    CXMatrixTexture camera;
    ASSERT_EQ(camera.Create(device.get()), S_OK);
    // View first, then projection, the same order InCascade applies to a point.
    const Matrix4f viewProjection = MatrixMultiplyf(scene.View(), scene.Projection());
    camera.Set(viewProjection.m);
    const float constants[12] = {eye.x, eye.y, eye.z, 1, 0, 0, 1, 0, 0, 0, 0, 0};
    // Does by hand what Effect does, because the camera texture has to be added between SetPassIo,
    // which would drop it, and RunPass.
    auto reflect = [&](bool withCamera) {
        return Render([&](int picture) {
            const int inputs[] = {picture, 3, 4, 8}, out = 16;
            renderer->Fx().SetPassConstants(FX_REFLECTION, constants);
            renderer->Fx().SetPassIo(FX_REFLECTION, inputs, 4, &out, 1);
            if (withCamera)
                renderer->Fx().AddPassTexture(FX_REFLECTION, camera.Get());
            renderer->Fx().RunPass(FX_REFLECTION, float(kWidth), float(kHeight));
            return out;
        });
    };
    // Without the matrix first: the extra texture stays bound after a pass.
    const Picture sky = reflect(false);
    const Picture mirrored = reflect(true);

    // The view ray reaches the ground 5 units in front of the box and bounces up at 90 per 125
    // units, so it meets the face at a height of 5 x 90 / 125 = 3.6. That is why the face is
    // sampled at about 4.
    const Vec3f before{0, 0, 15}, face{0, 4, 10};
    EXPECT_GT(At(sky, before).b, BaseAt(before).b + 20);
    EXPECT_LT(At(mirrored, before).b, At(sky, before).b - 20);
    // The face mixed in by the Fresnel weight of the view's angle on the
    // ground (0.2 + 0.8 (1 - cos)^5).
    const Vec3f toEye = kzr_test::Normalised(eye - before);
    // For this point toEye.y is about 0.584, which makes the weight about 0.21: mostly the
    // ground's own colour, with a fifth of the face mixed in.
    const float weight = 0.2f + 0.8f * std::pow(1.0f - toEye.y, 5.0f);
    const Rgba under = BaseAt(before), seen = BaseAt(face);
    const Rgba expected{int(std::lround(under.r + (seen.r - under.r) * weight)),
                        int(std::lround(under.g + (seen.g - under.g) * weight)),
                        int(std::lround(under.b + (seen.b - under.b) * weight)), 255};
    EXPECT_TRUE(Within(At(mirrored, before), expected, 2)) << At(mirrored, before) << " " << expected;

    // From here the mirrored ray passes to the side of the box and meets nothing, so both versions
    // have to show the sky.
    const Vec3f aside{60, 0, 40};
    EXPECT_TRUE(Within(At(mirrored, aside), At(sky, aside), 1));
}

} // namespace
