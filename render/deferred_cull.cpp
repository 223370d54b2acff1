#include "render/deferred_cull.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The inverse of m; false when m has none.
bool Invert(const Matrix4f& m, Matrix4f& out)
{
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            a[r][c] = c < 4 ? double(m.m[4 * r + c]) : (c - 4 == r ? 1.0 : 0.0);
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        if (std::abs(a[pivot][c]) < 1e-12)
            return false;
        std::swap(a[c], a[pivot]);
        const double scale = 1.0 / a[c][c];
        for (double& v : a[c])
            v *= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == c)
                continue;
            const double f = a[r][c];
            for (int k = 0; k < 8; ++k)
                a[r][k] -= f * a[c][k];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[4 * r + c] = float(a[r][c + 4]);
    return true;
}

bool Finite(const Matrix4f& m)
{
    for (float v : m.m)
        if (!std::isfinite(v))
            return false;
    return true;
}

// (p, 1) m, divided by w.
Vec3f Project(const Vec3f& p, const Matrix4f& m)
{
    const Vec4f v = TransformPointf(p, m);
    const float w = std::abs(v.w) > 1e-20f ? v.w : 1e-20f;
    return {v.x / w, v.y / w, v.z / w};
}

float Get(const Vec3f& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// Corner i of a box: bit 0 picks x, bit 1 y, bit 2 z.
Vec3f Corner(const Vec3f& lo, const Vec3f& hi, int i)
{
    return {i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
}

// The twelve edges of eight corners numbered as Corner numbers them.
template <typename F>
void ForEachEdge(F f)
{
    for (int bit : {1, 2, 4})
        for (int i = 0; i < 8; ++i)
            if (!(i & bit))
                f(i, i | bit);
}

struct Point2 {
    float x, y;
};

float Cross(const Point2& o, const Point2& a, const Point2& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The convex hull of `points` counter-clockwise (sorted in place; at most
// `limit` corners kept: false when it has more).
bool ConvexHull(std::vector<Point2>& points, std::vector<Point2>& hull, std::size_t limit)
{
    std::sort(points.begin(), points.end(),
              [](const Point2& a, const Point2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    hull.assign(2 * points.size(), {});
    std::size_t k = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    hull.resize(k > 1 ? k - 1 : k);
    return hull.size() <= limit;
}

} // namespace

void CXDeferredCull::SetView(const Matrix4f& view, const Matrix4f& projection)
{
    const Matrix4f m = MatrixMultiplyf(view, projection);
    Matrix4f inverse;
    if (!Finite(m) || !Invert(m, inverse) || !Finite(inverse)) {
        // A camera without a proper view (no field of view, say) hides
        // nothing.
        ClearView();
        return;
    }
    // Clip space keeps -w <= x, y <= w and 0 <= z <= w; each bound is a
    // plane of world points, read from the columns of the matrix.
    auto column = [&](int k) { return Plane{m.m[k], m.m[4 + k], m.m[8 + k], m.m[12 + k]}; };
    const Plane x = column(0), y = column(1), z = column(2), w = column(3);
    const Plane planes[6] = {{w.a + x.a, w.b + x.b, w.c + x.c, w.d + x.d},
                             {w.a - x.a, w.b - x.b, w.c - x.c, w.d - x.d},
                             {w.a + y.a, w.b + y.b, w.c + y.c, w.d + y.d},
                             {w.a - y.a, w.b - y.b, w.c - y.c, w.d - y.d},
                             z,
                             {w.a - z.a, w.b - z.b, w.c - z.c, w.d - z.d}};
    for (int i = 0; i < 6; ++i) {
        const Plane& p = planes[i];
        const float length = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
        const float s = length > 0 ? 1.0f / length : 0.0f;
        m_planes[i] = {p.a * s, p.b * s, p.c * s, p.d * s};
    }
    for (int i = 0; i < 8; ++i)
        m_corners[i] = Project(Corner({-1, -1, 0}, {1, 1, 1}, i), inverse);
    m_hasView = true;
    m_anySeen = false;
    ++m_seenVersion;
}

void CXDeferredCull::ClearView()
{
    m_hasView = false;
    m_anySeen = false;
    ++m_seenVersion;
}

bool CXDeferredCull::InView(const CullBox& box)
{
    if (!m_hasView)
        return true;
    for (const Plane& p : m_planes) {
        // The corner furthest along the plane's normal.
        const float x = p.a >= 0 ? box.hi.x : box.lo.x;
        const float y = p.b >= 0 ? box.hi.y : box.lo.y;
        const float z = p.c >= 0 ? box.hi.z : box.lo.z;
        if (p.a * x + p.b * y + p.c * z + p.d < 0)
            return false;
    }
    if (!m_anySeen) {
        m_seen = box;
        m_anySeen = true;
    } else {
        m_seen.lo = {std::min(m_seen.lo.x, box.lo.x), std::min(m_seen.lo.y, box.lo.y), std::min(m_seen.lo.z, box.lo.z)};
        m_seen.hi = {std::max(m_seen.hi.x, box.hi.x), std::max(m_seen.hi.y, box.hi.y), std::max(m_seen.hi.z, box.hi.z)};
    }
    ++m_seenVersion;
    return true;
}

void CXDeferredCull::SetCascade(int i, const Matrix4f& view, const Matrix4f& projection, int mapSize)
{
    if (i < 0 || i >= kCascades)
        return;
    Cascade& c = m_cascades[i];
    Matrix4f inverse;
    if (!Finite(view) || !Invert(projection, inverse) || !Finite(inverse)) {
        c.set = false;
        return;
    }
    c.view = view;
    c.box = {};
    for (int k = 0; k < 8; ++k) {
        const Vec3f p = Project(Corner({-1, -1, 0}, {1, 1, 1}, k), inverse);
        for (int axis = 0; axis < 3; ++axis) {
            const float v = Get(p, axis);
            c.box.lo[axis] = k == 0 ? v : std::min(c.box.lo[axis], v);
            c.box.hi[axis] = k == 0 ? v : std::max(c.box.hi[axis], v);
        }
    }
    c.box.empty = false;
    const float across = std::max(c.box.hi[0] - c.box.lo[0], c.box.hi[1] - c.box.lo[1]);
    c.margin = mapSize > 0 ? 2.0f * across / float(mapSize) : 0.0f;
    c.seen = 0;
    c.set = true;
}

// The seen surfaces the cascade holds: the corners of the part of the view
// inside the bounds of everything seen (a convex body: its corners are
// corners of either box inside the other, or where an edge of one crosses a
// face of the other), in the cascade's view space, clipped to its box.
void CXDeferredCull::UpdateReceivers(Cascade& cascade)
{
    cascade.seen = m_seenVersion;
    cascade.receivers = {};
    cascade.edgeCount = 0;
    if (!m_anySeen)
        return;
    float scale = 1.0f;
    for (const Vec3f& p : m_corners)
        scale = std::max({scale, std::abs(p.x), std::abs(p.y), std::abs(p.z)});
    for (const Vec3f* p : {&m_seen.lo, &m_seen.hi})
        scale = std::max({scale, std::abs(p->x), std::abs(p->y), std::abs(p->z)});
    const float tolerance = scale * 1e-4f;
    auto inView = [&](const Vec3f& p) {
        for (const Plane& q : m_planes)
            if (q.a * p.x + q.b * p.y + q.c * p.z + q.d < -tolerance)
                return false;
        return true;
    };
    auto inSeen = [&](const Vec3f& p) {
        for (int axis = 0; axis < 3; ++axis)
            if (Get(p, axis) < Get(m_seen.lo, axis) - tolerance || Get(p, axis) > Get(m_seen.hi, axis) + tolerance)
                return false;
        return true;
    };
    std::vector<Vec3f> points;
    Vec3f seenCorners[8];
    for (int i = 0; i < 8; ++i) {
        seenCorners[i] = Corner(m_seen.lo, m_seen.hi, i);
        if (inSeen(m_corners[i]))
            points.push_back(m_corners[i]);
        if (inView(seenCorners[i]))
            points.push_back(seenCorners[i]);
    }
    auto crossing = [&](const Vec3f& a, const Vec3f& b, float da, float db) {
        if ((da < 0) == (db < 0) || da == db)
            return;
        const Vec3f p = a + (b - a) * (da / (da - db));
        if (inView(p) && inSeen(p))
            points.push_back(p);
    };
    ForEachEdge([&](int i, int j) {
        const Vec3f &a = m_corners[i], &b = m_corners[j];
        for (int axis = 0; axis < 3; ++axis) {
            crossing(a, b, Get(a, axis) - Get(m_seen.lo, axis), Get(b, axis) - Get(m_seen.lo, axis));
            crossing(a, b, Get(m_seen.hi, axis) - Get(a, axis), Get(m_seen.hi, axis) - Get(b, axis));
        }
        const Vec3f &c = seenCorners[i], &d = seenCorners[j];
        for (const Plane& q : m_planes)
            crossing(c, d, q.a * c.x + q.b * c.y + q.c * c.z + q.d, q.a * d.x + q.b * d.y + q.c * d.z + q.d);
    });
    if (points.empty())
        return;
    LightBox r;
    std::vector<Point2> across(points.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
        const Vec4f v = TransformPointf(points[k], cascade.view);
        const float coords[3] = {v.x, v.y, v.z};
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
            // Corners far beyond float range: only the map's own box holds.
            cascade.receivers = cascade.box;
            return;
        }
        across[k] = {v.x, v.y};
        for (int axis = 0; axis < 3; ++axis) {
            r.lo[axis] = k == 0 ? coords[axis] : std::min(r.lo[axis], coords[axis]);
            r.hi[axis] = k == 0 ? coords[axis] : std::max(r.hi[axis], coords[axis]);
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        r.lo[axis] = std::max(r.lo[axis], cascade.box.lo[axis]);
        r.hi[axis] = std::min(r.hi[axis], cascade.box.hi[axis]);
        if (r.lo[axis] > r.hi[axis] + cascade.margin)
            return;
    }
    r.empty = false;
    cascade.receivers = r;
    // The outline is the tighter test where the seen part of the world lies
    // slanted across the sun's view (a box round it would hold as much
    // again beside it); a degenerate or very ragged one leaves the box alone.
    std::vector<Point2> hull;
    if (!ConvexHull(across, hull, kMaxOutline) || hull.size() < 3)
        return;
    for (std::size_t k = 0; k < hull.size(); ++k) {
        const Point2& a = hull[k];
        const Point2& b = hull[(k + 1) % hull.size()];
        const float nx = b.y - a.y, ny = a.x - b.x;
        const float length = std::sqrt(nx * nx + ny * ny);
        if (length <= 0)
            continue;
        const int e = cascade.edgeCount++;
        cascade.edgeNormal[e][0] = nx / length;
        cascade.edgeNormal[e][1] = ny / length;
        cascade.edgeReach[e] = (a.x * nx + a.y * ny) / length;
    }
}

bool CXDeferredCull::InCascade(int i, const CullBox& box)
{
    if (i < 0 || i >= kCascades || !m_cascades[i].set)
        return true;
    Cascade& c = m_cascades[i];
    // The box in the cascade's view space: its centre moved, its half sizes
    // spread over the turned axes.
    const Vec3f centre = (box.lo + box.hi) * 0.5f;
    const Vec3f half = (box.hi - box.lo) * 0.5f;
    const Vec4f moved = TransformPointf(centre, c.view);
    const float at[3] = {moved.x, moved.y, moved.z};
    const float* m = c.view.m;
    float lo[3], hi[3];
    for (int axis = 0; axis < 3; ++axis) {
        const float spread = std::abs(m[axis]) * half.x + std::abs(m[4 + axis]) * half.y +
                             std::abs(m[8 + axis]) * half.z;
        lo[axis] = at[axis] - spread;
        hi[axis] = at[axis] + spread;
    }
    // Across the sun it must overlap the map (give or take the filter's
    // texels); along it, something of it must lie before the far plane.
    // Nothing is cut on the sun's side of the near plane: a caster there
    // still shadows what lies behind it when depth is clamped.
    const float margin = c.margin;
    for (int axis = 0; axis < 2; ++axis)
        if (hi[axis] < c.box.lo[axis] - margin || lo[axis] > c.box.hi[axis] + margin)
            return false;
    if (hi[2] < c.box.lo[2] - margin)
        return false;
    if (!m_hasView)
        return true;
    if (c.seen != m_seenVersion)
        UpdateReceivers(c);
    if (c.receivers.empty)
        return false;
    // It must cover, seen from the sun, a surface the camera sees, and
    // come before the furthest of them.
    for (int axis = 0; axis < 2; ++axis)
        if (hi[axis] < c.receivers.lo[axis] - margin || lo[axis] > c.receivers.hi[axis] + margin)
            return false;
    const float cx = (lo[0] + hi[0]) * 0.5f, cy = (lo[1] + hi[1]) * 0.5f;
    const float hx = (hi[0] - lo[0]) * 0.5f, hy = (hi[1] - lo[1]) * 0.5f;
    for (int e = 0; e < c.edgeCount; ++e) {
        const float nx = c.edgeNormal[e][0], ny = c.edgeNormal[e][1];
        if (nx * cx + ny * cy - std::abs(nx) * hx - std::abs(ny) * hy > c.edgeReach[e] + margin)
            return false;
    }
    return hi[2] >= c.receivers.lo[2] - margin;
}
