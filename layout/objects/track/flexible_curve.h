#pragma once
// The plan curve of a flexible (curve) object: a cubic Bezier curve through
// four object-local control points, sampled uniformly in its parameter into
// fixed tables (points, tangents, unit tangents, side normals, heights), with
// the plan length, the mapping of straight-part coordinates onto the curve
// and the joint placement at both ends. Pure functions on plain values; the
// object side (CKZRData's curve members) lives in flexible_curve.cpp too.
//
// The straight part runs along its local x from 0 to the part's nominal
// length, z is the lateral offset and y the height. A part's curve sample
// count N must lie in 2..128: the tables hold 2N entries and have 256 slots.
#include <cstdint>

#include "core/math/geometry.h"

constexpr int kCurveTableSize = 256;
constexpr int kCurveMinSampleCount = 2;
constexpr int kCurveMaxSampleCount = 128;

// The slots of CKZRData::curvePoints (object-local control points) and of
// CKZRData::curveHandles (the same points turned by the object's rotation,
// relative to its position).
enum CurvePointSlot : int {
    kCurveStart = 0,
    kCurveEnd = 1,
    kCurveStartHandle = 2,
    kCurveEndHandle = 3,
};

inline bool IsCurveSampleCountValid(std::int32_t n)
{
    return n >= kCurveMinSampleCount && n <= kCurveMaxSampleCount;
}

struct CurveControlPoints {
    Vec3d start, startHandle, endHandle, end;
};

// The plan length as the sum of N chords between N + 1 samples at
// t = i / (N - 1) (the last clamps to the end). 0 for a count outside 2..128.
double CurvePlanLength(const CurveControlPoints& curve, std::int32_t sampleCount);

// The sample tables of one call: M = 2N samples at t = k / (M - 1).
struct CurveSampleTables {
    std::int32_t count = 0; // M
    double spacing = 0.0;   // straight-part length per sample step
    Vec3d point[kCurveTableSize];
    Vec3d tangent[kCurveTableSize];
    Vec3d unit[kCurveTableSize];   // zero where the tangent vanishes
    Vec3d normal[kCurveTableSize]; // plan side of positive lateral offsets
    float height[kCurveTableSize]; // height above the start
};

// Fills points, tangents, unit tangents and normals for the part's sample
// count and nominal length; the heights are zero. False (tables untouched)
// for a count outside 2..128.
bool BuildCurveSampleTables(const CurveControlPoints& curve, std::int32_t sampleCount, double nominalLength,
                            CurveSampleTables& tables);
// Heights rising by `rise` in proportion to the plan arc length (single
// precision); all zero for no rise or a curve of no length.
void BuildCurveHeightProfile(CurveSampleTables& tables, float rise);

// A straight-part point (along, lateral) on the curve: plan x and z
// (object-local) and the interpolated height. Points beyond either end are
// extrapolated from the first or last segment.
struct CurveMappedPoint {
    double x = 0.0, z = 0.0;
    float height = 0.0f;
};
CurveMappedPoint MapOntoCurve(const CurveSampleTables& tables, double along, double lateral);

// Where a part joint goes at one end of the curve. `tangent` is the handle
// direction into the curve (start handle - start, end handle - end),
// `endPoint` the curve end turned by the rotation (zero for the start),
// (along, lateral) the joint's straight-part offset from that end.
// Position relative to the object, angle in degrees in [0, 360).
struct CurveJointPlace {
    Vec3d offset;
    float angle = 0.0f;
};
CurveJointPlace PlaceCurveJoint(bool atEnd, const Vec3d& tangent, const Vec3d& endPoint, double along, double lateral,
                                float rotationDegrees);
