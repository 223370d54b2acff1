// Throughput of writing and reading (with the byte-sum check) a 64 MiB file of
// 4 KiB chunk records, against plain fwrite/fread of the same bytes in the
// same run. Prints both figures and the ratio; the target is a ratio of at
// least 0.5 for each direction.
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPayload = 4096;
constexpr std::size_t kRecordBytes = kPayload + 12;
// 64 MiB / 4096 = 16,384 records. At 4,108 bytes each, the file comes to 67,305,472 bytes.
constexpr std::size_t kRecords = (64u << 20) / kPayload;

// All four benchmarks share this one file and overwrite each other's contents, so each reading
// benchmark writes it afresh first. main deletes it at the end.
const std::filesystem::path& BenchPath()
{
    static const std::filesystem::path path = std::filesystem::temp_directory_path() / "kzr_bench_chunk_record.rec";
    return path;
}

// Built once and then reused, so filling it is not part of each write. The bytes follow i * 31 + 7
// modulo 256: 7, 38, 69 and so on, with 255 at i = 8 wrapping to 30 at i = 9.
const std::vector<char>& Payload()
{
    static const std::vector<char> payload = [] {
        std::vector<char> p(kPayload);
        for (std::size_t i = 0; i < p.size(); ++i)
            p[i] = static_cast<char>(i * 31 + 7);
        return p;
    }();
    return payload;
}

// Writes the whole file with one record object, restarted by Begin for each chunk. Any failure
// aborts the program, because a short file would give a meaningless rate.
void WriteRecords()
{
    CDiskFile file;
    if (file.Create(BenchPath().u16string(), 1) != S_OK)
        std::abort();
    CChunkRecord record;
    for (std::size_t i = 0; i < kRecords; ++i) {
        record.Begin(0x20100);
        record.PutBytes(Payload().data(), static_cast<std::int32_t>(kPayload - 4));
        if (record.Write(file) < 0)
            std::abort();
    }
    if (file.Close() != S_OK)
        std::abort();
}

void BM_ChunkRecordWrite(benchmark::State& state)
{
    for (auto _ : state)
        WriteRecords();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecords * kRecordBytes));
}

// The plain transfers move the same number of bytes in 64 KiB blocks, the
// fastest way stdio offers, so the comparison is not flattered.
constexpr std::size_t kPlainBlock = 64 * 1024;
// The division is exact: 67,305,472 / 65,536 = 1,027 blocks. If the payload or record size changes
// so that a remainder is left, the two sides no longer move the same number of bytes.
constexpr std::size_t kPlainBlocks = kRecords * kRecordBytes / kPlainBlock;

void BM_FwriteWrite(benchmark::State& state)
{
    std::vector<char> block(kPlainBlock, 'x');
    for (auto _ : state) {
        FILE* f = std::fopen(BenchPath().c_str(), "wb");
        for (std::size_t i = 0; i < kPlainBlocks; ++i)
            if (std::fwrite(block.data(), block.size(), 1, f) != 1)
                std::abort();
        // Closing flushes what stdio still buffers, so it belongs inside the timed loop, and a
        // late write error shows up here.
        if (std::fclose(f) != 0)
            std::abort();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPlainBlocks * kPlainBlock));
}

// The file is written once before timing starts; each iteration opens it and reads it to the end.
void BM_ChunkRecordRead(benchmark::State& state)
{
    WriteRecords();
    char buffer[kPayload];
    for (auto _ : state) {
        CDiskFile file;
        if (file.Open(BenchPath().u16string(), 1) != S_OK)
            std::abort();
        CChunkRecord record;
        std::size_t count = 0;
        // The loop stops at the first result that is not the expected tag, whether that is the end
        // of the file or a bad record. The count check below tells the two apart.
        while (record.Read(file) == 0x20100) {
            if (!record.GetBytes(buffer, sizeof buffer))
                std::abort();
            ++count;
        }
        if (count != kRecords)
            std::abort();
        benchmark::DoNotOptimize(buffer);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecords * kRecordBytes));
}

void BM_FreadRead(benchmark::State& state)
{
    WriteRecords();
    std::vector<char> block(kPlainBlock);
    for (auto _ : state) {
        FILE* f = std::fopen(BenchPath().c_str(), "rb");
        std::size_t count = 0;
        // Only whole blocks count: fread returns 0 for a partial last block. The check for 1,027
        // blocks thus also confirms the file's expected size.
        while (std::fread(block.data(), block.size(), 1, f) == 1)
            ++count;
        std::fclose(f);
        if (count != kPlainBlocks)
            std::abort();
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPlainBlocks * kPlainBlock));
}

// Rates use wall-clock time, since time spent waiting for the disk would not appear as CPU time.
BENCHMARK(BM_FwriteWrite)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ChunkRecordWrite)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_FreadRead)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ChunkRecordRead)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// Keeps each benchmark's bytes per second for the summary.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    // The framework appends settings to the name after a slash, such as the minimum time, so the
    // key is cut at the first slash to match the plain names main looks up. The base call still
    // prints the usual table.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end())
                rates[run.benchmark_name().substr(0, run.benchmark_name().find('/'))] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

// Prints nothing when either rate is missing, as happens when a command-line filter skips one of
// the pair. Rates of 900 and 1,200 MiB/s would print a ratio of 0.75.
void PrintRatio(const RatioReporter& reporter, const char* what, const std::string& ours, const std::string& plain)
{
    auto a = reporter.rates.find(ours);
    auto b = reporter.rates.find(plain);
    if (a == reporter.rates.end() || b == reporter.rates.end() || b->second <= 0)
        return;
    std::printf("%s: chunk records %.0f MiB/s, plain %.0f MiB/s, ratio %.2f (target >= 0.50)\n", what,
                a->second / (1 << 20), b->second / (1 << 20), a->second / b->second);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "write", "BM_ChunkRecordWrite", "BM_FwriteWrite");
    PrintRatio(reporter, "read ", "BM_ChunkRecordRead", "BM_FreadRead");
    std::error_code ec;
    // The error_code form does not throw, so a file that was never created is no problem here.
    std::filesystem::remove(BenchPath(), ec);
    benchmark::Shutdown();
    return 0;
}
