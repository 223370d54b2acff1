/*
 * Turns a document's overhead wires into line segments and draws them. BuildFrom files each wire
 * under the grid cell of its end 0, then every area expands its wires into segments, sampling a
 * sagging curve where the wire type has one, and packs them into one line object relative to the
 * area's origin. Draw moves these objects into place around the camera target. Init has to come
 * before Build, because the areas are given the device it stored. Areas keep plain pointers to the
 * wires, so the wires must still exist whenever Rebuild runs.
 */
#include "viewer/kasen_view.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/base/app_log.h"
#include "layout/document/core/document.h"
#include "layout/document/scene/view_camera.h"
#include "layout/document/wires/kasen.h"
#include "render/device.h"
#include "render/line3d.h"
#include "render/shader_source.h"
#include "viewer/view_scene.h"

// [SECTION] Segments and the sag curve

namespace {

// Taken off the start tangent's height and added to the end tangent's, so the curve is pulled
// downwards at the start and upwards at the end.
constexpr double kDropDip = 3.0; // how steeply the messenger leaves and meets its ends

Vec3d Lerp(const Vec3d& a, const Vec3d& b, double f)
{
    return a + (b - a) * f;
}

Vec3d Raised(const Vec3d& p, double dy)
{
    return {p.x, p.y + dy, p.z};
}

// Only the first offset of an end is used for drawing. An end without offsets counts as 0, which
// leaves its height unchanged.
double FirstOffset(const CKasen& wire, int end)
{
    const KasenOffsetList& offsets = wire.GetOffsets(end);
    return offsets.empty() ? 0.0 : double(offsets.front());
}

// Fills the array with ten points that split the curve into nine equal parts of horizontal length.
// The curve's chord table must have been built.
void AppendSamples(const KasenCurve& curve, Vec3d samples[10])
{
    for (int i = 0; i < 10; ++i)
        samples[i] = curve.PointAt(i / 9.0);
}

void AppendPolyline(const Vec3d samples[10], std::vector<KasenSegment>& out)
{
    for (int i = 0; i < 9; ++i)
        out.push_back({samples[i], samples[i + 1]});
}

// The messenger of a simple catenary between a and b: 0.6 of the smaller
// end offset above the middle of the span.
KasenCurve Messenger(const Vec3d& a, const Vec3d& b, double o0, double o1)
{
    KasenCurve curve(Raised(a, o0), Raised(Lerp(a, b, 0.5), 0.6 * std::min(o0, o1)), Raised(b, o1));
    curve.BuildChordTable();
    return curve;
}

// Adds 18 segments: the straight wire, nine for the messenger and eight droppers. The droppers
// stand upright because m[i] and the point at i/9 of the straight wire share the same plan
// position, the samples being spaced by horizontal length.
void SimpleCatenary(const Vec3d& a, const Vec3d& b, double o0, double o1, std::vector<KasenSegment>& out)
{
    out.push_back({a, b});
    Vec3d m[10];
    AppendSamples(Messenger(a, b, o0, o1), m);
    AppendPolyline(m, out);
    for (int i = 1; i <= 8; ++i)
        out.push_back({Lerp(a, b, i / 9.0), m[i]});
}

// A power line's curve: the middle hangs f times the span below the
// average of the stored end heights.
KasenCurve PowerCurve(const Vec3d& p0, const Vec3d& p2, const Vec3d& a, const Vec3d& b, double sag)
{
    const Vec3d d = b - a;
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // On a level span of 50 a sag of 0.01 puts the middle 0.5 below the ends, and 0.02 puts it 1.0
    // below. The offsets raise p0 and p2 only and do not enter the middle height.
    KasenCurve curve(p0, {(a.x + b.x) / 2, a.y + d.y / 2 - sag * length, (a.z + b.z) / 2}, p2);
    curve.BuildChordTable();
    return curve;
}

void PowerLine(const CKasen& wire, double sag, std::vector<KasenSegment>& out)
{
    const Vec3d& a = wire.GetEnd(0);
    const Vec3d& b = wire.GetEnd(1);
    Vec3d m[10];
    AppendSamples(PowerCurve(Raised(a, FirstOffset(wire, 0)), Raised(b, FirstOffset(wire, 1)), a, b, sag), m);
    AppendPolyline(m, out);
}

// The side step of the doubled catenaries: 0.3 across the span in plan;
// false for ends that coincide.
bool SideStep(const CKasen& wire, Vec3d& side)
{
    const Vec3d d = wire.GetEnd(1) - wire.GetEnd(0);
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length == 0.0)
        return false;
    // The plan direction turned by a right angle. For a span of (30, 0, 40) the length is 50 and
    // the step is (-0.24, 0, 0.18), which is 0.3 long.
    side = {-0.3 * d.z / length, 0.0, 0.3 * d.x / length};
    return true;
}

} // namespace

// Sets up two Hermite pieces that meet at P1 with the common tangent T1, so there is no kink in
// the middle. For P0 (0, 1, 0), P1 (25, 0.6, 0) and P2 (50, 1, 0), T0 is (20, -2.72, 0), T1 is
// (20, 0, 0) and T2 is (20, 2.72, 0).
KasenCurve::KasenCurve(const Vec3d& p0, const Vec3d& p1, const Vec3d& p2) : P0(p0), P1(p1), P2(p2)
{
    T0 = (P1 - P0 - Vec3d{0, kDropDip, 0}) * 0.8;
    T1 = (P2 - P0) * 0.4;
    T2 = (P2 - P1 + Vec3d{0, kDropDip, 0}) * 0.8;
}

// At u = 0 the weights leave pa alone and at u = 1 pb alone. At u = 0.5 both points count one
// half, and the tangents count 0.125 and -0.125.
Vec3d KasenCurve::Evaluate(const Vec3d& pa, const Vec3d& pb, const Vec3d& ta, const Vec3d& tb, double u)
{
    const double u2 = u * u, u3 = u2 * u;
    // (u^3, u^2, u, 1) times the Hermite basis, applied to pa, pb, ta, tb.
    const double ha = 2 * u3 - 3 * u2 + 1;
    const double hb = -2 * u3 + 3 * u2;
    const double hta = u3 - 2 * u2 + u;
    const double htb = u3 - u2;
    return pa * ha + pb * hb + ta * hta + tb * htb;
}

// Each half of t is stretched to a full 0 to 1 for its piece: t = 0.75 is u = 0.5 on the second.
// Equal steps of t are not equal distances, which is why PointAt goes through the chord table.
Vec3d KasenCurve::Position(double t) const
{
    t = std::clamp(t, 0.0, 1.0);
    if (t < 0.5)
        return Evaluate(P0, P1, T0, T1, 2 * t);
    return Evaluate(P1, P2, T1, T2, 2 * (t - 0.5));
}

// Cuts the curve into chords and notes for each the share of the horizontal length that lies
// before it. PointAt depends on this table, so it must be built after the constructor and before
// any sampling.
void KasenCurve::BuildChordTable()
{
    Vec3d points[kChordCount + 1];
    for (int i = 0; i <= kChordCount; ++i)
        points[i] = Position(double(i) / kChordCount);
    double total = 0.0;
    for (int j = 0; j < kChordCount; ++j) {
        Chord& c = chords[j];
        c.from = points[j];
        c.to = points[j + 1];
        const double dx = c.to.x - c.from.x, dz = c.to.z - c.from.z;
        // Height is left out, so that a share of the length is also a share of the way along the
        // span in plan.
        c.length = std::sqrt(dx * dx + dz * dz);
        c.start = 0.0;
        total += c.length;
    }
    // Without any horizontal length there are no shares to compute, and the division below would
    // be by zero. Every start stays 0.
    if (total == 0.0)
        return;
    double sum = 0.0;
    for (Chord& c : chords) {
        c.start = sum / total;
        sum += c.length;
    }
}

// Finds the last chord that starts at or before s and interpolates inside it. With chords starting
// at 0.2 and 0.4, s = 0.25 lies a quarter of the way along the first of them.
Vec3d KasenCurve::PointAt(double s) const
{
    s = std::clamp(s, 0.0, 1.0);
    int j = kChordCount - 1;
    while (j > 0 && chords[j].start > s)
        --j;
    const Chord& c = chords[j];
    const double next = j + 1 < kChordCount ? chords[j + 1].start : 1.0;
    const double span = next - c.start;
    // A chord with no horizontal length (the last of a span whose end hangs
    // straight down) is found only at its end: take its end point rather
    // than dividing by zero.
    const double f = span > 0.0 ? (s - c.start) / span : 1.0;
    return Lerp(c.from, c.to, f);
}

// [SECTION] Areas

std::int32_t KasenCellOf(double coordinate)
{
    // Stored coordinates come from files: keep the integer part in range.
    if (!std::isfinite(coordinate))
        return 0;
    // Both the truncation and the integer division go towards zero, so cell 0 reaches from just
    // above -kCellSize to just below kCellSize.
    const double whole = std::trunc(std::clamp(coordinate, -2.0e9, 2.0e9));
    return std::int32_t(std::int64_t(whole) / CKasenArea::kCellSize);
}

CKasenArea::CKasenArea(std::int32_t x, std::int32_t z)
    : cellX(x), cellZ(z), origin{double(x) * kCellSize + kCellSize / 2, 0.0, double(z) * kCellSize + kCellSize / 2}
{
    wires.reserve(256);
}

CKasenArea::~CKasenArea() = default;

void CKasenArea::Add(const CKasen* wire)
{
    wires.push_back(wire);
}

void CKasenArea::BuildSimpleCatenary(const CKasen& wire, std::vector<KasenSegment>& out)
{
    SimpleCatenary(wire.GetEnd(0), wire.GetEnd(1), FirstOffset(wire, 0), FirstOffset(wire, 1), out);
}

void CKasenArea::BuildCompoundCatenary(const CKasen& wire, std::vector<KasenSegment>& out)
{
    const Vec3d& a = wire.GetEnd(0);
    const Vec3d& b = wire.GetEnd(1);
    const Vec3d a2 = Raised(a, 0.8), b2 = Raised(b, 0.8);
    out.push_back({a, b});
    out.push_back({a2, b2});
    // The curve is kept, not just its ten samples, because the hangers below need points between
    // them.
    const KasenCurve messenger = Messenger(a, b, FirstOffset(wire, 0), FirstOffset(wire, 1));
    Vec3d m[10];
    AppendSamples(messenger, m);
    AppendPolyline(m, out);
    for (int i = 1; i <= 4; ++i) {
        // Each hanger is a narrow V from the upper wire to the messenger: the one at 0.2 meets it
        // at 0.19 and 0.21.
        const double s = 0.2 * i;
        const Vec3d hanger = Lerp(a2, b2, s);
        out.push_back({hanger, messenger.PointAt(s - 0.01)});
        out.push_back({hanger, messenger.PointAt(s + 0.01)});
    }
    // Six short ties at sevenths of the span join the two straight wires.
    for (int k = 1; k <= 6; ++k)
        out.push_back({Lerp(a2, b2, k / 7.0), Lerp(a, b, k / 7.0)});
}

void CKasenArea::BuildPowerLine(const CKasen& wire, std::vector<KasenSegment>& out)
{
    PowerLine(wire, 0.01, out);
}

void CKasenArea::BuildPowerLine2(const CKasen& wire, std::vector<KasenSegment>& out)
{
    PowerLine(wire, 0.02, out);
}

void CKasenArea::BuildCommunicationLine(const CKasen& wire, std::vector<KasenSegment>& out)
{
    // The offsets are the spacing of the three lines here, so a wire lacking them at either end is
    // not drawn at all.
    if (wire.GetOffsets(0).empty() || wire.GetOffsets(1).empty())
        return;
    const Vec3d& a = wire.GetEnd(0);
    const Vec3d& b = wire.GetEnd(1);
    Vec3d m[10];
    // The stored ends are used without offsets, which makes this the lowest line for positive
    // offsets. The loop below lifts copies of it by one and two offsets.
    AppendSamples(PowerCurve(a, b, a, b, 0.02), m);
    const double o0 = FirstOffset(wire, 0), o1 = FirstOffset(wire, 1);
    // With unequal end offsets each segment's start is raised by the offset
    // of end A and its end by that of end B, line by line.
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 9; ++i)
            out.push_back({Raised(m[i], k * o0), Raised(m[i + 1], k * o1)});
}

void CKasenArea::BuildDoubleSimpleCatenary(const CKasen& wire, std::vector<KasenSegment>& out)
{
    Vec3d p;
    // Ends that coincide give no direction to step in, so nothing is added.
    if (!SideStep(wire, p))
        return;
    const Vec3d& a = wire.GetEnd(0);
    const Vec3d& b = wire.GetEnd(1);
    const double o0 = FirstOffset(wire, 0), o1 = FirstOffset(wire, 1);
    SimpleCatenary(a + p, b + p, o0, o1, out);
    SimpleCatenary(a - p, b - p, o0, o1, out);
}

// Two messengers run side by side over one straight wire. Eight cross ties join them, and the
// eight droppers hang from the middle of these ties, giving 35 segments in all.
void CKasenArea::BuildDMSimpleCatenary(const CKasen& wire, std::vector<KasenSegment>& out)
{
    Vec3d p;
    if (!SideStep(wire, p))
        return;
    const Vec3d& a = wire.GetEnd(0);
    const Vec3d& b = wire.GetEnd(1);
    const double o0 = FirstOffset(wire, 0), o1 = FirstOffset(wire, 1);
    out.push_back({a, b});
    Vec3d m1[10], m2[10];
    AppendSamples(Messenger(a + p, b + p, o0, o1), m1);
    AppendPolyline(m1, out);
    AppendSamples(Messenger(a - p, b - p, o0, o1), m2);
    AppendPolyline(m2, out);
    for (int i = 1; i <= 8; ++i)
        out.push_back({m1[i], m2[i]});
    for (int i = 1; i <= 8; ++i)
        out.push_back({Lerp(a, b, i / 9.0), Lerp(m1[i], m2[i], 0.5)});
}

// Appends to the list without clearing it, so the wires of an area can be collected one after
// another. Type 5 is a single straight line between the raised ends, and an unknown type adds
// nothing.
void CKasenArea::BuildWire(const CKasen& wire, std::vector<KasenSegment>& out)
{
    switch (wire.GetType()) {
    case 0:
        BuildSimpleCatenary(wire, out);
        break;
    case 1:
        BuildCompoundCatenary(wire, out);
        break;
    case 2:
        BuildPowerLine(wire, out);
        break;
    case 3:
        BuildCommunicationLine(wire, out);
        break;
    case 4:
        BuildPowerLine2(wire, out);
        break;
    case 5:
        out.push_back({Raised(wire.GetEnd(0), FirstOffset(wire, 0)), Raised(wire.GetEnd(1), FirstOffset(wire, 1))});
        break;
    case 6:
        BuildDoubleSimpleCatenary(wire, out);
        break;
    case 7:
        BuildDMSimpleCatenary(wire, out);
        break;
    default:
        break;
    }
}

void CKasenArea::BuildLines(CXDevice* device, bool testDisplay)
{
    segments.clear();
    for (const CKasen* wire : wires)
        BuildWire(*wire, segments);
    if (segments.empty())
        return;
    lines.reset();
    // Without a device the segments are still computed, but there is no line object and Draw
    // passes over the area.
    if (!device)
        return;
    auto made = std::make_unique<CXLine3D>();
    if (made->Create(device, int(std::min<std::size_t>(segments.size(), 0x7FFFFFFF))) != S_OK)
        return;
    static constexpr float kGrey[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    static constexpr float kOrange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    const float* colour = testDisplay ? kOrange : kGrey;
    made->Clear();
    for (const KasenSegment& s : segments) {
        // Subtracted in double before the conversion to float: far from the world origin a float
        // would lose the fine detail of the wires.
        const Vec3d from = s.from - origin, to = s.to - origin;
        made->AddLine({float(from.x), float(from.y), float(from.z)}, {float(to.x), float(to.y), float(to.z)}, colour,
                      colour);
    }
    // Stored only once it is complete. After a failed Create the area has no lines and is skipped
    // when drawing.
    lines = std::move(made);
}

// [SECTION] The view

CKasenView::CKasenView() = default;

CKasenView::~CKasenView()
{
    Reset();
    if (m_shader)
        m_shader->Release();
}

// Can be called again: the old shader is released first. If a source is missing or a shader cannot
// be made, m_shader stays empty and Draw does nothing. Existing areas keep their lines until they
// are rebuilt.
void CKasenView::Init(CXDevice* device)
{
    if (m_shader)
        m_shader->Release();
    m_shader.reset();
    m_device = device;
    if (!device)
        return;
    std::string vs, ps, dvs, dps;
    auto shader = std::make_unique<CXLine3DShader>();
    if (!FindShaderSource(u"LINE3D_VSH", vs) || !FindShaderSource(u"LINE3D_PSH", ps) ||
        !FindShaderSource(u"DR_LINE3D_VSH", dvs) || !FindShaderSource(u"DR_LINE3D_PSH", dps) ||
        shader->Init(device, vs.data(), vs.size(), ps.data(), ps.size()) != S_OK ||
        shader->InitDeferred(dvs.data(), dvs.size(), dps.data(), dps.size()) != S_OK) {
        BootLog().PrintW(u"viewer: 3D line shaders not made, overhead wires are not drawn");
        shader->Release();
        return;
    }
    m_shader = std::move(shader);
}

void CKasenView::Build(const CKZRDocument& document, bool testDisplay)
{
    BuildFrom(document.GetFirstKasen(), testDisplay);
}

void CKasenView::BuildFrom(const CKasen* first, bool testDisplay)
{
    Reset();
    // The cast is there only to call Next while walking the chain.
    for (const CKasen* wire = first; wire; wire = const_cast<CKasen*>(wire)->Next())
        AddWire(wire);
    Rebuild(testDisplay);
}

// Expands the wires already filed again, for instance to change the colour. Wires are not moved to
// other areas, so a wire whose end 0 has changed cell needs BuildFrom.
void CKasenView::Rebuild(bool testDisplay)
{
    for (CKasenArea* area = GetFirstArea(); area; area = area->Next())
        area->BuildLines(m_device, testDisplay);
}

void CKasenView::AddWire(const CKasen* wire)
{
    // Only end 0 decides the area, so a wire that crosses into another cell is still held, and
    // drawn, once.
    const Vec3d& a = wire->GetEnd(0);
    const std::int32_t x = KasenCellOf(a.x), z = KasenCellOf(a.z);
    for (CKasenArea* area = GetFirstArea(); area; area = area->Next()) {
        if (area->cellX == x && area->cellZ == z) {
            area->Add(wire);
            return;
        }
    }
    // The new area belongs to the chain from here on, and Reset deletes it.
    auto* area = new CKasenArea(x, z);
    area->InsertHead(&m_areas);
    area->Add(wire);
}

void CKasenView::Draw(const CViewScene& scene, const CViewCamera& camera, float width, float height, bool deferred)
{
    m_drawnAreas = 0;
    if (!m_shader || !m_areas)
        return;
    CXLine3DShader& shader = *m_shader;
    shader.SetDeferred(deferred);
    // Everything is drawn relative to the camera target, which becomes the zero point. As in
    // BuildLines, the differences are taken in double, so the floats given to the shader stay
    // small near the target.
    const Vec3d target{camera.m_target[0], camera.m_target[1], camera.m_target[2]};
    const Vec3f eye{float(camera.m_eye[0] - target.x), float(camera.m_eye[1] - target.y),
                    float(camera.m_eye[2] - target.z)};
    shader.ResetTransform();
    shader.SetCamera(eye, {0.0f, 0.0f, 0.0f}, {float(camera.m_up[0]), float(camera.m_up[1]), float(camera.m_up[2])});
    shader.SetProjection(camera.m_fieldOfView > 0.0f ? camera.m_fieldOfView : 45.0f, camera.m_near, camera.m_far);
    if (shader.SetViewSize(platform::RECT{0, 0, int(width), int(height)}) != S_OK)
        return;
    for (CKasenArea* area = GetFirstArea(); area; area = area->Next()) {
        if (!area->lines || !scene.InViewRange(area->origin, 4.0))
            continue;
        const Vec3d t = area->origin - target;
        // Vertices are relative to the area's origin, so this shift takes them to target-relative
        // space. It differs for each area and must reach the constants before that area is drawn.
        shader.SetTranslation({float(t.x), float(t.y), float(t.z)});
        shader.UpdateConstants();
        area->lines->Commit();
        area->lines->Draw();
        ++m_drawnAreas;
    }
    shader.End();
}

void CKasenView::Reset()
{
    CLinkTree::DeleteChain(m_areas);
    m_areas = nullptr;
}

// Drops the areas only. The shader and the device pointer stay, so Build can be called again
// without Init.
void CKasenView::Release()
{
    Reset();
}
