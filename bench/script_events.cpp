// Delivering 10,000 "frame" events in one tick of the script runtime (each
// to its own object's handler, with the stream capture, the parameter dict
// and the log checks of a real run) against the peer, timed in the same
// rounds, interleaved: calling the same Python handler 10,000 times through
// plain pybind11 with a fresh dict of the same three keys. Prints
// min/median/max of the ratio.
#include <benchmark/benchmark.h>

#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "layout/document/document.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_list.h"
#include "scripting/script.h"
#include "scripting/script_runtime.h"
#include "scripting/script_services.h"

namespace py = pybind11;

namespace {
constexpr int kObjects = 10000;
constexpr int kRounds = 9;

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void BM_TenThousandFrameEventsPerTick(benchmark::State& state)
{
    InstallScripting();
    CKZRDocument document;
    double now = 0.0;
    document.SetRunClock([&] { return now; });
    document.NewLayout();
    CKZRDataList& list = *document.GetObjectList();
    std::string layoutText = "def handler(obj, ev, param):\n    return param['eventid']\n"
                             "def kzrevent(obj, ev, param):\n    pass\n";
    for (int i = 0; i < kObjects; ++i) {
        CKZRData* object = list.CreateObjectWithId(0, 1000 + i);
        object->typeCode = kTypeSysATS;
        CScript* script = object->GetOrCreateScript();
        script->text.clear();
        layoutText += "kzrevent_" + std::to_string(object->GetObjectId()) + " = handler\n";
    }
    auto* layoutScript = new CScript;
    layoutScript->Init(document.TakeNextScriptId(), &document);
    layoutScript->text = layoutText;
    document.SetLayoutScript(layoutScript);

    CScriptRuntime& runtime = CScriptRuntime::Of(document);
    if (runtime.Start(document) != S_OK) {
        state.SkipWithError(runtime.Log().c_str());
        return;
    }
    runtime.RunScripts();
    runtime.SendInitEvents();
    for (CKZRData* o = list.GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
        if (o->typeCode == kTypeSysATS)
            runtime.RegisterEvent("frame", o, nullptr, py::dict(), 0, 0.0, 0, now);
    py::object handler = py::module_::import("__main__").attr("handler");
    py::object wrapper = runtime.WrapperOf(
        list.GetFirst()->GetNext() ? static_cast<CKZRData*>(list.GetFirst()->GetNext()) : list.GetFirst());
    py::str frame("frame");

    for (auto _ : state) {
        std::vector<double> ours, peer, ratios;
        for (int round = 0; round < kRounds; ++round) {
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kObjects; ++i) {
                py::dict params;
                params["eventid"] = py::int_(i);
                params["eventtime"] = py::float_(now);
                params["eventUID"] = py::int_(0);
                benchmark::DoNotOptimize(handler(wrapper, frame, params).ptr());
            }
            peer.push_back(Seconds(start));
            now += 1.0 / 60.0;
            start = std::chrono::steady_clock::now();
            runtime.Tick(now);
            ours.push_back(Seconds(start));
            ratios.push_back(ours.back() / peer.back());
        }
        std::sort(ratios.begin(), ratios.end());
        std::sort(ours.begin(), ours.end());
        std::printf("10,000 frame events per tick: %.2f ms median; ratio to plain pybind11 calls min %.2f median %.2f "
                    "max %.2f\n",
                    ours[ours.size() / 2] * 1000.0, ratios.front(), ratios[ratios.size() / 2], ratios.back());
        state.SetIterationTime(ours[ours.size() / 2]);
        state.counters["ratio_median"] = ratios[ratios.size() / 2];
    }
    if (runtime.Log().find("Error") != std::string::npos)
        std::printf("script log:\n%s\n", runtime.Log().c_str());
    handler = py::object();
    wrapper = py::object();
    frame = py::str();
    runtime.Stop();
    RemoveScripting();
}
BENCHMARK(BM_TenThousandFrameEventsPerTick)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
