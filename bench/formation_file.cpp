// Saving a 40-car formation file and loading it into another train, against
// writing and reading the same bytes with fwrite and fread, side by side in
// the same run. BM_FormationVsStdio alternates the two in every round and
// reports our time / peer time (min, median, max over the rounds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "content/cars/car.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/train_parts.h"
#include "platform/paint/bitmap.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

namespace fs = std::filesystem;

// Measures the round trip of a train through a formation file, alone and in turns with plain stdio
// moving as many bytes. Both benchmarks share one Fixture, whose source train is saved and whose
// target train is loaded, and TheFixture builds it before the timed loop starts. A failed step
// aborts the process, so a broken round never yields a figure. The files live in a randomly named
// temporary folder, made during static initialisation and removed by g_cleanup at exit.
const fs::path g_folder = [] {
    fs::path p = fs::temp_directory_path() / ("kzr_bench_formation_" + std::to_string(std::random_device{}()));
    fs::create_directories(p);
    return p;
}();

struct Fixture {
    Fixture()
    {
        InstallCarServices();
        trainPart = kzr_test::ReadFixturePart(kzr_fixture::SystemPart(101, 0xF132));
        CPartsLibrary& trains = PartsCatalog().GetTrainPartsLibrary();
        for (int i = 0; i < 3; ++i) {
            const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(i);
            parts[i] = trains.AddTrainParts(blob.data(), blob.size());
            // Pictures as real parts carry them: the header writes them.
            parts[i]->image1412 = std::make_unique<platform::Bitmap>(200, 58);
        }
        source = NewTrain(sourceDocument);
        // The three parts take turns, so part 0 serves 14 cars and parts 1 and 2 serve 13 each.
        for (int i = 0; i < 40; ++i)
            source->CreateCar(i, parts[i % 3]);
        target = NewTrain(targetDocument);
    }
    // Fills the caller's document pointer and returns a train that lives in that document. The
    // resolver captures this, so the Fixture must stay at one address, as the static in TheFixture
    // does.
    CKZRSYSTrain* NewTrain(std::unique_ptr<CKZRDocument>& document)
    {
        document = std::make_unique<CKZRDocument>();
        document->GetObjectList()->SetPartResolver(
            [this](std::uint32_t id) -> CKZRParts* { return id == 101 ? trainPart.get() : nullptr; });
        document->NewLayout();
        document->Undo().SetRecording(false);
        CKZRDataList* list = document->GetObjectList();
        return dynamic_cast<CKZRSYSTrain*>(list->CreateObjectInTree(0, list->GetFirst()->id, trainPart.get(), 0));
    }
    // Declared before the documents so that it is destroyed after them, since their resolvers hand
    // out this part.
    std::unique_ptr<CKZRParts> trainPart;
    CKZRTrainParts* parts[3] = {};
    std::unique_ptr<CKZRDocument> sourceDocument, targetDocument;
    CKZRSYSTrain* source = nullptr;
    CKZRSYSTrain* target = nullptr;
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

// The conditions run in order, so loading starts only after a successful save. The same target is
// loaded again each round, so the count of 40 also shows that a load replaces the cars instead of
// adding to them.
void SaveAndLoad(Fixture& f, const std::u16string& path)
{
    if (f.source->SaveFormationFile(path) != S_OK || f.target->LoadFormationFile(path, true) != S_OK ||
        f.target->GetCarCount() != 40)
        std::abort();
}

void StdioWriteAndRead(const std::string& path, const std::vector<char>& bytes, std::vector<char>& back)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
        std::abort();
    // Closing flushes the buffered bytes, which must reach the file before it is opened again for
    // reading.
    std::fclose(out);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    // The caller passes the same vector each round, so only the first call has to allocate.
    back.resize(bytes.size());
    if (!in || std::fread(back.data(), 1, back.size(), in) != back.size())
        std::abort();
    std::fclose(in);
}

void BM_FormationSaveAndLoad(benchmark::State& state)
{
    Fixture& f = TheFixture();
    const std::u16string path = (g_folder / "bench.qjtrn").u16string();
    for (auto _ : state)
        SaveAndLoad(f, path);
    state.counters["bytes"] = double(fs::file_size(g_folder / "bench.qjtrn"));
}

void BM_FormationVsStdio(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    Fixture& f = TheFixture();
    const fs::path ours = g_folder / "ours.qjtrn";
    const fs::path peer = g_folder / "peer.bin";
    // An untimed first round creates the file whose size and content the peer then copies.
    SaveAndLoad(f, ours.u16string());
    std::vector<char> bytes(fs::file_size(ours)), back;
    {
        std::FILE* in = std::fopen(ours.c_str(), "rb");
        if (!in || std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size())
            std::abort();
        std::fclose(in);
    }
    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        double oursTime = 0.0, peerTime = 0.0;
        for (int side = 0; side < 2; ++side) {
            // With oursFirst true, side 0 runs ours and side 1 the peer; with it false, the order
            // is reversed. Flipping it after each round gives each side 50 first turns in 100
            // rounds.
            const bool runOurs = (side == 0) == oursFirst;
            const auto start = Clock::now();
            if (runOurs)
                SaveAndLoad(f, ours.u16string());
            else
                StdioWriteAndRead(peer.string(), bytes, back);
            (runOurs ? oursTime : peerTime) = std::chrono::duration<double>(Clock::now() - start).count();
        }
        oursFirst = !oursFirst;
        ratios.push_back(oursTime / peerTime);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
    state.counters["bytes"] = double(bytes.size());
}

BENCHMARK(BM_FormationSaveAndLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
// The time shown for this benchmark covers both sides of a round, so the comparison is in the
// ratio counters. Wall time is used because waiting for files does not count as CPU time.
BENCHMARK(BM_FormationVsStdio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

// g_cleanup is defined after g_folder in the same file, so it is destroyed first and the path is
// still valid here. The error_code overload keeps a failed removal from throwing out of the
// destructor.
struct Cleanup {
    ~Cleanup()
    {
        std::error_code ec;
        fs::remove_all(g_folder, ec);
    }
} g_cleanup;

} // namespace
