#pragma once
// Geometry and curve functions shared by the editor, the viewer and the
// scripts. Conventions:
// - x and z span the ground plane, y is height; layout data is in doubles,
//   render data in floats, and both forms compute the same formula.
// - Matrices are 4 x 4, stored row by row, and multiply row vectors from the
//   right (v' = v M); the translation is in row 3 (m30, m31, m32). A point is
//   transformed as (x, y, z, 1) and not divided by its fourth component.
// - A positive rotation about y turns +x toward +z, about x turns +y toward +z,
//   about z turns +x toward +y.
// - Angles are radians unless the function says degrees.
// [SECTION] Types  [SECTION] Matrices  [SECTION] Transforms and rotations
// [SECTION] Angles  [SECTION] Distances and tests  [SECTION] Curves
#include <cstdint>

#include "platform/windows/win_types.h"

// Degrees to radians and back. Stored layouts were made with these
// single-precision factors, so they are used as they are, not pi / 180.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;

// [SECTION] Types

struct Vec3d {
    double x = 0, y = 0, z = 0;
};
struct Vec3f {
    float x = 0, y = 0, z = 0;
};
struct Vec4d {
    double x = 0, y = 0, z = 0, w = 0;
};
struct Vec4f {
    float x = 0, y = 0, z = 0, w = 0;
};

inline Vec3d operator+(const Vec3d& a, const Vec3d& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3d operator-(const Vec3d& a, const Vec3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3d operator*(const Vec3d& a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
inline Vec3f operator+(const Vec3f& a, const Vec3f& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3f operator-(const Vec3f& a, const Vec3f& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3f operator*(const Vec3f& a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}

// Row by row: m[4 * row + column].
struct Matrix4f {
    float m[16] = {};
};
struct Matrix4d {
    double m[16] = {};
};

// A rectangle in the ground plane, x0 <= x1 and z0 <= z1.
struct RectXZf {
    float x0 = 0, z0 = 0, x1 = 0, z1 = 0;
};

// [SECTION] Matrices

Matrix4f MatrixIdentityf();
Matrix4d MatrixRotationX(double a);
Matrix4f MatrixRotationXf(float a);
Matrix4d MatrixRotationY(double a);
Matrix4f MatrixRotationYf(float a);
Matrix4d MatrixRotationZ(double a);
Matrix4f MatrixRotationZf(float a);
Matrix4f MatrixScalingf(float sx, float sy, float sz);
Matrix4f MatrixScalingf(const Vec3f& s);
Matrix4f MatrixTranslationf(float tx, float ty, float tz);
Matrix4f MatrixTranslationf(const Vec3f& t);
// Identity with m01 = a, m02 = b: y and z sheared by x.
Matrix4f MatrixSkewf(float a, float b);
// a × b for row vectors: p (a b) = (p a) b.
Matrix4f MatrixMultiplyf(const Matrix4f& a, const Matrix4f& b);
// Right-handed look-at from eye towards target: z = normalise(eye - target),
// x = normalise(up × z), y = z × x, the translation in the fourth row.
Matrix4f MatrixLookAtRHf(const Vec3f& eye, const Vec3f& target, const Vec3f& up);
// Right-handed perspective with a vertical field of view in radians and
// depth 0 at the near plane, 1 at the far plane.
Matrix4f MatrixPerspectiveFovRHf(float fov, float aspect, float nearZ, float farZ);

// [SECTION] Transforms and rotations

// (x, y, z, 1) M.
Vec4d TransformPoint(const Vec3d& p, const Matrix4d& m);
Vec4f TransformPointf(const Vec3f& p, const Matrix4f& m);
// v M.
Vec4d TransformVector4d(const Vec4d& v, const Matrix4d& m);
void TransformVector4(Vec4f* out, const Matrix4f& m, const Vec4f& v);
void TransformVector4f(Vec4f* out, const Vec4f& v, const Matrix4f& m);

// About x by angleX, then about z by angleZ, then about y by -angleY; degrees.
Vec3d RotateByAngles(const Vec3d& p, double angleX, double angleY, double angleZ);
Vec3f RotateByAnglesf(const Vec3f& p, float angleX, float angleY, float angleZ);
// x' = x cos a - z sin a, z' = x sin a + z cos a.
Vec3d RotateY(const Vec3d& p, double a);
Vec3f RotateYf(const Vec3f& p, float a);
// x' = x cos a + y sin a, y' = -x sin a + y cos a.
Vec3f RotateZf(const Vec3f& p, float a);
// Rodrigues rotation about a unit axis through the origin.
Vec3d RotateAroundAxis(const Vec3d& p, const Vec3d& axis, double a);
// Writes the unit vector of source into destination (which may be source)
// and returns 1 / length; a zero-length source leaves destination as it is
// and returns 0.
float NormalizeFloat3(Vec3f& destination, const Vec3f& source);
// The unit vector along v, or the zero vector for a zero-length v.
Vec3d UnitOrZero(const Vec3d& v);

// [SECTION] Angles

// Yaw atan2(z, x) and pitch asin(y) of a unit vector, in degrees.
void VectorToAngles(const Vec3d& v, double* yaw, double* pitch);
void VectorToAnglesf(const Vec3f& v, float* yaw, float* pitch);
// (cos e cos a, sin e, cos e sin a); radians.
Vec3f AnglesToVectorf(float elevation, float azimuth);
// atan2(b.z, b.x) - atan2(a.z, a.x), radians, not wrapped.
double AngleBetweenXZ(const Vec3d& a, const Vec3d& b);

// [SECTION] Distances and tests

// Distance of p from the infinite line through a and b (from a when a equals
// b); the foot of the perpendicular when asked for.
double DistancePointToLine(const Vec3d& a, const Vec3d& b, const Vec3d& p, Vec3d* foot = nullptr);
// True when the segments cross in the x-z plane; touching and collinear
// segments count as crossing.
bool SegmentsIntersectXZ(const Vec3d& p1, const Vec3d& p2, const Vec3d& q1, const Vec3d& q2);
// True when p.x and p.y each lie within size / 2 of the centre's, inclusive.
bool PointInSquare(const Vec3d& p, const Vec3d& centre, double size);
// True when a corner of one rectangle (each shifted by the x and z of its
// offset) lies inside or on the other.
bool RectCornersOverlap(const RectXZf& a, const RectXZf& b, const Vec3d& offsetA, const Vec3d& offsetB);
// The part of the client rectangle that a docked rectangle leaves free;
// returns its area.
std::int64_t SubtractDockRect(platform::RECT* out, const platform::RECT& client, const platform::RECT& docked);

// [SECTION] Curves

double Lerp(double a, double b, double t);
float Lerpf(float a, float b, float t);
Vec3f Lerp3f(const Vec3f& a, const Vec3f& b, float t);
Vec4f Lerp4f(const Vec4f& a, const Vec4f& b, float t);
// t is clamped to [0, 1].
double CubicBezier(double p0, double p1, double p2, double p3, double t);
float CubicBezierf(float p0, float p1, float p2, float p3, float t);
// Point and unit tangent at t (not clamped), by de Casteljau; returns the
// reciprocal of the tangent's length before normalising, 0 for a zero tangent.
float CubicBezierPoint3f(Vec3f* point, Vec3f* tangent, const Vec3f& p0, const Vec3f& p1, const Vec3f& p2,
                         const Vec3f& p3, float t);
double SmoothStep(double e0, double e1, double x);
float SmoothStepf(float e0, float e1, float x);
double Step(double edge, double x);
float Stepf(float edge, float x);
double Clamp(double x, double lo, double hi);
float Clampf(float x, float lo, float hi);
double Bias(double b, double t);
float Biasf(float b, float t);
double Gain(double g, double t);
float Gainf(float g, float t);
// v^(1 / gamma); 0 when gamma is 0.
double GammaCorrect(double gamma, double v);
float GammaCorrectf(float gamma, float v);
// v rounded half away from zero to n - 1 decimal places.
double RoundDecimals(double v, int n);
