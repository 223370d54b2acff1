// The emitter grid's per-frame query: 2,000 emitters spread over a
// 20,000 x 20,000 layout (every tenth one in the moving list), the camera
// circling the layout's middle at 1,500 behind its target.
//
// Peer: the same work on plain arrays: the six rectangles marked in a flag
// array, one loop over every emitter's cell index and position keeping
// those in marked cells (and the moving ones) with their squared distance,
// then std::sort farthest first. Runs interleave ours and the peer, taking
// turns at going first; the counters give ours in microseconds per frame
// and min/median/max of the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "layout/objects/system/sys_emitter.h"
#include "sim/view_emitter_grid.h"

namespace {

constexpr int kSide = 20000;
constexpr int kEmitters = 2000;
constexpr int kCell = 500;
constexpr int kColumns = kSide / kCell + 1;

struct PlainEmitter {
    double x, y, z;
    int cell; // -1: moving
};

struct Near {
    const PlainEmitter* emitter;
    double distance;
};

void BM_EmitterGridQuery2000(benchmark::State& state)
{
    std::vector<std::unique_ptr<CKZRSYSEmitter>> emitters;
    std::vector<PlainEmitter> plain;
    CViewEmitterGrid grid;
    grid.Init(kSide, kSide);
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 8) & 0xFFFF) / 65536.0;
    };
    for (int i = 0; i < kEmitters; ++i) {
        auto e = std::make_unique<CKZRSYSEmitter>();
        e->runningPosition = {next() * kSide, 10.0, next() * kSide};
        grid.Register(e.get());
        const bool moving = i % 10 == 0;
        if (moving)
            grid.SetMoving(e.get());
        const Vec3d& p = e->runningPosition;
        plain.push_back({p.x, p.y, p.z, moving ? -1 : int(p.x) / kCell + int(p.z) / kCell * kColumns});
        emitters.push_back(std::move(e));
    }
    std::vector<std::uint8_t> marks(std::size_t(kColumns) * kColumns);
    std::vector<Near> peerNear;
    peerNear.reserve(kEmitters);
    std::vector<double> ratios, times;
    bool oursFirst = true;
    int frame = 0;
    std::size_t found = 0, peerFound = 0;
    for (auto _ : state) {
        const double a = frame++ * 0.01;
        const Vec3d target{10000 + 4000 * std::cos(a), 0, 10000 + 4000 * std::sin(a)};
        const Vec3d eye{target.x - 1500 * std::cos(a * 3), 400, target.z - 1500 * std::sin(a * 3)};
        auto runOurs = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            grid.Query(eye, target);
            found += grid.GetNear().size();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        };
        auto runPeer = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            std::fill(marks.begin(), marks.end(), 0);
            const double h = 1700.0, s = h / 6.0;
            const double dx = (target.x - eye.x) / 6.0, dz = (target.z - eye.z) / 6.0;
            for (int k = 0; k < 6; ++k) {
                const int c = int(target.x - k * dx) / kCell, r = int(target.z - k * dz) / kCell;
                const int half = int(h - k * s) / kCell + 1;
                for (int y = std::max(0, r - half); y <= std::min(kColumns - 1, r + half); ++y)
                    for (int x = std::max(0, c - half); x <= std::min(kColumns - 1, c + half); ++x)
                        marks[std::size_t(x + y * kColumns)] = 1;
            }
            peerNear.clear();
            for (const PlainEmitter& e : plain)
                if (e.cell < 0 || marks[std::size_t(e.cell)]) {
                    const double x = e.x - eye.x, y = e.y - eye.y, z = e.z - eye.z;
                    peerNear.push_back({&e, x * x + y * y + z * z});
                }
            std::sort(peerNear.begin(), peerNear.end(),
                      [](const Near& l, const Near& r) { return l.distance > r.distance; });
            peerFound += peerNear.size();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        };
        double ours = 0, peer = 0;
        if (oursFirst) {
            ours = runOurs();
            peer = runPeer();
        } else {
            peer = runPeer();
            ours = runOurs();
        }
        oursFirst = !oursFirst;
        if (grid.GetNear().size() != peerNear.size())
            state.SkipWithError("the grid and the peer found different emitters");
        times.push_back(ours * 1e6);
        ratios.push_back(ours / peer);
        state.SetIterationTime(ours);
    }
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(peerFound);
    std::sort(ratios.begin(), ratios.end());
    std::sort(times.begin(), times.end());
    state.counters["us_min"] = times.front();
    state.counters["us_median"] = times[times.size() / 2];
    state.counters["us_max"] = times.back();
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
}
BENCHMARK(BM_EmitterGridQuery2000)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace
