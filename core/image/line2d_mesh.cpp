/*
 * Stores line segments as consecutive vertex pairs and answers plan tests and output requests from
 * them. Shapes are broken into lines that all go through AddLine, which enforces the capacity and
 * keeps the bounding box. The tests and the output methods turn and scale vertices on the fly and
 * leave the stored ones alone, while BendAlongCurve rewrites them in place. m_lineCount, not the
 * size of m_vertices, says how much of the storage is valid.
 */
#include "core/image/line2d_mesh.h"

#include <algorithm>
#include <cmath>

#include "core/math/geometry.h"
#include "core/text/xml_writer.h"
#include "platform/paint/bitmap.h"

namespace {

Line2DMeshFactory g_factory = nullptr;

Vec3f ToVec3f(const Line2DCurvePoint& p)
{
    return {p.x, p.y, p.z};
}

// Sets bits 1/2 for a crossing of y = 0 left/right of the origin and bits
// 4/8 for a crossing of x = 0 below/above it; an end on an axis counts.
unsigned CrossingBits(float x1, float y1, float x2, float y2)
{
    unsigned bits = 0;
    // The inequality skips lines parallel to the axis and keeps the division below from having a
    // zero divisor. From (-1, -1) to (3, 1) the crossing lies at x = -1 + 4 * 1 / 2 = 1, which
    // sets bit 2.
    if (y1 != y2 && std::min(y1, y2) <= 0.0f && 0.0f <= std::max(y1, y2)) {
        float x = x1 + (x2 - x1) * (0.0f - y1) / (y2 - y1);
        bits |= x < 0.0f ? 1u : 2u;
    }
    if (x1 != x2 && std::min(x1, x2) <= 0.0f && 0.0f <= std::max(x1, x2)) {
        float y = y1 + (y2 - y1) * (0.0f - x1) / (x2 - x1);
        bits |= y < 0.0f ? 4u : 8u;
    }
    return bits;
}

// The stretch over a length: y follows the already moved x.
template <typename T>
void Stretch(T& x, T& y, T length, T dx, T dy)
{
    // With length 100, dx 20 and dy 10, the point (50, 0) first moves to x = 60, then to y = 60 /
    // 100 * 10 = 6. A length of 0 or less leaves the point as it is.
    if (length > 0) {
        x = x + x / length * dx;
        y = y + x / length * dy;
    }
}

} // namespace

// Copies as the base class, so a derived batch has to override this to keep its kind.
std::unique_ptr<CLine2DMesh> CLine2DMesh::Clone() const
{
    return std::make_unique<CLine2DMesh>(*this);
}

HRESULT CLine2DMesh::CreateLines(int capacity)
{
    if (capacity <= 0)
        return E_FAIL;
    m_capacity = capacity;
    m_lineCount = 0;
    m_committedCount = 0;
    m_vertices.clear();
    return S_OK;
}

void CLine2DMesh::ReserveLines(int lines)
{
    m_vertices.reserve(static_cast<std::size_t>(std::clamp(lines, 0, m_capacity)) * 2);
}

// The vertices stay allocated, and AddLine overwrites them from the start.
void CLine2DMesh::Clear()
{
    m_lineCount = 0;
    m_committedCount = 0;
}

void CLine2DMesh::AddLine(Line2DPoint p1, Line2DPoint p2, const Line2DColour& c1, const Line2DColour& c2)
{
    if (m_lineCount >= m_capacity)
        return;
    const std::size_t at = static_cast<std::size_t>(m_lineCount) * 2;
    // After Clear the storage may already reach this far, so it grows only when the line lies
    // beyond its end.
    if (m_vertices.size() < at + 2)
        m_vertices.resize(at + 2);
    Line2DVertex* v = &m_vertices[at];
    v[0] = {p1.x, p1.y, m_depth, c1.r, c1.g, c1.b, c1.a};
    v[1] = {p2.x, p2.y, m_depth, c2.r, c2.g, c2.b, c2.a};
    const Line2DRect box = Line2DRect::OfLine(p1.x, p1.y, p2.x, p2.y);
    // The first line replaces the box, because the one left by an earlier fill must not be joined
    // in.
    if (m_lineCount == 0)
        m_bounds = box;
    else
        m_bounds.Join(box);
    ++m_lineCount;
}

// Takes four lines of capacity. The edges that meet at a have colour c1, and the two that end at b
// run from c1 to c2.
void CLine2DMesh::AddRect(Line2DPoint a, Line2DPoint b, const Line2DColour& c1, const Line2DColour& c2)
{
    AddLine(a, {b.x, a.y}, c1, c1);
    AddLine(a, {a.x, b.y}, c1, c1);
    AddLine({b.x, a.y}, b, c1, c2);
    AddLine({a.x, b.y}, b, c1, c2);
}

// Takes 2 * max(n, 1) + 2 lines of capacity, so n = 4 needs 10. On the edge at b.y each segment
// runs from c1 to c2 anew.
void CLine2DMesh::AddSegmentedRect(int n, Line2DPoint a, Line2DPoint b, const Line2DColour& c1, const Line2DColour& c2)
{
    n = std::max(n, 1);
    float step = (b.x - a.x) / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        float x0 = a.x + step * static_cast<float>(i);
        // The last segment ends at b.x itself, so rounding in the step leaves no gap at the
        // corner.
        float x1 = i + 1 == n ? b.x : a.x + step * static_cast<float>(i + 1);
        AddLine({x0, a.y}, {x1, a.y}, c1, c1);
    }
    for (int i = 0; i < n; ++i) {
        float x0 = a.x + step * static_cast<float>(i);
        float x1 = i + 1 == n ? b.x : a.x + step * static_cast<float>(i + 1);
        AddLine({x0, b.y}, {x1, b.y}, c1, c2);
    }
    AddLine(a, {a.x, b.y}, c1, c1);
    AddLine({b.x, a.y}, b, c1, c2);
}

void CLine2DMesh::AddCross(Line2DPoint centre, float size, const Line2DColour& colour)
{
    float h = size * 0.5f;
    AddLine({centre.x, centre.y - h}, {centre.x, centre.y + h}, colour, colour);
    AddLine({centre.x - h, centre.y}, {centre.x + h, centre.y}, colour, colour);
}

void CLine2DMesh::AddEllipse(Line2DPoint centre, float rx, float ry, const Line2DColour& colour)
{
    if (rx < 0.0f || ry < 0.0f)
        return;
    // The segment count grows with the larger radius, from 16 up to 64: a radius of 100 gives 4 *
    // (4 + 3) = 28.
    int n = std::min(64, 4 * (4 + static_cast<int>(std::max(rx, ry) / 32.0f)));
    auto at = [&](int i) {
        double degrees = i == n ? 360.0 : 360.0 * i / n;
        double radians = degrees * kDegreesToRadians;
        return Line2DPoint{centre.x + static_cast<float>(std::cos(radians)) * rx,
                           centre.y + static_cast<float>(std::sin(radians)) * ry};
    };
    for (int i = 0; i < n; ++i)
        AddLine(at(i), at(i + 1), colour, colour);
}

// Vertices are changed in place, so a second call would bend the already bent symbol. Colours and
// depth stay.
int CLine2DMesh::BendAlongCurve(const Line2DCurvePoint ends[2], const Line2DCurvePoint controls[2], float length)
{
    // Written as a negation so that a NaN length is turned away too.
    if (!(length > 0.0f))
        return 0;
    const Vec3f p0 = ToVec3f(ends[0]), p1 = ToVec3f(controls[0]), p2 = ToVec3f(controls[1]), p3 = ToVec3f(ends[1]);
    int count = m_lineCount * 2;
    // Serves until a vertex yields a usable tangent, and lays the symbol along x.
    Vec3f tangent{1.0f, 0.0f, 0.0f};
    for (int i = 0; i < count; ++i) {
        Line2DVertex& v = m_vertices[static_cast<std::size_t>(i)];
        Vec3f point, sampleTangent;
        // Where the curve's tangent vanishes the last good one stays.
        if (CubicBezierPoint3f(&point, &sampleTangent, p0, p1, p2, p3, v.x / length) != 0.0f)
            tangent = sampleTangent;
        float across = v.y;
        // (-tangent.z, tangent.x) is the tangent turned by a quarter turn, so the old y becomes
        // the distance from the curve. For the tangent (1, 0, 0) this gives x = point.x and y =
        // point.z + across.
        v.x = point.x - across * tangent.z;
        v.y = point.z + across * tangent.x;
    }
    // The box must follow the moved symbol: plan tests and fits read it.
    for (int i = 0; i < count; ++i) {
        const Line2DVertex& v = m_vertices[static_cast<std::size_t>(i)];
        const Line2DRect point{v.x, v.y, v.x, v.y};
        if (i == 0)
            m_bounds = point;
        else
            m_bounds.Join(point);
    }
    return count;
}

// Moves the lines so that the point is the origin and collects which of the four half-axes they
// cross. The crossings may come from different lines in any order, so the symbol need not be one
// closed outline.
bool CLine2DMesh::ContainsPoint(Line2DPoint point, float angle, float xScale) const
{
    float c = std::cos(angle), s = std::sin(angle);
    unsigned bits = 0;
    for (int i = 0; i < m_lineCount; ++i) {
        const Line2DVertex* v = &m_vertices[static_cast<std::size_t>(i) * 2];
        float x1 = v[0].x * c * xScale - v[0].y * s - point.x;
        float y1 = v[0].x * s * xScale + v[0].y * c - point.y;
        float x2 = v[1].x * c * xScale - v[1].y * s - point.x;
        float y2 = v[1].x * s * xScale + v[1].y * c - point.y;
        bits |= CrossingBits(x1, y1, x2, y2);
        if (bits == 15u)
            return true;
    }
    return false;
}

// Tests the line ends, with the rectangle's edges counted as inside; the stretch between two ends
// is not looked at.
bool CLine2DMesh::IntersectsRect(const Line2DRect& rect, float angle, float xScale) const
{
    float c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < m_lineCount * 2; ++i) {
        const Line2DVertex& v = m_vertices[static_cast<std::size_t>(i)];
        float x = v.x * c * xScale - v.y * s;
        float y = v.x * s * xScale + v.y * c;
        if (x >= rect.minX && x <= rect.maxX && y >= rect.minY && y <= rect.maxY)
            return true;
    }
    return false;
}

bool CLine2DMesh::WriteSvg(CXmlWriter& writer, const double origin[3], double angleDegrees, double xScale,
                           double length, double dx, double dy) const
{
    double radians = angleDegrees * kDegreesToRadians;
    double c = std::cos(radians), s = std::sin(radians);
    writer.BeginSvgPath(1, "black", "none");
    for (int i = 0; i < m_lineCount * 2; ++i) {
        const Line2DVertex& v = m_vertices[static_cast<std::size_t>(i)];
        double x = v.x, y = v.y;
        // Stretching comes before scaling and turning because dx and dy are measured in the
        // symbol's own coordinates.
        Stretch(x, y, length, dx, dy);
        x *= xScale;
        // Even vertices start a subpath and odd ones draw to it, so separate lines are not joined.
        writer.SvgPathTo((i & 1) ? 'L' : 'M', x * c - y * s + origin[0], x * s + y * c + origin[2]);
    }
    return writer.EndSvgPath();
}

void CLine2DMesh::DrawToGraphics(platform::Graphics& graphics, const float origin[2], float angleDegrees, float xScale,
                                 float yScale, const float colour[3], float length, float dx, float dy,
                                 float penWidth) const
{
    // Clamping keeps a value above 1 from spilling into the neighbouring channel. The fraction is
    // cut off: 0.5 becomes 127.
    auto toByte = [](float value) { return static_cast<std::uint32_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f); };
    std::uint32_t argb = 0xFF000000u | toByte(colour[0]) << 16 | toByte(colour[1]) << 8 | toByte(colour[2]);
    float radians = static_cast<float>(angleDegrees * kDegreesToRadians);
    float c = std::cos(radians), s = std::sin(radians);
    auto place = [&](const Line2DVertex& v) {
        float x = v.x, y = v.y;
        Stretch(x, y, length, dx, dy);
        x *= xScale;
        y *= yScale;
        return Line2DPoint{x * c - y * s + origin[0], x * s + y * c + origin[1]};
    };
    // One pen colour serves the whole symbol; the colours stored in the vertices are not read.
    for (int i = 0; i < m_lineCount; ++i) {
        const Line2DVertex* v = &m_vertices[static_cast<std::size_t>(i) * 2];
        Line2DPoint a = place(v[0]), b = place(v[1]);
        graphics.DrawLine(argb, penWidth, a.x, a.y, b.x, b.y);
    }
}

void SetLine2DMeshFactory(Line2DMeshFactory factory)
{
    g_factory = factory;
}

std::unique_ptr<CLine2DMesh> CreateLine2DMesh(RenderDeviceHandle device, int capacity)
{
    if (capacity <= 0)
        return nullptr;
    // The capacity is checked first, so a factory is not called with 0 or less.
    if (g_factory)
        return g_factory(device, capacity);
    auto mesh = std::make_unique<CLine2DMesh>();
    mesh->CreateLines(capacity);
    return mesh;
}
