/*
 * Checks the object tree of a document: which nodes selection, locking and hiding reach, what one
 * Undo takes back, which commands are refused, and how a tree survives being saved, loaded or
 * damaged. TreeTest starts from a new layout with one layer and adds leaves and groups below it, a
 * group being an object without a part. TreeFileTest writes the tree to a file and offers its
 * records to another controller. Loading makes nodes only; objects bind themselves to them
 * afterwards, and FinishLoad then removes the nodes left without one, so it has to come last.
 */
#include "layout/document/tree/tree_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/base/app_log.h"
#include "core/base/wformat.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/document/core/document.h"
#include "layout/document/core/test_objects.h"
#include "support/file_bytes.h"

namespace {

// Takes the edits given to a node, in place of the node's object.
class EditRecorder : public CKZRData {
public:
    // Only the code is kept. Returning true reports the edit as accepted.
    bool SetEditParam(int code, const void*) override
    {
        codes.push_back(code);
        return true;
    }
    std::vector<int> codes;
};

// "id" per node in tree order, children in braces, flags after a colon:
// s selected, l locked, h hidden, e expanded.
std::string Describe(CTreeContent* first)
{
    // A node 1 with a selected child 2 and a locked child 3 gives "1{2:s 3:l}" when no other flag
    // is set.
    std::string out;
    for (CTreeContent* node = first; node; node = node->Next()) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(node->GetId());
        std::string flags;
        if (node->IsSelected())
            flags += 's';
        if (node->IsLocked())
            flags += 'l';
        if (node->IsHidden())
            flags += 'h';
        if (node->IsExpanded())
            flags += 'e';
        if (!flags.empty())
            out += ':' + flags;
        if (node->FirstChild())
            out += '{' + Describe(node->FirstChild()) + '}';
    }
    return out;
}

class TreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parts.InstallIn(document);
        document.NewLayout();
        // NewLayout has made one layer, which is the first root. The tests put their nodes below
        // it.
        layer = document.Tree().GetFirstRoot();
    }
    // Having a part makes the object a leaf; Group passes null and gets a folder.
    CKZRData* Leaf(CTreeContent* parent) { return kzr_test::AddInTree(document, parent, parts.Part(500)); }
    CKZRData* Group(CTreeContent* parent) { return kzr_test::AddInTree(document, parent, nullptr); }
    CTreeController& Tree() { return document.Tree(); }

    // Declared before the document so that it is destroyed after it, since the document's objects
    // point to these parts.
    kzr_test::TestParts parts;
    CKZRDocument document;
    CTreeContent* layer = nullptr;
};

TEST_F(TreeTest, LockingASelectedFolderDeselectsItsSubtreeAndUndoRestoresIt)
{
    CTreeContent* group = AsTreeContent(Group(layer)->treeNode);
    CTreeContent* a = AsTreeContent(Leaf(group)->treeNode);
    CTreeContent* b = AsTreeContent(Leaf(group)->treeNode);
    Tree().SelectNode(group);
    ASSERT_TRUE(group->IsSelected() && a->IsSelected() && b->IsSelected());
    // The group is the node that was selected, but the focus goes to a leaf below it.
    EXPECT_EQ(Tree().GetFocusNode(), a); // the first leaf selected

    // One toggle changes two things on three nodes, the lock and the selection. The single Undo
    // below has to restore both, so they must share a group.
    Tree().ToggleLock(group);
    EXPECT_TRUE(group->IsLocked() && a->IsLocked() && b->IsLocked());
    EXPECT_FALSE(group->IsSelected() || a->IsSelected() || b->IsSelected());

    document.Undo().Undo();
    EXPECT_FALSE(group->IsLocked() || a->IsLocked() || b->IsLocked());
    EXPECT_TRUE(group->IsSelected() && a->IsSelected() && b->IsSelected());
}

TEST_F(TreeTest, HidingSkipsLockedNodesWhichKeepTheirFlag)
{
    CTreeContent* group = AsTreeContent(Group(layer)->treeNode);
    CTreeContent* a = AsTreeContent(Leaf(group)->treeNode);
    CTreeContent* b = AsTreeContent(Leaf(group)->treeNode);
    // The node is hidden before it is locked, because a locked node ignores SetHidden.
    a->SetHidden(true);
    a->SetLock(true);
    a->SetHidden(false); // locked: unchanged
    EXPECT_TRUE(a->IsHidden());

    Tree().ToggleHidden(group);
    EXPECT_TRUE(group->IsHidden() && b->IsHidden() && a->IsHidden());
    Tree().ToggleHidden(group); // shown again; the locked child stays hidden
    EXPECT_FALSE(group->IsHidden() || b->IsHidden());
    EXPECT_TRUE(a->IsHidden());

    // The first Undo takes back the showing, so the nodes are hidden again, and the second takes
    // back the hiding.
    document.Undo().Undo();
    EXPECT_TRUE(group->IsHidden() && b->IsHidden());
    document.Undo().Undo();
    EXPECT_FALSE(group->IsHidden() || b->IsHidden());
}

TEST_F(TreeTest, SelectAllSkipsLockedLayersButSelectsHiddenOnes)
{
    CTreeContent* locked = AsTreeContent(document.CreateLayer(layer->GetId(), 0)->GetTreeNode());
    CTreeContent* hidden = AsTreeContent(document.CreateLayer(locked->GetId(), 0)->GetTreeNode());
    Leaf(hidden);
    locked->SetLock(true);
    hidden->SetHidden(true);
    Tree().SelectAll();
    EXPECT_TRUE(layer->IsSelected());
    EXPECT_FALSE(locked->IsSelected());
    EXPECT_TRUE(hidden->IsSelected());
    // Selecting a hidden layer also reaches its leaf, although neither can be seen.
    EXPECT_TRUE(hidden->FirstChild()->IsSelected());
    // Top-level layers are never taken; the hidden layer's leaf is hidden too.
    EXPECT_EQ(Tree().CollectSelectedVisible(nullptr), nullptr);
}

struct ClickCase {
    // An index into the row of siblings, not a node id. The same holds for `clicked` and
    // `selectedAfter`.
    std::vector<int> selectedBefore; // positions among five siblings
    int clicked;
    std::uint32_t keys;
    std::vector<int> selectedAfter;
};

TEST_F(TreeTest, ClicksWithShiftAndCtrlSelectRunsAmongSiblings)
{
    const ClickCase cases[] = {
        {{}, 2, kTreeKeyShift, {2}},              // nothing selected: a plain click
        {{0, 1}, 3, kTreeKeyShift, {0, 1, 2, 3}}, // from the farthest earlier one
        {{1, 4}, 3, kTreeKeyShift, {1, 2, 3}},    // earlier siblings win; 4 is dropped
        {{4}, 1, kTreeKeyShift, {1, 2, 3, 4}},    // back from a later one
        {{1}, 3, kTreeKeyControl, {1, 3}},        // Ctrl adds
        {{1, 3}, 3, kTreeKeyControl, {1}},        // and removes
        {{1, 3}, 3, 0, {1, 3}},                   // a plain click on a selected node
        {{1, 3}, 0, 0, {0}},
    };
    std::vector<CTreeContent*> nodes;
    for (int i = 0; i < 5; ++i)
        nodes.push_back(AsTreeContent(Leaf(layer)->treeNode));
    for (const ClickCase& c : cases) {
        // The cases share the same five nodes, so the selection left by one must be cleared before
        // the next is set up.
        Tree().DeselectAll();
        for (int i : c.selectedBefore)
            nodes[i]->SetSelected(true);
        Tree().SelectWithModifiers(nodes[c.clicked], c.keys);
        std::vector<int> after;
        // The nodes are visited from first to last, so `after` is in rising order, as the expected
        // lists are.
        for (int i = 0; i < 5; ++i)
            if (nodes[i]->IsSelected())
                after.push_back(i);
        EXPECT_EQ(after, c.selectedAfter) << "click " << c.clicked << " keys " << c.keys;
    }
}

TEST_F(TreeTest, ShiftClickOnALockedNodeDoesNothing)
{
    CTreeContent* a = AsTreeContent(Leaf(layer)->treeNode);
    CTreeContent* b = AsTreeContent(Leaf(layer)->treeNode);
    a->SetSelected(true);
    b->SetLock(true);
    Tree().SelectWithModifiers(b, kTreeKeyShift);
    // The click on the locked node must not clear the selection that was there either.
    EXPECT_TRUE(a->IsSelected());
    EXPECT_FALSE(b->IsSelected());
}

TEST_F(TreeTest, NodeCountsOfTheSelection)
{
    CTreeContent* empty = AsTreeContent(Group(layer)->treeNode);
    Tree().SelectNode(empty);
    // CountNodes counts the group itself: 1 when it is empty, and 2 once it has a leaf.
    EXPECT_EQ(CTreeController::CountNodes(Tree().CollectSelectionList()), 1);

    Leaf(empty);
    EXPECT_EQ(CTreeController::CountNodes(Tree().CollectSelectionList()), 2);

    CTreeContent* group = AsTreeContent(Group(layer)->treeNode);
    Leaf(group);
    Leaf(group);
    CTreeContent* last = AsTreeContent(Leaf(group)->treeNode);
    Tree().SelectNode(group);
    CTreeContent* single = nullptr;
    // GetSingleSelection counts leaves only, so the group with three leaves gives 3 and not 4.
    // With more than one leaf the pointer is still set, here to the last of them.
    EXPECT_EQ(Tree().GetSingleSelection(&single), 3);
    EXPECT_EQ(single, last);
    Tree().FreeSelectionList();
}

// The answer is asked every frame and kept while nothing is selected: each
// way a node becomes selected, or becomes visible to the walk, must show at
// once.
TEST_F(TreeTest, SingleSelectionFollowsEveryChangeAfterAnEmptyAnswer)
{
    CTreeContent* group = AsTreeContent(Group(layer)->treeNode);
    CTreeContent* a = AsTreeContent(Leaf(group)->treeNode);
    CTreeContent* b = AsTreeContent(Leaf(layer)->treeNode);
    CTreeContent* single = nullptr;
    auto count = [&] { return Tree().GetSingleSelection(&single); };

    ASSERT_EQ(count(), 0);
    // The second call is the one that can be answered from the kept empty result. The changes that
    // follow must each put an end to it.
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(single, nullptr);

    b->SetSelected(true);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(single, b);
    b->SetSelected(false);
    EXPECT_EQ(count(), 0);

    // Undo selects the node again without a call from here, so the kept answer has to be dropped
    // on that path as well.
    document.Undo().Undo(); // b selected again
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(single, b);
    b->SetSelected(false);
    ASSERT_EQ(count(), 0);

    // A selected empty group counts no leaf, but a leaf added later does.
    CTreeContent* empty = AsTreeContent(Group(layer)->treeNode);
    empty->SetSelected(true);
    EXPECT_EQ(count(), 0);
    // No selected flag is set by the test here. The count changes because a leaf appears under a
    // group that is already selected.
    CTreeContent* added = AsTreeContent(Leaf(empty)->treeNode);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(single, added);
    empty->SetSelected(false);
    ASSERT_EQ(count(), 0);

    // A node restored selected under a locked group shows once it is unlocked.
    group->SetLock(true);
    // The flag is set while the group is locked. The walk passes over the locked group, so the
    // count stays 0 until the lock is taken off.
    a->SetStatusRaw(true, false, false, false);
    EXPECT_EQ(count(), 0);
    // The selection itself does not change here; only the walk's way to the node opens.
    group->SetLock(false);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(single, a);
}

TEST_F(TreeTest, CollectingWalksSkipLockedAndHiddenAndTakeSelectedGroupsOnce)
{
    CTreeContent* group = AsTreeContent(Group(layer)->treeNode);
    Leaf(group);
    CTreeContent* hidden = AsTreeContent(Leaf(layer)->treeNode);
    CTreeContent* plain = AsTreeContent(Leaf(layer)->treeNode);
    CTreeContent* excluded = AsTreeContent(Leaf(layer)->treeNode);
    group->SetSelected(true);
    hidden->SetSelected(true);
    hidden->SetHidden(true);
    plain->SetSelected(true);
    excluded->SetSelected(true);

    std::vector<CTreeContent*> visible;
    // The result is a chain through the nodes themselves, so it is copied to a vector before the
    // next walk uses the same links.
    for (CTreeContent* n = Tree().CollectSelectedVisible(nullptr); n; n = n->m_collectLink)
        visible.push_back(n);
    EXPECT_EQ(visible, (std::vector<CTreeContent*>{excluded, plain, group})); // reverse tree order

    std::vector<CTreeContent*> all;
    // The node with the given id is left out, and the hidden node is included, unlike in the walk
    // above.
    for (CTreeContent* n = Tree().CollectSelected(excluded->GetId()); n; n = n->m_collectLink)
        all.push_back(n);
    // The layer itself is not selected, so the walk goes into it.
    EXPECT_EQ(all, (std::vector<CTreeContent*>{plain, hidden, group}));

    EXPECT_EQ(Tree().CollectSelectedGroups(nullptr), group);
    EXPECT_EQ(group->m_collectLink, nullptr);

    // Recorders stand in for the objects of the nodes, with their part or none.
    CTreeContent* const nodes[] = {group, group->FirstChild(), hidden, plain, excluded};
    // Nodes will hold pointers to these recorders. A std::map keeps its elements in place while
    // more are added, which a vector would not.
    std::map<CTreeContent*, EditRecorder> recorders;
    std::map<CTreeContent*, CKZRData*> objects;
    for (CTreeContent* node : nodes) {
        objects[node] = node->GetObject();
        // The part is what tells a leaf from a group, so the recorder has to carry the same one as
        // the object it replaces.
        recorders[node].part = node->GetObject()->part;
        node->SetData(&recorders[node]);
    }
    Tree().ApplyEditParam(7, nullptr);
    EXPECT_EQ(recorders[group].codes, std::vector<int>{7});
    EXPECT_TRUE(recorders[hidden].codes.empty());
    Tree().ApplyEditParamToLeaves(8, nullptr); // leaves, hidden ones included; not the group
    EXPECT_EQ(recorders[hidden].codes, std::vector<int>{8});
    // Only 8 arrived here. The earlier edit 7 therefore stopped at the selected group and did not
    // go on to its child.
    EXPECT_EQ(recorders[group->FirstChild()].codes, std::vector<int>{8});
    EXPECT_EQ(recorders[group].codes, std::vector<int>{7});
    // The recorders are destroyed at the end of the test while the nodes live on in the document,
    // so each node gets its own object back. The part was only borrowed and is let go.
    for (CTreeContent* node : nodes) {
        node->SetData(objects[node]);
        recorders[node].part = nullptr;
    }
}

TEST_F(TreeTest, ANewTopLevelNodeBecomesTheActiveLayerUndoably)
{
    const std::uint32_t first = layer->GetId();
    EXPECT_EQ(Tree().GetActiveLayer(), first);
    CKZRData* second = document.CreateLayer(0, 0);
    EXPECT_EQ(Tree().GetFirstRoot(), second->GetTreeNode()); // at the head of the roots
    EXPECT_EQ(Tree().GetActiveLayer(), AsTreeContent(second->GetTreeNode())->GetId());
    // The id is copied because Undo removes the object it is read from.
    const std::int32_t secondId = second->GetObjectId();

    // One Undo both removes the new layer and makes the earlier one active again.
    document.Undo().Undo();
    EXPECT_EQ(Tree().GetActiveLayer(), first);
    EXPECT_EQ(Tree().FindNode(secondId), nullptr);
    EXPECT_EQ(Tree().GetFirstRoot(), layer);
}

TEST_F(TreeTest, ContextCommandsRefuseMissingAndLockedNodes)
{
    CTreeContent* group = AsTreeContent(Group(layer)->treeNode);
    EXPECT_EQ(Tree().CreateSubFolder(group->GetId()), S_OK);
    EXPECT_EQ(Describe(layer), std::to_string(layer->GetId()) + "{" + std::to_string(group->GetId()) + "{" +
                                   std::to_string(group->FirstChild()->GetId()) + "}}");
    // The name is built from the node's id: the folder with id 3 is called Group-3.
    EXPECT_EQ(group->FirstChild()->GetObject()->name, FormatW(u"Group-%d", group->FirstChild()->GetId()));
    EXPECT_EQ(Tree().CreateFolder(0), S_OK); // follows the first layer
    // The second root has no parent, so the new folder stands beside the layer and not inside it.
    EXPECT_EQ(Tree().GetFirstRoot()->Next()->GetParent(), nullptr);

    group->SetLock(true);
    const std::uint32_t groupId = group->GetId(); // the node is gone after the forced delete
    // The lock refuses a new child, a new name and an ordinary deletion. The second argument of
    // DeleteEntryById overrides it.
    EXPECT_EQ(Tree().CreateSubFolder(groupId), E_FAIL);
    EXPECT_EQ(Tree().RenameNode(groupId), E_FAIL);
    EXPECT_EQ(Tree().DeleteEntryById(groupId, false), E_FAIL);
    EXPECT_EQ(Tree().DeleteEntryById(groupId, true), S_OK);
    EXPECT_EQ(Tree().FindNode(groupId), nullptr);
    EXPECT_EQ(Tree().RenameNode(99999), E_FAIL);

    document.DeleteAllObjects();
    // Without a first layer there is nothing for the new folder to follow, so the call fails.
    EXPECT_EQ(Tree().CreateFolder(0), E_FAIL); // background menu of an empty tree
}

TEST_F(TreeTest, RelinkRefusesAPlaceInsideTheNodesOwnSubtree)
{
    CTreeContent* group = AsTreeContent(Group(layer)->treeNode);
    CTreeContent* inner = AsTreeContent(Group(group)->treeNode);
    CTreeContent* leaf = AsTreeContent(Leaf(inner)->treeNode);
    EXPECT_FALSE(group->Relink(nullptr, nullptr, inner));
    // A place beside `leaf` is under `inner`, and so inside `group`, just as the place refused
    // above. Accepting either would cut the subtree off in a ring of its own.
    EXPECT_FALSE(group->Relink(leaf, nullptr, nullptr));
    EXPECT_EQ(group->Parent(), layer);
    // Moving the leaf out of both groups is allowed, as the layer is not below the leaf.
    EXPECT_TRUE(leaf->Relink(nullptr, nullptr, layer));
    EXPECT_EQ(layer->FirstChild(), leaf);
    // A leaf directly under the layer is in no group, so there is no top group to return.
    EXPECT_EQ(leaf->GetTopGroup(), nullptr);
    EXPECT_EQ(inner->FirstChild(), nullptr);
    CTreeContent* deep = AsTreeContent(Leaf(inner)->treeNode);
    // The chain is layer, group, inner, deep. The answer is the outermost group below the layer,
    // not the nearest one.
    EXPECT_EQ(deep->GetTopGroup(), group);
    EXPECT_EQ(deep->GetLayerNode(), layer);
}

// [SECTION] Persistence

class TreeFileTest : public TreeTest {
protected:
    std::vector<std::uint32_t> SaveTree()
    {
        // The path is kept in the fixture because LoadInto opens it, so a test must save or write
        // a file first.
        path = kzr_test::ToU16(kzr_test::TestFile("tree.bin"));
        CDiskFile file;
        EXPECT_EQ(file.Create(path, 1), S_OK);
        EXPECT_EQ(Tree().Save(file), S_OK);
        EXPECT_EQ(file.Close(), S_OK);
        return {};
    }
    // Offers every record of the file to the tree; the tags not taken.
    std::vector<std::uint32_t> LoadInto(CTreeController& tree)
    {
        // An empty result means that the tree took each record. FinishLoad is left to the caller,
        // so nodes without an object are still there after this.
        std::vector<std::uint32_t> notTaken;
        CDiskFile file;
        EXPECT_EQ(file.Open(path, 1), S_OK);
        CChunkRecord record;
        while (std::uint32_t tag = record.Read(file))
            if (!tree.LoadChunk(record))
                notTaken.push_back(tag);
        return notTaken;
    }

    std::u16string path;
};

TEST_F(TreeFileTest, SavedTreeReadsBackWithOrderFlagsAndMaxId)
{
    CTreeContent* group = AsTreeContent(Group(layer)->treeNode);
    CTreeContent* a = AsTreeContent(Leaf(group)->treeNode);
    CTreeContent* b = AsTreeContent(Leaf(group)->treeNode);
    CTreeContent* c = AsTreeContent(Leaf(layer)->treeNode);
    CTreeContent* second = AsTreeContent(document.CreateLayer(layer->GetId(), 0)->GetTreeNode());
    CTreeContent* d = AsTreeContent(Leaf(second)->treeNode);
    b->SetSelected(true);
    c->SetLock(true);
    d->SetHidden(true);
    group->SetExpanded(true);
    a->SetText(u"名前");
    a->m_cellCount = 2;
    // Five different numbers, so that fields stored in the wrong order would be noticed: the code
    // is 5 and y1, the last, is 4.
    a->m_cells[1] = TreeCell{5, 1, 2, 3, 4};
    a->m_level = 2;
    Tree().m_scroll = 17;
    // Brings the maximum up to date before it is saved. It is the id of `d`, the node made last.
    Tree().RecomputeMaxId();
    // The text holds ids, nesting and flags, so a single comparison after loading covers the order
    // and the structure together.
    const std::string before = Describe(Tree().GetFirstRoot());
    SaveTree();

    CKZRDocument other; // a document prepared for loading: no layer
    other.ResetForLoad();
    EXPECT_TRUE(LoadInto(other.Tree()).empty());
    EXPECT_EQ(Describe(other.Tree().GetFirstRoot()), before);
    EXPECT_EQ(other.Tree().GetMaxId(), static_cast<std::int32_t>(d->GetId()));
    EXPECT_EQ(other.Tree().GetActiveLayer(), Tree().GetActiveLayer());
    EXPECT_EQ(other.Tree().GetStyle(), 0x6A1D);
    EXPECT_EQ(other.Tree().GetScrollPos(), 17);
    CTreeContent* readA = other.Tree().FindNode(a->GetId());
    ASSERT_NE(readA, nullptr);
    EXPECT_EQ(readA->GetText(), u"名前");
    EXPECT_EQ(readA->GetTextUtf8(), "名前");
    EXPECT_EQ(readA->m_cellCount, 2);
    EXPECT_EQ(readA->m_cells[1].code, 5);
    EXPECT_EQ(readA->m_cells[1].y1, 4);
    EXPECT_EQ(readA->m_level, 2);
    EXPECT_TRUE(other.Tree().FindNode(group->GetId())->IsFolder());
    EXPECT_FALSE(readA->IsFolder());
}

// A node holds cells only when its record has any; the tree saved again is
// the file it was read from, with the zero cells of a node never laid out
// and the stale ones past a node's count.
TEST_F(TreeFileTest, CellsAreHeldOnlyWhereTheFileHasThemAndSaveBackByteForByte)
{
    CTreeContent* group = AsTreeContent(Group(layer)->treeNode);
    CTreeContent* laidOut = AsTreeContent(Leaf(group)->treeNode);
    CTreeContent* never = AsTreeContent(Leaf(group)->treeNode);
    // The count covers cell 0 only. Cell 5 is filled all the same, and the file must keep it.
    laidOut->m_cellCount = 1;
    laidOut->m_cells[0] = TreeCell{kTreeCellName, 16, 0, 200, 20};
    laidOut->m_cells[5] = TreeCell{kTreeCellRow, 0, 0, 184, 18}; // stale, past the count
    SaveTree();
    const std::string saved = kzr_test::ReadFileBytes(std::filesystem::path(path));

    CKZRDocument other;
    other.ResetForLoad();
    EXPECT_TRUE(LoadInto(other.Tree()).empty());
    const CTreeContent* readLaidOut = other.Tree().FindNode(laidOut->GetId());
    const CTreeContent* readNever = other.Tree().FindNode(never->GetId());
    ASSERT_NE(readLaidOut, nullptr);
    ASSERT_NE(readNever, nullptr);
    EXPECT_TRUE(readLaidOut->m_cells.IsMade());
    EXPECT_EQ(readLaidOut->m_cells[5].x1, 184);
    EXPECT_FALSE(readNever->m_cells.IsMade());
    // Reading a cell of a node that holds none gives a zero cell.
    EXPECT_EQ(readNever->m_cells[7].code, 0);

    const auto again = kzr_test::TestFile("tree_again.bin");
    CDiskFile file;
    ASSERT_EQ(file.Create(kzr_test::ToU16(again), 1), S_OK);
    EXPECT_EQ(other.Tree().Save(file), S_OK);
    EXPECT_EQ(file.Close(), S_OK);
    // Comparing bytes also covers what Describe does not show, such as cells, text and scroll
    // position.
    EXPECT_EQ(kzr_test::ReadFileBytes(again), saved);
}

TEST_F(TreeFileTest, FinishLoadDropsNodesWithoutTheirObjectButKeepsFoldersWithChildren)
{
    CTreeContent* group = AsTreeContent(Group(layer)->treeNode);
    CTreeContent* kept = AsTreeContent(Leaf(group)->treeNode);
    CTreeContent* lost = AsTreeContent(Leaf(group)->treeNode);
    CTreeContent* emptyGroup = AsTreeContent(Group(layer)->treeNode);
    SaveTree();

    CKZRDocument other;
    LoadInto(other.Tree());
    // Only one object came back with the file; it binds itself to its node.
    CKZRData object;
    object.id = kept->GetId();
    object.part = parts.Part(500);
    CTreeContent* node = other.Tree().FindNode(kept->GetId());
    // The link is kept on both sides, so node and object must each be told of the other.
    node->SetData(&object);
    object.SetTreeNode(node);
    // `lost` and `emptyGroup` have neither an object nor a child and go, while `group` stays
    // because it still holds `kept`.
    other.Tree().FinishLoad();

    EXPECT_NE(other.Tree().FindNode(group->GetId()), nullptr); // no object, but a child
    EXPECT_NE(other.Tree().FindNode(kept->GetId()), nullptr);
    EXPECT_EQ(other.Tree().FindNode(lost->GetId()), nullptr);
    EXPECT_EQ(other.Tree().FindNode(emptyGroup->GetId()), nullptr);
    // The highest id was that of `emptyGroup`. With that node gone the maximum falls to the
    // highest one left.
    EXPECT_EQ(other.Tree().GetMaxId(), static_cast<std::int32_t>(kept->GetId()));
    // The object is a local that is destroyed before `other`, so the tree is emptied while the
    // object still exists. This must also clear the object's pointer to its node.
    other.Tree().DeleteAll();
    EXPECT_EQ(object.GetTreeNode(), nullptr);
    object.part = nullptr;
}

// Fixture files written record by record, as a damaged or hostile file would
// have them.
struct NodeSpec {
    std::int32_t id;
    // 0 puts the node at the top level.
    std::int32_t parent;
    std::int32_t cells = 0;
};

void WriteNodes(const std::u16string& path, const std::vector<NodeSpec>& nodes)
{
    CDiskFile file;
    ASSERT_EQ(file.Create(path, 1), S_OK);
    CChunkRecord record;
    for (const NodeSpec& node : nodes) {
        record.Begin(kTreeChunkNode);
        // Only the id and the parent differ between nodes; the four numbers between them are the
        // same for each.
        for (std::int32_t value : {node.id, 1, 0, 0, 0, node.parent})
            record.PutInt(value);
        record.Write(file);
        record.Begin(kTreeChunkNodeCells);
        record.PutInt(node.cells);
        // A cell takes 20 bytes. Up to 8 cells, and for a negative count too, the block has the
        // full 160 bytes. A count of 9 gets 180, so the data is really there and only the count is
        // out of range.
        const std::string block(node.cells > 8 ? 20 * node.cells : 160, '\x01');
        record.PutBytes(block.data(), static_cast<std::int32_t>(block.size()));
        record.Write(file);
        record.Begin(kTreeChunkNodeEnd);
        record.Write(file);
    }
    ASSERT_EQ(file.Close(), S_OK);
}

// Every node reachable once, in a bounded walk: no cycle.
int CountReachable(CTreeContent* first, std::set<CTreeContent*>& seen)
{
    int count = 0;
    for (CTreeContent* node = first; node && seen.size() < 100000; node = node->Next()) {
        // A node met twice makes the sum hugely negative. As the walk stops at 100000 nodes, the
        // other counts cannot lift it back to zero or above.
        if (!seen.insert(node).second)
            return -1000000;
        count += 1 + CountReachable(node->FirstChild(), seen);
    }
    return count;
}

TEST_F(TreeFileTest, DamagedNodeRecordsLoadWithoutACycleAndAreLogged)
{
    struct Case {
        const char* what;
        std::vector<NodeSpec> nodes;
        std::string tree;
        const char* logged;
    };
    // A parent has to be read before its children. In the cycle, node 1 names parent 2, which does
    // not exist yet, so 1 goes to the top level; node 2 then finds 1 and is put below it.
    const Case cases[] = {
        {"own parent", {{1, 0}, {2, 2}}, "2 1", "is its own parent"},
        {"unknown parent", {{1, 0}, {2, 7}}, "2 1", "unknown parent 7"},
        {"parent cycle", {{1, 2}, {2, 1}}, "1{2}", "unknown parent 2"},
        {"cell count", {{1, 0, 9}, {2, 1, -3}}, "1{2}", "has 9 cells"},
        {"no id", {{0, 0}, {3, 0}}, "3", "without a valid id"},
    };
    const std::filesystem::path logPath = kzr_test::TestFile("tree.log");
    // The messages are caught in a file that stays open over all the cases, so each case looks for
    // a text that the others do not produce.
    ASSERT_EQ(BootLog().Open(kzr_test::ToU16(logPath).c_str(), true, 0, false), S_OK);
    path = kzr_test::ToU16(kzr_test::TestFile("damaged.bin"));
    for (const Case& c : cases) {
        WriteNodes(path, c.nodes);
        // The controller stands alone, without a document, so loading must get by with the records
        // only.
        CTreeController tree;
        EXPECT_TRUE(LoadInto(tree).empty()) << c.what;
        std::set<CTreeContent*> seen;
        const int reachable = CountReachable(tree.GetFirstRoot(), seen);
        // Equal numbers mean that each node was reached exactly once.
        EXPECT_EQ(reachable, static_cast<int>(seen.size())) << c.what;
        EXPECT_EQ(Describe(tree.GetFirstRoot()), c.tree) << c.what;
        for (CTreeContent* node : seen) {
            EXPECT_GE(node->m_cellCount, 0);
            EXPECT_LE(node->m_cellCount, CTreeContent::kMaxCells);
        }
        EXPECT_NE(kzr_test::ReadFileBytes(logPath).find(c.logged), std::string::npos) << c.what;
        tree.FinishLoad(); // leaves without objects go; folders with children stay
        seen.clear();
        // FinishLoad takes nodes out of the chains, so the walk is repeated to see that the links
        // are still sound.
        EXPECT_GE(CountReachable(tree.GetFirstRoot(), seen), 0) << c.what;
    }
    BootLog().Open(nullptr, false, 0, false);
}

TEST_F(TreeFileTest, NestingBeyondTheDepthLimitGoesToTheTopLevel)
{
    std::vector<NodeSpec> chain;
    // Each node is the child of the one before it, starting with node 1 at the top level, so the
    // chain runs 10 nodes past the limit.
    const int count = CTreeController::kMaxLoadDepth + 10;
    for (int id = 1; id <= count; ++id)
        chain.push_back({id, id - 1});
    path = kzr_test::ToU16(kzr_test::TestFile("deep.bin"));
    WriteNodes(path, chain);
    CTreeController tree;
    LoadInto(tree);
    // Ids equal depths in this chain, so this is the last node that may keep its place.
    CTreeContent* deepest = tree.FindNode(CTreeController::kMaxLoadDepth);
    ASSERT_NE(deepest, nullptr);
    EXPECT_NE(deepest->GetParent(), nullptr);
    CTreeContent* cut = tree.FindNode(CTreeController::kMaxLoadDepth + 1);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->GetParent(), nullptr);
    // The depth starts again at the node that was cut off, so the nodes after it keep their
    // parents.
    EXPECT_EQ(tree.FindNode(count)->GetParent(), tree.FindNode(count - 1));
}

} // namespace
