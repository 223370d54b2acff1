/*
 * Builds 4x4 matrices, moves points and directions through them, and answers small questions about
 * angles, lines, rectangles and easing curves. Matrices are flat arrays of sixteen values in row
 * order, applied to a row vector on the left, so translation sits in elements 12 to 14 and a
 * product a * b applies a first. Float and double entry points often share one template in the
 * unnamed namespace, which keeps both precisions on the same formula. The functions keep no state
 * between calls; results come back by value or through output pointers.
 */
#include "core/math/geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Writes just the diagonal, so it depends on a default-constructed matrix being zero elsewhere.
// The other builders here that fill single elements depend on the same thing.
template <typename Matrix>
Matrix Identity()
{
    Matrix r;
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
    return r;
}

// Angles are in radians. With row vectors a positive angle turns y towards z: (0, 1, 0) at a
// quarter turn picks up row 1, (0, c, s), and becomes (0, 0, 1).
template <typename Matrix, typename T>
Matrix RotationX(T a)
{
    Matrix r;
    const T c = std::cos(a), s = std::sin(a);
    r.m[0] = 1;
    r.m[5] = c;
    r.m[6] = s;
    r.m[9] = -s;
    r.m[10] = c;
    r.m[15] = 1;
    return r;
}

// The sine signs are mirrored against the X and Z builders because a positive angle turns z
// towards x: (0, 0, 1) at a quarter turn becomes (1, 0, 0).
template <typename Matrix, typename T>
Matrix RotationY(T a)
{
    Matrix r;
    const T c = std::cos(a), s = std::sin(a);
    r.m[0] = c;
    r.m[2] = -s;
    r.m[5] = 1;
    r.m[8] = s;
    r.m[10] = c;
    r.m[15] = 1;
    return r;
}

template <typename Matrix, typename T>
Matrix RotationZ(T a)
{
    Matrix r;
    const T c = std::cos(a), s = std::sin(a);
    r.m[0] = c;
    r.m[1] = s;
    r.m[4] = -s;
    r.m[5] = c;
    r.m[10] = 1;
    r.m[15] = 1;
    return r;
}

// (x, y, z, w) M for a row vector.
template <typename Vec4, typename T, typename Matrix>
Vec4 Multiply(T x, T y, T z, T w, const Matrix& m)
{
    return Vec4{x * m.m[0] + y * m.m[4] + z * m.m[8] + w * m.m[12], x * m.m[1] + y * m.m[5] + z * m.m[9] + w * m.m[13],
                x * m.m[2] + y * m.m[6] + z * m.m[10] + w * m.m[14],
                x * m.m[3] + y * m.m[7] + z * m.m[11] + w * m.m[15]};
}

template <typename T>
T SmoothStepT(T e0, T e1, T x)
{
    // A zero-width edge would divide by zero: it is a plain step there.
    if (e0 == e1)
        return x >= e0 ? T(1) : T(0);
    // The edges may be given in falling order: e0 = 1, e1 = 0, x = 0.25 gives t = 0.75 and a
    // result of 0.84375.
    T t = (x - e0) / (e1 - e0);
    t = t < 0 ? T(0) : (t > 1 ? T(1) : t);
    return t * t * (3 - 2 * t);
}

template <typename T>
T CubicBezierT(T p0, T p1, T p2, T p3, T t)
{
    // Clamping pins the curve to p0 and p3 outside the 0 to 1 range instead of letting the cubic
    // run away.
    t = t < 0 ? T(0) : (t > 1 ? T(1) : t);
    const T u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

// Two mirrored power curves that meet at (0.5, 0.5). The exponent is chosen so that t = 0.25 gives
// (1 - g) / 2: g = 0.25 yields 0.375 there and 0.625 at t = 0.75, while g = 0.5 makes k = 1, a
// straight line. g must lie strictly between 0 and 1, and t within 0 to 1, or the logarithm or
// power leaves its useful range.
template <typename T>
T GainT(T g, T t)
{
    const T k = std::log(1 - g) / std::log(T(0.5));
    if (t < T(0.5))
        return std::pow(2 * t, k) / 2;
    return 1 - std::pow(2 - 2 * t, k) / 2;
}

// Turns x towards z, the opposite sense to RotationY with the same angle.
template <typename T>
void RotateYComponents(T& x, T& z, T a)
{
    const T c = std::cos(a), s = std::sin(a);
    // Held in a temporary because the next line still needs the old x.
    const T nx = x * c - z * s;
    z = x * s + z * c;
    x = nx;
}

} // namespace

// [SECTION] Matrices

Matrix4f MatrixIdentityf()
{
    return Identity<Matrix4f>();
}

Matrix4d MatrixRotationX(double a)
{
    return RotationX<Matrix4d>(a);
}

Matrix4f MatrixRotationXf(float a)
{
    return RotationX<Matrix4f>(a);
}

Matrix4d MatrixRotationY(double a)
{
    return RotationY<Matrix4d>(a);
}

Matrix4f MatrixRotationYf(float a)
{
    return RotationY<Matrix4f>(a);
}

Matrix4d MatrixRotationZ(double a)
{
    return RotationZ<Matrix4d>(a);
}

Matrix4f MatrixRotationZf(float a)
{
    return RotationZ<Matrix4f>(a);
}

Matrix4f MatrixScalingf(float sx, float sy, float sz)
{
    Matrix4f r;
    r.m[0] = sx;
    r.m[5] = sy;
    r.m[10] = sz;
    r.m[15] = 1;
    return r;
}

Matrix4f MatrixScalingf(const Vec3f& s)
{
    return MatrixScalingf(s.x, s.y, s.z);
}

Matrix4f MatrixTranslationf(float tx, float ty, float tz)
{
    Matrix4f r = Identity<Matrix4f>();
    r.m[12] = tx;
    r.m[13] = ty;
    r.m[14] = tz;
    return r;
}

Matrix4f MatrixTranslationf(const Vec3f& t)
{
    return MatrixTranslationf(t.x, t.y, t.z);
}

// Row 0 feeds x into the other axes: y grows by a * x and z by b * x.
Matrix4f MatrixSkewf(float a, float b)
{
    Matrix4f r = Identity<Matrix4f>();
    r.m[1] = a;
    r.m[2] = b;
    return r;
}

Matrix4f MatrixMultiplyf(const Matrix4f& a, const Matrix4f& b)
{
    Matrix4f r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[row * 4 + k] * b.m[k * 4 + col];
            r.m[row * 4 + col] = sum;
        }
    return r;
}

namespace {

// A zero vector comes back as zero rather than as a division by zero, which MatrixLookAtRHf
// inherits for degenerate input.
Vec3f Normalisedf(const Vec3f& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0 ? Vec3f{v.x / length, v.y / length, v.z / length} : Vec3f{};
}

Vec3f Crossf(const Vec3f& a, const Vec3f& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dotf(const Vec3f& a, const Vec3f& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace

// The camera axes fill the columns, so each output coordinate is a dot product with one axis, and
// the last row moves the eye to the origin. If eye equals target, or up is parallel to the view
// direction, x and y become zero and the matrix is singular but finite.
Matrix4f MatrixLookAtRHf(const Vec3f& eye, const Vec3f& target, const Vec3f& up)
{
    // Points from the target back to the eye, so the camera looks along negative z.
    const Vec3f z = Normalisedf(eye - target);
    const Vec3f x = Normalisedf(Crossf(up, z));
    // Needs no normalising: z and x are already perpendicular unit vectors.
    const Vec3f y = Crossf(z, x);
    Matrix4f r;
    r.m[0] = x.x, r.m[1] = y.x, r.m[2] = z.x;
    r.m[4] = x.y, r.m[5] = y.y, r.m[6] = z.y;
    r.m[8] = x.z, r.m[9] = y.z, r.m[10] = z.z;
    r.m[12] = -Dotf(x, eye), r.m[13] = -Dotf(y, eye), r.m[14] = -Dotf(z, eye), r.m[15] = 1;
    return r;
}

// Maps view z from -nearZ to -farZ onto depth 0 to 1 after the division by w. With near 1 and far
// 3, range is -1.5; z = -3 gives 4.5 - 1.5 = 3 and w = 3, hence depth 1. fov is the full vertical
// angle in radians, and nearZ must differ from farZ.
Matrix4f MatrixPerspectiveFovRHf(float fov, float aspect, float nearZ, float farZ)
{
    const float h = std::cos(fov * 0.5f) / std::sin(fov * 0.5f);
    const float range = farZ / (nearZ - farZ);
    Matrix4f r;
    r.m[0] = h / aspect;
    r.m[5] = h;
    r.m[10] = range;
    // Puts -z into w, so the later division shrinks distant points.
    r.m[11] = -1;
    r.m[14] = range * nearZ;
    return r;
}

// [SECTION] Transforms and rotations

Vec4d TransformPoint(const Vec3d& p, const Matrix4d& m)
{
    return Multiply<Vec4d, double>(p.x, p.y, p.z, 1, m);
}

// Takes w as 1 so translation applies. The result is not divided by w, which a caller using a
// perspective matrix has to do.
Vec4f TransformPointf(const Vec3f& p, const Matrix4f& m)
{
    return Multiply<Vec4f, float>(p.x, p.y, p.z, 1, m);
}

Vec4d TransformVector4d(const Vec4d& v, const Matrix4d& m)
{
    return Multiply<Vec4d, double>(v.x, v.y, v.z, v.w, m);
}

// The product is complete before it is stored, so out may point at v.
void TransformVector4(Vec4f* out, const Matrix4f& m, const Vec4f& v)
{
    *out = Multiply<Vec4f, float>(v.x, v.y, v.z, v.w, m);
}

void TransformVector4f(Vec4f* out, const Vec4f& v, const Matrix4f& m)
{
    *out = Multiply<Vec4f, float>(v.x, v.y, v.z, v.w, m);
}

// Angles are in degrees, applied in the fixed order X, Z, then negated Y; changing the order
// changes the result. (1, 0, 0) with angleY = 90 and the others 0 becomes (0, 0, 1).
Vec3d RotateByAngles(const Vec3d& p, double angleX, double angleY, double angleZ)
{
    const double k = kDegreesToRadians;
    Vec4d v = TransformPoint(p, MatrixRotationX(angleX * k));
    v = TransformPoint({v.x, v.y, v.z}, MatrixRotationZ(angleZ * k));
    v = TransformPoint({v.x, v.y, v.z}, MatrixRotationY(-angleY * k));
    return {v.x, v.y, v.z};
}

Vec3f RotateByAnglesf(const Vec3f& p, float angleX, float angleY, float angleZ)
{
    const float k = kDegreesToRadians;
    Vec4f v = TransformPointf(p, MatrixRotationXf(angleX * k));
    v = TransformPointf({v.x, v.y, v.z}, MatrixRotationZf(angleZ * k));
    v = TransformPointf({v.x, v.y, v.z}, MatrixRotationYf(-angleY * k));
    return {v.x, v.y, v.z};
}

Vec3d RotateY(const Vec3d& p, double a)
{
    Vec3d r = p;
    RotateYComponents(r.x, r.z, a);
    return r;
}

Vec3f RotateYf(const Vec3f& p, float a)
{
    Vec3f r = p;
    RotateYComponents(r.x, r.z, a);
    return r;
}

// Returns the reciprocal of the length, not the length: (3, 0, 4) stores (0.6, 0, 0.8) and returns
// 0.2. For a zero vector it returns 0 and leaves destination untouched, so callers must not assume
// it was written.
float NormalizeFloat3(Vec3f& destination, const Vec3f& source)
{
    const float length = std::sqrt(source.x * source.x + source.y * source.y + source.z * source.z);
    if (length == 0.0f)
        return 0.0f;
    const float reciprocal = 1.0f / length;
    destination = {source.x * reciprocal, source.y * reciprocal, source.z * reciprocal};
    return reciprocal;
}

Vec3d UnitOrZero(const Vec3d& v)
{
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0 ? v * (1.0 / length) : Vec3d{};
}

// Turns y towards x, the opposite sense to MatrixRotationZf with the same angle.
Vec3f RotateZf(const Vec3f& p, float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return {p.x * c + p.y * s, -p.x * s + p.y * c, p.z};
}

// The axis must have unit length, since it is not normalised here. The sense matches the matrix
// builders: the axis (0, 0, 1) gives the same turn as MatrixRotationZ.
Vec3d RotateAroundAxis(const Vec3d& p, const Vec3d& axis, double a)
{
    const double c = std::cos(a), s = std::sin(a), k = 1 - c;
    const double ux = axis.x, uy = axis.y, uz = axis.z;
    return {(c + ux * ux * k) * p.x + (ux * uy * k - uz * s) * p.y + (ux * uz * k + uy * s) * p.z,
            (uy * ux * k + uz * s) * p.x + (c + uy * uy * k) * p.y + (uy * uz * k - ux * s) * p.z,
            (uz * ux * k - uy * s) * p.x + (uz * uy * k + ux * s) * p.y + (c + uz * uz * k) * p.z};
}

// [SECTION] Angles

void VectorToAngles(const Vec3d& v, double* yaw, double* pitch)
{
    *yaw = std::atan2(v.z, v.x) * double(kRadiansToDegrees);
    *pitch = std::asin(v.y) * double(kRadiansToDegrees);
}

// v must be a unit vector, because pitch is the arcsine of y alone. Both results are in degrees,
// with yaw measured from x towards z.
void VectorToAnglesf(const Vec3f& v, float* yaw, float* pitch)
{
    *yaw = std::atan2(v.z, v.x) * kRadiansToDegrees;
    *pitch = std::asin(v.y) * kRadiansToDegrees;
}

// Takes radians, unlike the degrees VectorToAnglesf produces, and takes the elevation first.
Vec3f AnglesToVectorf(float elevation, float azimuth)
{
    const float ce = std::cos(elevation);
    return {ce * std::cos(azimuth), std::sin(elevation), ce * std::sin(azimuth)};
}

// The difference is not wrapped: going from 170 to -170 degrees gives the radian equivalent of
// -340, not 20.
double AngleBetweenXZ(const Vec3d& a, const Vec3d& b)
{
    return std::atan2(b.z, b.x) - std::atan2(a.z, a.x);
}

// [SECTION] Distances and tests

double DistancePointToLine(const Vec3d& a, const Vec3d& b, const Vec3d& p, Vec3d* foot)
{
    Vec3d d = b - a;
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // When a and b coincide the direction is zero, so the foot is a and the result is the distance
    // to a.
    d = length != 0 ? d * (1 / length) : Vec3d{};
    const Vec3d ap = p - a;
    // Not clamped to the segment: the line is infinite and the foot may lie beyond a or b.
    const double s = ap.x * d.x + ap.y * d.y + ap.z * d.z;
    if (foot)
        *foot = a + d * s;
    const Vec3d off = ap - d * s;
    return std::sqrt(off.x * off.x + off.y * off.y + off.z * off.z);
}

namespace {

// The sign tells on which side of the line from o to u the point v lies; zero means on the line.
double CrossXZ(const Vec3d& o, const Vec3d& u, const Vec3d& v)
{
    return (v.z - o.z) * (u.x - o.x) - (v.x - o.x) * (u.z - o.z);
}

} // namespace

bool SegmentsIntersectXZ(const Vec3d& p1, const Vec3d& p2, const Vec3d& q1, const Vec3d& q2)
{
    // Each segment's ends must lie on opposite sides of the other's line, which makes the product
    // negative. The small positive limit also admits ends that just touch, where the product is
    // zero.
    return CrossXZ(p1, p2, q2) * CrossXZ(p1, p2, q1) < 0.0001 && CrossXZ(q1, q2, p2) * CrossXZ(q1, q2, p1) < 0.0001;
}

bool PointInSquare(const Vec3d& p, const Vec3d& centre, double size)
{
    const double half = size / 2;
    return std::fabs(p.x - centre.x) <= half && std::fabs(p.y - centre.y) <= half;
}

namespace {

// Edges count as inside. b needs x0 <= x1 and z0 <= z1, or no corner can pass.
bool AnyCornerInside(const RectXZf& a, const Vec3d& offsetA, const RectXZf& b, const Vec3d& offsetB)
{
    const double bx0 = b.x0 + offsetB.x, bx1 = b.x1 + offsetB.x;
    const double bz0 = b.z0 + offsetB.z, bz1 = b.z1 + offsetB.z;
    const double xs[2] = {a.x0 + offsetA.x, a.x1 + offsetA.x};
    const double zs[2] = {a.z0 + offsetA.z, a.z1 + offsetA.z};
    for (double x : xs) {
        for (double z : zs) {
            if (x >= bx0 && x <= bx1 && z >= bz0 && z <= bz1)
                return true;
        }
    }
    return false;
}

} // namespace

bool RectCornersOverlap(const RectXZf& a, const RectXZf& b, const Vec3d& offsetA, const Vec3d& offsetB)
{
    // Tested both ways because a rectangle that encloses the other has none of its own corners
    // inside it.
    return AnyCornerInside(a, offsetA, b, offsetB) || AnyCornerInside(b, offsetB, a, offsetA);
}

// Cuts the docked rectangle d from the client area c and returns the remaining area. With c = (0,
// 0, 1000, 600) and d = (0, 0, 200, 600), d is taller than wide and starts in the left half, so
// (200, 0, 1000, 600) remains, an area of 480000. A square d counts as docked at the top or
// bottom.
std::int64_t SubtractDockRect(platform::RECT* out, const platform::RECT& c, const platform::RECT& d)
{
    platform::RECT r = c;
    const bool apart = d.right < c.left || d.bottom < c.top || d.left >= c.right || d.top >= c.bottom;
    if (!apart) {
        if (d.right - d.left < d.bottom - d.top) {
            // Docked at a side.
            if (d.left < c.left + (c.right - c.left) / 2)
                r = {std::min(c.right, d.right), c.top, c.right, c.bottom};
            else
                r = {c.left, c.top, std::max(c.left, d.left), c.bottom};
        } else {
            // Docked at the top or bottom.
            if (d.top < c.top + (c.bottom - c.top) / 2)
                r = {c.left, std::min(c.bottom, d.bottom), c.right, c.bottom};
            else
                r = {c.left, c.top, c.right, std::max(c.top, d.top)};
        }
    }
    if (out)
        *out = r;
    // Widened before multiplying so that large sides do not overflow the product.
    return std::int64_t(r.right - r.left) * std::int64_t(r.bottom - r.top);
}

// [SECTION] Curves

double Lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

float Lerpf(float a, float b, float t)
{
    return a + (b - a) * t;
}

Vec3f Lerp3f(const Vec3f& a, const Vec3f& b, float t)
{
    return {Lerpf(a.x, b.x, t), Lerpf(a.y, b.y, t), Lerpf(a.z, b.z, t)};
}

Vec4f Lerp4f(const Vec4f& a, const Vec4f& b, float t)
{
    return {Lerpf(a.x, b.x, t), Lerpf(a.y, b.y, t), Lerpf(a.z, b.z, t), Lerpf(a.w, b.w, t)};
}

double CubicBezier(double p0, double p1, double p2, double p3, double t)
{
    return CubicBezierT(p0, p1, p2, p3, t);
}

float CubicBezierf(float p0, float p1, float p2, float p3, float t)
{
    return CubicBezierT(p0, p1, p2, p3, t);
}

// Repeated interpolation between the control points; the last pair, d and e, lies along the
// tangent. Unlike CubicBezierf, t is not clamped. Returns 1 / |e - d|, or 0 with a zero tangent
// when the two coincide.
float CubicBezierPoint3f(Vec3f* point, Vec3f* tangent, const Vec3f& p0, const Vec3f& p1, const Vec3f& p2,
                         const Vec3f& p3, float t)
{
    const Vec3f a = Lerp3f(p0, p1, t), b = Lerp3f(p1, p2, t), c = Lerp3f(p2, p3, t);
    const Vec3f d = Lerp3f(a, b, t), e = Lerp3f(b, c, t);
    const Vec3f de = e - d;
    const float length = std::sqrt(de.x * de.x + de.y * de.y + de.z * de.z);
    const float reciprocal = length != 0 ? 1 / length : 0.0f;
    if (tangent)
        *tangent = de * reciprocal;
    if (point)
        *point = d + de * t;
    return reciprocal;
}

double SmoothStep(double e0, double e1, double x)
{
    return SmoothStepT(e0, e1, x);
}

float SmoothStepf(float e0, float e1, float x)
{
    return SmoothStepT(e0, e1, x);
}

double Step(double edge, double x)
{
    return edge <= x ? 1.0 : 0.0;
}

float Stepf(float edge, float x)
{
    return edge <= x ? 1.0f : 0.0f;
}

// A NaN fails both comparisons and is returned unchanged.
double Clamp(double x, double lo, double hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

float Clampf(float x, float lo, float hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// The exponent is chosen so that t = 0.5 gives exactly b in principle, while 0 and 1 stay fixed
// for b strictly between 0 and 1.
double Bias(double b, double t)
{
    return std::pow(t, std::log(b) / std::log(0.5));
}

float Biasf(float b, float t)
{
    return std::pow(t, std::log(b) / std::log(0.5f));
}

double Gain(double g, double t)
{
    return GainT(g, t);
}

float Gainf(float g, float t)
{
    return GainT(g, t);
}

// Raises v to 1 / gamma: gamma 2 turns 0.25 into 0.5. A zero gamma yields 0 instead of dividing by
// zero.
double GammaCorrect(double gamma, double v)
{
    return gamma == 0 ? 0.0 : std::pow(v, 1 / gamma);
}

float GammaCorrectf(float gamma, float v)
{
    return gamma == 0 ? 0.0f : std::pow(v, 1 / gamma);
}

double RoundDecimals(double v, int n)
{
    const double scale = std::pow(10.0, n - 1);
    return std::round(v * scale) / scale;
}
