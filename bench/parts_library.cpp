// Loading the structure parts library from a package's part store: 20,000
// part templates of mixed kinds (straight, curved and flexible rails,
// points, turntables, structures, system parts) written once into a sector
// store, then read back into a fresh library per iteration. Two stores:
//  - "ordered": ids 1..20,000 in rising order, as one writer filled it;
//  - "scattered": the same templates under distinct ids spread over
//    1..4,000,000 in no order, as a store filled part by part over the years
//    holds them.
// Target: under 0.4 s of processor time for a first load in a fresh process.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/support/fresh_process.h"
#include "layout/parts/package_part_stores.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/parts_product.h"
#include "platform/encoding/utf.h"
#include "platform/system/thread_cpu_time.h"
#include "support/part_fixtures/part_fixtures.h"

namespace {

constexpr int kParts = 20000;
constexpr const char* kKinds[] = {"ordered", "scattered"};

std::filesystem::path StorePath(int kind)
{
    return std::filesystem::temp_directory_path() / (std::string("kzr_bench_parts_library_") + kKinds[kind]);
}

// The ids of the store, in the order they are written.
std::vector<std::uint32_t> StoreIds(int kind)
{
    std::vector<std::uint32_t> ids;
    if (kind == 0) {
        for (int i = 0; i < kParts; ++i)
            ids.push_back(static_cast<std::uint32_t>(i + 1));
        return ids;
    }
    std::mt19937 random(95);
    std::uniform_int_distribution<std::uint32_t> pick(1, 4000000);
    std::set<std::uint32_t> taken;
    while (ids.size() < static_cast<std::size_t>(kParts))
        if (const std::uint32_t id = pick(random); taken.insert(id).second)
            ids.push_back(id);
    return ids;
}

void WriteStore(int kind)
{
    const std::filesystem::path path = StorePath(kind);
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    kzr_fixture::PackageStoreWriter writer(platform::Utf8ToUtf16(path.string()));
    const std::vector<std::uint32_t> ids = StoreIds(kind);
    for (int i = 0; i < kParts; ++i)
        writer.AddPart(ids[i], kzr_fixture::MixedPart(static_cast<std::size_t>(i), ids[i]));
    // The package opens both stores, so the train store must exist too.
    writer.AddTrain(1, 1, kzr_fixture::TrainCar(1, 1));
    writer.Finish();
}

// The peer: every file of the store read with fread, the same bytes the
// load reads.
double ReadStoreFiles(int kind)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<char> block(64 * 1024);
    std::size_t total = 0;
    for (const auto& item : std::filesystem::directory_iterator(StorePath(kind))) {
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
int FirstLoad(int kind)
{
    const double peer = ReadStoreFiles(kind);
    CPackagePartStores package;
    package.SetPackageFolder(platform::Utf8ToUtf16(StorePath(kind).string()));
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
    std::printf("first load in a fresh process (%s): %zu templates in %.3f s, fread of the store %.3f s, cpu %.3f s, "
                "process cpu %.3f s%s\n",
                kKinds[kind], library.GetCount(), seconds, peer, cpu, processCpu,
                ok ? "" : " (the part stores did not open)");
    if (!ok || library.GetCount() != static_cast<std::size_t>(kParts))
        return 1;
    kzr_bench::PrintValues({seconds, peer, cpu, processCpu});
    return 0;
}

void BM_LoadPackageParts(benchmark::State& state)
{
    CPackagePartStores package;
    package.SetPackageFolder(platform::Utf8ToUtf16(StorePath(static_cast<int>(state.range(0))).string()));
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
BENCHMARK(BM_LoadPackageParts)->ArgName("scattered")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

namespace {

// The same templates read from blobs already in memory: the reader's share
// of the load.
void BM_AddPartsFromMemory(benchmark::State& state)
{
    const std::vector<std::uint32_t> ids = StoreIds(static_cast<int>(state.range(0)));
    std::vector<std::vector<std::uint8_t>> blobs;
    for (int i = 0; i < kParts; ++i)
        blobs.push_back(kzr_fixture::MixedPart(static_cast<std::size_t>(i), ids[i]));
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
BENCHMARK(BM_AddPartsFromMemory)->ArgName("scattered")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// `--first-load <kind>` makes one load and ends (`--write-stores` writes the
// stores and ends); otherwise the stores are
// written, five first loads of each run in fresh processes of this program
// (each beside its fread peer, the kinds taking turns), then the
// benchmarks.
int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--first-load") == 0) {
        for (int kind = 0; kind < 2; ++kind)
            if (std::strcmp(argv[2], kKinds[kind]) == 0)
                return FirstLoad(kind);
        return 2;
    }
    std::vector<std::vector<double>> runs[2];
    for (int kind = 0; kind < 2; ++kind)
        WriteStore(kind);
    // `--write-stores` leaves the stores for a profiler's `--first-load`.
    if (argc == 2 && std::strcmp(argv[1], "--write-stores") == 0)
        return 0;
    for (int round = 0; round < 5; ++round)
        for (int kind = 0; kind < 2; ++kind) {
            const auto one = kzr_bench::RunFreshProcesses(std::string("--first-load ") + kKinds[kind], 1);
            if (one.empty() || one.front().size() != 4)
                return 1;
            runs[kind].push_back(one.front());
        }
    for (int kind = 0; kind < 2; ++kind) {
        std::vector<double> loads, ratios, cpus, processCpus;
        for (const auto& v : runs[kind]) {
            loads.push_back(v[0]);
            ratios.push_back(v[0] / v[1]);
            cpus.push_back(v[2]);
            processCpus.push_back(v[3]);
        }
        const auto l = kzr_bench::SpreadOf(loads), r = kzr_bench::SpreadOf(ratios), c = kzr_bench::SpreadOf(cpus),
                   p = kzr_bench::SpreadOf(processCpus);
        std::printf("%s store, first load cpu: min %.3f median %.3f max %.3f s; process cpu min %.3f median %.3f "
                    "max %.3f s (target: median < 0.4: %s)\n",
                    kKinds[kind], c.min, c.median, c.max, p.min, p.median, p.max, p.median < 0.4 ? "yes" : "NO");
        std::printf("%s store, first load: min %.3f median %.3f max %.3f s; time / fread of the store min %.1f median "
                    "%.1f max %.1f\n",
                    kKinds[kind], l.min, l.median, l.max, r.min, r.median, r.max);
    }
    kzr_bench::PrintLoad();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int kind = 0; kind < 2; ++kind)
        std::filesystem::remove_all(StorePath(kind));
    return 0;
}
