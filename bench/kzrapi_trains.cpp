// Scripts reading and driving rolling stock: a layout's frame handler,
// delivered by the script runtime each frame, reads GetPosition of 1,000
// cars (100 trains of 10 cars) and sets SetVoltage on the 100 trains
// through the module kzrapi.
//
// Peer: the same Python loop over a bare pybind11 module whose classes
// wrap plain structs (a position, a power level), called straight from
// C++. Rounds of 100 frames, ours and the peer interleaved; prints
// min/median/max of the ratio ours / peer.
#include <benchmark/benchmark.h>

#include <pybind11/embed.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "content/cars/car.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts.h"
#include "layout/parts/train_parts.h"
#include "scripting/script.h"
#include "scripting/script_runtime.h"
#include "scripting/script_services.h"
#include "sim/run_states.h"
#include "tests/support/part_fixtures/part_fixtures.h"
#include "tests/support/track_layout.h"

namespace py = pybind11;

namespace {

// Times one Python function, frame_work, over two sets of objects, so the two sides differ in the
// bindings behind the calls and in how the frame reaches Python. TrainRun builds the layout, runs
// the script, puts the wrapped cars and trains into the script's globals and then sends the init
// events; that order matters, as the handler reads those globals. The benchmark then calls
// peer_frame directly and reaches the handler through the runtime's Tick, moving the run clock on
// before each one. At the end it checks that the handler really drove a train.
struct PlainCar {
    double x = 0.0, y = 0.0, z = 0.0;
};
struct PlainTrain {
    double voltage = 0.0;
};

} // namespace

PYBIND11_EMBEDDED_MODULE(kzrtrainpeer, m)
{
    // Each GetPosition builds a new Python list of three floats, so the peer's time includes that
    // allocation.
    py::class_<PlainCar, std::shared_ptr<PlainCar>>(m, "Car").def(py::init<>()).def("GetPosition", [](PlainCar& c) {
        py::list list;
        list.append(c.x);
        list.append(c.y);
        list.append(c.z);
        return list;
    });
    // The level is held to 0..1, so the script's 0.5 is stored unchanged.
    py::class_<PlainTrain, std::shared_ptr<PlainTrain>>(m, "Train")
        .def(py::init<>())
        .def("SetVoltage", [](PlainTrain& t, double level) { t.voltage = std::clamp(level, 0.0, 1.0); });
}

namespace {

constexpr int kTrains = 100;
constexpr int kCarsPerTrain = 10;
// With an odd count, index 11 / 2 = 5 is the true middle of the sorted values.
constexpr int kRounds = 11;
constexpr int kFrames = 100;

// The handler's cars and trains are globals that the script does not define: Start adds them
// before the init events. Python looks them up at call time, so kzrevent may be defined first. The
// peer's literal 1000 and 100 must be kept equal to kTrains * kCarsPerTrain and kTrains.
constexpr const char* kLayoutScript = R"(import kzrapi, kzrtrainpeer
def frame_work(cars, trains):
    for c in cars:
        c.GetPosition()
    for t in trains:
        t.SetVoltage(0.5)
peer_cars = [kzrtrainpeer.Car() for i in range(1000)]
peer_trains = [kzrtrainpeer.Train() for i in range(100)]
def peer_frame():
    frame_work(peer_cars, peer_trains)
def kzrevent(obj, ev, param):
    if ev == 'init':
        obj.SetEventFrame()
    elif ev == 'frame':
        frame_work(cars, trains)
)";

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

struct TrainRun {
    // The parts are passed on as raw pointers, so they must outlive the document; the destructor
    // resets the document before the members go.
    std::unique_ptr<CKZRParts> trainPart;
    std::unique_ptr<CKZRTrainParts> carParts[3];
    std::unique_ptr<CKZRDocument> document;
    // What the trains keep while the layout runs (the scripts drive them).
    std::unique_ptr<CRunStates> runStates;
    std::vector<CKZRSYSTrain*> trains;
    // Run clock in seconds. The document reads it through a lambda that holds this, so the object
    // must stay in place while the document lives.
    double now = 0.0;
    // Stays null until Start gets as far as the runtime, which tells the destructor whether there
    // is anything to stop.
    CScriptRuntime* runtime = nullptr;

    bool Start(benchmark::State& state)
    {
        InstallScripting();
        InstallCarServices();
        trainPart = kzr_test::ReadFixturePart(kzr_fixture::SystemPart(101, 0xF132));
        for (int i = 0; i < 3; ++i) {
            const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(i);
            carParts[i] = std::make_unique<CKZRTrainParts>();
            carParts[i]->ReadTrainData(blob.data(), blob.size(), nullptr);
        }
        document = std::make_unique<CKZRDocument>();
        CKZRDataList* list = document->GetObjectList();
        // Only the train part resolves by id and other ids give null; the car parts go straight to
        // CreateCar.
        list->SetPartResolver([this](std::uint32_t id) { return id == trainPart->partId ? trainPart.get() : nullptr; });
        document->SetRunClock([this] { return now; });
        document->NewLayout();
        runStates = std::make_unique<CRunStates>(*document);
        const std::uint32_t layer = list->GetFirst()->id;
        for (int t = 0; t < kTrains; ++t) {
            CUndoGroupScope group(&document->Undo(), 10);
            // A failed creation and an object of another type both end as null here.
            auto* train = dynamic_cast<CKZRSYSTrain*>(list->CreateObjectInTree(0, layer, trainPart.get(), 0));
            if (!train) {
                state.SkipWithError("no train");
                return false;
            }
            for (int c = 0; c < kCarsPerTrain; ++c)
                train->CreateCar(c, carParts[c % 3].get());
            trains.push_back(train);
        }
        auto* script = new CScript;
        script->Init(document->TakeNextScriptId(), document.get());
        script->text = kLayoutScript;
        document->SetLayoutScript(script);
        runtime = &CScriptRuntime::Of(*document);
        if (runtime->Start(*document) != S_OK) {
            state.SkipWithError(runtime->Log().c_str());
            return false;
        }
        // Running the script's body defines peer_frame and kzrevent, so it comes before the
        // globals are added and the events are sent.
        runtime->RunScripts();
        py::list cars, trainWrappers;
        for (CKZRSYSTrain* train : trains) {
            trainWrappers.append(runtime->WrapperOf(train));
            for (const auto& car : train->cars)
                cars.append(runtime->WrapperOf(static_cast<CKZRCar*>(car.get())));
        }
        py::object main = py::module_::import("__main__").attr("__dict__");
        main["cars"] = cars;
        main["trains"] = trainWrappers;
        runtime->SendInitEvents();
        return py::len(cars) == kTrains * kCarsPerTrain;
    }
    // Also cleans up after a Start that stopped halfway. The run states were built on a reference
    // to the document, so they go before it.
    ~TrainRun()
    {
        if (runtime)
            runtime->Stop();
        runStates.reset();
        document.reset();
        RemoveScripting();
    }
};

void BM_FrameHandlerReadsCarsAndDrivesTrains(benchmark::State& state)
{
    TrainRun run;
    if (!run.Start(state))
        return;
    py::object peer = py::module_::import("__main__").attr("peer_frame");
    for (auto _ : state) {
        std::vector<double> ratios, times;
        for (int round = 0; round < kRounds; ++round) {
            double oursTime = 0.0, peerTime = 0.0;
            // The sides alternate frame by frame, so a slow spell of the machine tends to fall on
            // both. The clock step of 1/60 s lies outside both timed spans.
            for (int frame = 0; frame < kFrames; ++frame) {
                auto start = std::chrono::steady_clock::now();
                peer();
                peerTime += Seconds(start);
                run.now += 1.0 / 60.0;
                start = std::chrono::steady_clock::now();
                run.runtime->Tick(run.now);
                oursTime += Seconds(start);
            }
            times.push_back(oursTime / kFrames);
            ratios.push_back(oursTime / peerTime);
        }
        std::sort(ratios.begin(), ratios.end());
        std::sort(times.begin(), times.end());
        state.SetIterationTime(times[times.size() / 2]);
        std::printf("1,000 GetPosition + 100 SetVoltage frame handler: ratio to bare pybind11 min %.2f median %.2f "
                    "max %.2f\n",
                    ratios.front(), ratios[ratios.size() / 2], ratios.back());
        state.counters["ratio_median"] = ratios[ratios.size() / 2];
    }
    // Comparing with != works because 0.5 is exact in binary. The log is searched too, since a
    // Python exception such as NameError would leave the handler's work undone.
    if (run.runStates->Record(*run.trains.front()).factor != 0.5 ||
        run.runtime->Log().find("Error") != std::string::npos)
        state.SkipWithError(("the handler did not drive the trains:\n" + run.runtime->Log()).c_str());
    // Drops the Python reference before the destructor of run calls RemoveScripting.
    peer = py::object();
}
BENCHMARK(BM_FrameHandlerReadsCarsAndDrivesTrains)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
