// The object grid on a dense layout: 200,000 objects over 20 m x 20 m.
// Creating them through the factory with their undo records, then point and
// 1 m x 1 m square queries at random places.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "tests/support/object_test_document.h"

namespace {

constexpr int kObjectCount = 200000;
constexpr int kLayoutSize = 20000;

// The object tests' document: an object list, a grid and an undo history;
// no layer tree.
class BenchDocument : public TestObjectDocument {
public:
    BenchDocument() : TestObjectDocument(kLayoutSize, kLayoutSize) {}
};

// A 60 mm square part, about the plan size of a small structure.
CKZRParts* SmallPart()
{
    static std::unique_ptr<CKZRParts> part = [] {
        auto p = std::make_unique<CKZRParts>();
        p->partId = 1;
        p->outline = std::make_unique<CLine2DMesh>();
        p->outline->CreateLines(4);
        const Line2DColour white;
        p->outline->AddRect({-30, -30}, {30, 30}, white, white);
        return p;
    }();
    return part.get();
}

void Fill(BenchDocument& doc, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coord(0, kLayoutSize);
    std::uniform_real_distribution<float> angle(0, 360);
    CKZRParts* part = SmallPart();
    doc.BeginUndoGroup(10);
    for (int i = 0; i < kObjectCount; ++i) {
        CKZRData* object = doc.list.CreateObject(part, 0);
        object->MoveTo(Vec3d{coord(random), 0, coord(random)}, angle(random), false, false);
        object->UpdateBounds();
    }
    doc.EndUndoGroup();
}

BenchDocument& FilledDocument()
{
    static BenchDocument* doc = [] {
        auto* d = new BenchDocument;
        Fill(*d, 1);
        return d;
    }();
    return *doc;
}

std::vector<Vec3d> QueryPoints()
{
    std::mt19937 random(2);
    std::uniform_real_distribution<double> coord(0, kLayoutSize);
    std::vector<Vec3d> points(4096);
    for (Vec3d& p : points)
        p = Vec3d{coord(random), 0, coord(random)};
    return points;
}

void BM_CreateObjectsWithUndo(benchmark::State& state)
{
    for (auto _ : state) {
        auto doc = std::make_unique<BenchDocument>();
        Fill(*doc, 3);
        benchmark::DoNotOptimize(doc->list.GetCount());
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.counters["objects"] = kObjectCount;
}
BENCHMARK(BM_CreateObjectsWithUndo)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Queries at random places of the filled layout; counts the hits per query.
template <typename Query>
void RunQueries(benchmark::State& state, Query&& query)
{
    BenchDocument& doc = FilledDocument();
    const std::vector<Vec3d> points = QueryPoints();
    std::size_t i = 0;
    std::size_t found = 0;
    ObjectHitList hits;
    for (auto _ : state) {
        hits.Clear();
        query(doc.grid, points[i++ & 4095], hits);
        found += hits.GetCount();
    }
    state.counters["hits/query"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_PointQuery(benchmark::State& state)
{
    RunQueries(state,
               [](CObjectGrid& grid, const Vec3d& point, ObjectHitList& hits) { grid.CollectAtPoint(point, hits); });
}
BENCHMARK(BM_PointQuery)->Unit(benchmark::kMicrosecond);

void BM_SquareQuery1m(benchmark::State& state)
{
    RunQueries(state, [](CObjectGrid& grid, const Vec3d& point, ObjectHitList& hits) {
        grid.CollectInSquare(point, 1000.0, hits);
    });
}
BENCHMARK(BM_SquareQuery1m)->Unit(benchmark::kMicrosecond);

} // namespace
