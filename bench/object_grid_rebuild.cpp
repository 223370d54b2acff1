// Rebuilding the object grid of a dense layout (200,000 and 2,000,000 small
// objects over 20 m x 20 m) beside the peer: an R-tree bulk load of the same
// objects' plan boxes. Run the two interleaved, e.g.
//   bench_object_grid_rebuild --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
// The ratio is peer time / grid time (above 1: the grid is faster).
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "tests/support/object_test_document.h"

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using Point = bg::model::point<double, 2, bg::cs::cartesian>;
using Box = bg::model::box<Point>;
using Value = std::pair<Box, CKZRData*>;

constexpr int kLayoutSize = 20000;

CKZRParts* SmallPart()
{
    static std::unique_ptr<CKZRParts> part = MakeSquarePart(1, 30.0f);
    return part.get();
}

// Documents are made once per size and kept: the bench times only the
// rebuild, not the objects' creation.
TestObjectDocument& FilledDocument(int count)
{
    static std::map<int, std::unique_ptr<TestObjectDocument>> documents;
    auto& doc = documents[count];
    if (!doc) {
        doc = std::make_unique<TestObjectDocument>(kLayoutSize, kLayoutSize);
        std::mt19937 random(1);
        std::uniform_real_distribution<double> coord(0, kLayoutSize);
        CKZRParts* part = SmallPart();
        for (int i = 0; i < count; ++i) {
            CKZRData* object = doc->list.CreateObject(part, 0);
            object->SetPositionRaw(Vec3d{coord(random), 0, coord(random)});
            object->UpdateBounds();
        }
    }
    return *doc;
}

void BM_GridRebuild(benchmark::State& state)
{
    TestObjectDocument& doc = FilledDocument(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        doc.grid.Resize(kLayoutSize, kLayoutSize);
        state.ResumeTiming();
        doc.grid.Rebuild();
        benchmark::ClobberMemory();
    }
    state.counters["objects"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_GridRebuild)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PeerRtreeBulkLoad(benchmark::State& state)
{
    TestObjectDocument& doc = FilledDocument(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Reading the objects' boxes is part of the peer's work, as it is of
        // the grid's.
        std::vector<Value> values;
        values.reserve(static_cast<std::size_t>(state.range(0)));
        for (CKZRData* object = doc.list.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext())) {
            double x0, z0, x1, z1;
            object->GetGridBounds(x0, z0, x1, z1);
            values.emplace_back(Box(Point(x0, z0), Point(x1, z1)), object);
        }
        bgi::rtree<Value, bgi::quadratic<16>> tree(values.begin(), values.end());
        benchmark::DoNotOptimize(tree.size());
        state.PauseTiming();
        {
            auto gone = std::move(tree);
        }
        state.ResumeTiming();
    }
    state.counters["objects"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_PeerRtreeBulkLoad)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
