// The compressed data store on 1 MiB items beside its peers: writing against
// fwrite plus the MD5 of the same bytes (the store digests every payload),
// reading against fread. Run interleaved, e.g.
//   bench_data_store --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/math/md5.h"
#include "core/store/data_store.h"

namespace {

constexpr std::size_t kItemSize = 1 << 20;
constexpr int kItems = 64;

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

std::vector<std::uint8_t> Payload()
{
    std::vector<std::uint8_t> bytes(kItemSize);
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
    const std::vector<std::uint8_t> payload = Payload();
    for (auto _ : state) {
        state.PauseTiming();
        RemoveFiles();
        state.ResumeTiming();
        CDataStore store;
        store.Setup(u"bs", kContainerStoreKey, nullptr);
        store.Open();
        for (int i = 0; i < kItems; ++i) {
            if (store.Write(ItemName(i).c_str(), 1, payload.data(), payload.size()) != S_OK)
                state.SkipWithError("write failed");
        }
        store.Close();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kItems * std::int64_t(kItemSize));
}
BENCHMARK(BM_StoreWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PeerFwriteMd5(benchmark::State& state)
{
    Folder();
    const std::vector<std::uint8_t> payload = Payload();
    for (auto _ : state) {
        state.PauseTiming();
        RemoveFiles();
        state.ResumeTiming();
        std::FILE* f = std::fopen((Folder() / "peer.bin").c_str(), "wb");
        for (int i = 0; i < kItems; ++i) {
            MD5 md5(payload.data(), payload.size());
            benchmark::DoNotOptimize(md5.raw_digest());
            std::fwrite(payload.data(), 1, payload.size(), f);
            std::fflush(f);
        }
        std::fclose(f);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kItems * std::int64_t(kItemSize));
}
BENCHMARK(BM_PeerFwriteMd5)->Unit(benchmark::kMillisecond)->Iterations(5);

// Both readers read the same items from files written once.
void PrepareReadFiles()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    Folder();
    RemoveFiles();
    // Written afresh in every run: a file left from an earlier run may have
    // been dropped from the page cache and read back in smaller pieces,
    // which makes every later read of it slower than the peer's new file.
    std::error_code ignored;
    std::filesystem::remove(Folder() / "data" / "rd.dsd", ignored);
    std::filesystem::remove(Folder() / "data" / "rd.dsx", ignored);
    const std::vector<std::uint8_t> payload = Payload();
    CDataStore store;
    store.Setup(u"rd", kContainerStoreKey, nullptr);
    store.Open();
    for (int i = 0; i < kItems; ++i) {
        if (store.Write(ItemName(i).c_str(), 1, payload.data(), payload.size()) != S_OK) {
            std::fprintf(stderr, "bench_data_store: could not write the store to read\n");
            std::exit(1);
        }
    }
    store.Close();
    std::FILE* f = std::fopen((Folder() / "peer_read.bin").c_str(), "wb");
    for (int i = 0; i < kItems; ++i)
        std::fwrite(payload.data(), 1, payload.size(), f);
    std::fclose(f);
}

void BM_StoreRead(benchmark::State& state)
{
    PrepareReadFiles();
    CDataStore store;
    store.Setup(u"rd", kContainerStoreKey, nullptr);
    store.Open();
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        for (int i = 0; i < kItems; ++i) {
            // A fresh buffer per item, as callers hand in.
            std::vector<std::uint8_t> data;
            if (store.Read(store.Find(ItemName(i).c_str()), data) != S_OK)
                state.SkipWithError("read failed");
            benchmark::DoNotOptimize(data.data());
        }
    }
    store.Close();
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kItems * std::int64_t(kItemSize));
}
BENCHMARK(BM_StoreRead)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PeerFread(benchmark::State& state)
{
    PrepareReadFiles();
    std::FILE* f = std::fopen((Folder() / "peer_read.bin").c_str(), "rb");
    for (auto _ : state) {
        for (int i = 0; i < kItems; ++i) {
            std::vector<std::uint8_t> data(kItemSize);
            std::fseek(f, long(i * kItemSize), SEEK_SET);
            benchmark::DoNotOptimize(std::fread(data.data(), 1, data.size(), f));
        }
    }
    std::fclose(f);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kItems * std::int64_t(kItemSize));
}
BENCHMARK(BM_PeerFread)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
