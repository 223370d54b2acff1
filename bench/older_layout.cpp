// Opening a layout of 100,000 objects (in folders of 400 under one layer)
// from a file of the older format, against opening the same layout saved in
// the current format, in the same run and interleaved: every round opens both, each going
// first in every other round. Prints the times and the min/median/max
// of the ratio older / current. Target: at most 1.2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/image/line2d_mesh.h"
#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "layout/document/file/older_layout.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/parts/parts.h"
#include "support/older_layout_bytes.h"

namespace {

// KZR_BENCH_OBJECTS in the environment changes the count.
const int kObjects = [] {
    // Text that does not start with a number makes atoi give 0, so unset, non-numeric, zero and
    // negative values fall back to 100000.
    const char* text = std::getenv("KZR_BENCH_OBJECTS");
    return text && std::atoi(text) > 0 ? std::atoi(text) : 100000;
}();
// At the default count this makes 100000 / 400 = 250 folders.
constexpr int kGroupSize = 400;

// Seconds per open, one entry a round in both, so index i pairs the two opens of the same round.
// Report relies on that pairing.
std::vector<double> g_older, g_current;

// The one part every placed object refers to. It is static because the resolver in NewDocument
// hands out its address, which has to outlive the documents.
CKZRParts& Part()
{
    static CKZRParts part;
    static const bool prepared = [] {
        part.partId = 500;
        part.name.SetText(u"ベンチ");
        part.outline = std::make_unique<CLine2DMesh>();
        part.outline->CreateLines(4);
        const Line2DColour white;
        part.outline->AddRect({-40, -40}, {40, 40}, white, white);
        return true;
    }();
    (void)prepared;
    return part;
}

// Both sides open into a document made here. The resolver knows only id 500, the part id OlderFile
// writes, and answers null for other ids.
std::unique_ptr<CKZRDocument> NewDocument()
{
    auto document = std::make_unique<CKZRDocument>();
    document->GetObjectList()->SetPartResolver([](std::uint32_t id) { return id == 500 ? &Part() : nullptr; });
    document->ResetForLoad();
    return document;
}

// Writes the layout record by record: the layer with id 1, then a folder followed by its 400
// objects, again and again, then the end mark. Placed objects carry an OldPlacement between their
// head and the closing OldHead(0x20101); the layer and the folders have none.
std::string OlderFile()
{
    using namespace kzr_test;
    OlderLayoutBytes file;
    file.title = u"bench";
    file.width = 100000.0f;
    file.depth = 100000.0f;
    std::string& body = file.body;
    body.reserve(static_cast<std::size_t>(kObjects) * 96);
    body += OldHead(kOlderObjects) + OldObjectHead(1, 0, 0, kOlderFolderPart) + OldHead(0x20101);
    // Id 1 is the layer, and folders and objects share this counter. The first folder is 2, its
    // objects are 3 to 402, and the next folder is 403.
    std::uint32_t id = 2;
    std::uint32_t group = 0;
    for (int i = 0; i < kObjects; ++i) {
        if (i % kGroupSize == 0) {
            group = id++;
            body += OldObjectHead(group, 0, 1, kOlderFolderPart) + OldHead(0x20101);
        }
        // Lays the objects out in rows of 1000, 90 apart. Object 1234 lands at x = 234 * 90 =
        // 21060, z = 1 * 90 = 90, turned by 1234 % 360 = 154.
        body += OldObjectHead(id++, 0, group, 500) +
                OldPlacement(static_cast<float>(i % 1000) * 90.0f, 0.0f, static_cast<float>(i / 1000) * 90.0f,
                             static_cast<float>(i % 360)) +
                OldHead(0x20101);
    }
    body += OldHead(kOlderObjectsEnd);
    return file.Build();
}

// Returns the seconds one open takes. A failed open or a wrong object count aborts the program, so
// a partial load never enters the ratios.
double Open(const std::filesystem::path& path, std::size_t expected)
{
    // Made before the clock starts, so setting up the empty document is not timed.
    auto document = NewDocument();
    const auto start = std::chrono::steady_clock::now();
    if (OpenLayoutFile(*document, path.u16string()) != 0 || document->GetObjectList()->GetCount() != expected)
        std::abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Freeing the document is not part of opening.
}

void BM_OlderVersusCurrentOpen(benchmark::State& state)
{
    InstallOlderLayoutReader();
    const auto folder = std::filesystem::temp_directory_path() / "kzr_bench_older_layout";
    std::filesystem::create_directories(folder);
    const auto older = folder / "older.kzrqj";
    const auto current = folder / "current.kzrqj";
    {
        const std::string bytes = OlderFile();
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the file is opened below.
        std::ofstream(older, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::size_t expected = 0;
    {
        auto document = NewDocument();
        // The current file is made by loading the older one and saving it, so both hold the same
        // layout. This open is outside the timed rounds.
        if (OpenLayoutFile(*document, older.u16string()) != 0 || SaveLayoutFile(*document, current.u16string()) != S_OK)
            std::abort();
        // Taken from the loaded document instead of kObjects, because the file holds the layer and
        // the folders besides the placed objects.
        expected = document->GetObjectList()->GetCount();
    }
    bool olderFirst = true;
    for (auto _ : state) {
        // Each goes first in every other round.
        if (olderFirst) {
            g_older.push_back(Open(older, expected));
            g_current.push_back(Open(current, expected));
        } else {
            g_current.push_back(Open(current, expected));
            g_older.push_back(Open(older, expected));
        }
        olderFirst = !olderFirst;
    }
    std::filesystem::remove_all(folder);
}

// The time the library reports covers both opens of a round; the comparison itself comes from
// Report. With seven rounds the older file goes first in four and the current one in three.
BENCHMARK(BM_OlderVersusCurrentOpen)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

// Prints from its destructor, when the program ends. g_report is declared after g_older and
// g_current, so it is destroyed before them and can still read them.
struct Report {
    ~Report()
    {
        // Prints nothing when the benchmark did not run, for instance when a filter left it out.
        if (g_older.empty() || g_older.size() != g_current.size())
            return;
        std::vector<double> ratios;
        for (std::size_t i = 0; i < g_older.size(); ++i)
            ratios.push_back(g_older[i] / g_current[i]);
        // Takes a copy, so sorting does not disturb the round order of the caller's vector.
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        std::sort(ratios.begin(), ratios.end());
        // The middle ratio is the median of the per-round ratios, which can differ from the
        // quotient of the two medians printed beside it.
        std::printf("%d objects: older %.3f s, current %.3f s (medians); older / current min/median/max "
                    "%.3f / %.3f / %.3f (target <= 1.2)\n",
                    kObjects, median(g_older), median(g_current), ratios.front(), ratios[ratios.size() / 2],
                    ratios.back());
    }
} g_report;

} // namespace
