// Overhead wires and labels of a large layout: 10,000 wires and 2,000
// labels over 20 m x 20 m.
//
// Plan frame: every wire's line and every label's cross into the frame's
// plan batch (the document's plan drawing), then the batch into the 2D line
// buffer, uploaded and drawn as the document window does, on a headless
// llvmpipe context. Its peer is plain GL drawing the same lines from one
// buffer (the vertices written into an array, one buffer update, one draw),
// timed in the same iteration; each iteration waits for the GPU. Label text
// is not part of either (it goes with the GUI's draw lists).
//
// Save and load, of the 20 m layout and of the wires and labels alone (the
// smallest layout holding them): the layout file written (temporary file,
// flush to disk, rename) against fwrite of the same bytes, flushed and
// renamed; then read back into a new document against fread. The counters
// give min / median / max of our speed as a share of the peer's, save and
// load apart; then five fresh processes give the first save and open.
//
// The plan frame's counters give min / median / max of ours over the peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

#include "bench/support/fresh_process.h"
#include "bench/support/raw_gl.h"
#include "core/image/plan_line_batch.h"
#include "layout/document/document.h"
#include "layout/document/kasen.h"
#include "layout/document/label.h"
#include "layout/document/layout_file.h"
#include "layout/objects/base/plan_view.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "platform/system/thread_cpu_time.h"
#include "render/device.h"
#include "render/line2d.h"
#include "render/shader_source.h"

namespace {

constexpr int kWires = 10000;
constexpr int kLabels = 2000;
constexpr int kSide = 20000;
constexpr int kView = 512;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

struct RatioStats {
    std::vector<double> ratios, ours, peers;
    void Add(double ourSeconds, double peerSeconds)
    {
        ours.push_back(ourSeconds);
        peers.push_back(peerSeconds);
        ratios.push_back(ourSeconds / peerSeconds);
    }
    static double Median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    }
    void Report(benchmark::State& state)
    {
        if (ratios.empty())
            return;
        state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["ratio_median"] = Median(ratios);
        state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
        state.counters["ours_median_ms"] = Median(ours) * 1e3;
        state.counters["peer_median_ms"] = Median(peers) * 1e3;
    }
};

void Fill(CKZRDocument& document)
{
    document.Undo().SetRecording(false);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coord(0, kSide);
    std::uniform_real_distribution<double> step(-300, 300);
    for (int i = 0; i < kWires; ++i) {
        const double x = coord(random), z = coord(random);
        const Vec3d ends[2] = {{x, 60, z}, {x + step(random), 60, z + step(random)}};
        const float offsets[2] = {1.5f, 2.5f};
        document.SetKasenType(i % kKasenTypeCount);
        CKasen* wire = document.CreateKasen(ends, offsets, 1, offsets + 1, 1);
        wire->SetSelectedRaw(i % 10 == 0);
    }
    for (int i = 0; i < kLabels; ++i) {
        CLabel* label = document.CreateLabel();
        label->SetPosition(coord(random), 0, coord(random));
        label->SetText(u"駅前\n案内");
        label->SetSelectedRaw(i % 10 == 0);
    }
    document.Undo().SetRecording(true);
}

CKZRDocument& Document()
{
    static CKZRDocument* document = [] {
        auto* d = new CKZRDocument;
        d->NewLayout();
        d->SetLayoutSize(kSide, kSide);
        Fill(*d);
        return d;
    }();
    return *document;
}

void BM_KasenLabelPlanFrame(benchmark::State& state)
{
    std::string error;
    auto surface = platform::HeadlessGpuSurface::Create(kView, kView, 96.0f, &error);
    if (!surface) {
        state.SkipWithError("no headless GL");
        return;
    }
    SetShaderSourceLookup(&ReadBenchShader);
    CKZRDocument& document = Document();
    CXDevice device;
    if (device.Create(surface.get(), false) != S_OK || device.CreateDepthAndStates() != S_OK) {
        state.SkipWithError("no render device");
        return;
    }
    std::string vs, ps;
    ReadBenchShader(u"LINEFIT_VSH", vs);
    ReadBenchShader(u"LINE_PSH", ps);
    CXLine2DShader shader;
    if (shader.Init(&device, vs.data(), vs.size(), ps.data(), ps.size()) != S_OK) {
        state.SkipWithError("shader");
        return;
    }
    CPlanLineBatch plan;
    PlanDrawContext view;
    view.lines = &plan;
    view.viewWidth = kSide;
    view.viewHeight = kSide;
    view.zoom = float(kView) / kSide;
    document.DrawKasenAndLabels(view);
    const std::size_t lineCount = plan.GetLineCount();
    // The peer's lines: the same vertices, as one flat list.
    const std::vector<Line2DVertex> same(plan.GetVertices(), plan.GetVertices() + 2 * lineCount);
    CXLine2D lines;
    lines.Create(&device, static_cast<int>(lineCount));
    const platform::RECT client{0, 0, kView, kView};

    const RawGl gl(*surface);
    const RawTarget target(gl, kView, kView);
    const RawPipeline program(gl, u"LINEFIT_VSH", u"LINE_PSH");
    std::vector<Line2DVertex> vertices(same.size());
    GLuint buffer = 0, constants = 0, vao = 0;
    gl.CreateBuffers(1, &buffer);
    gl.NamedBufferData(buffer, GLsizeiptr(vertices.size() * sizeof(Line2DVertex)), nullptr, GL_DYNAMIC_DRAW);
    float block[44] = {};
    block[0] = block[5] = block[10] = block[15] = 1.0f;
    ScreenProjection2D(block + 16, kView, kView, 1.0f, 1.0f);
    block[43] = 0.5f;
    gl.CreateBuffers(1, &constants);
    gl.NamedBufferData(constants, sizeof block, nullptr, GL_DYNAMIC_DRAW);
    gl.CreateVertexArrays(1, &vao);
    gl.EnableVertexArrayAttrib(vao, 0);
    gl.EnableVertexArrayAttrib(vao, 1);
    gl.VertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
    gl.VertexArrayAttribFormat(vao, 1, 4, GL_FLOAT, GL_FALSE, 12);
    gl.VertexArrayAttribBinding(vao, 0, 0);
    gl.VertexArrayAttribBinding(vao, 1, 0);
    gl.VertexArrayVertexBuffer(vao, 0, buffer, 0, sizeof(Line2DVertex));

    RatioStats stats;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        device.BeginFrame();
        device.SetDepthState(4);
        shader.SetViewSize(client);
        shader.ResetTransform();
        shader.UpdateConstants();
        plan.Clear();
        plan.ResetTransform();
        document.DrawKasenAndLabels(view);
        lines.Clear();
        const Line2DVertex* v = plan.GetVertices();
        for (std::size_t i = 0; i < plan.GetLineCount(); ++i) {
            const Line2DVertex& a = v[2 * i];
            const Line2DVertex& b = v[2 * i + 1];
            lines.AddLine({a.x, a.y}, {b.x, b.y}, Line2DColour{a.r, a.g, a.b, a.a}, Line2DColour{b.r, b.g, b.b, b.a});
        }
        lines.Commit();
        lines.Draw();
        device.GetGpu()->Finish();
        const auto t1 = Clock::now();
        {
            RawBindingsKept kept(gl);
            target.BindAndClear();
            gl.Disable(GL_DEPTH_TEST);
            gl.Disable(GL_BLEND);
            gl.DepthMask(GL_FALSE);
            std::copy(same.begin(), same.end(), vertices.begin());
            gl.NamedBufferSubData(buffer, 0, GLsizeiptr(vertices.size() * sizeof(Line2DVertex)), vertices.data());
            gl.NamedBufferSubData(constants, 0, sizeof block, block);
            gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, constants);
            gl.BindProgramPipeline(program.pipeline);
            gl.BindVertexArray(vao);
            gl.DrawArrays(GL_LINES, 0, GLsizei(vertices.size()));
            gl.Finish();
        }
        const auto t2 = Clock::now();
        device.GetGpu()->RestoreState(); // the peer's GL calls went past our layer
        stats.Add(Seconds(t0, t1), Seconds(t1, t2));
    }
    state.counters["lines"] = static_cast<double>(lineCount);
    state.counters["lit_pixels"] = LitPixels(device.GetGpu()->ReadPixels(device.GetBackBuffer(), 0, 0, kView, kView),
                                             true);
    state.counters["peer_lit_pixels"] = LitPixels(target.ReadPixels(), true);
    stats.Report(state);
    gl.DeleteVertexArrays(1, &vao);
    gl.DeleteBuffers(1, &buffer);
    gl.DeleteBuffers(1, &constants);
    lines.Release();
    shader.Release();
}
BENCHMARK(BM_KasenLabelPlanFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A layout of the wires and labels alone: the smallest layout size, so the
// file is their sections and little else (the 20 m layout's land alone is
// 24 MB of the file).
CKZRDocument& WiresAndLabelsOnly()
{
    static CKZRDocument* document = [] {
        auto* d = new CKZRDocument;
        d->NewLayout();
        d->SetLayoutSize(1000, 1000);
        Fill(*d);
        return d;
    }();
    return *document;
}

double CpuSeconds()
{
    return static_cast<double>(platform::ThreadCpuNanoseconds()) / 1e9;
}

struct SaveLoadRound {
    double save = 0, write = 0, load = 0, read = 0;
    std::size_t bytes = 0;
};

// Saves the layout (temporary file, flushed to disk, renamed) against fwrite
// of the same bytes, flushed and renamed (wall time: the flush waits for the
// disk), then opens it into a new document against fread into a new buffer
// (processor time of this thread: the file is in the page cache). The
// document's teardown is in neither.
SaveLoadRound SaveAndLoad(CKZRDocument& document, const std::filesystem::path& folder)
{
    SaveLoadRound round;
    const std::filesystem::path ours = folder / "layout.kzrqj";
    const std::filesystem::path peer = folder / "peer.bin";
    const std::filesystem::path peerTemp = folder / "peer.tmp";
    auto t0 = Clock::now();
    if (SaveLayoutFile(document, ours.u16string()) != S_OK)
        std::abort();
    round.save = Seconds(t0, Clock::now());
    round.bytes = std::filesystem::file_size(ours);
    std::vector<char> data(round.bytes);
    FILE* in = std::fopen(ours.c_str(), "rb");
    if (!in || std::fread(data.data(), 1, data.size(), in) != data.size())
        std::abort();
    std::fclose(in);
    t0 = Clock::now();
    FILE* out = std::fopen(peerTemp.c_str(), "wb");
    if (!out || std::fwrite(data.data(), 1, data.size(), out) != data.size() || std::fflush(out) != 0 ||
        fsync(fileno(out)) != 0 || std::fclose(out) != 0)
        std::abort();
    std::filesystem::rename(peerTemp, peer);
    round.write = Seconds(t0, Clock::now());

    auto loaded = std::make_unique<CKZRDocument>();
    double c0 = CpuSeconds();
    loaded->ResetForLoad();
    if (OpenLayoutFile(*loaded, ours.u16string()) != kLayoutOpenOk)
        std::abort();
    round.load = CpuSeconds() - c0;
    // Counting walks the list: no part of opening.
    if (loaded->GetKasenCount() != kWires)
        std::abort();
    loaded.reset();
    c0 = CpuSeconds();
    in = std::fopen(peer.c_str(), "rb");
    auto back = std::make_unique_for_overwrite<char[]>(data.size());
    if (!in || std::fread(back.get(), 1, data.size(), in) != data.size())
        std::abort();
    std::fclose(in);
    benchmark::DoNotOptimize(back.get());
    back.reset();
    round.read = CpuSeconds() - c0;
    return round;
}

std::filesystem::path BenchFolder()
{
    return std::filesystem::temp_directory_path() / ("kzr_bench_kasen_label_" + std::to_string(getpid()));
}

void SaveLoadRounds(benchmark::State& state, CKZRDocument& document)
{
    const std::filesystem::path folder = BenchFolder();
    std::filesystem::create_directories(folder);
    std::vector<double> save, load, saveMs, loadMs;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const SaveLoadRound round = SaveAndLoad(document, folder);
        save.push_back(round.write / round.save);
        load.push_back(round.read / round.load);
        saveMs.push_back(round.save * 1e3);
        loadMs.push_back(round.load * 1e3);
        bytes = round.bytes;
    }
    std::filesystem::remove_all(folder);
    auto spread = [&](const char* name, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        state.counters[std::string(name) + "_min"] = v.front();
        state.counters[std::string(name) + "_median"] = v[v.size() / 2];
        state.counters[std::string(name) + "_max"] = v.back();
    };
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["save_median_ms"] = RatioStats::Median(saveMs);
    state.counters["load_median_ms"] = RatioStats::Median(loadMs);
    // Our speed as a share of the peer's (target: at least 0.5).
    spread("save_speed", save);
    spread("load_speed", load);
}

void BM_KasenLabelSaveLoad(benchmark::State& state)
{
    SaveLoadRounds(state, Document());
}
BENCHMARK(BM_KasenLabelSaveLoad)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_KasenLabelOnlySaveLoad(benchmark::State& state)
{
    SaveLoadRounds(state, WiresAndLabelsOnly());
}
BENCHMARK(BM_KasenLabelOnlySaveLoad)->Unit(benchmark::kMillisecond)->Iterations(30);

// `--first-round`: the first save and open of the wires-and-labels layout in
// this fresh process, with their peers, printed for the parent.
int FirstRound()
{
    const std::filesystem::path folder = BenchFolder();
    std::filesystem::create_directories(folder);
    const SaveLoadRound round = SaveAndLoad(WiresAndLabelsOnly(), folder);
    std::filesystem::remove_all(folder);
    kzr_bench::PrintValues({round.write / round.save, round.read / round.load});
    std::_Exit(0);
}

void ColdRounds()
{
    const auto runs = kzr_bench::RunFreshProcesses("--first-round", 5);
    if (runs.empty()) {
        std::printf("cold rounds in fresh processes failed\n");
        return;
    }
    std::vector<double> save, load;
    for (const auto& v : runs) {
        save.push_back(v[0]);
        load.push_back(v[1]);
    }
    const auto s = kzr_bench::SpreadOf(save), l = kzr_bench::SpreadOf(load);
    std::printf("wires and labels alone, first save and open of a fresh process, speed vs stdio "
                "min/median/max: save %.3f / %.3f / %.3f, open %.3f / %.3f / %.3f\n",
                s.min, s.median, s.max, l.min, l.median, l.max);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--first-round") == 0)
        return FirstRound();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    ColdRounds();
    benchmark::Shutdown();
    return 0;
}
