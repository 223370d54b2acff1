// The land's brush and its file section against plain peers in the same
// run, interleaved round by round:
//   - 1,000 stamps of a 300 mm raising brush at scattered points of a
//     10 m x 10 m land against a plain float-array loop doing the same
//     arithmetic over the same cells (target: at most 1.5 times its time);
//   - writing and reading the land's section against fwrite and fread of the
//     same bytes (target: at least half their speed), warm (rounds in this
//     process) and cold (the first write and read of a fresh process of this
//     program, five of them).
// Times are the thread's processor time (the files stay in the page cache),
// so other work on the machine does not tilt a round. Prints min/median/max
// of each ratio.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench/support/fresh_process.h"
#include "core/app/land_brush.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/document/document.h"
#include "layout/document/land.h"
#include "platform/system/thread_cpu_time.h"

namespace {

constexpr int kStamps = 1000;
constexpr double kSide = 10000.0;

using Clock = std::int64_t;

Clock Now()
{
    return platform::ThreadCpuNanoseconds();
}

double Seconds(Clock since)
{
    return static_cast<double>(Now() - since) / 1e9;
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

struct SectionRound {
    double write = 0.0, fwrite = 0.0, read = 0.0, fread = 0.0;
};

// Writes the land's section and reads it back into the land, each followed
// by its plain peer on the same bytes.
SectionRound SectionRoundTrip(CLand& land, const std::filesystem::path& section, const std::filesystem::path& peer)
{
    SectionRound round;
    Clock start = Now();
    {
        CDiskFile file;
        if (file.Create(section.u16string(), CDiskFile::kModeBinary) != S_OK || land.WriteChunks(file) != S_OK)
            std::abort();
    }
    round.write = Seconds(start);
    std::vector<char> bytes(std::filesystem::file_size(section));
    FILE* f = std::fopen(section.c_str(), "rb");
    if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fclose(f);
    start = Now();
    f = std::fopen(peer.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        std::abort();
    round.fwrite = Seconds(start);

    start = Now();
    {
        CDiskFile file;
        if (file.Open(section.u16string(), CDiskFile::kModeBinary) != S_OK)
            std::abort();
        CChunkRecord record;
        record.SetBlockPlacer(&land); // as the layout file's reader does
        while (record.Read(file) != 0)
            land.ReadChunk(record);
    }
    round.read = Seconds(start);
    // A plain reader's buffer is new for each file, as the reader's is.
    start = Now();
    f = std::fopen(peer.c_str(), "rb");
    auto in = std::make_unique_for_overwrite<char[]>(bytes.size());
    if (!f || std::fread(in.get(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fclose(f);
    benchmark::DoNotOptimize(in.get());
    in.reset();
    round.fread = Seconds(start);
    return round;
}

std::filesystem::path BenchFolder()
{
    return std::filesystem::temp_directory_path() / "kzr_bench_land";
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

    const auto folder = BenchFolder();
    std::filesystem::create_directories(folder);
    const auto section = folder / "section.bin";
    const auto peer = folder / "peer.bin";
    std::vector<double> stampRatios, writeRatios, readRatios;
    std::vector<double> times[4];

    for (auto _ : state) {
        land.SnapshotHeights();
        auto start = Now();
        for (int i = 0; i < kStamps; ++i)
            land.RaiseLower(LandStrokeLimits{}, brush, xs[i], zs[i], 5.0f + i % 7);
        const double ours = Seconds(start);
        start = Now();
        for (int i = 0; i < kStamps; ++i)
            PlainStamp(plain, plainSnapshot, land.GetColumns(), land.GetRows(), brush, xs[i], zs[i], 5.0f + i % 7);
        const double theirs = Seconds(start);
        benchmark::DoNotOptimize(plain.data());
        stampRatios.push_back(ours / theirs);

        const SectionRound round = SectionRoundTrip(land, section, peer);
        writeRatios.push_back(round.fwrite / round.write);
        readRatios.push_back(round.fread / round.read);
        times[0].push_back(round.write * 1e3);
        times[1].push_back(round.fwrite * 1e3);
        times[2].push_back(round.read * 1e3);
        times[3].push_back(round.fread * 1e3);
    }
    std::filesystem::remove_all(folder);
    Report("brush stamps: land / plain loop (<= 1.5)", stampRatios);
    Report("warm section write: fwrite / ours (>= 0.5)", writeRatios);
    Report("warm section read: fread / ours (>= 0.5)", readRatios);
    const char* names[4] = {"write ms", "fwrite ms", "read ms", "fread ms"};
    for (int i = 0; i < 4; ++i)
        Report(names[i], times[i]);
}

BENCHMARK(BM_LandBrushAndSection)->Iterations(30)->Unit(benchmark::kMillisecond);

// `--first-round`: the first section write and read of this fresh process,
// with their peers, printed for the parent.
int FirstRound()
{
    CKZRDocument document;
    document.NewLayout();
    document.SetLayoutSize(10000, 10000);
    const auto folder = BenchFolder() / std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const SectionRound round = SectionRoundTrip(document.Land(), folder / "section.bin", folder / "peer.bin");
    std::filesystem::remove_all(folder);
    kzr_bench::PrintValues({round.fwrite / round.write, round.fread / round.read});
    std::_Exit(0);
}

void ColdRounds()
{
    const auto runs = kzr_bench::RunFreshProcesses("--first-round", 5);
    if (runs.empty()) {
        std::printf("cold rounds in fresh processes failed\n");
        return;
    }
    std::vector<double> write, read;
    for (const auto& v : runs) {
        write.push_back(v[0]);
        read.push_back(v[1]);
    }
    Report("cold section write: fwrite / ours (>= 0.5)", write);
    Report("cold section read: fread / ours (>= 0.5)", read);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--first-round") == 0)
        return FirstRound();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    ColdRounds();
    benchmark::Shutdown();
    return 0;
}
