// Loading the structure parts library from a package's part store: 20,000
// part templates of mixed kinds (straight, curved and flexible rails,
// points, turntables, structures, system parts) written once into a sector
// store, then read back into a fresh library per iteration. Target: under
// 0.5 s per load on one core.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "layout/parts/package_part_stores.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/parts_product.h"
#include "platform/thread_cpu_time.h"
#include "platform/utf.h"
#include "support/part_fixtures/part_fixtures.h"

namespace {

constexpr int kParts = 20000;

std::filesystem::path StorePath()
{
    return std::filesystem::temp_directory_path() / "kzr_bench_parts_library";
}

const std::filesystem::path& StoreFolder()
{
    static const std::filesystem::path folder = [] {
        std::filesystem::path path = StorePath();
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        kzr_fixture::PackageStoreWriter writer(platform::Utf8ToUtf16(path.string()));
        for (int i = 0; i < kParts; ++i)
            writer.AddPart(static_cast<std::uint32_t>(i + 1), kzr_fixture::MixedPart(static_cast<std::size_t>(i)));
        // The package opens both stores, so the train store must exist too.
        writer.AddTrain(1, 1, kzr_fixture::TrainCar(1, 1));
        writer.Finish();
        return path;
    }();
    return folder;
}

// The peer: every file of the store read with fread, the same bytes the
// load reads.
double ReadStoreFiles()
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<char> block(64 * 1024);
    std::size_t total = 0;
    for (const auto& item : std::filesystem::directory_iterator(StorePath())) {
        FILE* f = std::fopen(item.path().c_str(), "rb");
        if (!f)
            continue;
        std::size_t n;
        while ((n = std::fread(block.data(), 1, block.size(), f)) > 0)
            total += n;
        std::fclose(f);
    }
    benchmark::DoNotOptimize(total);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One load as a program meets it: the first in its process, after the peer.
int FirstLoad()
{
    const double peer = ReadStoreFiles();
    CPackagePartStores package;
    package.SetPackageFolder(platform::Utf8ToUtf16(StorePath().string()));
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t cpuStart = platform::ThreadCpuNanoseconds();
    const double processStart = ProcessCpuSeconds();
    CPartsProductRegistry products;
    CPartsLibrary library;
    library.SetProductRegistry(&products);
    const bool ok = library.LoadPackageParts(package);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = static_cast<double>(platform::ThreadCpuNanoseconds() - cpuStart) / 1e9;
    // The process's CPU time counts the helper thread that puts memory in
    // ahead too.
    const double processCpu = ProcessCpuSeconds() - processStart;
    // On a shared machine the CPU time tells the work from the waiting.
    std::printf("first load in a fresh process: %zu templates in %.3f s, fread of the store %.3f s, cpu %.3f s, "
                "process cpu %.3f s%s\n",
                library.GetCount(), seconds, peer, cpu, processCpu, ok ? "" : " (the part stores did not open)");
    return ok ? 0 : 1;
}

void BM_LoadPackageParts(benchmark::State& state)
{
    CPackagePartStores package;
    package.SetPackageFolder(platform::Utf8ToUtf16(StoreFolder().string()));
    std::size_t loaded = 0;
    for (auto _ : state) {
        CPartsProductRegistry products;
        CPartsLibrary library;
        library.SetProductRegistry(&products);
        if (!library.LoadPackageParts(package)) {
            state.SkipWithError("the part stores did not open");
            break;
        }
        loaded = library.GetCount();
        state.PauseTiming();
        library.Clear();
        state.ResumeTiming();
    }
    state.counters["templates"] = static_cast<double>(loaded);
    state.counters["per_template_us"] = benchmark::Counter(
        static_cast<double>(loaded), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (loaded != kParts)
        state.SkipWithError("not every template loaded");
}
BENCHMARK(BM_LoadPackageParts)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

namespace {

// The same templates read from blobs already in memory: the reader's share
// of the load.
void BM_AddPartsFromMemory(benchmark::State& state)
{
    std::vector<std::vector<std::uint8_t>> blobs;
    for (int i = 0; i < kParts; ++i) {
        std::uint32_t id = static_cast<std::uint32_t>(i + 1);
        switch (i % 7) {
        case 0:
            blobs.push_back(kzr_fixture::StraightRail(id));
            break;
        case 1:
            blobs.push_back(kzr_fixture::CurvedRail(id));
            break;
        case 2:
            blobs.push_back(kzr_fixture::FlexibleRail(id));
            break;
        case 3:
            blobs.push_back(kzr_fixture::PointRail(id));
            break;
        case 4:
            blobs.push_back(kzr_fixture::TurntableRail(id));
            break;
        case 5:
            blobs.push_back(kzr_fixture::Structure(id));
            break;
        default:
            blobs.push_back(kzr_fixture::SystemPart(id, 0xF133));
            break;
        }
    }
    for (auto _ : state) {
        CPartsProductRegistry products;
        CPartsLibrary library;
        library.SetProductRegistry(&products);
        for (const auto& blob : blobs)
            library.AddParts(blob.data(), blob.size());
        state.PauseTiming();
        library.Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddPartsFromMemory)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// `--first-load` makes one load and ends; otherwise the store is written,
// five first loads run in fresh processes of this program (each beside its
// fread peer), then the benchmarks.
int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--first-load") == 0)
        return FirstLoad();
    StoreFolder();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<double> loads, ratios, cpus, processCpus;
    for (int i = 0; i < 5; ++i) {
        FILE* child = popen(("'" + self + "' --first-load").c_str(), "r");
        if (!child)
            return 1;
        char line[256] = {};
        std::size_t count = 0;
        double load = 0.0, peer = 0.0, cpu = 0.0, processCpu = 0.0;
        const char* format = "first load in a fresh process: %zu templates in %lf s, fread of the store %lf s, cpu %lf "
                             "s, process cpu %lf s";
        const bool read = std::fgets(line, sizeof line, child) &&
                          std::sscanf(line, format, &count, &load, &peer, &cpu, &processCpu) == 5;
        if (pclose(child) != 0 || !read)
            return 1;
        std::fputs(line, stdout);
        loads.push_back(load);
        ratios.push_back(load / peer);
        cpus.push_back(cpu);
        processCpus.push_back(processCpu);
    }
    std::sort(loads.begin(), loads.end());
    std::sort(ratios.begin(), ratios.end());
    std::sort(cpus.begin(), cpus.end());
    std::sort(processCpus.begin(), processCpus.end());
    std::printf("first load cpu: min %.3f median %.3f max %.3f s (target: median < 0.4)\n", cpus.front(),
                cpus[cpus.size() / 2], cpus.back());
    std::printf("first load process cpu: min %.3f median %.3f max %.3f s\n", processCpus.front(),
                processCpus[processCpus.size() / 2], processCpus.back());
    std::printf(
        "first load: min %.3f median %.3f max %.3f s; ratio to fread of the store min %.1f median %.1f max %.1f\n",
        loads.front(), loads[loads.size() / 2], loads.back(), ratios.front(), ratios[ratios.size() / 2], ratios.back());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
