// 100,000 2D lines filled and drawn every frame: through the line batch and
// its shader state (CXLine2D::Clear, AddLine, Commit, Draw with
// CXLine2DShader) and through plain GL calls doing the same work (the same
// vertices written into an array, a buffer update, a draw), on one headless
// llvmpipe context in the same run, interleaved. Each frame clears, draws and
// waits for the GPU; process CPU time includes llvmpipe's worker threads. The
// lines are a few pixels long, so the rasteriser does not drown the CPU work
// of filling and uploading them.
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
#include "render/line2d.h"
#include "render/shader_source.h"

namespace {

// Both the width and height of the target and the upper bound of the random start positions, so
// lines start inside the picture and only their far ends can leave it, by less than about 3
// pixels.
constexpr int kSize = 256;
constexpr int kLines = 100000;

// One source line with a single colour for both ends. It is not in vertex form: both benchmarks
// expand it inside their timed loops, so the expansion is part of what is compared.
struct LineEnds {
    float x1, y1, x2, y2;
    Line2DColour colour;
};

// The seed is fixed, so repeated runs of one build draw the same lines and their lit pixel counts
// can be compared.
std::vector<LineEnds> MakeLines()
{
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> position(0.0f, float(kSize));
    // Steps lie between -3 and 3 on each axis, so a line is at most about 4.2 pixels long (the
    // square root of 9 + 9).
    std::uniform_real_distribution<float> step(-3.0f, 3.0f);
    std::uniform_real_distribution<float> colour(0.0f, 1.0f);
    std::vector<LineEnds> lines;
    lines.reserve(kLines);
    for (int i = 0; i < kLines; ++i) {
        const float x = position(random), y = position(random);
        // Braced initialisers are evaluated left to right, which fixes the order of the random
        // draws. Rewriting this as a function call with the same arguments could change the data.
        lines.push_back(
            {x, y, x + step(random), y + step(random), {colour(random), colour(random), colour(random), 1.0f}});
    }
    return lines;
}

// The lines are built by the member initialiser, so a Context holds its geometry before the
// surface exists.
struct Context {
    std::unique_ptr<platform::HeadlessGpuSurface> surface;
    std::vector<LineEnds> lines = MakeLines();
};

// Built on the first call and then reused, so the ten registered runs share one surface and one
// set of lines. Failure to create the surface ends the process, because neither benchmark can run
// without it.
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

void BM_Line2DBatch(benchmark::State& state)
{
    Context& c = Shared();
    // A fresh device per run on the shared surface. The failure paths return before the timing
    // loop is entered.
    CXDevice device;
    if (device.Create(c.surface.get(), false) != S_OK || device.CreateDepthAndStates() != S_OK) {
        state.SkipWithError("no render device");
        return;
    }
    std::string vs, ps;
    // The same two shader names go to RawPipeline in the other benchmark, so the sides differ in
    // their calls and not in their shaders.
    ReadBenchShader(u"LINEFIT_VSH", vs);
    ReadBenchShader(u"LINE_PSH", ps);
    CXLine2DShader shader;
    if (shader.Init(&device, vs.data(), vs.size(), ps.data(), ps.size()) != S_OK) {
        state.SkipWithError("shader");
        return;
    }
    CXLine2D batch;
    // Sized once, before timing, for the number of lines that one frame adds.
    batch.Create(&device, kLines);
    const platform::RECT view{0, 0, kSize, kSize};
    for (auto _ : state) {
        device.BeginFrame();
        device.SetDepthState(4);
        // Filling is timed work. The batch is emptied, given its 100,000 lines again, committed
        // and only then drawn; without Clear, lines would carry over from the previous frame.
        batch.Clear();
        for (const LineEnds& l : c.lines)
            batch.AddLine({l.x1, l.y1}, {l.x2, l.y2}, l.colour, l.colour);
        shader.SetViewSize(view);
        batch.Commit();
        batch.Draw();
        // Waiting inside the loop charges the rasterisation to the frame that submitted it and
        // stops work from queueing up across iterations.
        device.GetGpu()->Finish();
    }
    // Reads back the last frame once timing is over, so the copy costs the measurement nothing.
    const auto pixels = device.GetGpu()->ReadPixels(device.GetBackBuffer(), 0, 0, kSize, kSize);
    state.counters["lit_pixels"] = LitPixels(pixels, true);
    // Released explicitly while the device they were created on still exists.
    batch.Release();
    shader.Release();
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_Line2DRawGl(benchmark::State& state)
{
    Context& c = Shared();
    const RawGl gl(*c.surface);
    const RawTarget target(gl, kSize, kSize);
    const RawPipeline program(gl, u"LINEFIT_VSH", u"LINE_PSH");

    // Two vertices per line, allocated once; the frames overwrite them in place.
    std::vector<Line2DVertex> vertices(2 * kLines);
    GLuint buffer = 0, constants = 0, vao = 0;
    gl.CreateBuffers(1, &buffer);
    gl.NamedBufferData(buffer, GLsizeiptr(vertices.size() * sizeof(Line2DVertex)), nullptr, GL_DYNAMIC_DRAW);
    // 44 floats are 176 bytes: an identity matrix in floats 0 to 15 (diagonal at 0, 5, 10 and 15),
    // the screen projection in 16 to 31, and twelve more floats of which only the last is
    // non-zero.
    float block[44] = {};
    block[0] = block[5] = block[10] = block[15] = 1.0f;
    ScreenProjection2D(block + 16, kSize, kSize, 1.0f, 1.0f);
    block[35] = 0.0f;
    block[43] = 0.5f;
    gl.CreateBuffers(1, &constants);
    gl.NamedBufferData(constants, sizeof block, nullptr, GL_DYNAMIC_DRAW);
    gl.CreateVertexArrays(1, &vao);
    gl.EnableVertexArrayAttrib(vao, 0);
    gl.EnableVertexArrayAttrib(vao, 1);
    // Position is three floats at byte 0 and colour four floats at byte 12, directly after them.
    // The stride comes from sizeof(Line2DVertex), so a change to that type must be mirrored here.
    gl.VertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
    gl.VertexArrayAttribFormat(vao, 1, 4, GL_FLOAT, GL_FALSE, 12);
    gl.VertexArrayAttribBinding(vao, 0, 0);
    gl.VertexArrayAttribBinding(vao, 1, 0);
    gl.VertexArrayVertexBuffer(vao, 0, buffer, 0, sizeof(Line2DVertex));

    for (auto _ : state) {
        target.BindAndClear();
        gl.Disable(GL_DEPTH_TEST);
        gl.Disable(GL_BLEND);
        // Face culling applies to polygons, so this state has no effect on GL_LINES.
        gl.Enable(GL_CULL_FACE);
        gl.DepthMask(GL_FALSE);
        // The pointer advances twice per line and ends exactly at the end of the array, since the
        // array holds 2 * kLines vertices and c.lines holds kLines entries.
        Line2DVertex* v = vertices.data();
        for (const LineEnds& l : c.lines) {
            const Line2DColour& k = l.colour;
            *v++ = {l.x1, l.y1, 0.5f, k.r, k.g, k.b, k.a};
            *v++ = {l.x2, l.y2, 0.5f, k.r, k.g, k.b, k.a};
        }
        // Replaces the whole buffer; it has to come after the fill loop and before the draw.
        gl.NamedBufferSubData(buffer, 0, GLsizeiptr(vertices.size() * sizeof(Line2DVertex)), vertices.data());
        gl.NamedBufferSubData(constants, 0, sizeof block, block);
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, constants);
        gl.BindProgramPipeline(program.pipeline);
        gl.BindVertexArray(vao);
        // The count is in vertices: 200,000 of them make 100,000 separate lines.
        gl.DrawArrays(GL_LINES, 0, 2 * kLines);
        gl.Finish();
    }
    state.counters["lit_pixels"] = LitPixels(target.ReadPixels(), true);
    gl.BindVertexArray(0);
    gl.DeleteVertexArrays(1, &vao);
    gl.DeleteBuffers(1, &buffer);
    gl.DeleteBuffers(1, &constants);
    state.SetItemsProcessed(state.iterations() * kLines);
}

} // namespace

// Interleaved pairs: the ratio of each pair is one sample.
BENCHMARK(BM_Line2DRawGl)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);
// Each registration is a run of its own lasting at least one second, giving five pairs in total.
BENCHMARK(BM_Line2DBatch)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_Line2DRawGl)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_Line2DBatch)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_Line2DRawGl)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_Line2DBatch)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_Line2DRawGl)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_Line2DBatch)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_Line2DRawGl)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_Line2DBatch)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(1.0);
