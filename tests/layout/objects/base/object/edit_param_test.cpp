/*
 * Checks how a layout object takes edits and gives them back on Undo. Edits go in through
 * SetEditParam or straight through the object's own Edit methods, and the tests then look at the
 * changed fields, the number of undo groups and the state after Undo. A counting document notes
 * the height fits, snaps and tree refreshes an edit sets off, and keeps the undo records. The
 * fixture builds one part, one layer and one object in that document, and an ObjectState snapshot
 * taken before an edit is compared with one taken after Undo. Creating objects opens undo groups
 * too, so group counts are measured from a number read after the setup.
 */
#include "layout/objects/base/object/edit_param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/object_test_document.h"

namespace {

// The tree's own flag records and the document's after-edit steps, counted.
class EditTestDocument : public TestTreeDocument {
public:
    // SetFlag writes one of these two keys into its record and ApplyOtherRecord picks the flag by
    // it, so a further key has to be handled in both.
    static constexpr UndoTypeKey kLockedKey = 0x00030002;
    static constexpr UndoTypeKey kHiddenKey = 0x00030003;

    void SetTreeNodeLocked(CObjectTreeNode* node, bool locked) override { SetFlag(Node(node), kLockedKey, locked); }
    void SetTreeNodeHidden(CObjectTreeNode* node, bool hidden) override { SetFlag(Node(node), kHiddenKey, hidden); }
    void RefreshTreeWindow() override { ++refreshes; }
    // As the document's fit does: through the object's own undoable setter.
    void AutoFitHeight(CKZRData& object) override
    {
        // Counted before the setter runs, so the counter says that a fit was asked for even when
        // the object's height ends up the same.
        ++heightFits;
        // The -1 names no joint, so on a part with two heights the object picks the end nearest to
        // the given point, which is its own position here.
        object.SetHeightFromSurface(object.position, fitHeight, -1);
    }
    void SnapTrainToRail(CKZRData&) override { ++trainSnaps; }
    void SnapTrainsNear(CKZRData&) override { ++nearSnaps; }
    bool CopyObjectInto(CKZRData& object, CObjectDocument* target, CObjectTreeNode*) override
    {
        // Only the arguments are noted and no object is made, so a copied pointer that stays null
        // shows that the call did not come.
        copied = &object;
        copyTarget = target;
        return true;
    }

    int refreshes = 0, heightFits = 0, trainSnaps = 0, nearSnaps = 0;
    double fitHeight = 77.0;
    CKZRData* copied = nullptr;
    CObjectDocument* copyTarget = nullptr;

protected:
    void ApplyOtherRecord(const UndoRecord& record) override
    {
        // For these records objectId holds the id of the tree node, not of the object. The cast
        // turns back the one made in SetFlag.
        CTreeContent* node = FindTreeNode(static_cast<std::uint32_t>(record.objectId));
        // A record for an unknown node, or with a payload other than the single byte SetFlag
        // writes, falls through to the base class together with the other kinds of record.
        if (record.kind == kNodeKind && node && record.payload.size() == 1 &&
            (record.typeKey == kLockedKey || record.typeKey == kHiddenKey)) {
            (record.typeKey == kLockedKey ? node->state.locked : node->state.hidden) = record.payload[0] != 0;
            return;
        }
        TestTreeDocument::ApplyOtherRecord(record);
    }

private:
    // Pushes a record even if the flag already has this value. Whoever wants no record for an
    // unchanged flag has to compare before calling, which is what UnchangedValuesOpenNoUndoGroup
    // relies on.
    void SetFlag(CTreeContent* node, UndoTypeKey key, bool value)
    {
        bool& flag = key == kLockedKey ? node->state.locked : node->state.hidden;
        // The old value has to be taken before the assignment below, since it is what Undo writes
        // back. It is widened to one byte because the payload is raw bytes.
        const std::uint8_t was = flag;
        PushUndoRecord(kNodeKind, static_cast<std::int32_t>(node->id), key, &was, 1);
        flag = value;
    }
};

// Everything an edit may change, for comparing before, after and after undo.
struct ObjectState {
    Vec3d position, secondPoint;
    float rotation, rotationZ, lengthScale;
    int manualHeight, hideModel, undergroundLight;
    float colour[4];
    bool selected, locked, hidden;

    // The initialiser goes by position, so its order must follow the order of the fields above.
    // Selected, locked and hidden come from the document's tree node, the rest from the object.
    static ObjectState Of(CKZRData& o, EditTestDocument& doc)
    {
        const ObjectTreeState tree = doc.GetTreeState(o.treeNode);
        return ObjectState{o.position,    o.secondPoint,      o.rotation,
                           o.rotationZ,   o.lengthScale,      o.manualHeight,
                           o.hideModel,   o.undergroundLight, {o.colour[0], o.colour[1], o.colour[2], o.colour[3]},
                           tree.selected, tree.locked,        tree.hidden};
    }
    // Compares exactly, without a tolerance: Undo has to put back the stored values themselves,
    // not values worked out again. A NaN in a number makes a state unequal even to itself.
    bool operator==(const ObjectState& b) const
    {
        auto same = [](const Vec3d& p, const Vec3d& q) { return p.x == q.x && p.y == q.y && p.z == q.z; };
        return same(position, b.position) && same(secondPoint, b.secondPoint) && rotation == b.rotation &&
               rotationZ == b.rotationZ && lengthScale == b.lengthScale && manualHeight == b.manualHeight &&
               hideModel == b.hideModel && undergroundLight == b.undergroundLight &&
               std::equal(colour, colour + 4, b.colour) && selected == b.selected && locked == b.locked &&
               hidden == b.hidden;
    }
};

// Used by the test library when a comparison fails. It leaves out rotationZ, lengthScale, the x
// and z of secondPoint and three of the colour components, so two states can print alike and still
// differ.
std::ostream& operator<<(std::ostream& out, const ObjectState& s)
{
    return out << "pos (" << s.position.x << ", " << s.position.y << ", " << s.position.z << ") y2 " << s.secondPoint.y
               << " rot " << s.rotation << " manual " << s.manualHeight << " colour " << s.colour[0] << " hide "
               << s.hideModel << " light " << s.undergroundLight << " sel " << s.selected << " lock " << s.locked
               << " hidden " << s.hidden;
}

// The shared object is a square reaching 50 to each side, with a joint at either end of its x
// axis, standing at (100, 0, 100) and turned by 10 degrees. Many expected numbers below start from
// these values.
class EditParamTest : public ::testing::Test {
protected:
    EditParamTest()
    {
        auto twoJoints = MakeSquarePart(100, 50.0f);
        twoJoints->jointCount = 2;
        // Position, then angle, then the mark for the second end. The two joints face away from
        // each other, and only the one at x = 50 belongs to the second end.
        twoJoints->joints.Edit(0) = PartJoint{-50, 0, 0, 180.0f, 0};
        twoJoints->joints.Edit(1) = PartJoint{50, 0, 0, 0.0f, 1};
        part = doc.AddPart(std::move(twoJoints));
        layer = doc.AddLayer(0);
        object = Make();
        object->MoveTo(Vec3d{100, 0, 100}, 10.0f, true, false);
        object->secondHeight() = 3.0;
    }
    // Creation gets an undo group of its own, so a later Undo takes back the edit under test and
    // leaves the object in place.
    CKZRData* Make()
    {
        doc.BeginUndoGroup(10);
        CKZRData* made = doc.list.CreateObjectInTree(0, layer->id, part, 0);
        doc.EndUndoGroup();
        return made;
    }
    ObjectState State() { return ObjectState::Of(*object, doc); }

    EditTestDocument doc;
    CKZRParts* part = nullptr;
    CTreeContent* layer = nullptr;
    CKZRData* object = nullptr;
};

// [SECTION] Every edit type applied and undone

TEST_F(EditParamTest, EveryEditTypeIsAppliedAndUndone)
{
    // The values are chosen to differ from the object's starting state, because the loop below
    // demands that each edit changes something.
    const EditColourValue colour{0.1f, 0.2f, 0.3f};
    const EditPlacementValue placement{300, 50, 200, 45.0f, 1};
    const EditOffsetValue offset{10, 5, 20, 30.0f, nullptr, 1};
    const EditPositionValue position{7, 8, 9, 1};
    // Two full turns too many: 720.5 - 2 * 360 = 0.5.
    const float angle = 720.5f;
    // Visibility is the reverse of the stored flag, so passing off with kEditVisible ends with
    // hidden being true.
    const std::uint8_t on = 1, off = 0;
    const EditPlanPositionValue plan{5, 6};
    const EditHeightValue height{42};
    // The value is an untyped pointer, so nothing but this table pairs an edit type with its
    // struct. Types that need no value pass null.
    struct Case {
        int type;
        const void* value;
        std::function<void(CKZRData&, EditTestDocument&)> expect;
    } cases[] = {
        {kEditColour, &colour,
         [](CKZRData& o, EditTestDocument&) {
             EXPECT_EQ(o.colour[1], 0.2f);
             EXPECT_EQ(o.colour[3], 0.6f); // alpha stays
         }},
        {kEditPlacement, &placement,
         [](CKZRData& o, EditTestDocument& d) {
             EXPECT_EQ(o.position.x, 300);
             EXPECT_EQ(o.position.y, d.fitHeight); // y kept, then the height fit ran
             EXPECT_EQ(o.position.z, 200);
             EXPECT_EQ(o.rotation, 45.0f);
         }},
        {kEditOffset, &offset,
         [](CKZRData& o, EditTestDocument& d) {
             // 100 + 10 in x and 100 + 20 in z: the offset runs along the layout's axes and is not
             // turned by the object's 10 degrees. With a null pivot the turn of 30 adds to the
             // angle and does not shift the position.
             EXPECT_EQ(o.position.x, 110);
             EXPECT_EQ(o.position.z, 120);
             EXPECT_EQ(o.rotation, 40.0f);
             EXPECT_EQ(d.heightFits, 1);
         }},
        {kEditPosition, &position,
         [](CKZRData& o, EditTestDocument& d) {
             EXPECT_EQ(o.position.x, 7);
             EXPECT_EQ(o.position.y, 0); // no manual height: the y of the value is not used
             EXPECT_EQ(o.position.z, 9);
             EXPECT_EQ(d.heightFits, 0); // no after-move steps
         }},
        {kEditAngle, &angle, [](CKZRData& o, EditTestDocument&) { EXPECT_EQ(o.rotation, 0.5f); }},
        {kEditSelect, &on, [](CKZRData& o, EditTestDocument& d) { EXPECT_TRUE(d.GetTreeState(o.treeNode).selected); }},
        {kEditLocked, &on,
         [](CKZRData& o, EditTestDocument& d) {
             EXPECT_TRUE(d.GetTreeState(o.treeNode).locked);
             EXPECT_EQ(d.refreshes, 1);
         }},
        {kEditVisible, &off, [](CKZRData& o, EditTestDocument& d) { EXPECT_TRUE(d.GetTreeState(o.treeNode).hidden); }},
        {kEditManualHeight, &on, [](CKZRData& o, EditTestDocument&) { EXPECT_EQ(o.manualHeight, 1); }},
        {kEditPlanPosition, &plan,
         [](CKZRData& o, EditTestDocument&) {
             EXPECT_EQ(o.position.x, 5);
             EXPECT_EQ(o.position.z, 6);
         }},
        {kEditHeight, &height,
         [](CKZRData& o, EditTestDocument& d) {
             // The fit that follows hands 77 to SetHeightFromSurface, yet the second height still
             // reads 42, because on a part with one height the fit leaves that end alone.
             EXPECT_EQ(o.secondHeight(), 42); // flattened to the new height
             EXPECT_EQ(d.heightFits, 1);
         }},
        {kEditRefitHeight, nullptr, [](CKZRData& o, EditTestDocument& d) { EXPECT_EQ(o.position.y, d.fitHeight); }},
        {kEditUndergroundLightOn, nullptr, [](CKZRData& o, EditTestDocument&) { EXPECT_EQ(o.undergroundLight, 1); }},
    };
    // A new document for each case sets the counters back to zero and keeps one edit's undo
    // records away from the next. The fixture's own object takes no part in this loop.
    for (const Case& c : cases) {
        SCOPED_TRACE("edit type " + std::to_string(c.type));
        EditTestDocument d;
        d.AddPart(MakeSquarePart(100, 50.0f));
        CTreeContent* l = d.AddLayer(0);
        d.BeginUndoGroup(10);
        CKZRData* o = d.list.CreateObjectInTree(0, l->id, d.parts.begin()->second.get(), 0);
        d.EndUndoGroup();
        o->MoveTo(Vec3d{100, 0, 100}, 10.0f, true, false);
        const ObjectState before = ObjectState::Of(*o, d);
        // Read after the creation, which has already opened a group.
        const std::size_t groups = d.groups.size();

        EXPECT_TRUE(o->SetEditParam(c.type, c.value));
        // Without this check an edit that did nothing would still pass the comparison after Undo.
        EXPECT_FALSE(ObjectState::Of(*o, d) == before);
        c.expect(*o, d);
        // The height fit uses an undoable setter as well, so its record has to land in the edit's
        // own group. Otherwise a single Undo would bring back only part of the change.
        EXPECT_EQ(d.groups.size(), groups + 1); // one undo group per edit
        d.Undo();
        EXPECT_EQ(ObjectState::Of(*o, d), before);
    }
}

TEST_F(EditParamTest, UndergroundLightOffIsUndone)
{
    // Written straight into the field, so no undo record exists for it and the Undo below meets
    // only the edit.
    object->undergroundLight = 1;
    const ObjectState before = State();
    EXPECT_TRUE(object->SetEditParam(kEditUndergroundLightOff, nullptr));
    EXPECT_EQ(object->undergroundLight, 0);
    doc.Undo();
    EXPECT_EQ(State(), before);
}

TEST_F(EditParamTest, DragShowsTheObjectAndOnlyTheEndMovesIt)
{
    const ObjectState before = State();
    const std::size_t groups = doc.groups.size();
    // Both offsets count from where the object stands, not from the last drag step.
    const EditDragValue first{100, 0, 0, 0.0f, nullptr};
    const EditDragValue second{150, 0, 0, 0.0f, nullptr};
    EXPECT_TRUE(object->SetEditParam(kEditDragUpdate, &first));
    EXPECT_TRUE(object->SetEditParam(kEditDragUpdate, &second));
    // 100 + 150 = 250. If the two updates added up, this would be 350.
    EXPECT_EQ(object->dragPosition.x, 250);
    EXPECT_EQ(State(), before);
    EXPECT_EQ(doc.groups.size(), groups);

    // The end brings its own offset and applies it to the untouched position: 100 + 150 = 250
    // again, this time as one undo group.
    EXPECT_TRUE(object->SetEditParam(kEditDragEnd, &second));
    EXPECT_EQ(object->position.x, 250);
    EXPECT_EQ(object->dragging, 0);
    EXPECT_EQ(doc.groups.size(), groups + 1);
    doc.Undo();
    EXPECT_EQ(State(), before);

    // A cancelled drag leaves the object where it was and records nothing.
    EXPECT_TRUE(object->SetEditParam(kEditDragUpdate, &first));
    EXPECT_TRUE(object->SetEditParam(kEditDragCancel, nullptr));
    EXPECT_EQ(object->dragging, 0);
    EXPECT_EQ(State(), before);
    EXPECT_EQ(doc.groups.size(), groups);
}

TEST_F(EditParamTest, DragTurnsAboutThePivotAndKeepsTheAngleInRange)
{
    // The object stands 100 along x from this point, so a turn about it must move the object as
    // well as change its angle.
    const Vec3d pivot{0, 0, 100};
    // More than a full turn backwards: 10 - 400 = -390, and adding 720 gives 330.
    const EditDragValue turn{0, 0, 0, -400.0f, &pivot};
    object->SetEditParam(kEditDragUpdate, &turn);
    EXPECT_NEAR(object->dragRotation, 330.0f, 1e-3); // 10 - 400
    object->SetEditParam(kEditDragEnd, &turn);
    EXPECT_NEAR(object->rotation, 330.0f, 1e-3);
    // Swung about the pivot by -400 (= -40) degrees.
    const Vec3d expected = pivot + RotateY(Vec3d{100, 0, 0}, -400.0 * kDegreesToRadians);
    // Compared with a tolerance, because the expected place uses the sine and cosine of -400
    // degrees while the code may turn by an equal, wrapped angle.
    EXPECT_NEAR(object->position.x, expected.x, 1e-4);
    EXPECT_NEAR(object->position.z, expected.z, 1e-4);
}

TEST_F(EditParamTest, AnglesStayInZeroTo360ThroughEveryAngleEdit)
{
    // The last case is the tricky one. Adding 360 to -1e-6 in float rounds to exactly 360, since
    // floats near there lie about 3e-5 apart, so a single addition would leave the range. 359.9999
    // must stay as it is and not jump to 0.
    struct Case {
        float angle, expected;
    } cases[] = {{720.5f, 0.5f}, {-400.0f, 320.0f}, {359.9999f, 359.9999f}, {360.0f, 0.0f}, {-1e-6f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        const EditPlacementValue placement{1, 0, 2, c.angle, 0};
        auto check = [&](const char* how) {
            EXPECT_GE(object->rotation, 0.0f) << how;
            EXPECT_LT(object->rotation, 360.0f) << how;
            EXPECT_NEAR(object->rotation, c.expected, 1e-4) << how;
            // Joint angles add the part's own angle to the object's and need wrapping of their
            // own: the first joint at 180 on an object at 359.9999 sums to 539.9999.
            for (std::int32_t k = 0; k < object->jointCount; ++k) {
                EXPECT_GE(object->joints[k].angle, 0.0f) << how;
                EXPECT_LT(object->joints[k].angle, 360.0f) << how;
            }
            // Puts the object back to 10 degrees after each edit, so that the next one starts from
            // the same place. The relative turn below depends on it.
            object->MoveTo(Vec3d{100, 0, 100}, 10.0f, true, false);
        };
        object->SetEditParam(kEditAngle, &c.angle);
        check("edit type 5");
        object->SetEditParam(kEditPlacement, &placement);
        check("edit type 2");
        object->EditRotation(c.angle);
        check("EditRotation");
        object->EditPositionAndRotation(Vec3d{3, 0, 4}, c.angle, false);
        check("EditPositionAndRotation");
        // A relative turn, so the 10 degrees the object already has are taken off first: 10 +
        // (720.5 - 10) = 720.5, which wraps to 0.5.
        object->MoveByUndoable(Vec3d{}, c.angle - 10.0f, nullptr, false);
        check("edit type 3");
    }
}

TEST_F(EditParamTest, UnchangedValuesOpenNoUndoGroup)
{
    const std::size_t groups = doc.groups.size();
    const float same = 370.0f; // 10 degrees once wrapped
    const EditPlanPositionValue plan{100, 100};
    // The first height is already 0 while the fixture's second height is 3, so "unchanged" is
    // judged by the first height alone. The edit must not flatten the object here.
    const EditHeightValue height{0};
    // The same three components a new object starts with; alpha is not part of the value.
    const EditColourValue colour{0.6f, 0.6f, 0.6f};
    const std::uint8_t off = 0, on = 1;
    EXPECT_TRUE(object->SetEditParam(kEditAngle, &same));
    EXPECT_TRUE(object->SetEditParam(kEditPlanPosition, &plan));
    EXPECT_TRUE(object->SetEditParam(kEditHeight, &height));
    EXPECT_TRUE(object->SetEditParam(kEditColour, &colour));
    EXPECT_TRUE(object->SetEditParam(kEditManualHeight, &off));
    EXPECT_TRUE(object->SetEditParam(kEditLocked, &off));
    EXPECT_TRUE(object->SetEditParam(kEditVisible, &on));
    EXPECT_TRUE(object->SetEditParam(kEditUndergroundLightOff, nullptr));
    object->EditY(0);
    // The argument points into the object's own name, so the text is equal by construction.
    object->EditName(object->name.c_str());
    // Even with the after-move steps asked for, a zero move must not open a group.
    object->MoveByUndoable(Vec3d{}, 0.0f, nullptr, true);
    EXPECT_EQ(doc.groups.size(), groups);
}

TEST_F(EditParamTest, NonFiniteNumbersAreRefusedByEveryEdit)
{
    // With a manual height set, the y of a position value counts, so the bad y in the position
    // case below is really looked at.
    object->SetPositionRaw(Vec3d{100, 5, 100});
    object->manualHeight = 1;
    const Vec3d start = object->position;
    const float startAngle = object->rotation;
    const std::size_t groups = doc.groups.size();
    // Not-a-number and both infinities. They survive the cast to float, so the float fields get
    // the same bad values.
    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(bad);
        const float badF = static_cast<float>(bad);
        const EditPlacementValue placement{bad, 0, 0, 10.0f, 1};
        // The coordinates are fine and only the angle is bad, so checking the position alone would
        // let this one through.
        const EditPlacementValue turnedBadly{1, 0, 0, badF, 1};
        const EditPositionValue position{0, bad, 0, 1};
        const EditPlanPositionValue plan{0, bad};
        const EditHeightValue height{bad};
        const EditColourValue colour{badF, 0.5f, 0.5f};
        const EditOffsetValue offset{bad, 0, 0, 0.0f, nullptr, 0};
        const Vec3d badPivot{bad, 0, 0};
        // The offset and the turn are finite here, but swinging about this pivot would give a
        // position that is not.
        const EditOffsetValue turn{0, 0, 0, 30.0f, &badPivot, 0};
        const EditDragValue drag{10, bad, 0, 0.0f, nullptr};
        const struct {
            int type;
            const void* value;
        } cases[] = {
            {kEditPlacement, &placement}, {kEditPlacement, &turnedBadly}, {kEditPosition, &position},
            {kEditAngle, &badF},          {kEditPlanPosition, &plan},     {kEditHeight, &height},
            {kEditColour, &colour},       {kEditOffset, &offset},         {kEditOffset, &turn},
            {kEditDragUpdate, &drag},     {kEditDragEnd, &drag},
        };
        // True means that the edit type is known, not that the value was taken. A refused value
        // shows only in the unchanged state and group count.
        for (const auto& c : cases)
            EXPECT_TRUE(object->SetEditParam(c.type, c.value)) << c.type;
        // The object's own methods are called directly as well, so the refusal cannot rest on
        // SetEditParam alone.
        object->EditY(bad);
        object->EditSecondHeight(bad);
        object->EditPosition(Vec3d{bad, 0, 0});
        object->EditRotation(badF);
        object->EditRotationZ(badF);
        object->EditPositionAndRotation(Vec3d{0, 0, bad}, 0.0f, true);
        object->EditPlanPosition(bad, 0);
        object->MoveByUndoable(Vec3d{0, 0, bad}, 0.0f, nullptr, true);
        object->EditLength(badF);
    }
    EXPECT_EQ(doc.groups.size(), groups);
    EXPECT_EQ(object->position.x, start.x);
    EXPECT_EQ(object->position.y, start.y);
    EXPECT_EQ(object->position.z, start.z);
    EXPECT_EQ(object->rotation, startAngle);
    EXPECT_TRUE(std::isfinite(object->rotationZ));
    EXPECT_TRUE(std::isfinite(object->lengthScale));
    for (float c : object->colour)
        EXPECT_TRUE(std::isfinite(c));
}

TEST_F(EditParamTest, UnknownAndClassTypesAreRefused)
{
    // The value is null for these calls, so a type has to be turned down before its value is read.
    for (int type : {0, 13, 99, 200, 215, 300, 302, 310, 311, 1000})
        EXPECT_FALSE(object->SetEditParam(type, nullptr)) << type;
}

// [SECTION] The other undoable edits

TEST_F(EditParamTest, UndoableEditsRestoreWhatTheyChanged)
{
    // Base length 100 with a range of 50 to 200: EditLength(500) is cut to 200, and 200 / 100
    // gives the scale of 2 expected below.
    part->variableLength = 100.0f;
    part->variableMin = 50.0f;
    part->variableMax = 200.0f;
    part->steeringLimit = 30.0f;
    struct Case {
        const char* what;
        std::function<void(CKZRData&)> edit;
        std::function<bool(CKZRData&)> changed;
    } cases[] = {
        {"EditY", [](CKZRData& o) { o.EditY(12); }, [](CKZRData& o) { return o.position.y == 12; }},
        {"EditSecondHeight", [](CKZRData& o) { o.EditSecondHeight(9); },
         [](CKZRData& o) { return o.secondHeight() == 9; }},
        {"EditPosition",
         [](CKZRData& o) {
             // The 2 for y is dropped because the object has no manual height, so the check below
             // wants y to be 0.
             o.EditPosition(Vec3d{1, 2, 3});
         },
         [](CKZRData& o) { return o.position.x == 1 && o.position.y == 0 && o.position.z == 3; }},
        {"EditRotation", [](CKZRData& o) { o.EditRotation(90); }, [](CKZRData& o) { return o.rotation == 90; }},
        {"EditRotationZ", [](CKZRData& o) { o.EditRotationZ(12.5f); },
         [](CKZRData& o) { return o.rotationZ == 12.5f; }},
        {"EditLength (clamped)", [](CKZRData& o) { o.EditLength(500); },
         [](CKZRData& o) { return o.lengthScale == 2.0f; }},
        {"EditHideModel", [](CKZRData& o) { o.EditHideModel(true); }, [](CKZRData& o) { return o.hideModel == 1; }},
        {"EditNoJointAcrossLevelTags", [](CKZRData& o) { o.EditNoJointAcrossLevelTags(false); },
         [](CKZRData& o) { return o.noJointAcrossLevelTags == 0; }},
        {"SetHeightFromSurface", [](CKZRData& o) { o.SetHeightFromSurface(o.position, 25, -1); },
         [](CKZRData& o) { return o.position.y == 25; }},
        {"EditName", [](CKZRData& o) { o.EditName(u"新しい名前"); },
         [](CKZRData& o) { return o.name == u"新しい名前"; }},
    };
    // The cases run one after another on the same object, so an Undo that restores too little also
    // spoils the start of the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ObjectState before = State();
        // The name and the level tag rule are not in ObjectState and have to be kept and compared
        // separately.
        const std::u16string name = object->name;
        const std::uint8_t rule = object->noJointAcrossLevelTags;
        c.edit(*object);
        EXPECT_TRUE(c.changed(*object));
        doc.Undo();
        EXPECT_EQ(State(), before);
        EXPECT_EQ(object->name, name);
        EXPECT_EQ(object->noJointAcrossLevelTags, rule);
    }
}

TEST_F(EditParamTest, LengthOfAPartWithoutBaseLengthIsLeftAlone)
{
    // A scale is the length divided by the part's base length. This part has none, so the edit has
    // to stop before that and open no group.
    const std::size_t groups = doc.groups.size();
    object->EditLength(120);
    EXPECT_EQ(object->lengthScale, 1.0f);
    EXPECT_EQ(doc.groups.size(), groups);
}

TEST_F(EditParamTest, SurfaceHeightOfATwoHeightPartGoesToTheNearestEnd)
{
    part->slopedFlag = 1;
    object->MoveTo(Vec3d{0, 0, 0}, 0.0f, true, false);
    // The nearest end is picked by the joints' positions, so these must be up to date with the
    // move above.
    object->TransformJoints();
    // Joint 1 (second end) stands at x = 50.
    object->SetHeightFromSurface(Vec3d{45, 0, 0}, 30, -1);
    // The point is 5 away from the second joint and 95 from the first, so only the second height
    // changes.
    EXPECT_EQ(object->secondHeight(), 30);
    EXPECT_EQ(object->position.y, 0);
    // A given joint index wins over distance: the point is still nearer to the second end, but
    // index 0 sends the height to the first.
    object->SetHeightFromSurface(Vec3d{45, 0, 0}, 20, 0);
    EXPECT_EQ(object->position.y, 20);
    object->SetHeightFromSurface(Vec3d{45, 0, 0}, 40, 7); // no such joint: the first end
    EXPECT_EQ(object->position.y, 40);
    // A manual height shuts out surface heights, so the 99 is dropped and the 30 from the first
    // call remains.
    object->manualHeight = 1;
    object->SetHeightFromSurface(Vec3d{45, 0, 0}, 99, -1);
    EXPECT_EQ(object->secondHeight(), 30);
}

TEST_F(EditParamTest, GroupHeightEditRaisesItsChildren)
{
    doc.BeginUndoGroup(1);
    CKZRData* group = doc.list.CreateObjectInTree(0, layer->id, nullptr, 0);
    doc.EndUndoGroup();
    doc.BeginUndoGroup(1);
    CKZRData* member = doc.list.CreateObjectInTree(0, group->id, part, 0);
    doc.EndUndoGroup();
    member->secondHeight() = 4;
    // The children are raised by the difference and not set to the new height: from 0 to 10 is a
    // rise of 10, so the member's heights go from 0 to 10 and from 4 to 14.
    group->EditY(10);
    EXPECT_EQ(group->position.y, 10);
    EXPECT_EQ(member->position.y, 10);
    EXPECT_EQ(member->secondHeight(), 14);
    // One Undo has to bring back the children too, so their old heights belong to the same group
    // as the edit.
    doc.Undo();
    EXPECT_EQ(member->position.y, 0);
    EXPECT_EQ(member->secondHeight(), 4);
}

TEST_F(EditParamTest, AfterMoveStepsFollowTheObjectsKind)
{
    const float turn = 90.0f;
    // The type code is overwritten on the same object, which is enough to change the steps that
    // follow its next move.
    object->typeCode = kTypeRail;
    object->SetEditParam(kEditAngle, &turn);
    EXPECT_EQ(doc.nearSnaps, 1);
    object->typeCode = kTypeSysTrain;
    object->EditY(5);
    EXPECT_EQ(doc.trainSnaps, 1);
    object->MoveByUndoable(Vec3d{1, 0, 0}, 0.0f, nullptr, false); // no fit, no snaps
    EXPECT_EQ(doc.trainSnaps, 1);
    // The counters run on through the whole test, so this is the sum over the three edits above.
    EXPECT_EQ(doc.heightFits, 1);
}

TEST_F(EditParamTest, CopyToAnotherDocumentSkipsLockedObjects)
{
    EditTestDocument target;
    const EditCopyTargetValue copy{&target, nullptr};
    EXPECT_TRUE(object->SetEditParam(kEditCopyToDocument, &copy));
    EXPECT_EQ(doc.copied, object);
    EXPECT_EQ(doc.copyTarget, &target);
    // Cleared so that a second call would show up in the pointer.
    doc.copied = nullptr;
    object->EditLocked(true);
    // A locked object is skipped without a complaint: the edit still reports true, and the
    // document is not asked to copy.
    EXPECT_TRUE(object->SetEditParam(kEditCopyToDocument, &copy));
    EXPECT_EQ(doc.copied, nullptr);
}

// [SECTION] Snapping, copies and groups

TEST_F(EditParamTest, SnapToCentresInXAndAlignsLowZEdges)
{
    // The middle in x is (0 + 1000) / 2 = 500. In z the object reaches 50 below its position, so
    // it has to stand at z = 50 for its low edge to touch 0.
    const RectXZf rect{0, 0, 1000, 400};
    object->MoveTo(Vec3d{100, 0, 100}, 0.0f, true, false);
    object->SnapTo(nullptr, 2, -1, &rect);
    EXPECT_DOUBLE_EQ(object->position.x, 500);
    EXPECT_DOUBLE_EQ(object->position.z + object->boundsMinZ, 0);

    // Same part and same angle, so both objects have equal bounds, and lining them up puts them on
    // the same position. The reference takes the place of the rectangle, which is null in this
    // call.
    CKZRData* reference = Make();
    reference->MoveTo(Vec3d{-30, 0, 70}, 0.0f, true, false);
    object->SnapTo(reference, 3, 3, nullptr);
    EXPECT_DOUBLE_EQ(object->position.x, -30);
    EXPECT_DOUBLE_EQ(object->position.z, 70);
}

TEST_F(EditParamTest, PastedCopyContinuesTheTrackAtTheFreeJoint)
{
    object->typeCode = kTypeRail;
    object->MoveTo(Vec3d{0, 0, 0}, 0.0f, true, false);
    // The id only has to differ from zero for the joint to count as taken.
    object->joints[0].linkedId = 9; // joint 1 is free
    CKZRData* copy = doc.list.CreateCopy(*object, 0);
    ASSERT_NE(copy, nullptr);
    // The copy's joint at -50 has to meet the source's free joint at 50, which puts the copy's
    // position at 100 with the angle unchanged.
    copy->PlaceCopyAtFreeJoint(*object, true);
    EXPECT_NEAR(copy->position.x, 100, 1e-9);
    EXPECT_NEAR(copy->position.z, 0, 1e-9);
    EXPECT_EQ(copy->rotation, 0.0f);

    // With no free end left, the copy goes 50 in x and 50 in z away from the source, which stands
    // at the origin.
    object->joints[1].linkedId = 8; // both ends linked: the fixed offset
    CKZRData* second = doc.list.CreateCopy(*object, 0);
    second->PlaceCopyAtFreeJoint(*object, true);
    EXPECT_EQ(second->position.x, 50);
    EXPECT_EQ(second->position.z, 50);
}

TEST_F(EditParamTest, DissolvingAGroupMovesItsChildrenUpWithUndo)
{
    doc.BeginUndoGroup(1);
    CKZRData* group = doc.list.CreateObjectInTree(0, layer->id, nullptr, 0);
    CKZRData* a = doc.list.CreateObjectInTree(0, group->id, part, 0);
    CKZRData* b = doc.list.CreateObjectInTree(0, group->id, part, 0);
    doc.EndUndoGroup();
    // Both children move within this one group, so a single Undo hangs them back under their old
    // parent.
    doc.BeginUndoGroup(1);
    group->DissolveGroup();
    doc.EndUndoGroup();
    EXPECT_EQ(Node(a->treeNode)->parent, layer);
    EXPECT_EQ(Node(b->treeNode)->parent, layer);
    // Dissolving empties the group's node but does not remove it, and Undo needs it there to take
    // the children back.
    EXPECT_TRUE(Node(group->treeNode)->children.empty());
    doc.Undo();
    EXPECT_EQ(Node(a->treeNode)->parent, group->treeNode);
    EXPECT_EQ(Node(b->treeNode)->parent, group->treeNode);
}

TEST_F(EditParamTest, PartReplacementShiftsAndUndoes)
{
    auto longer = MakeSquarePart(200, 80.0f);
    // The part's own range ends at 120 while the rule below allows 150. The expected scale of 1.5
    // shows that the rule's range decides.
    longer->variableLength = 100.0f;
    longer->variableMin = 10.0f;
    longer->variableMax = 120.0f;
    CKZRParts* other = doc.AddPart(std::move(longer));
    object->lengthScale = 2.0f;
    const ObjectState before = State();
    PartReplacementRule rule;
    rule.shift = true;
    rule.dx = 10;
    rule.dy = 3;
    rule.length = true;
    rule.minLength = 10;
    rule.maxLength = 150;
    doc.BeginUndoGroup(1);
    object->ReplacePart(other, rule);
    doc.EndUndoGroup();
    EXPECT_EQ(object->part, other);
    // Replacing moves one use from the old part to the new. The fixture's object was the old
    // part's only user, so its count falls to 0.
    EXPECT_EQ(other->useCount, 1);
    EXPECT_EQ(part->useCount, 0);
    // The flag was off before the replacement and is part of ObjectState, so Undo has to clear it
    // again.
    EXPECT_EQ(object->manualHeight, 1);
    EXPECT_FLOAT_EQ(object->lengthScale, 1.5f); // 200 clamped to 150, over 100
    // Shifted 10 along the object's own x (turned 10 degrees).
    EXPECT_NEAR(object->position.x, 100 + 10 * std::cos(10 * kDegreesToRadians), 1e-4);
    // The part and the use counts are not in ObjectState, so they are checked on their own next to
    // it.
    doc.Undo();
    EXPECT_EQ(object->part, part);
    EXPECT_EQ(part->useCount, 1);
    EXPECT_EQ(other->useCount, 0);
    EXPECT_EQ(State(), before);
}

} // namespace
