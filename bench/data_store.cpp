// The compressed data store on 64 items of 1 MiB and 4,096 items of 4 KiB
// beside its peers: writing against fwrite plus the MD5 of the same bytes
// (the store digests every payload), reading against fread. Run interleaved,
// e.g.
//   bench_data_store --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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

void BM_StoreWrite(benchmark::State& state)
{
    Folder();
    const std::vector<std::uint8_t> payload = Payload(ItemSize(state));
    const int items = Items(state);
    std::vector<std::u16string> names;
    for (int i = 0; i < items; ++i)
        names.push_back(ItemName(i));
    for (auto _ : state) {
        state.PauseTiming();
        RemoveFiles();
        state.ResumeTiming();
        CDataStore store;
        store.Setup(u"bs", kContainerStoreKey, nullptr);
        store.Open();
        for (int i = 0; i < items; ++i) {
            if (store.Write(names[std::size_t(i)].c_str(), 1, payload.data(), payload.size()) != S_OK)
                state.SkipWithError("write failed");
        }
        store.Close();
    }
    CountBytes(state);
}
BENCHMARK(BM_StoreWrite)->Apply(StoreShapes)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PeerFwriteMd5(benchmark::State& state)
{
    Folder();
    const std::vector<std::uint8_t> payload = Payload(ItemSize(state));
    const int items = Items(state);
    for (auto _ : state) {
        state.PauseTiming();
        RemoveFiles();
        state.ResumeTiming();
        std::FILE* f = std::fopen((Folder() / "peer.bin").c_str(), "wb");
        for (int i = 0; i < items; ++i) {
            MD5 md5(payload.data(), payload.size());
            benchmark::DoNotOptimize(md5.raw_digest());
            std::fwrite(payload.data(), 1, payload.size(), f);
            std::fflush(f);
        }
        std::fclose(f);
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

void BM_StoreRead(benchmark::State& state)
{
    const std::size_t itemSize = ItemSize(state);
    const int items = Items(state);
    PrepareReadFiles(itemSize, items);
    std::vector<std::u16string> names;
    for (int i = 0; i < items; ++i)
        names.push_back(ItemName(i));
    CDataStore store;
    store.Setup(ReadStoreName(itemSize).c_str(), kContainerStoreKey, nullptr);
    store.Open();
    for (auto _ : state) {
        for (int i = 0; i < items; ++i) {
            // A fresh buffer per item, as callers hand in.
            std::vector<std::uint8_t> data;
            if (store.Read(store.Find(names[std::size_t(i)].c_str()), data) != S_OK)
                state.SkipWithError("read failed");
            benchmark::DoNotOptimize(data.data());
        }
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
    for (auto _ : state) {
        for (int i = 0; i < items; ++i) {
            std::vector<std::uint8_t> data(itemSize);
            std::fseek(f, long(std::size_t(i) * itemSize), SEEK_SET);
            benchmark::DoNotOptimize(std::fread(data.data(), 1, data.size(), f));
        }
    }
    std::fclose(f);
    CountBytes(state);
}
BENCHMARK(BM_PeerFread)->Apply(StoreShapes)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
