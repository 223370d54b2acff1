// Walking track positions along the paths of joined rails: a loop of curves
// and straights, points by their route, turntables by their bridge, open
// ends, reversal, and the nearest-path lookups.
#include <gtest/gtest.h>

#include <cmath>

#include "layout/objects/object_test_document.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_turntable.h"
#include "layout/objects/track/track_position.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

using kzr_test::JointAt;
using kzr_test::PlaceAtJoint;
using kzr_test::PlaceObject;

// Equal coordinates give exactly 0.0, so the tests below can compare the result with EXPECT_EQ
// against 0.0 to demand identical points and use a tolerance only where rounding is expected.
double Distance(const Vec3d& a, const Vec3d& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Holds one part of each rail kind, read once in the constructor, so that a test can place the
// same part as often as it needs. The pointers are set only after the base document exists, and
// the layer is added last.
class TrackDocument : public TestTreeDocument {
public:
    TrackDocument() : TestTreeDocument(20000, 20000)
    {
        straight = AddPart(kzr_test::ReadFixturePart(kzr_fixture::StraightRail(100)));
        curve = AddPart(kzr_test::ReadFixturePart(kzr_fixture::CurvedRail(101)));
        point = AddPart(kzr_test::ReadFixturePart(kzr_fixture::PointRail(102)));
        turntable = AddPart(kzr_test::ReadFixturePart(kzr_fixture::TurntableRail(103)));
        AddLayer(1);
    }
    // Places pieces one after the other, each entering at joint 0.
    std::vector<CKZRData*> Chain(const Vec3d& start, float angle, const std::vector<CKZRParts*>& parts)
    {
        std::vector<CKZRData*> pieces;
        // The first piece has no predecessor, so its joint place is made up here, turned 180
        // degrees from the run's angle. Later pieces take theirs from joint 1 of the piece before.
        kzr_test::JointPlace at{start, CKZRData::NormalizeAngle(angle + 180.0f)};
        for (CKZRParts* part : parts) {
            CKZRData* piece = Make(part);
            PlaceAtJoint(*piece, 0, at);
            at = JointAt(*piece, 1);
            pieces.push_back(piece);
        }
        // Linking waits until all pieces stand at their final places. In a closed loop the last
        // piece must find the first one at its joint 1, which a link made while placing could not
        // rely on.
        for (CKZRData* piece : pieces)
            piece->ConnectJoints(false);
        return pieces;
    }
    CKZRParts* straight = nullptr;
    CKZRParts* curve = nullptr;
    CKZRParts* point = nullptr;
    CKZRParts* turntable = nullptr;
};

// A racetrack: two half circles of 12 curves and two runs of 4 straights.
std::vector<CKZRParts*> Racetrack(const TrackDocument& doc)
{
    std::vector<CKZRParts*> parts;
    // Each side adds 4 straights, then 12 curves of 15 degrees (180 / 12), which makes 32 pieces.
    // Both sides must stay equal, or the last joint no longer meets the first and the loop stays
    // open.
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 4; ++i)
            parts.push_back(doc.straight);
        for (int i = 0; i < 12; ++i)
            parts.push_back(doc.curve);
    }
    return parts;
}

TEST(TrackPosition, LoopWalkedForwardAndBackReturnsToItsStart)
{
    TrackDocument doc;
    const std::vector<CKZRData*> loop = doc.Chain(Vec3d{5000, 0, 5000}, 0, Racetrack(doc));
    // An assertion, because the lap walks below need the closed loop: on an open run they would
    // stop short at the last joint.
    ASSERT_EQ(loop.back()->joints[1].linkedObject, loop.front()) << "the loop closes";

    TrackPosition pos;
    loop.front()->InitTrackPosition(pos, 0, 1);
    const Vec3d start = pos.point;
    // The length the walk measures: segment by segment along the loop; at
    // a joint it goes on from where the last segment ended.
    double lap = 0.0;
    // Index 16 is the last point of a curve's path. Starting the sum there, and skipping point 0
    // of each piece, counts any tiny gap between two joined pieces as part of the next piece's
    // first segment, the closing joint included.
    Vec3d at = loop.back()->paths[0].points[16];
    for (CKZRData* piece : loop) {
        const TrackPath& path = piece->paths[0];
        for (int l = 1; l < path.pointCount; ++l) {
            lap += Distance(path.points[l], at);
            at = path.points[l];
        }
    }
    // The straights give 2 * 4 * 124 = 992 and the two half circles of radius 541 about 3399,
    // together about 4391. The chords of the paths are shorter than the arc, hence a tolerance.
    EXPECT_NEAR(lap, 2 * 4 * 124 + 2 * 3.14159265 * 541, 5.0);

    TrackPosition walker = pos;
    for (int i = 0; i < 3; ++i) {
        // The walk must answer the full lap here. A shorter answer would mean it met an open end
        // at one of the joints.
        EXPECT_DOUBLE_EQ(MoveTrackPosition(lap, walker, nullptr), lap);
        EXPECT_LT(Distance(walker.point, start), 1e-6 * lap);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(MoveTrackPosition(-lap, walker, nullptr), lap);
    EXPECT_LT(Distance(walker.point, start), 1e-6 * lap);

    // Small steps forward, the same steps back: the same point.
    walker = pos;
    // 700 steps of 10 cover 7000 units, more than one lap of about 4391, so the small steps also
    // cross the closing joint. The allowed error is scaled to that length: 0.007.
    for (int i = 0; i < 700; ++i)
        MoveTrackPosition(10.0, walker, nullptr);
    for (int i = 0; i < 700; ++i)
        MoveTrackPosition(-10.0, walker, nullptr);
    EXPECT_LT(Distance(walker.point, start), 1e-6 * 7000);
}

TEST(TrackPosition, WalkStopsAtAnOpenEndAndReportsTheDistanceShort)
{
    TrackDocument doc;
    const std::vector<CKZRData*> run = doc.Chain(Vec3d{1000, 0, 1000}, 0, {doc.straight, doc.curve});
    TrackPosition pos;
    run[0]->InitTrackPosition(pos, 0, 1);
    MoveTrackPosition(30.0, pos, nullptr);
    // The straight is 124 long, of which 30 are already walked. A curve of 15 degrees at radius
    // 541 has an arc of about 141.6, so some 235.6 remain of the 1000 asked for.
    const double left = 124.0 - 30.0 + 141.6; // the curve's polyline is a little shorter than its arc
    const double walked = MoveTrackPosition(1000.0, pos, nullptr);
    EXPECT_NEAR(walked, left, 0.2);
    EXPECT_EQ(pos.atEnd, 1);
    EXPECT_EQ(pos.object, run[1]);
    // Exactly zero: at an open end the position must be the path's last point itself, not a point
    // computed close to it.
    EXPECT_EQ(Distance(pos.point, run[1]->paths[0].points[16]), 0.0);
    EXPECT_EQ(Distance(pos.movedTo, pos.point), 0.0);
    // The exact distance: moving back by it ends where the walk began.
    TrackPosition back = pos;
    // The walk back covers about 235.6 from the curve's end, crosses the joint and must stop 30
    // from the straight's first point, where the long walk started. This fails if the reported
    // distance is rounded or estimated.
    MoveTrackPosition(-walked, back, nullptr);
    EXPECT_NEAR(Distance(back.point, run[0]->paths[0].points[0]), 30.0, 1e-9);

    // Backwards into the open start: less than asked, flags cleared.
    TrackPosition reverse;
    run[0]->InitTrackPosition(reverse, 0, 1);
    MoveTrackPosition(20.0, reverse, nullptr);
    // Only 20 units lie behind the position, so 20 of the 50 are answered. Unlike the forward
    // walk, this one leaves atEnd at 0, so a caller walking backward learns of the open start from
    // the distance alone.
    EXPECT_NEAR(MoveTrackPosition(-50.0, reverse, nullptr), 20.0, 1e-9);
    EXPECT_EQ(reverse.atEnd, 0);
    EXPECT_LT(Distance(reverse.point, run[0]->paths[0].points[0]), 1e-9);
}

TEST(TrackPosition, PositionWithoutObjectStaysAndAnswersTheDistanceAsked)
{
    for (const double distance : {25.0, -25.0}) {
        TrackPosition pos;
        pos.point = Vec3d{5, 0, 7};
        // Nothing moves, yet the answer is the size of the distance asked, 25 for both signs. A
        // caller that compares distances alone takes this for a complete walk and has to look at
        // atEnd or object as well.
        EXPECT_DOUBLE_EQ(MoveTrackPosition(distance, pos, nullptr), 25.0) << distance;
        EXPECT_EQ(pos.atEnd, 1);
        EXPECT_EQ(pos.object, nullptr);
        EXPECT_EQ(Distance(pos.point, Vec3d{5, 0, 7}), 0.0);
    }
}

TEST(TrackPosition, ReversingTwiceGivesThePositionBack)
{
    TrackDocument doc;
    const std::vector<CKZRData*> run = doc.Chain(Vec3d{1000, 0, 1000}, 30, {doc.curve, doc.straight});
    TrackPosition pos;
    run[0]->InitTrackPosition(pos, 0, 1);
    // 57.3 is less than the curve's length of about 141.6, so the position lies within the first
    // piece and not on a joint, and both ends of its segment differ from the point.
    MoveTrackPosition(57.3, pos, nullptr);
    TrackPosition once, twice;
    ReverseTrackPosition(once, pos);
    ReverseTrackPosition(twice, once);
    // One reversal flips the direction and makes the old exit joint the entry. The second must
    // restore each compared field exactly, which rules out recomputing the values with rounding.
    EXPECT_EQ(once.direction, -1);
    EXPECT_EQ(once.entryJoint, pos.exitJoint);
    EXPECT_EQ(twice.object, pos.object);
    EXPECT_EQ(twice.direction, pos.direction);
    EXPECT_EQ(twice.entryJoint, pos.entryJoint);
    EXPECT_EQ(twice.segment, pos.segment);
    EXPECT_EQ(Distance(twice.segStart, pos.segStart), 0.0);
    EXPECT_EQ(Distance(twice.segEnd, pos.segEnd), 0.0);
    EXPECT_EQ(Distance(twice.segDir, pos.segDir), 0.0);
    EXPECT_EQ(Distance(twice.point, pos.point), 0.0);
    EXPECT_EQ(twice.startValue, pos.startValue);
    EXPECT_EQ(twice.endValue, pos.endValue);
}

// Straight S0 into a point's common joint; S1 beyond joint 1, S2 beyond
// joint 2.
struct PointLayout {
    CKZRData* s0 = nullptr;
    CKZRData* point = nullptr;
    CKZRData* s1 = nullptr;
    CKZRData* s2 = nullptr;
};

// Each piece is placed from a joint of one already standing, so the order S0, point, S1, S2
// matters. S1 and S2 both touch the point with their joint 0, so a walk in direction -1 on either
// of them heads for the point.
PointLayout MakePointLayout(TrackDocument& doc)
{
    PointLayout l;
    l.s0 = doc.Make(doc.straight);
    l.point = doc.Make(doc.point);
    l.s1 = doc.Make(doc.straight);
    l.s2 = doc.Make(doc.straight);
    PlaceObject(*l.s0, Vec3d{1000, 0, 1000}, 0);
    PlaceAtJoint(*l.point, 0, JointAt(*l.s0, 1));
    PlaceAtJoint(*l.s1, 0, JointAt(*l.point, 1));
    PlaceAtJoint(*l.s2, 0, JointAt(*l.point, 2));
    for (CKZRData* o : {l.s0, l.point, l.s1, l.s2})
        o->ConnectJoints(false);
    return l;
}

TEST(TrackPosition, PointSendsTheWalkDownItsSetRoute)
{
    TrackDocument doc;
    PointLayout l = MakePointLayout(doc);
    ASSERT_EQ(l.point->typeCode, kTypeRailPoint);
    ASSERT_EQ(l.point->pathCount, 2);
    ASSERT_EQ(l.point->joints[2].linkedObject, l.s2);
    // Setting 0 leads through joint 1 to S1 and setting 1 through joint 2 to S2. The 5000 asked
    // for is more than the layout holds, so the walk ends at the far end of the branch taken.
    for (int route = 0; route < 2; ++route) {
        SCOPED_TRACE(route);
        l.point->routeSetting = route;
        TrackPosition pos;
        l.s0->InitTrackPosition(pos, 0, 1);
        MoveTrackPosition(5000.0, pos, nullptr);
        EXPECT_EQ(pos.atEnd, 1);
        EXPECT_EQ(pos.object, route == 0 ? l.s1 : l.s2);
    }

    // Trailing in from the branch that is not set: the walk ends at the joint.
    l.point->routeSetting = 0;
    TrackPosition pos;
    // Direction -1 on S2 starts at its joint 0, right at the point. With the other branch set
    // nothing can be walked, so the distance is 0 and the object stays S2.
    l.s2->InitTrackPosition(pos, 0, -1);
    const double walked = MoveTrackPosition(5000.0, pos, nullptr);
    EXPECT_EQ(pos.atEnd, 1);
    EXPECT_EQ(pos.object, l.s2);
    EXPECT_NEAR(walked, 0.0, 1e-9);
    // With the branch set, the same start passes through the point and reaches the open end of S0.
    l.point->routeSetting = 1;
    l.s2->InitTrackPosition(pos, 0, -1);
    MoveTrackPosition(5000.0, pos, nullptr);
    EXPECT_EQ(pos.object, l.s0);

    // Asked to stop in front of points, the walk names the point.
    CKZRData* stop = nullptr;
    l.s0->InitTrackPosition(pos, 0, 1);
    // Given a place for the answer, the walk halts at the end of S0 after its 124 units and leaves
    // the point in stop. The walks above pass nullptr and go through.
    EXPECT_NEAR(MoveTrackPosition(5000.0, pos, &stop), 124.0, 1e-6);
    EXPECT_EQ(stop, l.point);
}

TEST(TrackPosition, PointFollowsItsInitialBranchAndTheOtherAfterSwitching)
{
    TrackDocument doc;
    PointLayout l = MakePointLayout(doc);
    auto* point = dynamic_cast<CKZRRailPoint*>(l.point);
    ASSERT_NE(point, nullptr);
    struct Case {
        // Edit 301 leads the walk to S2 and 300 to S1. Returning to 301 covers switching both
        // ways, whatever the point started with.
        int editType;
        CKZRData* reached;
    } cases[] = {{301, l.s2}, {300, l.s1}, {301, l.s2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editType);
        EXPECT_TRUE(point->SetEditParam(c.editType, nullptr));
        TrackPosition pos;
        l.s0->InitTrackPosition(pos, 0, 1);
        MoveTrackPosition(5000.0, pos, nullptr);
        EXPECT_EQ(pos.atEnd, 1);
        EXPECT_EQ(pos.object, c.reached);
    }
}

TEST(TrackPosition, TurntableIsEnteredOnlyThroughTheJointsItsBridgeServes)
{
    TrackDocument doc;
    CKZRData* lead = doc.Make(doc.straight);
    auto* table = dynamic_cast<CKZRRailTurntable*>(doc.Make(doc.turntable));
    ASSERT_NE(table, nullptr);
    PlaceObject(*lead, Vec3d{1000, 0, 1000}, 0);
    PlaceAtJoint(*table, 0, JointAt(*lead, 1));
    lead->ConnectJoints(false);
    ASSERT_EQ(lead->joints[1].linkedObject, table);

    // Stops 0 and 12 both open the table to joint 0, where the lead is attached, and stop 1 does
    // not. With turnDirection 1 the joint is closed even at stop 0.
    struct {
        std::int32_t stop, direction;
        bool enters;
    } cases[] = {{0, 0, true}, {12, 0, true}, {1, 0, false}, {0, 1, false}};
    for (const auto& c : cases) {
        table->routeSetting = c.stop;
        table->turnDirection = c.direction;
        TrackPosition pos;
        lead->InitTrackPosition(pos, 0, 1);
        MoveTrackPosition(1000.0, pos, nullptr);
        // The walk ends with atEnd set whether or not it enters, so only the object tells the
        // cases apart.
        EXPECT_EQ(pos.atEnd, 1);
        // The bridge's path is its last: the walk never leaves it.
        EXPECT_EQ(pos.object, c.enters ? static_cast<CKZRData*>(table) : lead);
    }
}

TEST(TrackPosition, NearestPathLookups)
{
    TrackDocument doc;
    PointLayout l = MakePointLayout(doc);
    // The straight answers path 0 for a place thousands of units away despite the limit of 1.0, so
    // an answer of 0 does not prove that the place is near.
    EXPECT_EQ(l.s0->FindNearestPath(Vec3d{-9999, 0, -9999}, 1.0), 0);
    const Vec3d onBranch = l.point->paths[1].points[12] + Vec3d{0, 0, 0.5};
    // Half a unit beside the branch is within 2.0 and gives path 1. Moved 30 further it is out of
    // reach of both paths, and the point answers -1.
    EXPECT_EQ(l.point->FindNearestPath(onBranch, 2.0), 1);
    EXPECT_EQ(l.point->FindNearestPath(onBranch + Vec3d{0, 0, 30}, 2.0), -1);
    std::vector<TrackPathNear> near;
    // The place is 40 above the track and still counts as near, so height plays no part. So close
    // to the common joint both paths lie within 1.0, hence 2.
    EXPECT_EQ(l.point->FindPathsNear(l.point->paths[0].points[2] + Vec3d{0, 40, 0.2}, 1.0, near), 2);
    // Beside the common joint, outside both paths' x and z ranges.
    EXPECT_EQ(l.point->FindPathsNear(l.point->joints[0].position + Vec3d{-1, 0, 0}, 5.0, near), 0);
}

} // namespace
