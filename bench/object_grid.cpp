// The object grid on a dense layout: 200,000 objects over 20 m x 20 m.
// Creating them through the factory with their undo records, then point and
// 1 m x 1 m square queries at random places over 200,000 and 2,000,000
// objects (60 mm parts at random places and angles; about 18 hits a point
// query at 2,000,000), beside the peer: a packed (bulk-loaded) R*-tree of
// the objects' plan reaches queried for the same places, with the same hit
// tests on its candidates and its answer sorted by id as the grid's is.
// The program first runs the two sides interleaved, round by round, and
// prints min/median/max of the ratio grid time / peer time (below 1: the
// grid is faster); then the benchmarks, which may be run interleaved too:
//   bench_object_grid --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
// `--benchmarks-only` leaves the interleaved comparison out.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "bench/support/fresh_process.h"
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
using Rtree = bgi::rtree<Value, bgi::rstar<16>>;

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
        // Made from the whole range: the tree is packed (bulk-loaded).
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

namespace {

// [SECTION] Interleaved comparison

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

using kzr_bench::PrintLoad;
using kzr_bench::Spread;
using kzr_bench::SpreadOf;

// The grid's and the peer's answer for one place, as ids in order.
using Ids = std::vector<std::uint32_t>;

Ids GridPointIds(CObjectGrid& grid, const Vec3d& point, ObjectHitList& hits)
{
    hits.Clear();
    grid.CollectAtPoint(point, hits);
    Ids ids;
    for (const GridEntry& entry : hits.Entries())
        ids.push_back(entry.id);
    return ids;
}

void PeerPoint(Rtree& tree, const Vec3d& point, std::vector<Value>& candidates, PeerHits& hits)
{
    candidates.clear();
    hits.clear();
    tree.query(bgi::intersects(Point(point.x, point.z)), std::back_inserter(candidates));
    for (const Value& value : candidates) {
        if (value.second->HitTestPoint(point))
            hits.emplace_back(value.second->id, value.second);
    }
    std::sort(hits.begin(), hits.end());
}

void PeerSquare(Rtree& tree, const Vec3d& point, std::vector<Value>& candidates, PeerHits& hits)
{
    candidates.clear();
    hits.clear();
    const double half = 500.0;
    const double x0 = point.x - half, x1 = point.x + half, z0 = point.z - half, z1 = point.z + half;
    tree.query(bgi::intersects(Box(Point(x0, z0), Point(x1, z1))), std::back_inserter(candidates));
    for (const Value& value : candidates) {
        if (CornersOverlap(*value.second, x0, z0, x1, z1))
            hits.emplace_back(value.second->id, value.second);
    }
    std::sort(hits.begin(), hits.end());
}

// Rounds of the 4,096 query places, the grid and the peer one after the
// other, each side's CPU time per query.
bool CompareInterleaved(int count)
{
    BenchDocument& doc = FilledDocument(count);
    Rtree& tree = PeerTree(count);
    const std::vector<Vec3d> points = QueryPoints();
    ObjectHitList hits;
    std::vector<Value> candidates;
    PeerHits peerHits;
    // Both sides must give the same answers.
    std::size_t pointHits = 0;
    for (const Vec3d& p : points) {
        const Ids ours = GridPointIds(doc.grid, p, hits);
        PeerPoint(tree, p, candidates, peerHits);
        Ids theirs;
        for (const auto& hit : peerHits)
            theirs.push_back(hit.first);
        if (ours != theirs) {
            std::printf("%d objects: the grid and the peer disagree at (%f, %f)\n", count, p.x, p.z);
            return false;
        }
        pointHits += ours.size();
    }
    constexpr int kRounds = 9, kPasses = 3;
    enum { GridPoint, PeerPointSide, GridSquare, PeerSquareSide, kSides };
    static const char* kSideNames[kSides] = {"grid point", "peer point", "grid square", "peer square"};
    std::vector<double> perQuery[kSides], pointRatio, squareRatio;
    for (int round = -1; round < kRounds; ++round) {
        // The sides take turns pass by pass, so a noisy spell of the machine
        // falls on all of them.
        double seconds[kSides] = {};
        for (int pass = 0; pass < kPasses; ++pass) {
            for (int side = 0; side < kSides; ++side) {
                const double start = ProcessCpuSeconds();
                std::size_t found = 0;
                for (const Vec3d& p : points) {
                    switch (side) {
                    case GridPoint:
                        hits.Clear();
                        doc.grid.CollectAtPoint(p, hits);
                        found += hits.GetCount();
                        break;
                    case PeerPointSide:
                        PeerPoint(tree, p, candidates, peerHits);
                        found += peerHits.size();
                        break;
                    case GridSquare:
                        hits.Clear();
                        doc.grid.CollectInSquare(p, 1000.0, hits);
                        found += hits.GetCount();
                        break;
                    default:
                        PeerSquare(tree, p, candidates, peerHits);
                        found += peerHits.size();
                        break;
                    }
                }
                benchmark::DoNotOptimize(found);
                seconds[side] += (ProcessCpuSeconds() - start) / (kPasses * static_cast<double>(points.size()));
            }
        }
        if (round < 0)
            continue; // warming up
        for (int side = 0; side < kSides; ++side)
            perQuery[side].push_back(seconds[side]);
        pointRatio.push_back(seconds[GridPoint] / seconds[PeerPointSide]);
        squareRatio.push_back(seconds[GridSquare] / seconds[PeerSquareSide]);
    }
    std::printf("%d objects, %.1f hits a point query:\n", count,
                static_cast<double>(pointHits) / static_cast<double>(points.size()));
    for (int side = 0; side < kSides; ++side) {
        const Spread s = SpreadOf(perQuery[side]);
        std::printf("  %-11s %.2f/%.2f/%.2f us CPU a query (min/median/max)\n", kSideNames[side], s.min * 1e6,
                    s.median * 1e6, s.max * 1e6);
    }
    const Spread p = SpreadOf(pointRatio), q = SpreadOf(squareRatio);
    std::printf("  point query, grid / peer time:  %.2f/%.2f/%.2f (target <= 1.0)\n", p.min, p.median, p.max);
    std::printf("  square query, grid / peer time: %.2f/%.2f/%.2f\n", q.min, q.median, q.max);
    return true;
}

// The first queries after the grid was filed anew (a layout just opened):
// each round files every object again, then times the 4,096 places once on
// each side; the peer's tree stays as it was built.
bool CompareAfterRebuild(int count)
{
    BenchDocument& doc = FilledDocument(count);
    Rtree& tree = PeerTree(count);
    const std::vector<Vec3d> points = QueryPoints();
    ObjectHitList hits;
    std::vector<Value> candidates;
    PeerHits peerHits;
    constexpr int kRounds = 5;
    std::vector<double> grid, peer, ratio;
    for (int round = 0; round < kRounds; ++round) {
        doc.grid.Resize(kLayoutSize, kLayoutSize);
        doc.grid.Rebuild();
        std::size_t found = 0;
        double start = ProcessCpuSeconds();
        for (const Vec3d& p : points) {
            hits.Clear();
            doc.grid.CollectAtPoint(p, hits);
            found += hits.GetCount();
        }
        grid.push_back((ProcessCpuSeconds() - start) / static_cast<double>(points.size()));
        start = ProcessCpuSeconds();
        for (const Vec3d& p : points) {
            PeerPoint(tree, p, candidates, peerHits);
            found += peerHits.size();
        }
        peer.push_back((ProcessCpuSeconds() - start) / static_cast<double>(points.size()));
        benchmark::DoNotOptimize(found);
        ratio.push_back(grid.back() / peer.back());
    }
    const Spread g = SpreadOf(grid), q = SpreadOf(peer), r = SpreadOf(ratio);
    std::printf("%d objects, the first 4,096 point queries after the grid is filed anew:\n", count);
    std::printf("  grid point  %.2f/%.2f/%.2f us CPU a query (min/median/max)\n", g.min * 1e6, g.median * 1e6,
                g.max * 1e6);
    std::printf("  peer point  %.2f/%.2f/%.2f us CPU a query (min/median/max)\n", q.min * 1e6, q.median * 1e6,
                q.max * 1e6);
    std::printf("  point query, grid / peer time:  %.2f/%.2f/%.2f\n", r.min, r.median, r.max);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--benchmarks-only") == 0) {
        argv[1] = argv[0];
        ++argv;
        --argc;
    } else {
        PrintLoad();
        for (int count : {200000, 2000000}) {
            if (!CompareInterleaved(count) || !CompareAfterRebuild(count))
                return 1;
        }
        PrintLoad();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
