// One 1280 x 720 frame of a scene of 10,000 boxes through the deferred
// renderer: the passes culled (each draws only the boxes that can reach the
// view), both sun shadow maps, the G-buffer, eight point lights and the
// post-effect passes (light gathering, shadow mask and its use, ambient
// occlusion, reflection, fog, copy), then the copy to the back buffer.
//
// Peer, interleaved frame by frame on the same headless llvmpipe context:
// plain GL drawing into targets of its own (both shadow maps and the six
// G-buffer targets) the very boxes ours drew in that frame, by the same
// draws, with nothing of ours in between. Its submission time is what the
// driver itself costs on the calling thread for that work; ours over it is
// what our layers (culling included) add. Plain GL drawing every box into
// every pass, as before culling, is timed beside them.
//
// Each frame is timed three ways: the CPU time of the submitting thread for
// every call up to, not including, the wait for the GPU (on llvmpipe this
// includes the driver's vertex processing and binning, which run on the
// calling thread); the wall time of that submission; and the wall time
// llvmpipe then needs to finish the frame. Ours is split into the geometry
// (culling, shadow maps and G-buffer) and the renderer's own work after it
// (lights and passes). Scenes: the boxes drawn in runs of neighbours (one
// draw per run), one draw per box with its own constants, and the ground
// alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/render/deferred_scene.h"
#include "bench/support/raw_gl.h"
#include "platform/gpu_device.h"
#include "platform/gpu_surface.h"
#include "platform/thread_cpu_time.h"
#include "platform/utf.h"
#include "render/deferred_renderer.h"
#include "render/device.h"
#include "render/render_target.h"
#include "render/shader_source.h"
#include "render/sprite2d.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kBoxesPerSide = 100; // 10,000 boxes
constexpr float kSpacing = 30.0f;

using Clock = std::chrono::steady_clock;

Vec3f BoxCorner(int i, int j)
{
    const float half = kBoxesPerSide * kSpacing * 0.5f;
    return {float(i) * kSpacing - half, 0.0f, float(j) * kSpacing - half};
}

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Stats {
    double min = 0, median = 0, max = 0;
};

Stats Summary(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

// The plain-GL peer: the same vertices, shaders and constants drawn into
// two depth textures (4096 and 2048) and six G-buffer textures of its own.
class RawBoxes {
public:
    RawBoxes(platform::GpuSurface& surface, const std::vector<kzr_test::SceneVertex>& vertices)
        : gl(surface),
          surfacePipeline(gl, kzr_test::kSceneVertexShader, kzr_test::kScenePixelShader),
          depthPipeline(gl, kzr_test::kSceneVertexShader, nullptr)
    {
        gl.CreateBuffers(1, &m_vertices);
        gl.NamedBufferData(m_vertices, GLsizeiptr(vertices.size() * sizeof(vertices[0])), vertices.data(),
                           GL_STATIC_DRAW);
        gl.CreateVertexArrays(1, &m_layout);
        for (GLuint a = 0; a < 2; ++a) {
            gl.EnableVertexArrayAttrib(m_layout, a);
            gl.VertexArrayAttribFormat(m_layout, a, 3, GL_FLOAT, GL_FALSE, a * 12);
            gl.VertexArrayAttribBinding(m_layout, a, 0);
        }
        gl.VertexArrayVertexBuffer(m_layout, 0, m_vertices, 0, sizeof(vertices[0]));
        gl.CreateBuffers(3, m_constants);
        for (GLuint b : m_constants)
            gl.NamedBufferData(b, 128, nullptr, GL_DYNAMIC_DRAW);
        gl.NamedBufferData(m_constants[2], 128, nullptr, GL_DYNAMIC_DRAW);
        gl.CreateBuffers(1, &m_pixelConstants);
        gl.NamedBufferData(m_pixelConstants, 80, nullptr, GL_DYNAMIC_DRAW);
        const int shadowSizes[2] = {4096, 2048};
        gl.CreateTextures(GL_TEXTURE_2D, 2, m_shadowMaps);
        gl.CreateFramebuffers(2, m_shadowTargets);
        for (int i = 0; i < 2; ++i) {
            gl.TextureStorage2D(m_shadowMaps[i], 1, GL_DEPTH_COMPONENT32F, shadowSizes[i], shadowSizes[i]);
            gl.NamedFramebufferTexture(m_shadowTargets[i], GL_DEPTH_ATTACHMENT, m_shadowMaps[i], 0);
        }
        const GLenum formats[6] = {GL_RGBA8, GL_RGBA8, GL_RGBA8, GL_RGB10_A2, GL_RGBA32F, GL_RGBA8};
        gl.CreateTextures(GL_TEXTURE_2D, 6, m_gbuffer);
        gl.CreateFramebuffers(1, &m_gbufferTarget);
        GLenum buffers[6];
        for (int i = 0; i < 6; ++i) {
            gl.TextureStorage2D(m_gbuffer[i], 1, formats[i], kWidth, kHeight);
            gl.NamedFramebufferTexture(m_gbufferTarget, GLenum(GL_COLOR_ATTACHMENT0 + i), m_gbuffer[i], 0);
            buffers[i] = GLenum(GL_COLOR_ATTACHMENT0 + i);
        }
        gl.NamedFramebufferDrawBuffers(m_gbufferTarget, 6, buffers);
        gl.CreateRenderbuffers(1, &m_depth);
        gl.NamedRenderbufferStorage(m_depth, GL_DEPTH24_STENCIL8, kWidth, kHeight);
        gl.NamedFramebufferRenderbuffer(m_gbufferTarget, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depth);
    }

    ~RawBoxes()
    {
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.BindVertexArray(0);
        gl.DeleteFramebuffers(2, m_shadowTargets);
        gl.DeleteFramebuffers(1, &m_gbufferTarget);
        gl.DeleteTextures(2, m_shadowMaps);
        gl.DeleteTextures(6, m_gbuffer);
        gl.DeleteRenderbuffers(1, &m_depth);
        gl.DeleteBuffers(3, m_constants);
        gl.DeleteBuffers(1, &m_pixelConstants);
        gl.DeleteBuffers(1, &m_vertices);
        gl.DeleteVertexArrays(1, &m_layout);
    }

    // views[0], views[1]: the cascades' view and projection; views[2]: the
    // camera's. `pixel`: the surface shader's 80 bytes. `drawn`: the objects
    // each pass draws, as the scene's passes number them.
    void Frame(const Matrix4f (&views)[3][2], const float* pixel, const std::vector<kzr_test::SceneObject>& objects,
               const std::vector<int> (&drawn)[kzr_test::kScenePassCount], bool perObject)
    {
        static const float kZero[4] = {0, 0, 0, 0};
        const RawBindingsKept kept(gl);
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(GL_LESS);
        gl.DepthMask(GL_TRUE);
        gl.Disable(GL_CULL_FACE);
        gl.Disable(GL_BLEND);
        gl.BindVertexArray(m_layout);
        for (int i = 0; i < 3; ++i) {
            if (i < 2) {
                const int size = i == 0 ? 4096 : 2048;
                gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_shadowTargets[i]);
                gl.Viewport(0, 0, size, size);
                gl.ClearNamedFramebufferfv(m_shadowTargets[i], GL_DEPTH, 0, &kOne);
                gl.BindProgramPipeline(depthPipeline.pipeline);
            } else {
                gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_gbufferTarget);
                gl.Viewport(0, 0, kWidth, kHeight);
                for (int t = 0; t < 6; ++t)
                    gl.ClearNamedFramebufferfv(m_gbufferTarget, GL_COLOR, t, kZero);
                gl.ClearNamedFramebufferfi(m_gbufferTarget, GL_DEPTH_STENCIL, 0, 1.0f, 0);
                gl.BindProgramPipeline(surfacePipeline.pipeline);
                gl.NamedBufferSubData(m_pixelConstants, 0, 80, pixel);
                gl.BindBufferBase(GL_UNIFORM_BUFFER, 16, m_pixelConstants);
            }
            float block[32];
            std::memcpy(block, views[i][0].m, 64);
            std::memcpy(block + 16, views[i][1].m, 64);
            gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, m_constants[i]);
            gl.NamedBufferSubData(m_constants[i], 0, 128, block);
            const int pass = i < 2 ? i : kzr_test::kScenePassGBuffer;
            kzr_test::ForEachDraw(objects, drawn[pass], perObject, [&](std::uint32_t first, std::uint32_t count) {
                if (perObject)
                    gl.NamedBufferSubData(m_constants[i], 0, 128, block);
                gl.DrawArrays(GL_TRIANGLES, GLint(first), GLsizei(count));
            });
        }
    }

    RawGl gl;
    RawPipeline surfacePipeline, depthPipeline;

private:
    static constexpr float kOne = 1.0f;
    GLuint m_vertices = 0, m_layout = 0, m_constants[3] = {}, m_pixelConstants = 0;
    GLuint m_shadowMaps[2] = {}, m_shadowTargets[2] = {}, m_gbuffer[6] = {}, m_gbufferTarget = 0, m_depth = 0;
};

class Bench {
public:
    // kind 0: the boxes drawn in runs of neighbours; 1: one draw per box;
    // 2: the ground alone (what the frame costs without the boxes).
    bool Init(int kind, std::string& error)
    {
        surface = platform::HeadlessGpuSurface::Create(kWidth, kHeight, 96.0f, &error);
        if (!surface)
            return false;
        SetShaderSourceLookup(&ReadBenchShader);
        device = std::make_unique<CXDevice>();
        if (device->Create(surface.get(), false) != S_OK || device->CreateDepthAndStates() != S_OK) {
            error = "no render device";
            return false;
        }
        renderer = std::make_unique<CXDeferredRenderer>();
        renderer->Init(device.get());
        if (renderer->CreateTargets(kWidth, kHeight) != S_OK || renderer->Fx().InitPasses(&std::rand) != S_OK) {
            error = "targets or passes";
            return false;
        }
        const std::vector<std::uint8_t> sphere = BuildLightSphereModel();
        std::string pvs, pps, svs, vs, ps;
        ReadBenchShader(u"DR_LIGHTPT_VSH", pvs), ReadBenchShader(u"DR_LIGHTPT_PSH", pps),
            ReadBenchShader(u"DR_LIGHT2D_VSH", svs);
        ReadBenchShader(u"SPRITE_VSH", vs), ReadBenchShader(u"SPRITE_PSH", ps);
        if (renderer->Light().Init(sphere.data(), sphere.size(), pvs.data(), pvs.size(), pps.data(), pps.size(),
                                   svs.data(), svs.size()) != S_OK ||
            spriteShader.Init(device.get(), 0, vs.data(), vs.size(), ps.data(), ps.size()) != S_OK) {
            error = "light or sprite shaders";
            return false;
        }
        // The ground, then each box an object of its own.
        std::vector<kzr_test::SceneVertex> vertices;
        kzr_test::AddGround(vertices, kBoxesPerSide * kSpacing);
        std::vector<std::uint32_t> sizes{6};
        if (kind != 2)
            for (int i = 0; i < kBoxesPerSide; ++i)
                for (int j = 0; j < kBoxesPerSide; ++j) {
                    const Vec3f c = BoxCorner(i, j);
                    kzr_test::AddBox(vertices, c, c + Vec3f{12, 10.0f + float((i * 7 + j * 3) % 11), 12});
                    sizes.push_back(30);
                }
        if (!scene.Init(device.get(), vertices, &error, sizes))
            return false;
        m_perObject = kind == 1;
        scene.SetOneDrawPerObject(m_perObject);
        scene.SetCamera({0, 600, 900}, {0, 0, 0}, {0, 1, 0}, 60, float(kWidth) / float(kHeight));
        light.direction = {-2, 1, 3};
        light.specular = 0.5f, light.gloss = 0.3f;
        if (camera.Create(device.get()) != S_OK) {
            error = "camera matrix texture";
            return false;
        }
        for (auto& list : m_everything)
            for (int k = 0; k < int(scene.Objects().size()); ++k)
                list.push_back(k);
        raw = std::make_unique<RawBoxes>(*surface, vertices);
        device->GetGpu()->SetRasterState(nullptr); // the peer's GL state is its own
        return true;
    }

    // The peer's frame: the same geometry passes in plain GL, drawing what
    // ours drew in its last frame, or everything.
    void PeerFrame(bool everything)
    {
        const Vec3f sun = kzr_test::Normalised(light.direction);
        Matrix4f views[3][2];
        for (int i = 0; i < kShadowCascadeCount; ++i) {
            views[i][0] = renderer->GetCascadeView(i);
            views[i][1] = renderer->GetCascadeProjection(i);
        }
        views[2][0] = scene.View();
        views[2][1] = scene.Projection();
        const float pixel[20] = {light.albedo.x,
                                 light.albedo.y,
                                 light.albedo.z,
                                 1,
                                 light.ambient.x,
                                 light.ambient.y,
                                 light.ambient.z,
                                 0,
                                 sun.x,
                                 sun.y,
                                 sun.z,
                                 0,
                                 light.colour.x,
                                 light.colour.y,
                                 light.colour.z,
                                 0,
                                 light.specular,
                                 light.gloss,
                                 0,
                                 0};
        std::vector<int> drawn[kzr_test::kScenePassCount];
        for (int pass = 0; pass < kzr_test::kScenePassCount; ++pass)
            drawn[pass] = everything ? m_everything[pass] : scene.Drawn(pass);
        raw->Frame(views, pixel, scene.Objects(), drawn, m_perObject);
    }

    void Run(int pass, std::initializer_list<int> inputs, std::initializer_list<int> outputs)
    {
        renderer->Fx().SetPassIo(pass, inputs.begin(), int(inputs.size()), outputs.begin(), int(outputs.size()));
        renderer->Fx().RunPass(pass, float(kWidth), float(kHeight));
    }

    void DeferredFrame()
    {
        device->BeginFrame();
        renderer->ClearGBuffer();
        renderer->ClearDepth();
        // Culling, sun shadow maps, G-buffer.
        const std::int64_t cullStart = platform::ThreadCpuNanoseconds();
        scene.Cull(*renderer, light.direction);
        cullCpu = platform::ThreadCpuNanoseconds() - cullStart;
        scene.DrawShadowMaps(*renderer, light.direction);
        scene.DrawGBuffer(*renderer, light);
        geometryDoneCpu = platform::ThreadCpuNanoseconds();
        // Eight lamps.
        const Vec3f sun = kzr_test::Normalised(light.direction);
        CXDeferredLight& lamps = renderer->Light();
        lamps.SetKind(0);
        lamps.Begin(kWidth, kHeight);
        lamps.SetCamera(scene.Eye(), scene.Target(), scene.Up(), 60, 1.0f, 1000.0f);
        for (int i = 0; i < 8; ++i)
            lamps.DrawPointLight({0, 0, 0}, {0, 600, 900}, {double(i * 120 - 420), 40, double(i * 50 - 200)}, 120,
                                 {1, 0.8f, 0.5f}, {0.1f, 0.1f, 0.1f});
        lamps.End();
        // Passes.
        device->SetDepthState(4);
        Run(FX_INTEGRATE_COLOUR, {1, 0, 2}, {13});
        float shadow[80] = {};
        for (int i = 0; i < 2; ++i) {
            std::memcpy(shadow + 32 * i, renderer->GetCascadeView(i).m, 64);
            std::memcpy(shadow + 32 * i + 16, renderer->GetCascadeProjection(i).m, 64);
        }
        shadow[64] = sun.x, shadow[65] = sun.y, shadow[66] = sun.z, shadow[67] = 0.5f;
        renderer->Fx().SetPassConstants(FX_SHADOW, shadow);
        renderer->BindShadowMap(0, 2);
        renderer->BindShadowMap(1, 3);
        Run(FX_SHADOW, {4, 3}, {21});
        const float apply[8] = {sun.x, sun.y, sun.z, 1, light.colour.x, light.colour.y, light.colour.z, 0};
        renderer->Fx().SetPassConstants(FX_SHADOW_APPLY, apply);
        Run(FX_SHADOW_APPLY, {13, 0, 3, 21}, {14});
        Run(FX_SSAO, {4, 3}, {22});
        const float strength[4] = {1, 0, 0, 0};
        renderer->Fx().SetPassConstants(FX_SSAO_APPLY, strength);
        Run(FX_SSAO_APPLY, {14, 22}, {16});
        const float reflection[12] = {0, 600, 900, 1, 0.6f, 0.7f, 0.9f, 1, 0.3f, 0.3f, 0.25f, 1};
        renderer->Fx().SetPassConstants(FX_REFLECTION, reflection);
        camera.Set(MatrixMultiplyf(scene.View(), scene.Projection()).m);
        renderer->Fx().SetPassIo(FX_REFLECTION, kReflectionInputs, 4, &kReflectionOutput, 1);
        renderer->Fx().AddPassTexture(FX_REFLECTION, camera.Get());
        renderer->Fx().RunPass(FX_REFLECTION, float(kWidth), float(kHeight));
        const float fog[12] = {0, 600, 900, 800, 0.8f, 0.85f, 0.9f, 2500, 1, 0, 0, 0};
        renderer->Fx().SetPassConstants(FX_FOG, fog);
        Run(FX_FOG, {18, 4}, {17});
        Run(FX_COPY, {17}, {15});
        renderer->DrawTargetToScreen(&spriteShader, float(kWidth), float(kHeight), 15);
    }

    struct FrameTimes {
        double submitCpu, submitWall, finish, geometryCpu, cullCpu;
    };

    // Submission CPU and wall time and finish time of one frame, in ms, and
    // the CPU time up to the end of the geometry (deferred frames).
    template <typename F>
    FrameTimes Time(F frame)
    {
        geometryDoneCpu = 0, cullCpu = 0;
        const std::int64_t cpuStart = platform::ThreadCpuNanoseconds();
        const Clock::time_point start = Clock::now();
        frame();
        const Clock::time_point submitted = Clock::now();
        const std::int64_t cpuSubmitted = platform::ThreadCpuNanoseconds();
        device->GetGpu()->Finish();
        const Clock::time_point finished = Clock::now();
        const std::int64_t geometry = geometryDoneCpu ? geometryDoneCpu : cpuSubmitted;
        return {double(cpuSubmitted - cpuStart) / 1e6, Milliseconds(submitted - start),
                Milliseconds(finished - submitted), double(geometry - cpuStart) / 1e6, double(cullCpu) / 1e6};
    }

    ~Bench()
    {
        raw.reset();
        scene.Release();
        spriteShader.Release();
        renderer.reset();
        device.reset();
        SetShaderSourceLookup(nullptr);
    }

    std::unique_ptr<platform::HeadlessGpuSurface> surface;
    std::unique_ptr<CXDevice> device;
    std::unique_ptr<CXDeferredRenderer> renderer;
    CXSprite2DShader spriteShader;
    kzr_test::DeferredScene scene;
    kzr_test::SceneLight light;
    CXMatrixTexture camera;
    std::unique_ptr<RawBoxes> raw;
    std::int64_t geometryDoneCpu = 0, cullCpu = 0;
    static constexpr int kReflectionInputs[4] = {16, 3, 4, 8};
    static constexpr int kReflectionOutput = 18;

private:
    bool m_perObject = false;
    std::vector<int> m_everything[kzr_test::kScenePassCount];
};

const char* const kKindNames[] = {"10,000 boxes, culled, one draw per run of neighbours",
                                  "10,000 boxes, culled, one draw per box", "ground alone"};

void BM_DeferredFrameBesidePlainGl(benchmark::State& state)
{
    Bench bench;
    std::string error;
    if (!bench.Init(int(state.range(0)), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // One warm-up frame of each kind (shader and buffer set-up).
    bench.Time([&] { bench.DeferredFrame(); });
    bench.Time([&] { bench.PeerFrame(false); });
    bench.Time([&] { bench.PeerFrame(true); });
    std::vector<double> cpu, culling, geometry, passes, wall, finish, rawCpu, rawFinish, allCpu, allFinish,
        geometryRatio;
    for (auto _ : state) {
        const Bench::FrameTimes deferred = bench.Time([&] { bench.DeferredFrame(); });
        const Bench::FrameTimes plain = bench.Time([&] { bench.PeerFrame(false); });
        const Bench::FrameTimes all = bench.Time([&] { bench.PeerFrame(true); });
        cpu.push_back(deferred.submitCpu);
        geometry.push_back(deferred.geometryCpu);
        culling.push_back(deferred.cullCpu);
        passes.push_back(deferred.submitCpu - deferred.geometryCpu);
        wall.push_back(deferred.submitWall);
        finish.push_back(deferred.finish);
        rawCpu.push_back(plain.submitCpu);
        rawFinish.push_back(plain.finish);
        allCpu.push_back(all.submitCpu);
        allFinish.push_back(all.finish);
        geometryRatio.push_back(deferred.geometryCpu / plain.submitCpu);
    }
    const Stats c = Summary(cpu), g = Summary(geometry), p = Summary(passes), w = Summary(wall), f = Summary(finish);
    const Stats rc = Summary(rawCpu), rf = Summary(rawFinish), ac = Summary(allCpu), af = Summary(allFinish);
    const Stats gr = Summary(geometryRatio), cu = Summary(culling);
    state.counters["submit_cpu_ms"] = c.median;
    state.counters["geometry_cpu_ms"] = g.median;
    state.counters["raw_gl_cpu_ms"] = rc.median;
    state.counters["finish_ms"] = f.median;
    const std::size_t objects = bench.scene.Objects().size();
    std::printf("%s (min/median/max, ms):\n"
                "  objects drawn of %zu: cascade 0 %zu, cascade 1 %zu, G-buffer %zu; culling them %.2f/%.2f/%.2f\n"
                "  deferred: submit CPU %.2f/%.2f/%.2f (culling and geometry %.2f/%.2f/%.2f, lights and passes "
                "%.2f/%.2f/%.2f), submit wall %.1f/%.1f/%.1f, GPU finish %.1f/%.1f/%.1f\n"
                "  plain GL, the same draws: submit CPU %.2f/%.2f/%.2f, GPU finish %.1f/%.1f/%.1f\n"
                "  plain GL, every object in every pass: submit CPU %.2f/%.2f/%.2f, GPU finish %.1f/%.1f/%.1f\n"
                "  ratio ours/plain GL, geometry submit CPU: %.2f/%.2f/%.2f\n",
                kKindNames[state.range(0)], objects, bench.scene.Drawn(0).size(), bench.scene.Drawn(1).size(),
                bench.scene.Drawn(kzr_test::kScenePassGBuffer).size(), cu.min, cu.median, cu.max, c.min, c.median,
                c.max, g.min, g.median, g.max, p.min, p.median, p.max, w.min, w.median, w.max, f.min, f.median, f.max,
                rc.min, rc.median, rc.max, rf.min, rf.median, rf.max, ac.min, ac.median, ac.max, af.min, af.median,
                af.max, gr.min, gr.median, gr.max);
}

} // namespace

BENCHMARK(BM_DeferredFrameBesidePlainGl)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(12);
