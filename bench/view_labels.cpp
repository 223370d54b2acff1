// The object labels and the ticker of a running layout for 256 visible
// objects per frame (128 points, 128 trains): the labels' frame (camera,
// projection of every anchor, skip tests, cells and texts, each train's
// speed text formatted anew) and one ticker message, into a sprite batch
// and a font. The peer adds the same cells and texts, already placed and
// formatted, straight through CXSprite2D::AddCell and CFT_Font::DrawText.
// Both commit the sprite batch. Rounds of ours and the peer are
// interleaved frame by frame on one headless llvmpipe context; the ratio ours / peer is
// given as min, median and max.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/raw_gl.h"
#include "layout/document/scene/view_camera.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/trains/train.h"
#include "platform/encoding/utf.h"
#include "platform/gpu/gpu_surface.h"
#include "render/device.h"
#include "render/ft_font.h"
#include "render/image_atlas.h"
#include "render/shader_source.h"
#include "render/sprite2d.h"
#include "sim/run_states.h"
#include "sim/train_driving.h"
#include "sim/view_ticker.h"
#include "tests/support/object_test_document.h"
#include "viewer/view_labels.h"

namespace {

constexpr int kWidth = 1280, kHeight = 800;
constexpr int kObjects = 256;
constexpr int kRounds = 60;
constexpr int kFramesPerRound = 50;

const char* const kAtlas = R"({"PNG": {"pagedx": 256, "pagedy": 64, "padding": 2, "data": [
 {"pngname": "_label_base", "x": 2, "y": 2, "dx": 180, "dy": 14, "type": 1},
 {"pngname": "_label_base_act", "x": 2, "y": 20, "dx": 180, "dy": 14, "type": 1},
 {"pngname": "_point0", "x": 186, "y": 2, "dx": 12, "dy": 12, "type": 1},
 {"pngname": "_point1", "x": 202, "y": 2, "dx": 12, "dy": 12, "type": 1},
 {"pngname": "_train0", "x": 186, "y": 20, "dx": 16, "dy": 12, "type": 1},
 {"pngname": "_train1", "x": 206, "y": 20, "dx": 16, "dy": 12, "type": 1}]}})";

std::string FontPath()
{
    for (const char* path : {"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
                             "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"})
        if (std::ifstream(path))
            return path;
    return {};
}

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// What one frame draws, as the peer replays it.
class RecordingCanvas : public CViewOverlayCanvas {
public:
    struct Item {
        bool text;
        std::string cell;
        std::u16string words;
        float x, y, size, alpha;
    };
    void DrawCell(const std::string& name, float x, float y) override
    {
        items.push_back({false, name, {}, x, y, 0, 1});
    }
    void DrawText(const char16_t* text, float x, float y, float size, float alpha) override
    {
        items.push_back({true, {}, text, x, y, size, alpha});
    }
    std::vector<Item> items;
};

// The ticker's line of the frame, where the viewer draws it.
void DrawTicker(CViewTicker& ticker, CViewOverlayCanvas& canvas, double now)
{
    CViewTicker::Line line;
    if (ticker.Step(now, float(kWidth), line))
        canvas.DrawText(line.text, line.x, 32.0f, CViewTicker::kTextSize, line.alpha);
}

void BM_LabelsAndTickerVsStraightDrawing(benchmark::State& state)
{
    std::string error;
    auto surface = platform::HeadlessGpuSurface::Create(kWidth, kHeight, 96.0f, &error);
    const std::string fontPath = FontPath();
    if (!surface || fontPath.empty()) {
        state.SkipWithError("no headless GL or no font");
        return;
    }
    SetShaderSourceLookup(&ReadBenchShader);
    CXDevice device;
    CFT_FontSystem system;
    CFT_Font font;
    std::string vs, ps;
    ReadBenchShader(u"SPRITE_VSH", vs);
    ReadBenchShader(u"SPRITE_FONT_PSH", ps);
    CXImageAtlas atlas;
    CXSprite2D sprites;
    if (device.Create(surface.get(), false) != S_OK || device.CreateDepthAndStates() != S_OK ||
        system.Init(&device, vs.data(), vs.size(), ps.data(), ps.size()) != S_OK ||
        font.LoadFont(platform::Utf8ToUtf16(fontPath)) != S_OK || !atlas.ParseJson(kAtlas) ||
        sprites.Create(&device, 1024) != S_OK) {
        state.SkipWithError("no device, font or sprites");
        return;
    }
    sprites.SetAtlas(&atlas);

    // 128 points and 128 trains in front of the camera, spread over the
    // screen.
    std::vector<std::unique_ptr<CKZRRailPoint>> points;
    // The trains' numbers and speeds are what they keep while the layout
    // runs: the run's, found through the trains' document.
    TestObjectDocument document;
    CRunStates run(document);
    std::vector<std::unique_ptr<CKZRSYSTrain>> trains;
    std::vector<std::pair<CKZRData*, Vec3d>> anchors;
    for (int i = 0; i < kObjects; ++i) {
        const Vec3d at{double(i % 16) * 60.0 - 450.0, double(i / 16) * 40.0 - 300.0, -900.0};
        if (i % 2 == 0) {
            auto point = std::make_unique<CKZRRailPoint>();
            point->typeCode = kTypeRailPoint;
            point->name = u"ポイント" + platform::Utf8ToUtf16(std::to_string(i));
            point->routeSetting = i % 2;
            anchors.push_back({point.get(), at});
            points.push_back(std::move(point));
        } else {
            auto train = std::make_unique<CKZRSYSTrain>();
            train->typeCode = kTypeSysTrain;
            train->document = &document;
            run.Record(*train).typeCode = i % 2;
            run.Record(*train).factor = 0.25 + i * 0.001;
            CTrainDriving::SetTrainNumberUtf8(*train, "E" + std::to_string(1000 + i));
            anchors.push_back({train.get(), at});
            trains.push_back(std::move(train));
        }
    }
    CViewCamera camera;
    const double eye[3] = {0, 0, 0}, target[3] = {0, 0, -100}, up[3] = {0, 1, 0};
    camera.SetLookAt(eye, target, up);
    camera.m_near = 10.0f;
    camera.m_far = 30000.0f;
    CViewObjectLabels labels;
    labels.shown = true;
    CViewTicker ticker;
    ticker.DispTickerMSG(1.0, u"まもなく2番線に電車がまいります");
    CSpriteFontCanvas canvas(&sprites, &font);
    const CKZRData* operated = trains.front().get();

    auto ours = [&](double now) {
        sprites.Clear();
        font.BeginText();
        labels.BeginFrame(camera, float(kWidth), float(kHeight));
        for (const auto& [object, at] : anchors)
            if (labels.IsVisible(at))
                labels.Add(object, at);
        labels.Draw(canvas, operated);
        DrawTicker(ticker, canvas, now);
        sprites.Commit();
    };
    // One frame recorded: the peer's ready cells and texts.
    RecordingCanvas recorder;
    labels.BeginFrame(camera, float(kWidth), float(kHeight));
    for (const auto& [object, at] : anchors)
        labels.Add(object, at);
    labels.Draw(recorder, operated);
    DrawTicker(ticker, recorder, 2.0);
    static const float kWhite[4] = {1, 1, 1, 1};
    auto peer = [&] {
        sprites.Clear();
        font.BeginText();
        for (const RecordingCanvas::Item& item : recorder.items) {
            if (item.text)
                font.DrawText(item.x, item.y, true, item.size, item.alpha, 0.0f, 1.0f, 0.0f, item.words.c_str(),
                              nullptr);
            else
                sprites.AddCell(item.cell, item.x, item.y, kWhite);
        }
        sprites.Commit();
    };
    // Warm the glyph cache and the buffers.
    ours(2.0);
    peer();
    const int cells = sprites.GetCommittedCount();

    std::vector<double> ratios;
    double now = 2.0;
    for (auto _ : state) {
        ratios.clear();
        // Frame by frame in turn, so that a load change on the machine
        // falls on both alike.
        for (int round = 0; round < kRounds; ++round) {
            double oursSeconds = 0.0, peerSeconds = 0.0;
            for (int f = 0; f < kFramesPerRound; ++f) {
                auto start = std::chrono::steady_clock::now();
                ours(now += 1.0 / 60.0);
                oursSeconds += Seconds(start);
                start = std::chrono::steady_clock::now();
                peer();
                peerSeconds += Seconds(start);
            }
            ratios.push_back(oursSeconds / peerSeconds);
        }
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["items"] = double(recorder.items.size());
    state.counters["cells"] = cells;
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
    std::printf("labels+ticker / straight sprites+font: min %.3f median %.3f max %.3f (%zu items a frame)\n",
                ratios.front(), ratios[ratios.size() / 2], ratios.back(), recorder.items.size());
}

BENCHMARK(BM_LabelsAndTickerVsStraightDrawing)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
