// Rebuilding flexible rails from their control points: the bent outline,
// the sample tables, joints, paths, joins and bounds (CommitCurve).
//
// One rail: a 785 mm flexible rail with 64 curve samples bent to a quarter
// circle, committed again and again. Peer: the least such a rebuild can
// cost: the same Bezier sampled into plain arrays, the same outline vertices
// and path points mapped onto it, no objects, grid or joins.
//
// After a load: 10,000 rails in one document, in 100 rows of 100 S-bends
// joined end to end, each committed once as the layout reader's finishing
// step does. Peer: the plain mapping of the same 10,000 curves.
//
// Each benchmark reports ours/peer per run in the counters (min, median,
// max); the runs interleave ours and the peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "layout/objects/track/flexible_curve.h"
#include "layout/objects/track/rail_flexible.h"
#include "tests/support/object_test_document.h"
#include "tests/support/part_fixtures/part_fixtures.h"
#include "tests/support/track_layout.h"

namespace {

constexpr float kNominal = 785.0f;
constexpr std::uint32_t kSamples = 64;
constexpr double kRadius = 500.0;
constexpr double kHandle = 0.5522847498 * kRadius;

std::unique_ptr<CKZRParts> FlexiblePart()
{
    kzr_fixture::PartBlob blob;
    blob.Header()
        .Id(10)
        .Kind(0x1000, 1, u"線路")
        .Name(u"フレキシブル線路")
        .RailKind(6)
        .Flexible(kSamples - 1, kNominal, 50.0f, 2000.0f)
        .Joint(0, 0, 0, 0)
        .Joint(kNominal, 0, 0, 180)
        .StraightPath(0, kNominal)
        .PathEnds(0, 0.0f, 1.0f);
    for (int i = 0; i < 32; ++i) {
        const float x0 = kNominal * static_cast<float>(i) / 32.0f, x1 = kNominal * static_cast<float>(i + 1) / 32.0f;
        blob.OutlineLine(x0, -12, x1, -12).OutlineLine(x0, 12, x1, 12);
    }
    blob.OutlineLine(0, -12, 0, 12).OutlineLine(kNominal, -12, kNominal, 12).BuildOutline().End();
    return kzr_test::ReadFixturePart(blob.Take());
}

void BendQuarter(CKZRData& object)
{
    object.curvePoints[kCurveStart] = Vec3d{0, 0, 0};
    object.curvePoints[kCurveStartHandle] = Vec3d{kHandle, 0, 0};
    object.curvePoints[kCurveEndHandle] = Vec3d{kRadius, 0, kRadius - kHandle};
    object.curvePoints[kCurveEnd] = Vec3d{kRadius, 0, kRadius};
}

// The peer's rebuild: sample, tangents and normals into plain arrays, map
// the outline vertices and path points.
struct PlainCurve {
    std::vector<Line2DVertex> outline;
    std::vector<Vec3d> polyline;
    std::vector<Vec3d> pathOut;
    double sum = 0.0;

    explicit PlainCurve(const CKZRParts& part)
        : outline(part.outline->GetVertices(), part.outline->GetVertices() + part.outline->GetLineCount() * 2),
          polyline(part.GetPathPolylines()[0].points),
          pathOut(polyline.size())
    {
    }

    void Rebuild(const Vec3d& origin)
    {
        constexpr int m = 2 * static_cast<int>(kSamples);
        double px[m], pz[m], nx[m], nz[m];
        const double c[4][2] = {{0, 0}, {kHandle, 0}, {kRadius, kRadius - kHandle}, {kRadius, kRadius}};
        for (int k = 0; k < m; ++k) {
            const double t = static_cast<double>(k) / (m - 1), u = 1 - t;
            const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
            px[k] = b0 * c[0][0] + b1 * c[1][0] + b2 * c[2][0] + b3 * c[3][0];
            pz[k] = b0 * c[0][1] + b1 * c[1][1] + b2 * c[2][1] + b3 * c[3][1];
        }
        for (int k = 0; k < m; ++k) {
            const int a = std::max(k - 1, 0), b = std::min(k + 1, m - 1);
            const double tx = px[b] - px[a], tz = pz[b] - pz[a], l = std::sqrt(tx * tx + tz * tz);
            nx[k] = -tz / l;
            nz[k] = tx / l;
        }
        const double e = kNominal / (m - 1);
        auto map = [&](double along, double lateral, double& x, double& z) {
            int j = along > 0 ? std::min(static_cast<int>(along / e), m - 2) : 0;
            const double f = (along - j * e) / e;
            x = px[j] + (px[j + 1] - px[j]) * f + lateral * (nx[j] * (1 - f) + nx[j + 1] * f);
            z = pz[j] + (pz[j + 1] - pz[j]) * f + lateral * (nz[j] * (1 - f) + nz[j + 1] * f);
        };
        for (Line2DVertex& v : outline) {
            double x, z;
            map(v.x, v.y, x, z);
            sum += x + z;
        }
        for (std::size_t i = 0; i < polyline.size(); ++i) {
            map(polyline[i].x, polyline[i].z, pathOut[i].x, pathOut[i].z);
            pathOut[i].x += origin.x;
            pathOut[i].z += origin.z;
        }
        sum += pathOut.back().x;
    }
};

struct Ratios {
    std::vector<double> values;
    double ours = 0, peer = 0;
    void Add(double o, double p)
    {
        ours += o;
        peer += p;
        values.push_back(o / p);
    }
    void Report(benchmark::State& state, double unitsPerRun)
    {
        std::sort(values.begin(), values.end());
        const double runs = static_cast<double>(values.size());
        state.counters["ours_us_per_unit"] = ours / runs / unitsPerRun * 1e6;
        state.counters["peer_us_per_unit"] = peer / runs / unitsPerRun * 1e6;
        state.counters["ratio_min"] = values.front();
        state.counters["ratio_median"] = values[values.size() / 2];
        state.counters["ratio_max"] = values.back();
    }
};

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void BM_CommitOneFlexibleRail(benchmark::State& state)
{
    TestObjectDocument doc(20000, 20000);
    doc.recording = false;
    CKZRParts* part = doc.AddPart(FlexiblePart());
    CKZRData* curve = doc.list.CreateObject(part, 0);
    curve->SetPositionRaw(Vec3d{5000, 0, 5000});
    BendQuarter(*curve);
    PlainCurve plain(*part);
    constexpr int kCommits = 2000;
    Ratios ratios;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kCommits; ++i)
            curve->CommitCurve();
        const auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kCommits; ++i)
            plain.Rebuild(curve->position);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(plain.sum);
        benchmark::DoNotOptimize(curve->boundsMaxX);
        ratios.Add(Seconds(t0, t1), Seconds(t1, t2));
        state.SetIterationTime(Seconds(t0, t1) / kCommits);
    }
    ratios.Report(state, kCommits);
}
BENCHMARK(BM_CommitOneFlexibleRail)->UseManualTime()->Iterations(15)->Unit(benchmark::kMicrosecond);

void BM_CommitTenThousandFlexibleRailsAfterLoad(benchmark::State& state)
{
    constexpr int kRows = 100, kPerRow = 100;
    TestObjectDocument doc(200000, 200000);
    doc.recording = false;
    CKZRParts* part = doc.AddPart(FlexiblePart());
    std::vector<CKZRData*> curves;
    curves.reserve(kRows * kPerRow);
    // Each row is a chain of S-bends, every curve's end on the next one's
    // start, facing it.
    for (int row = 0; row < kRows; ++row) {
        for (int i = 0; i < kPerRow; ++i) {
            CKZRData* curve = doc.list.CreateObject(part, 0);
            curve->SetPositionRaw(Vec3d{1000.0 + i * 700.0, 0.0, 1000.0 + row * 1500.0});
            curve->curvePoints[kCurveStart] = Vec3d{0, 0, 0};
            curve->curvePoints[kCurveStartHandle] = Vec3d{250, 0, 150};
            curve->curvePoints[kCurveEndHandle] = Vec3d{450, 0, -150};
            curve->curvePoints[kCurveEnd] = Vec3d{700, 0, 0};
            curves.push_back(curve);
        }
    }
    PlainCurve plain(*part);
    Ratios ratios;
    long joined = 0;
    for (auto _ : state) {
        for (CKZRData* curve : curves)
            curve->ClearJointLinks();
        const auto t0 = std::chrono::steady_clock::now();
        for (CKZRData* curve : curves)
            curve->CommitCurve();
        const auto t1 = std::chrono::steady_clock::now();
        for (CKZRData* curve : curves)
            plain.Rebuild(curve->position);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(plain.sum);
        joined = 0;
        for (CKZRData* curve : curves)
            joined += (curve->joints[0].linkedId != 0) + (curve->joints[1].linkedId != 0);
        ratios.Add(Seconds(t0, t1), Seconds(t1, t2));
        state.SetIterationTime(Seconds(t0, t1));
    }
    ratios.Report(state, static_cast<double>(curves.size()));
    state.counters["joined_joints"] = static_cast<double>(joined);
}
BENCHMARK(BM_CommitTenThousandFlexibleRailsAfterLoad)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
