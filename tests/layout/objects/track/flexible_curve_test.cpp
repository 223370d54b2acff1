// The plan curve of flexible objects: length, sample tables, joints, paths,
// heights, model points, outline bounds, and the sample count limits.
#include "layout/objects/track/flexible_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/track/rail_flexible.h"
#include "rail_test_parts.h"
#include "support/object_test_document.h"
#include "support/track_layout.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The handle length of a cubic Bezier quarter circle.
constexpr double kQuarterCircleHandle = 0.5522847498;

// The start and its handle share z = 0 and the end shares x = radius with its handle, which fixes
// the tangents along +x and +z. For radius 500 the handle length is about 276.1, so the handles
// sit at (276.1, 0, 0) and (500, 0, 223.9).
CurveControlPoints QuarterCircle(double radius)
{
    // From the origin along +x, turning towards +z, ending at (r, r) along +z.
    const double h = kQuarterCircleHandle * radius;
    return CurveControlPoints{Vec3d{0, 0, 0}, Vec3d{h, 0, 0}, Vec3d{radius, 0, radius - h}, Vec3d{radius, 0, radius}};
}

// Takes the points in the object's local frame, before rotation and position apply. All four are
// written before the single commit, so joints, paths and outline are never rebuilt from a
// half-changed curve.
void SetCurve(CKZRData& object, const CurveControlPoints& c)
{
    object.curvePoints[kCurveStart] = c.start;
    object.curvePoints[kCurveEnd] = c.end;
    object.curvePoints[kCurveStartHandle] = c.startHandle;
    object.curvePoints[kCurveEndHandle] = c.endHandle;
    object.CommitCurve();
}

// Ignores y, so a height ramp does not count towards the distance.
double PlanDistance(const Vec3d& a, const Vec3d& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

class FlexibleCurveTest : public ::testing::Test {
protected:
    // The cast is unchecked, so the part must be a flexible one. The second height is set equal to
    // the start height, which makes the new curve level, and the commit comes last so that it sees
    // rotation, position and height together.
    CKZRRailFlexible* Make(CKZRParts* part, const Vec3d& at = {}, float rotation = 0.0f)
    {
        auto* object = static_cast<CKZRRailFlexible*>(doc.list.CreateObject(part, 0));
        object->rotation = rotation;
        object->SetPositionRaw(at);
        object->secondHeight() = at.y;
        object->CommitCurve();
        return object;
    }

    // GoogleTest builds a new fixture for each test, so objects and grid entries do not carry over
    // between tests.
    TestObjectDocument doc;
};

// [SECTION] Pure curve

TEST(FlexibleCurveMath, QuarterCircleLengthMatchesTheArcWithinATenthOfAPercent)
{
    const double radius = 500.0;
    // About 785.4 for radius 500, which makes the tolerance about 0.79; the coarsest count, 16,
    // has to meet it too.
    const double arc = kPi * radius / 2.0;
    for (std::int32_t n : {16, 32, 128}) {
        const double length = CurvePlanLength(QuarterCircle(radius), n);
        EXPECT_NEAR(length, arc, arc * 0.001) << "N = " << n;
    }
}

TEST(FlexibleCurveMath, SampleCountsOutsideTwoTo128AreRefused)
{
    const CurveControlPoints curve = QuarterCircle(100.0);
    CurveSampleTables tables;
    // 1 and 129 sit just outside the accepted range. The largest value would overflow a signed
    // 32-bit integer if it were doubled for the table size before being checked.
    for (std::int32_t n : {-5, 0, 1, 129, 1000, 0x7FFFFFFF}) {
        EXPECT_EQ(CurvePlanLength(curve, n), 0.0) << n;
        EXPECT_FALSE(BuildCurveSampleTables(curve, n, 100.0, tables)) << n;
    }
    for (std::int32_t n : {2, 128}) {
        EXPECT_GT(CurvePlanLength(curve, n), 0.0) << n;
        ASSERT_TRUE(BuildCurveSampleTables(curve, n, 100.0, tables)) << n;
        // The tables hold two entries for each requested sample: 4 for n = 2 and 256 for n = 128.
        EXPECT_EQ(tables.count, 2 * n);
    }
}

TEST(FlexibleCurveMath, HeightsFollowThePlanArcLengthAndAFlatCurveGivesNone)
{
    // With handles at a quarter and three quarters, equal parameter steps are not equal distances:
    // parameter 0.25 gives x of about 22.66, not 25. The height there must be about 2.27, a tenth
    // of x, which tells arc length from parameter.
    const CurveControlPoints straight{Vec3d{0, 0, 0}, Vec3d{25, 0, 0}, Vec3d{75, 0, 0}, Vec3d{100, 0, 0}};
    CurveSampleTables tables;
    ASSERT_TRUE(BuildCurveSampleTables(straight, 16, 100.0, tables));
    BuildCurveHeightProfile(tables, 10.0f);
    EXPECT_EQ(tables.height[0], 0.0f);
    EXPECT_NEAR(tables.height[tables.count - 1], 10.0f, 1e-5);
    for (std::int32_t k = 0; k < tables.count; ++k)
        EXPECT_NEAR(tables.height[k], tables.point[k].x / 10.0, 1e-4) << k;

    // All four points coincide, so the plan length is zero. Building the tables still succeeds,
    // and a height taken as a share of that length must come out as 0 and not as the NaN of 0 / 0.
    const CurveControlPoints point{};
    ASSERT_TRUE(BuildCurveSampleTables(point, 16, 100.0, tables));
    BuildCurveHeightProfile(tables, 10.0f);
    for (std::int32_t k = 0; k < tables.count; ++k)
        EXPECT_EQ(tables.height[k], 0.0f) << k;
}

// [SECTION] Objects

TEST_F(FlexibleCurveTest, NewObjectIsStraightWithHandlesAtAQuarter)
{
    CKZRParts* part = doc.AddPart(rail_test::FlexiblePart(10, 280.0f));
    CKZRRailFlexible* object = Make(part);
    EXPECT_EQ(object->typeCode, kTypeRailFlexible);
    // The expected suffix is one character computed from the id, so this holds only for ids 0 to
    // 9.
    EXPECT_EQ(object->name, u"FLEXIBLE_" + std::u16string(1, u'0' + static_cast<char16_t>(object->id)));
    EXPECT_EQ(object->isCurve, 1);
    EXPECT_EQ(object->curvePoints[kCurveEnd].x, 280.0);
    EXPECT_EQ(object->curvePoints[kCurveStartHandle].x, 70.0);
    EXPECT_EQ(object->curvePoints[kCurveEndHandle].x, 210.0);
    EXPECT_NEAR(object->CurveLength(), 280.0, 1e-9);
}

TEST_F(FlexibleCurveTest, StraightCurveJointsPathsAndBounds)
{
    const float length = 400.0f;
    CKZRParts* part = doc.AddPart(rail_test::FlexiblePart(10, length));
    CKZRRailFlexible* object = Make(part);

    ASSERT_EQ(object->jointCount, 2);
    EXPECT_NEAR(object->joints[0].position.x, 0.0, 1e-9);
    EXPECT_NEAR(object->joints[1].position.x, length, 1e-6);
    EXPECT_NEAR(object->joints[1].position.z, 0.0, 1e-6);
    EXPECT_NEAR(object->joints[0].angle, 0.0f, 1e-4);
    // Joint angles point into the track: 0 at the start looks along +x, and 180 at the end looks
    // back along -x.
    EXPECT_NEAR(object->joints[1].angle, 180.0f, 1e-4);

    // Polyline points at 0, L/2 and L keep their place; in between they
    // follow the curve parameter, not the arc length.
    const TrackPath& path = object->paths[0];
    const std::vector<Vec3d>& polyline = part->GetPathPolylines()[0].points;
    // Path points are compared with polyline points by index, so a size mismatch has to stop the
    // test here.
    ASSERT_EQ(polyline.size(), path.points.size());
    for (std::size_t l = 0; l < polyline.size(); ++l) {
        const double x = polyline[l].x;
        if (x == 0.0 || x == length / 2.0 || x == length) {
            EXPECT_NEAR(path.points[l].x, x, 1e-6) << l;
        }
        if (x == length / 4.0) {
            // At parameter 0.25 the curve has covered 0.2266 of its length, so the point at 100
            // moves to about 90.6. By symmetry the midpoint stays where it is.
            EXPECT_NEAR(path.points[l].x, 0.227 * length, 0.002 * length) << l;
        }
    }

    // The outline lies at x >= 0: the bounds still hold the origin.
    EXPECT_EQ(object->boundsMinX, 0.0f);
    EXPECT_NEAR(object->boundsMaxX, length, 1e-3);
    EXPECT_NEAR(object->boundsMinZ, -12.0f, 1e-3);
    EXPECT_NEAR(object->boundsMaxZ, 12.0f, 1e-3);
}

TEST_F(FlexibleCurveTest, HeightRampOnPathsAndModelPoints)
{
    const float length = 400.0f;
    CKZRParts* part = doc.AddPart(rail_test::FlexiblePart(10, length));
    CKZRRailFlexible* object = Make(part);
    // The object starts at height 0, so this makes a climb of 10 over the whole length. It reaches
    // the paths through the commit that follows.
    object->secondHeight() = 10.0;
    object->CommitCurve();
    const TrackPath& path = object->paths[0];
    const std::vector<Vec3d>& polyline = part->GetPathPolylines()[0].points;
    // Guards against an empty pass: without it the test would succeed even if no polyline point
    // lay exactly at half the length.
    bool checked = false;
    for (std::size_t l = 0; l < polyline.size(); ++l) {
        if (polyline[l].x == length / 2.0) {
            EXPECT_NEAR(path.points[l].y, polyline[l].y + 5.0, 1e-4);
            checked = true;
        }
    }
    EXPECT_TRUE(checked);
    // The ramp is added to the polyline's own height and does not replace it.
    EXPECT_NEAR(path.points.back().y, polyline.back().y + 10.0, 1e-4);
    Vec3d model;
    // Half the length gives half the climb, 5. The object stands unrotated at the origin, so local
    // and world results agree here.
    object->MapModelPoint(model, Vec3d{length / 2.0, 0.0, 0.0});
    EXPECT_NEAR(model.y, 5.0, 1e-9);
    EXPECT_NEAR(model.x, length / 2.0, 1e-6);
}

TEST_F(FlexibleCurveTest, PointsBeyondTheNominalLengthExtrapolateFromTheLastSegment)
{
    CKZRParts* part = doc.AddPart(rail_test::FlexiblePart(10, 400.0f));
    CKZRRailFlexible* object = Make(part);
    Vec3d beyond, end;
    object->MapModelPoint(end, Vec3d{400.0, 0.0, 0.0});
    object->MapModelPoint(beyond, Vec3d{440.0, 0.0, 0.0});
    // A mapping that stopped at the curve's end would return the same x for both points. The
    // margin rules that out without fixing how far 40 extra units of model length reach.
    EXPECT_GT(beyond.x, end.x + 1.0);
    EXPECT_NEAR(beyond.z, 0.0, 1e-9);
}

// Lateral offsets lie on the same side for the joints, the paths and the
// outline, so an offset track's paths end at its own joints.
TEST_F(FlexibleCurveTest, OffsetTrackOnAQuarterCircleEndsAtItsJointsOnTheInnerSide)
{
    const double radius = 500.0;
    const float lateral = 20.0f;
    // The nominal length 785 is close to the bent length of about 785.4, so the part is hardly
    // stretched by the quarter circle.
    CKZRParts* part = doc.AddPart(rail_test::FlexiblePart(10, 785.0f, 64, 50.0f, 2000.0f, lateral));
    for (float rotation : {0.0f, 30.0f, 250.0f}) {
        // Objects from earlier rotations stay in the document at the same position; the checks
        // read only the one made in this pass.
        CKZRRailFlexible* object = Make(part, Vec3d{1000.0, 0.0, 2000.0}, rotation);
        SetCurve(*object, QuarterCircle(radius));
        const TrackPath& path = object->paths[0];
        EXPECT_LT(PlanDistance(path.points.front(), object->joints[0].position), 0.01) << rotation;
        EXPECT_LT(PlanDistance(path.points.back(), object->joints[1].position), 0.01) << rotation;
        // The turn's centre is at local (0, r): +z offsets lie inside.
        const Vec3d centre = RotateY(Vec3d{0, 0, radius}, rotation * kDegreesToRadians) + object->position;
        const Vec3d& middle = path.points[path.points.size() / 2];
        // Path points are in world coordinates, so the centre was rotated and moved first. The
        // expected distance is 500 - 20 = 480.
        EXPECT_NEAR(PlanDistance(middle, centre), radius - lateral, 1.0) << rotation;
        // The outline runs between r - 32 and r - 8 from the centre.
        const Line2DVertex* v = object->curveOutline->GetVertices();
        const double angle = rotation * kDegreesToRadians;
        // Each line has two vertices. They are stored in local plan coordinates with z in the y
        // member, hence the rotation and offset before measuring.
        for (int i = 0; i < object->curveOutline->GetLineCount() * 2; ++i) {
            const Vec3d p = RotateY(Vec3d{v[i].x, 0, v[i].y}, angle) + object->position;
            const double d = PlanDistance(p, centre);
            // The outline is 12 wide on each side of the track, and 1 more is allowed for
            // flattening the arc: distances must lie between 467 and 493.
            EXPECT_GT(d, radius - lateral - 12.0 - 1.0) << i;
            EXPECT_LT(d, radius - lateral + 12.0 + 1.0) << i;
        }
    }
}

TEST_F(FlexibleCurveTest, BentCurveJoinsTheNeighboursAtBothEnds)
{
    const double radius = 500.0;
    CKZRParts* flex = doc.AddPart(rail_test::FlexiblePart(10, 785.0f, 64));
    CKZRParts* straight = doc.AddPart(rail_test::StraightPart(11, 100.0f));
    CKZRData* before = doc.list.CreateObject(straight, 0);
    // The straight piece is 100 long, so its second joint lands on the origin, where the curve
    // will start.
    kzr_test::PlaceObject(*before, Vec3d{-100.0, 0.0, 0.0}, 0.0f);
    CKZRData* after = doc.list.CreateObject(straight, 0);
    // Rotated by 90 it runs along +z, continuing the direction in which the quarter circle ends.
    kzr_test::PlaceObject(*after, Vec3d{radius, 0.0, radius}, 90.0f);

    // The new object is still straight and ends near (785, 0, 0), away from the second neighbour.
    // Only the commit inside SetCurve brings its end to (500, 0, 500), so that link depends on
    // joints being matched again.
    CKZRRailFlexible* curve = Make(flex);
    SetCurve(*curve, QuarterCircle(radius));
    EXPECT_NEAR(curve->CurveLength(), kPi * radius / 2.0, kPi * radius / 2.0 * 0.001);
    // The curve leaves along +z, which is 90, and the end joint looks back into the track, so 90 +
    // 180 = 270.
    EXPECT_NEAR(curve->joints[1].angle, 270.0f, 1e-3);
    EXPECT_EQ(curve->joints[0].linkedObject, before);
    EXPECT_EQ(curve->joints[1].linkedObject, after);
    EXPECT_EQ(before->joints[1].linkedObject, curve);
    EXPECT_EQ(after->joints[0].linkedObject, curve);
    // The grid finds the bent piece where it now lies.
    ObjectHitList hits;
    // The point halfway round the arc, about (353.6, 0, 146.4), which is far from the straight
    // shape the object had at first.
    doc.grid.CollectAtPoint(Vec3d{radius * std::sin(kPi / 4), 0, radius - radius * std::cos(kPi / 4)}, hits);
    bool found = false;
    for (std::size_t i = 0; i < hits.GetCount(); ++i)
        found = found || hits.GetObject(i) == curve;
    EXPECT_TRUE(found);
}

// The grid files curves by the cells their joints lie in: a joint query
// finds a curve's end where it lies now, not where it was, and nothing once
// the curve is gone.
TEST_F(FlexibleCurveTest, JointQueriesFindACurveEndWhereItIsNow)
{
    CKZRParts* part = doc.AddPart(rail_test::FlexiblePart(10, 785.0f, 64));
    CKZRRailFlexible* curve = Make(part, Vec3d{1000, 0, 1000});
    std::vector<JointCandidate> found;
    auto endFoundAt = [&](const Vec3d& p) {
        // The result is tested first, so found[0] is read only after a successful query. The
        // curve's end must also be the first candidate, not just one of several.
        return doc.grid.CollectFreeJointsNear(false, 7.0, nullptr, p, found) && found[0].object == curve &&
               found[0].joint == 1;
    };
    EXPECT_TRUE(endFoundAt(Vec3d{1785, 0, 1000}));
    SetCurve(*curve, QuarterCircle(500.0));
    // The end was at 1000 + 785 = 1785 before bending; a stale grid entry would still be found
    // here.
    EXPECT_FALSE(endFoundAt(Vec3d{1785, 0, 1000}));
    EXPECT_TRUE(endFoundAt(Vec3d{1500, 0, 1500}));
    // Far outside the grid's area too.
    curve->SetPositionRaw(Vec3d{-30000, 0, 9000});
    curve->CommitCurve();
    // The local end (500, 0, 500) added to the new position gives (-29500, 0, 9500).
    EXPECT_TRUE(endFoundAt(Vec3d{-29500, 0, 9500}));
    doc.list.DeleteObject(curve);
    // Asks the grid directly because no joint at all may remain here, whereas endFoundAt would
    // also be false if another object's joint came first. The deleted curve is not dereferenced
    // again.
    EXPECT_FALSE(doc.grid.CollectFreeJointsNear(false, 7.0, nullptr, Vec3d{-29500, 0, 9500}, found));
}

TEST_F(FlexibleCurveTest, PartWithABadSampleCountKeepsItsStraightShape)
{
    for (std::uint32_t samples : {1u, 129u, 4000u}) {
        // Adding the sample count gives each part a different first argument: 21, 149 and 4020.
        CKZRParts* part = doc.AddPart(rail_test::FlexiblePart(20 + samples, 300.0f, samples));
        CKZRRailFlexible* object = Make(part);
        EXPECT_FALSE(object->HasUsableCurve()) << samples;
        EXPECT_EQ(object->CurveLength(), 0.0);
        // Placed as the straight part; edits are refused.
        EXPECT_NEAR(object->joints[1].position.x, 300.0, 1e-6) << samples;
        // If this edit were applied, the end joint would move to x = 10, so an unchanged 300 shows
        // that it was refused.
        object->MoveHandle(kCurveEnd, Vec3d{10, 0, 10}, false, true);
        EXPECT_NEAR(object->joints[1].position.x, 300.0, 1e-6) << samples;
    }
}

} // namespace
