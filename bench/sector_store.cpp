// Writing and reading 64 MiB through the sector store in 1 MiB records,
// against plain buffered file writes and reads of the same amount in the
// same run (throughput from wall-clock time, since both sides wait on the
// file system). Both sides write a fresh file each pass and close it, and read
// the whole file back.
#include "core/store/sector_store.h"
#include "platform/files/paths.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One record is 1 << 20 = 1,048,576 bytes, and 64 of them make kTotal 67,108,864. Writers and
// readers share both constants, so changing either keeps the two sides moving the same amount.
constexpr std::size_t kRecord = 1 << 20;
constexpr int kRecords = 64;
constexpr std::int64_t kTotal = std::int64_t(kRecord) * kRecords;

fs::path MakeFolder()
{
    // The random suffix gives each run its own folder, so two runs at once are unlikely to
    // overwrite or delete each other's files.
    fs::path p = fs::temp_directory_path() / ("kzr_bench_vdisk_" + std::to_string(std::random_device{}()));
    fs::create_directories(p);
    return p;
}

const fs::path g_folder = MakeFolder();
const fs::path& Folder()
{
    return g_folder;
}

// The payload both writers use, built on the first call and kept for the rest of the run. The seed
// is fixed, so the bytes are the same in every run.
const std::vector<std::uint8_t>& Record()
{
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> v(kRecord);
        std::uint32_t x = 12345;
        for (auto& b : v) {
            // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. Bits 16 to 23
            // are kept because the low bits of such a sequence repeat after short periods. The
            // first step gives x = 3554416254, so the first byte is 220.
            x = x * 1103515245u + 12345u;
            b = std::uint8_t(x >> 16);
        }
        return v;
    }();
    return data;
}

std::u16string StoreBase()
{
    return platform::FromNativePath((Folder() / "store").string());
}

void RemoveStore()
{
    // Removing a file that does not exist returns false and does not throw, so this also works
    // before the first store is written.
    fs::remove(Folder() / "store.vdix");
    fs::remove(Folder() / "store.vdsd");
}

void WriteStore()
{
    CVDisk disk;
    disk.Open(StoreBase(), nullptr);
    // Records are saved under ids 1 to 64; BM_SectorStoreRead asks for the same i + 1, so the two
    // loops must change together.
    for (int i = 0; i < kRecords; ++i)
        if (!disk.SaveData(std::uint32_t(i + 1), 0, Record().data(), kRecord, 1, nullptr))
            std::abort();
    if (!disk.Close(nullptr))
        std::abort();
}

void WritePlain()
{
    std::FILE* f = std::fopen((Folder() / "plain.bin").c_str(), "wb");
    if (!f)
        std::abort();
    for (int i = 0; i < kRecords; ++i)
        if (std::fwrite(Record().data(), 1, kRecord, f) != kRecord)
            std::abort();
    // fclose writes out what stdio still buffers, so a late write error can first show up here.
    if (std::fclose(f) != 0)
        std::abort();
}

void BM_PlainWrite(benchmark::State& state)
{
    for (auto _ : state) {
        // Both sides start from a missing file, so neither pays for dropping
        // the previous pass's pages inside the timing.
        state.PauseTiming();
        fs::remove(Folder() / "plain.bin");
        state.ResumeTiming();
        WritePlain();
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_SectorStoreWrite(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        RemoveStore();
        state.ResumeTiming();
        WriteStore();
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_PlainRead(benchmark::State& state)
{
    WritePlain();
    const std::string path = (Folder() / "plain.bin").string();
    std::vector<std::uint8_t> buffer(kRecord);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        for (int i = 0; i < kRecords; ++i)
            if (std::fread(buffer.data(), 1, kRecord, f) != kRecord)
                std::abort();
        std::fclose(f);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_SectorStoreRead(benchmark::State& state)
{
    // A store left by the write benchmark would otherwise still be there when this one is filled.
    RemoveStore();
    WriteStore();
    std::vector<std::uint8_t> buffer(kRecord);
    for (auto _ : state) {
        // A new CVDisk each pass puts opening and closing the store inside the timing, matching
        // fopen and fclose in BM_PlainRead.
        CVDisk disk;
        disk.Open(StoreBase(), nullptr);
        for (int i = 0; i < kRecords; ++i)
            if (!disk.LoadData(std::uint32_t(i + 1), 0, buffer.data(), buffer.size()))
                std::abort();
        disk.Close(nullptr);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}

BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SectorStoreWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SectorStoreRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// g_cleanup is defined after g_folder, so it is destroyed first and the path is still alive when
// the destructor uses it. The error_code overload keeps a failed removal from throwing out of a
// destructor, which would end the process.
struct Cleanup {
    ~Cleanup()
    {
        std::error_code ec;
        fs::remove_all(Folder(), ec);
    }
} g_cleanup;

} // namespace
