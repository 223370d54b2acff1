// The DC feeder polarity check on a large layout: 100,000 rails joined end
// to end into one ring laid out in rows, with 50 feeders standing on it.
//
// Ours: the whole check (nodes from the document's objects, links, feeders
// found through the object grid, the walks). Peer: the same graph walked
// the plain way: an int adjacency array built from the objects' joint links
// (id to index through a hash map), feeders placed on their rails by index,
// and an explicit-stack walk per feeder and direction with one claim array
// per direction. The runs interleave ours and the peer; the counters give
// ours/peer (min, median, max).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/image/line2d_mesh.h"
#include "layout/document/checks/feeder_check.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/system/sys_feeder.h"
#include "layout/parts/parts.h"

namespace {

// Times the document's CheckFeederPolarity against a hand-written walk over the same rails and
// feeders. Ring builds the layout once, outside the timed part, and keeps plain pointers to its
// objects in Layout, which both sides then read. PlainWalk depends on how Ring places things,
// because it works out a feeder's rail from its position. Both times go into the ratio, but only
// the document check's time becomes the benchmark's own figure.
constexpr int kRails = 100000;
constexpr int kFeeders = 50;
constexpr int kPerRow = 1000;
constexpr double kPitch = 100.0;

// The outline gets its four lines before AddRect fills them with the edges of an 80 by 80 square.
// The id must be one that the resolver in Ring knows, 1 for the rail and 2 for the feeder.
std::unique_ptr<CKZRParts> SquarePart(std::uint32_t id, std::int16_t structureKind)
{
    auto part = std::make_unique<CKZRParts>();
    part->partId = id;
    part->structureKind = structureKind;
    part->outline = std::make_unique<CLine2DMesh>();
    part->outline->CreateLines(4);
    const Line2DColour white;
    part->outline->AddRect({-40, -40}, {40, 40}, white, white);
    part->outlineBox = {-40, -40, 40, 40};
    return part;
}

struct Layout {
    std::unique_ptr<CKZRParts> rail = SquarePart(1, 0);
    std::unique_ptr<CKZRParts> feeder = SquarePart(2, 12);
    std::unique_ptr<CKZRDocument> document;
    std::vector<CKZRData*> rails;
    std::vector<CKZRData*> feeders;
};

// The layout is built on the first call and never deleted, so the pointers in Layout and the one
// captured by the part resolver hold until the process ends.
Layout& Ring()
{
    static Layout* layout = [] {
        auto* l = new Layout;
        l->document = std::make_unique<CKZRDocument>();
        CKZRDocument& doc = *l->document;
        doc.GetObjectList()->SetPartResolver([l](std::uint32_t id) {
            return id == 1 ? l->rail.get() : id == 2 ? l->feeder.get() : nullptr;
        });
        doc.NewLayout();
        doc.SetLayoutSize(static_cast<std::uint32_t>(kPerRow * kPitch + 200),
                          static_cast<std::uint32_t>(kRails / kPerRow * kPitch + 200));
        // Turned off before the 100,050 objects are created, so that building the layout is not
        // recorded for undo.
        doc.Undo().SetRecording(false);
        for (int k = 0; k < kRails; ++k) {
            CKZRData* rail = doc.GetObjectList()->CreateObject(l->rail.get(), 0);
            // Column k % 1000 and row k / 1000, both 100 apart and starting at 100: rail 2017 sits
            // at x 1800, z 300. PlainWalk inverts this formula, so the two must change together.
            const Vec3d centre{100 + (k % kPerRow) * kPitch, 0, 100 + (k / kPerRow) * kPitch};
            rail->SetPositionRaw(centre);
            rail->jointCount = 2;
            rail->joints = std::make_unique<JointRecord[]>(2);
            // Joints are stored in layout coordinates, not relative to the rail. Neighbours in a
            // row end 20 apart, so the ring exists only through the ids linked below.
            rail->joints[0].position = Vec3d{centre.x - 40, 0, centre.z};
            rail->joints[1].position = Vec3d{centre.x + 40, 0, centre.z};
            // One entry per path holding its point count, so this makes room for a single path of
            // two points before they are written.
            const std::size_t twoPoints[] = {2};
            rail->SizePaths(twoPoints);
            rail->paths[0].pointCount = 2;
            rail->paths[0].points[0] = rail->joints[0].position;
            rail->paths[0].points[1] = rail->joints[1].position;
            l->rails.push_back(rail);
        }
        // A second pass, because a link needs the id of the next rail, which must already exist.
        // The link is written on both rails, end 1 to end 0, and the modulo joins rail 99,999 back
        // to rail 0.
        for (int k = 0; k < kRails; ++k) {
            CKZRData* a = l->rails[static_cast<std::size_t>(k)];
            CKZRData* b = l->rails[static_cast<std::size_t>((k + 1) % kRails)];
            a->joints[1].linkedId = static_cast<std::int32_t>(b->id);
            a->joints[1].linkedJoint = 0;
            b->joints[0].linkedId = static_cast<std::int32_t>(a->id);
            b->joints[0].linkedJoint = 1;
        }
        for (int i = 0; i < kFeeders; ++i) {
            // Spreads the feeders evenly, 2,000 rails apart: 17, 2017, and so on up to 98,017.
            CKZRData* on = l->rails[static_cast<std::size_t>(i * (kRails / kFeeders) + 17)];
            auto* feeder = static_cast<CKZRSYSFeeder*>(doc.GetObjectList()->CreateObject(l->feeder.get(), 0));
            feeder->SetPositionRaw(on->position);
            feeder->feederColour[0] = 1.0f;
            feeder->feederColour[3] = 1.0f;
            l->feeders.push_back(feeder);
        }
        return l;
    }();
    return *layout;
}

// The peer: the same graph as plain ints, walked with an explicit stack.
int PlainWalk(const Layout& layout)
{
    const std::size_t n = layout.rails.size();
    // Links hold object ids while the arrays below need dense indices from 0, so this map
    // translates. Building it counts towards the peer's time.
    std::unordered_map<std::uint32_t, int> index;
    index.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        index.emplace(layout.rails[i]->id, static_cast<int>(i));
    // next[2 * i + e]: the rail beyond end e of rail i (-1 none).
    std::vector<int> next(2 * n, -1);
    for (std::size_t i = 0; i < n; ++i)
        for (int e = 0; e < 2; ++e) {
            const auto found = index.find(static_cast<std::uint32_t>(layout.rails[i]->joints[e].linkedId));
            if (found != index.end())
                next[2 * i + static_cast<std::size_t>(e)] = found->second;
        }
    // Holds the id of the feeder that reached a rail first, with 0 for unclaimed. The claims last
    // across feeders, which is how a later walk notices an earlier one.
    std::vector<int> claim[2] = {std::vector<int>(n, 0), std::vector<int>(n, 0)};
    std::vector<int> stack;
    int shorts = 0;
    for (const CKZRData* feeder : layout.feeders) {
        // Turns the position back into a rail number: x 1800, z 300 gives 2 * 1000 + 17 = 2017.
        const auto found = index.find(
            layout
                .rails[static_cast<std::size_t>((feeder->position.z - 100) / kPitch * kPerRow +
                                                (feeder->position.x - 100) / kPitch)]
                ->id);
        const int start = found->second;
        // Direction 0 leaves rails by end 1 and direction 1 by end 0.
        for (int direction = 0; direction < 2; ++direction) {
            stack.push_back(start);
            while (!stack.empty()) {
                const int at = stack.back();
                stack.pop_back();
                // Meeting its own claim means the walk has gone round the ring, which ends it
                // without a short. Another feeder's claim counts as one short and also ends it.
                if (claim[direction][static_cast<std::size_t>(at)] != 0) {
                    if (claim[direction][static_cast<std::size_t>(at)] != static_cast<int>(feeder->id))
                        ++shorts;
                    continue;
                }
                claim[direction][static_cast<std::size_t>(at)] = static_cast<int>(feeder->id);
                const int beyond = next[2 * static_cast<std::size_t>(at) + static_cast<std::size_t>(1 - direction)];
                if (beyond >= 0)
                    stack.push_back(beyond);
            }
        }
    }
    // On this ring the first feeder claims all the rails in both directions, and the other 49 stop
    // at their own starting rail, which gives 49 * 2 = 98.
    return shorts;
}

void BM_FeederCheckAgainstPlainWalk(benchmark::State& state)
{
    Layout& layout = Ring();
    std::vector<double> ratios;
    std::size_t shorts = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        FeederCheckResult result;
        layout.document->CheckFeederPolarity(result);
        const auto t1 = std::chrono::steady_clock::now();
        const int peerShorts = PlainWalk(layout);
        const auto t2 = std::chrono::steady_clock::now();
        shorts = result.shorts.size();
        // Keeps the compiler from dropping the peer's walk, whose result is not used otherwise.
        benchmark::DoNotOptimize(peerShorts);
        // Guards the timing: a check that missed feeders or rails would look faster than it is.
        if (result.feeders.size() != kFeeders || result.rails.size() != kRails)
            state.SkipWithError("the check did not see the whole layout");
        const double ours = std::chrono::duration<double>(t1 - t0).count();
        const double peer = std::chrono::duration<double>(t2 - t1).count();
        ratios.push_back(ours / peer);
        state.SetIterationTime(ours);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["shorts"] = static_cast<double>(shorts);
    state.counters["ratio_min"] = ratios.front();
    // With the fixed 11 iterations this is element 5, the true middle of the sorted ratios.
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
}
BENCHMARK(BM_FeederCheckAgainstPlainWalk)->UseManualTime()->Iterations(11)->Unit(benchmark::kMillisecond);

} // namespace
