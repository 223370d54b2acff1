// The module kzrapi against bare pybind11 bindings of the same work, timed
// in the same rounds, interleaved:
//  - 1,000,000 calls of kzrapi.clamp from a Python loop against a bare
//    function of the same maths;
//  - a 200-widget script window (Text, Button, Checkbox, SliderFloat) drawn
//    by a layout's frame handler delivered by the script runtime, against
//    the same calls (same labels, same list passing) through a bare
//    pybind11 ImGui module called straight from C++.
// Prints min/median/max of the ratio ours / peer.
#include <benchmark/benchmark.h>

#include <imgui.h>
#include <pybind11/embed.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/math/geometry.h"
#include "layout/document/core/document.h"
#include "scripting/script.h"
#include "scripting/script_runtime.h"
#include "scripting/script_services.h"

namespace py = pybind11;

namespace {

// ImGui takes a widget's ID from "###" onward, so the visible text can change without changing the
// ID: id "7" with text "Button" gives "Button###qjvp_7", shown as "Button".
std::string PeerLabel(const std::string& id, const std::string& text)
{
    return text + "###qjvp_" + id;
}

} // namespace

// Registered during static initialisation, since pybind11 refuses a new embedded module once the
// interpreter runs; the layout script can then import it by name.
PYBIND11_EMBEDDED_MODULE(kzrpeer, m)
{
    m.def("clamp", [](double x, double a, double b) { return Clamp(x, a, b); });
    m.def("Begin", [](const std::string& id, const std::string& text) {
        return ImGui::Begin(PeerLabel(id, text).c_str(), nullptr, 0);
    });
    m.def("End", [] { ImGui::End(); });
    // The "%s" keeps a percent sign in the script's text from being read as a format.
    m.def("Text", [](const std::string& text) { ImGui::Text("%s", text.c_str()); });
    m.def("Button", [](const std::string& id, const std::string& text) {
        return ImGui::Button(PeerLabel(id, text).c_str(), ImVec2(0, 0));
    });
    // A Python number can't be changed in place, so the value travels in element 0 of a list: read
    // before the call, written back only when the user changed it. The list must not be empty. The
    // int cast accepts both the script's initial 0 and the bool stored later.
    m.def("Checkbox", [](const std::string& id, const std::string& text, const py::list& list) {
        bool value = list[0].cast<int>() != 0;
        if (!ImGui::Checkbox(PeerLabel(id, text).c_str(), &value))
            return false;
        list[0] = py::bool_(value);
        return true;
    });
    m.def("SliderFloat", [](const std::string& id, const std::string& text, const py::list& list, float a, float b) {
        float value = list[0].cast<float>();
        if (!ImGui::SliderFloat(PeerLabel(id, text).c_str(), &value, a, b, "%.3f"))
            return false;
        list[0] = py::float_(value);
        return true;
    });
}

namespace {

// Odd, so that index 11 / 2 = 5 of the sorted values is the true median, with five on either side.
constexpr int kRounds = 11;
constexpr int kFrames = 100;

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Takes the ratios by value, so sorting leaves the caller's order alone; they must not be empty.
void Report(const char* what, std::vector<double> ratios, benchmark::State& state)
{
    std::sort(ratios.begin(), ratios.end());
    std::printf("%s: ratio to bare pybind11 min %.2f median %.2f max %.2f\n", what, ratios.front(),
                ratios[ratios.size() / 2], ratios.back());
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
}

// Both clamp loops bind the function to a local first, leaving attribute lookup out of the loop.
// Both windows go through the same draw(), where 50 rows of 4 widgets make the 200; ids and value
// lists are built once, outside the timed frames. The init event has to arrive first, as it is
// there that the handler asks for frame events.
constexpr const char* kLayoutScript = R"(import kzrapi, kzrpeer
def loop_ours(n):
    c = kzrapi.clamp
    for i in range(n):
        c(5.0, 0.0, 10.0)
def loop_peer(n):
    c = kzrpeer.clamp
    for i in range(n):
        c(5.0, 0.0, 10.0)
ids = [str(i) for i in range(50)]
checks = [[0] for i in range(50)]
values = [[0.5] for i in range(50)]
def draw(g, name):
    g.Begin(name, 'Window')
    for i in range(50):
        g.Text('text')
        g.Button(ids[i], 'Button')
        g.Checkbox(ids[i], 'Check', checks[i])
        g.SliderFloat(ids[i], 'Slider', values[i], 0.0, 1.0)
    g.End()
def peer_frame():
    draw(kzrpeer, 'peer')
def kzrevent(obj, ev, param):
    if ev == 'init':
        obj.SetEventFrame()
    elif ev == 'frame':
        draw(kzrapi.ImGui(), 'ours')
)";

// The clock lambda captures this, so a Run must stay where it was built.
struct Run {
    CKZRDocument document;
    double now = 0.0;
    CScriptRuntime* runtime = nullptr;
    // The script is attached before the runtime starts; running it then defines the functions the
    // benchmarks fetch from __main__, and the init events come last because they need its handler.
    // On failure the runtime pointer is already set, so the destructor still stops it.
    bool Start(benchmark::State& state)
    {
        InstallScripting();
        document.SetRunClock([this] { return now; });
        document.NewLayout();
        auto* script = new CScript;
        script->Init(document.TakeNextScriptId(), &document);
        script->text = kLayoutScript;
        document.SetLayoutScript(script);
        runtime = &CScriptRuntime::Of(document);
        if (runtime->Start(document) != S_OK) {
            state.SkipWithError(runtime->Log().c_str());
            return false;
        }
        runtime->RunScripts();
        runtime->SendInitEvents();
        return true;
    }
    // Runs before the members are destroyed, so the runtime stops while its document still exists.
    ~Run()
    {
        if (runtime)
            runtime->Stop();
        RemoveScripting();
    }
};

void BM_MillionClampCalls(benchmark::State& state)
{
    Run run;
    if (!run.Start(state))
        return;
    py::object ours = py::module_::import("__main__").attr("loop_ours");
    py::object peer = py::module_::import("__main__").attr("loop_peer");
    for (auto _ : state) {
        std::vector<double> ratios, times;
        for (int round = 0; round < kRounds; ++round) {
            // Each side's time includes its Python loop and one call from C++, so the ratio
            // compares whole loops, not the bare binding cost.
            auto start = std::chrono::steady_clock::now();
            peer(1000000);
            const double peerTime = Seconds(start);
            start = std::chrono::steady_clock::now();
            ours(1000000);
            times.push_back(Seconds(start));
            ratios.push_back(times.back() / peerTime);
        }
        std::sort(times.begin(), times.end());
        state.SetIterationTime(times[times.size() / 2]);
        Report("1,000,000 kzrapi.clamp calls", ratios, state);
    }
    // Released while run still keeps the interpreter's scripting up.
    ours = py::object();
    peer = py::object();
}
BENCHMARK(BM_MillionClampCalls)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TwoHundredWidgetFrameHandler(benchmark::State& state)
{
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // With no platform backend, the display size has to be set by hand before NewFrame.
    io.DisplaySize = ImVec2(1280, 800);
    // Null turns off ImGui's settings file, so no window state carries over between runs.
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Called for its side effect of building the font atlas, which a renderer backend would
    // otherwise see to; the pixels go unused.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    {
        // Scoped so that the runtime stops before the ImGui context is destroyed.
        Run run;
        if (run.Start(state)) {
            py::object peer = py::module_::import("__main__").attr("peer_frame");
            for (auto _ : state) {
                std::vector<double> ratios, times;
                for (int round = 0; round < kRounds; ++round) {
                    double oursTime = 0.0, peerTime = 0.0;
                    for (int frame = 0; frame < kFrames; ++frame) {
                        io.DeltaTime = 1.0f / 60.0f;
                        ImGui::NewFrame();
                        auto start = std::chrono::steady_clock::now();
                        peer();
                        peerTime += Seconds(start);
                        // The script clock advances by the same 1/60 s as ImGui's, outside the
                        // timed span.
                        run.now += 1.0 / 60.0;
                        start = std::chrono::steady_clock::now();
                        // Tick delivers the frame event that draws our window, so event delivery
                        // counts towards our time; the peer's draw is called directly.
                        run.runtime->Tick(run.now);
                        oursTime += Seconds(start);
                        ImGui::Render();
                    }
                    // Mean per frame: 0.05 s over 100 frames is reported as 0.5 ms. The ratio
                    // needs no division, as both sums cover the same frames.
                    times.push_back(oursTime / kFrames);
                    ratios.push_back(oursTime / peerTime);
                }
                std::sort(times.begin(), times.end());
                state.SetIterationTime(times[times.size() / 2]);
                Report("200-widget frame handler", ratios, state);
            }
            // A handler that raised would have drawn less than the peer, making its time
            // meaningless, so the log is printed beside the result.
            if (run.runtime->Log().find("Error") != std::string::npos)
                std::printf("script log:\n%s\n", run.runtime->Log().c_str());
            peer = py::object();
        }
    }
    ImGui::DestroyContext(context);
}
BENCHMARK(BM_TwoHundredWidgetFrameHandler)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
