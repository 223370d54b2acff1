// The track walk and joint joining on large layouts.
//
// Walk: a loop of 10,000 pieces (a rectangle whose sides are runs of
// straight, left curve, right curve, and whose corners are six left curves)
// walked by a position in 10 mm steps. Peer: the same steps along one plain
// array of the loop's points (no objects, joints or points), the least a walk
// can cost.
//
// Join: 200,000 pieces in 400 parallel rows (60 mm apart) as a layout reader
// leaves them: placed, filed in the grid, joints not joined. Joining all
// joints by place (ConnectJoints, older layouts) and restoring stored joins
// (RelinkJoints). Peer: a plain join of the same joint positions by sorting
// them on a 10 mm key and matching neighbours.
//
// Each benchmark reports ours/peer per run in the counters; the runs
// interleave ours and the peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "tests/support/object_test_document.h"
#include "tests/support/part_fixtures/part_fixtures.h"
#include "tests/support/track_layout.h"

namespace {

using kzr_test::JointAt;
using kzr_test::JointPlace;
using kzr_test::PlaceAtJoint;

class TrackBenchDocument : public TestObjectDocument {
public:
    TrackBenchDocument(std::int32_t width, std::int32_t depth) : TestObjectDocument(width, depth)
    {
        straight = AddPart(kzr_test::ReadFixturePart(kzr_fixture::StraightRail(100)));
        curve = AddPart(kzr_test::ReadFixturePart(kzr_fixture::CurvedRail(101)));
    }
    CKZRParts* straight = nullptr;
    CKZRParts* curve = nullptr;
};

// One piece after the other; a right curve is a curve entered at joint 1.
struct Piece {
    bool curve;
    bool right;
};

std::vector<Piece> LoopPieces()
{
    std::vector<Piece> pieces;
    for (int side = 0; side < 4; ++side) {
        pieces.push_back({false, false});
        for (int i = 0; i < 831; ++i) {
            pieces.push_back({false, false});
            pieces.push_back({true, false});
            pieces.push_back({true, true});
        }
        for (int i = 0; i < 6; ++i)
            pieces.push_back({true, false});
    }
    return pieces; // 10,000
}

std::vector<CKZRData*> Lay(TrackBenchDocument& doc, const std::vector<Piece>& pieces, JointPlace at)
{
    std::vector<CKZRData*> laid;
    laid.reserve(pieces.size());
    for (const Piece& piece : pieces) {
        CKZRData* object = doc.list.CreateObject(piece.curve ? doc.curve : doc.straight, 0);
        const int enter = piece.right ? 1 : 0;
        PlaceAtJoint(*object, enter, at);
        at = JointAt(*object, 1 - enter);
        laid.push_back(object);
    }
    return laid;
}

struct WalkLayout {
    std::unique_ptr<TrackBenchDocument> doc;
    std::vector<CKZRData*> loop;
    std::vector<Vec3d> flat; // every point of the loop in walking order
};

WalkLayout& Walk()
{
    static WalkLayout* layout = [] {
        auto* l = new WalkLayout;
        l->doc = std::make_unique<TrackBenchDocument>(400000, 400000);
        l->doc->recording = false;
        l->loop = Lay(*l->doc, LoopPieces(), JointPlace{Vec3d{20000, 0, 20000}, 0.0f});
        for (CKZRData* piece : l->loop)
            piece->ConnectJoints(false);
        TrackPosition pos;
        l->loop.front()->InitTrackPosition(pos, 0, 1);
        l->flat.push_back(pos.point);
        const std::vector<Piece> pieces = LoopPieces();
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            const TrackPath& path = l->loop[p]->paths[0];
            // A right curve is entered at joint 1: its path runs against the walk.
            for (int i = 1; i < path.pointCount; ++i)
                l->flat.push_back(path.points[pieces[p].right ? path.pointCount - 1 - i : i]);
        }
        return l;
    }();
    return *layout;
}

// The peer: 10 mm steps along a plain array of points.
struct FlatWalker {
    const std::vector<Vec3d>* points;
    std::size_t next = 1;
    Vec3d point;
    double Step(double distance)
    {
        double remaining = distance;
        for (;;) {
            const Vec3d& end = (*points)[next];
            const double dx = end.x - point.x, dy = end.y - point.y, dz = end.z - point.z;
            const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (length > remaining) {
                const double f = remaining / length;
                point = Vec3d{point.x + dx * f, point.y + dy * f, point.z + dz * f};
                return distance;
            }
            remaining -= length;
            point = end;
            if (++next == points->size())
                next = 1;
        }
    }
};

constexpr int kStepsPerRun = 1 << 20;

void BM_WalkLoopIn10mmSteps(benchmark::State& state)
{
    WalkLayout& layout = Walk();
    TrackPosition pos;
    layout.loop.front()->InitTrackPosition(pos, 0, 1);
    FlatWalker flat{&layout.flat, 1, layout.flat.front()};
    std::vector<double> ratios;
    double oursTotal = 0, peerTotal = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        double walked = 0;
        for (int i = 0; i < kStepsPerRun; ++i)
            walked += MoveTrackPosition(10.0, pos, nullptr);
        const auto t1 = std::chrono::steady_clock::now();
        double peerWalked = 0;
        for (int i = 0; i < kStepsPerRun; ++i)
            peerWalked += flat.Step(10.0);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(walked);
        benchmark::DoNotOptimize(peerWalked);
        if (pos.atEnd)
            state.SkipWithError("the walk reached an end of the loop");
        const double ours = std::chrono::duration<double>(t1 - t0).count();
        const double peer = std::chrono::duration<double>(t2 - t1).count();
        oursTotal += ours;
        peerTotal += peer;
        ratios.push_back(ours / peer);
        state.SetIterationTime(ours);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["steps_per_s"] = static_cast<double>(kStepsPerRun) * static_cast<double>(ratios.size()) / oursTotal;
    state.counters["peer_steps_per_s"] = static_cast<double>(kStepsPerRun) * static_cast<double>(ratios.size()) /
                                         peerTotal;
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
}
BENCHMARK(BM_WalkLoopIn10mmSteps)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// [SECTION] Joining

constexpr int kRows = 400;
constexpr int kRowUnits = 167; // straight, left, right: 501 pieces a row

struct JoinLayout {
    std::unique_ptr<TrackBenchDocument> doc;
    std::vector<CKZRData*> objects;
};

JoinLayout& Join()
{
    static JoinLayout* layout = [] {
        auto* l = new JoinLayout;
        l->doc = std::make_unique<TrackBenchDocument>(80000, 40000);
        l->doc->recording = false;
        std::vector<Piece> row;
        for (int i = 0; i < kRowUnits; ++i) {
            row.push_back({false, false});
            row.push_back({true, false});
            row.push_back({true, true});
        }
        row.resize(500);
        for (int r = 0; r < kRows; ++r) {
            std::vector<CKZRData*> laid = Lay(*l->doc, row, JointPlace{Vec3d{1000, 0, 1000.0 + 60.0 * r}, 0.0f});
            l->objects.insert(l->objects.end(), laid.begin(), laid.end());
        }
        return l;
    }();
    return *layout;
}

// Stored links as a layout file keeps them: ids and joint indexes.
void StoreLinks(JoinLayout& layout)
{
    for (CKZRData* object : layout.objects) {
        for (std::int32_t k = 0; k < object->jointCount; ++k) {
            JointRecord& joint = object->joints[k];
            joint.linkedObject = nullptr;
        }
    }
}

void ClearAll(JoinLayout& layout)
{
    for (CKZRData* object : layout.objects) {
        for (std::int32_t k = 0; k < object->jointCount; ++k)
            object->joints[k] = JointRecord{
                0, 0, nullptr, object->joints[k].position, object->joints[k].angle, object->joints[k].secondEnd};
    }
}

// The peer: sort every joint on a 10 mm key and match facing neighbours.
struct FlatJoint {
    std::int64_t key;
    double x, z;
    float angle;
    std::int32_t owner, joint, partner;
};

int PeerJoin(const JoinLayout& layout, std::vector<FlatJoint>& joints)
{
    joints.clear();
    for (std::size_t i = 0; i < layout.objects.size(); ++i) {
        const CKZRData* o = layout.objects[i];
        for (std::int32_t k = 0; k < o->jointCount; ++k) {
            const Vec3d& p = o->joints[k].position;
            const std::int64_t key = (static_cast<std::int64_t>(std::floor(p.z / 10)) << 32) +
                                     static_cast<std::int64_t>(std::floor(p.x / 10));
            joints.push_back({key, p.x, p.z, o->joints[k].angle, static_cast<std::int32_t>(i), k, -1});
        }
    }
    std::sort(joints.begin(), joints.end(), [](const FlatJoint& a, const FlatJoint& b) { return a.key < b.key; });
    int joined = 0;
    for (std::size_t i = 0; i < joints.size(); ++i) {
        for (std::size_t j = i + 1; j < joints.size() && joints[j].key <= joints[i].key + 1; ++j) {
            const double dx = joints[j].x - joints[i].x, dz = joints[j].z - joints[i].z;
            const float d = std::fabs(joints[i].angle - joints[j].angle);
            if (dx * dx + dz * dz <= 49 && d >= 177 && d <= 183 && joints[i].partner < 0 && joints[j].partner < 0) {
                joints[i].partner = static_cast<std::int32_t>(j);
                joints[j].partner = static_cast<std::int32_t>(i);
                ++joined;
            }
        }
    }
    return joined;
}

template <typename Ours>
void RunJoin(benchmark::State& state, Ours&& ours)
{
    JoinLayout& layout = Join();
    std::vector<FlatJoint> flat;
    std::vector<double> ratios;
    double worst = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ours(layout);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PeerJoin(layout, flat));
        const auto t2 = std::chrono::steady_clock::now();
        const double a = std::chrono::duration<double>(t1 - t0).count();
        const double b = std::chrono::duration<double>(t2 - t1).count();
        worst = std::max(worst, a);
        ratios.push_back(a / b);
        state.SetIterationTime(a);
    }
    std::size_t joined = 0;
    for (CKZRData* object : layout.objects)
        for (std::int32_t k = 0; k < object->jointCount; ++k)
            joined += object->joints[k].linkedObject != nullptr;
    if (joined != static_cast<std::size_t>(kRows) * 499 * 2)
        state.SkipWithError("not every joint of the rows was joined");
    std::sort(ratios.begin(), ratios.end());
    state.counters["worst_s"] = worst;
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
}

void BM_JoinAllByPlace200k(benchmark::State& state)
{
    RunJoin(state, [](JoinLayout& layout) {
        ClearAll(layout);
        for (CKZRData* object : layout.objects)
            object->ClearJointLinks();
        for (CKZRData* object : layout.objects)
            object->ConnectJoints(true);
    });
}
BENCHMARK(BM_JoinAllByPlace200k)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_RelinkAllStored200k(benchmark::State& state)
{
    JoinLayout& layout = Join();
    for (CKZRData* object : layout.objects)
        object->ConnectJoints(true);
    RunJoin(state, [](JoinLayout& l) {
        StoreLinks(l);
        for (CKZRData* object : l.objects)
            object->RelinkJoints();
    });
}
BENCHMARK(BM_RelinkAllStored200k)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

} // namespace
