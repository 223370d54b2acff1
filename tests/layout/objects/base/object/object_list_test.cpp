/*
 * Tests how layout objects are classified, created, numbered, deleted, brought back by undo and
 * copied. The first test only feeds hand-filled parts to the class chooser; the others share a
 * fixture that starts with one part and one layer, so the list already holds an object with id 1.
 * Creations and deletions that are to be undone run between BeginUndoGroup and EndUndoGroup, and
 * one Undo then takes back the latest group. Deleting or undoing ends an object's life, so tests
 * keep its id beforehand and look the object up again afterwards.
 */
#include "layout/objects/base/object/object_list.h"

#include <gtest/gtest.h>

#include "layout/objects/base/undo/object_undo.h"
#include "layout/objects/object_test_document.h"

namespace {

// The rows fix the precedence of the fields. A system kind code wins over everything else; then
// rail kind 8 with structure kind 4 is a signal, while rail kind 9 with the same structure kind is
// a pier. Reordering the checks in ChooseObjectClass would break such mixed rows first.
TEST(ObjectFactory, ChoosesTheClassByKindCodeThenRailKindThenStructureKind)
{
    struct Case {
        std::uint32_t kindCode;
        std::int16_t railKind;
        std::int16_t structureKind;
        // Separates flexible from plain track: rail kind 6 with 1 is RailFlexible, with 0 it is
        // Rail. Kinds 256 and 19 show that values other than 1 count too.
        std::int32_t flexibleMarker;
        // Matters when the kinds decide nothing: all zero gives Data, the same row with 30 gives
        // StructureCar.
        float steeringLimit;
        ObjectClass expected;
    } cases[] = {
        {kSystemPartTrain, 0, 0, 0, 0, ObjectClass::SysTrain},
        {kSystemPartCamera, 3, 4, 1, 1, ObjectClass::SysCamera}, // whatever the kinds
        {kSystemPartATS, 0, 0, 0, 0, ObjectClass::SysATS},
        {kSystemPartBell, 0, 0, 0, 0, ObjectClass::SysBell},
        {kSystemPartEmitter, 0, 0, 0, 0, ObjectClass::SysEmitter},
        {kSystemPartMotionPath, 0, 0, 0, 0, ObjectClass::SysMotionPath},
        {0, 8, 4, 0, 0, ObjectClass::RailSignal}, // a signal, not a pier
        {0, 0, 10, 0, 0, ObjectClass::RailSignal},
        {0, 1, 0, 0, 0, ObjectClass::RailVariable},
        {0, 2, 0, 0, 0, ObjectClass::RailTurntable},
        {0, 3, 0, 0, 0, ObjectClass::RailPoint},
        {0, 4, 0, 0, 0, ObjectClass::RailPoint},
        {0, 5, 0, 0, 0, ObjectClass::RailPoint},
        {0, 10, 0, 0, 0, ObjectClass::RailPoint},
        {0, 16, 0, 0, 0, ObjectClass::RailPoint},
        {0, 18, 0, 0, 0, ObjectClass::RailPoint},
        {0, 6, 0, 1, 0, ObjectClass::RailFlexible},
        {0, 6, 0, 0, 0, ObjectClass::Rail},
        {0, 256, 0, 0, 0, ObjectClass::Rail},
        {0, 256, 0, 2, 0, ObjectClass::RailFlexible},
        {0, 7, 1, 0, 0, ObjectClass::StructureCrossingQJ},
        {0, 0, 14, 0, 0, ObjectClass::StructureCrossingQJ},
        {0, 0, 15, 0, 0, ObjectClass::StructureCrossingQJ},
        {0, 9, 4, 0, 0, ObjectClass::StructurePier},
        {0, 0, 7, 0, 0, ObjectClass::StructureBillboard},
        {0, 0, 8, 0, 0, ObjectClass::StructureBillboard},
        {0, 0, 12, 0, 0, ObjectClass::SysFeeder},
        {0, 0, 0, 0, 30, ObjectClass::StructureCar}, // steering limit: road vehicle
        {0, 11, 3, 0, 0, ObjectClass::Data},
        {0, 19, 0, 5, 0, ObjectClass::RailFlexible},
        {0, 0, 0, 0, 0, ObjectClass::Data},
    };
    // No part at all is a valid input, since group objects have none.
    EXPECT_EQ(ChooseObjectClass(nullptr), ObjectClass::Data);
    for (const Case& c : cases) {
        // A fresh part for each row, so that no field carries over from the row before.
        CKZRParts part;
        part.kindCode = c.kindCode;
        part.railKind = c.railKind;
        part.structureKind = c.structureKind;
        part.flexibleMarker = c.flexibleMarker;
        part.steeringLimit = c.steeringLimit;
        EXPECT_EQ(ChooseObjectClass(&part), c.expected)
            << std::hex << c.kindCode << std::dec << " rail " << c.railKind << " structure " << c.structureKind;
    }
    EXPECT_STREQ(ObjectClassName(ObjectClass::StructureCrossingQJ), "CKZRStructureCrossingQJ");
}

class ObjectListTest : public ::testing::Test {
protected:
    ObjectListTest()
    {
        part = doc.AddPart(MakeSquarePart(100, 50.0f));
        layer = doc.AddLayer(0);
    }
    // Id 0 asks for a fresh id and parent 0 means the fixture's layer. Each call is an undo group
    // of its own, so one Undo takes back exactly one object. The fixture's part is used
    // throughout; group objects have to be created directly with a null part.
    CKZRData* Make(std::uint32_t id = 0, std::uint32_t parent = 0)
    {
        doc.BeginUndoGroup(10);
        CKZRData* object = doc.list.CreateObjectInTree(0, parent ? parent : layer->id, part, id);
        doc.EndUndoGroup();
        return object;
    }

    TestTreeDocument doc;
    CKZRParts* part = nullptr;
    CTreeContent* layer = nullptr;
};

// A fresh id is the largest in use plus one, and gaps are not filled: with 1, 2 and 7 taken the
// next is 8. Deleting 8 makes 7 the largest, so 8 is given out again. Taking 5 explicitly leaves 8
// the largest, hence 9.
TEST_F(ObjectListTest, FreshIdsFollowTheLargestInUse)
{
    EXPECT_EQ(layer->id, 1u); // the first object of an empty layout gets 1
    ASSERT_NE(Make(2), nullptr);
    ASSERT_NE(Make(7), nullptr);
    CKZRData* eight = Make();
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(eight->id, 8u);
    EXPECT_EQ(eight->name, u"DATA_8");
    EXPECT_EQ(eight->nameUtf8, "DATA_8");
    doc.list.DeleteObject(eight);
    EXPECT_EQ(doc.list.FindById(8), nullptr);
    EXPECT_EQ(Make()->id, 8u);
    EXPECT_EQ(Make(5)->id, 5u); // a free id below the largest
    EXPECT_EQ(Make()->id, 9u);
}

// A refused creation must leave no trace, so the list, the undo records, the part's use count and
// the grid are all compared with their state before the attempt.
TEST_F(ObjectListTest, AnIdInUseMakesNothing)
{
    CKZRData* existing = Make(4);
    const std::size_t count = doc.list.GetCount();
    const std::size_t records = doc.CountRecords();
    const int uses = part->useCount;
    doc.BeginUndoGroup(10);
    EXPECT_EQ(doc.list.CreateObject(part, 4), nullptr);
    doc.EndUndoGroup();
    EXPECT_EQ(doc.list.GetCount(), count);
    EXPECT_EQ(doc.list.FindById(4), existing);
    EXPECT_EQ(doc.CountRecords(), records);
    EXPECT_EQ(part->useCount, uses);
    EXPECT_EQ(doc.grid.GetCell(0, 0)->Entries().size(), 1u);
}

TEST_F(ObjectListTest, NoDocumentNoObject)
{
    CKZRDataList list;
    EXPECT_EQ(list.CreateObject(part, 0), nullptr);
    // Passes by returning: a null object is ignored, even by a list without a document.
    list.DeleteObject(static_cast<CKZRData*>(nullptr));
}

TEST_F(ObjectListTest, CreationIsUndoneByDeletion)
{
    CKZRData* object = Make();
    // Kept by value, because the object is gone after Undo.
    const std::uint32_t id = object->id;
    doc.Undo();
    EXPECT_EQ(doc.list.FindById(id), nullptr);
    EXPECT_EQ(doc.FindTreeNode(id), nullptr);
    EXPECT_EQ(part->useCount, 0);
}

TEST_F(ObjectListTest, DeletingAGroupDeletesChildrenDeepestFirstWithUndoRecords)
{
    doc.BeginUndoGroup(1);
    CKZRData* group = doc.list.CreateObjectInTree(0, layer->id, nullptr, 0);
    CKZRData* inner = doc.list.CreateObjectInTree(0, group->id, nullptr, 0);
    doc.EndUndoGroup();
    CKZRData* a = Make(0, group->id);
    CKZRData* b = Make(0, inner->id);
    CKZRData* c = Make(0, inner->id);
    // Children go in sibling order, each subtree before its parent. With the layer as 1, the ids
    // are group 2, inner 3, a 4, b 5 and c 6, so the order is 5, 6, 3, 4, 2: inner comes before a
    // because it was added to the group first.
    const std::vector<std::uint32_t> expected{b->id, c->id, inner->id, a->id, group->id};
    const std::uint32_t groupId = group->id;

    // One group around the whole deletion lets a single Undo restore all five objects.
    doc.BeginUndoGroup(2);
    doc.list.DeleteObject(group);
    doc.EndUndoGroup();
    EXPECT_EQ(doc.deletionOrder, expected);
    for (std::uint32_t id : expected)
        EXPECT_EQ(doc.list.FindById(id), nullptr);
    // Each object left its full snapshot and the deletion record.
    std::size_t deletions = 0;
    for (const UndoRecord& record : doc.groups.back())
        deletions += record.kind == kUndoKindDocument ? 1 : 0;
    EXPECT_EQ(deletions, expected.size());

    doc.Undo();
    for (std::uint32_t id : expected)
        ASSERT_NE(doc.list.FindById(id), nullptr) << id;
    // Existence alone is not enough: the nesting must return as well, inner under group and b
    // under inner. The old pointers are dead, so everything is found by id.
    CKZRData* restoredInner = doc.list.FindById(expected[2]);
    ASSERT_NE(restoredInner, nullptr);
    EXPECT_EQ(Node(restoredInner->treeNode)->parent, doc.FindTreeNode(groupId));
    EXPECT_EQ(doc.FindTreeNode(expected[0])->parent, restoredInner->treeNode);
}

TEST_F(ObjectListTest, UndoingADeletionRestoresIdNameColourTransformTreePlaceAndSelection)
{
    // Siblings on both sides, so that a restored object appended at the end of the layer would be
    // noticed.
    CKZRData* before = Make();
    CKZRData* object = Make();
    CKZRData* after = Make();
    // These values are set after creation, so a re-created object with default values would fail
    // the checks below.
    object->SetName(u"駅舎 north");
    const float colour[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    std::copy(colour, colour + 4, object->colour);
    object->MoveTo(Vec3d{1234.5, 12, 2345.25}, 123.0f, true, false);
    object->secondPoint.y = 20;
    Node(object->treeNode)->state.selected = true;
    const std::uint32_t id = object->id;

    doc.BeginUndoGroup(2);
    doc.list.DeleteObject(object);
    doc.EndUndoGroup();
    ASSERT_EQ(doc.list.FindById(id), nullptr);
    doc.Undo();

    CKZRData* restored = doc.list.FindById(id);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->name, u"駅舎 north");
    EXPECT_EQ(restored->nameUtf8, "駅舎 north");
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(restored->colour[i], colour[i]);
    EXPECT_DOUBLE_EQ(restored->position.x, 1234.5);
    EXPECT_DOUBLE_EQ(restored->position.y, 12);
    EXPECT_DOUBLE_EQ(restored->position.z, 2345.25);
    EXPECT_DOUBLE_EQ(restored->secondPoint.y, 20);
    EXPECT_FLOAT_EQ(restored->rotation, 123.0f);
    ASSERT_NE(restored->treeNode, nullptr);
    EXPECT_TRUE(Node(restored->treeNode)->state.selected);
    const ObjectTreeLinks links = doc.GetTreeLinks(restored->treeNode);
    EXPECT_EQ(links.parent, layer->id);
    EXPECT_EQ(links.previous, before->id);
    EXPECT_EQ(links.next, after->id);
    // The object must also be back in the grid, in the cell of its restored position.
    EXPECT_EQ(doc.grid.FindById(restored->position, id), restored);
    // Counts before, restored and after; it would be 2 if re-creation did not count the part's use
    // again.
    EXPECT_EQ(part->useCount, 3);
}

// DeleteObject does not leave the list empty: a folder without a part, named as a layer, takes the
// place of the last object. DeleteAll, tested next, does leave it empty.
TEST_F(ObjectListTest, DeletingTheLastObjectLeavesANewLayer)
{
    doc.list.DeleteObject(doc.list.FindById(layer->id));
    ASSERT_EQ(doc.list.GetCount(), 1u);
    CKZRData* newLayer = doc.list.GetFirst();
    EXPECT_EQ(newLayer->part, nullptr);
    EXPECT_EQ(newLayer->name, TestTreeDocument::FormatLayerName(newLayer->id));
    EXPECT_EQ(doc.GetTreeState(newLayer->treeNode).folder, true);
}

TEST_F(ObjectListTest, DeleteAllDropsEverythingWithoutUndo)
{
    Make();
    Make();
    const std::size_t records = doc.CountRecords();
    doc.list.DeleteAll();
    // The grid is cleared in a separate step, so it keeps no entries for the deleted objects.
    doc.grid.Clear();
    EXPECT_EQ(doc.list.GetCount(), 0u);
    EXPECT_EQ(doc.list.GetFirst(), nullptr);
    EXPECT_EQ(doc.CountRecords(), records);
    EXPECT_EQ(part->useCount, 0);
}

TEST_F(ObjectListTest, CopyOfAGroupObjectCopiesTheSharedFields)
{
    doc.BeginUndoGroup(1);
    CKZRData* group = doc.list.CreateObjectInTree(0, layer->id, nullptr, 0);
    group->SetName(u"Group-2");
    group->colour[0] = 0.9f;
    // Id 0 gives the copy a fresh id, but the name stays "Group-2" instead of becoming a DATA_
    // name. The copy has no tree node yet; placing it in the tree is a separate step.
    CKZRData* copy = doc.list.CreateCopy(*group, 0);
    doc.EndUndoGroup();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->id, group->id);
    EXPECT_EQ(copy->name, u"Group-2");
    EXPECT_EQ(copy->typeCode, kTypeData);
    EXPECT_FLOAT_EQ(copy->colour[0], 0.9f);
    EXPECT_EQ(copy->treeNode, nullptr);
}

// A deleted id comes back for the next new object, so no joint may keep
// pointing at it: deletion frees the joints on both sides.
TEST_F(ObjectListTest, ReferencesToADeletedIdDoNotFollowItsReuse)
{
    CKZRData* a = Make();
    CKZRData* b = Make();
    // One joint on each object, filled in by hand so that both sides refer to each other.
    a->joints = std::make_unique<JointRecord[]>(1);
    a->jointCount = 1;
    b->joints = std::make_unique<JointRecord[]>(1);
    b->jointCount = 1;
    a->joints[0] = JointRecord{static_cast<std::int32_t>(b->id), 0, b};
    b->joints[0] = JointRecord{static_cast<std::int32_t>(a->id), 0, a};

    const std::uint32_t oldId = b->id;
    doc.list.DeleteObject(b);
    EXPECT_EQ(a->joints[0].linkedId, 0);
    EXPECT_EQ(a->joints[0].linkedObject, nullptr);
    // With a as 2 and b as 3, the new object gets 3 again. Had a's joint kept 3, it would now be
    // linked to an unrelated object.
    CKZRData* reused = Make();
    EXPECT_EQ(reused->id, oldId);
    EXPECT_EQ(a->joints[0].linkedId, 0);
}

} // namespace

namespace {

// Undo re-creates a deleted object from its part id; a part that is no
// longer installed must not bring it back as a group object.
TEST_F(ObjectListTest, RecreatingByPartIdNeedsTheInstalledPart)
{
    // Knows the fixture's part only, so 999 stands for a part that is not installed.
    doc.list.SetPartResolver([this](std::uint32_t partId) { return partId == part->partId ? part : nullptr; });
    EXPECT_TRUE(doc.list.IsPartInstalled(static_cast<std::int32_t>(part->partId)));
    EXPECT_FALSE(doc.list.IsPartInstalled(999));
    EXPECT_EQ(doc.list.CreateObjectWithId(999, 40), nullptr);
    EXPECT_EQ(doc.list.FindById(40), nullptr);
    // Id 40 is still free because the failed attempt did not claim it.
    CKZRData* made = doc.list.CreateObjectWithId(static_cast<std::int32_t>(part->partId), 40);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetObjectId(), 40);
    EXPECT_TRUE(made->HasPart());
    // Part id 0 means a group object, which is different from an id that cannot be resolved.
    CKZRData* group = doc.list.CreateObjectWithId(0, 41);
    ASSERT_NE(group, nullptr);
    EXPECT_FALSE(group->HasPart());
    EXPECT_EQ(doc.list.FindUndoTarget(kUndoKindObject, 40), doc.list.FindById(40));
    // The kind must match as well as the id: object 40 exists but is not a car.
    EXPECT_EQ(doc.list.FindUndoTarget(kUndoKindCar, 40), nullptr);
}

} // namespace
