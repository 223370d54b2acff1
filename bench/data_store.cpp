// The compressed data store on 64 items of 1 MiB and 4,096 items of 4 KiB
// beside its peers: writing against fwrite plus the MD5 of the same bytes
// (the store digests every payload), reading against fread. The program
// first runs the store and its peers interleaved, round by round, and prints
// min/median/max of the speed ratio (peer time / store time, process CPU
// time and wall time); then the benchmarks, which may be run interleaved
// too:
//   bench_data_store --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
// `--benchmarks-only` leaves the interleaved comparison out.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/support/fresh_process.h"
#include "core/math/md5.h"
#include "core/store/data_store.h"

namespace {

// The two shapes of store: {item size, items}.
void StoreShapes(benchmark::internal::Benchmark* bench)
{
    bench->Args({1 << 20, 64})->Args({4 << 10, 4096});
}

std::size_t ItemSize(const benchmark::State& state)
{
    return static_cast<std::size_t>(state.range(0));
}

int Items(const benchmark::State& state)
{
    return static_cast<int>(state.range(1));
}

void CountBytes(benchmark::State& state)
{
    state.SetBytesProcessed(std::int64_t(state.iterations()) * Items(state) * std::int64_t(ItemSize(state)));
}

// The store without a sub-path lives in "data" below the current folder.
const std::filesystem::path& Folder()
{
    static const std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() / "kzr_bench_store";
        std::filesystem::create_directories(f / "data");
        std::filesystem::current_path(f);
        return f;
    }();
    return folder;
}

std::vector<std::uint8_t> Payload(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i * 131 + (i >> 9));
    return bytes;
}

std::u16string ItemName(int i)
{
    const std::string s = "item" + std::to_string(i);
    return std::u16string(s.begin(), s.end());
}

void RemoveFiles()
{
    std::error_code ignored;
    std::filesystem::remove(Folder() / "data" / "bs.dsd", ignored);
    std::filesystem::remove(Folder() / "data" / "bs.dsx", ignored);
    std::filesystem::remove(Folder() / "peer.bin", ignored);
}

// One whole write of the shape from empty files; false when a write failed.
bool WriteStore(const std::vector<std::uint8_t>& payload, const std::vector<std::u16string>& names)
{
    CDataStore store;
    store.Setup(u"bs", kContainerStoreKey, nullptr);
    store.Open();
    bool ok = true;
    for (const std::u16string& name : names)
        ok &= store.Write(name.c_str(), 1, payload.data(), payload.size()) == S_OK;
    return store.Close() == S_OK && ok;
}

void PeerWrite(const std::vector<std::uint8_t>& payload, int items)
{
    std::FILE* f = std::fopen((Folder() / "peer.bin").c_str(), "wb");
    for (int i = 0; i < items; ++i) {
        MD5 md5(payload.data(), payload.size());
        benchmark::DoNotOptimize(md5.raw_digest());
        std::fwrite(payload.data(), 1, payload.size(), f);
        std::fflush(f);
    }
    std::fclose(f);
}

std::vector<std::u16string> ItemNames(int items)
{
    std::vector<std::u16string> names;
    for (int i = 0; i < items; ++i)
        names.push_back(ItemName(i));
    return names;
}

void BM_StoreWrite(benchmark::State& state)
{
    Folder();
    const std::vector<std::uint8_t> payload = Payload(ItemSize(state));
    const std::vector<std::u16string> names = ItemNames(Items(state));
    for (auto _ : state) {
        state.PauseTiming();
        RemoveFiles();
        state.ResumeTiming();
        if (!WriteStore(payload, names))
            state.SkipWithError("write failed");
    }
    CountBytes(state);
}
BENCHMARK(BM_StoreWrite)->Apply(StoreShapes)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PeerFwriteMd5(benchmark::State& state)
{
    Folder();
    const std::vector<std::uint8_t> payload = Payload(ItemSize(state));
    for (auto _ : state) {
        state.PauseTiming();
        RemoveFiles();
        state.ResumeTiming();
        PeerWrite(payload, Items(state));
    }
    CountBytes(state);
}
BENCHMARK(BM_PeerFwriteMd5)->Apply(StoreShapes)->Unit(benchmark::kMillisecond)->Iterations(5);

// Both readers read the same items from files written once per shape; the
// store is named after the item size.
std::u16string ReadStoreName(std::size_t itemSize)
{
    const std::string s = "rd" + std::to_string(itemSize);
    return std::u16string(s.begin(), s.end());
}

std::filesystem::path PeerReadFile(std::size_t itemSize)
{
    return Folder() / ("peer_read" + std::to_string(itemSize) + ".bin");
}

void PrepareReadFiles(std::size_t itemSize, int items)
{
    static std::map<std::size_t, bool> done;
    if (done[itemSize])
        return;
    done[itemSize] = true;
    Folder();
    RemoveFiles();
    const std::u16string name = ReadStoreName(itemSize);
    const std::string narrow(name.begin(), name.end());
    // Written afresh in every run: a file left from an earlier run may have
    // been dropped from the page cache and read back in smaller pieces,
    // which makes every later read of it slower than the peer's new file.
    std::error_code ignored;
    std::filesystem::remove(Folder() / "data" / (narrow + ".dsd"), ignored);
    std::filesystem::remove(Folder() / "data" / (narrow + ".dsx"), ignored);
    const std::vector<std::uint8_t> payload = Payload(itemSize);
    CDataStore store;
    store.Setup(name.c_str(), kContainerStoreKey, nullptr);
    store.Open();
    for (int i = 0; i < items; ++i) {
        if (store.Write(ItemName(i).c_str(), 1, payload.data(), payload.size()) != S_OK) {
            std::fprintf(stderr, "bench_data_store: could not write the store to read\n");
            std::exit(1);
        }
    }
    store.Close();
    std::FILE* f = std::fopen(PeerReadFile(itemSize).c_str(), "wb");
    for (int i = 0; i < items; ++i)
        std::fwrite(payload.data(), 1, payload.size(), f);
    std::fclose(f);
}

// Every item of an open store read once, each into a fresh buffer as
// callers hand in; false when a read failed.
bool ReadStore(CDataStore& store, const std::vector<std::u16string>& names)
{
    bool ok = true;
    for (const std::u16string& name : names) {
        std::vector<std::uint8_t> data;
        ok &= store.Read(store.Find(name.c_str()), data) == S_OK;
        benchmark::DoNotOptimize(data.data());
    }
    return ok;
}

void PeerRead(std::FILE* f, std::size_t itemSize, int items)
{
    for (int i = 0; i < items; ++i) {
        std::vector<std::uint8_t> data(itemSize);
        std::fseek(f, long(std::size_t(i) * itemSize), SEEK_SET);
        benchmark::DoNotOptimize(std::fread(data.data(), 1, data.size(), f));
    }
}

// A store opened, every item read, closed again: what the program does when
// it loads every model of the store at start-up. The peer opens its file,
// reads every item and closes it.
bool OpenAndReadStore(std::size_t itemSize, const std::vector<std::u16string>& names)
{
    CDataStore store;
    store.Setup(ReadStoreName(itemSize).c_str(), kContainerStoreKey, nullptr);
    bool ok = store.Open() == S_OK && ReadStore(store, names);
    return store.Close() == S_OK && ok;
}

void PeerOpenAndRead(std::size_t itemSize, int items)
{
    std::FILE* f = std::fopen(PeerReadFile(itemSize).c_str(), "rb");
    PeerRead(f, itemSize, items);
    std::fclose(f);
}

void BM_StoreRead(benchmark::State& state)
{
    const std::size_t itemSize = ItemSize(state);
    const int items = Items(state);
    PrepareReadFiles(itemSize, items);
    const std::vector<std::u16string> names = ItemNames(items);
    CDataStore store;
    store.Setup(ReadStoreName(itemSize).c_str(), kContainerStoreKey, nullptr);
    store.Open();
    for (auto _ : state) {
        if (!ReadStore(store, names))
            state.SkipWithError("read failed");
    }
    store.Close();
    CountBytes(state);
}
BENCHMARK(BM_StoreRead)->Apply(StoreShapes)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PeerFread(benchmark::State& state)
{
    const std::size_t itemSize = ItemSize(state);
    const int items = Items(state);
    PrepareReadFiles(itemSize, items);
    std::FILE* f = std::fopen(PeerReadFile(itemSize).c_str(), "rb");
    for (auto _ : state)
        PeerRead(f, itemSize, items);
    std::fclose(f);
    CountBytes(state);
}
BENCHMARK(BM_PeerFread)->Apply(StoreShapes)->Unit(benchmark::kMillisecond)->Iterations(5);

// [SECTION] Interleaved comparison

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

using kzr_bench::PrintLoad;
using kzr_bench::Spread;
using kzr_bench::SpreadOf;

// Rounds of: the store written, fwrite+MD5, the store read, fread; each
// side's process CPU and wall time. Ratio = peer time / store time (the
// store's share of the peer's speed; 1 = as fast).
bool CompareInterleaved(std::size_t itemSize, int items)
{
    Folder();
    PrepareReadFiles(itemSize, items);
    const std::vector<std::uint8_t> payload = Payload(itemSize);
    const std::vector<std::u16string> names = ItemNames(items);
    CDataStore readStore;
    readStore.Setup(ReadStoreName(itemSize).c_str(), kContainerStoreKey, nullptr);
    readStore.Open();
    std::FILE* peerFile = std::fopen(PeerReadFile(itemSize).c_str(), "rb");
    if (!peerFile)
        return false;
    enum { StoreWrite, PeerWriteSide, StoreRead, PeerReadSide, StoreOpenRead, PeerOpenRead, kSides };
    static const char* kSideNames[kSides] = {"store write", "fwrite+MD5",      "store read",
                                             "fread",       "store open+read", "fopen+fread"};
    constexpr int kRounds = 9;
    std::vector<double> cpu[kSides], wall[kSides], writeCpu, writeWall, readCpu, readWall, openCpu, openWall;
    bool ok = true;
    for (int round = -1; round < kRounds && ok; ++round) {
        double c[kSides] = {}, w[kSides] = {};
        for (int side = 0; side < kSides; ++side) {
            if (side == StoreWrite || side == PeerWriteSide)
                RemoveFiles();
            const double cpuStart = ProcessCpuSeconds(), wallStart = WallSeconds();
            switch (side) {
            case StoreWrite:
                ok &= WriteStore(payload, names);
                break;
            case PeerWriteSide:
                PeerWrite(payload, items);
                break;
            case StoreRead:
                ok &= ReadStore(readStore, names);
                break;
            case PeerReadSide:
                PeerRead(peerFile, itemSize, items);
                break;
            case StoreOpenRead:
                ok &= OpenAndReadStore(itemSize, names);
                break;
            default:
                PeerOpenAndRead(itemSize, items);
                break;
            }
            c[side] = ProcessCpuSeconds() - cpuStart;
            w[side] = WallSeconds() - wallStart;
        }
        if (round < 0)
            continue; // warming up
        for (int side = 0; side < kSides; ++side) {
            cpu[side].push_back(c[side]);
            wall[side].push_back(w[side]);
        }
        writeCpu.push_back(c[PeerWriteSide] / c[StoreWrite]);
        writeWall.push_back(w[PeerWriteSide] / w[StoreWrite]);
        readCpu.push_back(c[PeerReadSide] / c[StoreRead]);
        readWall.push_back(w[PeerReadSide] / w[StoreRead]);
        openCpu.push_back(c[PeerOpenRead] / c[StoreOpenRead]);
        openWall.push_back(w[PeerOpenRead] / w[StoreOpenRead]);
    }
    std::fclose(peerFile);
    readStore.Close();
    if (!ok) {
        std::printf("%d items of %zu bytes: the store failed\n", items, itemSize);
        return false;
    }
    std::printf("%d items of %zu bytes:\n", items, itemSize);
    for (int side = 0; side < kSides; ++side) {
        const Spread sc = SpreadOf(cpu[side]), sw = SpreadOf(wall[side]);
        std::printf("  %-11s CPU %.2f/%.2f/%.2f ms, wall %.2f/%.2f/%.2f ms (min/median/max)\n", kSideNames[side],
                    sc.min * 1e3, sc.median * 1e3, sc.max * 1e3, sw.min * 1e3, sw.median * 1e3, sw.max * 1e3);
    }
    const Spread wc = SpreadOf(writeCpu), ww = SpreadOf(writeWall), rc = SpreadOf(readCpu), rw = SpreadOf(readWall);
    const Spread oc = SpreadOf(openCpu), ow = SpreadOf(openWall);
    std::printf("  write, speed of fwrite+MD5: CPU %.2f/%.2f/%.2f, wall %.2f/%.2f/%.2f (target >= 0.6)\n", wc.min,
                wc.median, wc.max, ww.min, ww.median, ww.max);
    std::printf("  read, speed of fread:       CPU %.2f/%.2f/%.2f, wall %.2f/%.2f/%.2f (target >= 0.5)\n", rc.min,
                rc.median, rc.max, rw.min, rw.median, rw.max);
    std::printf("  open and read, speed of fopen+fread: CPU %.2f/%.2f/%.2f, wall %.2f/%.2f/%.2f (target >= 0.5)\n",
                oc.min, oc.median, oc.max, ow.min, ow.median, ow.max);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--benchmarks-only") == 0) {
        argv[1] = argv[0];
        ++argv;
        --argc;
    } else {
        PrintLoad();
        if (!CompareInterleaved(4 << 10, 4096) || !CompareInterleaved(1 << 20, 64))
            return 1;
        PrintLoad();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
