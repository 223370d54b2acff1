// 100,000 2D lines filled and drawn every frame: through the line batch and
// its shader state (CXLine2D::Clear, AddLine, Commit, Draw with
// CXLine2DShader) and through plain GL calls doing the same work (the same
// vertices written into an array, a buffer update, a draw), on one headless
// llvmpipe context in the same run, interleaved. Each frame clears, draws and
// waits for the GPU; process CPU time includes llvmpipe's worker threads. The
// lines are a few pixels long, so the rasteriser does not drown the CPU work
// of filling and uploading them.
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
#include "render/line2d.h"
#include "render/shader_source.h"

namespace {

constexpr int kSize = 256;
constexpr int kLines = 100000;

struct LineEnds {
    float x1, y1, x2, y2;
    Line2DColour colour;
};

bool ReadShader(const std::u16string& name, std::string& text)
{
    std::ifstream in(std::string(KZR_SOURCE_DIR) + "/resources/shaders/" + platform::Utf16ToUtf8(name) + ".glsl");
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return !text.empty();
}

std::vector<LineEnds> MakeLines()
{
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> position(0.0f, float(kSize));
    std::uniform_real_distribution<float> step(-3.0f, 3.0f);
    std::uniform_real_distribution<float> colour(0.0f, 1.0f);
    std::vector<LineEnds> lines;
    lines.reserve(kLines);
    for (int i = 0; i < kLines; ++i) {
        const float x = position(random), y = position(random);
        lines.push_back({x, y, x + step(random), y + step(random),
                         {colour(random), colour(random), colour(random), 1.0f}});
    }
    return lines;
}

// Pixels the lines coloured (both sides must draw the same picture).
int LitPixels(const std::vector<std::uint8_t>& rgba)
{
    int lit = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        lit += (rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0;
    return lit;
}

struct Context {
    std::unique_ptr<platform::HeadlessGpuSurface> surface;
    std::vector<LineEnds> lines = MakeLines();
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

void BM_Line2DBatch(benchmark::State& state)
{
    Context& c = Shared();
    CXDevice device;
    if (device.Create(c.surface.get(), false) != S_OK || device.CreateDepthAndStates() != S_OK) {
        state.SkipWithError("no render device");
        return;
    }
    std::string vs, ps;
    ReadShader(u"LINEFIT_VSH", vs);
    ReadShader(u"LINE_PSH", ps);
    CXLine2DShader shader;
    if (shader.Init(&device, vs.data(), vs.size(), ps.data(), ps.size()) != S_OK) {
        state.SkipWithError("shader");
        return;
    }
    CXLine2D batch;
    batch.Create(&device, kLines);
    const platform::RECT view{0, 0, kSize, kSize};
    for (auto _ : state) {
        device.BeginFrame();
        device.SetDepthState(4);
        batch.Clear();
        for (const LineEnds& l : c.lines)
            batch.AddLine({l.x1, l.y1}, {l.x2, l.y2}, l.colour, l.colour);
        shader.SetViewSize(view);
        batch.Commit();
        batch.Draw();
        device.GetGpu()->Finish();
    }
    const auto pixels = device.GetGpu()->ReadPixels(device.GetBackBuffer(), 0, 0, kSize, kSize);
    state.counters["lit_pixels"] = LitPixels(pixels);
    batch.Release();
    shader.Release();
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

void BM_Line2DRawGl(benchmark::State& state)
{
    Context& c = Shared();
    platform::HeadlessGpuSurface& gpu = *c.surface;
    gpu.MakeCurrent();
    auto glCreateBuffers = Proc<PFNGLCREATEBUFFERSPROC>(gpu, "glCreateBuffers");
    auto glDeleteBuffers = Proc<PFNGLDELETEBUFFERSPROC>(gpu, "glDeleteBuffers");
    auto glNamedBufferData = Proc<PFNGLNAMEDBUFFERDATAPROC>(gpu, "glNamedBufferData");
    auto glNamedBufferSubData = Proc<PFNGLNAMEDBUFFERSUBDATAPROC>(gpu, "glNamedBufferSubData");
    auto glCreateVertexArrays = Proc<PFNGLCREATEVERTEXARRAYSPROC>(gpu, "glCreateVertexArrays");
    auto glDeleteVertexArrays = Proc<PFNGLDELETEVERTEXARRAYSPROC>(gpu, "glDeleteVertexArrays");
    auto glEnableVertexArrayAttrib = Proc<PFNGLENABLEVERTEXARRAYATTRIBPROC>(gpu, "glEnableVertexArrayAttrib");
    auto glVertexArrayAttribFormat = Proc<PFNGLVERTEXARRAYATTRIBFORMATPROC>(gpu, "glVertexArrayAttribFormat");
    auto glVertexArrayAttribBinding = Proc<PFNGLVERTEXARRAYATTRIBBINDINGPROC>(gpu, "glVertexArrayAttribBinding");
    auto glVertexArrayVertexBuffer = Proc<PFNGLVERTEXARRAYVERTEXBUFFERPROC>(gpu, "glVertexArrayVertexBuffer");
    auto glCreateProgramPipelines = Proc<PFNGLCREATEPROGRAMPIPELINESPROC>(gpu, "glCreateProgramPipelines");
    auto glDeleteProgramPipelines = Proc<PFNGLDELETEPROGRAMPIPELINESPROC>(gpu, "glDeleteProgramPipelines");
    auto glDeleteProgram = Proc<PFNGLDELETEPROGRAMPROC>(gpu, "glDeleteProgram");
    auto glUseProgramStages = Proc<PFNGLUSEPROGRAMSTAGESPROC>(gpu, "glUseProgramStages");
    auto glBindProgramPipeline = Proc<PFNGLBINDPROGRAMPIPELINEPROC>(gpu, "glBindProgramPipeline");
    auto glBindVertexArray = Proc<PFNGLBINDVERTEXARRAYPROC>(gpu, "glBindVertexArray");
    auto glBindBufferBase = Proc<PFNGLBINDBUFFERBASEPROC>(gpu, "glBindBufferBase");
    auto glBindFramebuffer = Proc<PFNGLBINDFRAMEBUFFERPROC>(gpu, "glBindFramebuffer");
    auto glCreateFramebuffers = Proc<PFNGLCREATEFRAMEBUFFERSPROC>(gpu, "glCreateFramebuffers");
    auto glDeleteFramebuffers = Proc<PFNGLDELETEFRAMEBUFFERSPROC>(gpu, "glDeleteFramebuffers");
    auto glCreateRenderbuffers = Proc<PFNGLCREATERENDERBUFFERSPROC>(gpu, "glCreateRenderbuffers");
    auto glDeleteRenderbuffers = Proc<PFNGLDELETERENDERBUFFERSPROC>(gpu, "glDeleteRenderbuffers");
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

    std::vector<Line2DVertex> vertices(2 * kLines);
    GLuint buffer = 0, constants = 0, vao = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferData(buffer, GLsizeiptr(vertices.size() * sizeof(Line2DVertex)), nullptr, GL_DYNAMIC_DRAW);
    float block[44] = {};
    block[0] = block[5] = block[10] = block[15] = 1.0f;
    ScreenProjection2D(block + 16, kSize, kSize, 1.0f, 1.0f);
    block[35] = 0.0f;
    block[43] = 0.5f;
    glCreateBuffers(1, &constants);
    glNamedBufferData(constants, sizeof block, nullptr, GL_DYNAMIC_DRAW);
    glCreateVertexArrays(1, &vao);
    glEnableVertexArrayAttrib(vao, 0);
    glEnableVertexArrayAttrib(vao, 1);
    glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribFormat(vao, 1, 4, GL_FLOAT, GL_FALSE, 12);
    glVertexArrayAttribBinding(vao, 0, 0);
    glVertexArrayAttribBinding(vao, 1, 0);
    glVertexArrayVertexBuffer(vao, 0, buffer, 0, sizeof(Line2DVertex));

    const float black[4] = {0, 0, 0, 1};
    for (auto _ : state) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kSize, kSize);
        glClearNamedFramebufferfi(framebuffer, GL_DEPTH_STENCIL, 0, 1.0f, 0);
        glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, black);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
        glDepthMask(GL_FALSE);
        Line2DVertex* v = vertices.data();
        for (const LineEnds& l : c.lines) {
            const Line2DColour& k = l.colour;
            *v++ = {l.x1, l.y1, 0.5f, k.r, k.g, k.b, k.a};
            *v++ = {l.x2, l.y2, 0.5f, k.r, k.g, k.b, k.a};
        }
        glNamedBufferSubData(buffer, 0, GLsizeiptr(vertices.size() * sizeof(Line2DVertex)), vertices.data());
        glNamedBufferSubData(constants, 0, sizeof block, block);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, constants);
        glBindProgramPipeline(pipeline);
        glBindVertexArray(vao);
        glDrawArrays(GL_LINES, 0, 2 * kLines);
        glFinish();
    }
    {
        auto glReadPixels = Proc<PFNGLREADPIXELSPROC>(gpu, "glReadPixels");
        std::vector<std::uint8_t> pixels(std::size_t(kSize) * kSize * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        state.counters["lit_pixels"] = LitPixels(pixels);
    }
    glBindVertexArray(0);
    glBindProgramPipeline(0);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &buffer);
    glDeleteBuffers(1, &constants);
    glDeleteProgramPipelines(1, &pipeline);
    glDeleteProgram(vertex);
    glDeleteProgram(pixel);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &colour);
    glDeleteRenderbuffers(1, &depth);
    state.SetItemsProcessed(state.iterations() * kLines);
}

}  // namespace

// Interleaved pairs: the ratio of each pair is one sample.
BENCHMARK(BM_Line2DRawGl)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_Line2DBatch)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_Line2DRawGl)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_Line2DBatch)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_Line2DRawGl)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_Line2DBatch)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_Line2DRawGl)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_Line2DBatch)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_Line2DRawGl)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_Line2DBatch)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);
