// The land's brush and its file section against plain peers in the same
// run, interleaved round by round:
//   - 1,000 stamps of a 300 mm raising brush at scattered points of a
//     10 m x 10 m land against a plain float-array loop doing the same
//     arithmetic over the same cells (target: at most 1.5 times its time);
//   - writing and reading the land's section against fwrite and fread of the
//     same bytes (target: at least half their speed).
// Prints min/median/max of each ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/app/land_brush.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/document/document.h"
#include "layout/document/land.h"

namespace {

constexpr int kStamps = 1000;
constexpr double kSide = 10000.0;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Report(const char* name, std::vector<double> ratios)
{
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-40s min %.3f  median %.3f  max %.3f  (%zu rounds)\n", name, ratios.front(),
                ratios[ratios.size() / 2], ratios.back(), ratios.size());
}

// The same arithmetic as the raise/lower operation without rough land or
// limits, over a plain grid.
void PlainStamp(std::vector<float>& heights, const std::vector<float>& snapshot, int columns, int rows,
                const CLandBrush& brush, double x, double z, float strength)
{
    const int width = brush.GetWidth(), height = brush.GetHeight();
    const int c0 = static_cast<int>(x / 20.0) - width / 2, r0 = static_cast<int>(z / 20.0) - height / 2;
    const std::vector<float>& weights = brush.GetWeights();
    for (int r = std::max(r0, 0); r < std::min(r0 + height, rows); ++r) {
        for (int c = std::max(c0, 0); c < std::min(c0 + width, columns); ++c) {
            const float b = weights[static_cast<std::size_t>(r - r0) * width + (c - c0)];
            const std::size_t i = static_cast<std::size_t>(r) * columns + c;
            float d = heights[i] - snapshot[i];
            d = std::max(d, strength * b);
            heights[i] = std::clamp(snapshot[i] + d, -20000.0f, 20000.0f);
        }
    }
}

void BM_LandBrushAndSection(benchmark::State& state)
{
    CKZRDocument document;
    document.NewLayout();
    document.SetLayoutSize(10000, 10000);
    CLand& land = document.Land();
    CLandBrush brush;
    brush.MakeCircle(300.0f, 1.0f, 100.0f);
    std::vector<double> xs, zs;
    std::srand(7);
    for (int i = 0; i < kStamps; ++i) {
        xs.push_back(std::rand() % static_cast<int>(kSide));
        zs.push_back(std::rand() % static_cast<int>(kSide));
    }
    std::vector<float> plain(land.GetHeights().size(), 0.0f);
    std::vector<float> plainSnapshot(plain.size(), 0.0f);

    const auto folder = std::filesystem::temp_directory_path() / "kzr_bench_land";
    std::filesystem::create_directories(folder);
    const auto section = folder / "section.bin";
    const auto peer = folder / "peer.bin";
    std::vector<double> stampRatios, writeRatios, readRatios;

    for (auto _ : state) {
        land.SnapshotHeights();
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kStamps; ++i)
            land.RaiseLower(LandStrokeLimits{}, brush, xs[i], zs[i], 5.0f + i % 7);
        const double ours = Seconds(start);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kStamps; ++i)
            PlainStamp(plain, plainSnapshot, land.GetColumns(), land.GetRows(), brush, xs[i], zs[i], 5.0f + i % 7);
        const double theirs = Seconds(start);
        benchmark::DoNotOptimize(plain.data());
        stampRatios.push_back(ours / theirs);

        start = std::chrono::steady_clock::now();
        {
            CDiskFile file;
            if (file.Create(section.u16string(), CDiskFile::kModeBinary) != S_OK || land.WriteChunks(file) != S_OK)
                std::abort();
        }
        const double write = Seconds(start);
        std::vector<char> bytes(std::filesystem::file_size(section));
        FILE* f = std::fopen(section.c_str(), "rb");
        if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            std::abort();
        std::fclose(f);
        start = std::chrono::steady_clock::now();
        f = std::fopen(peer.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
            std::abort();
        const double fwriteTime = Seconds(start);
        writeRatios.push_back(fwriteTime / write);

        start = std::chrono::steady_clock::now();
        {
            CDiskFile file;
            if (file.Open(section.u16string(), CDiskFile::kModeBinary) != S_OK)
                std::abort();
            CChunkRecord record;
            while (record.Read(file) != 0)
                land.ReadChunk(record);
        }
        const double read = Seconds(start);
        // A plain reader's buffer is new for each file, as the reader's is.
        start = std::chrono::steady_clock::now();
        f = std::fopen(peer.c_str(), "rb");
        auto in = std::make_unique_for_overwrite<char[]>(bytes.size());
        if (!f || std::fread(in.get(), 1, bytes.size(), f) != bytes.size())
            std::abort();
        std::fclose(f);
        benchmark::DoNotOptimize(in.get());
        in.reset();
        const double freadTime = Seconds(start);
        readRatios.push_back(freadTime / read);
    }
    std::filesystem::remove_all(folder);
    Report("brush stamps: land / plain loop (<= 1.5)", stampRatios);
    Report("section write: fwrite time / ours (>= 0.5)", writeRatios);
    Report("section read: fread time / ours (>= 0.5)", readRatios);
}

BENCHMARK(BM_LandBrushAndSection)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
