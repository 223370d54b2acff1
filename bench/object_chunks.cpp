// Writing and reading back the record blocks of 200,000 layout objects (a
// name, two joints, every base record) to and from a file, against plain
// fwrite/fread of the same bytes in the same run. Reading makes every object
// again through the factory and takes its records with LoadKZR.
//
// After the Google Benchmark runs, seven interleaved rounds time each of the
// four transfers once per round and print the ratio (ours / plain, time)
// as min / median / max, so machine noise shows instead of hiding. The
// target is under 0.5 s for each direction.
//
// A user meets the read cold, when a layout is opened in a program that has
// not read one before: five first reads run in fresh processes of this
// program, each beside fread of the same file in that process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/fresh_process.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/objects/base/object_chunks.h"
#include "platform/system/thread_cpu_time.h"
#include "tests/support/object_test_document.h"

namespace {

constexpr int kObjectCount = 200000;
constexpr int kLayoutSize = 20000;

class BenchDocument : public TestObjectDocument {
public:
    BenchDocument() : TestObjectDocument(kLayoutSize, kLayoutSize)
    {
        recording = false; // a layout is read with the history off
        auto twoJoints = MakeSquarePart(1, 30.0f);
        twoJoints->jointCount = 2;
        twoJoints->joints.Edit(0) = PartJoint{-30, 0, 0, 180.0f, 0};
        twoJoints->joints.Edit(1) = PartJoint{30, 0, 0, 0.0f, 1};
        AddPart(std::move(twoJoints));
    }
    CKZRParts* Find(std::uint32_t id)
    {
        auto it = parts.find(id);
        return it == parts.end() ? nullptr : it->second.get();
    }
};

const std::filesystem::path& BenchPath(const char* what)
{
    static const std::filesystem::path ours = std::filesystem::temp_directory_path() / "kzr_bench_object_chunks.rec";
    static const std::filesystem::path plain = std::filesystem::temp_directory_path() / "kzr_bench_object_chunks.plain";
    return what[0] == 'o' ? ours : plain;
}

BenchDocument& Source()
{
    static std::unique_ptr<BenchDocument> doc = [] {
        auto d = std::make_unique<BenchDocument>();
        CKZRParts* part = d->Find(1);
        for (int i = 0; i < kObjectCount; ++i) {
            CKZRData* object = d->list.CreateObject(part, 0);
            object->MoveTo(Vec3d{(i * 37) % kLayoutSize + 0.25, i % 50 * 1.5, (i * 91) % kLayoutSize + 0.5},
                           static_cast<float>(i % 360), true, false);
            object->colour[0] = (i % 255) / 255.0f;
            object->joints[0].linkedId = i;
            object->joints[0].linkedJoint = 1;
        }
        return d;
    }();
    return *doc;
}

std::size_t WriteOurs()
{
    BenchDocument& doc = Source();
    CDiskFile file;
    if (file.Create(BenchPath("ours").u16string(), CDiskFile::kModeBinary) != S_OK)
        std::abort();
    // Oldest first, as the layout writer walks the list.
    CKZRData* last = doc.list.GetFirst();
    while (last && last->GetNext())
        last = static_cast<CKZRData*>(last->GetNext());
    for (CKZRData* object = last; object; object = static_cast<CKZRData*>(object->GetPrev()))
        if (WriteObjectBlock(file, *object) != S_OK)
            std::abort();
    if (file.Close() != S_OK)
        std::abort();
    return static_cast<std::size_t>(std::filesystem::file_size(BenchPath("ours")));
}

const std::vector<char>& SameBytes()
{
    static const std::vector<char> bytes = [] {
        const std::size_t size = WriteOurs();
        std::vector<char> b(size);
        FILE* f = std::fopen(BenchPath("ours").c_str(), "rb");
        if (!f || std::fread(b.data(), 1, b.size(), f) != b.size())
            std::abort();
        std::fclose(f);
        return b;
    }();
    return bytes;
}

// The plain peer moves the same bytes in 64 KiB blocks.
constexpr std::size_t kPlainBlock = 64 * 1024;

void WritePlain()
{
    const std::vector<char>& bytes = SameBytes();
    FILE* f = std::fopen(BenchPath("plain").c_str(), "wb");
    for (std::size_t at = 0; at < bytes.size(); at += kPlainBlock) {
        const std::size_t n = std::min(kPlainBlock, bytes.size() - at);
        if (std::fwrite(bytes.data() + at, 1, n, f) != n)
            std::abort();
    }
    if (std::fclose(f) != 0)
        std::abort();
}

// Reads the objects back into a fresh document; the document is handed out
// so that its teardown stays outside the timed part.
std::unique_ptr<BenchDocument> ReadOurs()
{
    auto doc = std::make_unique<BenchDocument>();
    CDiskFile file;
    if (file.Open(BenchPath("ours").u16string(), CDiskFile::kModeBinary) != S_OK)
        std::abort();
    BenchDocument* raw = doc.get();
    // As the layout reader does: objects are filed in the grid once at the end.
    CObjectGrid::Suspension filing(doc->GetObjectGrid());
    CObjectBlockReader reader(doc->list, [raw](std::uint32_t id) { return raw->Find(id); });
    if (reader.ReadAll(file) != kObjectCount)
        std::abort();
    return doc;
}

// Reads the records into the objects of a document that already holds them
// (made beforehand with the same ids): the record reading alone, without the
// factory's allocation of each object.
void ReadIntoMadeObjects(BenchDocument& doc)
{
    CDiskFile file;
    if (file.Open(BenchPath("ours").u16string(), CDiskFile::kModeBinary) != S_OK)
        std::abort();
    CObjectGrid::Suspension filing(doc.GetObjectGrid());
    CChunkRecord record;
    CKZRData* current = nullptr;
    int blocks = 0;
    while (std::uint32_t tag = record.Read(file)) {
        if (tag == ObjectChunk::kBegin) {
            current = doc.list.FindById(static_cast<std::uint32_t>(record.GetInt()));
            ++blocks;
        } else if (tag == ObjectChunk::kEnd) {
            current = nullptr;
        } else if (current && !current->LoadKZR(record)) {
            current->KeepUnknownChunk(record);
        }
    }
    if (blocks != kObjectCount)
        std::abort();
}

BenchDocument& Target()
{
    static std::unique_ptr<BenchDocument> doc = [] {
        auto d = std::make_unique<BenchDocument>();
        for (int i = 1; i <= kObjectCount; ++i)
            d->list.CreateObject(d->Find(1), static_cast<std::uint32_t>(i));
        SameBytes();
        ReadIntoMadeObjects(*d);
        return d;
    }();
    return *doc;
}

std::size_t ReadPlain()
{
    std::vector<char> block(kPlainBlock);
    FILE* f = std::fopen(BenchPath("plain").c_str(), "rb");
    std::size_t total = 0, n;
    while ((n = std::fread(block.data(), 1, block.size(), f)) > 0)
        total += n;
    std::fclose(f);
    benchmark::DoNotOptimize(block.data());
    return total;
}

void BM_ObjectBlocksWrite(benchmark::State& state)
{
    Source();
    for (auto _ : state)
        WriteOurs();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SameBytes().size()));
}

void BM_FwriteSameBytes(benchmark::State& state)
{
    SameBytes();
    for (auto _ : state)
        WritePlain();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SameBytes().size()));
}

void BM_ObjectBlocksRead(benchmark::State& state)
{
    SameBytes();
    for (auto _ : state) {
        std::unique_ptr<BenchDocument> doc = ReadOurs();
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SameBytes().size()));
}

void BM_ObjectRecordsIntoMadeObjects(benchmark::State& state)
{
    SameBytes();
    BenchDocument& doc = Target();
    for (auto _ : state)
        ReadIntoMadeObjects(doc);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SameBytes().size()));
}

void BM_FreadSameBytes(benchmark::State& state)
{
    WritePlain();
    for (auto _ : state)
        if (ReadPlain() != SameBytes().size())
            std::abort();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SameBytes().size()));
}

BENCHMARK(BM_ObjectBlocksWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FwriteSameBytes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ObjectBlocksRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ObjectRecordsIntoMadeObjects)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FreadSameBytes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Wall and processor time of one call.
struct Timing {
    double wall, cpu;
};

template <typename F>
Timing Time(F&& f)
{
    const auto wall = std::chrono::steady_clock::now();
    const std::clock_t cpu = std::clock();
    f();
    return Timing{std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(),
                  static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC};
}

void InterleavedRounds()
{
    constexpr int kRounds = 7;
    const double mb = static_cast<double>(SameBytes().size()) / 1e6;
    Target();
    enum { kWrite, kFwrite, kRead, kReadMade, kFread, kCount };
    std::vector<double> wall[kCount], cpu[kCount];
    auto keep = [&](int which, Timing t) {
        wall[which].push_back(t.wall);
        cpu[which].push_back(t.cpu);
    };
    for (int round = 0; round < kRounds; ++round) {
        keep(kWrite, Time([] { WriteOurs(); }));
        keep(kFwrite, Time([] { WritePlain(); }));
        std::unique_ptr<BenchDocument> doc;
        keep(kRead, Time([&] { doc = ReadOurs(); }));
        doc.reset();
        keep(kReadMade, Time([] { ReadIntoMadeObjects(Target()); }));
        keep(kFread, Time([] { ReadPlain(); }));
    }
    auto print = [&](const char* what, int ours, int plain) {
        std::vector<double> ratio;
        for (int i = 0; i < kRounds; ++i)
            ratio.push_back(wall[ours][i] / wall[plain][i]);
        const kzr_bench::Spread w = kzr_bench::SpreadOf(wall[ours]), c = kzr_bench::SpreadOf(cpu[ours]),
                                p = kzr_bench::SpreadOf(wall[plain]), r = kzr_bench::SpreadOf(ratio);
        std::printf("%s: %.3f s wall median (min %.3f, max %.3f), %.3f s processor median, %.0f MB/s; "
                    "plain %.3f s (%.0f MB/s); time ratio ours/plain min %.2f median %.2f max %.2f; "
                    "under 0.5 s: %s\n",
                    what, w.median, w.min, w.max, c.median, mb / w.median, p.median, mb / p.median, r.min, r.median,
                    r.max, c.median < 0.5 ? "yes" : "NO");
    };
    std::printf("%d objects, %.1f MB of records, %d interleaved rounds\n", kObjectCount, mb, kRounds);
    print("write                          ", kWrite, kFwrite);
    print("read, objects made by factory  ", kRead, kFread);
    print("read into objects made before  ", kReadMade, kFread);
}

// `--first-read`: one read in this fresh process after fread of the same
// file, printed for the parent.
int FirstRead()
{
    std::vector<char> block(kPlainBlock);
    const Timing peer = Time([&] {
        FILE* f = std::fopen(BenchPath("ours").c_str(), "rb");
        if (!f)
            std::abort();
        while (std::fread(block.data(), 1, block.size(), f) > 0) {
        }
        std::fclose(f);
    });
    std::unique_ptr<BenchDocument> doc;
    const std::int64_t cpuStart = platform::ThreadCpuNanoseconds();
    const Timing ours = Time([&] { doc = ReadOurs(); });
    const double cpu = static_cast<double>(platform::ThreadCpuNanoseconds() - cpuStart) / 1e9;
    std::printf("first read in a fresh process: %.3f s wall, %.3f s processor; fread of the same file %.3f s\n",
                ours.wall, cpu, peer.wall);
    kzr_bench::PrintValues({ours.wall, cpu, peer.wall});
    std::_Exit(0); // the document's teardown is not part of the read
}

void FirstReads()
{
    const auto runs = kzr_bench::RunFreshProcesses("--first-read", 5);
    if (runs.empty()) {
        std::printf("first reads in fresh processes failed\n");
        return;
    }
    std::vector<double> wall, cpu, ratio;
    for (const auto& v : runs) {
        wall.push_back(v[0]);
        cpu.push_back(v[1]);
        ratio.push_back(v[0] / v[2]);
    }
    const auto w = kzr_bench::SpreadOf(wall), c = kzr_bench::SpreadOf(cpu), r = kzr_bench::SpreadOf(ratio);
    std::printf("first read (cold): wall min %.3f median %.3f max %.3f s; processor median %.3f s; "
                "time ratio ours/fread min %.1f median %.1f max %.1f; under 0.5 s: %s\n",
                w.min, w.median, w.max, c.median, r.min, r.median, r.max, c.median < 0.5 ? "yes" : "NO");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--first-read") == 0)
        return FirstRead();
    // `--write-file` leaves the record file for a profiler's `--first-read`.
    if (argc == 2 && std::strcmp(argv[1], "--write-file") == 0)
        return SameBytes().empty() ? 1 : 0;
    benchmark::Initialize(&argc, argv);
    // The first read runs before any document was freed, as when a layout is
    // opened: the factory's allocations then come from a heap without large
    // free lists, which later reads (after freeing 200,000 objects) lack.
    SameBytes();
    std::unique_ptr<BenchDocument> first;
    const Timing fresh = Time([&] { first = ReadOurs(); });
    first.reset();
    FirstReads();
    benchmark::RunSpecifiedBenchmarks();
    InterleavedRounds();
    std::printf("first read in the writing process, objects made by factory: %.3f s wall, %.3f s processor\n",
                fresh.wall, fresh.cpu);
    std::error_code ec;
    std::filesystem::remove(BenchPath("ours"), ec);
    std::filesystem::remove(BenchPath("plain"), ec);
    benchmark::Shutdown();
    return 0;
}
