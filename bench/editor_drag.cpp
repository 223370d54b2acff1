// One step of dragging a selection of 1,000 joined rails in the editor: the
// drop of the step (the move with undo, the joints joined again, the snap
// onto the nearest joined joint and the height fit) and the view's redraw of
// the plan with all 1,000 rails in sight. The target is a step under 16 ms
// of CPU time.
//
// The peer, timed in the same iteration: the least any such step must do,
// moving 1,000 positions and their 2,000 joints in plain arrays, pairing the
// joints by index and transforming the same number of plan lines through the
// line batch from one flat list. The counters give the min / median / max of
// the ratio and our median CPU milliseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/image/plan_line_batch.h"
#include "editor/auto_fit.h"
#include "editor/document_view.h"
#include "layout/document/document.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_list.h"
#include "layout/objects/base/plan_view.h"
#include "layout/parts/parts.h"
#include "platform/system/thread_cpu_time.h"
#include "shell/document_window.h"
#include "support/part_fixtures/part_fixtures.h"

namespace {

constexpr int kRailCount = 1000;

// CPU time of this thread: the machine is shared, so wall time would count
// the other programs' turns.
double CpuSeconds()
{
    return double(platform::ThreadCpuNanoseconds()) * 1e-9;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct DragLayout {
    std::unique_ptr<CKZRParts> rail = std::make_unique<CKZRParts>();
    CKZRDocument document;
    CKZRWindowDoc host;
    std::unique_ptr<CAPDocumentView> view;
    double railLength = 0.0;

    DragLayout()
    {
        const std::vector<std::uint8_t> blob = kzr_fixture::StraightRail(1);
        rail->ReadProduct(nullptr, blob.data(), blob.size(), PartReadOptions{});
        InstallEditorServices();
        document.GetObjectList()->SetPartResolver([this](std::uint32_t id) { return id == 1 ? rail.get() : nullptr; });
        document.NewLayout();
        document.SetLayoutSize(130000, 2000);
        CKZRDataList* list = document.GetObjectList();
        const std::uint32_t layer = document.Tree().GetActiveLayer();
        std::vector<CKZRData*> rails;
        {
            CUndoGroupScope group(&document.Undo(), 10);
            for (int i = 0; i < kRailCount; ++i)
                rails.push_back(list->CreateObjectInTree(0, layer, rail.get(), 0));
        }
        railLength = rails[0]->joints[1].position.x - rails[0]->joints[0].position.x;
        for (int i = 0; i < kRailCount; ++i)
            rails[i]->MoveTo(Vec3d{1000 + i * railLength, 0, 1000}, 0.0f, true, false);
        for (CKZRData* r : rails)
            r->ConnectJoints(false);
        document.SelectAll();
        document.Undo().Clear();
        view = std::make_unique<CAPDocumentView>(host);
        view->AttachDocument(&document);
        // The whole row in sight.
        host.SetView(0, 0, 640.0 / (kRailCount * railLength + 2000));
    }
};

void BM_DragStepOfJoinedRails(benchmark::State& state)
{
    DragLayout layout;
    CPlanLineBatch batch;
    PlanDrawContext context;
    context.lines = &batch;
    layout.view->DrawDocument(context);
    const std::size_t lineCount = batch.GetLineCount();
    CLine2DMesh flat;
    flat.CreateLines(static_cast<int>(lineCount));
    for (std::size_t i = 0; i < lineCount; ++i) {
        const Line2DVertex* v = batch.GetVertices() + 2 * i;
        flat.AddLine({v[0].x, v[0].y}, {v[1].x, v[1].y}, Line2DColour{}, Line2DColour{});
    }
    std::vector<Vec3d> positions(kRailCount), joints(2 * kRailCount);
    std::vector<int> partner(2 * kRailCount);
    CPlanLineBatch peerBatch;
    std::vector<double> ratios, ours;
    double sign = 1.0;
    int steps = 0;
    for (auto _ : state) {
        const double t0 = CpuSeconds();
        const double pivot[2] = {50000.0, 1000.0};
        layout.document.DropSelection(Vec3d{sign * 10.0, 0, 0}, 0.0f, pivot);
        batch.Clear();
        layout.view->DrawDocument(context);
        const double t1 = CpuSeconds();
        for (int i = 0; i < kRailCount; ++i) {
            positions[i].x += sign * 10.0;
            joints[2 * i].x = positions[i].x - layout.railLength / 2;
            joints[2 * i + 1].x = positions[i].x + layout.railLength / 2;
            partner[2 * i] = 2 * i - 1;
            partner[2 * i + 1] = 2 * i + 2;
        }
        peerBatch.Clear();
        peerBatch.SetTranslation(1.0f, 2.0f);
        peerBatch.AddLines(flat);
        const double t2 = CpuSeconds();
        benchmark::DoNotOptimize(joints.data());
        benchmark::DoNotOptimize(partner.data());
        benchmark::DoNotOptimize(peerBatch.GetVertices());
        state.SetIterationTime(t1 - t0);
        if (t2 > t1) {
            ratios.push_back((t1 - t0) / (t2 - t1));
        }
        ours.push_back(t1 - t0);
        sign = -sign;
        if (++steps % 32 == 0) {
            state.PauseTiming();
            layout.document.Undo().Clear();
            state.ResumeTiming();
        }
    }
    if (!ratios.empty()) {
        state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["ratio_median"] = Median(ratios);
        state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    }
    state.counters["ours_median_cpu_ms"] = Median(ours) * 1000.0;
    state.counters["ours_max_cpu_ms"] = *std::max_element(ours.begin(), ours.end()) * 1000.0;
    state.counters["lines"] = double(lineCount);
}
BENCHMARK(BM_DragStepOfJoinedRails)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
