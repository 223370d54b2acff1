// Saving and opening a layout of 200,000 objects (each with its tree node,
// in groups of 400)
// against plain fwrite/fread of the same file in the same run, interleaved:
// every round saves, writes the same bytes with fwrite (flushed to disk as
// the save is), opens, and reads them with fread. Prints the times, the MB/s
// and the min/median/max of the ratios. Target: save and open under 1 s.
//
// Before that, five cold rounds in fresh processes of this program: each
// reads the saved file with fread, opens it as the first layout of the
// process, writes its bytes with fwrite+fsync and saves the opened layout
// (the first save of the process).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/support/fresh_process.h"
#include "core/image/line2d_mesh.h"
#include "layout/document/document.h"
#include "layout/document/layout_file.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_list.h"
#include "layout/parts/parts.h"
#include "platform/thread_cpu_time.h"

namespace {

// KZR_BENCH_OBJECTS in the environment changes the count.
const int kObjects = [] {
    const char* text = std::getenv("KZR_BENCH_OBJECTS");
    return text && std::atoi(text) > 0 ? std::atoi(text) : 200000;
}();

struct Samples {
    std::vector<double> save, write, open, read;
    std::size_t bytes = 0;
};
Samples g_samples;

CKZRParts& Part()
{
    static CKZRParts part;
    return part;
}

void PreparePart()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    Part().partId = 500;
    Part().name.SetText(u"ベンチ");
    Part().outline = std::make_unique<CLine2DMesh>();
    Part().outline->CreateLines(4);
    const Line2DColour white;
    Part().outline->AddRect({-40, -40}, {40, 40}, white, white);
}

std::unique_ptr<CKZRDocument> NewDocument()
{
    PreparePart();
    auto document = std::make_unique<CKZRDocument>();
    document->GetObjectList()->SetPartResolver(
        [](std::uint32_t id) { return id == Part().partId ? &Part() : nullptr; });
    return document;
}

constexpr int kGroupSize = 400;
int GroupCount()
{
    return (kObjects + kGroupSize - 1) / kGroupSize;
}

std::unique_ptr<CKZRDocument> MakeLayout()
{
    auto document = NewDocument();
    document->NewLayout();
    document->SetLayoutSize(100000, 100000);
    document->Undo().SetRecording(false);
    CKZRDataList* list = document->GetObjectList();
    const std::uint32_t layer = list->GetFirst()->id;
    // Objects in groups of 400 under the layer, as large layouts are kept
    // (the tree appends a node by walking its siblings).
    std::uint32_t group = 0;
    for (int i = 0; i < kObjects; ++i) {
        if (i % kGroupSize == 0)
            group = document->CreateLayer(0, layer)->id;
        CKZRData* object = list->CreateObjectInTree(0, group, &Part(), 0);
        object->SetPositionRaw(Vec3d{static_cast<double>(i % 1000) * 90.0, 0.0, static_cast<double>(i / 1000) * 90.0});
        object->rotation = static_cast<float>(i % 360);
    }
    document->Undo().SetRecording(true);
    return document;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_LayoutSaveOpenVersusStdio(benchmark::State& state)
{
    auto document = MakeLayout();
    const auto folder = std::filesystem::temp_directory_path() / "kzr_bench_layout";
    std::filesystem::create_directories(folder);
    const auto path = folder / "bench.kzrqj";
    const auto plain = folder / "plain.bin";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (SaveLayoutFile(*document, path.u16string()) != S_OK)
            std::abort();
        g_samples.save.push_back(Seconds(start));

        std::vector<char> bytes(std::filesystem::file_size(path));
        g_samples.bytes = bytes.size();
        start = std::chrono::steady_clock::now();
        FILE* f = std::fopen(plain.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0 ||
            ::fsync(fileno(f)) != 0 || std::fclose(f) != 0)
            std::abort();
        g_samples.write.push_back(Seconds(start));

        start = std::chrono::steady_clock::now();
        {
            auto opened = NewDocument();
            opened->ResetForLoad();
            if (OpenLayoutFile(*opened, path.u16string()) != 0 ||
                opened->GetObjectList()->GetCount() != static_cast<std::size_t>(kObjects + GroupCount()) + 1)
                std::abort();
            g_samples.open.push_back(Seconds(start));
            // Freeing the opened document is not part of opening.
        }

        start = std::chrono::steady_clock::now();
        f = std::fopen(plain.c_str(), "rb");
        if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            std::abort();
        std::fclose(f);
        g_samples.read.push_back(Seconds(start));
        benchmark::DoNotOptimize(bytes.data());
    }
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_LayoutSaveOpenVersusStdio)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void PrintStats(const char* what, const std::vector<double>& ours, const std::vector<double>& peer)
{
    if (ours.empty() || ours.size() != peer.size())
        return;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i)
        ratios.push_back(peer[i] / ours[i]); // our speed as a share of the peer's
    std::vector<double> times = ours;
    std::sort(ratios.begin(), ratios.end());
    std::sort(times.begin(), times.end());
    const double mb = static_cast<double>(g_samples.bytes) / 1e6;
    std::printf("%s: %.3f / %.3f / %.3f s (min/median/max), %.0f MB/s at the median; "
                "speed vs stdio min/median/max %.3f / %.3f / %.3f\n",
                what, times.front(), times[times.size() / 2], times.back(), mb / times[times.size() / 2],
                ratios.front(), ratios[ratios.size() / 2], ratios.back());
}

std::filesystem::path ColdFolder()
{
    return std::filesystem::temp_directory_path() / "kzr_bench_layout_cold";
}

double CpuSeconds()
{
    return static_cast<double>(platform::ThreadCpuNanoseconds()) / 1e9;
}

// `--first-open`: the cold round in this fresh process, printed for the
// parent. The peers move the file's bytes through one 64 KiB block, as a
// program that streams a file does. `--open-only` ends after the open, for a
// profiler.
int FirstOpen(bool openOnly)
{
    const auto path = ColdFolder() / "bench.kzrqj";
    const std::size_t size = std::filesystem::file_size(path);
    std::vector<char> block(64 * 1024);
    auto start = std::chrono::steady_clock::now();
    FILE* f = std::fopen(path.c_str(), "rb");
    std::size_t total = 0, n;
    while (f && (n = std::fread(block.data(), 1, block.size(), f)) > 0)
        total += n;
    if (!f || total != size)
        std::abort();
    std::fclose(f);
    const double fread = Seconds(start);

    start = std::chrono::steady_clock::now();
    double cpu = CpuSeconds();
    auto opened = NewDocument();
    opened->ResetForLoad();
    if (OpenLayoutFile(*opened, path.u16string()) != 0 ||
        opened->GetObjectList()->GetCount() != static_cast<std::size_t>(kObjects + GroupCount()) + 1)
        std::abort();
    const double open = Seconds(start), openCpu = CpuSeconds() - cpu;
    if (openOnly) {
        std::printf("fresh process: open %.3f s (processor %.3f), fread %.3f s\n", open, openCpu, fread);
        std::fflush(stdout);
        std::_Exit(0);
    }

    start = std::chrono::steady_clock::now();
    f = std::fopen((ColdFolder() / "plain.bin").c_str(), "wb");
    for (std::size_t at = 0; f && at < size; at += block.size()) {
        const std::size_t count = std::min(block.size(), size - at);
        if (std::fwrite(block.data(), 1, count, f) != count)
            std::abort();
    }
    if (!f || std::fflush(f) != 0 || ::fsync(fileno(f)) != 0 || std::fclose(f) != 0)
        std::abort();
    const double fwrite = Seconds(start);

    start = std::chrono::steady_clock::now();
    cpu = CpuSeconds();
    if (SaveLayoutFile(*opened, (ColdFolder() / "saved.kzrqj").u16string()) != S_OK)
        std::abort();
    const double save = Seconds(start), saveCpu = CpuSeconds() - cpu;
    std::printf("fresh process: open %.3f s (processor %.3f), fread %.3f s; save %.3f s (processor %.3f), "
                "fwrite+fsync %.3f s\n",
                open, openCpu, fread, save, saveCpu, fwrite);
    kzr_bench::PrintValues({open, openCpu, fread, save, saveCpu, fwrite});
    std::_Exit(0); // the document's teardown is not part of the round
}

void WriteColdFile()
{
    std::filesystem::create_directories(ColdFolder());
    auto document = MakeLayout();
    if (SaveLayoutFile(*document, (ColdFolder() / "bench.kzrqj").u16string()) != S_OK)
        std::abort();
}

void ColdRounds()
{
    WriteColdFile();
    const auto runs = kzr_bench::RunFreshProcesses("--first-open", 5);
    std::filesystem::remove_all(ColdFolder());
    if (runs.empty()) {
        std::printf("cold rounds in fresh processes failed\n");
        return;
    }
    std::vector<double> open, openCpu, openRatio, save, saveCpu, saveRatio;
    for (const auto& v : runs) {
        open.push_back(v[0]);
        openCpu.push_back(v[1]);
        openRatio.push_back(v[2] / v[0]);
        save.push_back(v[3]);
        saveCpu.push_back(v[4]);
        saveRatio.push_back(v[5] / v[3]);
    }
    auto print = [](const char* what, const std::vector<double>& t, const std::vector<double>& c,
                    const std::vector<double>& r) {
        const auto ts = kzr_bench::SpreadOf(t), cs = kzr_bench::SpreadOf(c), rs = kzr_bench::SpreadOf(r);
        std::printf("%s: %.3f / %.3f / %.3f s (min/median/max), processor median %.3f s; "
                    "speed vs stdio min/median/max %.3f / %.3f / %.3f; under 1 s: %s\n",
                    what, ts.min, ts.median, ts.max, cs.median, rs.min, rs.median, rs.max,
                    ts.median < 1.0 ? "yes" : "NO");
    };
    print("first open in a fresh process vs fread", open, openCpu, openRatio);
    print("first save in that process vs fwrite+fsync", save, saveCpu, saveRatio);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--first-open") == 0)
        return FirstOpen(false);
    if (argc == 2 && std::strcmp(argv[1], "--open-only") == 0)
        return FirstOpen(true);
    // `--write-file` leaves the layout file for a profiler's `--first-open`.
    if (argc == 2 && std::strcmp(argv[1], "--write-file") == 0) {
        WriteColdFile();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    ColdRounds();
    benchmark::RunSpecifiedBenchmarks();
    std::printf("layout of %d objects, file %.1f MB\n", kObjects, static_cast<double>(g_samples.bytes) / 1e6);
    PrintStats("save (fsync'd) vs fwrite+fsync", g_samples.save, g_samples.write);
    PrintStats("open vs fread", g_samples.open, g_samples.read);
    benchmark::Shutdown();
    return 0;
}
