// A keystroke frame of the script editor widget in a 10,000-line script:
// one character typed in the middle of the script, then a whole ImGui
// frame (new frame, the widget's comment pass, token pass and drawing of
// the visible lines, render). The peer, timed in the same rounds,
// interleaved, is an ImGui frame that draws the same visible lines as
// plain text in a window of the same size. Prints min/median/max of the
// ratio. A second benchmark times a 10 MB one-line paste.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <imgui.h>

#include "shell/code_editor/code_editor.h"

namespace {
constexpr int kLines = 10000;
constexpr int kFrames = 200;
constexpr int kRounds = 15;
constexpr float kWidth = 1200.0f, kHeight = 700.0f;

std::string ScriptLine(int i)
{
    switch (i % 5) {
    case 0:
        return "def kzrevent_" + std::to_string(i) + "(obj, ev, param):";
    case 1:
        return "    if ev == 'I' and param > 12.5e-1:";
    case 2:
        return "        print(\"value\", obj.GetID(), " + std::to_string(i) + ")  # note";
    case 3:
        return "\tx = [a + b for a, b in zip(range(10), range(10))]";
    default:
        return "    return None";
    }
}

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void BeginFrame()
{
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoTitleBar);
}

void EndFrame()
{
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
}

double RunOurs(CodeEditor& editor, int line)
{
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        editor.EnterCharacter(frame % 2 ? u'x' : u' ', false);
        BeginFrame();
        editor.Render("##pyedit");
        EndFrame();
    }
    const double t = Seconds(start);
    // Back to the same text for the next round.
    editor.Undo(kFrames);
    editor.SetCursorPosition({line, 4});
    return t;
}

double RunPeer(const std::vector<std::string>& visible)
{
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        BeginFrame();
        ImGui::BeginChild("plain", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
        for (const std::string& line : visible)
            ImGui::TextUnformatted(line.c_str(), line.c_str() + line.size());
        ImGui::EndChild();
        EndFrame();
    }
    return Seconds(start);
}

void BM_KeystrokeFrameIn10000Lines(benchmark::State& state)
{
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

    std::string text;
    for (int i = 0; i < kLines; ++i)
        text += ScriptLine(i) + "\n";
    CodeEditor editor;
    editor.SetLanguageDefinition(PythonLanguage());
    editor.SetText(text);
    const int line = kLines / 2;
    editor.SetCursorPosition({line, 4});
    // Lay out, scroll to the cursor and let the token pass finish.
    for (int i = 0; i < kLines / 10 + 10; ++i) {
        BeginFrame();
        editor.Render("##pyedit");
        EndFrame();
    }
    const float lineHeight = editor.GetLineHeight();
    const int first = int(editor.GetLastScrollY() / lineHeight);
    std::vector<std::string> visible;
    for (int i = first; i < std::min(kLines, first + int(kHeight / lineHeight) + 1); ++i)
        visible.push_back(ScriptLine(i));

    for (auto _ : state) {
        std::vector<double> ours, peer, ratios;
        for (int round = 0; round < kRounds; ++round) {
            peer.push_back(RunPeer(visible));
            ours.push_back(RunOurs(editor, line));
            ratios.push_back(ours.back() / peer.back());
        }
        std::sort(ratios.begin(), ratios.end());
        std::sort(ours.begin(), ours.end());
        std::printf("keystroke frame, %d-line script, %zu visible lines: %.1f us median; ratio to plain ImGui text "
                    "min %.2f median %.2f max %.2f\n",
                    kLines, visible.size(), ours[ours.size() / 2] / kFrames * 1e6, ratios.front(),
                    ratios[ratios.size() / 2], ratios.back());
        state.SetIterationTime(ours[ours.size() / 2]);
        state.counters["ratio_median"] = ratios[ratios.size() / 2];
    }
    ImGui::DestroyContext(context);
}
BENCHMARK(BM_KeystrokeFrameIn10000Lines)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A 10 MB one-line paste into the widget beside the same bytes inserted
// into a plain byte vector, interleaved. Prints the paste's time and the
// min/median/max of the ratio.
void BM_PasteTenMegabytesOnOneLine(benchmark::State& state)
{
    ImGuiContext* context = ImGui::CreateContext();
    const std::string text(10'000'000, 'q');
    ImGui::SetClipboardText(text.c_str());
    for (auto _ : state) {
        std::vector<double> ours, peer, ratios;
        for (int round = 0; round < 5; ++round) {
            std::vector<char> bytes{'a', 'b'};
            auto start = std::chrono::steady_clock::now();
            bytes.insert(bytes.begin() + 1, text.begin(), text.end());
            peer.push_back(Seconds(start));
            benchmark::DoNotOptimize(bytes.data());

            CodeEditor editor;
            editor.SetText("ab");
            editor.SetCursorPosition({0, 1});
            start = std::chrono::steady_clock::now();
            editor.Paste();
            ours.push_back(Seconds(start));
            ratios.push_back(ours.back() / peer.back());
        }
        std::sort(ratios.begin(), ratios.end());
        std::sort(ours.begin(), ours.end());
        std::printf("10 MB one-line paste: %.3f s median (max %.3f s); ratio to a byte-vector insert min %.1f median "
                    "%.1f max %.1f\n",
                    ours[ours.size() / 2], ours.back(), ratios.front(), ratios[ratios.size() / 2], ratios.back());
        state.SetIterationTime(ours[ours.size() / 2]);
    }
    ImGui::DestroyContext(context);
}
BENCHMARK(BM_PasteTenMegabytesOnOneLine)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
