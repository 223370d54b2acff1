// The clone command on a layout: 1,000 selected objects cloned ten times
// (10,000 copies in one undo group, placed, re-linked and selected). The
// peer, timed in the same rounds, interleaved, is the duplicate command on
// a selection of the same 10,000 objects: the same number of copies through
// the document's own copy path. Prints min/median/max of the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/image/line2d_mesh.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/parts/parts.h"

namespace {
constexpr int kSelected = 1000;
constexpr int kCount = 10;
constexpr int kRounds = 9;

// One part shared by every document, created on first use and kept until the program ends. The
// objects refer to it by id 500, which the resolver in FilledDocument maps back to it.
CKZRParts* Part()
{
    static std::unique_ptr<CKZRParts> part = [] {
        auto p = std::make_unique<CKZRParts>();
        p->partId = 500;
        p->outline = std::make_unique<CLine2DMesh>();
        p->outline->CreateLines(4);
        const Line2DColour white;
        p->outline->AddRect({-40, -40}, {40, 40}, white, white);
        return p;
    }();
    return part.get();
}

std::unique_ptr<CKZRDocument> FilledDocument(int count)
{
    auto document = std::make_unique<CKZRDocument>();
    // The resolver is in place before any object is created or copied, and answers only for id
    // 500.
    document->GetObjectList()->SetPartResolver([](std::uint32_t id) { return id == 500 ? Part() : nullptr; });
    document->NewLayout();
    document->SetLayoutSize(20000, 20000);
    CKZRData* layer = document->GetObjectList()->GetFirst();
    for (int i = 0; i < count; ++i) {
        CKZRData* object = document->GetObjectList()->CreateObjectInTree(0, layer->id, Part(), 0);
        // Lays the objects out in rows of 100, spaced 100 apart, each with its own angle: object
        // 250 stands at x = 5000, z = 200, turned by 250.
        object->MoveTo(Vec3d{(i % 100) * 100.0, 0, (i / 100) * 100.0}, float(i % 360), false, false);
    }
    // Drops the history of the filling, so the timed command starts with an empty undo list on
    // both sides.
    document->Undo().Clear();
    return document;
}

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Walks the whole object list and counts only entries that have a part, which leaves out the
// layer.
std::size_t PartObjects(CKZRDocument& document)
{
    std::size_t n = 0;
    for (CKZRData* o = document.GetObjectList()->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
        n += o->HasPart() ? 1 : 0;
    return n;
}

// Each round builds a fresh document for each command, and only the command itself lies between
// the clock readings. Filling, selecting and counting are left out.
void BM_Clone1000x10VersusDuplicate10000(benchmark::State& state)
{
    std::vector<double> ours, peer, ratios;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            auto cloned = FilledDocument(kSelected);
            cloned->SelectAll();
            CloneSettings settings = cloned->GetCloneSettings();
            settings.count = kCount;
            settings.step[2] = 10000.0;
            auto start = std::chrono::steady_clock::now();
            cloned->CloneSelection(settings);
            ours.push_back(Seconds(start));
            state.SetIterationTime(ours.back());
            // The originals count too: 1,000 x (10 + 1) = 11,000 here, and 2 x 10,000 = 20,000
            // after the duplicate.
            if (PartObjects(*cloned) != std::size_t(kSelected * (kCount + 1)))
                state.SkipWithError("the clone did not make every copy");
            // Frees the cloned layout before the peer's is built, so the duplicate does not run
            // with both documents in memory.
            cloned.reset();

            auto duplicated = FilledDocument(kSelected * kCount);
            duplicated->SelectAll();
            start = std::chrono::steady_clock::now();
            duplicated->DuplicateSelection();
            peer.push_back(Seconds(start));
            if (PartObjects(*duplicated) != std::size_t(2 * kSelected * kCount))
                state.SkipWithError("the duplicate did not make every copy");
            ratios.push_back(ours.back() / peer.back());
            std::printf("  round %d: clone %.3f s, duplicate %.3f s\n", round, ours.back(), peer.back());
        }
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("clone of 1,000 objects x 10 / duplicate of 10,000: ratio min %.2f median %.2f max %.2f\n",
                ratios.front(), ratios[ratios.size() / 2], ratios.back());
    // Nine rounds in one iteration give nine sorted ratios, so index 4 is the true middle one.
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_Clone1000x10VersusDuplicate10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
