// The plan of a layout of 100,000 objects exported as SVG (each object's
// outline and its name label, in one group per object, inside a 20 m x 20 m
// border), against plain fprintf writing the same bytes line by line into a
// file of its own. Both are timed in the same iteration, each going first
// in every other one; the counters give min / median / max of our speed as a share of the
// peer's (peer time / our time: 1 is as fast, 0.5 half as fast).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/image/line2d_mesh.h"
#include "layout/document/document.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_list.h"
#include "layout/parts/parts.h"
#include "platform/system/process.h"

namespace {

constexpr int kObjects = 100000;
constexpr int kSide = 20000;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

CKZRParts* Part()
{
    static std::unique_ptr<CKZRParts> part = [] {
        auto p = std::make_unique<CKZRParts>();
        p->partId = 700;
        p->outline = std::make_unique<CLine2DMesh>();
        p->outline->CreateLines(4);
        const Line2DColour white;
        p->outline->AddRect({-40, -20}, {40, 20}, white, white);
        p->name.SetText(u"ストラクチャー 駅舎 A");
        p->secondName.SetText(u"駅舎");
        return p;
    }();
    return part.get();
}

CKZRDocument& Document()
{
    static CKZRDocument* document = [] {
        auto* d = new CKZRDocument;
        d->GetObjectList()->SetPartResolver([](std::uint32_t id) { return id == 700 ? Part() : nullptr; });
        d->NewLayout();
        d->SetLayoutSize(kSide, kSide);
        d->Undo().SetRecording(false);
        const std::uint32_t layer = d->Tree().GetFirstRoot()->GetId();
        std::mt19937 random(1);
        std::uniform_real_distribution<double> coord(0, kSide);
        std::uniform_real_distribution<float> angle(0, 360);
        for (int i = 0; i < kObjects; ++i) {
            CKZRData* object = d->GetObjectList()->CreateObjectInTree(0, layer, Part(), 0);
            object->MoveTo(Vec3d{coord(random), 0, coord(random)}, angle(random), false, false);
        }
        return d;
    }();
    return *document;
}

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line + "\n");
    return lines;
}

void BM_SvgExportVsFprintf(benchmark::State& state)
{
    CKZRDocument& document = Document();
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    // Named by the process: another benchmark running at the same time
    // cannot write the same files.
    const std::string stem = "kzr_bench_svg_export_" + std::to_string(platform::CurrentProcessId());
    const std::string ours = (dir / (stem + ".svg")).string();
    const std::string peer = (dir / (stem + "_peer.svg")).string();
    const std::u16string ours16(ours.begin(), ours.end());
    SvgExportOptions options;
    options.ids = true;
    if (!document.WriteSvg(ours16, options)) {
        state.SkipWithError("svg not written");
        return;
    }
    const std::vector<std::string> lines = Lines(ours);
    std::vector<double> ratios;
    int turn = 0;
    for (auto _ : state) {
        // Interleaved: each goes first in every other iteration.
        double oursSeconds = 0.0, peerSeconds = 0.0;
        for (int k = 0; k < 2; ++k) {
            const auto a = Clock::now();
            if ((k == 0) == (turn % 2 == 0)) {
                benchmark::DoNotOptimize(document.WriteSvg(ours16, options));
                oursSeconds = Seconds(a, Clock::now());
            } else {
                std::FILE* file = std::fopen(peer.c_str(), "wb");
                for (const std::string& line : lines)
                    std::fprintf(file, "%s", line.c_str());
                benchmark::DoNotOptimize(std::fclose(file));
                peerSeconds = Seconds(a, Clock::now());
            }
        }
        ++turn;
        ratios.push_back(peerSeconds / oursSeconds);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["speed_share_min"] = ratios.front();
    state.counters["speed_share_median"] = ratios[ratios.size() / 2];
    state.counters["speed_share_max"] = ratios.back();
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(ours));
    std::filesystem::remove(ours);
    std::filesystem::remove(peer);
}
BENCHMARK(BM_SvgExportVsFprintf)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
