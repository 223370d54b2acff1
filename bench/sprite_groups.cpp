// A frame's near-camera work for billboards and smoke on a 20,000 x 20,000
// layout: 20,000 billboards of 8 pictures (every tenth underground) and
// 2,000 emitters (every tenth moving), the camera circling the layout's
// middle at 1,500 behind its target: the emitter grid's query and the
// sprite groups' fill of their batches (CViewEmitterGrid::Query and
// CViewSpriteGroups::Fill).
//
// Peer: the same work on plain arrays: the six emitter rectangles marked in
// a flag array, one loop over every emitter keeping those in marked cells
// (and the moving ones), sorted farthest first; the six billboard squares
// marked in a second flag array, then a loop over the marked cells of plain
// per-cell billboard records writing the same four vertices per billboard
// into a plain array per picture and light. Runs interleave ours and the
// peer, taking turns at going first; the counters give ours in
// microseconds per frame and min/median/max of the ratio (target: at most
// 1.3).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "layout/objects/base/run/object_run.h"
#include "layout/objects/structures/structure_billboard.h"
#include "layout/objects/system/sys_emitter.h"
#include "layout/parts/parts.h"
#include "render/sprite3d.h"
#include "render/structure_model.h"
#include "sim/object_run_record.h"
#include "sim/run_states.h"
#include "sim/view_emitter_grid.h"
#include "tests/support/object_test_document.h"
#include "viewer/view_sprite_groups.h"

namespace {

// Builds one random layout twice, once in our emitter grid and sprite groups and once in plain
// arrays filled from the same positions. Each iteration moves the camera, times our query and fill
// and the peer's loops over the same view, and stops with an error if the two found different
// numbers of emitters or billboards. The reported time is ours alone; the ratios to the peer go
// into the counters.
constexpr int kSide = 20000;
constexpr int kBillboards = 20000;
constexpr int kPictures = 8;
constexpr int kEmitters = 2000;
constexpr int kCell = 500;
// 20000 / 500 + 1 = 41. Positions stay below 20000 and so fall in columns 0 to 39; the extra one
// leaves room for a coordinate exactly on the far edge.
constexpr int kColumns = kSide / kCell + 1;
constexpr double kReach = 3400.0;

// The least a part's models need for this benchmark: one quad, owned here and returned for a
// single slot tag, with null for every other tag.
class QuadModels : public CPartModels {
public:
    void ReleaseBuffers() override {}
    PartModelHandle GetSlotModel(std::uint32_t tag) const override { return tag == 0x1400 ? quad.get() : nullptr; }
    std::unique_ptr<CPRMStructure> quad;
};

// Has the signature SetPartModelBuilder takes. The vertex count comes from the byte size, so the
// data must be whole StructureVertex records: the four passed below give a count of 4.
std::unique_ptr<CPartModels> BuildQuad(CKZRParts&, RenderDeviceHandle, const std::uint8_t* data, std::size_t size)
{
    auto models = std::make_unique<QuadModels>();
    models->quad = std::make_unique<CPRMStructure>();
    models->quad->CreateVertexData(nullptr, sizeof(StructureVertex), std::uint32_t(size / sizeof(StructureVertex)),
                                   data);
    return models;
}

struct PlainEmitter {
    double x, y, z;
    int cell; // -1: moving
};

struct Near {
    const PlainEmitter* emitter;
    // Holds the squared distance. It serves only for sorting, where the squares give the same
    // order without a root.
    double distance;
};

struct PlainBillboard {
    // Points into the billboard object, which must outlive this record. The objects are held by
    // unique_ptr, so growth of their vector does not move them.
    const Vec3d* position;
    float width, height;
    Sprite3DUv uv0, uv1;
    int batch; // picture * 2 + underground
};

void BM_SpriteGroupsAndEmitters(benchmark::State& state)
{
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Sixteen bits over 65536 give a value from 0 up to but never reaching 1, so a scaled
        // position is at most about 19999.7 and always has a valid cell. The fixed seed makes the
        // layout the same on every run.
        return double((seed >> 8) & 0xFFFF) / 65536.0;
    };

    // Emitters, ours and plain.
    std::vector<std::unique_ptr<CKZRSYSEmitter>> emitters;
    std::vector<PlainEmitter> plainEmitters;
    CViewEmitterGrid grid;
    grid.Init(kSide, kSide);
    for (int i = 0; i < kEmitters; ++i) {
        auto e = std::make_unique<CKZRSYSEmitter>();
        e->runningPosition = {next() * kSide, 10.0, next() * kSide};
        grid.Register(e.get());
        const bool moving = i % 10 == 0;
        if (moving)
            grid.SetMoving(e.get());
        const Vec3d& p = e->runningPosition;
        // The cell is column plus row times 41: x = 1250 and z = 700 give 2 + 1 * 41 = 43. Moving
        // emitters get -1 as they belong to no fixed cell.
        plainEmitters.push_back({p.x, p.y, p.z, moving ? -1 : int(p.x) / kCell + int(p.z) / kCell * kColumns});
        emitters.push_back(std::move(e));
    }

    // Billboards of 8 pictures, ours and plain.
    std::vector<std::unique_ptr<CKZRParts>> parts;
    // The builder is set only while the parts are built and is cleared after the loop, so
    // BuildQuad doesn't stay behind for other code in the process.
    SetPartModelBuilder(&BuildQuad);
    for (int p = 0; p < kPictures; ++p) {
        const float w = 30.0f + 5.0f * float(p), h = 60.0f + 10.0f * float(p);
        // Corner 0 is the bottom left and corner 2 the top right. The plain records take width,
        // height and both texture corners from these two, so this order must stay.
        const StructureVertex quad[4] = {{-w / 2, 0, 0, 0, 0, 1, 0, 1},
                                         {w / 2, 0, 0, 0, 0, 1, 1, 1},
                                         {w / 2, h, 0, 0, 0, 1, 1, 0},
                                         {-w / 2, h, 0, 0, 0, 1, 0, 0}};
        parts.push_back(std::make_unique<CKZRParts>());
        parts.back()->modelKey = std::uint32_t(100 + p);
        parts.back()->BuildModel(nullptr, reinterpret_cast<const std::uint8_t*>(quad), sizeof quad);
    }
    SetPartModelBuilder(nullptr);
    // Whether a billboard lies underground is the run's: the billboards
    // belong to a running layout.
    TestObjectDocument layout;
    CRunStates run{layout};
    CViewSpriteGroups groups;
    groups.Init(kSide, kSide);
    for (int p = 0; p < kPictures; ++p)
        groups.AddGroup(100 + p, nullptr);
    std::vector<std::unique_ptr<CKZRStructureBillboard>> billboards;
    std::vector<std::vector<PlainBillboard>> plainCells(std::size_t(kColumns) * kColumns);
    std::array<std::size_t, 2 * kPictures> batchSizes{};
    // Pictures repeat every 8 and underground every 10, so only even pictures ever get underground
    // billboards: i = 10 is picture 2, underground, batch 5. The underground batches of odd
    // pictures stay empty.
    for (int i = 0; i < kBillboards; ++i) {
        auto b = std::make_unique<CKZRStructureBillboard>();
        const int picture = i % kPictures;
        b->InitFromPart(std::uint32_t(i + 1), parts[std::size_t(picture)].get(), nullptr);
        b->position = {next() * kSide, 5.0, next() * kSide};
        const bool underground = i % 10 == 0;
        // The document is set before the run's record is looked up, and the flag is written before
        // the billboard is added to its group.
        b->SetDocument(&layout);
        if (underground)
            ObjectRecordOf(*b)->underground = 1;
        groups.AddBillboard(*b);
        // The cast holds because BuildQuad was the builder when these parts were built.
        const StructureVertex* v =
            static_cast<const QuadModels*>(parts[std::size_t(picture)]->GetModels())->quad->Vertices();
        const int cell = int(b->position.x) / kCell + int(b->position.z) / kCell * kColumns;
        const int batch = picture * 2 + (underground ? 1 : 0);
        plainCells[std::size_t(cell)].push_back(
            {&b->position, v[2].x - v[0].x, v[2].y - v[0].y, {v[0].u, v[0].v}, {v[2].u, v[2].v}, batch});
        ++batchSizes[std::size_t(batch)];
        billboards.push_back(std::move(b));
    }
    // Comes after the last AddBillboard and before the first Fill.
    groups.Commit(nullptr);
    std::array<std::vector<Sprite3DVertex>, 2 * kPictures> plainBatches;
    // Room for every billboard of the batch at four vertices each, so the timed loop writes
    // without growing anything. It can't overrun: a billboard is in one cell, and a cell is
    // visited once a frame.
    for (std::size_t i = 0; i < plainBatches.size(); ++i)
        plainBatches[i].resize(4 * batchSizes[i]);
    std::array<std::size_t, 2 * kPictures> plainCounts{};

    std::vector<std::uint8_t> emitterMarks(std::size_t(kColumns) * kColumns);
    std::vector<std::uint8_t> cellMarks(std::size_t(kColumns) * kColumns);
    std::vector<Near> peerNear;
    // Large enough for all emitters, so the peer never allocates while it is timed.
    peerNear.reserve(kEmitters);
    std::vector<double> ratios, times;
    bool oursFirst = true;
    int frame = 0;
    std::size_t found = 0, peerFound = 0;
    for (auto _ : state) {
        const double a = frame++ * 0.01;
        // The target circles at radius 4000, so it stays between 6000 and 14000 on both axes. The
        // eye is always 1500 away on the ground and swings around it three times as fast.
        const Vec3d target{10000 + 4000 * std::cos(a), 0, 10000 + 4000 * std::sin(a)};
        const Vec3d eye{target.x - 1500 * std::cos(a * 3), 400, target.z - 1500 * std::sin(a * 3)};
        auto runOurs = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            grid.Query(eye, target);
            groups.Fill(eye, target, kReach, target);
            found += grid.GetNear().size();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        };
        auto runPeer = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            // Emitters.
            std::fill(emitterMarks.begin(), emitterMarks.end(), 0);
            // Six squares step from the target towards the eye, shrinking on the way. Half the
            // side is 1700 at the target and about 283 at the last step, five sixths of the way to
            // the eye. In cells that is 1700 / 500 + 1 = 4, a block of 9 by 9, down to 0 + 1 = 1,
            // a block of 3 by 3.
            const double h = 1700.0, s = h / 6.0;
            const double dx = (target.x - eye.x) / 6.0, dz = (target.z - eye.z) / 6.0;
            for (int k = 0; k < 6; ++k) {
                const int c = int(target.x - k * dx) / kCell, r = int(target.z - k * dz) / kCell;
                const int half = int(h - k * s) / kCell + 1;
                for (int y = std::max(0, r - half); y <= std::min(kColumns - 1, r + half); ++y)
                    for (int x = std::max(0, c - half); x <= std::min(kColumns - 1, c + half); ++x)
                        emitterMarks[std::size_t(x + y * kColumns)] = 1;
            }
            peerNear.clear();
            // The test for a moving emitter has to come first, as its cell of -1 is no index.
            for (const PlainEmitter& e : plainEmitters)
                if (e.cell < 0 || emitterMarks[std::size_t(e.cell)]) {
                    const double x = e.x - eye.x, y = e.y - eye.y, z = e.z - eye.z;
                    peerNear.push_back({&e, x * x + y * y + z * z});
                }
            std::sort(peerNear.begin(), peerNear.end(),
                      [](const Near& l, const Near& r) { return l.distance > r.distance; });
            // Billboards.
            std::fill(cellMarks.begin(), cellMarks.end(), 0);
            // Starts as an empty, inverted box that each square widens, so the scan below visits
            // only the rows and columns the squares touched instead of the whole grid.
            int c0 = kColumns, c1 = -1, r0 = kColumns, r1 = -1;
            for (int k = 0; k < 6; ++k) {
                const int c = int(target.x - k * dx) / kCell, r = int(target.z - k * dz) / kCell;
                const int half = int(h - k * s) / kCell + 1;
                const int x0 = std::max(0, c - half), x1 = std::min(kColumns - 1, c + half);
                const int y0 = std::max(0, r - half), y1 = std::min(kColumns - 1, r + half);
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x)
                        cellMarks[std::size_t(x + y * kColumns)] = 1;
                c0 = std::min(c0, x0), c1 = std::max(c1, x1), r0 = std::min(r0, y0), r1 = std::max(r1, y1);
            }
            double ax = target.x - eye.x, az = target.z - eye.z;
            const double length = std::sqrt(ax * ax + az * az);
            // The level direction at right angles to the view, along which the billboards are
            // spread. For a view along +x, ax = 1500 and az = 0 give the axis (0, -1). The length
            // is never zero, since eye and target stay 1500 apart on the ground.
            const float axisX = float(az / length), axisZ = float(-ax / length);
            plainCounts.fill(0);
            for (int y = r0; y <= r1; ++y)
                for (int x = c0; x <= c1; ++x) {
                    const std::size_t cell = std::size_t(x + y * kColumns);
                    if (!cellMarks[cell])
                        continue;
                    for (const PlainBillboard& b : plainCells[cell]) {
                        const float hw = 0.5f * b.width, hh = 0.5f * b.height;
                        // Subtracted in double and only then narrowed, so the floats hold small
                        // offsets from the target rather than large layout coordinates.
                        const float cx = float(b.position->x - target.x);
                        // The position is the foot of the billboard; adding half the height gives
                        // its centre, and cy - hh below leads back to the foot.
                        const float cy = float(b.position->y - target.y + hh);
                        const float cz = float(b.position->z - target.z);
                        Sprite3DVertex* v = plainBatches[std::size_t(b.batch)].data() +
                                            4 * plainCounts[std::size_t(b.batch)]++;
                        // The axis turned by a quarter: the axis (0, -1) gives the normal (-1, 0),
                        // which points back to the eye.
                        const float nx = axisZ, nz = -axisX;
                        v[0] = {cx + axisX * hw, cy - hh, cz + axisZ * hw, nx, 0, nz, 1, 1, 1, 1, b.uv0.u, b.uv0.v};
                        v[1] = {cx - axisX * hw, cy - hh, cz - axisZ * hw, nx, 0, nz, 1, 1, 1, 1, b.uv1.u, b.uv0.v};
                        v[2] = {cx + axisX * hw, cy + hh, cz + axisZ * hw, nx, 0, nz, 1, 1, 1, 1, b.uv0.u, b.uv1.v};
                        v[3] = {cx - axisX * hw, cy + hh, cz - axisZ * hw, nx, 0, nz, 1, 1, 1, 1, b.uv1.u, b.uv1.v};
                    }
                }
            peerFound += peerNear.size();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        };
        double ours = 0, peer = 0;
        // Whoever runs second may find the caches warmed by the first, so the two swap places
        // every frame.
        if (oursFirst) {
            ours = runOurs();
            peer = runPeer();
        } else {
            peer = runPeer();
            ours = runOurs();
        }
        oursFirst = !oursFirst;
        std::size_t oursSprites = 0, peerSprites = 0;
        for (const SpriteGroup& g : groups.Groups())
            oursSprites += std::size_t(g.normal->GetCount() + g.underground->GetCount());
        for (std::size_t n : plainCounts)
            peerSprites += n;
        // Compares numbers, not identities, and does so outside both timed parts.
        if (grid.GetNear().size() != peerNear.size() || oursSprites != peerSprites) {
            state.SkipWithError("ours and the peer found different emitters or billboards");
            break;
        }
        times.push_back(ours * 1e6);
        ratios.push_back(ours / peer);
        state.SetIterationTime(ours);
    }
    // Keeps the results in use, so the compiler can't drop the work that made them.
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(peerFound);
    benchmark::DoNotOptimize(plainBatches[0].data());
    // Nothing was recorded if the very first frame failed, and front() on an empty vector is
    // undefined.
    if (ratios.empty())
        return;
    // Each ratio was formed from one frame's pair, so sorting ratios and times apart loses
    // nothing.
    std::sort(ratios.begin(), ratios.end());
    std::sort(times.begin(), times.end());
    state.counters["us_min"] = times.front();
    state.counters["us_median"] = times[times.size() / 2];
    state.counters["us_max"] = times.back();
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
    groups.Release();
}
BENCHMARK(BM_SpriteGroupsAndEmitters)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace
