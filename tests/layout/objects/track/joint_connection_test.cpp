// Joints of layout objects: track geometry from the part, joining facing
// joints within 7 mm through the object grid, freeing, restoring stored
// joins, and the fit that closes a small gap to the neighbour.
#include <gtest/gtest.h>

#include <cmath>

#include "layout/objects/base/plan/object_grid.h"
#include "layout/objects/object_test_document.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

using kzr_test::JointAt;
using kzr_test::PlaceAtJoint;
using kzr_test::PlaceObject;

// The two fit getters hand back plain fields, so a test sets fitTargets and fitDistance on the
// document before it builds geometry. Both start at 0, and with no target bit set a gap is left as
// it is, which keeps the fit out of the tests that measure exact places.
class JointDocument : public TestTreeDocument {
public:
    JointDocument()
    {
        straight = AddPart(kzr_test::ReadFixturePart(kzr_fixture::StraightRail(100)));
        curve = AddPart(kzr_test::ReadFixturePart(kzr_fixture::CurvedRail(101)));
        layer = AddLayer(1);
    }
    std::int32_t GetAutoFitTargets() const override { return fitTargets; }
    double GetAutoFitDistance() const override { return fitDistance; }

    CKZRParts* straight = nullptr;
    CKZRParts* curve = nullptr;
    CTreeContent* layer = nullptr;
    // Bit mask of the part categories that may be fitted. In the fit test bit 0x1 covers the
    // straight with category code 0, and bit 0x2 covers category 781.
    std::int32_t fitTargets = 0;
    // Longest gap in mm that the fit still closes. Set to 3.0 it accepts 2.0 and refuses 3.5.
    double fitDistance = 0.0;
};

// A join is stored on both objects, each side with a pointer, a joint index and an id. All six
// values must agree, so a join written on one side alone, or one with a stale id, does not count.
bool Joined(const CKZRData& a, int ja, const CKZRData& b, int jb)
{
    return a.joints[ja].linkedObject == &b && a.joints[ja].linkedJoint == jb &&
           a.joints[ja].linkedId == static_cast<std::int32_t>(b.id) && b.joints[jb].linkedObject == &a &&
           b.joints[jb].linkedJoint == ja && b.joints[jb].linkedId == static_cast<std::int32_t>(a.id);
}

// Looks at one side only, so a test that expects a broken join has to ask both partners. The index
// alone proves nothing, because 0 is also the valid index of a partner's first joint; the id and
// the pointer must be clear too.
bool Free(const CKZRData& a, int j)
{
    return a.joints[j].linkedId == 0 && a.joints[j].linkedJoint == 0 && a.joints[j].linkedObject == nullptr;
}

TEST(TrackGeometry, RailGetsPathsWithValuesPlacedByItsTransform)
{
    JointDocument doc;
    CKZRData* rail = doc.Make(doc.straight);
    ASSERT_EQ(rail->typeCode, kTypeRail);
    ASSERT_EQ(rail->pathCount, 1);
    const TrackPath& path = rail->paths[0];
    // 17 points make 16 equal steps, so point 8 is the middle and its value is 8 / 16 = 0.5.
    ASSERT_EQ(path.pointCount, 17);
    // A rotation of 90 turns part +x into world +z. The part runs from x = -62 to 62, so its first
    // point lands at z = 938 and its last at z = 1062.
    PlaceObject(*rail, Vec3d{1000, 5, 1000}, 90);
    EXPECT_NEAR(path.points[0].x, 1000, 1e-4);
    EXPECT_NEAR(path.points[0].z, 1000 - 62, 1e-4);
    EXPECT_NEAR(path.points[16].z, 1000 + 62, 1e-4);
    // The part's own path may lie above its base, so expected heights are the part's height at
    // that point plus the object's y, not the object's y alone.
    const double railY = doc.straight->GetPathPolylines()[0].points[8].y;
    EXPECT_DOUBLE_EQ(path.points[8].y, railY + 5.0);
    EXPECT_FLOAT_EQ(path.pointValues[0], 0.0f);
    EXPECT_FLOAT_EQ(path.pointValues[8], 0.5f);
    EXPECT_FLOAT_EQ(path.pointValues[16], 1.0f);
    EXPECT_FLOAT_EQ(rail->joints[1].angle, 90.0f);

    // A copy has its own arrays.
    doc.BeginUndoGroup(10);
    CKZRData* copy = doc.list.CreateCopy(*rail, 0);
    doc.EndUndoGroup();
    // If copy and original shared one array, this write would turn the original's x of 1000 into
    // -1.
    copy->paths[0].points[0].x = -1;
    EXPECT_NEAR(rail->paths[0].points[0].x, 1000, 1e-4);

    // Heights only: twice gives the same as once.
    rail->position.y = 20;
    // The y was written straight into the field, so paths and joints still hold the old height
    // until this call.
    rail->UpdateJoints();
    // Kept as a value, not a reference; otherwise the second update would change it as well and
    // the comparison would prove nothing.
    const Vec3d once = rail->paths[0].points[3];
    // Heights must be worked out afresh from the part each time. Adding to the stored points would
    // give railY + 40 after this second call.
    rail->UpdateJoints();
    EXPECT_EQ(rail->paths[0].points[3].y, once.y);
    EXPECT_DOUBLE_EQ(once.y, railY + 20.0);
    EXPECT_DOUBLE_EQ(rail->joints[0].position.y, 20.0);
}

// Two straights whose facing joints are `gap` mm apart (in x) and whose
// angles differ by 180 + `turn` degrees.
struct JoinCase {
    const char* name;
    double gap;
    float turn;
    bool joins;
};

TEST(JointConnection, JoinsFacingJointsWithinToleranceOnly)
{
    // The cases close in on both limits. For distance 6.9 passes and 7.1 fails; for angle 3
    // degrees either way passes and 3.5 fails. The angle cases have no gap, so nothing but the
    // angle can refuse them.
    const JoinCase cases[] = {
        {"6.9 mm apart", 6.9, 0.0f, true},   {"7.1 mm apart", 7.1, 0.0f, false}, {"183 degrees", 0.0, 3.0f, true},
        {"183.5 degrees", 0.0, 3.5f, false}, {"177 degrees", 0.0, -3.0f, true},  {"same direction", 0.0, 180.0f, false},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh document for each case, so that no rail of the case before is left in the grid
        // to be found as a partner.
        JointDocument doc;
        CKZRData* a = doc.Make(doc.straight);
        CKZRData* b = doc.Make(doc.straight);
        PlaceObject(*a, Vec3d{1000, 0, 1000}, 0);
        // This is a copy of the joint's place, so shifting it moves b's target and leaves a alone.
        // Unshifted, it would put b's joint 0 exactly on a's joint 1, facing it.
        kzr_test::JointPlace onto = JointAt(*a, 1);
        onto.position.x += c.gap;
        onto.angle += c.turn;
        PlaceAtJoint(*b, 0, onto);
        b->ConnectJoints(false);
        EXPECT_EQ(Joined(*a, 1, *b, 0), c.joins);
        // A join written on one side alone would also make Joined false, so a refused case must
        // show both joints untouched.
        if (!c.joins) {
            EXPECT_TRUE(Free(*a, 1) && Free(*b, 0));
        }
    }
}

// EditLength has to look for partners itself, since no ConnectJoints call follows it. The rail
// grows about its centre: 186 - 124 = 62 mm more, 31 at each end, which closes the 31 mm gap
// exactly.
TEST(JointConnection, StretchingARailJoinsTheNeighbourItReaches)
{
    JointDocument doc;
    // The limits of 50 and 300 must contain the new length of 186 for the edit to go through as
    // asked.
    doc.straight->variableLength = 124.0f;
    doc.straight->variableMin = 50.0f;
    doc.straight->variableMax = 300.0f;
    CKZRData* a = doc.Make(doc.straight);
    CKZRData* b = doc.Make(doc.straight);
    PlaceObject(*a, Vec3d{1000, 0, 1000}, 0);
    kzr_test::JointPlace onto = JointAt(*a, 1);
    onto.position.x += 31.0;
    PlaceAtJoint(*b, 0, onto);
    b->ConnectJoints(false);
    ASSERT_TRUE(Free(*a, 1));
    a->EditLength(186.0f); // both ends 31 mm further out
    EXPECT_TRUE(Joined(*a, 1, *b, 0));
    // Lifting b by 40 mm leaves the plan distance at 0, so the join has to outlast a height change
    // far larger than the joining tolerance.
    b->SetY(40.0);
    EXPECT_TRUE(Joined(*a, 1, *b, 0)) << "plan joins do not look at height";
}

TEST(JointConnection, PathlessStructuresJoinEachOtherByLevelTagButNeverARail)
{
    // Builds a wall with no path and a joint at each end, 50 mm from the centre and facing
    // outwards. Id and level tag are parameters because the two walls must differ in tag.
    auto block = [](std::uint32_t id, std::uint32_t tag) {
        kzr_fixture::PartBlob blob;
        blob.Header()
            .Id(id)
            .Kind(0x2000, 7, u"壁")
            .Name(u"壁")
            .LevelTag(tag)
            .Joint(-50, 0, 0, 180)
            .Joint(50, 0, 0, 0)
            .OutlineRect(-50, -10, 50, 10)
            .End();
        return kzr_test::ReadFixturePart(blob.Take());
    };
    JointDocument doc;
    CKZRParts* wallA = doc.AddPart(block(200, 0x301));
    CKZRParts* wallB = doc.AddPart(block(201, 0x302));
    CKZRData* w1 = doc.Make(wallA);
    CKZRData* w2 = doc.Make(wallB);
    CKZRData* rail = doc.Make(doc.straight);
    PlaceObject(*w1, Vec3d{1000, 0, 1000}, 0);
    // At an angle no track would join.
    PlaceObject(*w2, Vec3d{1000 + 50 + 50 * std::cos(0.5), 0, 1000 + 50 * std::sin(0.5)}, 28.6f);
    // The rail's centre is at x = 888, so its joint 1 is at 888 + 62 = 950, exactly on the first
    // wall's joint 0 at 1000 - 50. Distance therefore cannot be what keeps the two apart.
    PlaceObject(*rail, Vec3d{1000 - 50 - 62, 0, 1000}, 0);

    // New objects refuse partners of another level tag.
    w1->ConnectJoints(false);
    EXPECT_TRUE(Free(*w1, 0) && Free(*w1, 1));

    // The flag is cleared on both walls, so the retry does not depend on which side's flag is
    // read.
    w1->noJointAcrossLevelTags = 0;
    w2->noJointAcrossLevelTags = 0;
    w1->ConnectJoints(false);
    EXPECT_TRUE(Joined(*w1, 1, *w2, 0) || Joined(*w1, 1, *w2, 1));
    EXPECT_TRUE(Free(*w1, 0)) << "the rail's joint lies on it but track joins only track";
}

// The argument of ConnectJoints picks the rules. With false, hidden objects are passed over and
// distance is measured in plan; with true, hidden objects take part and height counts.
TEST(JointConnection, EditorSkipsHiddenAndLockedObjectsWhileLoadingOlderLayoutsDoesNot)
{
    JointDocument doc;
    CKZRData* a = doc.Make(doc.straight);
    CKZRData* b = doc.Make(doc.straight);
    PlaceObject(*a, Vec3d{1000, 0, 1000}, 0);
    PlaceAtJoint(*b, 0, JointAt(*a, 1));
    Node(b->treeNode)->state.hidden = true;
    a->ConnectJoints(false);
    EXPECT_TRUE(Free(*a, 1));
    a->ConnectJoints(true);
    EXPECT_TRUE(Joined(*a, 1, *b, 0));

    // In 3D the heights count.
    Node(b->treeNode)->state.hidden = false;
    // b goes up 8 mm and keeps its plan place, so the distance is 0 in plan and 8 in space. The
    // same pair is refused with true and joined with false.
    PlaceObject(*b, b->position + Vec3d{0, 8, 0}, b->rotation);
    a->ConnectJoints(true);
    EXPECT_TRUE(Free(*a, 1));
    a->ConnectJoints(false);
    EXPECT_TRUE(Joined(*a, 1, *b, 0));
}

// The middle piece of a chain of three is the hard case for undo: it has a join at each end, and
// the other halves of those joins are stored on neighbours that are never edited themselves.
TEST(JointConnection, MovingAPieceFreesItAndUndoJoinsItAgain)
{
    JointDocument doc;
    CKZRData* a = doc.Make(doc.straight);
    CKZRData* b = doc.Make(doc.straight);
    CKZRData* c = doc.Make(doc.straight);
    PlaceObject(*a, Vec3d{1000, 0, 1000}, 0);
    PlaceAtJoint(*b, 0, JointAt(*a, 1));
    PlaceAtJoint(*c, 0, JointAt(*b, 1));
    // One call on the middle piece serves both of its joints and writes the neighbours' sides too;
    // a and c need no call of their own.
    b->ConnectJoints(false);
    ASSERT_TRUE(Joined(*a, 1, *b, 0));
    ASSERT_TRUE(Joined(*b, 1, *c, 0));

    // The editor moves the middle piece away, then joins what it meets.
    doc.BeginUndoGroup(9);
    // A move of 300 mm is far outside the tolerance. The old joins must be gone on all three
    // pieces, and the ConnectJoints that follows finds nothing to replace them.
    b->MoveBy(Vec3d{0, 0, 300}, 0.0f, nullptr);
    b->ConnectJoints(false);
    doc.EndUndoGroup();
    EXPECT_TRUE(Free(*a, 1) && Free(*b, 0) && Free(*b, 1) && Free(*c, 0));

    doc.Undo();
    EXPECT_NEAR(b->position.z, 1000, 1e-9);
    EXPECT_TRUE(Joined(*a, 1, *b, 0));
    EXPECT_TRUE(Joined(*b, 1, *c, 0));

    // A turn and its undo the same way.
    doc.BeginUndoGroup(9);
    // The order matters: the undo record is taken while the joins and the old rotation are still
    // in place, since that is the state undo has to bring back.
    b->PushUndoEditRotateY();
    b->DisconnectJoints();
    b->rotation = 90;
    // The rotation was set as a bare field, so the joints have to be brought to the new angle
    // explicitly.
    b->TransformJoints();
    doc.EndUndoGroup();
    doc.Undo();
    EXPECT_TRUE(Joined(*a, 1, *b, 0));
    EXPECT_TRUE(Joined(*b, 1, *c, 0));
}

TEST(JointConnection, RelinkRestoresStoredJoinsAndDropsThoseItCannotKeep)
{
    JointDocument doc;
    CKZRData* a = doc.Make(doc.straight);
    CKZRData* b = doc.Make(doc.straight);
    CKZRData* far = doc.Make(doc.straight);
    PlaceObject(*a, Vec3d{1000, 0, 1000}, 0);
    PlaceAtJoint(*b, 0, JointAt(*a, 1));
    PlaceObject(*far, Vec3d{3800, 0, 3800}, 0);
    // As read from a file: ids and joint indexes, no pointers.
    a->joints[1].linkedId = static_cast<std::int32_t>(b->id);
    // The join is stored on a's side alone; b's joint 0 holds nothing. Joined checks both sides,
    // so relinking a must fill in b's half as well.
    a->joints[1].linkedJoint = 0;
    a->joints[0].linkedId = static_cast<std::int32_t>(far->id); // more than two cells away
    a->joints[0].linkedJoint = 1;
    b->joints[1].linkedId = static_cast<std::int32_t>(a->id);
    b->joints[1].linkedJoint = 7; // the partner has two joints
    // a goes first and joins the pair, then b is relinked. The second call has to drop b's bad
    // entry on joint 1 without disturbing the join just made on its joint 0.
    a->RelinkJoints();
    b->RelinkJoints();
    EXPECT_TRUE(Joined(*a, 1, *b, 0));
    // A join that cannot be restored is cleared completely, id included, so no id is left that
    // points at nothing.
    EXPECT_TRUE(Free(*a, 0));
    EXPECT_TRUE(Free(*far, 1));
    EXPECT_TRUE(Free(*b, 1)) << "a joint index the partner does not have is dropped";
}

// Angle between two joints, folded into [0, 180].
float AngleBetween(float a, float b)
{
    float d = std::fabs(a - b);
    // Takes off whole turns first, so that angles which were never folded into 0 to 360 still
    // compare correctly.
    while (d >= 360.0f)
        d -= 360.0f;
    // Goes the short way round: 350 and 10 differ by 340, which becomes 20. Since no result
    // exceeds 180, facing joints are tested as "near 180" from below.
    return d > 180.0f ? 360.0f - d : d;
}

TEST(JointConnection, RotationSnapTurnsAFreeJointToFaceTheNearestFreeJoint)
{
    // b's joint 0 lies on a's joint 1 but b is turned off the line by `turn`;
    // a sits at `base` so that the angles cross 0/360 in some cases.
    struct SnapCase {
        const char* name;
        float base;
        float turn;
        double gap;
        bool snaps;
    } cases[] = {
        {"10 degrees off", 0.0f, 10.0f, 0.0, true},   {"-10 degrees off", 0.0f, -10.0f, 0.0, true},
        {"across 360", 355.0f, 12.0f, 0.0, true},     {"across 0", 3.0f, -8.0f, 0.0, true},
        {"half way round", 90.0f, 170.0f, 0.0, true}, {"6 mm apart", 45.0f, 20.0f, 6.0, true},
        {"beyond 7 mm", 45.0f, 20.0f, 7.5, false},
    };
    for (const SnapCase& c : cases) {
        SCOPED_TRACE(c.name);
        JointDocument doc;
        CKZRData* a = doc.Make(doc.straight);
        CKZRData* b = doc.Make(doc.straight);
        PlaceObject(*a, Vec3d{1000, 0, 1000}, c.base);
        kzr_test::JointPlace onto = JointAt(*a, 1);
        onto.position.x += c.gap;
        PlaceAtJoint(*b, 0, onto);
        // Turn b about its joint 0 so that the joint stays where it is.
        const Vec3d pivot = b->joints[0].position;
        // The arm runs from the joint to the centre. Turning it by the same angle as the object
        // moves the centre round the joint, so the joint keeps its place and only its direction is
        // wrong.
        const Vec3d arm = RotateY(b->position - pivot, c.turn * kDegreesToRadians);
        PlaceObject(*b, pivot + arm, b->rotation + c.turn);
        const float before = b->rotation;
        const Vec3d place = b->position;

        EXPECT_EQ(b->SnapRotationToNearestJoint(), c.snaps);
        // Compared exactly, not within a tolerance: the snap turns b about its own centre, so the
        // position must not change in any bit. The joint itself may drift off its neighbour.
        EXPECT_EQ(b->position.x, place.x) << "the object turns in place";
        EXPECT_EQ(b->position.z, place.z);
        if (c.snaps) {
            EXPECT_NEAR(AngleBetween(b->joints[0].angle, a->joints[1].angle), 180.0f, 1e-3f);
            // The added turn can run past the ends of the range, as in 355 + 12 = 367 or 3 - 8 =
            // -5. Whatever it started from, the snapped rotation must lie from 0 up to but not
            // including 360.
            EXPECT_GE(b->rotation, 0.0f);
            EXPECT_LT(b->rotation, 360.0f);
        } else {
            EXPECT_EQ(b->rotation, before);
        }
    }
}

TEST(JointConnection, RotationSnapIgnoresJoinedJointsAndTakesTheNearestNeighbour)
{
    JointDocument doc;
    CKZRData* a = doc.Make(doc.straight);
    CKZRData* b = doc.Make(doc.straight);
    CKZRData* c = doc.Make(doc.straight);
    PlaceObject(*a, Vec3d{1000, 0, 1000}, 0);
    PlaceAtJoint(*b, 0, JointAt(*a, 1));
    // Uses up a's joint 1 and b's joint 0, so that b's joint 1 is the free one for c to turn to.
    b->ConnectJoints(false);
    ASSERT_TRUE(Joined(*a, 1, *b, 0));
    // A third piece whose joint 0 lies 1 mm from b's free joint 1, turned
    // 20 degrees off.
    kzr_test::JointPlace near = JointAt(*b, 1);
    near.position.z += 1.0;
    near.angle += 20.0f;
    PlaceAtJoint(*c, 0, near);
    const float bBefore = b->rotation;
    ASSERT_TRUE(c->SnapRotationToNearestJoint());
    EXPECT_NEAR(AngleBetween(c->joints[0].angle, b->joints[1].angle), 180.0f, 1e-3f);
    EXPECT_EQ(b->rotation, bBefore) << "only the asking object turns";

    // Every joint of b joined: nothing left to face.
    PlaceAtJoint(*c, 0, JointAt(*b, 1));
    c->ConnectJoints(false);
    ASSERT_TRUE(Joined(*b, 1, *c, 0));
    EXPECT_FALSE(b->SnapRotationToNearestJoint());
    EXPECT_EQ(b->rotation, bBefore);
}

TEST(JointConnection, AdjustAngleTurnsJoinsAndIsUndoneAsOneMove)
{
    JointDocument doc;
    CKZRData* a = doc.Make(doc.straight);
    CKZRData* b = doc.Make(doc.straight);
    PlaceObject(*a, Vec3d{1000, 0, 1000}, 30);
    PlaceAtJoint(*b, 0, JointAt(*a, 1));
    // Six degrees off the line: outside the facing window, so not joined.
    const Vec3d pivot = b->joints[0].position;
    // Same turn about the joint as in the snap test. Six degrees is twice what joining allows, so
    // the ConnectJoints below must leave both rails free.
    PlaceObject(*b, pivot + RotateY(b->position - pivot, 6.0 * kDegreesToRadians), b->rotation + 6.0f);
    b->ConnectJoints(false);
    ASSERT_TRUE(Free(*b, 0));
    const float before = b->rotation;
    const std::size_t groups = doc.groups.size();

    // The command turns the rail and then joins it, and both belong to one undo group. Turning 6
    // degrees about the centre shifts the joint by 2 * 62 * sin(3 degrees) = 6.5 mm, just inside
    // the 7 mm tolerance.
    EXPECT_TRUE(b->OnCommand(117));
    EXPECT_EQ(doc.groups.size(), groups + 1);
    EXPECT_NEAR(AngleBetween(b->joints[0].angle, a->joints[1].angle), 180.0f, 1e-3f);
    EXPECT_TRUE(Joined(*a, 1, *b, 0)) << "turned about its centre, the joint lands within 7 mm";

    // A single undo has to bring back the rotation and remove the new join on both rails.
    doc.Undo();
    EXPECT_FLOAT_EQ(b->rotation, before);
    EXPECT_TRUE(Free(*a, 1) && Free(*b, 0));

    // Nothing near: the rotation stays.
    PlaceObject(*b, Vec3d{4000, 0, 4000}, 77);
    b->AdjustAngle();
    EXPECT_FLOAT_EQ(b->rotation, 77.0f);
}

TEST(JointConnection, OffsetToLinkedJointFindsTheShortestMoveOntoAPartner)
{
    JointDocument doc;
    CKZRData* a = doc.Make(doc.straight);
    CKZRData* b = doc.Make(doc.straight);
    CKZRData* c = doc.Make(doc.straight);
    PlaceObject(*a, Vec3d{1000, 0, 1000}, 0);
    // b is joined at both ends, 3 mm off a and 1 mm off c (within the
    // tolerance, so both joins hold).
    kzr_test::JointPlace onA = JointAt(*a, 1);
    onA.position.x += 3.0;
    onA.position.y += 2.0;
    PlaceAtJoint(*b, 0, onA);
    kzr_test::JointPlace onB = JointAt(*b, 1);
    onB.position.z += 1.0;
    PlaceAtJoint(*c, 0, onB);
    b->ConnectJoints(false);
    ASSERT_TRUE(Joined(*a, 1, *b, 0));
    ASSERT_TRUE(Joined(*b, 1, *c, 0));

    Vec3d offset{};
    Node(b->treeNode)->state.selected = false;
    EXPECT_FALSE(b->OffsetToLinkedJoint(offset)) << "only selected objects snap";

    // Selection works both ways here: b must be selected to get an offset at all, while a selected
    // partner is passed over.
    Node(b->treeNode)->state.selected = true;
    ASSERT_TRUE(b->OffsetToLinkedJoint(offset));
    EXPECT_NEAR(offset.x, 0.0, 1e-9);
    EXPECT_NEAR(offset.z, 1.0, 1e-9) << "c is the nearer partner";
    EXPECT_EQ(b->roundNextMove, 0);

    // A partner that is itself selected (it moves too) does not count.
    Node(c->treeNode)->state.selected = true;
    ASSERT_TRUE(b->OffsetToLinkedJoint(offset));
    EXPECT_NEAR(offset.x, -3.0, 1e-9);
    EXPECT_NEAR(offset.y, -2.0, 1e-9);
    b->manualHeight = 1;
    ASSERT_TRUE(b->OffsetToLinkedJoint(offset));
    EXPECT_EQ(offset.y, 0.0) << "a fixed height is kept";
    b->manualHeight = 0;

    // A partner with a rotation step asks for the next move to be rounded.
    doc.straight->menuRotationStep = 15.0f;
    ASSERT_TRUE(b->OffsetToLinkedJoint(offset));
    EXPECT_EQ(b->roundNextMove, 1);
    doc.straight->menuRotationStep = 0.0f;

    // Every partner skipped: false, and the place stays as it is.
    Node(a->treeNode)->state.locked = true;
    const Vec3d place = b->position;
    EXPECT_FALSE(b->OffsetToLinkedJoint(offset));
    EXPECT_EQ(b->position.x, place.x);

    // No joins at all: the plan place is rounded to two decimals.
    b->DisconnectJoints();
    PlaceObject(*b, Vec3d{1234.5678, 7.25, 99.994}, 0);
    // The return value is false because there is no partner, yet the call still changes the
    // object: 1234.5678 becomes 1234.57 and 99.994 becomes 99.99.
    EXPECT_FALSE(b->OffsetToLinkedJoint(offset));
    EXPECT_NEAR(b->position.x, 1234.57, 1e-9);
    EXPECT_NEAR(b->position.z, 99.99, 1e-9);
    EXPECT_DOUBLE_EQ(b->position.y, 7.25);
}

TEST(JointConnection, FitStretchesThePathOverASmallGapOnly)
{
    // The gaps stay below 7 mm in every case, 3.5 included, so the rails do join and the fit alone
    // decides the result. The cases cover a missing bit, a gap too small to matter, one over the
    // limit of 3.0, and a bit of the wrong category.
    struct FitCase {
        const char* name;
        double gap;
        std::int32_t targets;
        bool fits;
        std::int32_t category = 0; // the part's category code
    } cases[] = {
        {"0.5 mm with rails on", 0.5, 1, true},
        {"rails off", 0.5, 0, false},
        {"0.005 mm", 0.005, 1, false},
        {"beyond the check distance", 3.5, 1, false},
        {"a platform 2 mm off with its bit", 2.0, 0x2, true, 781},
        {"a platform 2 mm off with another category's bit", 2.0, 0x4, false, 781},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        JointDocument doc;
        doc.fitTargets = c.targets;
        doc.fitDistance = 3.0;
        doc.straight->categoryCode = c.category;
        CKZRData* a = doc.Make(doc.straight);
        CKZRData* b = doc.Make(doc.straight);
        // At 90 degrees the rail runs along world z, so the gap is added to z. The fit offset is
        // kept in part coordinates, which is why the same gap is expected in fitOffsetX and none
        // in fitOffsetZ.
        PlaceObject(*a, Vec3d{1000, 0, 1000}, 90);
        kzr_test::JointPlace onto = JointAt(*a, 1);
        onto.position.z += c.gap;
        PlaceAtJoint(*b, 0, onto);
        a->ConnectJoints(false);
        ASSERT_TRUE(Joined(*a, 1, *b, 0));
        const double endBefore = a->paths[0].points[16].z;
        // The join alone does not stretch the path; the fit happens when the geometry is rebuilt,
        // and it needs the linked neighbour to measure the gap.
        a->RebuildTrackGeometry();
        if (c.fits) {
            EXPECT_FLOAT_EQ(a->fitLength, 124.0f);
            EXPECT_NEAR(a->fitOffsetX, c.gap, 1e-5);
            EXPECT_NEAR(a->fitOffsetZ, 0.0, 1e-5);
            // Part x runs from -62 to 62: the far end takes half the offset.
            EXPECT_NEAR(a->paths[0].points[16].z - endBefore, c.gap / 2, 1e-5);
        } else {
            // A fit length of 0 stands for "not fitted", and the path end must then be exactly
            // where it was.
            EXPECT_EQ(a->fitLength, 0.0f);
            EXPECT_EQ(a->paths[0].points[16].z, endBefore);
        }
    }
}

TEST(JointConnection, RaiseToNeighbourHeightsTakesTheHigherNeighbour)
{
    JointDocument doc;
    CKZRData* a = doc.Make(doc.straight);
    CKZRData* b = doc.Make(doc.straight);
    PlaceObject(*a, Vec3d{1000, 0, 1000}, 0);
    PlaceAtJoint(*b, 0, JointAt(*a, 1));
    b->ConnectJoints(false);
    // b is lifted after joining, so a has to read the height through the link that already exists.
    PlaceObject(*b, b->position + Vec3d{0, 12, 0}, b->rotation);
    a->RaiseToNeighbourHeights();
    EXPECT_DOUBLE_EQ(a->position.y, 12.0);
    a->manualHeight = 1;
    // Put back to 0 so that a raise in spite of the manual height would show.
    a->position.y = 0;
    a->RaiseToNeighbourHeights();
    EXPECT_DOUBLE_EQ(a->position.y, 0.0);
}

// From the middle of the rectangle the points lie about 14.1, 1, 2 and 50 mm away. With true the
// search takes kind 0, so index 1 beats index 0; with false it takes kind 1, index 2. Index 3 is
// outside, and -1 means that no point fits.
TEST(JointConnection, KasenPointSearchTakesTheNearestOfTheWantedKindInsideTheRectangle)
{
    JointDocument doc;
    CKZRData* rail = doc.Make(doc.straight);
    rail->kasenPoints.resize(4);
    const Vec3d places[4] = {{10, 0, 10}, {0, 0, 1}, {2, 0, 0}, {50, 0, 0}};
    const int kinds[4] = {0, 0, 1, 0};
    for (int i = 0; i < 4; ++i) {
        rail->kasenPoints[i].position = places[i];
        rail->kasenPoints[i].kind = kinds[i];
    }
    EXPECT_EQ(rail->FindKasenPointInRect(Vec3d{-20, 0, -20}, Vec3d{20, 0, 20}, true), 1);
    EXPECT_EQ(rail->FindKasenPointInRect(Vec3d{-20, 0, -20}, Vec3d{20, 0, 20}, false), 2);
    EXPECT_EQ(rail->FindKasenPointInRect(Vec3d{100, 0, 100}, Vec3d{120, 0, 120}, true), -1);
}

TEST(JointConnection, GridFindsNearbyJointsSortedByDistance)
{
    JointDocument doc;
    CKZRData* a = doc.Make(doc.straight);
    CKZRData* b = doc.Make(doc.straight);
    CKZRData* c = doc.Make(doc.straight);
    PlaceObject(*a, Vec3d{1000, 0, 1000}, 0);
    // b's joint 0 lands at 1127 - 62 = 1065 and c's at 1063, so they are 3 and 1 mm from a's joint
    // 1 at 1062. b is made first but must come second in the result, which shows the sort.
    PlaceObject(*b, Vec3d{1000 + 124 + 3, 0, 1000}, 0);
    PlaceObject(*c, Vec3d{1000 + 124 + 1, 0, 1000}, 0);
    std::vector<JointCandidate> list;
    // The object passed in is left out of its own search: a's joint 1 lies at distance 0 but is
    // not among the two results.
    ASSERT_TRUE(doc.grid.CollectFreeJointsNear(false, 7, a, a->joints[1].position, list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].object, c);
    EXPECT_NEAR(list[0].distanceSq, 1.0, 1e-6);
    EXPECT_EQ(list[1].object, b);
    // Moving an object keeps its joints findable at the new place only.
    PlaceObject(*c, Vec3d{3000, 0, 3000}, 0);
    // The list still holds two entries from the first search, so a size of 1 also shows that each
    // search replaces the old content.
    ASSERT_TRUE(doc.grid.CollectJointsNear(7, a, a->joints[1].position, list));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(doc.grid.CollectJointsNear(7, a, c->joints[0].position, list));
}

} // namespace
