// The collision step of a run: 100 running trains of 10 cars on a loop of
// 10,000 pieces, 100 pieces apart, every second one running at factor 0.3
// and the others at 0.6; each train looks ahead once
// (CTrainMotion::CheckCollision against the step's table of the
// trains' ends, gathered once per step as the run does).
//
// Peer: the bare work the look-ahead cannot avoid, on plain arrays: for each
// train its four probe walks along the track from a copy of its head, and a
// loop over every other train's front and rear points (kept in two arrays of
// points) comparing squared distances with the contact reach. Runs
// interleave ours and the peer, taking turns at going first; the counters give ours in ms per step and
// min/median/max of the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "content/cars/car.h"
#include "layout/objects/base/run/object_run.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/train_parts.h"
#include "sim/run_install.h"
#include "sim/run_states.h"
#include "sim/train_motion.h"
#include "tests/support/object_test_document.h"
#include "tests/support/part_fixtures/part_fixtures.h"
#include "tests/support/track_layout.h"

namespace {

constexpr int kPieces = 10000;
constexpr int kTrains = 100;
constexpr int kCarsPerTrain = 10;

struct ContactLayout {
    std::unique_ptr<TestObjectDocument> doc;
    // The trains' speeds are what they keep while the layout runs.
    std::unique_ptr<CRunStates> run;
    std::unique_ptr<CKZRTrainParts> carParts[3];
    std::vector<CKZRData*> loop;
    std::vector<CKZRSYSTrain*> trains;
};

ContactLayout& Layout()
{
    static ContactLayout* layout = [] {
        InstallCarServices();
        auto* l = new ContactLayout;
        l->doc = std::make_unique<TestObjectDocument>(400000, 400000);
        l->doc->recording = false;
        l->run = std::make_unique<CRunStates>(*l->doc);
        CKZRParts* straight = l->doc->AddPart(kzr_test::ReadFixturePart(kzr_fixture::StraightRail(100)));
        CKZRParts* curve = l->doc->AddPart(kzr_test::ReadFixturePart(kzr_fixture::CurvedRail(101)));
        CKZRParts* trainPart = l->doc->AddPart(kzr_test::ReadFixturePart(kzr_fixture::SystemPart(102, 0xF132)));
        for (int i = 0; i < 3; ++i) {
            const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(i);
            l->carParts[i] = std::make_unique<CKZRTrainParts>();
            l->carParts[i]->ReadTrainData(blob.data(), blob.size(), nullptr);
        }
        kzr_test::JointPlace at{Vec3d{20000, 0, 20000}, 180.0f};
        for (int side = 0; side < 4; ++side) {
            for (int i = 0; i < kPieces / 4 - 6; ++i) {
                CKZRData* piece = l->doc->list.CreateObject(straight, 0);
                kzr_test::PlaceAtJoint(*piece, 0, at);
                at = kzr_test::JointAt(*piece, 1);
                l->loop.push_back(piece);
            }
            for (int i = 0; i < 6; ++i) {
                CKZRData* piece = l->doc->list.CreateObject(curve, 0);
                kzr_test::PlaceAtJoint(*piece, 0, at);
                at = kzr_test::JointAt(*piece, 1);
                l->loop.push_back(piece);
            }
        }
        for (CKZRData* piece : l->loop)
            piece->ConnectJoints(false);
        for (int t = 0; t < kTrains; ++t) {
            auto* train = dynamic_cast<CKZRSYSTrain*>(l->doc->list.CreateObject(trainPart, 0));
            for (int c = 0; c < kCarsPerTrain; ++c)
                train->CreateCar(c, l->carParts[c % 3].get());
            if (!train->PutOnRail(l->loop[static_cast<std::size_t>(t) * (kPieces / kTrains)], 0))
                std::abort();
            l->run->Record(*train).factor = t % 2 == 0 ? 0.3 : 0.6;
            l->trains.push_back(train);
        }
        return l;
    }();
    return *layout;
}

// The peer's look-ahead of one train.
int BareLookAhead(const CKZRSYSTrain& train, int index, const std::vector<Vec3d>& fronts,
                  const std::vector<Vec3d>& rears)
{
    constexpr double kReach = 49.0;
    const Vec3d& front = fronts[static_cast<std::size_t>(index)];
    int near = 0;
    for (std::size_t o = 0; o < fronts.size(); ++o) {
        if (static_cast<int>(o) == index)
            continue;
        const Vec3d f = front - fronts[o], r = front - rears[o];
        near += (f.x * f.x + f.y * f.y + f.z * f.z <= kReach || r.x * r.x + r.y * r.y + r.z * r.z <= kReach) ? 1 : 0;
    }
    TrackPosition probe = train.headPosition;
    const Vec3d b = front - probe.point;
    const double offset = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    for (double step : {9.0, 15.0, 18.0, 18.0})
        if (MoveTrackPosition(offset + step, probe, nullptr) < offset + step - 1e-6)
            break;
    return near + (probe.point.x > 0.0 ? 1 : 0);
}

void BM_CollisionStep100Trains(benchmark::State& state)
{
    ContactLayout& layout = Layout();
    std::vector<double> ratios;
    std::vector<double> times;
    std::vector<Vec3d> fronts(kTrains), rears(kTrains);
    TrainContactTable table;
    bool oursFirst = true;
    for (auto _ : state) {
        int met = 0, peerMet = 0;
        auto runOurs = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            table.Gather(layout.trains);
            for (CKZRSYSTrain* train : layout.trains) {
                int result = 0;
                met += CTrainMotion::CheckCollision(*train, result, table) ? 1 : 0;
                met += result;
            }
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        };
        auto runPeer = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            for (int t = 0; t < kTrains; ++t) {
                const CKZRSYSTrain& train = *layout.trains[static_cast<std::size_t>(t)];
                fronts[static_cast<std::size_t>(t)] = train.endPositions[0].point;
                rears[static_cast<std::size_t>(t)] = train.endPositions[3].point;
            }
            for (int t = 0; t < kTrains; ++t)
                peerMet += BareLookAhead(*layout.trains[static_cast<std::size_t>(t)], t, fronts, rears);
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        };
        // Whichever runs second finds the track in the cache: they take
        // turns at going first.
        double ours = 0.0, peer = 0.0;
        if (oursFirst) {
            ours = runOurs();
            peer = runPeer();
        } else {
            peer = runPeer();
            ours = runOurs();
        }
        oursFirst = !oursFirst;
        benchmark::DoNotOptimize(met);
        benchmark::DoNotOptimize(peerMet);
        if (met != 0)
            state.SkipWithError("a train met another");
        times.push_back(ours * 1000.0);
        ratios.push_back(ours / peer);
        state.SetIterationTime(ours);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(times.begin(), times.end());
    state.counters["ms_min"] = times.front();
    state.counters["ms_median"] = times[times.size() / 2];
    state.counters["ms_max"] = times.back();
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
}
BENCHMARK(BM_CollisionStep100Trains)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace
