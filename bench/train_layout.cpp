// Laying trains out along the track: 100 trains of 10 cars (the fixture's
// three car types in turn) standing on a loop of 10,000 pieces (four runs
// of straights joined by corners of six 15° curves), every train's cars laid
// out again (CKZRSYSTrain::PlaceCars) in each run.
//
// Peer: the bare walk of the same formations: for each car the moves a car
// makes along the track (front overhang, the gaps between its four tires,
// rear overhang, and the two truck starts) on a plain TrackPosition, without
// the cars' node trees. The ratio is what the node placement adds to the
// walk. Runs interleave ours and the peer; the counters give ours in ms per
// run and min/median/max of the ratio.
//
// The second benchmark is one simulation step of the same trains (each
// train's frame: motion with a lower and an upper speed limit, the step
// along the track and its cars laid out again, the program ATS pickup under
// its bogies, an ATS on every tenth piece; then the frame's car step, each
// car's speed and frame update) beside the bare PlaceCars pass of the same
// trains, interleaved.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "content/cars/car.h"
#include "layout/objects/base/run/object_run.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/train_parts.h"
#include "sim/object_run_record.h"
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

// The document's viewer clock is the benchmark's.
class ClockedDocument : public TestObjectDocument {
public:
    using TestObjectDocument::TestObjectDocument;
    double GetRunTime() override { return now; }
    double now = 0.0;
};

struct TrainLayout {
    std::unique_ptr<ClockedDocument> doc;
    std::unique_ptr<CKZRTrainParts> carParts[3];
    std::vector<CKZRData*> loop;
    std::vector<CKZRSYSTrain*> trains;
};

TrainLayout& Layout()
{
    static TrainLayout* layout = [] {
        InstallCarServices();
        auto* l = new TrainLayout;
        l->doc = std::make_unique<ClockedDocument>(400000, 400000);
        l->doc->recording = false;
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
            // Trains are 1.4 m long; 100 pieces (12.4 m on the straights) apart.
            if (!train->PutOnRail(l->loop[static_cast<std::size_t>(t) * (kPieces / kTrains)], 0))
                std::abort();
            l->trains.push_back(train);
        }
        return l;
    }();
    return *layout;
}

// The peer: the walk of a car without its nodes.
double WalkFormation(CKZRSYSTrain& train)
{
    TrackPosition head, walk;
    train.rail->InitTrackPosition(head, train.railPath, -1);
    ReverseTrackPosition(walk, head);
    double walked = 0;
    for (int c = 0; c < train.GetCarCount(); ++c) {
        const CKZRTrainParts& part = *train.GetCar(c)->part;
        CTrainSrcModel* t0 = part.firstTruck;
        CTrainSrcModel* t1 = part.lastTruck;
        const double axle0 = t0->FirstChildNode()->NextNode()->absolute[0] - t0->FirstChildNode()->absolute[0];
        const double axle1 = t1->FirstChildNode()->NextNode()->absolute[0] - t1->FirstChildNode()->absolute[0];
        const double between = t1->FirstChildNode()->absolute[0] - t0->FirstChildNode()->NextNode()->absolute[0];
        TrackPosition front = walk;
        walked += MoveTrackPosition(-part.frontOverhang, walk, nullptr);
        walked += MoveTrackPosition(axle0, walk, nullptr);
        walked += MoveTrackPosition(between, walk, nullptr);
        walked += MoveTrackPosition(axle1, walk, nullptr);
        walked += MoveTrackPosition(part.rearOverhang, walk, nullptr);
        // The two truck trees start again from the couplers.
        TrackPosition truck = front, back;
        walked += MoveTrackPosition(-part.frontOverhang, truck, nullptr);
        walked += MoveTrackPosition(axle0, truck, nullptr);
        ReverseTrackPosition(back, walk);
        walked += MoveTrackPosition(part.rearOverhang + axle1, back, nullptr);
        ReverseTrackPosition(truck, back);
        walked += MoveTrackPosition(axle1, truck, nullptr);
    }
    return walked;
}

void BM_LayOut100TrainsOf10Cars(benchmark::State& state)
{
    TrainLayout& layout = Layout();
    std::vector<double> ratios;
    std::vector<double> times;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        int placed = 0;
        for (CKZRSYSTrain* train : layout.trains)
            placed += train->PlaceCars() ? 1 : 0;
        const auto t1 = std::chrono::steady_clock::now();
        double walked = 0;
        for (CKZRSYSTrain* train : layout.trains)
            walked += WalkFormation(*train);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(walked);
        if (placed != kTrains)
            state.SkipWithError("a train did not find its place");
        const double ours = std::chrono::duration<double>(t1 - t0).count();
        const double peer = std::chrono::duration<double>(t2 - t1).count();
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
BENCHMARK(BM_LayOut100TrainsOf10Cars)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_SimulationStep100TrainsOf10Cars(benchmark::State& state)
{
    TrainLayout& layout = Layout();
    InstallSimRuntime();
    ClockedDocument& doc = *layout.doc;
    // The run the ATS and the trains take part in: the track paths hold the
    // ATS's records; what the trains keep while they run is the run's too,
    // dropped at its end.
    CRunStates run{doc};
    CKZRParts* atsPart = doc.AddPart(kzr_test::ReadFixturePart(kzr_fixture::SystemPart(103, 0xF135)));
    // Every piece gets its path ATS lists; every tenth a program ATS.
    for (std::size_t i = 0; i < layout.loop.size(); ++i) {
        CKZRData* piece = layout.loop[i];
        ObjectRunState& pieceRun = *ObjectRecordOf(*piece);
        pieceRun.pathATS.assign(static_cast<std::size_t>(piece->pathCount), {});
        if (i % 10 == 0) {
            auto* ats = static_cast<CKZRSYSATS*>(doc.list.CreateObject(atsPart, 0));
            ats->newEngine = 1;
            ats->SetPositionRaw(piece->position);
            pieceRun.pathATS[0].push_back(PathATS{ats, &run.Record(*ats)});
        }
    }
    doc.now = 0.0;
    for (CKZRSYSTrain* train : layout.trains) {
        train->ViewerInit();
        run.Record(*train).factor = 0.5;
        CTrainMotion::SetAutoSpeedMin(*train, 0.3);
        CTrainMotion::SetAutoSpeedMax(*train, 0.6);
    }
    std::vector<double> ratios;
    std::vector<double> times;
    for (auto _ : state) {
        doc.now += 1.0 / 60.0;
        const auto t0 = std::chrono::steady_clock::now();
        for (CKZRSYSTrain* train : layout.trains) {
            CTrainMotion::BeginFrame(*train);
            train->ViewerFrame(doc.now);
        }
        // The frame's car step: each car's speed and frame update.
        for (CKZRSYSTrain* train : layout.trains)
            CTrainMotion::UpdateCars(*train);
        const auto t1 = std::chrono::steady_clock::now();
        int placed = 0;
        for (CKZRSYSTrain* train : layout.trains)
            placed += train->PlaceCars() ? 1 : 0;
        const auto t2 = std::chrono::steady_clock::now();
        if (placed != kTrains)
            state.SkipWithError("a train did not find its place");
        const double ours = std::chrono::duration<double>(t1 - t0).count();
        const double peer = std::chrono::duration<double>(t2 - t1).count();
        times.push_back(ours * 1000.0);
        ratios.push_back(ours / peer);
        state.SetIterationTime(ours);
    }
    double moved = 0.0;
    for (CKZRSYSTrain* train : layout.trains) {
        moved += std::abs(run.Record(*train).odometer);
        train->ViewerRelease();
    }
    RemoveSimRuntime();
    std::sort(ratios.begin(), ratios.end());
    std::sort(times.begin(), times.end());
    state.counters["moved_per_train"] = moved / kTrains;
    state.counters["ms_min"] = times.front();
    state.counters["ms_median"] = times[times.size() / 2];
    state.counters["ms_max"] = times.back();
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
}
BENCHMARK(BM_SimulationStep100TrainsOf10Cars)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
