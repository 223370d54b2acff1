#include "core/math/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTolerance = 1e-6;

void ExpectNear(const Vec3d& actual, const Vec3d& expected, double tolerance, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Float to double is a widening conversion, so the braces accept it and no precision is lost
// before the comparison.
Vec3d ToDouble(const Vec3f& v)
{
    return {v.x, v.y, v.z};
}

TEST(GeometryTest, RotationsFollowTheAxisConventions)
{
    struct Case {
        std::string name;
        Vec3d result;
        Vec3d expected;
    };
    // The senses differ between functions: a positive quarter turn takes +x to -y in RotateZf but
    // to +y in RotateByAngles, and RotateAroundAxis about y needs the negated angle to match
    // RotateY. RotateByAngles takes degrees, the others radians. On the diagonal axis a third of a
    // turn moves each axis onto the next, so +x lands on +y.
    const Case cases[] = {
        {"RotateY quarter turn", RotateY({1, 0, 0}, kPi / 2), {0, 0, 1}},
        {"RotateY keeps y", RotateY({0, 5, 0}, 1.0), {0, 5, 0}},
        {"RotateYf quarter turn", ToDouble(RotateYf({1, 0, 0}, float(kPi / 2))), {0, 0, 1}},
        {"RotateZf quarter turn", ToDouble(RotateZf({1, 0, 0}, float(kPi / 2))), {0, -1, 0}},
        {"RotateByAngles yaw 90", RotateByAngles({1, 0, 0}, 0, 90, 0), {0, 0, 1}},
        {"RotateByAngles x 90 turns +y to +z", RotateByAngles({0, 1, 0}, 90, 0, 0), {0, 0, 1}},
        {"RotateByAngles z 90 turns +x to +y", RotateByAngles({1, 0, 0}, 0, 0, 90), {0, 1, 0}},
        // x first, then z, then y: +y -> +z (x 90) -> +z (z 90 leaves z) -> -x (yaw 90)
        {"RotateByAngles order", RotateByAngles({0, 1, 0}, 90, 90, 90), {-1, 0, 0}},
        {"RotateByAnglesf yaw 90", ToDouble(RotateByAnglesf({1, 0, 0}, 0, 90, 0)), {0, 0, 1}},
        {"RotateAroundAxis y matches RotateY", RotateAroundAxis({1, 0, 0}, {0, 1, 0}, -kPi / 2), {0, 0, 1}},
        {"RotateAroundAxis z", RotateAroundAxis({1, 0, 0}, {0, 0, 1}, kPi / 2), {0, 1, 0}},
        {"RotateAroundAxis diagonal",
         RotateAroundAxis({1, 0, 0}, {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)}, 2 * kPi / 3),
         {0, 1, 0}},
    };
    for (const Case& c : cases)
        ExpectNear(c.result, c.expected, 1e-6, c.name);
}

// Degrees use the single-precision factor, so 90 degrees is not exactly pi / 2.
TEST(GeometryTest, DegreeFactorsAreTheSinglePrecisionOnes)
{
    EXPECT_EQ(kDegreesToRadians, 0.017453292f);
    EXPECT_EQ(kRadiansToDegrees, 57.29578f);
    Vec3d r = RotateByAngles({1, 0, 0}, 0, 90, 0);
    // Compared exactly, so the float factor must be widened to double before it is multiplied. Its
    // error makes r.x about 1.2e-8, where a double-precision factor would give about 6e-17.
    EXPECT_EQ(r.x, std::cos(90 * double(0.017453292f)));
}

TEST(GeometryTest, MatricesAreRowVectorsWithTranslationInRowThree)
{
    const Matrix4f t = MatrixTranslationf(10, 20, 30);
    // The point is multiplied from the left with an implied w of 1, so elements 12 to 14 are added
    // to it: 1 + 10, 2 + 20, 3 + 30.
    Vec4f p = TransformPointf({1, 2, 3}, t);
    EXPECT_FLOAT_EQ(p.x, 11);
    EXPECT_FLOAT_EQ(p.y, 22);
    EXPECT_FLOAT_EQ(p.z, 33);
    EXPECT_FLOAT_EQ(p.w, 1);
    EXPECT_FLOAT_EQ(t.m[12], 10);
    EXPECT_FLOAT_EQ(t.m[14], 30);

    // A direction (w = 0) is not moved; the result is not divided by w.
    Vec4f out;
    // The matrix comes before the vector here, while TransformVector4f below takes the vector
    // first.
    TransformVector4(&out, t, {1, 2, 3, 0});
    EXPECT_FLOAT_EQ(out.x, 1);
    Matrix4f scaleW = MatrixScalingf(1, 1, 1);
    // Makes w come out as 1 * 2 = 2. A division by w would turn x into 0.5, so x = 1 shows that
    // none takes place.
    scaleW.m[15] = 2;
    TransformVector4f(&out, {1, 2, 3, 1}, scaleW);
    EXPECT_FLOAT_EQ(out.x, 1);
    EXPECT_FLOAT_EQ(out.w, 2);

    // The element tables.
    const Matrix4f ry = MatrixRotationYf(0.5f);
    // Element i sits in row i / 4 and column i % 4, so m[2] is what x contributes to z, and m[8]
    // what z contributes to x. Swapping the two signs would reverse the rotation.
    EXPECT_FLOAT_EQ(ry.m[2], -std::sin(0.5f));
    EXPECT_FLOAT_EQ(ry.m[8], std::sin(0.5f));
    const Matrix4d rx = MatrixRotationX(0.5);
    EXPECT_DOUBLE_EQ(rx.m[6], std::sin(0.5));
    EXPECT_DOUBLE_EQ(rx.m[9], -std::sin(0.5));
    const Matrix4d rz = MatrixRotationZ(0.5);
    EXPECT_DOUBLE_EQ(rz.m[1], std::sin(0.5));
    EXPECT_DOUBLE_EQ(rz.m[4], -std::sin(0.5));

    const Matrix4f skew = MatrixSkewf(2, 3);
    // With a = 2 and b = 3, y becomes 1 + 2 * 1 = 3 and z becomes 1 + 3 * 1 = 4.
    Vec4f s = TransformPointf({1, 1, 1}, skew);
    EXPECT_FLOAT_EQ(s.x, 1);
    EXPECT_FLOAT_EQ(s.y, 3); // y + a x
    EXPECT_FLOAT_EQ(s.z, 4); // z + b x

    // RotateY takes +x to +z for this same angle, so replacing it with the matrix requires a
    // negated angle.
    Vec4d d = TransformVector4d({1, 0, 0, 1}, MatrixRotationY(kPi / 2));
    EXPECT_NEAR(d.z, -1, kTolerance); // the matrix itself turns +x toward -z
    Vec4d q = TransformPoint({0, 0, 0}, MatrixRotationY(1));
    EXPECT_DOUBLE_EQ(q.w, 1);
    const Matrix4f id = MatrixIdentityf();
    // Indices 0, 5, 10 and 15 form the diagonal, which are the multiples of 5 below 16.
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(id.m[i], i % 5 == 0 ? 1.0f : 0.0f);
}

TEST(GeometryTest, AnglesAndDirections)
{
    double yaw = 0, pitch = 0;
    // The results are in degrees, with yaw measured from +x toward +z, the same sense as the yaw
    // of RotateByAngles.
    VectorToAngles({0, 0, 1}, &yaw, &pitch);
    EXPECT_NEAR(yaw, 90, 1e-4);
    EXPECT_NEAR(pitch, 0, 1e-4);
    VectorToAngles({0, 1, 0}, &yaw, &pitch);
    // Yaw is not checked, since a vector straight up has no direction in the xz plane.
    EXPECT_NEAR(pitch, 90, 1e-4);
    float yawf = 0, pitchf = 0;
    VectorToAnglesf({-1, 0, 0}, &yawf, &pitchf);
    EXPECT_NEAR(yawf, 180, 1e-3);

    Vec3f v = AnglesToVectorf(0, 0);
    EXPECT_FLOAT_EQ(v.x, 1);
    EXPECT_FLOAT_EQ(v.y, 0);
    EXPECT_FLOAT_EQ(v.z, 0);
    // The angles are in radians here, and the first one turns +x toward +y. The yaw and pitch from
    // VectorToAngles therefore cannot be passed straight on in their order and unit.
    v = AnglesToVectorf(float(kPi / 2), 0);
    EXPECT_NEAR(v.y, 1, 1e-6);

    // Not wrapped: from just below -x to just above it is almost -2 pi.
    EXPECT_NEAR(AngleBetweenXZ({-1, 0, 0.001}, {-1, 0, -0.001}), -2 * kPi, 0.01);
    // The first vector's angle is subtracted from the second's, here pi / 2 - 0. In the check
    // above it is about -pi minus pi, which a caller wanting the short way round has to wrap.
    EXPECT_NEAR(AngleBetweenXZ({1, 0, 0}, {0, 0, 1}), kPi / 2, kTolerance);
}

TEST(GeometryTest, NormalizeFloat3WritesTheUnitVectorAndReturnsTheReciprocalLength)
{
    // Starts at 9 so that the expected y of 0 shows the component was really written. The length
    // is 5, hence the reciprocal 0.2.
    Vec3f out{9, 9, 9};
    EXPECT_FLOAT_EQ(NormalizeFloat3(out, Vec3f{3, 0, 4}), 0.2f);
    EXPECT_FLOAT_EQ(out.x, 0.6f);
    EXPECT_FLOAT_EQ(out.y, 0.0f);
    EXPECT_FLOAT_EQ(out.z, 0.8f);

    // A zero vector leaves the destination alone.
    EXPECT_EQ(NormalizeFloat3(out, Vec3f{0, 0, 0}), 0.0f);
    // These are still the values from the first call, so this check depends on the order of the
    // calls.
    EXPECT_FLOAT_EQ(out.x, 0.6f);
    EXPECT_FLOAT_EQ(out.z, 0.8f);

    // In place.
    Vec3f v{0, -2, 0};
    // Source and destination are the same object, so the length has to be taken before a component
    // is overwritten: -2 * 0.5 = -1.
    EXPECT_FLOAT_EQ(NormalizeFloat3(v, v), 0.5f);
    EXPECT_FLOAT_EQ(v.y, -1.0f);
}

TEST(GeometryTest, UnitOrZero)
{
    ExpectNear(UnitOrZero({3, 0, 4}), {0.6, 0, 0.8}, kTolerance, "a plain vector");
    // Unlike NormalizeFloat3, which keeps the old destination, this gives a zero vector for zero
    // input.
    ExpectNear(UnitOrZero({0, 0, 0}), {0, 0, 0}, kTolerance, "a zero vector stays zero");
}

TEST(GeometryTest, DistancePointToLine)
{
    struct Case {
        std::string name;
        Vec3d a, b, p;
        double distance;
        Vec3d foot;
    };
    // The foot may lie outside a and b: x = 20 is twice the distance from a to b. When a and b are
    // equal there is no direction, so the distance is taken to that point: the offset (3, 4, 0)
    // has length 5.
    const Case cases[] = {
        {"above the middle", {0, 0, 0}, {10, 0, 0}, {5, 0, 3}, 3, {5, 0, 0}},
        {"beyond the end: the line is infinite", {0, 0, 0}, {10, 0, 0}, {20, 4, 0}, 4, {20, 0, 0}},
        {"equal line points measure from them", {1, 1, 1}, {1, 1, 1}, {4, 5, 1}, 5, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        Vec3d foot{99, 99, 99};
        EXPECT_NEAR(DistancePointToLine(c.a, c.b, c.p, &foot), c.distance, kTolerance) << c.name;
        ExpectNear(foot, c.foot, kTolerance, c.name);
        // The foot pointer can be left out, and the distance must not depend on it.
        EXPECT_NEAR(DistancePointToLine(c.a, c.b, c.p), c.distance, kTolerance) << c.name;
    }
}

TEST(GeometryTest, SegmentsIntersectXZ)
{
    struct Case {
        std::string name;
        Vec3d p1, p2, q1, q2;
        bool crosses;
    };
    // Heights are ignored, and touching counts as crossing. Collinear segments count too, even
    // with a gap between 1 and 100, so a true result does not prove that the segments share a
    // point.
    const Case cases[] = {
        {"crossing", {0, 0, 0}, {10, 0, 10}, {0, 0, 10}, {10, 0, 0}, true},
        {"crossing at different heights", {0, 5, 0}, {10, 5, 10}, {0, -5, 10}, {10, 9, 0}, true},
        {"meeting at an end point", {0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 0, 10}, true},
        {"collinear far apart", {0, 0, 0}, {1, 0, 0}, {100, 0, 0}, {101, 0, 0}, true},
        {"parallel", {0, 0, 0}, {10, 0, 0}, {0, 0, 1}, {10, 0, 1}, false},
        {"apart", {0, 0, 0}, {1, 0, 1}, {5, 0, 0}, {6, 0, -3}, false},
        {"T short of the bar", {0, 0, 0}, {10, 0, 0}, {5, 0, 1}, {5, 0, 5}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SegmentsIntersectXZ(c.p1, c.p2, c.q1, c.q2), c.crosses) << c.name;
}

TEST(GeometryTest, PointInSquareAndRectCornersOverlap)
{
    // The test runs in x and y, not in xz as for the segments, so z = 99 has no effect. The size
    // is the full side, and the edge at 5 is included.
    EXPECT_TRUE(PointInSquare({5, 0, 99}, {0, 0, 0}, 10)); // exactly size / 2 away
    EXPECT_TRUE(PointInSquare({-5, 5, 0}, {0, 0, 0}, 10));
    EXPECT_FALSE(PointInSquare({5.001, 0, 0}, {0, 0, 0}, 10));
    EXPECT_FALSE(PointInSquare({0, 6, 0}, {0, 0, 0}, 10));

    struct Case {
        std::string name;
        RectXZf a, b;
        Vec3d offsetA, offsetB;
        bool overlaps;
    };
    // Only corners are tested, which is why the plus sign gives false although the two bars
    // overlap. In the offset case A spans x 1000 to 1010 and z 0 to 10, B spans x 995 to 1005 and
    // z 5 to 15, so B's corner (1005, 5) lies in A.
    const Case cases[] = {
        {"corner inside", {0, 0, 10, 10}, {5, 5, 20, 20}, {}, {}, true},
        {"touching corners", {0, 0, 10, 10}, {10, 10, 20, 20}, {}, {}, true},
        {"B inside A", {0, 0, 100, 100}, {10, 10, 20, 20}, {}, {}, true},
        {"apart", {0, 0, 10, 10}, {11, 0, 20, 10}, {}, {}, false},
        {"plus sign: no corner inside", {-10, -1, 10, 1}, {-1, -10, 1, 10}, {}, {}, false},
        {"brought together by offsets", {0, 0, 10, 10}, {0, 0, 10, 10}, {1000, 0, 0}, {995, 7, 5}, true},
        {"offset y is ignored, z moves apart", {0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 0}, {0, 0, 11}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RectCornersOverlap(c.a, c.b, c.offsetA, c.offsetB), c.overlaps) << c.name;
}

TEST(GeometryTest, SubtractDockRect)
{
    struct Case {
        std::string name;
        platform::RECT docked;
        platform::RECT free;
        std::int64_t area;
    };
    const platform::RECT client{0, 0, 1000, 800};
    // The return value is the area left over: a 200 wide palette leaves 800 * 800 = 640000. A
    // docked rectangle that overlaps nothing leaves the client whole, and one sticking out on both
    // sides takes only its strip of 40 rows, leaving 1000 * 760.
    const Case cases[] = {
        {"palette at the left", {0, 0, 200, 800}, {200, 0, 1000, 800}, 640000},
        {"palette at the right", {850, 0, 1000, 800}, {0, 0, 850, 800}, 680000},
        {"bar at the top", {0, 0, 1000, 50}, {0, 50, 1000, 800}, 750000},
        {"bar at the bottom", {0, 700, 1000, 800}, {0, 0, 1000, 700}, 700000},
        {"not overlapping", {1000, 0, 1200, 800}, {0, 0, 1000, 800}, 800000},
        {"left edge beyond the client", {-300, 0, -1, 800}, {0, 0, 1000, 800}, 800000},
        {"wider than the client", {-50, 0, 1200, 40}, {0, 40, 1000, 800}, 760000},
    };
    for (const Case& c : cases) {
        // Preset to -1 so that the cases without overlap show the client rectangle is still
        // written out.
        platform::RECT out{-1, -1, -1, -1};
        EXPECT_EQ(SubtractDockRect(&out, client, c.docked), c.area) << c.name;
        EXPECT_TRUE(out == c.free) << c.name << ": " << out.left << "," << out.top << "," << out.right << ","
                                   << out.bottom;
    }
}

// Lerp extrapolates beyond 0 to 1, while CubicBezier and SmoothStep clamp. With both edges equal
// SmoothStep acts as a step, giving 1 from the edge on, so a zero width does no harm.
TEST(GeometryTest, CurveFunctions)
{
    struct Case {
        std::string name;
        double value;
        double expected;
    };
    // SmoothStep at a quarter is 0.25 * 0.25 * (3 - 2 * 0.25) = 0.15625. GammaCorrect(2, 0.25) is
    // 0.25 to the power 1/2. The Gain row works out to 0.5 * 0.75 = 0.375. The second argument of
    // RoundDecimals is one more than the decimals kept, so 3 turns 1.2345 into 1.23, and halves
    // round away from zero: -2.5 becomes -3.
    const Case cases[] = {
        {"Lerp", Lerp(2, 4, 0.25), 2.5},
        {"Lerp not clamped", Lerp(2, 4, 2), 6},
        {"Lerpf", Lerpf(2, 4, -1), 0},
        {"CubicBezier t = -1 gives p0", CubicBezier(1, 5, 7, 9, -1), 1},
        {"CubicBezier t = 2 gives p3", CubicBezier(1, 5, 7, 9, 2), 9},
        {"CubicBezier midpoint", CubicBezier(0, 0, 8, 8, 0.5), 4},
        {"CubicBezierf t = 2", CubicBezierf(1, 5, 7, 9, 2), 9},
        {"SmoothStep middle", SmoothStep(0, 10, 5), 0.5},
        {"SmoothStep beyond", SmoothStep(0, 10, 20), 1},
        {"SmoothStep before", SmoothStep(0, 10, -3), 0},
        {"SmoothStep quarter", SmoothStep(0, 10, 2.5), 0.15625},
        {"SmoothStepf", SmoothStepf(0, 10, 5), 0.5},
        {"SmoothStep zero width below", SmoothStep(3, 3, 2), 0},
        {"SmoothStep zero width at", SmoothStep(3, 3, 3), 1},
        {"Step at the edge", Step(1, 1), 1},
        {"Step below", Step(1, 0.999), 0},
        {"Stepf", Stepf(1, 2), 1},
        {"Clamp low", Clamp(-1, 0, 1), 0},
        {"Clamp high", Clamp(7, 0, 1), 1},
        {"Clamp inside", Clamp(0.3, 0, 1), 0.3},
        {"Clampf", Clampf(7, 0, 1), 1},
        {"GammaCorrect 0", GammaCorrect(0, 0.7), 0},
        {"GammaCorrect 2", GammaCorrect(2, 0.25), 0.5},
        {"GammaCorrectf 2", GammaCorrectf(2, 0.25f), 0.5},
        {"Bias 0.25 at 0.5", Bias(0.25, 0.5), 0.25},
        {"Gain 0.25 at 0.25", Gain(0.25, 0.25), 0.5 * std::pow(0.5, std::log(0.75) / std::log(0.5))},
        {"RoundDecimals 1.2345, 3", RoundDecimals(1.2345, 3), 1.23},
        {"RoundDecimals -0.125, 3", RoundDecimals(-0.125, 3), -0.13},
        {"RoundDecimals 2.5, 1", RoundDecimals(2.5, 1), 3},
        {"RoundDecimals -2.5, 1", RoundDecimals(-2.5, 1), -3},
        {"RoundDecimals 1234.5678, 3", RoundDecimals(1234.5678, 3), 1234.57},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.value, c.expected, 1e-6) << c.name;

    // Gain and Bias with 0.5 leave t as it is.
    for (double t = 0; t <= 1.0; t += 0.125) {
        // With 0.5 the exponent log(0.5) / log(0.5) is 1. Steps of 0.125 are exact in binary, so
        // the loop does reach t = 1 and covers both halves of Gain.
        EXPECT_NEAR(Gain(0.5, t), t, 1e-12) << t;
        EXPECT_NEAR(Bias(0.5, t), t, 1e-12) << t;
        EXPECT_NEAR(Gainf(0.5f, float(t)), t, 1e-6) << t;
        EXPECT_NEAR(Biasf(0.5f, float(t)), t, 1e-6) << t;
    }

    Vec3f l = Lerp3f({0, 0, 0}, {2, 4, 6}, 0.5f);
    EXPECT_FLOAT_EQ(l.z, 3);
    Vec4f l4 = Lerp4f({0, 0, 0, 1}, {2, 4, 6, 3}, 0.5f);
    // w is interpolated like the other components: halfway from 1 to 3 is 2.
    EXPECT_FLOAT_EQ(l4.w, 2);
}

TEST(GeometryTest, CubicBezierPoint3fGivesPointAndUnitTangent)
{
    Vec3f point, tangent;
    // A straight curve along x with equally spaced control points.
    float reciprocal = CubicBezierPoint3f(&point, &tangent, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, 0.5f);
    EXPECT_FLOAT_EQ(point.x, 1.5f);
    EXPECT_FLOAT_EQ(tangent.x, 1);
    EXPECT_FLOAT_EQ(tangent.z, 0);
    // The length behind this reciprocal is 1, the spacing of the control points, whereas the full
    // derivative of the curve would have length 3. A caller deriving speed from it must allow for
    // that factor.
    EXPECT_FLOAT_EQ(reciprocal, 1.0f);

    // The point agrees with CubicBezier per component; t is not clamped.
    const Vec3f p0{0, 0, 0}, p1{0, 0, 10}, p2{10, 0, 10}, p3{10, 5, 0};
    for (float t : {0.0f, 0.3f, 1.0f, 1.5f}) {
        CubicBezierPoint3f(&point, &tangent, p0, p1, p2, p3, t);
        // CubicBezierf clamps t and this function does not, so at 1.5 the points differ by design
        // and only the tangent's length is checked.
        if (t <= 1) {
            EXPECT_NEAR(point.x, CubicBezierf(p0.x, p1.x, p2.x, p3.x, t), 1e-4) << t;
            EXPECT_NEAR(point.z, CubicBezierf(p0.z, p1.z, p2.z, p3.z, t), 1e-4) << t;
        }
        EXPECT_NEAR(std::sqrt(tangent.x * tangent.x + tangent.y * tangent.y + tangent.z * tangent.z), 1, 1e-5) << t;
    }
    CubicBezierPoint3f(&point, &tangent, p0, p1, p2, p3, 0);
    EXPECT_NEAR(tangent.z, 1, 1e-6); // leaves p0 toward p1

    // All control points equal: the tangent stays zero.
    EXPECT_EQ(CubicBezierPoint3f(&point, &tangent, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, 0.5f), 0.0f);
    // The direction has zero length here, so a reciprocal of 0 is returned instead of dividing by
    // zero. The point itself is still computed, as the last check shows.
    EXPECT_EQ(tangent.x, 0);
    EXPECT_EQ(tangent.y, 0);
    EXPECT_EQ(tangent.z, 0);
    EXPECT_FLOAT_EQ(point.y, 2);
}

} // namespace
