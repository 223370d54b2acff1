// Loading the structure parts library from a package's part store: 20,000
// part templates of mixed kinds (straight, curved and flexible rails,
// points, turntables, structures, system parts) written once into a sector
// store, then read back into a fresh library per iteration. Target: under
// 0.5 s per load on one core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "layout/objects/package_part_stores.h"
#include "layout/objects/parts_library.h"
#include "layout/objects/parts_product.h"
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

// One load as a program meets it: the first in its process.
int FirstLoad()
{
    CPackagePartStores package;
    package.SetPackageFolder(platform::Utf8ToUtf16(StorePath().string()));
    const auto start = std::chrono::steady_clock::now();
    CPartsProductRegistry products;
    CPartsLibrary library;
    library.SetProductRegistry(&products);
    const bool ok = library.LoadPackageParts(package);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("first load in a fresh process: %zu templates in %.3f s%s\n", library.GetCount(), seconds,
                ok ? "" : " (the part stores did not open)");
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
// three first loads run in fresh processes of this program, then the
// benchmarks.
int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--first-load") == 0)
        return FirstLoad();
    StoreFolder();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (int i = 0; i < 3; ++i)
        if (std::system(("'" + self + "' --first-load").c_str()) != 0)
            return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
