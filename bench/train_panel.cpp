// One frame of the train editor panel for a 40-car train with every section
// open (the car list with its pictures, the selected car's sections, the
// train's settings, the curve), against a bare ImGui frame that draws the
// same widgets from constant data, timed in the same rounds, interleaved.
// Prints min/median/max of the ratio and how many pictures were made after
// the first frame (none is right).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "content/cars/car.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/train_parts.h"
#include "shell/imgui_texture.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

// Each round draws one batch of frames with DrawPeer and one with the train's own
// DrawPanelWidgets, and divides the two wall times. Both batches go through BeginFrame and
// EndFrame, so the window setup, the forced-open nodes and ImGui's own rendering count on both
// sides. Fixture builds the document, the train and its cars, then counts what the selected car
// holds so that the peer's loops draw matching rows. The ImGui context and its font atlas must
// exist before the first frame, and the cars are cleared before the context is destroyed.
constexpr int kCars = 40;
constexpr int kFrames = 200;
// An odd count, so the sorted index 15 / 2 = 7 is the exact middle round.
constexpr int kRounds = 15;
constexpr float kWidth = 1000.0f, kHeight = 3000.0f;

// ImGui hashes a label only from "###" on, so the text before it can change without changing the
// ID. OpenEveryNode reaches a section only if this ID is the one the panel uses. DrawPeer picks
// the entries by position, so their order matters too.
const char* const kTrainNodes[] = {"編成###TRNFMND",         "基本設定###TRNBS_ND",   "速度###TRNSPD",
                                   "加速度曲線###TRNGRP",    "自動出発###TRNSTRT_ND", "リソース###TRNRESED",
                                   "編成ファイル###TRNFILES"};
// These nodes sit inside kTrainNodes[0], so their IDs depend on that node being on the ID stack.
const char* const kCarNodes[] = {"車輌情報###CARINF_ND",
                                 "ライト/煙###CARLT_ND",
                                 "パンタグラフ###CARPT_ND",
                                 "オプション###CAROP_ND",
                                 "車両TEX/ヘッドマーク###CARHM_ND",
                                 "コンテナ編集###CARCT_ND",
                                 "スクリプト###scrcar",
                                 "部品リンク###carptlink"};

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// TreeNode reads its open state from the current window's storage, keyed by ID. Writing 1 there
// before the widgets are submitted opens the sections without any clicks. It has to run after
// Begin, since both the storage and the ID seed belong to the current window.
void OpenEveryNode()
{
    ImGuiStorage* storage = ImGui::GetStateStorage();
    for (const char* node : kTrainNodes)
        storage->SetInt(ImGui::GetID(node), 1);
    // An open TreeNode pushes its own ID for its children. Pushing the same label here gives the
    // same seed, so the IDs computed below match those of the nested nodes.
    ImGui::PushID(kTrainNodes[0]);
    for (const char* node : kCarNodes)
        storage->SetInt(ImGui::GetID(node), 1);
    ImGui::PopID();
}

// With no platform backend, the display size and time step have to be set by hand before NewFrame.
// The fixed step keeps frame time independent of how long the drawing really took.
void BeginFrame()
{
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    // Position and size apply to the next Begin only, so they are set again each frame.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    ImGui::Begin("construction", nullptr, ImGuiWindowFlags_NoTitleBar);
    OpenEveryNode();
}

// Render builds the vertex lists on the CPU and nothing is sent to a GPU. Reading the vertex count
// keeps the result in use.
void EndFrame()
{
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
}

// The same widgets as the panel, from constant data, with plain ImGui.
struct PeerData {
    // One label per car; the length of this list sets how many rows the peer's car list draws.
    std::vector<std::string> carLabels;
    char number[520] = "0000N";
    char memo[1040] = "";
    char name[260] = "";
    float curve[101] = {};
    float speed = 120.0f, factor = 1.0f, rgb[3] = {0.8f, 0.8f, 0.5f}, intensity = 1.0f, offset[3] = {};
    double radius = 400.0;
    // Several widgets share these values. No input is fed to ImGui, so none of them edits what
    // another shows.
    int value = 0, combo = 0;
    bool flag = false;
    // Filled in by Fixture from the selected car, so the peer draws as many rows as that car calls
    // for.
    int lights = 0, pantos = 0, options = 0, headmarks = 0;
};

// TreePop may only follow a TreeNode that returned true, hence the early return. The width is
// pushed and popped around the body, so it doesn't leak into the next section.
void Tree(const char* label, float width, const std::function<void()>& body)
{
    if (!ImGui::TreeNode(label))
        return;
    ImGui::PushItemWidth(width);
    body();
    ImGui::PopItemWidth();
    ImGui::TreePop();
}

// Keeps the nesting that OpenEveryNode assumes: the car sections are drawn inside the first train
// node, the other train sections beside it. If a section moved to another level, its ID would
// change and it would stay closed.
void DrawPeer(PeerData& d)
{
    static const char* const kItems[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    const ImGuiInputTextFlags enter = ImGuiInputTextFlags_EnterReturnsTrue;
    if (ImGui::TreeNode(kTrainNodes[0])) {
        ImGui::PushItemWidth(180.0f);
        ImGui::Button("編成エディターで組み換える###TRN_EDIT");
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 5.0f);
        ImGui::SetNextWindowContentSize(ImVec2(220.0f, 0.0f));
        ImGui::BeginChild("###trnlist_child", ImVec2(0.0f, 180.0f), true, ImGuiWindowFlags_HorizontalScrollbar);
        for (int i = 0; i < static_cast<int>(d.carLabels.size()); ++i) {
            ImGui::PushID(i);
            // All rows use the same null texture, so the pushed row index is what keeps the
            // buttons' IDs apart.
            ImGui::ImageButton(nullptr, ImVec2(100, 29), ImVec2(0, 0), ImVec2(1, 1), 2, ImVec4(0, 0, 0, 1));
            ImGui::PopID();
            ImGui::SameLine();
            ImGui::TextColored(ImVec4(0.8f, 0.8f, 0.8f, 1), "%d号車 %s", i + 1, d.carLabels[i].c_str());
        }
        // EndChild is due whatever BeginChild returned, unlike TreePop.
        ImGui::EndChild();
        ImGui::PopStyleVar();
        Tree(kCarNodes[0], 180.0f, [&] {
            ImGui::InputText("カスタム形式名", d.name, sizeof d.name, enter);
            ImGui::Separator();
            for (int i = 0; i < 12; ++i)
                ImGui::Text("[%s] %4.1f", "info", 1.0);
        });
        Tree(kCarNodes[1], 200.0f, [&] {
            for (int i = 0; i < 9; ++i) {
                ImGui::PushID(i);
                ImGui::Checkbox("light", &d.flag);
                ImGui::PopID();
            }
            ImGui::Separator();
            for (int i = 0; i < d.lights; ++i) {
                ImGui::PushID(i);
                ImGui::ColorEdit3("colour", d.rgb);
                ImGui::SliderFloat("intensity", &d.intensity, 0.0f, 1.0f, "%.3f");
                ImGui::PopID();
            }
            ImGui::Button("reset");
        });
        Tree(kCarNodes[2], 200.0f, [&] {
            for (int i = 0; i < d.pantos; ++i) {
                ImGui::PushID(i);
                ImGui::Checkbox("panto", &d.flag);
                ImGui::PopID();
            }
        });
        Tree(kCarNodes[3], 180.0f, [&] {
            for (int i = 0; i < d.options; ++i) {
                ImGui::PushID(i);
                ImGui::Checkbox("option", &d.flag);
                ImGui::PopID();
            }
        });
        Tree(kCarNodes[4], 180.0f, [&] {
            for (int i = 0; i < d.headmarks; ++i) {
                ImGui::PushID(i);
                ImGui::Checkbox("headmark", &d.flag);
                ImGui::PopID();
            }
        });
        Tree(kCarNodes[5], 180.0f, [&] { ImGui::Button("containers"); });
        Tree(kCarNodes[6], 200.0f, [&] { ImGui::Button("script"); });
        Tree(kCarNodes[7], 180.0f, [&] {
            for (int k = 0; k < 4; ++k) {
                ImGui::PushID(k);
                ImGui::InputInt("id", &d.value, 1, 100, enter);
                ImGui::InputFloat3("offset", d.offset, "%.3f", enter);
                ImGui::InputFloat("rotation", &d.speed, 0.0f, 0.0f, "%.3f", enter);
                ImGui::Separator();
                ImGui::PopID();
            }
        });
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }
    Tree(kTrainNodes[1], 160.0f, [&] {
        ImGui::InputText("number", d.number, sizeof d.number, enter);
        ImGui::Combo("code", &d.combo, kItems, 8);
        for (int i = 0; i < 6; ++i) {
            ImGui::PushID(i);
            ImGui::Checkbox("flag", &d.flag);
            ImGui::PopID();
        }
        ImGui::Combo("sound", &d.combo, kItems, 3);
        ImGui::Combo("gauge", &d.combo, kItems, 2);
        // A width of -FLT_MIN stretches the box to the right edge; the height is eight text lines.
        ImGui::InputTextMultiline("##memo", d.memo, sizeof d.memo, ImVec2(-FLT_MIN, ImGui::GetTextLineHeight() * 8),
                                  ImGuiInputTextFlags_AllowTabInput);
        ImGui::Separator();
        ImGui::InputDouble("radius", &d.radius, 0.1, 1.0, "%.6f", enter);
    });
    Tree(kTrainNodes[2], 160.0f, [&] {
        ImGui::InputFloat("max", &d.speed, 0.1f, 1.0f, "%.3f", enter);
        ImGui::InputFloat("acc", &d.factor, 0.1f, 1.0f, "%.3f", enter);
        ImGui::InputFloat("dec", &d.factor, 0.1f, 1.0f, "%.3f", enter);
        ImGui::Checkbox("voltage", &d.flag);
    });
    if (ImGui::TreeNode(kTrainNodes[3])) {
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 5.0f);
        ImGui::SetNextWindowContentSize(ImVec2(960.0f, 0.0f));
        ImGui::BeginChild("ACCELgp", ImVec2(0.0f, 240.0f), true, ImGuiWindowFlags_HorizontalScrollbar);
        // The samples are all zero, so the line runs along the bottom of the fixed 0 to 5 scale.
        ImGui::PlotLines("###acc_speed_graph_plot", d.curve, 101, 0, "curve", 0.0f, 5.0f, ImVec2(940, 200));
        ImGui::EndChild();
        ImGui::PopStyleVar();
        ImGui::Text("設定値 %f km/h = %f", 0.0, 0.0);
        ImGui::Button("standard");
        ImGui::TreePop();
    }
    Tree(kTrainNodes[4], 160.0f, [&] {
        ImGui::Checkbox("auto", &d.flag);
        for (int i = 0; i < 3; ++i) {
            ImGui::PushID(i);
            ImGui::InputInt("v", &d.value, 1, 100, enter);
            ImGui::PopID();
        }
    });
    Tree(kTrainNodes[5], 160.0f, [&] { ImGui::Button("resources"); });
    Tree(kTrainNodes[6], 160.0f, [&] {
        ImGui::Button("load");
        ImGui::Button("save");
    });
}

// Holds everything both sides draw from. The constructor's order matters: the resolver is set
// before the layout is made, the train needs the list's first object as its parent, and the peer's
// counts need the finished cars.
struct Fixture {
    Fixture()
    {
        InstallCarServices();
        trainPart = kzr_test::ReadFixturePart(kzr_fixture::SystemPart(101, 0xF132));
        CPartsLibrary& trains = PartsCatalog().GetTrainPartsLibrary();
        for (int i = 0; i < 3; ++i) {
            const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(i, 0, 0, true);
            parts[i] = trains.AddTrainParts(blob.data(), blob.size());
        }
        document = std::make_unique<CKZRDocument>();
        // The lambda keeps this pointer, so the Fixture must stay where it was built as long as
        // the document lives. Only id 101 resolves; other ids give null.
        document->GetObjectList()->SetPartResolver(
            [this](std::uint32_t id) -> CKZRParts* { return id == 101 ? trainPart.get() : nullptr; });
        document->NewLayout();
        CKZRDataList* list = document->GetObjectList();
        train = dynamic_cast<CKZRSYSTrain*>(list->CreateObjectInTree(0, list->GetFirst()->id, trainPart.get(), 0));
        // The three parts repeat along the train: cars 0, 3, 6 use parts[0], cars 1, 4, 7 use
        // parts[1], and so on.
        for (int i = 0; i < kCars; ++i)
            train->CreateCar(i, parts[i % 3]);
        // Car 1 is built from parts[1 % 3], that is parts[1], which is why the counts below read
        // that part. Selecting another car means changing them as well.
        train->selectedCar = 1;
        auto* car = static_cast<CKZRCar*>(train->GetCar(1));
        for (int i = 0; i < kCars; ++i)
            peer.carLabels.push_back(parts[i % 3]->name.GetUtf8());
        // Capped at 8: a part with 10 beam lights gives the peer 8 rows, one with 3 gives it 3.
        peer.lights = static_cast<int>(std::min<std::size_t>(parts[1]->beamLights.size(), 8));
        for (auto* p = car->GetList(CKZRCar::kPantos); p; p = p->NextNode())
            ++peer.pantos;
        for (CLinkTree* s = parts[1]->optionSets; s; s = s->GetNext())
            ++peer.options;
        for (CTrainSrcModel* s = CKZRTrainParts::First(parts[1]->headmarkList); s; s = s->NextNode())
            ++peer.headmarks;
    }
    // Declared before the document, so it is destroyed after it; the document's resolver hands out
    // this pointer.
    std::unique_ptr<CKZRParts> trainPart;
    CKZRTrainParts* parts[3] = {};
    std::unique_ptr<CKZRDocument> document;
    CKZRSYSTrain* train = nullptr;
    PeerData peer;
};

// Returns the wall time of the whole batch of kFrames frames, not of one frame.
double RunOurs(CKZRSYSTrain& train)
{
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        BeginFrame();
        train.DrawPanelWidgets();
        EndFrame();
    }
    return Seconds(start);
}

double RunPeer(PeerData& data)
{
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        BeginFrame();
        DrawPeer(data);
        EndFrame();
    }
    return Seconds(start);
}

void BM_TrainPanelFrameFortyCars(benchmark::State& state)
{
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without a settings file no saved window state is loaded or written, so runs start alike.
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Fetching the pixels builds the font atlas, which NewFrame needs; the pixels themselves go
    // unused.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    Fixture fixture;
    // The first frames lay the panel out and make the car pictures.
    for (int i = 0; i < 3; ++i) {
        BeginFrame();
        fixture.train->DrawPanelWidgets();
        EndFrame();
        BeginFrame();
        DrawPeer(fixture.peer);
        EndFrame();
    }
    // Taken after the warm-up frames, so that only pictures made during the timed rounds count as
    // later ones.
    const std::size_t texturesAfterFirst = CountImGuiTextures();

    for (auto _ : state) {
        std::vector<double> ours, peer, ratios;
        for (int round = 0; round < kRounds; ++round) {
            peer.push_back(RunPeer(fixture.peer));
            ours.push_back(RunOurs(*fixture.train));
            // Divides two batches run back to back, so a slow drift in machine speed largely
            // cancels out.
            ratios.push_back(ours.back() / peer.back());
        }
        // The ratios and times are sorted separately, so the two medians may come from different
        // rounds.
        std::sort(ratios.begin(), ratios.end());
        std::sort(ours.begin(), ours.end());
        const std::size_t madeLater = CountImGuiTextures() - texturesAfterFirst;
        std::printf("train panel frame, %d cars, every section open: %.1f us median; ratio to bare ImGui widgets "
                    "min %.2f median %.2f max %.2f; pictures made after the first frame: %zu\n",
                    kCars, ours[ours.size() / 2] / kFrames * 1e6, ratios.front(), ratios[ratios.size() / 2],
                    ratios.back(), madeLater);
        // The reported time is the median batch of 200 frames; the printed figure divides by
        // kFrames, so 0.4 s would print as 2000 us.
        state.SetIterationTime(ours[ours.size() / 2]);
        state.counters["ratio_median"] = ratios[ratios.size() / 2];
        state.counters["textures_after_first"] = static_cast<double>(madeLater);
    }
    // The fixture is a local and is destroyed only after the context, so the cars are dropped here
    // while ImGui still exists.
    fixture.train->ClearCars();
    ImGui::DestroyContext(context);
}
// One iteration is enough because the rounds inside it do the repeating.
BENCHMARK(BM_TrainPanelFrameFortyCars)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
