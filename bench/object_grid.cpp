// The object grid on a dense layout: 200,000 objects over 20 m x 20 m.
// Creating them through the factory with their undo records, then point and
// 1 m x 1 m square queries at random places over 200,000 and 2,000,000
// objects, beside the peer: an R-tree of the objects' plan reaches queried
// for the same places, with the same hit tests on its candidates and its
// answer sorted by id as the grid's is. Run the two interleaved, e.g.
//   bench_object_grid --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
// The ratio is grid time / peer time (below 1: the grid is faster).
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <utility>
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

// Query documents are made once per size and kept; their objects are made
// without undo records, which the queries never read.
BenchDocument& FilledDocument(int count)
{
    static std::map<int, std::unique_ptr<BenchDocument>> documents;
    auto& doc = documents[count];
    if (!doc) {
        doc = std::make_unique<BenchDocument>();
        std::mt19937 random(1);
        std::uniform_real_distribution<double> coord(0, kLayoutSize);
        std::uniform_real_distribution<float> angle(0, 360);
        CKZRParts* part = SmallPart();
        CObjectGrid::Suspension filing(&doc->grid);
        for (int i = 0; i < count; ++i) {
            CKZRData* object = doc->list.CreateObject(part, 0);
            object->MoveTo(Vec3d{coord(random), 0, coord(random)}, angle(random), false, false);
            object->UpdateBounds();
        }
    }
    return *doc;
}

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using Point = bg::model::point<double, 2, bg::cs::cartesian>;
using Box = bg::model::box<Point>;
using Value = std::pair<Box, CKZRData*>;
using Rtree = bgi::rtree<Value, bgi::quadratic<16>>;

// The peer's index of the same objects: each object's reach, as the grid
// keeps it.
Rtree& PeerTree(int count)
{
    static std::map<int, std::unique_ptr<Rtree>> trees;
    auto& tree = trees[count];
    if (!tree) {
        BenchDocument& doc = FilledDocument(count);
        std::vector<Value> values;
        for (CKZRData* object = doc.list.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext())) {
            double x0, z0, x1, z1;
            object->GetGridBounds(x0, z0, x1, z1);
            values.emplace_back(Box(Point(x0, z0), Point(x1, z1)), object);
        }
        tree = std::make_unique<Rtree>(values.begin(), values.end());
    }
    return *tree;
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
    const int count = static_cast<int>(state.range(0));
    BenchDocument& doc = FilledDocument(count);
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
    state.counters["objects"] = count;
}

// The peer's answer: the hits sorted by id, as a hit list holds them.
using PeerHits = std::vector<std::pair<std::uint32_t, CKZRData*>>;

template <typename Query>
void RunPeerQueries(benchmark::State& state, Query&& query)
{
    const int count = static_cast<int>(state.range(0));
    Rtree& tree = PeerTree(count);
    const std::vector<Vec3d> points = QueryPoints();
    std::size_t i = 0;
    std::size_t found = 0;
    std::vector<Value> candidates;
    PeerHits hits;
    for (auto _ : state) {
        candidates.clear();
        hits.clear();
        query(tree, points[i++ & 4095], candidates, hits);
        std::sort(hits.begin(), hits.end());
        found += hits.size();
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["hits/query"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    state.counters["objects"] = count;
}

void BM_PointQuery(benchmark::State& state)
{
    RunQueries(state,
               [](CObjectGrid& grid, const Vec3d& point, ObjectHitList& hits) { grid.CollectAtPoint(point, hits); });
}
BENCHMARK(BM_PointQuery)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMicrosecond);

void BM_PeerRtreePointQuery(benchmark::State& state)
{
    RunPeerQueries(state, [](Rtree& tree, const Vec3d& point, std::vector<Value>& candidates, PeerHits& hits) {
        tree.query(bgi::intersects(Point(point.x, point.z)), std::back_inserter(candidates));
        for (const Value& value : candidates) {
            if (value.second->HitTestPoint(point))
                hits.emplace_back(value.second->id, value.second);
        }
    });
}
BENCHMARK(BM_PeerRtreePointQuery)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMicrosecond);

void BM_SquareQuery1m(benchmark::State& state)
{
    RunQueries(state, [](CObjectGrid& grid, const Vec3d& point, ObjectHitList& hits) {
        grid.CollectInSquare(point, 1000.0, hits);
    });
}
BENCHMARK(BM_SquareQuery1m)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMicrosecond);

// The grid's square test: a corner of the object's plan box inside the
// square or a corner of the square inside the box, edges included.
bool CornersOverlap(const CKZRData& object, double x0, double z0, double x1, double z1)
{
    const double bx0 = static_cast<double>(object.boundsMinX) + object.position.x;
    const double bz0 = static_cast<double>(object.boundsMinZ) + object.position.z;
    const double bx1 = static_cast<double>(object.boundsMaxX) + object.position.x;
    const double bz1 = static_cast<double>(object.boundsMaxZ) + object.position.z;
    const auto in = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
    return ((in(bx0, x0, x1) || in(bx1, x0, x1)) && (in(bz0, z0, z1) || in(bz1, z0, z1))) ||
           ((in(x0, bx0, bx1) || in(x1, bx0, bx1)) && (in(z0, bz0, bz1) || in(z1, bz0, bz1)));
}

void BM_PeerRtreeSquareQuery1m(benchmark::State& state)
{
    RunPeerQueries(state, [](Rtree& tree, const Vec3d& point, std::vector<Value>& candidates, PeerHits& hits) {
        const double half = 500.0;
        const double x0 = point.x - half, x1 = point.x + half, z0 = point.z - half, z1 = point.z + half;
        tree.query(bgi::intersects(Box(Point(x0, z0), Point(x1, z1))), std::back_inserter(candidates));
        for (const Value& value : candidates) {
            if (CornersOverlap(*value.second, x0, z0, x1, z1))
                hits.emplace_back(value.second->id, value.second);
        }
    });
}
BENCHMARK(BM_PeerRtreeSquareQuery1m)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMicrosecond);

} // namespace
