// One primitive of 100,000 2D lines drawn per frame, through the render
// layer (CXDevice, CXShader, CXPrimitive) and through plain GL calls doing the
// same work, on the same headless llvmpipe context in the same run (each
// run makes its own objects, so neither side inherits the other's). Each
// frame clears, draws and waits for the GPU, so a frame's time covers the
// driver's rasterisation too; the process CPU time includes llvmpipe's
// worker threads.
#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gpu_device.h"
#include "platform/gpu_surface.h"
#include "platform/utf.h"
#include "render/device.h"
#include "render/primitive.h"
#include "render/shader.h"
#include "render/shader_source.h"

namespace {

constexpr int kSize = 256;
constexpr int kLines = 100000;

struct LineVertex {
    float x, y, z, r, g, b, a;
};

bool ReadShader(const std::u16string& name, std::string& text)
{
    std::ifstream in(std::string(KZR_SOURCE_DIR) + "/resources/shaders/" + platform::Utf16ToUtf8(name) + ".glsl");
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return in.good() || !text.empty();
}

std::vector<LineVertex> MakeLines()
{
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> position(0.0f, float(kSize));
    std::uniform_real_distribution<float> colour(0.0f, 1.0f);
    std::vector<LineVertex> v;
    v.reserve(2 * kLines);
    for (int i = 0; i < 2 * kLines; ++i)
        v.push_back({position(random), position(random), 0.5f, colour(random), colour(random), colour(random), 1.0f});
    return v;
}

void LineConstants(float block[44])
{
    std::memset(block, 0, 44 * sizeof(float));
    block[0] = block[5] = block[10] = block[15] = 1.0f;
    float* p = block + 16;
    p[0] = 2.0f / kSize;
    p[5] = -2.0f / kSize;
    p[10] = 1.0f;
    p[12] = -1.0f;
    p[13] = 1.0f;
    p[15] = 1.0f;
    block[43] = 0.5f;
}

struct Context {
    std::unique_ptr<platform::HeadlessGpuSurface> surface;
    std::vector<LineVertex> lines = MakeLines();
};

Context& Shared()
{
    static Context context = [] {
        Context c;
        std::string error;
        c.surface = platform::HeadlessGpuSurface::Create(kSize, kSize, 96.0f, &error);
        if (!c.surface) {
            std::fprintf(stderr, "no headless GL: %s\n", error.c_str());
            std::exit(1);
        }
        SetShaderSourceLookup(&ReadShader);
        return c;
    }();
    return context;
}

void BM_LinesThroughRenderLayer(benchmark::State& state)
{
    Context& c = Shared();
    CXDevice device;
    if (device.Create(c.surface.get(), false) != S_OK || device.CreateDepthAndStates() != S_OK) {
        state.SkipWithError("no render device");
        return;
    }
    CXShader shader;
    shader.Init(&device, 1);
    if (shader.CompileNamed(u"LINEFIT_VSH", u"LINE_PSH") != S_OK) {
        state.SkipWithError("shader");
        return;
    }
    const int flags[] = {0x1, 0x20};
    shader.CreateInputLayout(flags, 2);
    shader.AddConstantBuffer(1, kConstantStageVertex, 176);
    float block[44];
    LineConstants(block);
    CXPrimitive lines;
    lines.SetTopology(kTopologyLineList);
    lines.SetVertexFormat(flags, 2);
    lines.CreateVertexData(&device, sizeof(LineVertex), 2 * kLines, c.lines.data());
    for (auto _ : state) {
        device.BeginFrame();
        device.SetDepthState(4);
        shader.UpdateConstants(1, block);
        shader.Apply();
        lines.Bind();
        lines.Draw();
        device.GetGpu()->Finish();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

template <typename T>
T Proc(platform::GpuSurface& gpu, const char* name)
{
    return reinterpret_cast<T>(gpu.GetProcAddress(name));
}

GLuint CompileRaw(platform::GpuSurface& gpu, GLenum stage, const std::u16string& name, const char* entry)
{
    std::string text;
    ReadShader(name, text);
    const std::size_t eol = text.find('\n') + 1;
    text.insert(eol, std::string("#define ") + entry + " main\n");
    const char* sources[] = {text.c_str()};
    return Proc<PFNGLCREATESHADERPROGRAMVPROC>(gpu, "glCreateShaderProgramv")(stage, 1, sources);
}

void BM_LinesThroughRawGl(benchmark::State& state)
{
    Context& c = Shared();
    platform::HeadlessGpuSurface& gpu = *c.surface;
    gpu.MakeCurrent();
    auto glCreateBuffers = Proc<PFNGLCREATEBUFFERSPROC>(gpu, "glCreateBuffers");
    auto glNamedBufferData = Proc<PFNGLNAMEDBUFFERDATAPROC>(gpu, "glNamedBufferData");
    auto glNamedBufferSubData = Proc<PFNGLNAMEDBUFFERSUBDATAPROC>(gpu, "glNamedBufferSubData");
    auto glCreateVertexArrays = Proc<PFNGLCREATEVERTEXARRAYSPROC>(gpu, "glCreateVertexArrays");
    auto glEnableVertexArrayAttrib = Proc<PFNGLENABLEVERTEXARRAYATTRIBPROC>(gpu, "glEnableVertexArrayAttrib");
    auto glVertexArrayAttribFormat = Proc<PFNGLVERTEXARRAYATTRIBFORMATPROC>(gpu, "glVertexArrayAttribFormat");
    auto glVertexArrayAttribBinding = Proc<PFNGLVERTEXARRAYATTRIBBINDINGPROC>(gpu, "glVertexArrayAttribBinding");
    auto glVertexArrayVertexBuffer = Proc<PFNGLVERTEXARRAYVERTEXBUFFERPROC>(gpu, "glVertexArrayVertexBuffer");
    auto glCreateProgramPipelines = Proc<PFNGLCREATEPROGRAMPIPELINESPROC>(gpu, "glCreateProgramPipelines");
    auto glUseProgramStages = Proc<PFNGLUSEPROGRAMSTAGESPROC>(gpu, "glUseProgramStages");
    auto glBindProgramPipeline = Proc<PFNGLBINDPROGRAMPIPELINEPROC>(gpu, "glBindProgramPipeline");
    auto glBindVertexArray = Proc<PFNGLBINDVERTEXARRAYPROC>(gpu, "glBindVertexArray");
    auto glBindBufferBase = Proc<PFNGLBINDBUFFERBASEPROC>(gpu, "glBindBufferBase");
    auto glBindFramebuffer = Proc<PFNGLBINDFRAMEBUFFERPROC>(gpu, "glBindFramebuffer");
    auto glCreateFramebuffers = Proc<PFNGLCREATEFRAMEBUFFERSPROC>(gpu, "glCreateFramebuffers");
    auto glCreateRenderbuffers = Proc<PFNGLCREATERENDERBUFFERSPROC>(gpu, "glCreateRenderbuffers");
    auto glNamedRenderbufferStorage = Proc<PFNGLNAMEDRENDERBUFFERSTORAGEPROC>(gpu, "glNamedRenderbufferStorage");
    auto glNamedFramebufferRenderbuffer =
        Proc<PFNGLNAMEDFRAMEBUFFERRENDERBUFFERPROC>(gpu, "glNamedFramebufferRenderbuffer");
    auto glClearNamedFramebufferfv = Proc<PFNGLCLEARNAMEDFRAMEBUFFERFVPROC>(gpu, "glClearNamedFramebufferfv");
    auto glClearNamedFramebufferfi = Proc<PFNGLCLEARNAMEDFRAMEBUFFERFIPROC>(gpu, "glClearNamedFramebufferfi");
    auto glDisable = Proc<PFNGLDISABLEPROC>(gpu, "glDisable");
    auto glEnable = Proc<PFNGLENABLEPROC>(gpu, "glEnable");
    auto glDepthMask = Proc<PFNGLDEPTHMASKPROC>(gpu, "glDepthMask");
    auto glViewport = Proc<PFNGLVIEWPORTPROC>(gpu, "glViewport");
    auto glDrawArrays = Proc<PFNGLDRAWARRAYSPROC>(gpu, "glDrawArrays");
    auto glFinish = Proc<PFNGLFINISHPROC>(gpu, "glFinish");
    auto glClipControl = Proc<PFNGLCLIPCONTROLPROC>(gpu, "glClipControl");
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);

    GLuint framebuffer = 0, colour = 0, depth = 0;
    glCreateFramebuffers(1, &framebuffer);
    glCreateRenderbuffers(1, &colour);
    glCreateRenderbuffers(1, &depth);
    glNamedRenderbufferStorage(colour, GL_RGBA8, kSize, kSize);
    glNamedRenderbufferStorage(depth, GL_DEPTH24_STENCIL8, kSize, kSize);
    glNamedFramebufferRenderbuffer(framebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glNamedFramebufferRenderbuffer(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);

    const GLuint vertex = CompileRaw(gpu, GL_VERTEX_SHADER, u"LINEFIT_VSH", "vs_main");
    const GLuint pixel = CompileRaw(gpu, GL_FRAGMENT_SHADER, u"LINE_PSH", "ps_main");
    GLuint pipeline = 0;
    glCreateProgramPipelines(1, &pipeline);
    glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vertex);
    glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, pixel);

    GLuint vertices = 0, constants = 0, vao = 0;
    glCreateBuffers(1, &vertices);
    glNamedBufferData(vertices, GLsizeiptr(c.lines.size() * sizeof(LineVertex)), c.lines.data(), GL_DYNAMIC_DRAW);
    float block[44];
    LineConstants(block);
    glCreateBuffers(1, &constants);
    glNamedBufferData(constants, sizeof block, nullptr, GL_DYNAMIC_DRAW);
    glCreateVertexArrays(1, &vao);
    glEnableVertexArrayAttrib(vao, 0);
    glEnableVertexArrayAttrib(vao, 1);
    glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribFormat(vao, 1, 4, GL_FLOAT, GL_FALSE, 12);
    glVertexArrayAttribBinding(vao, 0, 0);
    glVertexArrayAttribBinding(vao, 1, 0);
    glVertexArrayVertexBuffer(vao, 0, vertices, 0, sizeof(LineVertex));

    const float black[4] = {0, 0, 0, 1};
    for (auto _ : state) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kSize, kSize);
        glClearNamedFramebufferfi(framebuffer, GL_DEPTH_STENCIL, 0, 1.0f, 0);
        glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, black);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        // The layer's depth preset 4 and rasterizer preset 0, as plain calls.
        glEnable(GL_CULL_FACE);
        glDepthMask(GL_FALSE);
        glNamedBufferSubData(constants, 0, sizeof block, block);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, constants);
        glBindProgramPipeline(pipeline);
        glBindVertexArray(vao);
        glDrawArrays(GL_LINES, 0, 2 * kLines);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

}  // namespace

BENCHMARK(BM_LinesThroughRawGl)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2.0);
BENCHMARK(BM_LinesThroughRenderLayer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2.0);
BENCHMARK(BM_LinesThroughRawGl)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2.0);
BENCHMARK(BM_LinesThroughRenderLayer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2.0);
