// One primitive of 100,000 2D lines drawn per frame, through the render
// layer (CXDevice, CXShader, CXPrimitive) and through plain GL calls doing the
// same work, on the same headless llvmpipe context in the same run (each
// run makes its own objects, so neither side inherits the other's). Each
// frame clears, draws and waits for the GPU, so a frame's time covers the
// driver's rasterisation too; the process CPU time includes llvmpipe's
// worker threads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/raw_gl.h"
#include "platform/encoding/utf.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "render/device.h"
#include "render/primitive.h"
#include "render/shader.h"
#include "render/shader_source.h"

namespace {

// The random positions span this range and LineConstants scales by it, so the vertices stay within
// the target.
constexpr int kSize = 256;
constexpr int kLines = 100000;

// Seven packed floats, 28 bytes: position at byte 0 and colour at byte 12. The raw attribute
// formats and the flags given to the render layer both have to describe this layout.
struct LineVertex {
    float x, y, z, r, g, b, a;
};

// Two consecutive vertices form one line. The ends are independent points in a 256 pixel square,
// so a line averages about 133 pixels and rasterisation takes a real share of the frame.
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

// Fills the 176-byte constant block that both benchmarks upload, so the two sides get identical
// transforms.
void LineConstants(float block[44])
{
    // An array parameter is really a pointer, so sizeof block would give the pointer's size here;
    // the byte count has to be spelled out.
    std::memset(block, 0, 44 * sizeof(float));
    block[0] = block[5] = block[10] = block[15] = 1.0f;
    // The second matrix turns pixels into clip coordinates. With a size of 256, x = 0 gives -1, x
    // = 128 gives 0 and x = 256 gives 1; y is negated, so y = 0 lands at 1, the top edge.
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

// The first call creates the surface, the lines and the shader lookup, and later runs reuse them.
// It exits the process if there is no surface.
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
        SetShaderSourceLookup(&ReadBenchShader);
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
    // Compiles by name, so the lookup registered in Shared has to be in place first.
    if (shader.CompileNamed(u"LINEFIT_VSH", u"LINE_PSH") != S_OK) {
        state.SkipWithError("shader");
        return;
    }
    // One flag array serves both the shader's input layout and the primitive's vertex format; the
    // two must agree or the shader would read the wrong fields.
    const int flags[] = {0x1, 0x20};
    shader.CreateInputLayout(flags, 2);
    // 176 bytes is the size of the 44-float block passed to UpdateConstants.
    shader.AddConstantBuffer(1, kConstantStageVertex, 176);
    float block[44];
    LineConstants(block);
    CXPrimitive lines;
    lines.SetTopology(kTopologyLineList);
    lines.SetVertexFormat(flags, 2);
    // The vertices are supplied once, before timing, so a frame pays for state, constants and the
    // draw but not for geometry upload.
    lines.CreateVertexData(&device, sizeof(LineVertex), 2 * kLines, c.lines.data());
    for (auto _ : state) {
        device.BeginFrame();
        device.SetDepthState(4);
        // Constants are updated and the shader applied before the primitive is bound and drawn.
        shader.UpdateConstants(1, block);
        shader.Apply();
        lines.Bind();
        lines.Draw();
        // Without this wait an iteration would end at submission and leave its rasterisation to a
        // later one.
        device.GetGpu()->Finish();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_LinesThroughRawGl(benchmark::State& state)
{
    Context& c = Shared();
    const RawGl gl(*c.surface);
    const RawTarget target(gl, kSize, kSize);
    const RawPipeline program(gl, u"LINEFIT_VSH", u"LINE_PSH");

    GLuint vertices = 0, constants = 0, vao = 0;
    gl.CreateBuffers(1, &vertices);
    // The geometry goes up here once, matching CreateVertexData on the other side.
    gl.NamedBufferData(vertices, GLsizeiptr(c.lines.size() * sizeof(LineVertex)), c.lines.data(), GL_DYNAMIC_DRAW);
    float block[44];
    LineConstants(block);
    gl.CreateBuffers(1, &constants);
    gl.NamedBufferData(constants, sizeof block, nullptr, GL_DYNAMIC_DRAW);
    gl.CreateVertexArrays(1, &vao);
    gl.EnableVertexArrayAttrib(vao, 0);
    gl.EnableVertexArrayAttrib(vao, 1);
    // Bytes 0 and 12 are the offsets of x and r in LineVertex.
    gl.VertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
    gl.VertexArrayAttribFormat(vao, 1, 4, GL_FLOAT, GL_FALSE, 12);
    gl.VertexArrayAttribBinding(vao, 0, 0);
    gl.VertexArrayAttribBinding(vao, 1, 0);
    gl.VertexArrayVertexBuffer(vao, 0, vertices, 0, sizeof(LineVertex));

    for (auto _ : state) {
        target.BindAndClear();
        gl.Disable(GL_DEPTH_TEST);
        gl.Disable(GL_BLEND);
        // The layer's depth preset 4 and rasterizer preset 0, as plain calls.
        gl.Enable(GL_CULL_FACE);
        gl.DepthMask(GL_FALSE);
        // The block never changes, yet it is uploaded every frame as the counterpart of
        // UpdateConstants in the other loop.
        gl.NamedBufferSubData(constants, 0, sizeof block, block);
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, constants);
        gl.BindProgramPipeline(program.pipeline);
        gl.BindVertexArray(vao);
        // Counts vertices, two per line.
        gl.DrawArrays(GL_LINES, 0, 2 * kLines);
        gl.Finish();
    }
    // Unbound before deletion, so the shared context is not left with this run's array current.
    gl.BindVertexArray(0);
    gl.DeleteVertexArrays(1, &vao);
    gl.DeleteBuffers(1, &vertices);
    gl.DeleteBuffers(1, &constants);
    state.SetItemsProcessed(state.iterations() * kLines);
}

} // namespace

BENCHMARK(BM_LinesThroughRawGl)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2.0);
// Two alternating pairs, each run lasting at least two seconds.
BENCHMARK(BM_LinesThroughRenderLayer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2.0);
BENCHMARK(BM_LinesThroughRawGl)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2.0);
BENCHMARK(BM_LinesThroughRenderLayer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2.0);
