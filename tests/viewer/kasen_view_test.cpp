// Overhead wires in 3D: the segments each wire kind builds, the sag curve
// and its horizontal sampling, the grouping into 800-unit cells by end A,
// and spans with no plan length.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "layout/document/wires/kasen.h"
#include "viewer/kasen_view.h"

namespace {

std::unique_ptr<CKasen> Wire(int type, Vec3d a, Vec3d b, std::vector<float> o0 = {10.0f},
                             std::vector<float> o1 = {10.0f})
{
    auto wire = std::make_unique<CKasen>();
    const Vec3d ends[2] = {a, b};
    wire->Init(1, type, ends);
    wire->SetOffsets(0, o0.data(), o0.size());
    wire->SetOffsets(1, o1.data(), o1.size());
    return wire;
}

std::size_t SegmentCount(const CKasen& wire)
{
    std::vector<KasenSegment> out;
    CKasenArea::BuildWire(wire, out);
    for (const KasenSegment& s : out) {
        EXPECT_TRUE(std::isfinite(s.from.x) && std::isfinite(s.from.y) && std::isfinite(s.from.z));
        EXPECT_TRUE(std::isfinite(s.to.x) && std::isfinite(s.to.y) && std::isfinite(s.to.z));
    }
    return out.size();
}

TEST(KasenArea, EachKindBuildsItsSegmentCount)
{
    const Vec3d a{100, 20, 50}, b{160, 22, 90}, vertical{100, 60, 50};
    struct Case {
        int type;
        Vec3d to;
        std::vector<float> o0, o1;
        std::size_t segments;
    };
    const Case cases[] = {
        {0, b, {10}, {10}, 18},
        {1, b, {10}, {10}, 25},
        {2, b, {10}, {12}, 9},
        {3, b, {5}, {5}, 27},
        {3, b, {}, {5}, 0},
        {3, b, {5}, {}, 0},
        {4, b, {10}, {12}, 9},
        {5, b, {}, {}, 1},
        {6, b, {10}, {10}, 36},
        {6, a, {10}, {10}, 0},
        {6, vertical, {10}, {10}, 36},
        {7, b, {10}, {10}, 35},
        {7, a, {10}, {10}, 0},
        {8, b, {10}, {10}, 0},
        {-1, b, {10}, {10}, 0},
        // Ends that meet: every kind without its own rule still builds, and
        // nothing divides by zero.
        {0, a, {10}, {10}, 18},
        {1, a, {10}, {10}, 25},
        {2, a, {10}, {10}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.type << " to " << c.to.x << "," << c.to.y);
        EXPECT_EQ(SegmentCount(*Wire(c.type, a, c.to, c.o0, c.o1)), c.segments);
    }
}

TEST(KasenArea, SimpleCatenaryHangsItsMessengerOverVerticalDroppers)
{
    const auto wire = Wire(0, {0, 50, 0}, {90, 50, 0});
    std::vector<KasenSegment> out;
    CKasenArea::BuildSimpleCatenary(*wire, out);
    ASSERT_EQ(out.size(), 18u);
    // The contact wire first.
    EXPECT_EQ(out[0].from.x, 0.0);
    EXPECT_EQ(out[0].to.x, 90.0);
    EXPECT_EQ(out[0].to.y, 50.0);
    // The messenger: 10 above each end, 6 above the middle of the span.
    EXPECT_NEAR(out[1].from.y, 60.0, 1e-9);
    EXPECT_NEAR(out[9].to.y, 60.0, 1e-9);
    EXPECT_NEAR(out[9].to.x, 90.0, 1e-9);
    KasenCurve curve({0, 60, 0}, {45, 56, 0}, {90, 60, 0});
    curve.BuildChordTable();
    EXPECT_NEAR(curve.Position(0.5).y, 56.0, 1e-9);
    EXPECT_NEAR(curve.PointAt(0.5).y, 56.0, 1e-2);
    // Eight droppers, each straight up from a ninth of the contact wire to
    // the messenger's sample above it.
    for (int i = 1; i <= 8; ++i) {
        SCOPED_TRACE(i);
        const KasenSegment& d = out[9 + i];
        EXPECT_NEAR(d.from.x, 10.0 * i, 1e-9);
        EXPECT_EQ(d.from.y, 50.0);
        EXPECT_NEAR(d.to.x, d.from.x, 1e-9);
        EXPECT_NEAR(d.to.z, d.from.z, 1e-9);
        EXPECT_GT(d.to.y, 55.0);
        EXPECT_LT(d.to.y, 60.0);
        // The messenger's own segments meet at the dropper tops.
        EXPECT_EQ(out[i].to.x, d.to.x);
        EXPECT_EQ(out[i].to.y, d.to.y);
    }
}

TEST(KasenCurve, SpansWithoutPlanLengthSampleTheLastChord)
{
    // A vertical span: every chord has no horizontal length, so the total
    // is 0 and a sample at s lies on the last chord at fraction s.
    KasenCurve vertical({5, 0, 5}, {5, 50, 5}, {5, 100, 5});
    vertical.BuildChordTable();
    for (const KasenCurve::Chord& c : vertical.chords)
        EXPECT_EQ(c.start, 0.0);
    const KasenCurve::Chord& last = vertical.chords[KasenCurve::kChordCount - 1];
    for (double s : {0.0, 0.25, 1.0}) {
        const Vec3d p = vertical.PointAt(s);
        EXPECT_NEAR(p.y, last.from.y + s * (last.to.y - last.from.y), 1e-9) << s;
        EXPECT_EQ(p.x, 5.0);
    }
    // A span whose end hangs straight down over its last chord: its chord
    // start is 1, and the end of the curve is where s = 1 lands.
    KasenCurve curve({0, 0, 0}, {50, 0, 0}, {100, 0, 0});
    curve.BuildChordTable();
    KasenCurve::Chord& end = curve.chords[KasenCurve::kChordCount - 1];
    curve.chords[KasenCurve::kChordCount - 2].to = end.from = {100, 5, 0};
    end.to = {100, 0, 0};
    end.start = 1.0;
    const Vec3d p = curve.PointAt(1.0);
    EXPECT_TRUE(std::isfinite(p.y));
    EXPECT_EQ(p.y, 0.0);
    EXPECT_EQ(p.x, 100.0);
}

TEST(KasenView, GroupsWiresByTheCellOfEndA)
{
    struct Case {
        double x;
        std::int32_t cell;
    };
    const Case cells[] = {{-500, 0}, {500, 0},   {799.9, 0},  {-799.9, 0},
                          {800, 1},  {-800, -1}, {-1700, -2}, {1e300, 2000000000 / 800},
                          {NAN, 0}};
    for (const Case& c : cells)
        EXPECT_EQ(KasenCellOf(c.x), c.cell) << c.x;

    CLinkTree* head = nullptr; // outlives the wires, which unlink from it
    std::vector<std::unique_ptr<CKasen>> wires;
    wires.push_back(Wire(0, {-500, 0, 100}, {-400, 0, 100}));
    wires.push_back(Wire(0, {500, 0, 100}, {900, 0, 100}));   // crosses into cell 1, stays in cell 0
    wires.push_back(Wire(9, {1000, 0, 100}, {1100, 0, 100})); // unknown kind: an area with no lines
    for (auto& wire : wires)
        wire->InsertTail(&head);
    CKasenView view;
    view.BuildFrom(static_cast<CKasen*>(head), false);
    ASSERT_EQ(view.GetAreaCount(), 2);
    CKasenArea* newest = view.GetFirstArea();
    EXPECT_EQ(newest->cellX, 1);
    EXPECT_TRUE(newest->segments.empty());
    EXPECT_EQ(newest->lines, nullptr);
    CKasenArea* first = newest->Next();
    EXPECT_EQ(first->cellX, 0);
    EXPECT_EQ(first->cellZ, 0);
    EXPECT_EQ(first->origin.x, 400.0);
    EXPECT_EQ(first->origin.z, 400.0);
    ASSERT_EQ(first->wires.size(), 2u);
    EXPECT_EQ(first->wires[0], wires[0].get());
    EXPECT_EQ(first->segments.size(), 36u);

    view.Reset();
    EXPECT_EQ(view.GetAreaCount(), 0);
    view.BuildFrom(nullptr, false);
    EXPECT_EQ(view.GetAreaCount(), 0);
}

} // namespace
