// One frame of the running layout's 2D overlays at 1280 x 720 on llvmpipe
// with the mini-map shown and 2,048 icons on it (1,024 points and 1,024
// cameras): the console bar's frame step and the icons collected from the
// run (what CViewHost::Frame does), then the bar, the map picture, the icons
// with the eye cursor, and the logo and buttons drawn (what the host's
// overlay step does), through the viewer's own sprite batches.
//
// The peer fills one plain sprite vertex array with the very same quads
// (positions and texture rectangles ready in flat arrays) and draws it with
// plain GL calls: one upload, the same four draws with the same shaders,
// textures and blending. Frames alternate ours / peer on one headless
// context. Timed: the CPU time of the submitting thread up to the wait for
// the GPU ("submit"), and the wall time including that wait ("frame").
// Prints min / median / max of our time over the peer's for both.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_device.h"
#include "bench/support/raw_gl.h"
#include "core/app/app_base.h"
#include "core/image/picture.h"
#include "editor/minimap_picture.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/parts/parts.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "platform/system/thread_cpu_time.h"
#include "render/device.h"
#include "render/image_atlas.h"
#include "render/shader_source.h"
#include "render/sprite2d.h"
#include "render/texture.h"
#include "sim/view_camera_control.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"
#include "viewer/view_overlays.h"
#include "viewer/viewer_world.h"

namespace {

// Builds a layout full of point and camera icons, then times two ways of drawing the same overlay
// frame and compares their pictures. Scene owns the layout, the device and the console and map
// that draw our side; the benchmark function recomputes the same quads from constants and submits
// them through raw GL. The two sides share one context, so each run waits for the GPU before its
// clocks start. Icon places, the map position, the eye and the view size are written down on both
// sides and must be changed together, or the closing pixel comparison stops meaning anything.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Points sit at even object numbers and cameras at odd ones, so loops over 2 * kPerKind visit both
// kinds.
constexpr int kPerKind = 1024; // points and cameras: 2,048 icons
// The eye's x repeats every 100 frames, so one run goes through its path twice.
constexpr int kFrames = 200;
// An odd count, so the middle element of the sorted results is a true median.
constexpr int kRounds = 9;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// A quad ready to be written: its corners' box, its texture rectangle in
// texture pixels and its colour.
struct FlatQuad {
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
    float colour[4];
};

// The peer's four draws: which texture, and how many quads of the array.
struct PeerDraw {
    // fill() divides by the texture size and writes quads, so the first three fields must be set
    // before the first frame.
    GLuint texture = 0;
    float textureWidth = 1.0f, textureHeight = 1.0f;
    int quads = 0;
};

// The parts are declared before the document, so they are destroyed after the objects that were
// created from them. The part resolver captures this, so a Scene has to stay at one address once
// Init has run.
struct Scene {
    std::unique_ptr<CKZRParts> point = kzr_test::ReadFixturePart(kzr_fixture::PointRail(2));
    std::unique_ptr<CKZRParts> camera = kzr_test::ReadFixturePart(kzr_fixture::SystemPart(3, 0xF133));
    CKZRDocument document;
    std::unique_ptr<platform::HeadlessGpuSurface> surface;
    std::unique_ptr<CXDevice> device;
    CXSprite2DShader shader;
    std::unique_ptr<CViewerWorld> world;
    CViewConsole console;
    CViewMiniMap map;

    // Stops at the first failure with the reason in error and leaves whatever was already built in
    // place; the caller runs Release in both cases.
    bool Init(std::string& error)
    {
        if (!MakeBenchDevice(kWidth, kHeight, surface, device, error))
            return false;
        std::string vs, ps;
        if (!FindShaderSource(u"SPRITE_VSH", vs) || !FindShaderSource(u"SPRITE_PSH", ps) ||
            shader.Init(device.get(), 0, vs.data(), vs.size(), ps.data(), ps.size()) != S_OK) {
            error = "sprite shader";
            return false;
        }
        // The console, the map and the peer's own atlases are all handed this resource object, so
        // the package is loaded before any of them is set up.
        if (CAppBase::Get()->GetResource()->Load(u"kzrqj_r100", false, nullptr) != S_OK) {
            error = "no resource package beside the program";
            return false;
        }
        // The numbers are the ids the two fixture parts were made with above; any other id
        // resolves to null.
        document.GetObjectList()->SetPartResolver([this](std::uint32_t id) -> CKZRParts* {
            return id == 2 ? point.get() : id == 3 ? camera.get() : nullptr;
        });
        document.NewLayout();
        document.SetLayoutSize(8000, 6000);
        document.Undo().SetRecording(false);
        const std::uint32_t layer = document.Tree().GetFirstRoot()->GetId();
        // Lays the objects out 64 to a row in 32 rows. The last one, i = 2047, is in column 63 of
        // row 31, at x = 7760 and z = 5160, still inside the 8000 by 6000 layout. Since 64 is
        // even, points fill the even columns and cameras the odd ones.
        for (int i = 0; i < 2 * kPerKind; ++i) {
            CKZRData* o = document.GetObjectList()->CreateObjectInTree(0, layer, i % 2 ? camera.get() : point.get(), 0);
            kzr_test::PlaceObject(*o, Vec3d{200.0 + 120.0 * (i % 64), 0.0, 200.0 + 160.0 * (i / 64)}, 0.0f);
        }
        document.GetObjectGrid()->Rebuild();
        world = std::make_unique<CViewerWorld>(document);
        world->ViewerInit(false);
        world->StartRun();
        console.Init(document, device.get(), CAppBase::Get()->GetResource());
        map.Init(document, device.get(), CAppBase::Get()->GetResource());
        map.SetPosition(8.0f, 48.0f);
        map.SetShown(true);
        map.CollectIcons(*world);
        // The peer always draws 2 * kPerKind icons, so a map that collected any other number would
        // make the two sides' work unequal.
        if (map.Icons().size() != std::size_t(2 * kPerKind)) {
            error = "icons: " + std::to_string(map.Icons().size());
            return false;
        }
        return true;
    }

    // Also runs after a failed Init, when the world may not exist yet. What was made with the
    // device goes first, then the device, then the surface it was created on.
    void Release()
    {
        console.Release();
        map.Release();
        if (world)
            world->ViewerRelease();
        world.reset();
        shader.Release();
        device.reset();
        surface.reset();
        SetShaderSourceLookup(nullptr);
    }

    // One frame as the host runs it: the frame step, then the overlay step.
    void OurFrame(int frame)
    {
        // x runs from 1000 to 1099, so the cursor moves from frame to frame. fill() repeats this
        // formula for the peer's cursor.
        const double eye[3] = {1000.0 + frame % 100, 300.0, 2000.0};
        console.Frame(kWidth, frame / 60.0, world->CameraControl().GetCaption(), eye, false);
        map.CollectIcons(*world);
        device->SetDepthState(4);
        shader.SetViewSize(float(kWidth), float(kHeight));
        device->SetBlendState(1);
        // The order decides what covers what: the bar lies beneath, then the map with its icons,
        // then the logo and buttons. The peer's four draws follow the same order.
        console.DrawBar(device.get(), float(kWidth));
        map.Draw(device.get(), eye);
        console.Draw(device.get());
        device->SetBlendState(0);
    }
};

// A cell of an atlas as a quad (at the cell's own size when no size is given).
void AddCell(std::vector<FlatQuad>& quads, const CXImageAtlas& atlas, const char* name, float x, float y, float width,
             float height, const float colour[4])
{
    // cdx and cdy are the cell's width and height, not its far corner, so they are added to cx and
    // cy for the right and bottom texture edges.
    int cx = 0, cy = 0, cdx = 0, cdy = 0;
    atlas.GetCellRect(atlas.FindCell(name), cx, cy, cdx, cdy);
    // Width alone decides: at zero or less the height passed in is dropped as well. The bar passes
    // 1280 by 32 and is stretched, while the logo and buttons pass 0 and keep their cell's size.
    if (width <= 0.0f)
        width = float(cdx), height = float(cdy);
    quads.push_back({x,
                     y,
                     x + width,
                     y + height,
                     float(cx),
                     float(cy),
                     float(cx + cdx),
                     float(cy + cdy),
                     {colour[0], colour[1], colour[2], colour[3]}});
}

// Prepares everything the peer needs outside the timed part, runs all rounds inside a single
// benchmark iteration, then draws frame 0 once more on each side to count differing pixels.
void BM_OverlayFrameVsPlainSprites(benchmark::State& state)
{
    Scene scene;
    std::string error;
    if (!scene.Init(error)) {
        state.SkipWithError(error.c_str());
        scene.Release();
        return;
    }
    platform::GpuDevice& gpu = *scene.device->GetGpu();

    // The peer's textures: the same atlases and plan picture, made once.
    const std::unique_ptr<CXImageAtlas> consoleAtlas = LoadOverlayAtlas(
        u"VIEWCONS_JSON", CAppBase::Get()->GetResource(), scene.device.get(), u"bench");
    const std::unique_ptr<CXImageAtlas> mapAtlas = LoadOverlayAtlas(u"VIEWMM_JSON", CAppBase::Get()->GetResource(),
                                                                    scene.device.get(), u"bench");
    // Made from the same document and at the same picture size constant as the viewer's map class
    // offers. Its scale turns layout units into map pixels for all the peer's places below.
    CMiniMapPicture plan(scene.document);
    plan.CreateMiniMapPicture(CViewMiniMap::kPictureSize);
    plan.DrawMiniMapPicture();
    CGPicture planPixels;
    CXTexture planTexture;
    if (!consoleAtlas || !mapAtlas || planPixels.FromBitmap(*plan.GetPicture()) != S_OK ||
        planTexture.Create(scene.device.get(), 100, planPixels) != S_OK) {
        state.SkipWithError("peer textures");
        scene.Release();
        return;
    }
    // The quads' inputs in flat arrays: where each icon goes and its cell.
    struct FlatIcon {
        float x, y;
        int cell;
    };
    const char* const mapCells[3] = {"mini_point0", "mini_camera", "mini_cursor"};
    // Holds x, y, width and height for each cell, looked up once so that the per-icon loop needs
    // no search by name. Rows 0 and 1 match the icon kinds; row 2 is the cursor.
    int cellRect[3][4] = {};
    for (int i = 0; i < 3; ++i)
        mapAtlas->GetCellRect(mapAtlas->FindCell(mapCells[i]), cellRect[i][0], cellRect[i][1], cellRect[i][2],
                              cellRect[i][3]);
    // Repeats the grid from Init. Object 65, for example, is a camera in column 1 of row 1, at x =
    // 320 and z = 360, each then multiplied by the map's scale.
    std::vector<FlatIcon> icons;
    const double scale = plan.GetScale();
    // Points first, then cameras, as the map records them.
    for (int kind = 0; kind < 2; ++kind)
        for (int i = kind; i < 2 * kPerKind; i += 2)
            icons.push_back(
                {float((200.0 + 120.0 * (i % 64)) * scale), float((200.0 + 160.0 * (i / 64)) * scale), kind});
    // Serves both as the plan's size on screen and as its texture rectangle in texels, so the
    // picture is drawn one to one.
    const float mapWidth = float(8000 * scale), mapDepth = float(6000 * scale);
    const float white[4] = {1, 1, 1, 1}, bar[4] = {1, 1, 1, 0.25f};
    const char* const buttons[6] = {"view_esc", "view_max", "view_icon", "view_tool", "view_tag", "view_map"};
    // Distance of each button's left edge from the right edge of the view: view_esc starts at 1280
    // - 32 = 1248. The step from 96 to 160 leaves view_tool 64 pixels instead of 32.
    const float fromRight[6] = {32, 64, 96, 160, 192, 224};

    std::vector<FlatQuad> quads;
    // A frame needs 1 + 1 + 2049 + 7 = 2058 quads, within the 2064 reserved. The vertex array, the
    // index list and the GL buffer all take their size from this capacity, so adding more than six
    // quads needs a larger reserve.
    quads.reserve(std::size_t(2 * kPerKind) + 16);
    std::vector<Sprite2DVertex> vertices(quads.capacity() * 4);
    // Rebuilds every quad and vertex for the frame, sets the quad count of each draw and returns
    // the total. The quads must be pushed in the order of the draws, because the counts below cut
    // the list into consecutive ranges.
    const auto fill = [&](int frame, PeerDraw draws[4]) {
        quads.clear();
        AddCell(quads, *consoleAtlas, "view_bar", 0, 0, float(kWidth), 32, bar);
        // 8 and 48 are the position given to the map in Init.
        quads.push_back({8, 48, 8 + mapWidth, 48 + mapDepth, 0, 0, mapWidth, mapDepth, {1, 1, 1, 1}});
        const float px = 8.0f, py = 48.0f;
        for (const FlatIcon& icon : icons) {
            const int* r = cellRect[icon.cell];
            quads.push_back({px + icon.x,
                             py + icon.y,
                             px + icon.x + float(r[2]),
                             py + icon.y + float(r[3]),
                             float(r[0]),
                             float(r[1]),
                             float(r[0] + r[2]),
                             float(r[1] + r[3]),
                             {1, 1, 1, 1}});
        }
        // The cursor's top left corner lies 10 pixels left of and above the eye's point on the
        // map.
        const float ex = px + float((1000.0 + frame % 100) * scale) - 10.0f, ey = py + float(2000.0 * scale) - 10.0f;
        const int* c = cellRect[2];
        quads.push_back({ex,
                         ey,
                         ex + float(c[2]),
                         ey + float(c[3]),
                         float(c[0]),
                         float(c[1]),
                         float(c[0] + c[2]),
                         float(c[1] + c[3]),
                         {1, 1, 1, 1}});
        AddCell(quads, *consoleAtlas, "view_logo", 2, 1, 0, 0, white);
        for (int b = 0; b < 6; ++b)
            AddCell(quads, *consoleAtlas, buttons[b], float(kWidth) - fromRight[b], 0, 0, 0, white);
        // Bar, plan, icons and the cursor, then the logo and six buttons. The cursor comes from
        // the same atlas as the icons, so it shares their draw as its last quad and lands on top
        // of them.
        const int counts[4] = {1, 1, int(icons.size()) + 1, 7};
        int first = 0;
        for (int d = 0; d < 4; ++d) {
            for (int q = first; q < first + counts[d]; ++q) {
                const FlatQuad& k = quads[std::size_t(q)];
                const float iw = 1.0f / draws[d].textureWidth, ih = 1.0f / draws[d].textureHeight;
                // Restarts at 0 for each draw and reaches 0.002048 at the cursor. peerFrame turns
                // the depth test off, so the order of the indices, not this value, decides what is
                // on top.
                const float z = float(q - first) * 0.000001f;
                Sprite2DVertex* v = &vertices[std::size_t(q) * 4];
                const float* cl = k.colour;
                // Corners go top left, top right, bottom left, bottom right; the index pattern
                // below depends on that order.
                v[0] = {k.x0, k.y0, z, cl[0], cl[1], cl[2], cl[3], k.u0 * iw, k.v0 * ih};
                v[1] = {k.x1, k.y0, z, cl[0], cl[1], cl[2], cl[3], k.u1 * iw, k.v0 * ih};
                v[2] = {k.x0, k.y1, z, cl[0], cl[1], cl[2], cl[3], k.u0 * iw, k.v1 * ih};
                v[3] = {k.x1, k.y1, z, cl[0], cl[1], cl[2], cl[3], k.u1 * iw, k.v1 * ih};
            }
            draws[d].quads = counts[d];
            first += counts[d];
        }
        return first;
    };

    const RawGl gl(*scene.surface);
    PeerDraw draws[4];
    // Textures reach the GPU when first set.
    CXTexture& consoleTexture = *consoleAtlas->GetTexture();
    CXTexture& mapTexture = *mapAtlas->GetTexture();
    // Must come before the GetTexture calls below, which copy the GL names into the draws.
    for (CXTexture* texture : {&consoleTexture, &mapTexture, &planTexture})
        texture->CreateResource();
    draws[0] = {consoleTexture.GetTexture(), float(consoleTexture.GetWidth()), float(consoleTexture.GetHeight())};
    draws[1] = {planTexture.GetTexture(), float(planTexture.GetWidth()), float(planTexture.GetHeight())};
    draws[2] = {mapTexture.GetTexture(), float(mapTexture.GetWidth()), float(mapTexture.GetHeight())};
    // The logo and buttons use the bar's atlas again but need a draw of their own, as they must
    // come after the map.
    draws[3] = draws[0];
    std::vector<std::uint32_t> indices(vertices.size() / 4 * 6);
    for (std::uint32_t q = 0; q < std::uint32_t(vertices.size() / 4); ++q) {
        // Two triangles sharing the diagonal from top right to bottom left. Quad 1 becomes 4, 5,
        // 6, 6, 5, 7. The pattern never changes, so the list is uploaded just once.
        const std::uint32_t v = q * 4, quad[6] = {v, v + 1, v + 2, v + 2, v + 1, v + 3};
        std::memcpy(&indices[q * 6], quad, sizeof quad);
    }
    GLuint buffer = 0, indexBuffer = 0, constants = 0, vao = 0, sampler = 0;
    const RawPipeline program(gl, u"SPRITE_VSH", u"SPRITE_PSH");
    {
        const RawBindingsKept kept(gl);
        gl.CreateSamplers(1, &sampler);
        // A new sampler's default minifying filter reads mip-maps, so both filters are set
        // explicitly.
        gl.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.CreateBuffers(1, &buffer);
        gl.NamedBufferData(buffer, GLsizeiptr(vertices.size() * sizeof(Sprite2DVertex)), nullptr, GL_DYNAMIC_DRAW);
        gl.CreateBuffers(1, &indexBuffer);
        gl.NamedBufferData(indexBuffer, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
        gl.CreateBuffers(1, &constants);
        gl.NamedBufferData(constants, 36 * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
        gl.CreateVertexArrays(1, &vao);
        const GLint sizes[3] = {3, 4, 2};
        // Byte offsets of position, colour and texture coordinates, in the order fill() writes the
        // nine floats of a vertex. A change to Sprite2DVertex has to be carried over here.
        const GLuint offsets[3] = {0, 12, 28};
        for (GLuint i = 0; i < 3; ++i) {
            gl.EnableVertexArrayAttrib(vao, i);
            gl.VertexArrayAttribFormat(vao, i, sizes[i], GL_FLOAT, GL_FALSE, offsets[i]);
            gl.VertexArrayAttribBinding(vao, i, 0);
        }
        gl.VertexArrayVertexBuffer(vao, 0, buffer, 0, sizeof(Sprite2DVertex));
        gl.VertexArrayElementBuffer(vao, indexBuffer);
    }
    float block[36];
    // The size has to be set before the block is built from it. It is the size OurFrame uses, so
    // both sides transform vertices alike, and as it stays fixed one block serves all frames.
    scene.shader.SetViewSize(float(kWidth), float(kHeight));
    scene.shader.BuildConstants(block);

    const RawTarget target(gl, kWidth, kHeight);
    // Draws into whatever target the caller has bound, and sets the rest of the state it depends
    // on every time.
    const auto peerFrame = [&](int frame) {
        const int count = fill(frame, draws);
        gl.Disable(GL_DEPTH_TEST);
        gl.Disable(GL_CULL_FACE);
        gl.Disable(GL_SCISSOR_TEST);
        gl.Disable(GL_STENCIL_TEST);
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.DepthMask(GL_FALSE);
        // A program made current this way would take precedence over the pipeline bound below.
        gl.UseProgram(0);
        gl.Enable(GL_BLEND);
        // Colour is mixed by source alpha, while the source alpha simply replaces the stored one:
        // a fragment at alpha 0.25 keeps 0.75 of the colour beneath and stores 0.25.
        gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
        // Sends only the vertices in use, 2058 * 4 = 8232, not the whole capacity.
        gl.NamedBufferSubData(buffer, 0, GLsizeiptr(std::size_t(count) * 4 * sizeof(Sprite2DVertex)), vertices.data());
        gl.NamedBufferSubData(constants, 0, sizeof block, block);
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, constants);
        gl.BindProgramPipeline(program.pipeline);
        gl.BindSampler(0, sampler);
        gl.BindVertexArray(vao);
        int first = 0;
        for (const PeerDraw& d : draws) {
            gl.BindTextureUnit(0, d.texture);
            // The last argument is a byte offset into the index buffer, six indices of four bytes
            // per quad. The fourth draw starts at quad 2051, so at byte 49224.
            gl.DrawElements(GL_TRIANGLES, GLsizei(d.quads * 6), GL_UNSIGNED_INT,
                            reinterpret_cast<const void*>(std::uintptr_t(first) * 6 * 4));
            first += d.quads;
        }
        // A sampler left on the unit would override the settings of the next texture bound there.
        gl.BindSampler(0, 0);
        gl.Disable(GL_BLEND);
    };

    // Runs `frames` frames of one side; CPU seconds of this thread up to
    // the wait, and wall seconds with it.
    const auto run = [&](bool ours, double& submit, double& wall) {
        // A pointer, so that it exists only for the peer's run and lasts until the lambda returns,
        // after both times have been taken.
        std::unique_ptr<RawBindingsKept> kept;
        if (ours) {
            // Either side starts its target once per run, not per frame, so the 200 frames blend
            // over one another.
            scene.device->BeginFrame();
        } else {
            kept = std::make_unique<RawBindingsKept>(gl);
            target.BindAndClear();
        }
        // Drains the clear and the previous run's work, so that neither is charged to this run.
        gpu.Finish();
        const auto start = Clock::now();
        const std::int64_t cpu = platform::ThreadCpuNanoseconds();
        for (int frame = 0; frame < kFrames; ++frame) {
            if (ours)
                scene.OurFrame(frame);
            else
                peerFrame(frame);
        }
        // Read before the wait and covering the calling thread only, so work done on llvmpipe's
        // own threads is left out here and shows up in the wall time. Both results are totals for
        // all kFrames frames.
        submit = double(platform::ThreadCpuNanoseconds() - cpu) * 1e-9;
        gpu.Finish();
        wall = Since(start);
    };

    for (auto _ : state) {
        std::vector<double> submitRatios, frameRatios, oursSubmit, peerSubmit;
        for (int round = 0; round < kRounds; ++round) {
            double os = 0, ow = 0, ps = 0, pw = 0;
            // Whichever side runs first changes each round, which spreads any advantage of going
            // first or second over both.
            if (round % 2 == 0) {
                run(true, os, ow);
                run(false, ps, pw);
            } else {
                run(false, ps, pw);
                run(true, os, ow);
            }
            oursSubmit.push_back(os / kFrames);
            peerSubmit.push_back(ps / kFrames);
            // Each ratio pairs two runs of the same round, so a slow spell of the machine tends to
            // affect both parts of it.
            submitRatios.push_back(os / ps);
            frameRatios.push_back(ow / pw);
        }
        // Each list is sorted by itself, so the median ratio need not equal the ratio of the two
        // printed medians.
        for (auto* v : {&submitRatios, &frameRatios, &oursSubmit, &peerSubmit})
            std::sort(v->begin(), v->end());
        const std::size_t m = kRounds / 2;
        std::printf("overlay frame, %zu icons: submit ours %.1f us, peer %.1f us (medians); submit ratio min %.2f "
                    "median %.2f max %.2f; frame ratio min %.2f median %.2f max %.2f\n",
                    scene.map.Icons().size(), 1e6 * oursSubmit[m], 1e6 * peerSubmit[m], submitRatios.front(),
                    submitRatios[m], submitRatios.back(), frameRatios.front(), frameRatios[m], frameRatios.back());
        // Reports the submission time of one whole run, not of one frame: a median of 50 us per
        // frame would show as 10 ms.
        state.SetIterationTime(oursSubmit[m] * kFrames);
        state.counters["submit_ratio_median"] = submitRatios[m];
        state.counters["frame_ratio_median"] = frameRatios[m];
    }

    // Both sides' pictures must match: the same quads drawn the same way.
    scene.device->BeginFrame();
    scene.OurFrame(0);
    gpu.Finish();
    // Taken from a fresh frame 0, since the timed runs leave many blended frames on top of each
    // other.
    const auto ourPixels = gpu.ReadPixels(scene.device->GetBackBuffer(), 0, 0, kWidth, kHeight);
    std::vector<std::uint8_t> peerPixels;
    {
        const RawBindingsKept kept(gl);
        target.BindAndClear();
        peerFrame(0);
        gl.Finish();
        peerPixels = target.ReadPixels();
    }
    std::size_t differing = 0;
    // Compares the three colour bytes of each four-byte pixel and leaves alpha out. The count is
    // only reported; a difference does not fail the benchmark.
    for (std::size_t i = 0; i < ourPixels.size() && i < peerPixels.size(); i += 4)
        differing += std::memcmp(&ourPixels[i], &peerPixels[i], 3) != 0;
    state.counters["differing_pixels"] = double(differing);

    gl.DeleteVertexArrays(1, &vao);
    gl.DeleteBuffers(1, &buffer);
    gl.DeleteBuffers(1, &indexBuffer);
    gl.DeleteBuffers(1, &constants);
    gl.DeleteSamplers(1, &sampler);
    // This local outlives scene.Release(), so its resource is given back while the device still
    // exists.
    planTexture.ReleaseResource();
    scene.Release();
}
// One iteration is enough because it already holds 9 rounds of two 200-frame runs, 3,600 frames in
// all. Manual time makes the library report the value passed to SetIterationTime.
BENCHMARK(BM_OverlayFrameVsPlainSprites)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
