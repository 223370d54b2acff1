// One 1280 x 720 frame of a scene of 10,000 boxes through the deferred
// renderer: both sun shadow maps, the G-buffer, eight point lights and the
// post-effect passes (light gathering, shadow mask and its use, ambient
// occlusion, reflection, fog, copy), then the copy to the back buffer.
//
// Peers, interleaved frame by frame on the same headless llvmpipe context:
// - plain GL drawing the same boxes the cheapest way into targets of its
//   own: both shadow maps and the six G-buffer targets, one draw each (or
//   one draw per box with its own constants, as ours in that scene), with
//   nothing of ours in between. Its submission time is what the driver
//   itself costs on the calling thread; ours over it is what our layers add;
// - the same scene drawn once, forward, into the back buffer through our
//   layers.
//
// Each frame is timed three ways: the CPU time of the submitting thread for
// every call up to, not including, the wait for the GPU (on llvmpipe this
// includes the driver's vertex processing and binning, which run on the
// calling thread); the wall time of that submission; and the wall time
// llvmpipe then needs to finish the frame. Ours is split into the geometry
// (shadow maps and G-buffer) and the renderer's own work after it (lights
// and passes). Scenes: the boxes in one vertex buffer (one draw per pass),
// one draw per box with its own constants (10,000 draws per pass), and the
// ground alone.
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

// The plain-GL peer: the same vertices, shaders and constants drawn into
// two depth textures (4096 and 2048) and six G-buffer textures of its own.
class RawBoxes {
public:
    RawBoxes(platform::GpuSurface& surface, const std::vector<kzr_test::SceneVertex>& vertices, bool perBox)
        : gl(surface),
          surfacePipeline(gl, kzr_test::kSceneVertexShader, kzr_test::kScenePixelShader),
          depthPipeline(gl, kzr_test::kSceneVertexShader, nullptr),
          m_count(GLsizei(vertices.size())),
          m_perBox(perBox)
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
    // camera's. `pixel`: the surface shader's 80 bytes.
    void Frame(const Matrix4f (&views)[3][2], const float* pixel)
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
            std::memcpy(block + 16, views[i][1].m, 64);
            gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, m_constants[i]);
            if (!m_perBox) {
                std::memcpy(block, views[i][0].m, 64);
                gl.NamedBufferSubData(m_constants[i], 0, 128, block);
                gl.DrawArrays(GL_TRIANGLES, 0, m_count);
                continue;
            }
            std::memcpy(block, views[i][0].m, 64);
            gl.NamedBufferSubData(m_constants[i], 0, 128, block);
            gl.DrawArrays(GL_TRIANGLES, 0, 6);
            for (int a = 0; a < kBoxesPerSide; ++a)
                for (int b = 0; b < kBoxesPerSide; ++b) {
                    const Matrix4f world = MatrixMultiplyf(MatrixTranslationf(BoxCorner(a, b)), views[i][0]);
                    gl.NamedBufferSubData(m_constants[i], 0, 64, world.m);
                    gl.DrawArrays(GL_TRIANGLES, 6, 30);
                }
        }
    }

    RawGl gl;
    RawPipeline surfacePipeline, depthPipeline;

private:
    static constexpr float kOne = 1.0f;
    GLsizei m_count = 0;
    bool m_perBox = false;
    GLuint m_vertices = 0, m_layout = 0, m_constants[3] = {}, m_pixelConstants = 0;
    GLuint m_shadowMaps[2] = {}, m_shadowTargets[2] = {}, m_gbuffer[6] = {}, m_gbufferTarget = 0, m_depth = 0;
};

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
        if (camera.Create(device.get()) != S_OK) {
            error = "camera matrix texture";
            return false;
        }
        raw = std::make_unique<RawBoxes>(*surface, vertices, m_perBox);
        device->GetGpu()->SetRasterState(nullptr); // the peer's GL state is its own
        return true;
    }

    // The peer's frame: the same geometry passes in plain GL.
    void PeerFrame()
    {
        const Vec3f sun = kzr_test::Normalised(light.direction);
        Matrix4f views[3][2];
        for (int i = 0; i < kShadowCascadeCount; ++i) {
            renderer->SetShadowCascade(i, scene.Eye(), scene.Target(), scene.Up(), sun);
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
                                 0.5f,
                                 0.3f,
                                 0,
                                 0};
        raw->Frame(views, pixel);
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
        geometryDoneCpu = platform::ThreadCpuNanoseconds();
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
        const float reflection[12] = {0, 600, 900, 1, 0.6f, 0.7f, 0.9f, 1, 0.3f, 0.3f, 0.25f, 1};
        renderer->Fx().SetPassConstants(FX_REFLECTION, reflection);
        camera.Set(MatrixMultiplyf(scene.View(), scene.Projection()).m);
        renderer->Fx().SetPassIo(FX_REFLECTION, kReflectionInputs, 4, &kReflectionOutput, 1);
        renderer->Fx().AddPassTexture(FX_REFLECTION, camera.Get());
        renderer->Fx().RunPass(FX_REFLECTION, float(kWidth), float(kHeight));
        const float fog[8] = {0, 600, 900, 800, 0.8f, 0.85f, 0.9f, 2500};
        renderer->Fx().SetPassConstants(FX_FOG, fog);
        Run(FX_FOG, {18, 4}, {17});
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
        double submitCpu, submitWall, finish, geometryCpu;
    };

    // Submission CPU and wall time and finish time of one frame, in ms, and
    // the CPU time up to the end of the geometry (deferred frames).
    template <typename F>
    FrameTimes Time(F frame)
    {
        geometryDoneCpu = 0;
        const std::int64_t cpuStart = platform::ThreadCpuNanoseconds();
        const Clock::time_point start = Clock::now();
        frame();
        const Clock::time_point submitted = Clock::now();
        const std::int64_t cpuSubmitted = platform::ThreadCpuNanoseconds();
        device->GetGpu()->Finish();
        const Clock::time_point finished = Clock::now();
        const std::int64_t geometry = geometryDoneCpu ? geometryDoneCpu : cpuSubmitted;
        return {double(cpuSubmitted - cpuStart) / 1e6, Milliseconds(submitted - start),
                Milliseconds(finished - submitted), double(geometry - cpuStart) / 1e6};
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
        raw.reset();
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
    CXMatrixTexture camera;
    std::unique_ptr<RawBoxes> raw;
    std::int64_t geometryDoneCpu = 0;
    static constexpr int kReflectionInputs[4] = {16, 3, 4, 8};
    static constexpr int kReflectionOutput = 18;

private:
    bool m_perBox = false;
    std::unique_ptr<CXShader> m_depthShader;
};

const char* const kKindNames[] = {"10,000 boxes in one buffer", "10,000 boxes, one draw each", "ground alone"};

void BM_DeferredFrameBesidePeers(benchmark::State& state)
{
    Bench bench;
    std::string error;
    if (!bench.Init(int(state.range(0)), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // One warm-up frame of each kind (shader and buffer set-up).
    bench.Time([&] { bench.DeferredFrame(); });
    bench.Time([&] { bench.PeerFrame(); });
    bench.Time([&] { bench.ForwardFrame(); });
    std::vector<double> cpu, geometry, passes, wall, finish, rawCpu, rawFinish, peerCpu, peerWall, peerFinish,
        geometryRatio, cpuRatio, totalRatio;
    for (auto _ : state) {
        const Bench::FrameTimes deferred = bench.Time([&] { bench.DeferredFrame(); });
        const Bench::FrameTimes plain = bench.Time([&] { bench.PeerFrame(); });
        const Bench::FrameTimes forward = bench.Time([&] { bench.ForwardFrame(); });
        cpu.push_back(deferred.submitCpu);
        geometry.push_back(deferred.geometryCpu);
        passes.push_back(deferred.submitCpu - deferred.geometryCpu);
        wall.push_back(deferred.submitWall);
        finish.push_back(deferred.finish);
        rawCpu.push_back(plain.submitCpu);
        rawFinish.push_back(plain.finish);
        peerCpu.push_back(forward.submitCpu);
        peerWall.push_back(forward.submitWall);
        peerFinish.push_back(forward.finish);
        geometryRatio.push_back(deferred.geometryCpu / plain.submitCpu);
        cpuRatio.push_back(deferred.submitCpu / forward.submitCpu);
        totalRatio.push_back((deferred.submitWall + deferred.finish) / (forward.submitWall + forward.finish));
    }
    const Stats c = Summary(cpu), g = Summary(geometry), p = Summary(passes), w = Summary(wall), f = Summary(finish);
    const Stats rc = Summary(rawCpu), rf = Summary(rawFinish);
    const Stats pc = Summary(peerCpu), pw = Summary(peerWall), pf = Summary(peerFinish);
    const Stats gr = Summary(geometryRatio), cr = Summary(cpuRatio), tr = Summary(totalRatio);
    state.counters["submit_cpu_ms"] = c.median;
    state.counters["geometry_cpu_ms"] = g.median;
    state.counters["raw_gl_cpu_ms"] = rc.median;
    state.counters["finish_ms"] = f.median;
    std::printf("%s (min/median/max, ms):\n"
                "  deferred: submit CPU %.2f/%.2f/%.2f (geometry %.2f/%.2f/%.2f, lights and passes "
                "%.2f/%.2f/%.2f), submit wall %.1f/%.1f/%.1f, GPU finish %.1f/%.1f/%.1f\n"
                "  plain GL, same geometry passes: submit CPU %.2f/%.2f/%.2f, GPU finish %.1f/%.1f/%.1f\n"
                "  forward:  submit CPU %.2f/%.2f/%.2f, submit wall %.1f/%.1f/%.1f, GPU finish %.1f/%.1f/%.1f\n"
                "  ratio ours/plain GL, geometry submit CPU: %.2f/%.2f/%.2f\n"
                "  ratio deferred/forward: submit CPU %.2f/%.2f/%.2f, whole frame (wall) %.2f/%.2f/%.2f\n",
                kKindNames[state.range(0)], c.min, c.median, c.max, g.min, g.median, g.max, p.min, p.median, p.max,
                w.min, w.median, w.max, f.min, f.median, f.max, rc.min, rc.median, rc.max, rf.min, rf.median, rf.max,
                pc.min, pc.median, pc.max, pw.min, pw.median, pw.max, pf.min, pf.median, pf.max, gr.min, gr.median,
                gr.max, cr.min, cr.median, cr.max, tr.min, tr.median, tr.max);
}

} // namespace

BENCHMARK(BM_DeferredFrameBesidePeers)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(12);
