// Edit commands on a layout of 50,000 objects in one layer: copy into the
// clipboard and paste into another document, delete the whole selection
// then undo it, delete every tenth object then undo it (the 45,000 left
// each hear of the removals), and undo a paste of 5,000 into 50,000. The
// peer, timed in the same rounds, interleaved, is the bare factory: as many
// copies made with CKZRDataList::CreateCopy into a list with no tree,
// selection or undo. Prints min/median/max of each ratio.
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
// Measures editing commands against plain object copying, one pair of times per round. Each
// benchmark prepares its documents and selection, or its paste, before the clock starts. After the
// timed span it compares the object count with the expected one, so a command that did only part
// of its work shows up as an error and not as a good time. The peer then runs in the same round,
// and Report turns the two lists of times into ratios.
constexpr int kObjects = 50000;
constexpr int kRounds = 5;

// The static keeps ownership: callers get a plain pointer they must not delete, the same one on
// every call, so all the documents here use one part.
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

std::unique_ptr<CKZRDocument> NewDocument()
{
    auto document = std::make_unique<CKZRDocument>();
    // The id must match the partId set in Part(); any other id resolves to null.
    document->GetObjectList()->SetPartResolver([](std::uint32_t id) { return id == 500 ? Part() : nullptr; });
    document->NewLayout();
    return document;
}

std::unique_ptr<CKZRDocument> FilledDocument(int count = kObjects)
{
    auto document = NewDocument();
    // The first object of a new layout serves as the layer. It is the extra one in the kObjects +
    // 1 checks.
    CKZRData* layer = document->GetObjectList()->GetFirst();
    for (int i = 0; i < count; ++i) {
        CKZRData* object = document->GetObjectList()->CreateObjectInTree(0, layer->id, Part(), 0);
        // Rows of 200 objects, 20 apart in x, the rows 16 apart in z. Object 437 is column 37 of
        // row 2, so x = 740, z = 32 and the angle is 77. The row number relies on integer
        // division.
        object->MoveTo(Vec3d{(i % 200) * 20.0, 0, (i / 200) * 16.0}, float(i % 360), false, false);
    }
    // Drops the records of building the layout, so the benchmarks' Undo calls meet only what the
    // benchmarks did themselves.
    document->Undo().Clear();
    return document;
}

std::unique_ptr<CKZRDocument> NewClipboard()
{
    auto clip = NewDocument();
    clip->DeleteAllObjects();
    clip->InitClipboard();
    return clip;
}

// The source's selection through the clipboard into the target, pasted as
// one undo group.
void CopyAndPaste(CKZRDocument& clip, CKZRDocument& source, CKZRDocument& target)
{
    CKZRDocument::CopySelectionTo(clip, source);
    // Opened after the copy and closed on return, so the group spans the paste alone.
    // BM_PasteAndUndo5kInto50k depends on it: its one Undo call has to take back all 5,000
    // objects.
    CUndoGroupScope group(&target.Undo(), 4);
    CKZRDocument::PasteFrom(clip, target);
}

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The peer: the same number of copies through the bare factory.
double TimePeer(CKZRDocument& source)
{
    auto bare = NewDocument();
    bare->Undo().SetRecording(false);
    // Collected before the clock starts, so walking the source's list is not timed. HasPart leaves
    // out the layer.
    std::vector<CKZRData*> objects;
    for (CKZRData* o = source.GetObjectList()->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
        if (o->HasPart())
            objects.push_back(o);
    const auto start = std::chrono::steady_clock::now();
    for (CKZRData* o : objects)
        benchmark::DoNotOptimize(bare->GetObjectList()->CreateCopy(*o, 0));
    // The time is read before the locals are destroyed, so freeing the copies is not counted.
    return Seconds(start);
}

// The lists must not be empty, and peer needs an entry for each one in ours.
void Report(const char* what, std::vector<double> ours, std::vector<double> peer, benchmark::State& state)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // Divided before any sorting, while index i still means the same round in both lists. With
        // five rounds, size() / 2 is 2, the middle of the sorted values.
        ratios.push_back(ours[i] / peer[i]);
        std::printf("  round %zu: %.3f s, peer %.3f s\n", i, ours[i], peer[i]);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(ours.begin(), ours.end());
    std::printf("%s: %.3f s median (min %.3f, max %.3f); ratio to bare factory copies min %.2f median %.2f max %.2f\n",
                what, ours[ours.size() / 2], ours.front(), ours.back(), ratios.front(), ratios[ratios.size() / 2],
                ratios.back());
    state.counters["median_s"] = ours[ours.size() / 2];
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
}

void BM_CopyAndPaste50k(benchmark::State& state)
{
    auto source = FilledDocument();
    source->SelectAll();
    std::vector<double> ours, peer;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            // Both documents are new in each round, so the target should end with just its layer
            // and 50,000 copies.
            auto clip = NewClipboard();
            auto target = NewDocument();
            const auto start = std::chrono::steady_clock::now();
            CopyAndPaste(*clip, *source, *target);
            ours.push_back(Seconds(start));
            state.SetIterationTime(ours.back());
            if (target->GetObjectList()->GetCount() != kObjects + 1)
                state.SkipWithError("paste did not make every copy");
            peer.push_back(TimePeer(*source));
        }
    }
    Report("copy and paste of 50,000 objects", ours, peer, state);
}
// With manual time the library adds up what SetIterationTime is given. The single iteration
// therefore shows the sum of five rounds, while median_s stands for one.
BENCHMARK(BM_CopyAndPaste50k)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DeleteAndUndo50k(benchmark::State& state)
{
    auto document = FilledDocument();
    std::vector<double> ours, peer;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            document->SelectAll();
            const auto start = std::chrono::steady_clock::now();
            document->DeleteSelection();
            // Takes back the deletion, the newest group. The group of SelectAll lies beneath it
            // and is undone after the time is taken.
            document->Undo().Undo();
            ours.push_back(Seconds(start));
            state.SetIterationTime(ours.back());
            if (document->GetObjectList()->GetCount() != kObjects + 1)
                state.SkipWithError("undo did not bring every object back");
            document->Undo().Undo(); // the select-all group
            peer.push_back(TimePeer(*document));
        }
    }
    Report("delete and undo of 50,000 objects", ours, peer, state);
}
BENCHMARK(BM_DeleteAndUndo50k)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DeleteAndUndoEveryTenth(benchmark::State& state)
{
    auto document = FilledDocument();
    std::vector<double> ours, peer;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            int i = 0;
            // The layer has no part, so && skips i++ for it and the count runs over part objects
            // alone: 0, 10, 20 up to 49,990, which makes 5,000.
            for (CKZRData* o = document->GetObjectList()->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
                if (o->HasPart() && i++ % 10 == 0)
                    document->SelectObject(o, true);
            const auto start = std::chrono::steady_clock::now();
            document->DeleteSelection();
            document->Undo().Undo();
            ours.push_back(Seconds(start));
            state.SetIterationTime(ours.back());
            if (document->GetObjectList()->GetCount() != kObjects + 1)
                state.SkipWithError("undo did not bring every object back");
            // The next round must start with nothing selected, or its deletion could take more
            // than its own 5,000 objects.
            document->ClearSelection();
            // TimePeer copies all 50,000 objects, so a tenth of its time stands for 5,000: 0.050 s
            // counts as 0.005 s.
            peer.push_back(TimePeer(*document) / 10);
        }
    }
    Report("delete and undo of 5,000 of 50,000 objects", ours, peer, state);
}
BENCHMARK(BM_DeleteAndUndoEveryTenth)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Undoing a paste of 5,000 objects into a layout of 50,000 deletes the
// pasted objects one undo record at a time. The peer is 5,000 bare copies.
void BM_PasteAndUndo5kInto50k(benchmark::State& state)
{
    auto source = FilledDocument(kObjects / 10);
    source->SelectAll();
    // One target serves all rounds, as each undo has to bring it back to 50,001 objects before the
    // next paste.
    auto target = FilledDocument();
    std::vector<double> ours, peer;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            // The temporary clipboard lives until the call returns, so its destruction is over
            // before the clock starts.
            CopyAndPaste(*NewClipboard(), *source, *target);
            if (target->GetObjectList()->GetCount() != kObjects + kObjects / 10 + 1)
                state.SkipWithError("paste did not make every copy");
            const auto start = std::chrono::steady_clock::now();
            target->Undo().Undo();
            ours.push_back(Seconds(start));
            state.SetIterationTime(ours.back());
            if (target->GetObjectList()->GetCount() != kObjects + 1)
                state.SkipWithError("undo did not take every copy away");
            peer.push_back(TimePeer(*source));
        }
    }
    Report("undo of a paste of 5,000 objects into 50,000", ours, peer, state);
}
BENCHMARK(BM_PasteAndUndo5kInto50k)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
