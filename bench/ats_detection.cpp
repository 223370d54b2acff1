// ATS detection per frame: 100 trains against 10,000 classic ATS points
// (1,000,000 train detections a frame, both bogies watched) beside a peer
// timed in the same rounds, interleaved: plain arrays of the same sensor
// lines and bogie points run through the same height and plan prefilter and
// SegmentsIntersectXZ. Ours is what the run's detection step does: each
// train viewed once a frame (its record held beside it, as the step's list
// holds it), then every ATS walking the views. Prints min/median/max of the
// ratio. Then the frame cost of 10,000 program ATS: every one stepped (no
// open run) and each train testing the 32 ATS of the track paths under its
// two ends. Each ATS's run record is held beside it, as the viewer's run
// list and the track paths hold it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "core/math/geometry.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/trains/train.h"
#include "layout/objects/trains/train_car.h"
#include "sim/ats_behaviour.h"
#include "sim/run_install.h"
#include "sim/run_states.h"
#include "tests/support/object_test_document.h"

namespace {
constexpr int kTrains = 100;
constexpr int kSensors = 10000;
constexpr int kFrames = 1;
constexpr int kRounds = 31;
constexpr int kLinkedPerTrain = 32;

class BenchCar : public CTrainCar {
public:
    bool PlaceOnTrack(TrackPosition&) override { return true; }
    void DrawPlanView(PlanDrawContext&) override {}
};

struct PlainSensor {
    Vec3d position, p1, p2;
};
struct PlainTrain {
    Vec3d front, frontCar, rear, rearCar;
};

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

bool PlainProbe(const PlainSensor& s, const Vec3d& bogie, const Vec3d& car, bool outward)
{
    const double dy = bogie.y - s.position.y;
    if (!(dy > -16.0 && dy < 16.0))
        return false;
    const double dx = bogie.x - s.position.x, dz = bogie.z - s.position.z;
    if (!(dx * dx + dz * dz < 1024.0))
        return false;
    Vec3d v = outward ? bogie - car : car - bogie;
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    v = length > 0.0 ? v * (1.0 / length) : Vec3d{};
    return SegmentsIntersectXZ(bogie, bogie + v * 7.0, s.p1, s.p2);
}

struct World {
    // The run the ATS and the trains take part in: it holds their records.
    TestObjectDocument document;
    CRunStates run{document};
    std::vector<std::unique_ptr<CKZRSYSATS>> sensors;
    std::vector<ATSRunState*> records;
    std::vector<std::unique_ptr<CKZRSYSTrain>> trains;
    // Each train's record, held beside it as the detection step holds it,
    // and the frame's views of the trains.
    std::vector<TrainRunState*> trainRuns;
    std::vector<ATSTrainView> views;
    std::vector<PlainSensor> plainSensors;
    std::vector<PlainTrain> plainTrains;

    explicit World(bool program)
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> across(0.0, 4000.0), angle(0.0, 6.283185307179586);
        for (int i = 0; i < kSensors; ++i) {
            auto ats = std::make_unique<CKZRSYSATS>();
            ats->id = static_cast<std::uint32_t>(i + 1);
            ats->typeCode = kTypeSysATS;
            ats->newEngine = program ? 1 : 0;
            ats->snsMode = 2;
            ats->sensorLength = 60.0f;
            ats->position = Vec3d{40.0 * (i % 100) + 20.0, 0.0, 40.0 * (i / 100) + 20.0};
            ats->rotation = static_cast<float>(i % 360);
            ats->SetDocument(&document);
            ats->ViewerInit();
            ATSRunState& st = run.Record(*ats);
            records.push_back(&st);
            plainSensors.push_back(PlainSensor{st.position, st.p1, st.p2});
            sensors.push_back(std::move(ats));
        }
        for (int i = 0; i < kTrains; ++i) {
            auto train = std::make_unique<CKZRSYSTrain>();
            train->id = static_cast<std::uint32_t>(kSensors + i + 1);
            train->typeCode = kTypeSysTrain;
            train->cars.push_back(std::make_shared<BenchCar>());
            const Vec3d front{across(random), 0.0, across(random)};
            const double a = angle(random);
            const Vec3d rear = front - Vec3d{17.0 * std::cos(a), 0.0, 17.0 * std::sin(a)};
            train->cars.front()->tirePositions[0].point = front;
            train->cars.front()->tirePositions[1].point = rear;
            train->document = &document;
            TrainRunState& m = run.Record(*train);
            m.frameStartBogies[0] = front - Vec3d{3.0, 0.0, 0.0};
            m.frameStartBogies[1] = rear - Vec3d{3.0, 0.0, 0.0};
            m.frameStartBogiesKnown = true;
            trainRuns.push_back(&m);
            const Vec3d car = (front + rear) * 0.5;
            plainTrains.push_back(PlainTrain{front, car, rear, car});
            trains.push_back(std::move(train));
        }
    }
    ~World()
    {
        for (auto& ats : sensors)
            ats->ViewerRelease();
    }
};

double RunOurs(World& world, long& hits)
{
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        world.views.resize(world.trains.size());
        for (std::size_t t = 0; t < world.trains.size(); ++t)
            world.views[t] = CATSRunBehaviour::ViewTrain(*world.trains[t], world.trainRuns[t]);
        for (ATSRunState* record : world.records) {
            bool forward = false, front = false;
            for (std::size_t t = CATSRunBehaviour::DetectNext(*record, world.views, 0, forward, front);
                 t < world.views.size(); t = CATSRunBehaviour::DetectNext(*record, world.views, t + 1, forward, front))
                ++hits;
        }
    }
    return Seconds(start);
}

double RunPeer(World& world, long& hits)
{
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kFrames; ++frame)
        for (const PlainSensor& s : world.plainSensors)
            for (const PlainTrain& t : world.plainTrains) {
                const bool front = PlainProbe(s, t.front, t.frontCar, true);
                const bool rear = PlainProbe(s, t.rear, t.rearCar, false);
                hits += front || rear ? 1 : 0;
            }
    return Seconds(start);
}

void BM_ClassicATSAgainstPlainLoop(benchmark::State& state)
{
    InstallSimRuntime();
    {
        World world(false);
        for (auto _ : state) {
            std::vector<double> ours, ratios;
            long ourHits = 0, peerHits = 0;
            // One frame each, side by side, the order swapped every round:
            // a busy machine slows both of a pair alike.
            for (int round = 0; round < kRounds; ++round) {
                double peer = 0.0, mine = 0.0;
                if (round % 2 == 0) {
                    peer = RunPeer(world, peerHits);
                    mine = RunOurs(world, ourHits);
                } else {
                    mine = RunOurs(world, ourHits);
                    peer = RunPeer(world, peerHits);
                }
                ours.push_back(mine);
                ratios.push_back(mine / peer);
            }
            std::sort(ratios.begin(), ratios.end());
            std::sort(ours.begin(), ours.end());
            std::printf("100 trains x 10,000 classic ATS: %.2f ms a frame (median); ratio to the plain loop min %.2f "
                        "median %.2f max %.2f; detections %ld (peer %ld)\n",
                        ours[ours.size() / 2] / kFrames * 1000.0, ratios.front(), ratios[ratios.size() / 2],
                        ratios.back(), ourHits, peerHits);
            state.SetIterationTime(ours[ours.size() / 2]);
            state.counters["ratio_median"] = ratios[ratios.size() / 2];
        }
    }
    RemoveSimRuntime();
}
BENCHMARK(BM_ClassicATSAgainstPlainLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ProgramATSFrame(benchmark::State& state)
{
    InstallSimRuntime();
    {
        World world(true);
        // The ATS on the track paths under each train's two ends.
        std::vector<std::vector<PathATS>> linked(kTrains);
        for (int t = 0; t < kTrains; ++t)
            for (int k = 0; k < kLinkedPerTrain; ++k) {
                const auto i = static_cast<std::size_t>((t * 97 + k) % kSensors);
                linked[static_cast<std::size_t>(t)].push_back(PathATS{world.sensors[i].get(), world.records[i]});
            }
        for (auto _ : state) {
            std::vector<double> frames;
            long hits = 0;
            for (int round = 0; round < kRounds; ++round) {
                const auto start = std::chrono::steady_clock::now();
                for (std::size_t i = 0; i < world.sensors.size(); ++i)
                    CATSRunBehaviour::Frame(*world.sensors[i], *world.records[i], 0.0);
                for (int t = 0; t < kTrains; ++t)
                    for (const PathATS& link : linked[static_cast<std::size_t>(t)]) {
                        bool forward = false, front = false;
                        hits += CATSRunBehaviour::DetectCrossing(
                                    *link.ats, *link.record, *world.trains[static_cast<std::size_t>(t)], forward, front)
                                    ? 1
                                    : 0;
                    }
                frames.push_back(Seconds(start));
            }
            std::sort(frames.begin(), frames.end());
            std::printf("10,000 program ATS, 100 trains on path lists: frame %.3f ms min, %.3f median, %.3f max "
                        "(%ld crossings)\n",
                        frames.front() * 1000.0, frames[frames.size() / 2] * 1000.0, frames.back() * 1000.0, hits);
            state.SetIterationTime(frames[frames.size() / 2]);
        }
    }
    RemoveSimRuntime();
}
BENCHMARK(BM_ProgramATSFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
