// One 1280 x 720 frame of a scene of 10,000 boxes through the deferred
// renderer: both sun shadow maps, the G-buffer, eight point lights and the
// post-effect passes (light gathering, shadow mask and its use, ambient
// occlusion, fog, copy), then the copy to the back buffer. Its peer is the
// same scene drawn once, forward, into the back buffer with the same surface
// shader. Frames alternate deferred / peer in one run on the same headless
// llvmpipe context.
//
// Each frame is timed three ways: the CPU time of the submitting thread for
// every call up to, not including, the wait for the GPU (on llvmpipe this
// includes the driver's vertex processing and binning, which run on the
// calling thread); the wall time of that submission (it also waits where a
// pass reads what the pass before it drew, as llvmpipe finishes a target
// before it is sampled); and the wall time llvmpipe then needs to finish the
// frame. Two scenes: the boxes in one vertex buffer (one draw per pass) and
// one draw per box with its own constants (10,000 draws per pass).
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

bool ReadShader(const std::u16string& name, std::string& text)
{
    std::ifstream in(std::string(KZR_SOURCE_DIR) + "/resources/shaders/" + platform::Utf16ToUtf8(name) + ".glsl");
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return !text.empty();
}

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

class Bench {
public:
    // kind 0: the boxes in one buffer; 1: one draw per box; 2: the ground
    // alone (what the frame costs without the boxes).
    bool Init(int kind, std::string& error)
    {
        m_perBox = kind == 1;
        surface = platform::HeadlessGpuSurface::Create(kWidth, kHeight, 96.0f, &error);
        if (!surface)
            return false;
        SetShaderSourceLookup(&ReadShader);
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
        ReadShader(u"DR_LIGHTPT_VSH", pvs), ReadShader(u"DR_LIGHTPT_PSH", pps), ReadShader(u"DR_LIGHT2D_VSH", svs);
        ReadShader(u"SPRITE_VSH", vs), ReadShader(u"SPRITE_PSH", ps);
        if (renderer->Light().Init(sphere.data(), sphere.size(), pvs.data(), pvs.size(), pps.data(), pps.size(),
                                   svs.data(), svs.size()) != S_OK ||
            spriteShader.Init(device.get(), 0, vs.data(), vs.size(), ps.data(), ps.size()) != S_OK) {
            error = "light or sprite shaders";
            return false;
        }
        std::vector<kzr_test::SceneVertex> vertices;
        kzr_test::AddGround(vertices, kBoxesPerSide * kSpacing);
        if (kind == 1) {
            kzr_test::AddBox(vertices, {0, 0, 0}, {12, 15, 12});
        } else if (kind == 0) {
            for (int i = 0; i < kBoxesPerSide; ++i)
                for (int j = 0; j < kBoxesPerSide; ++j) {
                    const Vec3f c = BoxCorner(i, j);
                    kzr_test::AddBox(vertices, c, c + Vec3f{12, 10.0f + float((i * 7 + j * 3) % 11), 12});
                }
        }
        if (!scene.Init(device.get(), vertices, &error))
            return false;
        scene.SetCamera({0, 600, 900}, {0, 0, 0}, {0, 1, 0}, 60, float(kWidth) / float(kHeight));
        light.direction = {-2, 1, 3};
        return true;
    }

    // The scene's geometry with the current shader state: one draw, or one
    // draw per box with the box's place folded into the view matrix.
    void DrawGeometry(CXShader* shader, const Matrix4f& view, const Matrix4f& projection)
    {
        CXPrimitive* mesh = scene.Mesh();
        float block[32];
        std::memcpy(block + 16, projection.m, 64);
        if (!m_perBox) {
            std::memcpy(block, view.m, 64);
            shader->UpdateConstants(1, block);
            shader->Apply();
            mesh->Bind();
            mesh->Draw();
            return;
        }
        // The ground is the first quad of the mesh; boxes follow.
        std::memcpy(block, view.m, 64);
        shader->UpdateConstants(1, block);
        shader->Apply();
        mesh->Bind();
        device->GetGpu()->Draw(6, 0);
        for (int i = 0; i < kBoxesPerSide; ++i)
            for (int j = 0; j < kBoxesPerSide; ++j) {
                const Matrix4f world = MatrixMultiplyf(MatrixTranslationf(BoxCorner(i, j)), view);
                std::memcpy(block, world.m, 64);
                shader->UpdateConstants(1, block);
                shader->Apply();
                mesh->Bind();
                device->GetGpu()->Draw(30, 6);
            }
    }

    void Run(int pass, std::initializer_list<int> inputs, std::initializer_list<int> outputs)
    {
        renderer->Fx().SetPassIo(pass, inputs.begin(), int(inputs.size()), outputs.begin(), int(outputs.size()));
        renderer->Fx().RunPass(pass, float(kWidth), float(kHeight));
    }

    void DeferredFrame()
    {
        platform::GpuDevice* gpu = device->GetGpu();
        device->BeginFrame();
        renderer->ClearGBuffer();
        renderer->ClearDepth();
        // Sun shadow maps.
        const Vec3f sun = kzr_test::Normalised(light.direction);
        platform::GpuRasterDesc twoSided;
        twoSided.cull = platform::GpuCull::None;
        gpu->SetRasterState(&twoSided);
        device->SetDepthState(0);
        for (int i = 0; i < kShadowCascadeCount; ++i) {
            renderer->SetShadowCascade(i, scene.Eye(), scene.Target(), scene.Up(), sun);
            renderer->BeginShadowMap(i);
            DrawGeometry(depthShader(), renderer->GetCascadeView(i), renderer->GetCascadeProjection(i));
        }
        // G-buffer.
        renderer->SetTargets(kGBufferSurfaceSlots, 6);
        device->SetBlendState(0);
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
                                 0.5f,
                                 0.3f,
                                 0,
                                 0};
        scene.Surface()->UpdateConstants(2, pixel);
        DrawGeometry(scene.Surface(), scene.View(), scene.Projection());
        gpu->SetRasterState(nullptr);
        renderer->ResetTargets();
        // Eight lamps.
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
        const float fog[8] = {0, 600, 900, 800, 0.8f, 0.85f, 0.9f, 2500};
        renderer->Fx().SetPassConstants(FX_FOG, fog);
        Run(FX_FOG, {16, 4}, {17});
        Run(FX_COPY, {17}, {15});
        renderer->DrawTargetToScreen(&spriteShader, float(kWidth), float(kHeight), 15);
    }

    void ForwardFrame()
    {
        platform::GpuDevice* gpu = device->GetGpu();
        device->BeginFrame();
        device->SetBlendState(0);
        device->SetDepthState(0);
        platform::GpuRasterDesc twoSided;
        twoSided.cull = platform::GpuCull::None;
        gpu->SetRasterState(&twoSided);
        const Vec3f sun = kzr_test::Normalised(light.direction);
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
                                 0.5f,
                                 0.3f,
                                 0,
                                 0};
        scene.Surface()->UpdateConstants(2, pixel);
        DrawGeometry(scene.Surface(), scene.View(), scene.Projection());
        gpu->SetRasterState(nullptr);
    }

    struct FrameTimes {
        double submitCpu, submitWall, finish;
    };

    // Submission CPU and wall time and finish time of one frame, in ms.
    template <typename F>
    FrameTimes Time(F frame)
    {
        const std::int64_t cpuStart = platform::ThreadCpuNanoseconds();
        const Clock::time_point start = Clock::now();
        frame();
        const Clock::time_point submitted = Clock::now();
        const std::int64_t cpuSubmitted = platform::ThreadCpuNanoseconds();
        device->GetGpu()->Finish();
        const Clock::time_point finished = Clock::now();
        return {double(cpuSubmitted - cpuStart) / 1e6, Milliseconds(submitted - start),
                Milliseconds(finished - submitted)};
    }

    CXShader* depthShader()
    {
        if (!m_depthShader) {
            m_depthShader = std::make_unique<CXShader>();
            m_depthShader->Init(device.get(), 7002);
            m_depthShader->CompileVertexShader(kzr_test::kSceneVertexShader, std::strlen(kzr_test::kSceneVertexShader));
            static constexpr int kFormat[] = {VC_POSITION3, VC_NORMAL};
            m_depthShader->CreateInputLayout(kFormat, 2);
            m_depthShader->AddConstantBuffer(1, kConstantStageVertex, 128);
        }
        return m_depthShader.get();
    }

    ~Bench()
    {
        m_depthShader.reset();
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

private:
    bool m_perBox = false;
    std::unique_ptr<CXShader> m_depthShader;
};

const char* const kKindNames[] = {"10,000 boxes in one buffer", "10,000 boxes, one draw each", "ground alone"};

void BM_DeferredFrameBesideForward(benchmark::State& state)
{
    Bench bench;
    std::string error;
    if (!bench.Init(int(state.range(0)), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // One warm-up frame of each kind (shader and buffer set-up).
    bench.Time([&] { bench.DeferredFrame(); });
    bench.Time([&] { bench.ForwardFrame(); });
    std::vector<double> cpu, wall, finish, peerCpu, peerWall, peerFinish, cpuRatio, totalRatio;
    for (auto _ : state) {
        const Bench::FrameTimes deferred = bench.Time([&] { bench.DeferredFrame(); });
        const Bench::FrameTimes forward = bench.Time([&] { bench.ForwardFrame(); });
        cpu.push_back(deferred.submitCpu);
        wall.push_back(deferred.submitWall);
        finish.push_back(deferred.finish);
        peerCpu.push_back(forward.submitCpu);
        peerWall.push_back(forward.submitWall);
        peerFinish.push_back(forward.finish);
        cpuRatio.push_back(deferred.submitCpu / forward.submitCpu);
        totalRatio.push_back((deferred.submitWall + deferred.finish) / (forward.submitWall + forward.finish));
    }
    const Stats c = Summary(cpu), w = Summary(wall), f = Summary(finish);
    const Stats pc = Summary(peerCpu), pw = Summary(peerWall), pf = Summary(peerFinish);
    const Stats cr = Summary(cpuRatio), tr = Summary(totalRatio);
    state.counters["submit_cpu_ms"] = c.median;
    state.counters["submit_wall_ms"] = w.median;
    state.counters["finish_ms"] = f.median;
    state.counters["peer_submit_cpu_ms"] = pc.median;
    std::printf("%s (min/median/max, ms):\n"
                "  deferred: submit CPU %.2f/%.2f/%.2f, submit wall %.1f/%.1f/%.1f, GPU finish %.1f/%.1f/%.1f\n"
                "  forward:  submit CPU %.2f/%.2f/%.2f, submit wall %.1f/%.1f/%.1f, GPU finish %.1f/%.1f/%.1f\n"
                "  ratio deferred/forward: submit CPU %.2f/%.2f/%.2f, whole frame (wall) %.2f/%.2f/%.2f\n",
                kKindNames[state.range(0)], c.min, c.median, c.max, w.min, w.median, w.max, f.min, f.median, f.max,
                pc.min, pc.median, pc.max, pw.min, pw.median, pw.max, pf.min, pf.median, pf.max, cr.min, cr.median,
                cr.max, tr.min, tr.median, tr.max);
}

} // namespace

BENCHMARK(BM_DeferredFrameBesideForward)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(12);
