// The plan curve of flexible objects: sampling, length, the mapping of the
// straight part onto the curve, joint placement, and CKZRData's curve
// members that rebuild an object's outline, joints, paths and bounds from
// its control points.
//
// Index
//   [SECTION] Sampling
//   [SECTION] Object: length and commit
//   [SECTION] Object: joints, paths, model points
//   [SECTION] Object: outline, bounds, handles
#include "layout/objects/track/flexible_curve.h"

#include <algorithm>
#include <cmath>

#include "core/image/line2d_mesh.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/plan/object_grid.h"
#include "layout/parts/parts.h"

namespace {

// The single-precision degree factor the joint placement uses.
constexpr float kCurveDegreeFactor = 0.017453292f;

// Reorders nothing: the arguments go in Bezier order (start, start handle, end handle, end), which
// differs from the slot order of curvePoints. The height is left at 0 because the tables carry it
// separately.
Vec3d CurvePointAt(const CurveControlPoints& c, double t)
{
    return Vec3d{CubicBezier(c.start.x, c.startHandle.x, c.endHandle.x, c.end.x, t), 0.0,
                 CubicBezier(c.start.z, c.startHandle.z, c.endHandle.z, c.end.z, t)};
}

double PlanDistance(const Vec3d& a, const Vec3d& b)
{
    const double dx = b.x - a.x, dz = b.z - a.z;
    return std::sqrt(dx * dx + dz * dz);
}

// Sample index and fraction of a straight-part coordinate; j stays within
// 0..M-2 so points beyond the ends extrapolate from the end segments.
void LocateSample(const CurveSampleTables& t, double along, std::int32_t& j, double& f)
{
    // Needs t.count of at least 2. With spacing 10 and 8 samples, along = 75 gives index 7.5,
    // which is capped to j = 6, and f becomes 1.5, half a step past the last sample. For along =
    // -5, j stays 0 and f is -0.5. A spacing of zero or less gives j = 0 and f = 0 instead of a
    // division by zero.
    const double e = t.spacing;
    const double index = e > 0.0 ? along / e : 0.0;
    j = 0;
    if (index > 0.0)
        j = static_cast<std::int32_t>(std::min(index, static_cast<double>(t.count - 2)));
    f = e > 0.0 ? (along - j * e) / e : 0.0;
}

} // namespace

// [SECTION] Sampling

double CurvePlanLength(const CurveControlPoints& curve, std::int32_t sampleCount)
{
    if (!IsCurveSampleCountValid(sampleCount))
        return 0.0;
    // With N = 5 the step is 0.25, so i = 4 already reaches the end and i = 5 (t = 1.25) adds a
    // chord of practically no length. With N = 2 the result is just the straight distance from
    // start to end.
    const double step = 1.0 / (sampleCount - 1);
    double length = 0.0;
    Vec3d previous = CurvePointAt(curve, 0.0);
    for (std::int32_t i = 1; i <= sampleCount; ++i) {
        const Vec3d next = CurvePointAt(curve, i * step); // the last clamps to the end
        length += PlanDistance(previous, next);
        previous = next;
    }
    return length;
}

bool BuildCurveSampleTables(const CurveControlPoints& curve, std::int32_t sampleCount, double nominalLength,
                            CurveSampleTables& t)
{
    if (!IsCurveSampleCountValid(sampleCount))
        return false;
    // The upper limit of 128 on the sample count keeps m within the 256 table slots, so none of
    // the loops below needs its own bounds check.
    const std::int32_t m = 2 * sampleCount;
    t.count = m;
    // Sample k stands for the straight-part coordinate k * spacing. With N = 4 and a nominal
    // length of 280, m is 8 and the spacing 40, so along = 120 falls on sample 3. The match is
    // uniform in the Bezier parameter, not in arc length, so equal straight steps can cover
    // unequal distances on the curve.
    t.spacing = nominalLength / (m - 1);
    for (std::int32_t k = 0; k < m; ++k) {
        t.point[k] = CurvePointAt(curve, static_cast<double>(k) / (m - 1));
        t.height[k] = 0.0f;
    }
    // A second pass is needed because an inner tangent is the difference of both neighbours, and
    // point[k + 1] must exist by then. The two ends have only one neighbour and take their
    // direction from the handles.
    for (std::int32_t k = 0; k < m; ++k) {
        Vec3d tangent;
        if (k == 0)
            tangent = curve.startHandle - curve.start;
        else if (k == m - 1)
            tangent = curve.end - curve.endHandle;
        else
            tangent = t.point[k + 1] - t.point[k - 1];
        tangent.y = 0.0;
        t.tangent[k] = tangent;
        const double length = std::sqrt(tangent.x * tangent.x + tangent.z * tangent.z);
        // A handle lying on its end point gives a zero tangent. The unit vector and the normal are
        // then zero too, so a lateral offset has no effect at that sample, but no division by zero
        // spreads through the tables.
        t.unit[k] = length > 0.0 ? Vec3d{tangent.x / length, 0.0, tangent.z / length} : Vec3d{};
        // Positive lateral offsets lie on the side the joints, the bent plan
        // outline and the bent model put them: +z of the straight part turned
        // with the curve, (-U.z, U.x). The other side would mirror offset
        // tracks against their own joints.
        t.normal[k] = Vec3d{-t.unit[k].z, 0.0, t.unit[k].x};
    }
    return true;
}

void BuildCurveHeightProfile(CurveSampleTables& t, float rise)
{
    // Uses the height slots as scratch space: first the running length, then the scaled height.
    // For running lengths 0, 30 and 100 and a rise of 20, the heights become 0, 6 and 20. The
    // points must be filled in before this is called.
    const std::int32_t m = t.count;
    for (std::int32_t k = 0; k < m; ++k)
        t.height[k] = 0.0f;
    if (rise == 0.0f || m < 2)
        return;
    // The running plan length goes into the height slots first.
    float run = 0.0f;
    for (std::int32_t k = 1; k < m; ++k) {
        run += static_cast<float>(PlanDistance(t.point[k - 1], t.point[k]));
        t.height[k] = run;
    }
    // A curve of no length gives no ramp (and no division by zero).
    if (!(run > 0.0f)) {
        // The negated test also catches a NaN length, and by then the slots may hold NaN, so they
        // are cleared again.
        for (std::int32_t k = 0; k < m; ++k)
            t.height[k] = 0.0f;
        return;
    }
    for (std::int32_t k = 0; k < m; ++k)
        t.height[k] = rise * t.height[k] / run;
}

CurveMappedPoint MapOntoCurve(const CurveSampleTables& t, double along, double lateral)
{
    // Blends the two samples around `along` and then steps sideways along the blended normal.
    // Between points (0, 0) and (10, 0) with normals (0, 1), f = 0.5 and lateral = 3 give x = 5, z
    // = 3. Tables with fewer than two samples give a zero point.
    CurveMappedPoint out;
    if (t.count < 2)
        return out;
    std::int32_t j = 0;
    double f = 0.0;
    LocateSample(t, along, j, f);
    const float ff = static_cast<float>(f);
    out.height = t.height[j] + (t.height[j + 1] - t.height[j]) * ff;
    const Vec3d& a = t.point[j];
    const Vec3d& b = t.point[j + 1];
    const Vec3d& na = t.normal[j];
    const Vec3d& nb = t.normal[j + 1];
    out.x = a.x + (b.x - a.x) * f + lateral * (na.x * (1.0 - f) + nb.x * f);
    out.z = a.z + (b.z - a.z) * f + lateral * (na.z * (1.0 - f) + nb.z * f);
    return out;
}

CurveJointPlace PlaceCurveJoint(bool atEnd, const Vec3d& tangent, const Vec3d& endPoint, double along, double lateral,
                                float rotationDegrees)
{
    // The tangent is object-local, so the rotation is added here, whereas endPoint arrives already
    // turned.
    const double theta = std::atan2(tangent.z, tangent.x) + rotationDegrees * kCurveDegreeFactor;
    const double c = std::cos(theta), s = std::sin(theta);
    CurveJointPlace place;
    if (!atEnd) {
        place.offset = Vec3d{along * c - lateral * s, 0.0, lateral * c + along * s};
    } else {
        // At the end the tangent points back into the curve, about 180 degrees from the straight
        // part's x axis. The lateral terms therefore change sign to keep the joint on its own
        // side: for an unrotated straight part, along = 0 and lateral = 3 give z = +3 at both
        // ends.
        place.offset = Vec3d{lateral * s + along * c + endPoint.x, 0.0, along * s - lateral * c + endPoint.z};
    }
    double degrees = theta * 180.0 / 3.14159265358979323846;
    // One correction each way is enough for a rotation in 0..360: a tangent at 120 degrees with a
    // rotation of 300 gives 420, folded to 60. On a straight part the start joint gets 0 and the
    // end joint 180, the opposite directions ConnectJoints looks for.
    if (degrees < 0.0)
        degrees += 360.0;
    if (degrees >= 360.0)
        degrees -= 360.0;
    place.angle = CKZRData::NormalizeAngle(static_cast<float>(degrees));
    return place;
}

// [SECTION] Object: length and commit

std::int32_t CKZRData::CurveSampleCount() const
{
    // The part's flexibleMarker doubles as its sample count. Returning 0 for a value out of range
    // makes the length 0, HasUsableCurve false and the table building fail.
    if (!part || !IsCurveSampleCountValid(part->flexibleMarker))
        return 0;
    return part->flexibleMarker;
}

CurveControlPoints CKZRData::GetCurveControlPoints() const
{
    CurveControlPoints c;
    c.start = curvePoints[kCurveStart];
    c.startHandle = curvePoints[kCurveStartHandle];
    c.endHandle = curvePoints[kCurveEndHandle];
    c.end = curvePoints[kCurveEnd];
    return c;
}

double CKZRData::CurveLength() const
{
    return CurvePlanLength(GetCurveControlPoints(), CurveSampleCount());
}

bool CKZRData::HasUsableCurve() const
{
    return isCurve && CurveSampleCount() > 0;
}

void CKZRData::CommitCurve()
{
    if (!HasUsableCurve())
        return;
    // The order matters: ConnectJoints searches around the stored joint positions and compares
    // their stored angles, so the joints have to be placed before it. The outline is bent before
    // the bounds are updated, since UpdateCurveBounds measures its vertices.
    BendCurveOutline();
    TransformJoints();
    TransformPaths();
    ConnectJoints(false);
    UpdateBounds();
}

// [SECTION] Object: joints, paths, model points

void CKZRData::PlaceFlexibleJoints()
{
    if (!part)
        return;
    const Vec3d endTurned = RotateY(curvePoints[kCurveEnd], rotation * kDegreesToRadians);
    // The smaller count guards both arrays, as the object's joint count and the part's may differ.
    const std::int32_t n = std::min(jointCount, part->jointCount);
    for (std::int32_t i = 0; i < n; ++i) {
        // Even joint indices belong to the start of the curve, odd ones to the end.
        const bool atEnd = (i % 2) == 1;
        const PartJoint& source = part->joints[i];
        const Vec3d tangent = atEnd ? curvePoints[kCurveEndHandle] - curvePoints[kCurveEnd]
                                    : curvePoints[kCurveStartHandle] - curvePoints[kCurveStart];
        const double along = atEnd ? source.x - part->nominalLength : source.x;
        // endTurned is passed for start joints as well; PlaceCurveJoint reads it only when atEnd
        // is set.
        const CurveJointPlace place = PlaceCurveJoint(atEnd, tangent, endTurned, along, source.z, rotation);
        JointRecord& joint = joints[i];
        joint.secondEnd = source.endFlag == 1 ? 1 : 0;
        joint.position.x = place.offset.x + position.x;
        joint.position.z = place.offset.z + position.z;
        joint.position.y = (atEnd && part->slopedFlag) ? secondHeight() : position.y;
        joint.angle = place.angle;
    }
    // Runs after the loop so that the grid sees the final positions of all the joints.
    if (CObjectGrid* grid = Grid())
        grid->Refresh(this);
}

void CKZRData::UpdateCurveViewPoints()
{
    const double radians = rotation * kDegreesToRadians;
    for (int k = 0; k < 4; ++k)
        curveHandles[k] = RotateY(curvePoints[k], radians);
}

void CKZRData::TransformCurvePaths()
{
    CurveSampleTables tables;
    if (!part || !BuildCurveSampleTables(GetCurveControlPoints(), CurveSampleCount(), part->nominalLength, tables))
        return;
    // The rise is relative to position.y, which is added back with `position` below. With the
    // start at 50 and the second height at 70, the last sample has height 20 and ends up at 70.
    BuildCurveHeightProfile(tables, static_cast<float>(secondHeight() - position.y));
    UpdateCurveViewPoints();
    const double radians = rotation * kDegreesToRadians;
    for (std::int32_t i = 0; i < pathCount; ++i) {
        if (static_cast<std::size_t>(i) >= part->GetPathPolylines().size())
            break;
        const std::vector<Vec3d>& polyline = part->GetPathPolylines()[static_cast<std::size_t>(i)].points;
        TrackPath& path = paths[i];
        // A negative pointCount is raised to 0 before the cast, since it would otherwise become a
        // huge unsigned number. The other two sizes keep reads and writes inside their vectors.
        const std::size_t n = std::min(
            {static_cast<std::size_t>(std::max(path.pointCount, 0)), polyline.size(), path.points.size()});
        for (std::size_t l = 0; l < n; ++l) {
            const Vec3d& p = polyline[l];
            const CurveMappedPoint mapped = MapOntoCurve(tables, p.x, p.z);
            const double y = static_cast<double>(mapped.height) + p.y;
            path.points[l] = RotateY(Vec3d{mapped.x, y, mapped.z}, radians) + position;
        }
    }
    UpdatePathValues();
}

void CKZRData::MapModelPoints(Vec3d* points, std::size_t count) const
{
    CurveSampleTables tables;
    // The nominal length is a divisor below, so it must be positive. On failure the points keep
    // their input values, which is why MapModelPoint copies `in` to `out` first.
    if (!part || !(part->nominalLength > 0.0f) ||
        !BuildCurveSampleTables(GetCurveControlPoints(), CurveSampleCount(), part->nominalLength, tables))
        return;
    // The model climbs linearly along the straight part, not by arc length.
    const double rise = secondHeight() - position.y;
    const double radians = rotation * kDegreesToRadians;
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3d in = points[i];
        // With a rise of 20 over a nominal length of 200, a point at x = 50 climbs 5 whatever the
        // shape of the curve. mapped.height is not used here.
        const double y = rise * in.x / part->nominalLength + in.y;
        const CurveMappedPoint mapped = MapOntoCurve(tables, in.x, in.z);
        points[i] = RotateY(Vec3d{mapped.x, y, mapped.z}, radians) + position;
    }
}

void CKZRData::MapModelPoint(Vec3d& out, const Vec3d& in) const
{
    out = in;
    MapModelPoints(&out, 1);
}

// [SECTION] Object: outline, bounds, handles

void CKZRData::BendCurveOutline()
{
    if (!curveOutline || !part || !part->outline)
        return;
    // Each bend starts from a fresh clone of the part's straight outline; bending the current one
    // again would add the new curve to the old.
    curveOutline = part->outline->Clone();
    auto flat = [](const Vec3d& p) { return Line2DCurvePoint{static_cast<float>(p.x), 0.0f, static_cast<float>(p.z)}; };
    const Line2DCurvePoint ends[2] = {flat(curvePoints[kCurveStart]), flat(curvePoints[kCurveEnd])};
    const Line2DCurvePoint controls[2] = {flat(curvePoints[kCurveStartHandle]), flat(curvePoints[kCurveEndHandle])};
    curveOutline->BendAlongCurve(ends, controls, part->nominalLength);
    curveOutline->Commit();
}

void CKZRData::UpdateCurveBounds()
{
    // Starting from zero keeps the object's own position inside the box, and without an outline
    // the box shrinks to that point. The results are relative to the position.
    float minX = 0.0f, minZ = 0.0f, maxX = 0.0f, maxZ = 0.0f;
    if (curveOutline) {
        const float r = rotation * kDegreesToRadians;
        const float c = std::cos(r), s = std::sin(r);
        const Line2DVertex* v = curveOutline->GetVertices();
        const int count = curveOutline->GetLineCount() * 2;
        for (int i = 0; i < count; ++i) {
            // A vertex's y holds plan z. At a rotation of 90 degrees the vertex (10, 2) turns to x
            // = -2, z = 10.
            const float x = v[i].x * c - v[i].y * s;
            const float z = v[i].y * c + v[i].x * s;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minZ = std::min(minZ, z);
            maxZ = std::max(maxZ, z);
        }
    }
    boundsMinX = minX;
    boundsMinZ = minZ;
    boundsMaxX = maxX;
    boundsMaxZ = maxZ;
}

void CKZRData::AddCurveHandleMarkers(CLine2DMesh& lines) const
{
    const Line2DColour white{1.0f, 1.0f, 1.0f, 1.0f};
    const Line2DColour green{0.0f, 1.0f, 0.0f, 1.0f};
    auto at = [&](int slot) {
        return Line2DPoint{static_cast<float>(curveHandles[slot].x), static_cast<float>(curveHandles[slot].z)};
    };
    // curveHandles must be current: the markers use its turned points directly and apply no
    // rotation here.
    lines.AddLine(at(kCurveStart), at(kCurveStartHandle), white, white);
    lines.AddLine(at(kCurveEnd), at(kCurveEndHandle), white, white);
    for (int slot = 0; slot < 4; ++slot) {
        const Line2DPoint p = at(slot);
        lines.AddRect({p.x - 3.0f, p.y - 3.0f}, {p.x + 3.0f, p.y + 3.0f}, green, green);
    }
}
