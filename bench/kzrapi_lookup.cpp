// The layout's name lookup against a bare pybind11 function doing the same
// walk: 10,000 points, the one looked for reached last by the walk,
// `KZRLayout.GetPoint("P9999")` from a Python loop against a bare function
// that walks a vector of the same UTF-8 names in the same order and returns
// the same wrapper object. Interleaved rounds; prints min/median/max of the
// ratio ours / peer.
#include <benchmark/benchmark.h>

#include <pybind11/embed.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "layout/document/core/document.h"
#include "layout/document/undo/undo_history.h"
#include "layout/objects/base/object/object_list.h"
#include "scripting/script.h"
#include "scripting/script_runtime.h"
#include "scripting/script_services.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace py = pybind11;

namespace {

struct PeerNames {
    std::vector<std::string> names;
    std::vector<py::object> objects;
};
PeerNames* g_peer = nullptr;

} // namespace

PYBIND11_EMBEDDED_MODULE(kzrpeerlookup, m)
{
    m.def("find", [](const std::string& name) -> py::object {
        for (std::size_t i = 0; i < g_peer->names.size(); ++i)
            if (g_peer->names[i] == name)
                return g_peer->objects[i];
        throw "no obj";
    });
}

namespace {

constexpr int kPoints = 10000;
constexpr int kRounds = 21;
constexpr int kCalls = 200;

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

constexpr const char* kLayoutScript = R"(import kzrapi, kzrpeerlookup
def loop_ours(n):
    L = kzrapi.LAYOUT()
    for i in range(n):
        L.GetPoint('P9999')
def loop_peer(n):
    f = kzrpeerlookup.find
    for i in range(n):
        f('P9999')
)";

void BM_GetPointByNameOnTenThousandPoints(benchmark::State& state)
{
    InstallScripting();
    {
        std::unique_ptr<CKZRParts> part = kzr_test::ReadFixturePart(kzr_fixture::PointRail(110));
        CKZRDocument document;
        double now = 0.0;
        document.SetRunClock([&now] { return now; });
        CKZRDataList* list = document.GetObjectList();
        list->SetPartResolver([&part](std::uint32_t id) { return id == part->partId ? part.get() : nullptr; });
        document.NewLayout();
        const std::uint32_t layer = list->GetFirst()->id;
        {
            CUndoGroupScope group(&document.Undo(), 10);
            for (int i = 0; i < kPoints; ++i)
                list->CreateObjectInTree(0, layer, part.get(), 0);
        }
        // Named in the lookup's order (the layout's object order from its
        // end), so that "P9999" is the last one a walk reaches.
        {
            std::vector<CKZRData*> order;
            for (CKZRData* o = list->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
                if (o->typeCode == kTypeRailPoint)
                    order.push_back(o);
            std::reverse(order.begin(), order.end());
            for (std::size_t i = 0; i < order.size(); ++i)
                order[i]->SetNameUtf8(("P" + std::to_string(i)).c_str());
        }
        auto* script = new CScript;
        script->Init(document.TakeNextScriptId(), &document);
        script->text = kLayoutScript;
        document.SetLayoutScript(script);
        CScriptRuntime& runtime = CScriptRuntime::Of(document);
        if (runtime.Start(document) != S_OK) {
            state.SkipWithError(runtime.Log().c_str());
        } else {
            runtime.RunScripts();
            runtime.SendInitEvents();
            // The peer walks the same names in the lookup's order (the
            // point placed last first) and returns the same wrappers.
            PeerNames peer;
            std::vector<CKZRData*> points;
            for (CKZRData* o = list->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
                if (o->typeCode == kTypeRailPoint)
                    points.push_back(o);
            for (auto it = points.rbegin(); it != points.rend(); ++it) {
                peer.names.push_back(runtime.DataWrapperOf(*it)->GetNAME());
                peer.objects.push_back(runtime.WrapperOf(*it));
            }
            g_peer = &peer;
            py::object ours = py::module_::import("__main__").attr("loop_ours");
            py::object theirs = py::module_::import("__main__").attr("loop_peer");
            ours(1);
            theirs(1);
            for (auto _ : state) {
                std::vector<double> ratios, times;
                for (int round = 0; round < kRounds; ++round) {
                    auto start = std::chrono::steady_clock::now();
                    theirs(kCalls);
                    const double peerTime = Seconds(start);
                    start = std::chrono::steady_clock::now();
                    ours(kCalls);
                    times.push_back(Seconds(start));
                    ratios.push_back(times.back() / peerTime);
                }
                std::sort(ratios.begin(), ratios.end());
                std::sort(times.begin(), times.end());
                state.SetIterationTime(times[times.size() / 2]);
                std::printf("GetPoint('P9999') on %d points: ratio to bare pybind11 min %.2f median %.2f max %.2f\n",
                            kPoints, ratios.front(), ratios[ratios.size() / 2], ratios.back());
                state.counters["ratio_median"] = ratios[ratios.size() / 2];
            }
            ours = py::object();
            theirs = py::object();
            peer.objects.clear();
            g_peer = nullptr;
        }
        runtime.Stop();
    }
    RemoveScripting();
}
BENCHMARK(BM_GetPointByNameOnTenThousandPoints)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
