// Plan drawing and point hit tests on a large layout: 200,000 rails, points
// and structures (the part fixtures) over 100 m x 100 m, in groups of 100
// under one layer.
//
// Full redraw: every object's outline and markers into the frame's line
// batch, through the grid's drawing walk over every cell (which walks the
// object list in memory order). Its peer is the batch's own
// transform of the same number of lines from one flat list (what any plan
// drawing must at least do), timed in the same iteration; the counters give
// the min / median / max of the ratio.
//
// Point hit test: the grid's point query at random places. Its peer is a
// binary search over 200,000 sorted ids, the least any indexed look-up
// costs, interleaved the same way.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "core/image/plan_line_batch.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/plan/plan_view.h"
#include "layout/objects/object_test_document.h"
#include "layout/parts/parts.h"
#include "support/part_fixtures/part_fixtures.h"

namespace {

constexpr int kObjectCount = 200000;
constexpr int kGroupSize = 100;
constexpr int kLayoutSize = 100000;

using Clock = std::chrono::steady_clock;

std::unique_ptr<CKZRParts> ReadPart(const std::vector<std::uint8_t>& blob)
{
    auto part = std::make_unique<CKZRParts>();
    part->ReadProduct(nullptr, blob.data(), blob.size(), PartReadOptions{});
    return part;
}

struct PlanLayout {
    TestTreeDocument doc{kLayoutSize, kLayoutSize};
    std::vector<CKZRParts*> parts;
    std::vector<std::uint32_t> ids;

    PlanLayout()
    {
        parts.push_back(doc.AddPart(ReadPart(kzr_fixture::StraightRail(1))));
        parts.push_back(doc.AddPart(ReadPart(kzr_fixture::PointRail(2))));
        parts.push_back(doc.AddPart(ReadPart(kzr_fixture::Structure(3))));
        CTreeContent* layer = doc.AddLayer(0);
        std::mt19937 random(1);
        std::uniform_real_distribution<double> coord(0, kLayoutSize);
        std::uniform_real_distribution<float> angle(0, 360);
        doc.recording = false;
        CKZRData* group = nullptr;
        for (int i = 0; i < kObjectCount; ++i) {
            if (i % kGroupSize == 0)
                group = doc.list.CreateObjectInTree(0, layer->id, nullptr, 0);
            CKZRData* object = doc.list.CreateObjectInTree(0, group->id, parts[i % parts.size()], 0);
            object->MoveTo(Vec3d{coord(random), 0, coord(random)}, angle(random), true, false);
            ids.push_back(object->id);
        }
        std::sort(ids.begin(), ids.end());
    }
};

PlanLayout& Layout()
{
    static PlanLayout* layout = new PlanLayout;
    return *layout;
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
    void Report(benchmark::State& state, double unit, const char* unitName)
    {
        if (ratios.empty())
            return;
        state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["ratio_median"] = Median(ratios);
        state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
        state.counters[std::string("ours_median_") + unitName] = Median(ours) * unit;
        state.counters[std::string("peer_median_") + unitName] = Median(peers) * unit;
    }
};

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void BM_PlanFullRedraw(benchmark::State& state)
{
    PlanLayout& layout = Layout();
    CPlanLineBatch batch;
    PlanDrawContext view;
    view.lines = &batch;
    view.viewWidth = kLayoutSize;
    view.viewHeight = kLayoutSize;
    view.zoom = 0.01f;
    const double box[4] = {0, kLayoutSize, 0, kLayoutSize};
    layout.doc.grid.SetDrawRange(box);
    // The peer: one flat list of as many lines, transformed by the batch.
    layout.doc.grid.DrawRange(view);
    const std::size_t lineCount = batch.GetLineCount();
    CLine2DMesh flat;
    flat.CreateLines(static_cast<int>(lineCount));
    for (std::size_t i = 0; i < lineCount; ++i) {
        const Line2DVertex* v = batch.GetVertices() + 2 * i;
        flat.AddLine({v[0].x, v[0].y}, {v[1].x, v[1].y}, Line2DColour{}, Line2DColour{});
    }
    CPlanLineBatch peer;
    RatioStats stats;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        batch.Clear();
        layout.doc.grid.DrawRange(view);
        const auto t1 = Clock::now();
        peer.Clear();
        peer.SetTranslation(1.0f, 2.0f);
        peer.SetRotation(0.5f);
        peer.AddLines(flat);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(batch.GetVertices());
        benchmark::DoNotOptimize(peer.GetVertices());
        state.SetIterationTime(Seconds(t0, t1));
        stats.Add(Seconds(t0, t1), Seconds(t1, t2));
    }
    state.counters["objects"] = kObjectCount;
    state.counters["lines"] = static_cast<double>(lineCount);
    stats.Report(state, 1e3, "ms");
}
BENCHMARK(BM_PlanFullRedraw)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PointHitTest(benchmark::State& state)
{
    PlanLayout& layout = Layout();
    std::mt19937 random(2);
    std::uniform_real_distribution<double> coord(0, kLayoutSize);
    std::vector<Vec3d> points(4096);
    for (Vec3d& p : points)
        p = Vec3d{coord(random), 0, coord(random)};
    std::uniform_int_distribution<std::uint32_t> anyId(1, layout.ids.back());
    std::vector<std::uint32_t> keys(points.size());
    for (std::uint32_t& k : keys)
        k = anyId(random);
    RatioStats stats;
    ObjectHitList hits;
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        const std::size_t n = i++ % points.size();
        const auto t0 = Clock::now();
        hits.Clear();
        layout.doc.grid.CollectAtPoint(points[n], hits);
        const auto t1 = Clock::now();
        const auto it = std::lower_bound(layout.ids.begin(), layout.ids.end(), keys[n]);
        const auto t2 = Clock::now();
        found += hits.GetCount() + (it != layout.ids.end());
        state.SetIterationTime(Seconds(t0, t1));
        stats.Add(Seconds(t0, t1), std::max(Seconds(t1, t2), 1e-9));
    }
    benchmark::DoNotOptimize(found);
    state.counters["objects"] = kObjectCount;
    stats.Report(state, 1e6, "us");
}
BENCHMARK(BM_PointHitTest)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
