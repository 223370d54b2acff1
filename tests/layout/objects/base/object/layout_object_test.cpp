/*
 * Checks the layout object itself beneath the edit commands: setup from a part, names, angle
 * wrapping, copies, groups, surface heights and the undo records it writes and applies. The first
 * tests use objects without a document, while the fixture's tests create theirs through the
 * document's object list, so they have a tree node and a place in the grid. Undo tests open a
 * group, let the object record its old state, change it, close the group and call Undo. Values
 * that follow from the position or angle, such as joints, bounds and the grid cell, are checked
 * along with it, since they must not lag behind.
 */
#include "layout/objects/base/object/layout_object.h"

#include <gtest/gtest.h>

#include "core/base/app_log.h"
#include "layout/objects/base/undo/object_undo.h"
#include "layout/objects/object_test_document.h"
#include "support/file_bytes.h"

namespace {

// The document owns the part, the layer and the objects, and the pointers here only refer to them.
// Objects from Make start at the origin with angle 0, unlike those of a fixture that moves them
// first.
class LayoutObjectTest : public ::testing::Test {
protected:
    LayoutObjectTest()
    {
        part = doc.AddPart(MakeSquarePart(100, 50.0f));
        layer = doc.AddLayer(0);
    }
    // Zero and null mean the fixture's layer and part. A null part therefore cannot reach the list
    // through here, which is why groups have MakeGroup.
    CKZRData* Make(std::uint32_t parent = 0, CKZRParts* withPart = nullptr)
    {
        doc.BeginUndoGroup(10);
        CKZRData* object = doc.list.CreateObjectInTree(0, parent ? parent : layer->id, withPart ? withPart : part, 0);
        doc.EndUndoGroup();
        return object;
    }
    CKZRData* MakeGroup(std::uint32_t parent)
    {
        doc.BeginUndoGroup(1);
        CKZRData* group = doc.list.CreateObjectInTree(0, parent, nullptr, 0);
        doc.EndUndoGroup();
        return group;
    }

    TestTreeDocument doc;
    CKZRParts* part = nullptr;
    CTreeContent* layer = nullptr;
};

TEST(LayoutObject, InitWithoutPartIsAGroupObject)
{
    CKZRData object;
    // Neither a part nor a document is given, so the name can come only from the id: 12 becomes
    // DATA_12 in both text forms.
    object.InitFromPart(12, nullptr, nullptr);
    EXPECT_EQ(object.typeCode, 1);
    EXPECT_STREQ(object.className, "CKZRData");
    EXPECT_EQ(object.name, u"DATA_12");
    EXPECT_EQ(object.nameUtf8, "DATA_12");
    EXPECT_EQ(object.jointCount, 0);
    EXPECT_EQ(object.joints, nullptr);
    EXPECT_TRUE(object.IsGroupObject());
}

TEST(LayoutObject, InitFromPartHoldsOneUseAndTakesJointsAndLight)
{
    // Declared outside the inner block because the object has to go first: its destructor gives
    // the use back to the part.
    auto part = MakeSquarePart(7, 50.0f);
    part->jointCount = 2;
    part->joints.Edit(0) = PartJoint{-50, 0, 0, 180.0f, 0};
    part->joints.Edit(1) = PartJoint{50, 0, 0, 0.0f, 1};
    // The default asks for the light to be on, so the 0 expected below can come only from the
    // light mode.
    part->defaultUndergroundLight = 1;
    part->lightMode = 3;
    {
        CKZRData object;
        object.InitFromPart(3, part.get(), nullptr);
        EXPECT_EQ(part->useCount, 1);
        EXPECT_EQ(object.undergroundLight, 0); // light mode 3 forces it off
        ASSERT_EQ(object.jointCount, 2);
        EXPECT_EQ(object.joints[1].secondEnd, 1);
        // The object stands at the origin with angle 0, so the joint's position equals the one on
        // the part.
        EXPECT_DOUBLE_EQ(object.joints[1].position.x, 50);
        EXPECT_FLOAT_EQ(object.boundsMaxX, 50.0f);
    }
    EXPECT_EQ(part->useCount, 0);
}

TEST(LayoutObject, NameSettersKeepBothFormsInStep)
{
    CKZRData object;
    object.SetName(u"A");
    // A null pointer leaves the name alone in both setters, so the A from above has to survive the
    // two calls.
    object.SetName(static_cast<const char16_t*>(nullptr));
    object.SetNameUtf8(nullptr);
    EXPECT_EQ(object.name, u"A");
    // The last character lies outside the 16-bit range: four bytes in UTF-8 and two units in
    // UTF-16. A conversion that handles one unit at a time would break it.
    object.SetNameUtf8("踏切 𠮷");
    EXPECT_EQ(object.name, u"踏切 𠮷");
    object.SetName(u"信号");
    EXPECT_EQ(object.nameUtf8, "信号");
}

TEST(LayoutObject, AnglesAreKeptInZeroTo360)
{
    // For example 10 - 40 = -30 becomes 330, and -400 needs two turns added to reach 320. In
    // float, -1e-6 + 360 rounds to 360 itself, which is out of range and has to become 0.
    struct Case {
        float start, turn, expected;
    } cases[] = {
        {0, 360, 0}, {0, 720.5f, 0.5f}, {10, -40, 330}, {0, -400, 320}, {350, 20, 10}, {0, -1e-6f, 0},
    };
    for (const Case& c : cases) {
        CKZRData byMoveTo;
        byMoveTo.rotation = c.start;
        // MoveTo takes the final angle and MoveBy below takes the change, so the same case is
        // written as a sum here and as the bare turn there.
        byMoveTo.MoveTo(byMoveTo.position, c.start + c.turn, false, false);
        EXPECT_GE(byMoveTo.rotation, 0.0f);
        EXPECT_LT(byMoveTo.rotation, 360.0f);
        EXPECT_NEAR(byMoveTo.rotation, c.expected, 1e-3) << c.start << " + " << c.turn;

        CKZRData byMoveBy;
        byMoveBy.rotation = c.start;
        byMoveBy.MoveBy(Vec3d{}, c.turn, nullptr);
        EXPECT_GE(byMoveBy.rotation, 0.0f);
        EXPECT_LT(byMoveBy.rotation, 360.0f);
        EXPECT_NEAR(byMoveBy.rotation, c.expected, 1e-3) << c.start << " + " << c.turn;
    }
}

TEST_F(LayoutObjectTest, CopyFreesJointsButKeepsTheirPartnerIndex)
{
    CKZRData* source = Make();
    // The fixture's part brings no joints, so one is made by hand. The count and the array have to
    // be set together.
    source->jointCount = 1;
    source->joints = std::make_unique<JointRecord[]>(1);
    // The link only has to be filled in, so that the copy can be seen to drop the id and the
    // object but keep the joint index 1. Pointing it at the source itself is enough for that.
    source->joints[0] = JointRecord{9, 1, source};
    source->fitLength = 100;
    source->fitOffsetX = 2;
    source->MoveTo(Vec3d{700, 5, 800}, 45, true, false);
    CKZRData* copy = doc.list.CreateCopy(*source, 0);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->jointCount, 1);
    EXPECT_EQ(copy->joints[0].linkedId, 0);
    EXPECT_EQ(copy->joints[0].linkedObject, nullptr);
    EXPECT_EQ(copy->joints[0].linkedJoint, 1);
    EXPECT_FLOAT_EQ(copy->fitLength, 0);
    EXPECT_FLOAT_EQ(copy->fitOffsetX, 0);
    EXPECT_FLOAT_EQ(copy->rotation, 45);
    // Filed where it now stands.
    EXPECT_EQ(doc.grid.FindById(Vec3d{700, 0, 800}, copy->id), copy);
    // One use for the source and one for the copy.
    EXPECT_EQ(part->useCount, 2);
}

TEST_F(LayoutObjectTest, GroupBounds)
{
    CKZRData* layerObject = doc.list.FindById(layer->id);
    layerObject->UpdateGroupBounds();
    EXPECT_EQ(layerObject->groupBounds[0], 0); // a top-level layer is left alone

    CKZRData* empty = MakeGroup(layer->id);
    empty->UpdateGroupBounds();
    // With no children the bounds stay inside out, the minimum above the maximum, so the first
    // child merged in would replace both.
    EXPECT_EQ(empty->groupBounds[0], 99999999.0);
    EXPECT_EQ(empty->groupBounds[2], -99999999.0);

    CKZRData* group = MakeGroup(layer->id);
    CKZRData* a = Make(group->id);
    CKZRData* b = Make(group->id);
    a->MoveTo(Vec3d{100, 0, 100}, 0, false, false);
    b->MoveTo(Vec3d{500, 0, 300}, 0, false, false);
    group->UpdateGroupBounds();
    // The children reach 50 to each side of (100, 100) and (500, 300), so together they span 50 to
    // 550 in x and 50 to 350 in z. The order is low x, low z, high x, high z.
    EXPECT_EQ(group->groupBounds[0], 50);
    EXPECT_EQ(group->groupBounds[1], 50);
    EXPECT_EQ(group->groupBounds[2], 550);
    EXPECT_EQ(group->groupBounds[3], 350);
    // The group's own bounds count from its middle: (550 - 50) / 2 = 250 and (350 - 50) / 2 = 150.
    EXPECT_FLOAT_EQ(group->boundsMinX, -250);
    EXPECT_FLOAT_EQ(group->boundsMaxZ, 150);

    doc.landHeight = 7.5f;
    group->PlaceGroupOnLand();
    // The middle of the span: (50 + 550) / 2 = 300 in x and (50 + 350) / 2 = 200 in z, with the
    // height taken from the land.
    EXPECT_EQ(group->position.x, 300);
    EXPECT_EQ(group->position.z, 200);
    EXPECT_EQ(group->position.y, 7.5);
}

TEST_F(LayoutObjectTest, MovingAGroupMovesItsChildren)
{
    CKZRData* group = MakeGroup(layer->id);
    CKZRData* child = Make(group->id);
    child->MoveTo(Vec3d{100, 0, 100}, 10, false, false);
    group->MoveTo(Vec3d{1000, 0, 0}, 30, false, false);
    // The child is shifted by the group's 1000 and turned by its 30 degrees where it stands. A
    // swing about the group's position would have given another x.
    EXPECT_DOUBLE_EQ(child->position.x, 1100);
    EXPECT_FLOAT_EQ(child->rotation, 40);
    // The grid is searched at the new position, so the child must also have been filed again.
    EXPECT_EQ(doc.grid.FindById(child->position, child->id), child);
}

TEST_F(LayoutObjectTest, RebindingUnderAGroupTakesItsColour)
{
    CKZRData* group = MakeGroup(layer->id);
    group->colour[0] = 0.25f;
    group->colour[3] = 1.0f;
    CKZRData* object = Make();
    // The third argument names the new parent. Taking its colour includes alpha, unlike the colour
    // edit, which leaves alpha as it was.
    object->SetTreeNeighbours(0, 0, group->id, 0);
    EXPECT_FLOAT_EQ(object->colour[0], 0.25f);
    EXPECT_FLOAT_EQ(object->colour[3], 1.0f);
    EXPECT_EQ(Node(object->treeNode)->parent, group->treeNode);
}

TEST_F(LayoutObjectTest, UndoOfARotationRestoresJointsAndBounds)
{
    auto longPart = MakeSquarePart(101, 50.0f);
    // The square outline gives way to one of 400 by 40, because the bounds of a square look the
    // same after a quarter turn and would hide a missed update.
    longPart->outline->Clear();
    const Line2DColour white;
    longPart->outline->AddRect({-200, -20}, {200, 20}, white, white);
    longPart->jointCount = 1;
    longPart->joints.Edit(0) = PartJoint{200, 0, 0, 0.0f, 0};
    CKZRParts* wide = doc.AddPart(std::move(longPart));
    CKZRData* object = Make(0, wide);
    ASSERT_FLOAT_EQ(object->boundsMaxX, 200);

    doc.BeginUndoGroup(102);
    // Has to come before the move, while the object still has the angle that Undo should bring
    // back.
    object->PushUndoEditRotateY();
    object->MoveTo(object->position, 90, false, false);
    doc.EndUndoGroup();
    EXPECT_NEAR(object->boundsMaxX, 20, 1e-3);
    // A positive turn takes the x axis towards z, so the joint goes from (200, 0) to (0, 200).
    EXPECT_NEAR(object->joints[0].position.z, 200, 1e-3);
    EXPECT_FLOAT_EQ(object->joints[0].angle, 90);

    doc.Undo();
    EXPECT_FLOAT_EQ(object->rotation, 0);
    EXPECT_NEAR(object->boundsMaxX, 200, 1e-3);
    EXPECT_NEAR(object->joints[0].position.x, 200, 1e-3);
    EXPECT_FLOAT_EQ(object->joints[0].angle, 0);
}

TEST_F(LayoutObjectTest, UndoOfAMoveRefilesAndRestoresTheTransform)
{
    CKZRData* object = Make();
    object->MoveTo(Vec3d{100, 0, 100}, 10, false, false);
    doc.BeginUndoGroup(9);
    // MoveBy records the old transform by itself; the test supplies only the group around it.
    object->MoveBy(Vec3d{2000, 0, 1500}, 80, nullptr);
    doc.EndUndoGroup();
    EXPECT_EQ(doc.grid.FindById(Vec3d{2100, 0, 1600}, object->id), object);
    doc.Undo();
    EXPECT_DOUBLE_EQ(object->position.x, 100);
    EXPECT_FLOAT_EQ(object->rotation, 10);
    // Starting at -1 shows whether FindPlace really wrote the cell. At (100, 100) the object
    // belongs in the first one again.
    int column = -1, row = -1;
    EXPECT_EQ(doc.grid.FindPlace(object, &column, &row), CObjectGrid::Place::Cell);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 0);
}

TEST_F(LayoutObjectTest, UndoOfAPartReplacementMovesTheUseBack)
{
    CKZRParts* other = doc.AddPart(MakeSquarePart(200, 80.0f));
    CKZRData* object = Make();
    doc.BeginUndoGroup(19);
    // Records the old part, so it must run before the pointer is changed. The use counts are moved
    // by hand because the field is assigned directly.
    object->PushUndoReplace();
    --part->useCount;
    object->part = other;
    ++other->useCount;
    object->UpdateBounds();
    doc.EndUndoGroup();
    EXPECT_EQ(part->useCount, 0);
    doc.Undo();
    EXPECT_EQ(object->part, part);
    EXPECT_EQ(part->useCount, 1);
    EXPECT_EQ(other->useCount, 0);
    EXPECT_FLOAT_EQ(object->boundsMaxX, 50);
}

// The record keeps the part's id, not the part: a part uninstalled after the
// replacement is not brought back, and the object keeps its present part.
TEST_F(LayoutObjectTest, UndoOfAReplacementWhoseOldPartIsGoneKeepsThePresentPart)
{
    CKZRParts* other = doc.AddPart(MakeSquarePart(200, 80.0f));
    CKZRData* object = Make();
    doc.BeginUndoGroup(19);
    object->PushUndoReplace();
    --part->useCount;
    object->part = other;
    ++other->useCount;
    object->MoveTo(Vec3d{300, 0, 300}, 0, false, false);
    doc.EndUndoGroup();
    // The part is moved out of the map and kept alive to the end of the test, so the fixture's
    // pointer can still be read in the next line. Erasing the entry then makes a lookup by id find
    // nothing.
    const std::unique_ptr<CKZRParts> uninstalled = std::move(doc.parts[part->partId]);
    doc.parts.erase(part->partId);

    const std::filesystem::path logPath = kzr_test::TestFile("replace.log");
    ASSERT_EQ(BootLog().Open(kzr_test::ToU16(logPath).c_str(), true, 0, false), S_OK);
    // Runs between the two Open calls, so that its message goes to the test's own log file, which
    // is read only after the second call.
    doc.Undo();
    BootLog().Open(nullptr, false, 0, false);
    EXPECT_EQ(object->part, other);
    EXPECT_EQ(other->useCount, 1);
    // The move was made inside the undone group, yet it stays: when the part cannot be found, the
    // old transform is not put back either.
    EXPECT_DOUBLE_EQ(object->position.x, 300);
    EXPECT_NE(kzr_test::ReadFileBytes(logPath).find("part 100 is not installed"), std::string::npos);
}

TEST_F(LayoutObjectTest, ApplyRefusesUnknownKeysAndWrongSizes)
{
    CKZRData* object = Make();
    object->rotationZ = 3;
    UndoRecord record;
    record.kind = kUndoKindObject;
    record.objectId = static_cast<std::int32_t>(object->id);
    record.typeKey = KZRDataUndoInfo_EDITROTATEZ::kUndoType;
    // One byte too many, all zero. Had it been applied anyway, rotationZ would have dropped from 3
    // to 0.
    record.payload.assign(sizeof(KZRDataUndoInfo_EDITROTATEZ) + 1, 0);
    EXPECT_FALSE(object->ApplyUndo(record));
    EXPECT_FLOAT_EQ(object->rotationZ, 3);
    // Now the size fits a known record and only the key is unknown, so the two reasons for refusal
    // are checked apart.
    record.typeKey = 0x0001FFFF;
    record.payload.assign(sizeof(KZRDataUndoInfo_EDITROTATEZ), 0);
    EXPECT_FALSE(object->ApplyUndo(record));

    CKZRData loose;
    KZRDataUndoInfo_TreeStatus status{1, 1, 1, 1, 1};
    record.typeKey = KZRDataUndoInfo_TreeStatus::kUndoType;
    record.payload.assign(reinterpret_cast<const std::uint8_t*>(&status),
                          reinterpret_cast<const std::uint8_t*>(&status) + sizeof(status));
    // This object has no tree node to put the flags on. The record still counts as handled, and
    // applying it must not go through the missing node.
    EXPECT_TRUE(loose.ApplyUndo(record));
}

TEST_F(LayoutObjectTest, FullSnapshotOrderAndNoLevelTagWithPaths)
{
    CKZRData* object = Make();
    doc.BeginUndoGroup(2);
    object->PushUndo();
    doc.EndUndoGroup();
    std::vector<UndoTypeKey> keys;
    for (const UndoRecord& record : doc.groups.back())
        keys.push_back(record.typeKey);
    // Comparing whole lists checks the order and the number of records, so a record added to the
    // snapshot has to be added here as well.
    const std::vector<UndoTypeKey> expected{KZRDataUndoInfo_TreeStatus::kUndoType, KZRDataUndoInfo_SETMOVE::kUndoType,
                                            KZRDataUndoInfo_SETCOLOR::kUndoType,   KZRDataUndoInfo_LINKID::kUndoType,
                                            KZRDataUndoInfo_LEVELTAG::kUndoType,   KZRDataUndoInfo_FLEX::kUndoType,
                                            KZRDataUndoInfo_NAME::kUndoType,       KZRDataUndoInfo_BINDTREE::kUndoType};
    EXPECT_EQ(keys, expected);

    // A single path without points is enough to make the object one with paths, whose snapshot has
    // no level tag record.
    const std::size_t onePath[] = {0};
    object->SizePaths(onePath);
    doc.BeginUndoGroup(2);
    object->PushUndo();
    doc.EndUndoGroup();
    for (const UndoRecord& record : doc.groups.back())
        EXPECT_NE(record.typeKey, KZRDataUndoInfo_LEVELTAG::kUndoType);
}

TEST_F(LayoutObjectTest, LockedObjectsDoNotMove)
{
    CKZRData* object = Make();
    // Set straight on the node, so the lock is in force without an edit or an undo record.
    Node(object->treeNode)->state.locked = true;
    object->MoveTo(Vec3d{900, 0, 900}, 45, true, false);
    object->MoveBy(Vec3d{900, 0, 900}, 45, nullptr);
    EXPECT_EQ(object->position.x, 0);
    EXPECT_EQ(object->rotation, 0);
}

TEST_F(LayoutObjectTest, SurfaceHeightOfSlopedAndFlatParts)
{
    auto slope = MakeSquarePart(300, 100.0f);
    slope->slopedFlag = 1;
    slope->jointCount = 2;
    slope->joints.Edit(0) = PartJoint{-100, 0, 0, 180.0f, 0};
    slope->joints.Edit(1) = PartJoint{100, 0, 0, 0.0f, 1};
    CKZRData* sloped = Make(0, doc.AddPart(std::move(slope)));
    // Puts the two joints at x = 900 and x = 1100. The first end has height 10 and the line below
    // gives the second end 30.
    sloped->MoveTo(Vec3d{1000, 10, 1000}, 0, true, false);
    sloped->secondPoint.y = 30;
    EXPECT_DOUBLE_EQ(sloped->GetSurfaceHeight(Vec3d{1105, 0, 1000}), 30); // 5 from the second end
    EXPECT_DOUBLE_EQ(sloped->GetSurfaceHeight(Vec3d{1050, 0, 1000}), 10 + 20 * 0.25);

    auto flat = MakeSquarePart(301, 100.0f);
    flat->topSurface = 4;
    CKZRData* plain = Make(0, doc.AddPart(std::move(flat)));
    plain->MoveTo(Vec3d{0, 6, 0}, 0, true, false);
    // A flat part adds its top surface to its own height, 6 + 4 = 10, wherever the point is. At x
    // = 5000 it lies far outside the outline.
    EXPECT_DOUBLE_EQ(plain->GetSurfaceHeight(Vec3d{5000, 0, 0}), 10);
}

} // namespace
