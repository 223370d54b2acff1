// The layout objects inside a real document: its undo history, layer tree and
// object grid.
#include <gtest/gtest.h>

#include "layout/document/core/document_objects_fixture.h"
#include "layout/objects/structures/structure_crossing.h"

namespace {

using kzr_test::DocumentObjectsTest;

TEST_F(DocumentObjectsTest, NewLayoutHasOneLayerObjectAndAGridOfItsSize)
{
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 1u);
    EXPECT_EQ(layer->id, 1u);
    EXPECT_FALSE(layer->HasPart());
    ASSERT_NE(layer->treeNode, nullptr);
    EXPECT_TRUE(AsTreeContent(layer->treeNode)->IsFolder());
    // The default layout is 4000 wide with cells of 500, and one extra column is expected: 8 + 1 =
    // 9.
    EXPECT_EQ(document->GetObjectGrid()->GetColumns(), 4000 / 500 + 1);
}

TEST_F(DocumentObjectsTest, DeleteThenUndoRestoresTheObjectInTheTree)
{
    // The object is created between two siblings so that its previous and next links both have
    // something to restore.
    CKZRData* first = Make(layer->id);
    CKZRData* object = Make(layer->id);
    CKZRData* last = Make(layer->id);
    object->SetName(u"ホーム 2");
    object->colour[1] = 0.25f;
    object->MoveTo(Vec3d{1500, 3, 700}, 270, true, false);
    AsTreeContent(object->treeNode)->SetSelected(true);
    // The id and the links are copied now because the object pointer is no longer valid after the
    // deletion.
    const std::uint32_t id = object->id;
    const ObjectTreeLinks links = document->GetTreeLinks(object->treeNode);

    {
        // The inner block closes the undo group before Undo is called, so the deletion is undone
        // as one step.
        CUndoGroupScope group(&document->Undo(), 2);
        list->DeleteObject(object);
    }
    EXPECT_EQ(list->FindById(id), nullptr);
    EXPECT_EQ(document->FindTreeNode(id), nullptr);
    // Three objects used the part and one is gone. Undo has to bring the count back to 3.
    EXPECT_EQ(part.useCount, 2);

    document->Undo().Undo();
    CKZRData* restored = list->FindById(id);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->name, u"ホーム 2");
    EXPECT_FLOAT_EQ(restored->colour[1], 0.25f);
    EXPECT_DOUBLE_EQ(restored->position.x, 1500);
    EXPECT_DOUBLE_EQ(restored->position.y, 3);
    EXPECT_FLOAT_EQ(restored->rotation, 270);
    ASSERT_NE(restored->treeNode, nullptr);
    EXPECT_EQ(AsTreeContent(restored->treeNode)->GetObject(), restored);
    EXPECT_TRUE(AsTreeContent(restored->treeNode)->IsSelected());
    const ObjectTreeLinks back = document->GetTreeLinks(restored->treeNode);
    EXPECT_EQ(back.parent, links.parent);
    EXPECT_EQ(back.previous, links.previous);
    EXPECT_EQ(back.next, links.next);
    // The lookup starts from the restored position, so it succeeds only if the object is back in
    // the grid where it had been moved to, not where it was created.
    EXPECT_EQ(document->GetObjectGrid()->FindById(restored->position, id), restored);
    EXPECT_EQ(part.useCount, 3);
    (void)first;
    (void)last;
}

TEST_F(DocumentObjectsTest, UndoOfCreationDeletesTheObjectAndItsNode)
{
    CKZRData* object = Make(layer->id);
    const std::uint32_t id = object->id;
    // Make opens an undo group of its own, so a single Undo takes back exactly that creation.
    document->Undo().Undo();
    EXPECT_EQ(list->FindById(id), nullptr);
    EXPECT_EQ(document->FindTreeNode(id), nullptr);
    EXPECT_EQ(part.useCount, 0);
}

TEST_F(DocumentObjectsTest, DeletingAGroupTakesItsChildrenAndUndoBringsThemBack)
{
    CKZRData* group = document->CreateLayerOrGroup(0, layer->id, nullptr);
    ASSERT_NE(group, nullptr);
    CKZRData* a = Make(group->id);
    CKZRData* b = Make(group->id);
    // The ids are kept in the order group, first child, second child, and the parent checks at the
    // end index them that way.
    const std::uint32_t ids[] = {group->id, a->id, b->id};
    {
        CUndoGroupScope scope(&document->Undo(), 2);
        list->DeleteObject(group);
    }
    for (std::uint32_t id : ids)
        EXPECT_EQ(list->FindById(id), nullptr);
    document->Undo().Undo();
    for (std::uint32_t id : ids)
        ASSERT_NE(list->FindById(id), nullptr);
    EXPECT_EQ(AsTreeContent(list->FindById(ids[1])->treeNode)->Parent(), list->FindById(ids[0])->treeNode);
    EXPECT_EQ(AsTreeContent(list->FindById(ids[2])->treeNode)->Parent(), list->FindById(ids[0])->treeNode);
}

// The crossing group registry drives the crossings of this document.
class DocumentCrossingTest : public DocumentObjectsTest {
protected:
    DocumentCrossingTest()
    {
        // The base fixture's resolver knows only id 500, so MakeCrossing passes this part by
        // pointer.
        crossing.partId = 501;
        crossing.structureKind = 1;
        crossing.outline = std::make_unique<CLine2DMesh>();
        crossing.outline->CreateLines(4);
        const Line2DColour white;
        crossing.outline->AddRect({-40, -40}, {40, 40}, white, white);
    }
    // The objects go before the part they count as a use of.
    ~DocumentCrossingTest() override
    {
        // The registry is static and outlives the test, so it is cleared before the document it
        // was given goes away. The document is reset here because crossing, a member of this
        // class, would otherwise be destroyed before the base destructor runs.
        CrossingGroupRegistry::Clear();
        document.reset();
    }
    CKZRStructureCrossingQJ* MakeCrossing(const char16_t* tag)
    {
        CUndoGroupScope group(&document->Undo(), 10);
        // The cast gives null if the part does not produce a crossing. The tag is then skipped,
        // and the test's ASSERT_NE reports the failure.
        auto* made = dynamic_cast<CKZRStructureCrossingQJ*>(list->CreateObjectInTree(0, layer->id, &crossing, 0));
        if (made)
            made->SetGroupTag(tag);
        return made;
    }

    CKZRParts crossing;
};

TEST_F(DocumentCrossingTest, GroupRequestsCloseAndOpenTheGroupsCrossingsOnly)
{
    CKZRStructureCrossingQJ* a1 = MakeCrossing(u"A");
    CKZRStructureCrossingQJ* a2 = MakeCrossing(u"A");
    CKZRStructureCrossingQJ* b = MakeCrossing(u"B");
    ASSERT_NE(a1, nullptr);
    ASSERT_NE(a2, nullptr);
    ASSERT_NE(b, nullptr);
    // The registry is pointed at this document only after all three crossings exist and carry
    // their tags.
    CrossingGroupRegistry::Reset(document.get());
    CrossingGroupRegistry::Up(u"A");
    // Up leaves a crossing at status 2 and Down at 1, while 0 is the state of one that was never
    // addressed. Crossing b has to stay at 0 throughout.
    EXPECT_EQ(a1->status, 2);
    EXPECT_EQ(a2->status, 2);
    EXPECT_EQ(b->status, 0);
    CrossingGroupRegistry::Down(u"A");
    EXPECT_EQ(a1->status, 1);
    EXPECT_EQ(a2->status, 1);

    // Statuses outside 0..2 change nothing.
    for (std::int32_t status : {3, -1, 0x7FFFFFFF})
        document->CrossingGroupCTRL(u"B", status);
    EXPECT_EQ(b->status, 0);
    // A valid status on the same tag does get through, which shows that the calls above were
    // refused for their values and not for an unknown group.
    document->CrossingGroupCTRL(u"B", 2);
    EXPECT_EQ(b->status, 2);
}

} // namespace
