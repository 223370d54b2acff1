// One 1280 x 720 frame of a scene of 10,000 boxes through the deferred
// renderer: the passes culled (each draws only the boxes that can reach the
// view), both sun shadow maps, the G-buffer, eight point lights and the
// post-effect passes (light gathering, shadow mask and its use, ambient
// occlusion, reflection, fog, copy), then the copy to the back buffer.
//
// Peer, interleaved frame by frame on the same headless llvmpipe context:
// plain GL making the same passes into targets of its own: the same clears,
// both shadow maps and the six G-buffer slots drawing the very boxes ours
// drew in that frame by the same draws, the eight lamps, the eight
// post-effect passes through the same shaders and constants, and the copy
// to its back buffer, with nothing of ours in between. Its submission time
// is what the driver itself costs on the calling thread for that work; ours
// over it is what our layers (culling included) add. Plain GL drawing every
// box into every pass, as before culling, is timed beside them.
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
#include <initializer_list>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/render/deferred_scene.h"
#include "bench/support/bench_device.h"
#include "bench/support/raw_gl.h"
#include "platform/encoding/utf.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "platform/system/thread_cpu_time.h"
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

// The plain-GL peer's render-target textures, one per slot ours uses in the
// frame (the same formats), and its back buffer with the shared depth.
struct RawSlots {
    static constexpr int kCount = 26;
    explicit RawSlots(const RawGl& gl) : gl(gl)
    {
        for (int slot : {0, 1, 2, 3, 4, 6, 8, 13, 14, 15, 16, 17, 18, 20, 21, 22, 25}) {
            const GLenum format = slot == 3 ? GL_RGB10_A2 : slot == 4 ? GL_RGBA32F : GL_RGBA8;
            gl.CreateTextures(GL_TEXTURE_2D, 1, &textures[slot]);
            gl.TextureStorage2D(textures[slot], 1, format, kWidth, kHeight);
        }
        gl.CreateRenderbuffers(1, &depth);
        gl.NamedRenderbufferStorage(depth, GL_DEPTH24_STENCIL8, kWidth, kHeight);
        gl.CreateRenderbuffers(1, &back);
        gl.NamedRenderbufferStorage(back, GL_RGBA8, kWidth, kHeight);
        gl.CreateFramebuffers(1, &backTarget);
        gl.NamedFramebufferRenderbuffer(backTarget, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, back);
        gl.NamedFramebufferRenderbuffer(backTarget, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    }
    ~RawSlots()
    {
        gl.DeleteFramebuffers(1, &backTarget);
        for (GLuint& t : textures)
            if (t)
                gl.DeleteTextures(1, &t);
        gl.DeleteRenderbuffers(1, &depth);
        gl.DeleteRenderbuffers(1, &back);
    }
    RawSlots(const RawSlots&) = delete;
    RawSlots& operator=(const RawSlots&) = delete;

    // A framebuffer drawing into `count` slots with the shared depth.
    GLuint Target(std::initializer_list<int> slots) const
    {
        GLuint framebuffer = 0;
        gl.CreateFramebuffers(1, &framebuffer);
        GLenum buffers[8];
        int i = 0;
        for (int slot : slots) {
            gl.NamedFramebufferTexture(framebuffer, GLenum(GL_COLOR_ATTACHMENT0 + i), textures[slot], 0);
            buffers[i] = GLenum(GL_COLOR_ATTACHMENT0 + i);
            ++i;
        }
        gl.NamedFramebufferDrawBuffers(framebuffer, i, buffers);
        gl.NamedFramebufferRenderbuffer(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        return framebuffer;
    }

    const RawGl& gl;
    GLuint textures[kCount] = {};
    GLuint depth = 0, back = 0, backTarget = 0;
};

// The plain-GL peer: the same vertices, shaders and constants drawn into
// two depth textures (4096 and 2048) and the six G-buffer slots.
class RawBoxes {
public:
    RawBoxes(const RawGl& gl, const RawSlots& slots, const std::vector<kzr_test::SceneVertex>& vertices)
        : gl(gl),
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
        gl.CreateBuffers(1, &m_pixelConstants);
        gl.NamedBufferData(m_pixelConstants, 80, nullptr, GL_DYNAMIC_DRAW);
        const int shadowSizes[2] = {4096, 2048};
        gl.CreateTextures(GL_TEXTURE_2D, 2, m_shadowMaps);
        gl.CreateFramebuffers(2, m_shadowTargets);
        for (int i = 0; i < 2; ++i) {
            gl.TextureStorage2D(m_shadowMaps[i], 1, GL_DEPTH_COMPONENT32F, shadowSizes[i], shadowSizes[i]);
            gl.NamedFramebufferTexture(m_shadowTargets[i], GL_DEPTH_ATTACHMENT, m_shadowMaps[i], 0);
        }
        m_gbufferTarget = slots.Target({0, 1, 8, 3, 4, 2});
    }

    ~RawBoxes()
    {
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.BindVertexArray(0);
        gl.DeleteFramebuffers(2, m_shadowTargets);
        gl.DeleteFramebuffers(1, &m_gbufferTarget);
        gl.DeleteTextures(2, m_shadowMaps);
        gl.DeleteBuffers(3, m_constants);
        gl.DeleteBuffers(1, &m_pixelConstants);
        gl.DeleteBuffers(1, &m_vertices);
        gl.DeleteVertexArrays(1, &m_layout);
    }

    // views[0], views[1]: the cascades' view and projection; views[2]: the
    // camera's. `pixel`: the surface shader's 80 bytes. `drawn`: the objects
    // each pass draws, as the scene's passes number them. The G-buffer was
    // cleared with the frame's other targets.
    void Frame(const Matrix4f (&views)[3][2], const float* pixel, const std::vector<kzr_test::SceneObject>& objects,
               const std::vector<int> (&drawn)[kzr_test::kScenePassCount], bool perObject)
    {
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

    GLuint ShadowMap(int i) const { return m_shadowMaps[i]; }

    const RawGl& gl;
    RawPipeline surfacePipeline, depthPipeline;

private:
    static constexpr float kOne = 1.0f;
    GLuint m_vertices = 0, m_layout = 0, m_constants[3] = {}, m_pixelConstants = 0;
    GLuint m_shadowMaps[2] = {}, m_shadowTargets[2] = {}, m_gbufferTarget = 0;
};

// What one post-effect pass of the peer reads and writes.
struct RawPass {
    int fx;
    std::vector<int> inputs;
    int output;
    std::size_t constantBytes; // 0: the constants were written at start-up (or none)
};

// The rest of the peer's frame in plain GL: the clears, the eight lamps
// (the sphere drawn additively into two slots, reading three), the eight
// post-effect passes (a quad each through the pass's own shaders, reading
// the slots ours reads, the shadow maps and the camera matrix texture) and
// the copy of the picture to the back buffer, with the constants, samplers
// and blend and depth states ours sets, and nothing of ours in between.
class RawPasses {
public:
    static constexpr int kLampCount = 8;

    RawPasses(const RawGl& gl, const RawSlots& slots, const std::vector<std::uint8_t>& sphere) : gl(gl), slots(slots)
    {
        std::string vertex, pixel;
        ReadBenchShader(u"DR_FX_VSH", vertex);
        for (const RawPass& pass : Passes()) {
            FindShaderSource(kDeferredFxPasses[pass.fx].pixelShader, pixel);
            m_fx[pass.fx] = std::make_unique<RawPipeline>(gl, vertex.c_str(), pixel.c_str());
            m_targets[pass.fx] = slots.Target({pass.output});
            gl.CreateBuffers(1, &m_fxVertex[pass.fx]);
            // The quad in pixels: identity world, the screen projection.
            float block[32] = {};
            block[0] = block[5] = block[10] = block[15] = 1.0f;
            block[16] = 2.0f / kWidth, block[21] = -2.0f / kHeight, block[26] = 1.0f;
            block[28] = -1.0f, block[29] = 1.0f, block[31] = 1.0f;
            gl.NamedBufferData(m_fxVertex[pass.fx], 128, block, GL_DYNAMIC_DRAW);
            const std::size_t bytes = kDeferredFxPasses[pass.fx].pixelConstantBytes;
            if (bytes) {
                gl.CreateBuffers(1, &m_fxPixel[pass.fx]);
                gl.NamedBufferData(m_fxPixel[pass.fx], GLsizeiptr(bytes), nullptr, GL_DYNAMIC_DRAW);
            }
        }
        float kernel[128];
        CXDeferredFx::BuildSampleKernel(kernel, &std::rand);
        gl.NamedBufferSubData(m_fxPixel[FX_SSAO], 0, sizeof kernel, kernel);

        std::string lightVertex, lightPixel, spriteVertex, spritePixel;
        ReadBenchShader(u"DR_LIGHTPT_VSH", lightVertex), ReadBenchShader(u"DR_LIGHTPT_PSH", lightPixel);
        ReadBenchShader(u"SPRITE_VSH", spriteVertex), ReadBenchShader(u"SPRITE_PSH", spritePixel);
        m_lamp = std::make_unique<RawPipeline>(gl, lightVertex.c_str(), lightPixel.c_str());
        m_sprite = std::make_unique<RawPipeline>(gl, spriteVertex.c_str(), spritePixel.c_str());
        m_lampTarget = slots.Target({1, 2});
        GLuint buffers[5];
        gl.CreateBuffers(5, buffers);
        m_lampVertex = buffers[0], m_lampPixel = buffers[1], m_spriteConstants = buffers[2];
        m_quadVertices = buffers[3], m_quadIndices = buffers[4];
        gl.NamedBufferData(m_lampVertex, 256, nullptr, GL_DYNAMIC_DRAW);
        gl.NamedBufferData(m_lampPixel, 80, nullptr, GL_DYNAMIC_DRAW);
        gl.NamedBufferData(m_spriteConstants, 144, nullptr, GL_DYNAMIC_DRAW);
        // The quads: position, colour, texture coordinate (36 bytes).
        const float quad[4][9] = {{0, 0, 0, 1, 1, 1, 1, 0, 0},
                                  {float(kWidth), 0, 0, 1, 1, 1, 1, 1, 0},
                                  {0, float(kHeight), 0, 1, 1, 1, 1, 0, 1},
                                  {float(kWidth), float(kHeight), 0, 1, 1, 1, 1, 1, 1}};
        gl.NamedBufferData(m_quadVertices, sizeof quad, quad, GL_DYNAMIC_DRAW);
        const std::uint32_t indices[6] = {0, 1, 2, 2, 1, 3};
        gl.NamedBufferData(m_quadIndices, sizeof indices, indices, GL_DYNAMIC_DRAW);
        gl.CreateVertexArrays(1, &m_quadLayout);
        const GLint sizes[3] = {3, 4, 2};
        const GLuint offsets[3] = {0, 12, 28};
        for (GLuint a = 0; a < 3; ++a) {
            gl.EnableVertexArrayAttrib(m_quadLayout, a);
            gl.VertexArrayAttribFormat(m_quadLayout, a, sizes[a], GL_FLOAT, GL_FALSE, offsets[a]);
            gl.VertexArrayAttribBinding(m_quadLayout, a, 0);
        }
        gl.VertexArrayVertexBuffer(m_quadLayout, 0, m_quadVertices, 0, 36);
        gl.VertexArrayElementBuffer(m_quadLayout, m_quadIndices);

        // The sphere of the packed model: a 16-byte header, 32-byte vertices
        // (position, normal, texture coordinate), 16-bit indices.
        std::uint32_t header[4];
        std::memcpy(header, sphere.data(), 16);
        const std::size_t vertexBytes = std::size_t(header[2]) * 32;
        m_sphereIndexCount = GLsizei(header[3]);
        gl.CreateBuffers(1, &m_sphereVertices);
        gl.NamedBufferData(m_sphereVertices, GLsizeiptr(vertexBytes), sphere.data() + 16, GL_STATIC_DRAW);
        gl.CreateBuffers(1, &m_sphereIndices);
        gl.NamedBufferData(m_sphereIndices, GLsizeiptr(m_sphereIndexCount) * 2, sphere.data() + 16 + vertexBytes,
                           GL_STATIC_DRAW);
        gl.CreateVertexArrays(1, &m_sphereLayout);
        for (GLuint a = 0; a < 3; ++a) {
            gl.EnableVertexArrayAttrib(m_sphereLayout, a);
            gl.VertexArrayAttribFormat(m_sphereLayout, a, a == 2 ? 2 : 3, GL_FLOAT, GL_FALSE, a * 12);
            gl.VertexArrayAttribBinding(m_sphereLayout, a, 0);
        }
        gl.VertexArrayVertexBuffer(m_sphereLayout, 0, m_sphereVertices, 0, 32);
        gl.VertexArrayElementBuffer(m_sphereLayout, m_sphereIndices);

        GLuint samplers[2];
        gl.CreateSamplers(2, samplers);
        m_pointSampler = samplers[0], m_shadowSampler = samplers[1];
        for (GLuint sampler : samplers) {
            gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        gl.SamplerParameteri(m_pointSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.SamplerParameteri(m_pointSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.SamplerParameteri(m_shadowSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.SamplerParameteri(m_shadowSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.CreateTextures(GL_TEXTURE_2D, 1, &m_camera);
        gl.TextureStorage2D(m_camera, 1, GL_RGBA8, 16, 1);
    }

    ~RawPasses()
    {
        for (GLuint& t : m_targets)
            if (t)
                gl.DeleteFramebuffers(1, &t);
        for (GLuint* list : {m_fxVertex, m_fxPixel})
            for (int i = 0; i < FX_CREATED_PASS_COUNT; ++i)
                if (list[i])
                    gl.DeleteBuffers(1, &list[i]);
        gl.DeleteFramebuffers(1, &m_lampTarget);
        for (GLuint& t : m_clearTargets)
            if (t)
                gl.DeleteFramebuffers(1, &t);
        const GLuint buffers[] = {m_lampVertex,  m_lampPixel,      m_spriteConstants, m_quadVertices,
                                  m_quadIndices, m_sphereVertices, m_sphereIndices};
        gl.DeleteBuffers(GLsizei(std::size(buffers)), buffers);
        gl.DeleteVertexArrays(1, &m_quadLayout);
        gl.DeleteVertexArrays(1, &m_sphereLayout);
        const GLuint samplers[] = {m_pointSampler, m_shadowSampler};
        gl.DeleteSamplers(2, samplers);
        gl.DeleteTextures(1, &m_camera);
    }

    // The passes ours runs, in its order.
    static const std::vector<RawPass>& Passes()
    {
        static const std::vector<RawPass> passes = {{FX_INTEGRATE_COLOUR, {1, 0, 2}, 13, 0},
                                                    {FX_SHADOW, {4, 3}, 21, 320},
                                                    {FX_SHADOW_APPLY, {13, 0, 3, 21}, 14, 32},
                                                    {FX_SSAO, {4, 3}, 22, 0},
                                                    {FX_SSAO_APPLY, {14, 22}, 16, 16},
                                                    {FX_REFLECTION, {16, 3, 4, 8}, 18, 48},
                                                    {FX_FOG, {18, 4}, 17, 48},
                                                    {FX_COPY, {17}, 15, 0}};
        return passes;
    }

    // The back buffer and the depth cleared, then the slots ours clears.
    void Clear()
    {
        static const float kZero[4] = {0, 0, 0, 0}, kBlack[4] = {0, 0, 0, 1}, kWhite[4] = {1, 1, 1, 0};
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, slots.backTarget);
        gl.Viewport(0, 0, kWidth, kHeight);
        gl.DepthMask(GL_TRUE);
        gl.ClearNamedFramebufferfi(slots.backTarget, GL_DEPTH_STENCIL, 0, 1.0f, 0);
        gl.ClearNamedFramebufferfv(slots.backTarget, GL_COLOR, 0, kBlack);
        if (!m_clearTargets[0])
            for (int i = 0; i < 10; ++i)
                m_clearTargets[i] = slots.Target({kClearedSlots[i]});
        for (int i = 0; i < 10; ++i)
            gl.ClearNamedFramebufferfv(m_clearTargets[i], GL_COLOR, 0, kClearedSlots[i] == 21 ? kWhite : kZero);
        gl.ClearNamedFramebufferfi(slots.backTarget, GL_DEPTH_STENCIL, 0, 1.0f, 0);
    }

    // The lamps, the passes and the copy to the back buffer. `view` and
    // `projection`: the camera's; `shadow`, `apply`, `ssao`, `reflection`,
    // `fog`: the passes' constants; `camera`: the 64 bytes of the camera
    // matrix texture.
    void Frame(const Matrix4f& view, const Matrix4f& projection, const float* shadow, const float* apply,
               const float* ssao, const float* reflection, const float* fog, const float* camera, const RawBoxes& boxes)
    {
        // Lamps: depth test without writes, added into the light slots.
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthMask(GL_FALSE);
        gl.DepthFunc(GL_LESS);
        gl.Enable(GL_CULL_FACE);
        gl.CullFace(GL_BACK);
        gl.FrontFace(GL_CW);
        for (GLuint i = 0; i < 2; ++i) {
            gl.Enablei(GL_BLEND, i);
            gl.BlendFuncSeparatei(i, GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
            gl.BlendEquationSeparatei(i, GL_FUNC_ADD, GL_FUNC_ADD);
        }
        gl.BindSampler(0, m_pointSampler);
        const int lampInputs[3] = {3, 8, 4};
        for (GLuint unit = 0; unit < 3; ++unit)
            gl.BindTextureUnit(unit, slots.textures[lampInputs[unit]]);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_lampTarget);
        gl.BindProgramPipeline(m_lamp->pipeline);
        gl.BindVertexArray(m_sphereLayout);
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, m_lampVertex);
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 16, m_lampPixel);
        for (int i = 0; i < kLampCount; ++i) {
            float block[64];
            Matrix4f world = MatrixScalingf({120, 120, 120});
            world.m[12] = float(i * 120 - 420), world.m[13] = 40, world.m[14] = float(i * 50 - 200);
            std::memcpy(block, world.m, 64);
            std::memcpy(block + 16, view.m, 64);
            std::memcpy(block + 32, projection.m, 64);
            std::memcpy(block + 48, world.m, 64);
            gl.NamedBufferSubData(m_lampVertex, 0, 256, block);
            const float pixel[20] = {world.m[12], 40, world.m[14], 0,    1,   0.8f, 0.5f, 0,   0.1f, 0.1f,
                                     0.1f,        0,  -1.0f / 100, 1.2f, 120, 1,    0,    600, 900,  0};
            gl.NamedBufferSubData(m_lampPixel, 0, 80, pixel);
            gl.DrawElements(GL_TRIANGLES, m_sphereIndexCount, GL_UNSIGNED_SHORT, nullptr);
        }
        for (GLuint unit = 0; unit < 3; ++unit)
            gl.BindTextureUnit(unit, 0);
        for (GLuint i = 0; i < 2; ++i)
            gl.Disablei(GL_BLEND, i);
        gl.Disable(GL_CULL_FACE);

        // Passes: no depth test, opaque.
        gl.Disable(GL_DEPTH_TEST);
        gl.BindVertexArray(m_quadLayout);
        gl.BindTextureUnit(2, boxes.ShadowMap(0));
        gl.BindTextureUnit(3, boxes.ShadowMap(1));
        gl.BindSampler(2, m_shadowSampler);
        gl.BindSampler(3, m_shadowSampler);
        gl.TextureSubImage2D(m_camera, 0, 0, 0, 16, 1, GL_RGBA, GL_UNSIGNED_BYTE, camera);
        for (const RawPass& pass : Passes()) {
            const float* constants = pass.fx == FX_SHADOW         ? shadow
                                     : pass.fx == FX_SHADOW_APPLY ? apply
                                     : pass.fx == FX_SSAO_APPLY   ? ssao
                                     : pass.fx == FX_REFLECTION   ? reflection
                                     : pass.fx == FX_FOG          ? fog
                                                                  : nullptr;
            if (constants)
                gl.NamedBufferSubData(m_fxPixel[pass.fx], 0, GLsizeiptr(pass.constantBytes), constants);
            GLuint unit = 0;
            for (int slot : pass.inputs)
                gl.BindTextureUnit(unit++, slots.textures[slot]);
            if (pass.fx == FX_REFLECTION)
                gl.BindTextureUnit(unit++, m_camera);
            gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_targets[pass.fx]);
            gl.BindProgramPipeline(m_fx[pass.fx]->pipeline);
            gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, m_fxVertex[pass.fx]);
            if (m_fxPixel[pass.fx])
                gl.BindBufferBase(GL_UNIFORM_BUFFER, 16, m_fxPixel[pass.fx]);
            gl.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
            for (GLuint u = 0; u < unit; ++u)
                gl.BindTextureUnit(u, 0);
        }

        // The picture to the back buffer through the sprite shaders.
        float sprite[36] = {};
        sprite[0] = sprite[5] = sprite[10] = sprite[15] = 1;
        sprite[16] = 2.0f / kWidth, sprite[21] = -2.0f / kHeight, sprite[26] = 1;
        sprite[28] = -1, sprite[29] = 1, sprite[31] = 1;
        gl.NamedBufferSubData(m_spriteConstants, 0, sizeof sprite, sprite);
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, m_spriteConstants);
        gl.BindProgramPipeline(m_sprite->pipeline);
        gl.BindSampler(0, m_pointSampler);
        gl.BindTextureUnit(0, slots.textures[15]);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, slots.backTarget);
        gl.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
        gl.BindTextureUnit(0, 0);
        gl.BindSampler(0, 0);
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthMask(GL_TRUE);
    }

private:
    static constexpr int kClearedSlots[10] = {0, 1, 2, 3, 8, 4, 6, 20, 21, 25};
    const RawGl& gl;
    const RawSlots& slots;
    std::unique_ptr<RawPipeline> m_fx[FX_CREATED_PASS_COUNT], m_lamp, m_sprite;
    GLuint m_targets[FX_CREATED_PASS_COUNT] = {}, m_fxVertex[FX_CREATED_PASS_COUNT] = {},
           m_fxPixel[FX_CREATED_PASS_COUNT] = {};
    GLuint m_clearTargets[10] = {};
    GLuint m_lampTarget = 0, m_lampVertex = 0, m_lampPixel = 0, m_spriteConstants = 0;
    GLuint m_quadVertices = 0, m_quadIndices = 0, m_quadLayout = 0;
    GLuint m_sphereVertices = 0, m_sphereIndices = 0, m_sphereLayout = 0;
    GLsizei m_sphereIndexCount = 0;
    GLuint m_pointSampler = 0, m_shadowSampler = 0, m_camera = 0;
};

class Bench {
public:
    // kind 0: the boxes drawn in runs of neighbours; 1: one draw per box;
    // 2: the ground alone (what the frame costs without the boxes).
    bool Init(int kind, std::string& error)
    {
        if (!MakeBenchDevice(kWidth, kHeight, surface, device, error))
            return false;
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
        rawGl = std::make_unique<RawGl>(*surface);
        rawSlots = std::make_unique<RawSlots>(*rawGl);
        raw = std::make_unique<RawBoxes>(*rawGl, *rawSlots, vertices);
        rawPasses = std::make_unique<RawPasses>(*rawGl, *rawSlots, sphere);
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
        const RawBindingsKept kept(*rawGl);
        rawPasses->Clear();
        raw->Frame(views, pixel, scene.Objects(), drawn, m_perObject);
        geometryDoneCpu = platform::ThreadCpuNanoseconds();
        FrameConstants c;
        MakeFrameConstants(c);
        const Matrix4f camera = MatrixMultiplyf(scene.View(), scene.Projection());
        rawPasses->Frame(scene.View(), scene.Projection(), c.shadow, c.apply, c.strength, c.reflection, c.fog, camera.m,
                         *raw);
    }

    // The passes' constants of a frame, as both sides write them.
    struct FrameConstants {
        float shadow[80] = {};
        float apply[8] = {};
        float strength[4] = {1, 0, 0, 0};
        float reflection[12] = {0, 600, 900, 1, 0.6f, 0.7f, 0.9f, 1, 0.3f, 0.3f, 0.25f, 1};
        float fog[12] = {0, 600, 900, 800, 0.8f, 0.85f, 0.9f, 2500, 1, 0, 0, 0};
    };
    void MakeFrameConstants(FrameConstants& c) const
    {
        const Vec3f sun = kzr_test::Normalised(light.direction);
        for (int i = 0; i < 2; ++i) {
            std::memcpy(c.shadow + 32 * i, renderer->GetCascadeView(i).m, 64);
            std::memcpy(c.shadow + 32 * i + 16, renderer->GetCascadeProjection(i).m, 64);
        }
        c.shadow[64] = sun.x, c.shadow[65] = sun.y, c.shadow[66] = sun.z, c.shadow[67] = 0.5f;
        const float apply[8] = {sun.x, sun.y, sun.z, 1, light.colour.x, light.colour.y, light.colour.z, 0};
        std::memcpy(c.apply, apply, sizeof apply);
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
        CXDeferredLight& lamps = renderer->Light();
        lamps.SetKind(0);
        lamps.Begin(kWidth, kHeight);
        lamps.SetCamera(scene.Eye(), scene.Target(), scene.Up(), 60, 1.0f, 1000.0f);
        for (int i = 0; i < 8; ++i)
            lamps.DrawPointLight({0, 0, 0}, {0, 600, 900}, {double(i * 120 - 420), 40, double(i * 50 - 200)}, 120,
                                 {1, 0.8f, 0.5f}, {0.1f, 0.1f, 0.1f});
        lamps.End();
        // Passes.
        FrameConstants c;
        MakeFrameConstants(c);
        device->SetDepthState(4);
        Run(FX_INTEGRATE_COLOUR, {1, 0, 2}, {13});
        renderer->Fx().SetPassConstants(FX_SHADOW, c.shadow);
        renderer->BindShadowMap(0, 2);
        renderer->BindShadowMap(1, 3);
        Run(FX_SHADOW, {4, 3}, {21});
        renderer->Fx().SetPassConstants(FX_SHADOW_APPLY, c.apply);
        Run(FX_SHADOW_APPLY, {13, 0, 3, 21}, {14});
        Run(FX_SSAO, {4, 3}, {22});
        renderer->Fx().SetPassConstants(FX_SSAO_APPLY, c.strength);
        Run(FX_SSAO_APPLY, {14, 22}, {16});
        renderer->Fx().SetPassConstants(FX_REFLECTION, c.reflection);
        camera.Set(MatrixMultiplyf(scene.View(), scene.Projection()).m);
        renderer->Fx().SetPassIo(FX_REFLECTION, kReflectionInputs, 4, &kReflectionOutput, 1);
        renderer->Fx().AddPassTexture(FX_REFLECTION, camera.Get());
        renderer->Fx().RunPass(FX_REFLECTION, float(kWidth), float(kHeight));
        renderer->Fx().SetPassConstants(FX_FOG, c.fog);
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
        rawPasses.reset();
        raw.reset();
        rawSlots.reset();
        rawGl.reset();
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
    std::unique_ptr<RawGl> rawGl;
    std::unique_ptr<RawSlots> rawSlots;
    std::unique_ptr<RawBoxes> raw;
    std::unique_ptr<RawPasses> rawPasses;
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
    // Two warm-up rounds (shader variants and buffer set-up). After a
    // peer's frame our layer puts back the GL state it keeps track of
    // (outside the timed frames).
    auto peer = [&](bool everything) {
        const Bench::FrameTimes times = bench.Time([&] { bench.PeerFrame(everything); });
        bench.device->GetGpu()->RestoreState();
        return times;
    };
    for (int round = 0; round < 2; ++round) {
        bench.Time([&] { bench.DeferredFrame(); });
        peer(false);
        peer(true);
    }
    std::vector<double> cpu, culling, geometry, passes, wall, finish, rawCpu, rawGeometry, rawPasses, rawFinish, allCpu,
        allFinish, ratio, geometryRatio, passesRatio;
    for (auto _ : state) {
        const Bench::FrameTimes deferred = bench.Time([&] { bench.DeferredFrame(); });
        const Bench::FrameTimes plain = peer(false);
        const Bench::FrameTimes all = peer(true);
        cpu.push_back(deferred.submitCpu);
        geometry.push_back(deferred.geometryCpu);
        culling.push_back(deferred.cullCpu);
        passes.push_back(deferred.submitCpu - deferred.geometryCpu);
        wall.push_back(deferred.submitWall);
        finish.push_back(deferred.finish);
        rawCpu.push_back(plain.submitCpu);
        rawGeometry.push_back(plain.geometryCpu);
        rawPasses.push_back(plain.submitCpu - plain.geometryCpu);
        rawFinish.push_back(plain.finish);
        allCpu.push_back(all.submitCpu);
        allFinish.push_back(all.finish);
        ratio.push_back(deferred.submitCpu / plain.submitCpu);
        geometryRatio.push_back(deferred.geometryCpu / plain.geometryCpu);
        passesRatio.push_back((deferred.submitCpu - deferred.geometryCpu) / (plain.submitCpu - plain.geometryCpu));
    }
    const Stats c = Summary(cpu), g = Summary(geometry), p = Summary(passes), w = Summary(wall), f = Summary(finish);
    const Stats rc = Summary(rawCpu), rg = Summary(rawGeometry), rp = Summary(rawPasses), rf = Summary(rawFinish);
    const Stats ac = Summary(allCpu), af = Summary(allFinish);
    const Stats r = Summary(ratio), gr = Summary(geometryRatio), pr = Summary(passesRatio), cu = Summary(culling);
    state.counters["submit_cpu_ms"] = c.median;
    state.counters["geometry_cpu_ms"] = g.median;
    state.counters["raw_gl_cpu_ms"] = rc.median;
    state.counters["ratio"] = r.median;
    state.counters["finish_ms"] = f.median;
    const std::size_t objects = bench.scene.Objects().size();
    std::printf("%s (min/median/max, ms):\n"
                "  objects drawn of %zu: cascade 0 %zu, cascade 1 %zu, G-buffer %zu; culling them %.2f/%.2f/%.2f\n"
                "  deferred: submit CPU %.2f/%.2f/%.2f (culling and geometry %.2f/%.2f/%.2f, lights and passes "
                "%.2f/%.2f/%.2f), submit wall %.1f/%.1f/%.1f, GPU finish %.1f/%.1f/%.1f\n"
                "  plain GL, the same passes and draws: submit CPU %.2f/%.2f/%.2f (geometry %.2f/%.2f/%.2f, lights "
                "and passes %.2f/%.2f/%.2f), GPU finish %.1f/%.1f/%.1f\n"
                "  plain GL, every object in every pass: submit CPU %.2f/%.2f/%.2f, GPU finish %.1f/%.1f/%.1f\n"
                "  ratio ours/plain GL, submit CPU: frame %.2f/%.2f/%.2f, geometry %.2f/%.2f/%.2f, lights and "
                "passes %.2f/%.2f/%.2f\n",
                kKindNames[state.range(0)], objects, bench.scene.Drawn(0).size(), bench.scene.Drawn(1).size(),
                bench.scene.Drawn(kzr_test::kScenePassGBuffer).size(), cu.min, cu.median, cu.max, c.min, c.median,
                c.max, g.min, g.median, g.max, p.min, p.median, p.max, w.min, w.median, w.max, f.min, f.median, f.max,
                rc.min, rc.median, rc.max, rg.min, rg.median, rg.max, rp.min, rp.median, rp.max, rf.min, rf.median,
                rf.max, ac.min, ac.median, ac.max, af.min, af.median, af.max, r.min, r.median, r.max, gr.min, gr.median,
                gr.max, pr.min, pr.median, pr.max);
}

} // namespace

BENCHMARK(BM_DeferredFrameBesidePlainGl)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(12);
