// The viewer's mini-map picture of a layout of 100,000 track pieces (nine
// straight rails to one point of three paths, over 20 m x 20 m): made at 640
// pixels, drawn (ground, every path as a 3-pixel line, frame) and freed.
// The peer is QPainter drawing the very same lines straight from a flat
// array (one list, one pen) into a new picture of the same size and pixel
// format, with the same ground and frame: what drawing the plan costs
// without the walk over the layout's objects. Timed: the process's CPU time.
// Rounds are interleaved, each side going first in every other one; prints
// min / median / max of our time over the peer's.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "editor/minimap_picture.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/parts/parts.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

constexpr int kPieces = 100000;
constexpr int kSide = 20000;
constexpr unsigned kPictureSize = 640;
constexpr int kRounds = 21;
// The process's CPU time (every thread the painter may use), so that other
// programs running on the machine do not count.
struct Clock {
    using time_point = std::clock_t;
    static time_point now() { return std::clock(); }
};

double Seconds(Clock::time_point from)
{
    return double(std::clock() - from) / CLOCKS_PER_SEC;
}

struct Layout {
    std::unique_ptr<CKZRParts> straight = kzr_test::ReadFixturePart(kzr_fixture::StraightRail(1));
    std::unique_ptr<CKZRParts> point = kzr_test::ReadFixturePart(kzr_fixture::PointRail(2));
    CKZRDocument document;

    Layout()
    {
        document.GetObjectList()->SetPartResolver([this](std::uint32_t id) -> CKZRParts* {
            return id == 1 ? straight.get() : id == 2 ? point.get() : nullptr;
        });
        document.NewLayout();
        document.SetLayoutSize(kSide, kSide);
        document.Undo().SetRecording(false);
        const std::uint32_t layer = document.Tree().GetFirstRoot()->GetId();
        std::mt19937 random(1);
        std::uniform_real_distribution<double> coord(200, kSide - 200);
        std::uniform_real_distribution<float> angle(0, 360);
        for (int i = 0; i < kPieces; ++i) {
            CKZRParts* part = i % 10 == 9 ? point.get() : straight.get();
            CKZRData* piece = document.GetObjectList()->CreateObjectInTree(0, layer, part, 0);
            kzr_test::PlaceObject(*piece, Vec3d{coord(random), 0, coord(random)}, angle(random));
        }
    }
};

// The lines the picture draws, in picture pixels, gathered once.
std::vector<QLineF> FlatLines(CKZRDocument& document, double scale)
{
    std::vector<QLineF> lines;
    const float s = float(scale);
    for (CKZRData* o = document.GetObjectList()->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext())) {
        if (o->pathCount < 1 || o->jointCount <= 1 || !o->joints)
            continue;
        const bool shared = o->part && CMiniMapPicture::PathsShareJointZero(o->part->railKind);
        for (int i = 0; i < o->pathCount; ++i) {
            const int from = shared ? 0 : 2 * i, to = shared ? i + 1 : 2 * i + 1;
            if (to >= o->jointCount)
                continue;
            const Vec3d& a = o->joints[from].position;
            const Vec3d& b = o->joints[to].position;
            lines.emplace_back(s * float(a.x), s * float(a.z), s * float(b.x), s * float(b.z));
        }
    }
    return lines;
}

double RunOurs(CKZRDocument& document, std::uint32_t& sink)
{
    const auto start = Clock::now();
    CMiniMapPicture picture(document);
    picture.CreateMiniMapPicture(kPictureSize);
    picture.DrawMiniMapPicture();
    const double t = Seconds(start);
    sink += picture.GetPicture() ? picture.GetPicture()->Bits()[320 * 4 + 320 * picture.GetPicture()->Stride()] : 0;
    picture.FreeMiniMapPicture();
    return t;
}

QImage PeerPicture(const std::vector<QLineF>& lines, int width, int height, int groundWidth, int groundHeight)
{
    QImage image(width, height, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(0, 0, width, height), QColor::fromRgba(0));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(QRectF(0, 0, groundWidth, groundHeight), QColor::fromRgba(CMiniMapPicture::kGroundColour));
    QPen pen(QColor::fromRgba(CMiniMapPicture::kTrackColour));
    pen.setWidthF(CMiniMapPicture::kTrackWidth);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLines(lines.data(), int(lines.size()));
    QPen frame(QColor::fromRgba(CMiniMapPicture::kFrameColour));
    frame.setWidthF(1.0);
    frame.setJoinStyle(Qt::MiterJoin);
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(0, 0, groundWidth, groundHeight));
    painter.end();
    return image;
}

double RunPeer(const std::vector<QLineF>& lines, int width, int height, int groundWidth, int groundHeight,
               std::uint32_t& sink)
{
    const auto start = Clock::now();
    const QImage image = PeerPicture(lines, width, height, groundWidth, groundHeight);
    const double t = Seconds(start);
    sink += image.pixel(320, 320);
    return t;
}

void BM_MiniMapPictureVsQPainter(benchmark::State& state)
{
    Layout layout;
    CMiniMapPicture probe(layout.document);
    if (!probe.CreateMiniMapPicture(kPictureSize)) {
        state.SkipWithError("no picture");
        return;
    }
    const int width = probe.GetPicture()->Width(), height = probe.GetPicture()->Height();
    const double scale = probe.GetScale();
    probe.FreeMiniMapPicture();
    const int groundWidth = int(double(kSide) * scale) - 1, groundHeight = int(double(kSide) * scale) - 1;
    const std::vector<QLineF> lines = FlatLines(layout.document, scale);
    std::uint32_t sink = 0;
    for (auto _ : state) {
        std::vector<double> ours, peers, ratios;
        for (int round = 0; round < kRounds; ++round) {
            double o = 0.0, p = 0.0;
            if (round % 2 == 0) {
                o = RunOurs(layout.document, sink);
                p = RunPeer(lines, width, height, groundWidth, groundHeight, sink);
            } else {
                p = RunPeer(lines, width, height, groundWidth, groundHeight, sink);
                o = RunOurs(layout.document, sink);
            }
            ours.push_back(o);
            peers.push_back(p);
            ratios.push_back(o / p);
        }
        std::sort(ours.begin(), ours.end());
        std::sort(peers.begin(), peers.end());
        std::sort(ratios.begin(), ratios.end());
        std::printf("mini-map picture, %zu lines at %d x %d: ours %.1f ms, QPainter %.1f ms (medians); ratio min %.2f "
                    "median %.2f max %.2f\n",
                    lines.size(), width, height, 1e3 * ours[ours.size() / 2], 1e3 * peers[peers.size() / 2],
                    ratios.front(), ratios[ratios.size() / 2], ratios.back());
        state.SetIterationTime(ours[ours.size() / 2]);
        state.counters["ratio_min"] = ratios.front();
        state.counters["ratio_median"] = ratios[ratios.size() / 2];
        state.counters["ratio_max"] = ratios.back();
    }
    // The two pictures must be the same: the same lines, drawn the same way.
    CMiniMapPicture picture(layout.document);
    picture.CreateMiniMapPicture(kPictureSize);
    picture.DrawMiniMapPicture();
    const QImage peer = PeerPicture(lines, width, height, groundWidth, groundHeight);
    long differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t ours = 0;
            std::memcpy(&ours, picture.GetPicture()->Bits() + y * picture.GetPicture()->Stride() + 4 * x, 4);
            differing += ours != peer.pixel(x, y);
        }
    state.counters["differing_pixels"] = double(differing);
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_MiniMapPictureVsQPainter)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
