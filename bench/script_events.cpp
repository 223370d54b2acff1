// Delivering 10,000 "frame" events in one tick of the script runtime (each
// to its own object's handler, with the stream capture, the parameter dict
// and the log checks of a real run) against the peer, timed in the same
// rounds, interleaved: calling the same Python handler 10,000 times through
// plain pybind11 with a fresh dict of the same three keys, each call with
// the wrapper of the object the tick delivers to at that place, so both
// sides touch 10,000 wrapper objects. Prints min/median/max of the ratio,
// and beside it the ratio to the same calls all made with one wrapper (the
// figure earlier runs gave).
#include <benchmark/benchmark.h>

#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/fresh_process.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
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
        CScript* script = AsScript(object->GetOrCreateScript());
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
    // The peer's wrappers: the tick's own, in the order it delivers.
    std::vector<py::object> wrappers;
    for (const std::unique_ptr<CEventInfo>& record : runtime.Events())
        wrappers.push_back(runtime.WrapperOf(record->object));
    if (wrappers.size() != static_cast<std::size_t>(kObjects) ||
        std::any_of(wrappers.begin(), wrappers.end(), [](const py::object& w) { return !w; })) {
        state.SkipWithError("not every object has its frame event and wrapper");
        return;
    }
    py::object oneWrapper = wrappers[1];
    py::str frame("frame");
    auto peerCalls = [&](auto wrapperAt) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kObjects; ++i) {
            py::dict params;
            params["eventid"] = py::int_(i);
            params["eventtime"] = py::float_(now);
            params["eventUID"] = py::int_(0);
            benchmark::DoNotOptimize(handler(wrapperAt(i), frame, params).ptr());
        }
        return Seconds(start);
    };

    for (auto _ : state) {
        std::vector<double> ours, ratios, oneWrapperRatios;
        for (int round = 0; round < kRounds; ++round) {
            const double peer = peerCalls([&](int i) -> const py::object& { return wrappers[i]; });
            now += 1.0 / 60.0;
            const auto start = std::chrono::steady_clock::now();
            runtime.Tick(now);
            ours.push_back(Seconds(start));
            const double peerOneWrapper = peerCalls([&](int) -> const py::object& { return oneWrapper; });
            ratios.push_back(ours.back() / peer);
            oneWrapperRatios.push_back(ours.back() / peerOneWrapper);
        }
        const auto r = kzr_bench::SpreadOf(ratios), one = kzr_bench::SpreadOf(oneWrapperRatios);
        std::printf("10,000 frame events per tick: %.2f ms median; ratio to plain pybind11 calls with the same "
                    "10,000 wrappers min %.2f median %.2f max %.2f; with one wrapper min %.2f median %.2f max %.2f\n",
                    kzr_bench::SpreadOf(ours).median * 1000.0, r.min, r.median, r.max, one.min, one.median, one.max);
        kzr_bench::PrintLoad();
        state.SetIterationTime(kzr_bench::SpreadOf(ours).median);
        state.counters["ratio_median"] = r.median;
    }
    if (runtime.Log().find("Error") != std::string::npos)
        std::printf("script log:\n%s\n", runtime.Log().c_str());
    handler = py::object();
    wrappers.clear();
    oneWrapper = py::object();
    frame = py::str();
    runtime.Stop();
    RemoveScripting();
}
BENCHMARK(BM_TenThousandFrameEventsPerTick)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
