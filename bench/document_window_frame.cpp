// One idle pass of the editor frame of the document window on a real X
// display (run under xvfb-run): 200,000 rails, points and structures over a
// 100 m x 100 m layout, the editor's view drawing the plan through the
// object grid (which leaves out the objects off screen), ImGui's frame and
// the present. CPU time of the calling thread per frame (waits for the
// display are not CPU time) at the default zoom (one pixel per millimetre)
// and zoomed out to 0.1.
//
// ImGui's frame includes the layout tools window at the size it opens with
// (about 440 x 620 pixels, blended over the plan). With a software GL
// driver confined to one core, the driver fills pixels on the calling
// thread, so the area that window covers is part of the frame's CPU time;
// with more cores the driver's own threads fill them.
//
// Peer, interleaved frame by frame on the same GL context: plain GL
// uploading the lines the frame drew (already in view pixels) into one
// buffer and drawing them, the least any plan frame must do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "bench/support/raw_gl.h"
#include "core/image/plan_line_batch.h"
#include "editor/auto_fit.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_catalog.h"
#include "platform/system/thread_cpu_time.h"
#include "platform/windows/window_testing.h"
#include "render/device.h"
#include "render/shader_source.h"
#include "shell/document_window.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/test_windows.h"

namespace {

constexpr int kObjectCount = 200000;
constexpr int kLayoutSize = 100000;
constexpr int kWidth = 1280, kHeight = 720;
constexpr std::uint32_t kPartIds[3] = {7101, 7102, 7103};

const char* const kPeerVertexShader = R"(#version 450 core
layout(location = 0) in vec2 inPosition;
out gl_PerVertex {
    vec4 gl_Position;
};
void vs_main()
{
    gl_Position = vec4(inPosition.x / 640.0 - 1.0, 1.0 - inPosition.y / 360.0, 0.5, 1.0);
}
)";
const char* const kPeerPixelShader = R"(#version 450 core
layout(location = 0) out vec4 outColour;
void ps_main()
{
    outColour = vec4(0.85, 0.85, 0.85, 1.0);
}
)";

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

struct Scene {
    kzr_test::FrameWindow frame;
    CKZRWindowDoc window;
    std::unique_ptr<CKZRDocument> document;
    std::unique_ptr<RawGl> gl;
    std::unique_ptr<RawPipeline> peer;
    GLuint buffer = 0, layout = 0;
    std::size_t capacity = 0;

    bool Init(std::string& error)
    {
        SetShaderSourceLookup(&ReadBenchShader);
        CPartsLibrary& library = PartsCatalog().GetPartsLibrary();
        const std::vector<std::uint8_t> blobs[3] = {kzr_fixture::StraightRail(kPartIds[0]),
                                                    kzr_fixture::PointRail(kPartIds[1]),
                                                    kzr_fixture::Structure(kPartIds[2])};
        for (const auto& blob : blobs)
            library.AddParts(blob.data(), blob.size());
        CKZRParts* parts[3];
        for (int i = 0; i < 3; ++i)
            if (!(parts[i] = library.Find(kPartIds[i]))) {
                error = "fixture parts";
                return false;
            }
        InstallEditorServices();
        document = std::make_unique<CKZRDocument>();
        document->NewLayout();
        document->SetLayoutSize(kLayoutSize, kLayoutSize);
        CKZRDataList* list = document->GetObjectList();
        std::mt19937 random(1);
        std::uniform_real_distribution<double> coord(0, kLayoutSize);
        std::uniform_real_distribution<float> angle(0, 360);
        for (int i = 0; i < kObjectCount; ++i) {
            CKZRData* object = list->CreateObjectInTree(0, 0, parts[i % 3], 0);
            if (!object) {
                error = "objects";
                return false;
            }
            object->MoveTo(Vec3d{coord(random), 0, coord(random)}, angle(random), true, false);
        }
        const platform::HWND handle = frame.Make(0, 0, kWidth, kHeight);
        if (!handle) {
            error = "no frame window (run under xvfb-run)";
            return false;
        }
        platform::ShowWindow(handle, platform::SW_SHOW);
        platform::ProcessEventsForTesting(100);
        if (window.Create(handle, kWidth, kHeight) != S_OK) {
            error = "no document window";
            return false;
        }
        window.Place(platform::RECT{0, 0, kWidth, kHeight});
        window.SetDocument(document.get());
        gl = std::make_unique<RawGl>(*window.GetDevice()->GetWindow());
        peer = std::make_unique<RawPipeline>(*gl, kPeerVertexShader, kPeerPixelShader);
        gl->CreateVertexArrays(1, &layout);
        gl->EnableVertexArrayAttrib(layout, 0);
        gl->VertexArrayAttribFormat(layout, 0, 2, GL_FLOAT, GL_FALSE, 0);
        gl->VertexArrayAttribBinding(layout, 0, 0);
        return true;
    }

    // The peer: the frame's lines (view pixels) into one buffer, drawn.
    void PeerFrame(const std::vector<float>& points)
    {
        const std::size_t bytes = points.size() * sizeof(float);
        if (bytes > capacity) {
            if (buffer)
                gl->DeleteBuffers(1, &buffer);
            gl->CreateBuffers(1, &buffer);
            capacity = std::max<std::size_t>(bytes, 1 << 20);
            gl->NamedBufferData(buffer, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
            gl->VertexArrayVertexBuffer(layout, 0, buffer, 0, 8);
        }
        const RawBindingsKept kept(*gl);
        gl->BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        gl->Viewport(0, 0, kWidth, kHeight);
        static const float kLand[4] = {0.33f, 0.42f, 0.27f, 1.0f};
        gl->ClearNamedFramebufferfv(0, GL_COLOR, 0, kLand);
        gl->NamedBufferSubData(buffer, 0, GLsizeiptr(bytes), points.data());
        gl->BindProgramPipeline(peer->pipeline);
        gl->BindVertexArray(layout);
        gl->DrawArrays(GL_LINES, 0, GLsizei(points.size() / 2));
    }

    ~Scene()
    {
        if (gl) {
            window.GetDevice()->GetWindow()->MakeCurrent();
            gl->BindVertexArray(0);
            if (buffer)
                gl->DeleteBuffers(1, &buffer);
            gl->DeleteVertexArrays(1, &layout);
        }
        peer.reset();
        window.Destroy();
        document.reset();
        SetShaderSourceLookup(nullptr);
    }
};

Scene* g_scene = nullptr;

void BM_EditorFrame(benchmark::State& state)
{
    if (!g_scene) {
        g_scene = new Scene;
        std::string error;
        if (!g_scene->Init(error)) {
            state.SkipWithError(error.c_str());
            delete g_scene;
            g_scene = nullptr;
            return;
        }
    }
    Scene& s = *g_scene;
    const double zoom = state.range(0) / 100.0;
    // Centred on the layout's middle.
    s.window.SetView(kLayoutSize / 2 - kWidth / zoom / 2, kLayoutSize / 2 - kHeight / zoom / 2, zoom);
    for (int i = 0; i < 3; ++i)
        s.window.Frame();
    std::vector<double> ours, peers, ratios;
    std::vector<float> points;
    for (auto _ : state) {
        platform::ProcessEventsForTesting(0);
        const std::int64_t t0 = platform::ThreadCpuNanoseconds();
        s.window.Frame();
        const std::int64_t t1 = platform::ThreadCpuNanoseconds();
        // The peer draws what this frame drew.
        const CPlanLineBatch& batch = s.window.GetPlanBatch();
        points.resize(batch.GetLineCount() * 4);
        const Line2DVertex* v = batch.GetVertices();
        for (std::size_t i = 0; i < batch.GetLineCount() * 2; ++i) {
            points[2 * i] = v[i].x;
            points[2 * i + 1] = v[i].y;
        }
        s.window.GetDevice()->GetWindow()->MakeCurrent();
        const std::int64_t p0 = platform::ThreadCpuNanoseconds();
        s.PeerFrame(points);
        s.window.GetDevice()->GetWindow()->SwapBuffers(1);
        const std::int64_t p1 = platform::ThreadCpuNanoseconds();
        s.window.GetDevice()->GetGpu()->RestoreState(); // the peer's GL calls went past our layer
        ours.push_back(double(t1 - t0) / 1e6);
        peers.push_back(double(p1 - p0) / 1e6);
        ratios.push_back(double(t1 - t0) / double(std::max<std::int64_t>(p1 - p0, 1)));
    }
    const Stats o = Summary(ours), p = Summary(peers), r = Summary(ratios);
    state.counters["frame_cpu_ms"] = o.median;
    state.counters["lines"] = double(s.window.GetPlanBatch().GetLineCount());
    std::printf("editor frame at zoom %.2f, %zu lines drawn (min/median/max): frame CPU %.2f/%.2f/%.2f ms, "
                "plain GL peer %.2f/%.2f/%.2f ms, ratio %.2f/%.2f/%.2f\n",
                zoom, s.window.GetPlanBatch().GetLineCount(), o.min, o.median, o.max, p.min, p.median, p.max, r.min,
                r.median, r.max);
}

} // namespace

BENCHMARK(BM_EditorFrame)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(60);
