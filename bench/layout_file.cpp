// Saving and opening a layout of 200,000 objects against plain fwrite/fread
// of the same file in the same run, on two kinds of layout:
//  - "grouped": objects of one small part, each with its tree node, in
//    groups of 400, every one with its name in the file;
//  - "track": lines of joined rails of two lengths with a building beside
//    every eighth piece, all side by side in the one layer, none with a name
//    in the file (as writers that keep no names leave them), so each object
//    takes its default name and relinks its joints on the open.
// Both cover a land of the largest size. Interleaved:
// every round saves, writes the same bytes with fwrite (flushed to disk as
// the save is), opens, and reads them with fread. Prints the times, the MB/s
// and the min/median/max of the ratios. Target: save and open under 1 s.
//
// Before that, five cold rounds in fresh processes of this program: each
// reads the saved file with fread, opens it as the first layout of the
// process, writes its bytes with fwrite+fsync and saves the opened layout
// (the first save of the process). Then three more a kind that open the
// layout in the application's document list and close it as the program
// closes a layout's tab: the process's resident memory before the open,
// after it and after the close (target: back within 10 % of before).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/fresh_process.h"
#include "core/app/app_base.h"
#include "core/image/line2d_mesh.h"
#include "layout/document/core/app_documents.h"
#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/parts/parts.h"
#include "platform/system/thread_cpu_time.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

// KZR_BENCH_OBJECTS in the environment changes the count.
const int kObjects = [] {
    const char* text = std::getenv("KZR_BENCH_OBJECTS");
    return text && std::atoi(text) > 0 ? std::atoi(text) : 200000;
}();

enum class LayoutKind { kGrouped, kTrack };
constexpr LayoutKind kKinds[] = {LayoutKind::kGrouped, LayoutKind::kTrack};

const char* KindName(LayoutKind kind)
{
    return kind == LayoutKind::kGrouped ? "grouped" : "track";
}

struct Samples {
    std::vector<double> save, write, open, read;
    std::size_t bytes = 0;
};
Samples g_samples[2];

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

// The track layout's parts: two straight rails and a building.
struct TrackParts {
    std::unique_ptr<CKZRParts> straight, shortStraight, building;
    CKZRParts* Find(std::uint32_t id) const
    {
        for (CKZRParts* part : {straight.get(), shortStraight.get(), building.get()})
            if (part && part->partId == id)
                return part;
        return nullptr;
    }
};

const TrackParts& TrackPartsOnce()
{
    static const TrackParts parts = [] {
        TrackParts made;
        made.straight = kzr_test::ReadFixturePart(kzr_fixture::StraightRail(601, 124.0f));
        made.shortStraight = kzr_test::ReadFixturePart(kzr_fixture::StraightRail(602, 62.0f));
        made.building = kzr_test::ReadFixturePart(kzr_fixture::Structure(603, 60.0f, 40.0f));
        if (!made.straight || !made.shortStraight || !made.building)
            std::abort();
        return made;
    }();
    return parts;
}

void ResolveBenchParts(CKZRDocument& document)
{
    document.GetObjectList()->SetPartResolver(
        [](std::uint32_t id) { return id == Part().partId ? &Part() : TrackPartsOnce().Find(id); });
}

std::unique_ptr<CKZRDocument> NewDocument()
{
    PreparePart();
    TrackPartsOnce();
    auto document = std::make_unique<CKZRDocument>();
    ResolveBenchParts(*document);
    return document;
}

constexpr int kGroupSize = 400;
int GroupCount()
{
    return (kObjects + kGroupSize - 1) / kGroupSize;
}

// The objects an opened layout of the kind holds: every object, its groups
// and the layer.
std::size_t ExpectedCount(LayoutKind kind)
{
    return static_cast<std::size_t>(kObjects) + (kind == LayoutKind::kGrouped ? GroupCount() : 0) + 1;
}

std::unique_ptr<CKZRDocument> MakeTrackLayout()
{
    auto document = NewDocument();
    document->NewLayout();
    document->SetLayoutSize(100000, 100000);
    document->Undo().SetRecording(false);
    CKZRDataList* list = document->GetObjectList();
    const std::uint32_t layer = list->GetFirst()->id;
    const TrackParts& parts = TrackPartsOnce();
    std::uint32_t last = 0;
    auto make = [&](CKZRParts* part) {
        CKZRData* object = list->CreateObjectInTree(last, layer, part, 0);
        if (!object)
            std::abort();
        last = object->id;
        // Saved without a name record.
        object->SetName(u"");
        return object;
    };
    // Lines of 700 rails (about 80 m) 400 mm apart, each from its west end.
    constexpr int kLine = 700;
    int made = 0;
    std::vector<CKZRData*> rails;
    for (int line = 0; made < kObjects; ++line) {
        kzr_test::JointPlace at{Vec3d{5000.0, 0.0, 2000.0 + 400.0 * line}, 180.0f};
        for (int i = 0; i < kLine && made < kObjects; ++i) {
            CKZRData* rail = make(i % 3 == 2 ? parts.shortStraight.get() : parts.straight.get());
            kzr_test::PlaceAtJoint(*rail, 0, at);
            at = kzr_test::JointAt(*rail, 1);
            rails.push_back(rail);
            ++made;
            if (i % 8 == 7 && made < kObjects) {
                CKZRData* building = make(parts.building.get());
                kzr_test::PlaceObject(*building, rail->position + Vec3d{0.0, 0.0, 150.0}, 0.0f);
                ++made;
            }
        }
    }
    for (CKZRData* rail : rails)
        rail->ConnectJoints(false);
    document->Undo().SetRecording(true);
    return document;
}

std::unique_ptr<CKZRDocument> MakeGroupedLayout()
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

std::unique_ptr<CKZRDocument> MakeLayout(LayoutKind kind)
{
    return kind == LayoutKind::kGrouped ? MakeGroupedLayout() : MakeTrackLayout();
}

void BM_LayoutSaveOpenVersusStdio(benchmark::State& state)
{
    const LayoutKind kind = kKinds[state.range(0)];
    Samples& samples = g_samples[state.range(0)];
    auto document = MakeLayout(kind);
    const auto folder = std::filesystem::temp_directory_path() / "kzr_bench_layout";
    std::filesystem::create_directories(folder);
    const auto path = folder / "bench.kzrqj";
    const auto plain = folder / "plain.bin";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (SaveLayoutFile(*document, path.u16string()) != S_OK)
            std::abort();
        samples.save.push_back(Seconds(start));

        std::vector<char> bytes(std::filesystem::file_size(path));
        samples.bytes = bytes.size();
        start = std::chrono::steady_clock::now();
        FILE* f = std::fopen(plain.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0 ||
            ::fsync(fileno(f)) != 0 || std::fclose(f) != 0)
            std::abort();
        samples.write.push_back(Seconds(start));

        start = std::chrono::steady_clock::now();
        {
            auto opened = NewDocument();
            opened->ResetForLoad();
            if (OpenLayoutFile(*opened, path.u16string()) != 0 ||
                opened->GetObjectList()->GetCount() != ExpectedCount(kind))
                std::abort();
            samples.open.push_back(Seconds(start));
            // Freeing the opened document is not part of opening.
        }

        start = std::chrono::steady_clock::now();
        f = std::fopen(plain.c_str(), "rb");
        if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            std::abort();
        std::fclose(f);
        samples.read.push_back(Seconds(start));
        benchmark::DoNotOptimize(bytes.data());
    }
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_LayoutSaveOpenVersusStdio)
    ->ArgName("kind")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

void PrintStats(const char* what, const Samples& samples, const std::vector<double>& ours,
                const std::vector<double>& peer)
{
    if (ours.empty() || ours.size() != peer.size())
        return;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i)
        ratios.push_back(peer[i] / ours[i]); // our speed as a share of the peer's
    const auto t = kzr_bench::SpreadOf(ours), r = kzr_bench::SpreadOf(ratios);
    const double mb = static_cast<double>(samples.bytes) / 1e6;
    std::printf("%s: %.3f / %.3f / %.3f s (min/median/max), %.0f MB/s at the median; "
                "speed vs stdio min/median/max %.3f / %.3f / %.3f\n",
                what, t.min, t.median, t.max, mb / t.median, r.min, r.median, r.max);
}

std::filesystem::path ColdFolder()
{
    return std::filesystem::temp_directory_path() / "kzr_bench_layout_cold";
}

std::filesystem::path ColdFile(LayoutKind kind)
{
    return ColdFolder() / (std::string(KindName(kind)) + ".kzrqj");
}

double CpuSeconds()
{
    return static_cast<double>(platform::ThreadCpuNanoseconds()) / 1e9;
}

// Every thread's: the helpers that put pages in and hash the file share a
// single core with the open.
double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The process's pages put in so far (minor faults, the helper threads'
// included) and its largest resident size in MB. On a virtual machine where a
// page's first touch costs 10-25 us, the pages an open puts in decide most
// of its time, and they vary far less from round to round than the time.
struct PageCounts {
    double pagesIn = 0.0;
    double peakMb = 0.0;
};

PageCounts PagesSoFar()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {static_cast<double>(usage.ru_minflt), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// `--first-open <kind>`: the cold round in this fresh process, printed for
// the parent. The peers move the file's bytes through one 64 KiB block, as a
// program that streams a file does. `--open-only <kind>` ends after the
// open, for a profiler, and prints its wall time, the opening thread's
// processor time and that of every thread, and the pages the open put in.
int FirstOpen(LayoutKind kind, bool openOnly)
{
    const auto path = ColdFile(kind);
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
    const double processCpu = ProcessCpuSeconds();
    const PageCounts pagesBefore = PagesSoFar();
    auto opened = NewDocument();
    opened->ResetForLoad();
    if (OpenLayoutFile(*opened, path.u16string()) != 0 || opened->GetObjectList()->GetCount() != ExpectedCount(kind))
        std::abort();
    const double open = Seconds(start), openCpu = CpuSeconds() - cpu;
    const double openProcessCpu = ProcessCpuSeconds() - processCpu;
    const PageCounts pagesAfter = PagesSoFar();
    const double pagesIn = pagesAfter.pagesIn - pagesBefore.pagesIn;
    if (openOnly) {
        std::printf("fresh process: open %.3f s (processor %.3f, all threads %.3f), fread %.3f s; "
                    "%.0f pages put in, peak resident %.0f MB\n",
                    open, openCpu, openProcessCpu, fread, pagesIn, pagesAfter.peakMb);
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
    std::printf("fresh process (%s): open %.3f s (processor %.3f, %.0f pages put in), fread %.3f s; save %.3f s "
                "(processor %.3f), fwrite+fsync %.3f s\n",
                KindName(kind), open, openCpu, pagesIn, fread, save, saveCpu, fwrite);
    kzr_bench::PrintValues({open, openCpu, fread, save, saveCpu, fwrite, pagesIn, pagesAfter.peakMb});
    std::_Exit(0); // the document's teardown is not part of the round
}

// The process's resident memory in MB.
double ResidentMb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// `--open-close <kind>`: opens the layout as the first of this fresh
// process, in the application's document list, and closes it the way the
// program closes a layout's tab (CAppBase::DeleteDocument). Prints the
// resident memory before the open, after it and after the close, and the
// times of the open and the close.
int OpenAndClose(LayoutKind kind)
{
    CKZRDocument::RegisterWithApp();
    CAppBase* app = CAppBase::Get();
    PreparePart();
    TrackPartsOnce();
    const double before = ResidentMb();
    auto start = std::chrono::steady_clock::now();
    CKZRDocument* opened = ::NewDocument(*app);
    if (!opened)
        std::abort();
    ResolveBenchParts(*opened);
    opened->ResetForLoad();
    if (OpenLayoutFile(*opened, ColdFile(kind).u16string()) != 0 ||
        opened->GetObjectList()->GetCount() != ExpectedCount(kind))
        std::abort();
    const double open = Seconds(start);
    const double afterOpen = ResidentMb();
    start = std::chrono::steady_clock::now();
    app->DeleteDocument(opened->GetDocumentNumber());
    const double close = Seconds(start);
    const double afterClose = ResidentMb();
    std::printf("fresh process (%s): resident %.0f MB before the open, %.0f MB after it (%.3f s), %.0f MB after "
                "the close (%.3f s)\n",
                KindName(kind), before, afterOpen, open, afterClose, close);
    kzr_bench::PrintValues({before, afterOpen, afterClose, open, close});
    std::_Exit(0);
}

// `rounds` fresh processes a kind started with `flag` and the kind's name,
// the kinds taking turns; each gives at least `values` values. False when
// one did not.
bool FreshRoundsTakingTurns(const char* flag, int rounds, std::size_t values,
                            std::vector<std::vector<double>> (&runs)[2])
{
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 2; ++k) {
            const auto one = kzr_bench::RunFreshProcesses(std::string(flag) + " " + KindName(kKinds[k]), 1);
            if (one.empty() || one.front().size() < values)
                return false;
            runs[k].push_back(one.front());
        }
    return true;
}

// Three fresh processes a kind, the kinds taking turns (the files are
// written already).
void OpenCloseRounds()
{
    std::vector<std::vector<double>> runs[2];
    if (!FreshRoundsTakingTurns("--open-close", 3, 5, runs)) {
        std::printf("open and close rounds in fresh processes failed\n");
        return;
    }
    for (int k = 0; k < 2; ++k) {
        std::vector<double> before, afterOpen, afterClose, ratio, open, close;
        for (const auto& v : runs[k]) {
            before.push_back(v[0]);
            afterOpen.push_back(v[1]);
            afterClose.push_back(v[2]);
            ratio.push_back(v[2] / v[0]);
            open.push_back(v[3]);
            close.push_back(v[4]);
        }
        const auto b = kzr_bench::SpreadOf(before), o = kzr_bench::SpreadOf(afterOpen),
                   c = kzr_bench::SpreadOf(afterClose), r = kzr_bench::SpreadOf(ratio), to = kzr_bench::SpreadOf(open),
                   tc = kzr_bench::SpreadOf(close);
        std::printf("open and close (%s): resident median %.0f MB before, %.0f MB opened, %.0f MB closed; "
                    "closed / before min/median/max %.3f / %.3f / %.3f; within 10 %% of before: %s; "
                    "open median %.3f s, close median %.3f s\n",
                    KindName(kKinds[k]), b.median, o.median, c.median, r.min, r.median, r.max,
                    r.max <= 1.10 ? "yes" : "NO", to.median, tc.median);
    }
}

void WriteColdFile(LayoutKind kind)
{
    std::filesystem::create_directories(ColdFolder());
    auto document = MakeLayout(kind);
    if (SaveLayoutFile(*document, ColdFile(kind).u16string()) != S_OK)
        std::abort();
}

// Five fresh processes a kind, the kinds taking turns.
void ColdRounds()
{
    for (LayoutKind kind : kKinds)
        WriteColdFile(kind);
    std::vector<std::vector<double>> runs[2];
    if (!FreshRoundsTakingTurns("--first-open", 5, 8, runs)) {
        std::printf("cold rounds in fresh processes failed\n");
        std::filesystem::remove_all(ColdFolder());
        return;
    }
    OpenCloseRounds();
    std::filesystem::remove_all(ColdFolder());
    for (int k = 0; k < 2; ++k) {
        std::vector<double> open, openCpu, openRatio, save, saveCpu, saveRatio, pagesIn, peakMb;
        for (const auto& v : runs[k]) {
            pagesIn.push_back(v[6]);
            peakMb.push_back(v[7]);
            open.push_back(v[0]);
            openCpu.push_back(v[1]);
            openRatio.push_back(v[2] / v[0]);
            save.push_back(v[3]);
            saveCpu.push_back(v[4]);
            saveRatio.push_back(v[5] / v[3]);
        }
        auto print = [&](const char* what, const std::vector<double>& t, const std::vector<double>& c,
                         const std::vector<double>& r, bool mark) {
            const auto ts = kzr_bench::SpreadOf(t), cs = kzr_bench::SpreadOf(c), rs = kzr_bench::SpreadOf(r);
            std::printf("%s (%s): %.3f / %.3f / %.3f s (min/median/max), processor median %.3f s; "
                        "speed vs stdio min/median/max %.3f / %.3f / %.3f",
                        what, KindName(kKinds[k]), ts.min, ts.median, ts.max, cs.median, rs.min, rs.median, rs.max);
            if (mark)
                std::printf("; median under 0.6 s and none over 0.8 s: %s",
                            ts.median <= 0.6 && ts.max <= 0.8 ? "yes" : "NO");
            std::printf("\n");
        };
        print("first open in a fresh process vs fread", open, openCpu, openRatio, true);
        const auto pages = kzr_bench::SpreadOf(pagesIn), peak = kzr_bench::SpreadOf(peakMb);
        std::printf("first open (%s): pages put in min/median/max %.0f / %.0f / %.0f, peak resident median %.0f MB\n",
                    KindName(kKinds[k]), pages.min, pages.median, pages.max, peak.median);
        print("first save in that process vs fwrite+fsync", save, saveCpu, saveRatio, false);
    }
    kzr_bench::PrintLoad();
}

std::optional<LayoutKind> KindNamed(const char* name)
{
    for (LayoutKind kind : kKinds)
        if (std::strcmp(name, KindName(kind)) == 0)
            return kind;
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && (std::strcmp(argv[1], "--first-open") == 0 || std::strcmp(argv[1], "--open-only") == 0)) {
        const std::optional<LayoutKind> kind = KindNamed(argv[2]);
        return kind ? FirstOpen(*kind, std::strcmp(argv[1], "--open-only") == 0) : 2;
    }
    if (argc == 3 && std::strcmp(argv[1], "--open-close") == 0) {
        const std::optional<LayoutKind> kind = KindNamed(argv[2]);
        return kind ? OpenAndClose(*kind) : 2;
    }
    // `--write-file <kind>` leaves the layout file for a profiler's
    // `--open-only <kind>`.
    if (argc == 3 && std::strcmp(argv[1], "--write-file") == 0) {
        const std::optional<LayoutKind> kind = KindNamed(argv[2]);
        if (!kind)
            return 2;
        WriteColdFile(*kind);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    ColdRounds();
    benchmark::RunSpecifiedBenchmarks();
    for (int k = 0; k < 2; ++k) {
        const Samples& samples = g_samples[k];
        std::printf("%s layout of %d objects, file %.1f MB\n", KindName(kKinds[k]), kObjects,
                    static_cast<double>(samples.bytes) / 1e6);
        PrintStats("save (fsync'd) vs fwrite+fsync", samples, samples.save, samples.write);
        PrintStats("open vs fread", samples, samples.open, samples.read);
    }
    kzr_bench::PrintLoad();
    benchmark::Shutdown();
    return 0;
}
