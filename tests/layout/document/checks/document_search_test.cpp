// The document's object search, its object lists and its selection
// operations, on real layout objects.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "layout/document/core/document_objects_fixture.h"
#include "layout/document/core/document_shell.h"
#include "layout/document/tree/tree_controller.h"

namespace {

// Builds small object lists for the tests and reads the selection back from the tree nodes, so an
// expectation on the selection checks what the tree holds and not what a search returned.
class DocumentSearchTest : public kzr_test::DocumentObjectsTest {
protected:
    // An object of `typeCode` named `name` under the layer; the list holds
    // the newest object first.
    CKZRData* Add(std::int32_t typeCode, const char16_t* name)
    {
        CKZRData* object = Make(layer->id);
        // The code is overwritten on an object that Make has already built, so its C++ class stays
        // the same whatever type the test asks for.
        object->typeCode = typeCode;
        object->SetName(name);
        return object;
    }

    // Ids come out in list order, newest object first, and the layer is included when its node is
    // selected. Objects without a tree node are skipped.
    std::vector<std::uint32_t> SelectedIds() const
    {
        std::vector<std::uint32_t> ids;
        for (CKZRData* object = list->GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext()))
            if (object->treeNode && AsTreeContent(object->treeNode)->IsSelected())
                ids.push_back(object->id);
        return ids;
    }
};

using Ids = std::vector<std::uint32_t>;

// A null start means the head of the list, and the start object itself can match. The last
// argument turns the walk towards the head: from b, type 0x1000 gives a going forward and c going
// backwards.
TEST_F(DocumentSearchTest, FindOperationsWalkTheListFromTheirStart)
{
    // List order (newest first): d, c, b, a, layer.
    CKZRData* a = Add(0x1000, u"本線 A");
    CKZRData* b = Add(0x2001, u"駅舎");
    CKZRData* c = Add(0x1000, u"本線 C");
    CKZRData* d = Add(0x3003, u"踏切");

    struct Case {
        const char* what;
        std::function<CKZRData*()> find;
        CKZRData* expected;
        // The search mode expected afterwards: 1 for a type, 2 for a name and 6 for an id. It is
        // set even when the search finds nothing.
        std::int32_t mode;
    };
    const Case cases[] = {
        {"type from the head", [&] { return document->FindByType(nullptr, 0x1000, false); }, c, 1},
        {"type from a later start", [&] { return document->FindByType(b, 0x1000, false); }, a, 1},
        {"type backwards from the tail side", [&] { return document->FindByType(a, 0x1000, true); }, a, 1},
        {"type backwards skips to an earlier match", [&] { return document->FindByType(b, 0x1000, true); }, c, 1},
        {"type with no match", [&] { return document->FindByType(nullptr, 0x3009, false); }, nullptr, 1},
        {"id", [&] { return document->FindById(nullptr, static_cast<std::int32_t>(b->id), false); }, b, 6},
        {"id past the start", [&] { return document->FindById(a, static_cast<std::int32_t>(b->id), false); }, nullptr,
         6},
        {"name part", [&] { return document->FindByName(nullptr, u"本線", false); }, c, 2},
        {"name is case-sensitive", [&] { return document->FindByName(nullptr, u"本線 c", false); }, nullptr, 2},
        {"empty name matches the start", [&] { return document->FindByName(b, u"", false); }, b, 2},
        {"name nobody has", [&] { return document->FindByName(nullptr, u"トンネル", false); }, nullptr, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Resetting the mode first keeps the previous case's mode from passing for this one's.
        document->SetSearchMode(CKZRDocument::kSearchNone);
        CKZRData* found = test.find();
        EXPECT_EQ(found, test.expected);
        EXPECT_EQ(document->GetSearchMode(), test.mode);
        // A hit becomes the whole selection, while a miss leaves nothing selected and a found id
        // of 0.
        EXPECT_EQ(SelectedIds(), test.expected ? Ids{test.expected->id} : Ids{});
        EXPECT_EQ(document->GetFoundId(), test.expected ? static_cast<std::int32_t>(test.expected->id) : 0);
    }
    (void)d;
}

TEST_F(DocumentSearchTest, FindNextAndPreviousContinueWithoutWrapping)
{
    CKZRData* a = Add(0x1000, u"a");
    Add(0x2001, u"b");
    CKZRData* c = Add(0x1000, u"c");
    Add(0x1000, u"d");
    CKZRData* e = Add(0x2001, u"e"); // head of the list

    EXPECT_EQ(document->FindNext(), nullptr) << "nothing found yet";

    // The list reads e, d, c, b, a, layer. The search starts at e, whose type differs, so d is the
    // first match and the next steps pass over b on the way from c to a.
    ASSERT_EQ(document->FindByType(e, 0x1000, false)->name, u"d");
    EXPECT_EQ(document->FindNext(), c);
    EXPECT_EQ(SelectedIds(), Ids{c->id}) << "the selection moves with the search";
    EXPECT_EQ(document->FindNext(), a);
    // Past the last match the found object stays found and selected; the
    // layer behind it is not a match.
    EXPECT_EQ(document->FindNext(), a);
    EXPECT_EQ(SelectedIds(), Ids{a->id});
    EXPECT_EQ(document->FindPrevious(), c);

    // The last object of the list has no next one: it is selected again.
    document->FindByType(nullptr, kTypeData, false);
    // The other objects had their type codes replaced, so the layer at the tail is the first match
    // for kTypeData.
    ASSERT_EQ(document->GetFoundId(), static_cast<std::int32_t>(layer->id));
    EXPECT_EQ(document->FindNext(), layer);
    EXPECT_EQ(document->FindPrevious(), layer) << "nothing of type 1 before the layer";

    // A search keeps its text: a null text searches for it again.
    EXPECT_EQ(document->FindByName(nullptr, u"c", false), c);
    EXPECT_EQ(document->FindByName(e, nullptr, false), c);
}

TEST_F(DocumentSearchTest, FoundObjectDeletedEndsTheSearch)
{
    CKZRData* a = Add(0x1000, u"a");
    ASSERT_EQ(document->FindById(nullptr, static_cast<std::int32_t>(a->id), false), a);
    {
        // The deletion runs inside an open undo group, and the scope closes it before the search
        // is asked to go on.
        CUndoGroupScope group(&document->Undo(), 2);
        list->DeleteObject(a);
    }
    EXPECT_EQ(document->FindNext(), nullptr);
    EXPECT_EQ(document->GetSearchMode(), CKZRDocument::kSearchNone);
}

// The search for b first takes the selection over from a, which was selected through the tree.
// Changing the mode then drops both the selection and the found id.
TEST_F(DocumentSearchTest, SwitchingTheModeClearsTheSelection)
{
    CKZRData* a = Add(0x1000, u"a");
    CKZRData* b = Add(0x2001, u"b");
    document->Tree().SelectNode(AsTreeContent(a->treeNode));
    ASSERT_EQ(document->FindByName(nullptr, u"b", false), b);
    EXPECT_EQ(SelectedIds(), Ids{b->id});
    EXPECT_EQ(document->GetSelectionBounds()[0], b->position.x);

    document->SetSearchMode(CKZRDocument::kSearchById);
    EXPECT_EQ(SelectedIds(), Ids{});
    EXPECT_EQ(document->GetFoundId(), 0);
    // With nothing selected the first bound reads 99999999.0 and not 0, so it must not be taken
    // for a coordinate.
    EXPECT_EQ(document->GetSelectionBounds()[0], 99999999.0);
}

// The two list functions run in opposite directions: ListObjectsOfType gives the oldest object
// first, ListObjectsOfKinds the newest. Both fill the parallel name and id arrays and return the
// number of entries written.
TEST_F(DocumentSearchTest, ListsOfObjectsByType)
{
    CKZRData* a = Add(kTypeSysATS, u"ATS 1");
    CKZRData* bell = Add(kTypeSysBell, u"ベル");
    CKZRData* b = Add(kTypeSysATS, u"ATS 2");
    CKZRData* car = Add(kTypeStructureCar, u"車両");
    Add(kTypeSysTrain, u"列車");
    CKZRData* camera = Add(kTypeSysCamera, u"カメラ");
    CKZRData* emitter = Add(kTypeSysEmitter, u"煙");

    std::u16string names[4];
    std::int32_t ids[4] = {};
    // Last object of the list (the oldest) first.
    ASSERT_EQ(document->ListObjectsOfType(kTypeSysATS, names, ids, 4), 2);
    EXPECT_EQ(names[0], u"ATS 1");
    EXPECT_EQ(ids[0], static_cast<std::int32_t>(a->id));
    EXPECT_EQ(names[1], u"ATS 2");
    EXPECT_EQ(ids[1], static_cast<std::int32_t>(b->id));
    // Two objects match, but the result is limited to the capacity of 1, so it can't serve as a
    // total.
    EXPECT_EQ(document->ListObjectsOfType(kTypeSysATS, names, ids, 1), 1);
    EXPECT_EQ(document->ListObjectsOfType(kTypeSysATS, names, ids, 0), 0);
    EXPECT_EQ(document->ListObjectsOfType(0x3333, names, ids, 4), 0);

    // The 7 makes sure that the 0 checked below was really written. Type 65280 yields a single "-"
    // entry with id 0, although no object has that type, and 65279 just below it yields nothing.
    ids[0] = 7;
    ASSERT_EQ(document->ListObjectsOfType(65280, names, ids, 4), 1);
    EXPECT_EQ(names[0], u"-");
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(document->ListObjectsOfType(65279, names, ids, 4), 0);

    // Motion path targets in list order (newest first), at most capacity.
    ASSERT_EQ(document->ListObjectsOfKinds(names, ids, 4), 4);
    // The train between camera and car and the second ATS between car and bell are passed over.
    const std::int32_t expected[] = {static_cast<std::int32_t>(emitter->id), static_cast<std::int32_t>(camera->id),
                                     static_cast<std::int32_t>(car->id), static_cast<std::int32_t>(bell->id)};
    EXPECT_TRUE(std::equal(ids, ids + 4, expected));
    EXPECT_EQ(names[2], u"車両");
    EXPECT_EQ(document->ListObjectsOfKinds(names, ids, 2), 2);
    // Without a name array nothing is listed, even though ids are supplied.
    EXPECT_EQ(document->ListObjectsOfKinds(nullptr, ids, 2), 0);
}

TEST_F(DocumentSearchTest, SelectObjectsOutsideTakesOnlyBoxesWhollyOutside)
{
    // The part's box reaches 40 each way from the object's position.
    struct Case {
        double x, z;
        bool outside;
    };
    // The cases place the box around the edges 0 and 4000. At x = -39 it spans -79 to 1 and still
    // reaches in; at -41 it ends at -1 and is outside. At z = 4040 it starts exactly at 4000, and
    // touching the edge doesn't count as outside.
    const Case cases[] = {
        {2000, 2000, false}, {-39, 2000, false}, {-41, 2000, true},   {4039, 2000, false}, {4041, 2000, true},
        {2000, -41, true},   {2000, 4041, true}, {2000, 4040, false}, {-100, -100, true},
    };
    std::vector<CKZRData*> objects;
    for (const Case& test : cases) {
        CKZRData* object = Make(layer->id);
        object->MoveTo(Vec3d{test.x, 0, test.z}, 0, false, false);
        objects.push_back(object);
    }
    // At x = -500 the box ends at -460, so position alone would have this object and the locked
    // one selected; their node flags keep them out.
    CKZRData* hidden = Make(layer->id);
    hidden->MoveTo(Vec3d{-500, 0, 0}, 0, false, false);
    AsTreeContent(hidden->treeNode)->SetHidden(true);
    CKZRData* locked = Make(layer->id);
    locked->MoveTo(Vec3d{-500, 0, 0}, 0, false, false);
    AsTreeContent(locked->treeNode)->SetLock(true);
    // This object lies inside and is selected beforehand, so its expected false shows that the
    // command replaces the selection and doesn't add to it.
    document->Tree().SelectNode(AsTreeContent(objects[0]->treeNode));

    document->SelectObjectsOutside();
    for (std::size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(AsTreeContent(objects[i]->treeNode)->IsSelected(), cases[i].outside)
            << cases[i].x << ", " << cases[i].z;
    EXPECT_FALSE(AsTreeContent(hidden->treeNode)->IsSelected());
    EXPECT_FALSE(AsTreeContent(locked->treeNode)->IsSelected());
    EXPECT_FALSE(AsTreeContent(layer->treeNode)->IsSelected());
}

TEST_F(DocumentSearchTest, SelectionBoxOfObjectsAndGroups)
{
    // The ones show that an empty selection really writes zeros into the box.
    double box[4] = {1, 1, 1, 1};
    EXPECT_TRUE(document->GetSelectionBox(box)) << "an empty selection";
    EXPECT_EQ(std::vector<double>(box, box + 4), std::vector<double>(4, 0.0));

    CKZRData* a = Make(layer->id);
    a->MoveTo(Vec3d{100, 0, 200}, 0, false, false);
    CKZRData* group = static_cast<CKZRData*>(document->CreateLayer(0, layer->id));
    ASSERT_NE(group, nullptr);
    CKZRData* inner = Make(group->id);
    inner->MoveTo(Vec3d{1000, 0, 50}, 0, false, false);

    document->Tree().SelectNode(AsTreeContent(a->treeNode));
    EXPECT_FALSE(document->GetSelectionBox(box)) << "exactly one plain object";
    // The order is lowest x, lowest z, highest x, highest z: 100 and 200, each less and plus 40,
    // give 60, 160, 140, 240.
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{60, 160, 140, 240}));

    document->Tree().SelectNode(AsTreeContent(group->treeNode));
    EXPECT_TRUE(document->GetSelectionBox(box)) << "a group counts with its members";
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{960, 10, 1040, 90}));

    // SetSelected adds to the selection, whereas SelectNode replaced it. The box is now the union
    // of both: lowest x 60 and highest z 240 come from a, lowest z 10 and highest x 1040 from the
    // group's member.
    AsTreeContent(a->treeNode)->SetSelected(true);
    EXPECT_TRUE(document->GetSelectionBox(box));
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{60, 10, 1040, 240}));
}

// Records what it is snapped to; bound into the tree beside the real
// objects.
class SnapProbe : public CKZRData {
public:
    void SnapTo(CKZRData* reference, int xMode, int zMode, const RectXZf* rect) override
    {
        // The rectangle is stored by value, so the record doesn't depend on the caller's memory
        // after the call. A null one is recorded as a default RectXZf.
        calls.push_back({reference, xMode, zMode, rect ? *rect : RectXZf{}});
    }
    struct Call {
        CKZRData* reference;
        int xMode, zMode;
        RectXZf rect;
    };
    std::vector<Call> calls;
};

TEST_F(DocumentSearchTest, SnapSelectionToFocusSnapsEverySelectedObjectToTheFocus)
{
    SnapProbe probes[2];
    for (std::uint32_t i = 0; i < 2; ++i) {
        SnapProbe& probe = probes[i];
        probe.id = 100 + i;
        probe.SetDocument(document.get());
        probe.part = &part; // a plain object, not a group
        CTreeContent* node = document->InsertTreeNode(probe.id, false, 0, layer->id);
        ASSERT_NE(node, nullptr);
        // The link is needed both ways: the node leads to the probe, and the probe's treeNode
        // leads back to its node.
        node->SetData(&probe);
        probe.treeNode = node;
        probe.boundsMinX = probe.boundsMinZ = -10;
        probe.boundsMaxX = probe.boundsMaxZ = 10;
        probe.position = Vec3d{100.0 * (i + 1), 0, 50};
    }

    document->SnapSelectionToFocus(1, 0);
    EXPECT_TRUE(probes[0].calls.empty()) << "no focus node";

    document->Tree().SelectNode(AsTreeContent(probes[1].treeNode)); // the first selected plain node becomes the focus
    // Adding the first probe this way leaves the focus on the second, which both recorded calls
    // must name as their reference. The focus object is therefore snapped to itself as well.
    AsTreeContent(probes[0].treeNode)->SetSelected(true);
    document->SnapSelectionToFocus(2, -1);
    for (SnapProbe& probe : probes) {
        ASSERT_EQ(probe.calls.size(), 1u);
        EXPECT_EQ(probe.calls[0].reference, &probes[1]);
        EXPECT_EQ(probe.calls[0].xMode, 2);
        EXPECT_EQ(probe.calls[0].zMode, -1);
        // The rectangle spans the whole selection: x from 100 - 10 to 200 + 10, and z from 50 - 10
        // to 50 + 10.
        EXPECT_EQ(probe.calls[0].rect.x0, 90.0f);
        EXPECT_EQ(probe.calls[0].rect.z0, 40.0f);
        EXPECT_EQ(probe.calls[0].rect.x1, 210.0f);
        EXPECT_EQ(probe.calls[0].rect.z1, 60.0f);
    }

    // The probes are locals of this test, so their nodes must leave the tree before they go out of
    // scope. The node is read out first because treeNode is cleared before the removal.
    document->ClearSelection();
    for (SnapProbe& probe : probes) {
        CTreeContent* node = AsTreeContent(probe.treeNode);
        probe.treeNode = nullptr;
        probe.part = nullptr;
        document->RemoveTreeNode(node);
    }
}

// Stands in for the shell and notes which objects it is asked to scroll to. It doesn't own the
// vector, which must outlive it.
class ScrollRecorder : public DocumentShellService {
public:
    explicit ScrollRecorder(std::vector<CKZRData*>* scrolled) : m_scrolled(scrolled) {}
    void ScrollViewToObject(CKZRDocument&, CKZRData& object) override { m_scrolled->push_back(&object); }
    std::vector<CKZRData*>* m_scrolled;
};

TEST_F(DocumentSearchTest, ScrollViewToNodeOnlyForNodesWithAnObjectOfTheDocument)
{
    std::vector<CKZRData*> scrolled;
    SetDocumentShellService(std::make_unique<ScrollRecorder>(&scrolled));
    CKZRData* object = Make(layer->id);
    document->ScrollViewToNode(AsTreeContent(object->treeNode));
    document->ScrollViewToNode(nullptr);
    // This node gets no object, so there is nothing to scroll to.
    CTreeContent* bare = document->Tree().AddRootNode(900);
    ASSERT_NE(bare, nullptr);
    document->ScrollViewToNode(bare);
    CKZRDocument other;
    // The node is valid but its object belongs to the fixture's document, so another document must
    // ignore it. Of the four calls, the first alone is recorded.
    other.ScrollViewToNode(AsTreeContent(object->treeNode));
    EXPECT_EQ(scrolled, std::vector<CKZRData*>{object});
    // The recorder points at the local vector, so it is uninstalled before that vector goes away.
    SetDocumentShellService(nullptr);
}

} // namespace
