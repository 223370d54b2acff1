// Rain in a run: 20 emitters with the sky's rain preset, 3,000 particles
// each, all alive, moved, expired at the land and turned into sprites
// sorted farthest first, every frame (UpdateParticles + BuildSprites on
// each emitter's run record).
//
// Peer: the same motion on a plain array of particles (position, velocity,
// birth and lifetime), the land test, then a plain array of sprites with
// their squared distance sorted with std::sort. Runs interleave ours and
// the peer, taking turns at going first; the counters give ours in ms per
// frame and min/median/max of the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "layout/objects/system/sys_emitter.h"
#include "sim/emitter_particles.h"

namespace {

constexpr int kEmitters = 20;
constexpr int kParticles = 3000;
constexpr double kFrame = 1.0 / 60.0;

struct PlainParticle {
    bool alive;
    double birth, lifetime, last;
    double px, py, pz, vx, vy, vz;
};

struct PlainSprite {
    float x, y, z;
    float w, h;
    float colour[4];
    double distance;
};

struct Land : CEmitterLand {
    double GetHeight(double, double) const override { return -1e9; }
};

void BM_RainEmittersUpdateAndSort(benchmark::State& state)
{
    Land land;
    std::vector<std::unique_ptr<CKZRSYSEmitter>> emitters;
    // The run's records, held beside their emitters as the emitter grid
    // holds them.
    std::vector<std::unique_ptr<EmitterRunState>> records;
    std::vector<std::vector<PlainParticle>> plain(kEmitters);
    std::vector<std::vector<PlainSprite>> plainSprites(kEmitters);
    for (int i = 0; i < kEmitters; ++i) {
        auto e = std::make_unique<CKZRSYSEmitter>();
        e->ApplyWeatherPreset(0);
        e->params.speed.lifetime = 600000; // all stay alive while measured
        e->params.animation.autoSeed = 0;
        e->params.animation.seed = i + 1;
        e->position = {1000.0 * i, 300.0, 0.0};
        auto run = std::make_unique<EmitterRunState>();
        CEmitterParticles particles(*e, *run);
        particles.PrepareRun(0.0, nullptr, 0, 0);
        run->land = &land;
        // Fill every record, then keep the spawning from changing the count.
        for (int k = 0; k < kParticles; ++k)
            particles.SpawnParticle(0.0);
        particles.Stop();
        for (const EmitterParticle& p : run->particles)
            plain[std::size_t(i)].push_back({p.alive, p.birth, p.lifetime, p.lastUpdate, p.position.x, p.position.y,
                                             p.position.z, p.velocity.x, p.velocity.y, p.velocity.z});
        plainSprites[std::size_t(i)].reserve(kParticles);
        emitters.push_back(std::move(e));
        records.push_back(std::move(run));
    }
    const Vec3d eye{9500, 400, -2000}, target{9500, 0, 0};
    std::vector<double> ratios, times;
    bool oursFirst = true;
    double now = 0.0;
    std::size_t drawn = 0, peerDrawn = 0;
    for (auto _ : state) {
        now += kFrame;
        auto runOurs = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < emitters.size(); ++i) {
                CEmitterParticles particles(*emitters[i], *records[i]);
                particles.UpdateParticles(now);
                particles.BuildSprites(now, eye, target, {});
                drawn += records[i]->sprites.size();
            }
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        };
        auto runPeer = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < kEmitters; ++i) {
                std::vector<PlainSprite>& sprites = plainSprites[std::size_t(i)];
                sprites.clear();
                for (PlainParticle& p : plain[std::size_t(i)]) {
                    if (!p.alive)
                        continue;
                    if (now > p.birth + p.lifetime || p.py <= land.GetHeight(p.px, p.pz)) {
                        p.alive = false;
                        continue;
                    }
                    const double dt = now - p.last;
                    p.px += p.vx * dt, p.py += p.vy * dt, p.pz += p.vz * dt;
                    p.vy -= 65.0 * dt;
                    p.last = now;
                    const double dx = p.px - eye.x, dy = p.py - eye.y, dz = p.pz - eye.z;
                    sprites.push_back(
                        {float(p.px), float(p.py), float(p.pz), 0.4f, 9.0f, {1, 1, 1, 1}, dx * dx + dy * dy + dz * dz});
                }
                std::sort(sprites.begin(), sprites.end(),
                          [](const PlainSprite& a, const PlainSprite& b) { return a.distance > b.distance; });
                peerDrawn += sprites.size();
            }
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
        times.push_back(ours * 1000.0);
        ratios.push_back(ours / peer);
        state.SetIterationTime(ours);
    }
    if (drawn != peerDrawn)
        state.SkipWithError("ours and the peer drew different particle counts");
    std::sort(ratios.begin(), ratios.end());
    std::sort(times.begin(), times.end());
    state.counters["ms_min"] = times.front();
    state.counters["ms_median"] = times[times.size() / 2];
    state.counters["ms_max"] = times.back();
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
}
BENCHMARK(BM_RainEmittersUpdateAndSort)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
