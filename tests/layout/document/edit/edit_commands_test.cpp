// The document's edit commands on a small layout: each command is one undo
// group that undo takes back exactly, deletes through every path, renames,
// copies with their joints, clones, groups and alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/app/app_base.h"
#include "layout/document/core/app_documents.h"
#include "layout/document/core/document.h"
#include "layout/document/core/document_shell.h"
#include "layout/document/core/test_objects.h"
#include "layout/objects/base/object/edit_param.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/undo/object_undo.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/track/flexible_curve.h"
#include "layout/objects/track/rail_flexible.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {
using kzr_test::AddInTree;
using kzr_test::TestParts;

// Every object by id with what the commands change: part, place, angle,
// name, parent, selection, flags and colour.
std::string Snapshot(CKZRDocument& document)
{
    // Sorting by id takes the list's own order out of the comparison, so two snapshots differ only
    // where an object's state differs.
    std::vector<CKZRData*> objects;
    for (CKZRData* o = document.GetObjectList()->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
        objects.push_back(o);
    std::sort(objects.begin(), objects.end(), [](auto* a, auto* b) { return a->id < b->id; });
    std::ostringstream out;
    for (CKZRData* o : objects) {
        CTreeContent* node = AsTreeContent(o->treeNode);
        // Parent and previous sibling together fix a node's place, so an undo that restores the
        // right parent but the wrong order among its children still shows.
        const ObjectTreeLinks links = document.GetTreeLinks(node);
        // The stream prints six significant digits by default, so 300.0001 and 300 read alike;
        // finer differences need a check of their own.
        out << o->id << ":" << o->GetPartId() << " (" << o->position.x << "," << o->position.y << "," << o->position.z
            << ") r" << o->rotation << " p" << links.parent << " after" << links.previous
            << (node && node->IsSelected() ? " sel" : "") << (o->manualHeight ? " fix" : "")
            << (o->undergroundLight ? " light" : "") << " c" << o->colour[0] << "/" << o->colour[1] << " n"
            << std::string(o->name.begin(), o->name.end()) << "\n";
    }
    return out.str();
}

// Fixture with one layer and three objects of part 500 at (100, 100), (300, 150) and (500, 200).
// The distances differ in x and z so that a mixed-up axis shows in the results. Counts taken from
// the object list start at 4, since the layer is in it as well.
class EditCommandsTest : public ::testing::Test {
public:
    EditCommandsTest()
    {
        parts.InstallIn(document);
        document.NewLayout();
        layer = document.GetObjectList()->GetFirst();
        for (int i = 0; i < 3; ++i) {
            // Only the id is stored; the next line already finds the object again through it.
            objects.ids[i] = AddInTree(document, layer->treeNode, parts.Part(500))->id;
            objects[i]->MoveTo(Vec3d{100.0 + 200.0 * i, 0, 100.0 + 50.0 * i}, 0, false, false);
        }
        document.Undo().Clear();
    }

    void Select(std::initializer_list<int> which)
    {
        // Replaces the selection rather than adding to it. The order of the indexes is kept, which
        // matters for alignment, where the first one selected is the focus; an empty list just
        // clears.
        document.ClearSelection();
        for (int i : which)
            document.SelectObject(objects[i], true);
    }

    // Held by id: undoing a delete brings an object back as a new one.
    struct ObjectsById {
        CKZRDocument& document;
        std::uint32_t ids[3] = {};
        // Looks the object up on every use, so it gives null while the object is deleted and the
        // new object after an undo. A pointer kept across a delete and its undo would refer to the
        // old one.
        CKZRData* operator[](int i) const { return document.GetObjectList()->FindById(ids[i]); }
    };

    TestParts parts;
    CKZRDocument document;
    CKZRData* layer = nullptr;
    ObjectsById objects{document};
};

// [SECTION] Deletes

TEST_F(EditCommandsTest, EveryDeletePathIsOneUndoGroupThatMarksModifiedAndIsUndone)
{
    // One way to delete objects[1]. The kind is that of the undo group it must leave: 15 where one
    // object is named directly, 2 where the selection is deleted.
    struct Path {
        const char* name;
        std::int32_t kind;
        std::function<void(EditCommandsTest&)> run;
    };
    const Path paths[] = {
        {"tree menu", 15,
         [](EditCommandsTest& t) { EXPECT_EQ(t.document.Tree().DeleteEntryById(t.objects[1]->id, false), S_OK); }},
        {"key 220", 2,
         [](EditCommandsTest& t) {
             t.Select({1});
             EXPECT_TRUE(t.document.RunKeyCommand(220));
         }},
        {"delete selection", 2,
         [](EditCommandsTest& t) {
             t.Select({1});
             t.document.DeleteSelection();
         }},
        {"delete object", 15, [](EditCommandsTest& t) { t.document.DeleteObject(t.objects[1]); }},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        const std::uint32_t id = objects[1]->id;
        // Every path starts with nothing selected, so the snapshot means the same state whether or
        // not the path selects for itself.
        Select({});
        const std::string before = Snapshot(document);
        // Marks the present state as saved, so that the modified check further down answers for
        // this path and not for an earlier one.
        document.Undo().MarkSaved();
        const std::size_t groups = document.Undo().GetGroupCount();
        path.run(*this);
        // Selecting for the key and command paths is its own group.
        const UndoGroup* group = document.Undo().GetNewestGroup();
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->kind, path.kind);
        // Must stop the test here, because reading the front of an empty record list is undefined.
        ASSERT_FALSE(group->records.empty());
        EXPECT_TRUE(group->records.front().Holds<KZRDocUndoInfo_OBJRESUMELINK>());
        EXPECT_GT(document.Undo().GetGroupCount(), groups);
        EXPECT_TRUE(document.Undo().IsModified());
        // The object has to leave both the list and the tree; either one alone would leave a node
        // without an object or an object without a node.
        EXPECT_EQ(document.GetObjectList()->FindById(id), nullptr);
        EXPECT_EQ(document.Tree().FindNode(id), nullptr);

        // Undoes down to the old count rather than once: the key and selection paths also leave a
        // group for their selecting, and one undo would stop with the object back but still
        // selected.
        while (document.Undo().GetGroupCount() > groups)
            document.Undo().Undo();
        ASSERT_NE(objects[1], nullptr);
        // The object that came back must be tied to the node the tree now holds for its id, not to
        // the one that went with the delete.
        EXPECT_EQ(objects[1]->treeNode, document.Tree().FindNode(id));
        EXPECT_EQ(Snapshot(document), before);
    }
}

TEST_F(EditCommandsTest, DeletingTheLastObjectsLeavesAFreshLayer)
{
    document.SelectAll();
    document.DeleteSelection();
    CKZRData* left = document.GetObjectList()->GetFirst();
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(document.GetObjectList()->GetCount(), 1u);
    EXPECT_FALSE(left->HasPart());
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the name open.
    EXPECT_EQ(left->name.rfind(u"Layer-", 0), 0u);
}

TEST_F(EditCommandsTest, TenThousandSelectedObjectsAreDeletedAndUndoneInOneGroup)
{
    // The division is in whole numbers, so the last object, i = 9999, stands at x 1999 and z 2499.
    for (int i = 0; i < 10000; ++i)
        AddInTree(document, layer->treeNode, parts.Part(500))
            ->MoveTo(Vec3d{double(i % 4000), 0, double(i / 4)}, 0, false, false);
    document.Undo().Clear();
    document.SelectAll();
    // Taken after selecting, so the undo must bring back the selection of all these objects along
    // with their places.
    const std::string before = Snapshot(document);
    const std::size_t groups = document.Undo().GetGroupCount();
    document.DeleteSelection();
    EXPECT_EQ(document.Undo().GetGroupCount(), groups + 1);
    EXPECT_EQ(document.GetObjectList()->GetCount(), 1u) << "only the fresh layer";
    document.Undo().Undo();
    // Ten thousand added here, three from the fixture and the layer.
    EXPECT_EQ(document.GetObjectList()->GetCount(), 10004u);
    EXPECT_EQ(Snapshot(document), before);
}

// [SECTION] Rename

class NameShell : public DocumentShellService {
public:
    bool AskObjectName(CKZRDocument&, CKZRData&, std::u16string& name) override
    {
        // An empty answer plays the cancelled dialog: the result is false and the name passed in
        // stays untouched.
        if (answer.empty())
            return false;
        name = answer;
        return true;
    }
    bool GetViewCentre(CKZRDocument&, double& x, double& z, double& zoom) override
    {
        // Without a view, pasted copies are placed by the plain offset; with one, they are centred
        // on this point.
        if (!hasView)
            return false;
        x = centre[0], z = centre[1], zoom = viewZoom;
        return true;
    }
    std::u16string answer;
    bool hasView = false;
    double centre[2] = {};
    double viewZoom = 1.0;
};

// Installs a NameShell for the length of a test and takes it out again in the destructor, so that
// no later test is answered by it. The service owns the shell; the pointer here is only for
// setting its answers and must not be used after the scope has ended.
struct ShellScope {
    NameShell* shell;
    ShellScope()
    {
        auto owned = std::make_unique<NameShell>();
        // The pointer has to be taken before the move, which leaves owned empty.
        shell = owned.get();
        SetDocumentShellService(std::move(owned));
    }
    ~ShellScope() { SetDocumentShellService(nullptr); }
};

TEST_F(EditCommandsTest, RenameThroughTheTreeIsRealAndUndone)
{
    ShellScope scope;
    // Set directly on the object, which records nothing; that is why the history can still be
    // expected empty after the cancelled rename.
    objects[0]->SetName(u"old");
    const std::uint32_t id = objects[0]->id;
    // The shell's answer is still empty, so asking for a name fails and the rename changes
    // nothing.
    EXPECT_EQ(document.Tree().RenameNode(id), E_FAIL) << "the dialog was cancelled";
    EXPECT_EQ(objects[0]->name, u"old");
    EXPECT_TRUE(document.Undo().IsEmpty());

    scope.shell->answer = u"駅前";
    EXPECT_EQ(document.Tree().RenameNode(id), S_OK);
    EXPECT_EQ(objects[0]->name, u"駅前");
    // A name passed in is used without asking: the shell would still answer with the earlier one.
    EXPECT_EQ(document.Tree().RenameNode(id, u"新"), S_OK);
    EXPECT_EQ(objects[0]->name, u"新");
    // Each rename is its own group, so two undos step back through both names in turn.
    document.Undo().Undo();
    EXPECT_EQ(objects[0]->name, u"駅前");
    document.Undo().Undo();
    EXPECT_EQ(objects[0]->name, u"old");

    // A locked node refuses the rename even when the name is given and no dialog is needed.
    AsTreeContent(objects[0]->treeNode)->SetLock(true);
    EXPECT_EQ(document.Tree().RenameNode(id, u"x"), E_FAIL);
    EXPECT_EQ(objects[0]->name, u"old");
}

// [SECTION] Undo routing

TEST_F(EditCommandsTest, RecordsWithoutAnOwnerAreRefusedWhenPushed)
{
    // Keeps one group open during all the pushes, so the accepted records gather in it and can be
    // counted.
    CUndoGroupScope group(&document.Undo(), 2);
    const int value = 1;
    EXPECT_FALSE(document.PushUndoRecord(kUndoKindLayoutScript, 0, 0x00050001, &value, sizeof value));
    EXPECT_FALSE(document.PushUndoRecord(kUndoKindCarScript, 1, 0x000C0001, &value, sizeof value));
    // A refused push must leave no trace: besides returning false, it adds nothing to the open
    // group.
    EXPECT_TRUE(document.Undo().GetNewestGroup()->records.empty());
    // Wires and labels apply their own records, and the document their
    // creation and deletion.
    EXPECT_TRUE(document.PushUndoRecord(kUndoKindLabel, 1, 0x00080001, &value, sizeof value));
    EXPECT_TRUE(document.PushUndoRecord(kUndoKindWire, 1, 0x00070001, &value, sizeof value));
    document.PushUndoLabelCreated(3);
    document.PushUndoWireCreated(3);
    // The label and wire records and the two creation records; the pushes further down come after
    // this count.
    EXPECT_EQ(document.Undo().GetNewestGroup()->records.size(), 4u);
    EXPECT_TRUE(document.PushUndoRecord(kUndoKindSky, 0, 0x000B0005, &value, sizeof value));
    // Cars apply their own records (the trains find them by car id).
    EXPECT_TRUE(document.PushUndoRecord(kUndoKindCar, 1, 0x000A0001, &value, sizeof value));
    EXPECT_TRUE(document.PushUndoRecord(kUndoKindObject, objects[0]->GetObjectId(), 0x00010099, &value, sizeof value));
}

// [SECTION] Commands and their undo

TEST_F(EditCommandsTest, EveryCommandIsUndoneAndRepeatsAfterUndo)
{
    // One command to be tested. The select step runs before the snapshot and the group count are
    // taken, so its own undo group is not counted; run must then add exactly one. Check runs
    // twice, once after each run, so it may depend only on the layout's state.
    struct Row {
        const char* name;
        std::function<void(EditCommandsTest&)> select;
        std::function<void(EditCommandsTest&)> run;
        std::function<void(EditCommandsTest&)> check;
    };
    auto one = [](EditCommandsTest& t) { t.Select({1}); };
    auto two = [](EditCommandsTest& t) { t.Select({0, 2}); };
    auto all = [](EditCommandsTest& t) { t.Select({0, 1, 2}); };
    auto count = [](EditCommandsTest& t) { return t.document.GetObjectList()->GetCount(); };
    const Row rows[] = {
        {"move", one,
         [](auto& t) {
             t.document.MoveSelection(Vec3d{10, 0, -20}, 0, nullptr);
         },
         [](auto& t) {
             // From (300, 150), the move by (10, -20) gives (310, 130).
             EXPECT_DOUBLE_EQ(t.objects[1]->position.x, 310);
             EXPECT_DOUBLE_EQ(t.objects[1]->position.z, 130);
         }},
        {"turn one in place (key 112)", one, [](auto& t) { t.document.RunKeyCommand(112); },
         [](auto& t) {
             // A single object turns about its own place, so its angle changes and its x does not.
             EXPECT_FLOAT_EQ(t.objects[1]->rotation, 90);
             EXPECT_DOUBLE_EQ(t.objects[1]->position.x, 300);
         }},
        {"turn two about their centre", two, [](auto& t) { t.document.MoveSelection(Vec3d{}, 180, nullptr); },
         [](auto& t) {
             // The two stand at x 100 and 500, so their centre is at 300 and half a turn swaps
             // them.
             EXPECT_NEAR(t.objects[0]->position.x, 500, 1e-4);
             EXPECT_NEAR(t.objects[2]->position.x, 100, 1e-4);
         }},
        {"height", one, [](auto& t) { t.document.SetSelectionHeight(35); },
         [](auto& t) { EXPECT_DOUBLE_EQ(t.objects[1]->position.y, 35); }},
        {"angle", one, [](auto& t) { t.document.SetSelectionAngle(45); },
         [](auto& t) { EXPECT_FLOAT_EQ(t.objects[1]->rotation, 45); }},
        {"x and z", one, [](auto& t) { t.document.SetSelectionXZ(1234, 567); },
         [](auto& t) {
             EXPECT_DOUBLE_EQ(t.objects[1]->position.x, 1234);
             EXPECT_DOUBLE_EQ(t.objects[1]->position.z, 567);
         }},
        {"height fixed (key 210)", one, [](auto& t) { t.document.RunKeyCommand(210); },
         [](auto& t) { EXPECT_TRUE(t.objects[1]->manualHeight); }},
        {"underground light (key 226)", one, [](auto& t) { t.document.RunKeyCommand(226); },
         [](auto& t) { EXPECT_TRUE(t.objects[1]->undergroundLight); }},
        {"delete", two, [](auto& t) { t.document.DeleteSelection(); }, [count](auto& t) { EXPECT_EQ(count(t), 2u); }},
        {"duplicate two", two, [](auto& t) { t.document.DuplicateSelection(); },
         [count](auto& t) {
             // The four objects present plus one copy of each of the two selected.
             EXPECT_EQ(count(t), 6u);
             EXPECT_FALSE(AsTreeContent(t.objects[0]->treeNode)->IsSelected()) << "the copies are selected";
         }},
        {"clone", one,
         [](auto& t) {
             CloneParams params;
             // Two copies of one object bring the count from 4 to 6.
             params.count = 2;
             params.step[0] = 10;
             t.document.CloneSelection(params);
         },
         [count](auto& t) { EXPECT_EQ(count(t), 6u); }},
        {"group", two, [](auto& t) { t.document.GroupSelection(); },
         [count](auto& t) {
             // Grouping adds one object, the group itself; the selected two only change their
             // parent, which must now be the same for both and no longer the layer.
             EXPECT_EQ(count(t), 5u);
             EXPECT_NE(AsTreeContent(t.objects[0]->treeNode)->Parent(), t.layer->treeNode);
             EXPECT_EQ(AsTreeContent(t.objects[0]->treeNode)->Parent(),
                       AsTreeContent(t.objects[2]->treeNode)->Parent());
         }},
        {"align left", all, [](auto& t) { t.document.AlignSelection(-1, 0); },
         [](auto& t) {
             // All three have the same size, so lining up their left edges gives them the same x,
             // that of the leftmost.
             EXPECT_DOUBLE_EQ(t.objects[1]->position.x, 100);
             EXPECT_DOUBLE_EQ(t.objects[2]->position.x, 100);
         }},
        {"select all (key 271)", [](auto& t) { t.Select({}); }, [](auto& t) { t.document.RunKeyCommand(271); },
         [](auto& t) { EXPECT_TRUE(AsTreeContent(t.objects[2]->treeNode)->IsSelected()); }},
        {"clear selection", all, [](auto& t) { t.document.ClearSelection(); },
         [](auto& t) { EXPECT_FALSE(AsTreeContent(t.objects[0]->treeNode)->IsSelected()); }},
        {"create object", one,
         [](auto& t) {
             t.document.CreateObject(t.parts.Part(501), Vec3d{700, 0, 700}, 30);
         },
         [count](auto& t) {
             EXPECT_EQ(count(t), 5u);
             EXPECT_FALSE(AsTreeContent(t.objects[1]->treeNode)->IsSelected()) << "the new object is selected alone";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.select(*this);
        // Taken between selecting and running, so the undo must bring back the selection as it was
        // just before the command.
        const std::string before = Snapshot(document);
        const std::size_t groups = document.Undo().GetGroupCount();
        row.run(*this);
        row.check(*this);
        EXPECT_EQ(document.Undo().GetGroupCount(), groups + 1) << "one undo group";
        const std::string after = Snapshot(document);
        document.Undo().Undo();
        EXPECT_EQ(Snapshot(document), before);
        // Repeated after undo, it does the same again.
        row.run(*this);
        // The checks reach the objects by id, so they still work after the undo of a delete has
        // made those objects anew.
        row.check(*this);
        // Besides testing the second undo, this hands the next row the same layout.
        document.Undo().Undo();
        EXPECT_EQ(Snapshot(document), before);
    }
}

TEST_F(EditCommandsTest, CreationIsRefusedWithAHiddenActiveLayer)
{
    Select({0});
    // Hiding the layer's node is enough to refuse creation; the layer is still the active one.
    AsTreeContent(layer->treeNode)->SetHidden(true);
    const std::size_t groups = document.Undo().GetGroupCount();
    EXPECT_EQ(document.CreateObject(parts.Part(500), Vec3d{}, 0), nullptr);
    // The command must close its group on the refused path too, or later commands would record
    // into it.
    EXPECT_EQ(document.Undo().GetDepth(), 0) << "its group is closed";
    EXPECT_EQ(document.GetObjectList()->GetCount(), 4u);
    (void)groups;
}

// [SECTION] Clipboard

class ClipboardTest : public EditCommandsTest {
protected:
    ClipboardTest()
    {
        // Clip is made a clipboard document and other an ordinary second layout. Each gets the
        // same parts, since a pasted object has to find its part in the document it lands in.
        parts.InstallIn(clip);
        clip.InitClipboard();
        parts.InstallIn(other);
        other.NewLayout();
    }
    // Joins joint `a` of one object to joint `b` of another, both ways.
    static void Join(CKZRData* x, int a, CKZRData* y, int b)
    {
        // A join is stored at both ends, each holding the partner's id, joint number and pointer.
        // All six fields are set together so that either end can be followed to the other.
        x->joints[a].linkedId = static_cast<std::int32_t>(y->id);
        x->joints[a].linkedJoint = b;
        x->joints[a].linkedObject = y;
        y->joints[b].linkedId = static_cast<std::int32_t>(x->id);
        y->joints[b].linkedJoint = a;
        y->joints[b].linkedObject = x;
    }
    static void GiveJoints(CKZRData* object)
    {
        // Count and array are set together, replacing what the object had. The records start
        // zeroed, and a linked id of 0 reads as not joined.
        object->jointCount = 2;
        object->joints = std::make_unique<JointRecord[]>(2);
    }
    std::vector<CKZRData*> ObjectsWithPart(CKZRDocument& d)
    {
        std::vector<CKZRData*> out;
        // Layers and groups have no part and are left out. Sorting by id puts the copies of an
        // earlier paste before those of a later one.
        for (CKZRData* o = d.GetObjectList()->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
            if (o->HasPart())
                out.push_back(o);
        std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->id < b->id; });
        return out;
    }

    CKZRDocument clip;
    CKZRDocument other;
};

TEST_F(ClipboardTest, PastedTrackKeepsItsJointsAmongTheCopiesAndJoinsNoneToTheOriginals)
{
    // A - B - C joined, C also joined to D, which is not copied.
    CKZRData* d = AddInTree(document, layer->treeNode, parts.Part(500));
    for (CKZRData* o : {objects[0], objects[1], objects[2], d})
        GiveJoints(o);
    Join(objects[0], 1, objects[1], 0);
    Join(objects[1], 1, objects[2], 0);
    Join(objects[2], 1, d, 0);
    Select({0, 1, 2});
    // The two calls take their documents in different orders: copying names the target first and
    // then the source, pasting the source first and then the target.
    CKZRDocument::CopySelectionTo(clip, document);
    ASSERT_TRUE(CKZRDocument::PasteFrom(clip, document));

    // The paste goes back into the same document, so copies can be told from sources only by ids
    // noted beforehand, D's included.
    std::vector<std::uint32_t> originals = {objects[0]->id, objects[1]->id, objects[2]->id, d->id};
    std::vector<CKZRData*> copies;
    for (CKZRData* o : ObjectsWithPart(document))
        if (std::find(originals.begin(), originals.end(), o->id) == originals.end())
            copies.push_back(o);
    ASSERT_EQ(copies.size(), 3u);
    int links = 0;
    for (CKZRData* copy : copies)
        for (int k = 0; k < copy->jointCount; ++k) {
            const JointRecord& joint = copy->joints[k];
            if (joint.linkedId == 0)
                continue;
            ++links;
            // A copy that kept a source's id here would be joined to the original track.
            EXPECT_EQ(std::find(originals.begin(), originals.end(), std::uint32_t(joint.linkedId)), originals.end());
            ASSERT_NE(joint.linkedObject, nullptr);
            // The id and the pointer of a link are stored separately, so both must name the same
            // copy.
            EXPECT_EQ(joint.linkedObject->id, std::uint32_t(joint.linkedId));
            // The partner points back.
            EXPECT_EQ(joint.linkedObject->joints[joint.linkedJoint].linkedObject, copy);
        }
    EXPECT_EQ(links, 4) << "two joins, seen from both ends; the join to D is not copied";
    // The originals keep their own joins.
    EXPECT_EQ(objects[2]->joints[1].linkedObject, d);
}

TEST_F(ClipboardTest, PasteIntoAnotherDocumentMakesFreshIndependentCopies)
{
    objects[0]->SetName(u"ホーム");
    Select({0, 2});
    const std::string source = Snapshot(document);
    CKZRDocument::CopySelectionTo(clip, document);
    const std::size_t before = other.GetObjectList()->GetCount();
    ASSERT_TRUE(CKZRDocument::PasteFrom(clip, other));
    // Taken between the two pastes, so the second one is what must leave it unchanged; both pastes
    // start from the same content.
    const std::string clipboard = Snapshot(clip);
    ASSERT_TRUE(CKZRDocument::PasteFrom(clip, other));
    EXPECT_EQ(other.GetObjectList()->GetCount(), before + 4);
    std::vector<CKZRData*> pasted = ObjectsWithPart(other);
    ASSERT_EQ(pasted.size(), 4u);
    // The list is sorted by id, so the first entry is the first paste's copy of objects[0], whose
    // name must have come through both the copy and the paste.
    EXPECT_EQ(pasted[0]->name, u"ホーム");
    // Copied into the clipboard and pasted: 25 further each time.
    EXPECT_DOUBLE_EQ(pasted[0]->position.x, 150);
    EXPECT_DOUBLE_EQ(pasted[0]->position.z, 150);
    EXPECT_EQ(Snapshot(document), source);
    EXPECT_EQ(Snapshot(clip), clipboard) << "pasting leaves the clipboard as it was";
    // A set drops repeated values, so four entries mean that the second paste did not reuse the
    // ids of the first.
    std::set<std::uint32_t> ids;
    for (CKZRData* o : pasted)
        ids.insert(o->id);
    EXPECT_EQ(ids.size(), 4u);

    // Pasting is refused without a visible active layer.
    other.Tree().FindNode(other.Tree().GetActiveLayer())->SetHidden(true);
    // Only the target's layer is hidden here; the clipboard still holds the objects that were
    // pasted twice before.
    EXPECT_FALSE(CKZRDocument::PasteFrom(clip, other));
}

TEST_F(ClipboardTest, AnObjectCopiedIntoAnotherDocumentLandsThereSelected)
{
    const std::string source = Snapshot(document);
    const std::size_t before = other.GetObjectList()->GetCount();
    CTreeContent* otherLayer = AsTreeContent(other.GetObjectList()->GetFirst()->treeNode);
    // The target is a document together with the tree node to put the copy under; the parent check
    // below compares against that node.
    const EditCopyTargetValue into{&other, otherLayer};
    ASSERT_TRUE(objects[1]->SetEditParam(kEditCopyToDocument, &into));
    std::vector<CKZRData*> copies = ObjectsWithPart(other);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(other.GetObjectList()->GetCount(), before + 1);
    EXPECT_TRUE(copies[0]->treeNode && AsTreeContent(copies[0]->treeNode)->IsSelected());
    EXPECT_EQ(other.GetTreeLinks(copies[0]->treeNode).parent, otherLayer->GetId());
    EXPECT_DOUBLE_EQ(copies[0]->position.x, objects[1]->position.x + 25); // no view: the plain offset
    EXPECT_EQ(Snapshot(document), source);

    // A target that takes no copies (the role's default) gets nothing and
    // the source stays as it was.
    struct NoCopies : CObjectDocument {
    } bare;
    EXPECT_FALSE(document.CopyObjectInto(*objects[1], &bare, nullptr));
    EXPECT_EQ(Snapshot(document), source);
}

TEST_F(ClipboardTest, PasteCentresTheCopiesInTheView)
{
    ShellScope scope;
    scope.shell->hasView = true;
    // The fractions lie on either side of a half, so the expected centre (1000, 2001) shows that
    // it is rounded to whole units and not cut off.
    scope.shell->centre[0] = 1000.4;
    scope.shell->centre[1] = 2000.6;
    Select({0, 2}); // positions (100, 100) and (500, 200)
    CKZRDocument::CopySelectionTo(clip, document);
    ASSERT_TRUE(CKZRDocument::PasteFrom(clip, other));
    std::vector<CKZRData*> pasted = ObjectsWithPart(other);
    ASSERT_EQ(pasted.size(), 2u);
    // Both copies have the same size, so the middle of the pair is the mean of their positions.
    EXPECT_DOUBLE_EQ((pasted[0]->position.x + pasted[1]->position.x) / 2, 1000);
    EXPECT_DOUBLE_EQ((pasted[0]->position.z + pasted[1]->position.z) / 2, 2001);
}

TEST_F(ClipboardTest, CopyCutAndPasteThroughTheApplicationsClipboard)
{
    CKZRDocument::RegisterWithApp();
    // Dropped and made again, so that nothing an earlier test left in the shared clipboard can be
    // pasted here.
    CAppBase::Get()->DeleteClipDocument();
    CAppBase::Get()->CreateClipDocument();
    CKZRDocument* appClip = GetClipDocument(*CAppBase::Get());
    ASSERT_NE(appClip, nullptr);
    // The new clipboard document knows no parts yet, and the cut object needs its part there.
    parts.InstallIn(*appClip);

    Select({1});
    document.RunKeyCommand(214); // cut
    EXPECT_EQ(document.GetObjectList()->GetCount(), 3u);
    other.RunKeyCommand(216); // paste
    EXPECT_EQ(ObjectsWithPart(other).size(), 1u);
    EXPECT_EQ(other.Undo().GetNewestGroup()->kind, 4);
    other.Undo().Undo();
    // Undoing the paste in one document leaves the other's history alone; the cut is undone
    // separately there.
    EXPECT_EQ(ObjectsWithPart(other).size(), 0u);
    document.Undo().Undo();
    EXPECT_EQ(document.GetObjectList()->GetCount(), 4u);
    // The application's clipboard would otherwise live on past this fixture, whose parts it uses.
    CAppBase::Get()->DeleteClipDocument();
}

// [SECTION] Clone

TEST_F(EditCommandsTest, CloneMakesCopiesByStepAndAroundTheBasePoint)
{
    Select({0}); // at (100, 0, 100)
    CloneParams params;
    params.count = 3;
    params.step[0] = 100;
    params.step[1] = 50; // clones never move vertically but by the height step
    // Steps are counted from the source's own place, so the copies of the object at x 100 stand at
    // 200, 300 and 400.
    params.relative = true;
    document.CloneSelection(params);
    std::vector<double> xs;
    for (CKZRData* o = document.GetObjectList()->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
        if (o->HasPart() && o->id > objects[2]->id) {
            xs.push_back(o->position.x);
            EXPECT_DOUBLE_EQ(o->position.y, 0);
            EXPECT_DOUBLE_EQ(o->position.z, 100);
            EXPECT_TRUE(AsTreeContent(o->treeNode)->IsSelected());
        }
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<double>{200, 300, 400}));
    document.Undo().Undo();
    EXPECT_EQ(document.GetObjectList()->GetCount(), 4u);

    // Four copies a quarter turn apart on the circle around (0, 100), the
    // fourth on the source's place; the height step fixes their heights.
    params = CloneParams{};
    params.count = 4;
    // The base point is (0, 100) and the source stands 100 to its right. Quarter turns put the
    // copies at (0, 200), (-100, 100), (0, 0) and (100, 100), all at distance 100.
    params.base[2] = 100;
    params.angleStep = 90;
    params.heightStepOn = true;
    params.heightStep = 5;
    document.CloneSelection(params);
    int copies = 0;
    for (CKZRData* o = document.GetObjectList()->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
        if (o->HasPart() && o->id > objects[2]->id) {
            ++copies;
            EXPECT_NEAR(std::hypot(o->position.x, o->position.z - 100), 100, 1e-3);
            EXPECT_TRUE(o->manualHeight);
            EXPECT_GT(o->position.y, 0);
        }
    EXPECT_EQ(copies, 4);
}

// [SECTION] Groups

TEST_F(EditCommandsTest, GroupAndUngroupRestoreTreePositionsOnUndo)
{
    // Follows the sibling chain from the first child, so the ids come in tree order, which a check
    // of parents alone would miss.
    auto order = [&](CTreeContent* parent) {
        std::vector<std::uint32_t> ids;
        for (CTreeContent* n = parent->FirstChild(); n; n = n->Next())
            ids.push_back(n->GetId());
        return ids;
    };
    const float red[3] = {1, 0, 0};
    layer->SetColor(red);
    // Gives the object a colour unlike the layer's before grouping, so the test can see the
    // group's colour replace it and the last undo bring it back.
    objects[1]->colour[1] = 0.25f;
    const std::vector<std::uint32_t> before = order(AsTreeContent(layer->treeNode));
    const std::string snapshot = Snapshot(document);
    // Selected in reverse on purpose: the group must hold them in their tree order, 1 before 2,
    // not in the order of selection.
    Select({2, 1});
    document.GroupSelection();
    CTreeContent* groupNode = AsTreeContent(objects[1]->treeNode)->Parent();
    ASSERT_NE(groupNode, layer->treeNode);
    EXPECT_EQ(order(groupNode), (std::vector<std::uint32_t>{objects[1]->id, objects[2]->id}));
    // The new group becomes the active layer.
    EXPECT_EQ(document.Tree().GetActiveLayer(), groupNode->GetId());
    EXPECT_FLOAT_EQ(objects[1]->colour[0], 1.0f) << "the group's colour, the layer's";
    EXPECT_FLOAT_EQ(objects[1]->colour[1], 0.0f);
    EXPECT_TRUE(groupNode->IsSelected());

    // Ungrouping a group inside another moves its children to the outer
    // group's end, in their order.
    document.ClearSelection();
    CKZRData* outer = document.CreateLayer(0, layer->id);
    // Inner is created before x, so it comes first under outer. Ungrouping must put a and b after
    // x, and the undo must put inner back in front of it.
    CKZRData* inner = document.CreateLayer(0, outer->id);
    CKZRData* x = AddInTree(document, outer->treeNode, parts.Part(500));
    CKZRData* a = AddInTree(document, inner->treeNode, parts.Part(500));
    CKZRData* b = AddInTree(document, inner->treeNode, parts.Part(500));
    document.ClearSelection();
    document.SelectObject(a, true); // selects the top group below the layer: outer
    // Selecting a has marked outer, and ungrouping should act on inner alone, so the selection is
    // moved by hand on the nodes.
    AsTreeContent(outer->treeNode)->SetSelected(false);
    AsTreeContent(inner->treeNode)->SetSelected(true);
    // Kept by value because ungrouping deletes the group, and the pointer must not be read
    // afterwards.
    const std::uint32_t innerId = inner->id;
    document.UngroupSelection();
    EXPECT_EQ(document.GetObjectList()->FindById(innerId), nullptr);
    EXPECT_EQ(order(AsTreeContent(outer->treeNode)), (std::vector<std::uint32_t>{x->id, a->id, b->id}));
    document.Undo().Undo();
    CKZRData* back = document.GetObjectList()->FindById(innerId);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(order(AsTreeContent(outer->treeNode)), (std::vector<std::uint32_t>{innerId, x->id}));
    EXPECT_EQ(order(AsTreeContent(back->treeNode)), (std::vector<std::uint32_t>{a->id, b->id}));

    // Goes back through everything, the layers and objects made here as well as the first
    // grouping, until the tree has its starting order.
    while (!document.Undo().IsEmpty())
        document.Undo().Undo();
    EXPECT_EQ(order(AsTreeContent(layer->treeNode)), before);
    EXPECT_FLOAT_EQ(objects[1]->colour[1], 0.25f) << "its own colour back";
}

// [SECTION] Alignment

// [SECTION] Sensors and track geometry

TEST_F(EditCommandsTest, UpdateAutoSensorsSwitchesVisibleUnlockedSensorsInOneGroup)
{
    CKZRParts* sensorPart = parts.Part(600);
    // Must be set before objects are made from the part, since it decides their class: the cast in
    // the loop below checks that each one is a sensor.
    sensorPart->kindCode = kSystemPartATS;
    struct Sensor {
        const char* name;
        // The last flag is the expected result: only the sensor that is neither hidden nor locked
        // is switched.
        bool hidden, locked, switched;
    } sensors[] = {
        {"plain", false, false, true},
        {"hidden", true, false, false},
        {"locked", false, true, false},
    };
    std::vector<std::uint32_t> ids;
    for (const Sensor& s : sensors) {
        CKZRData* object = AddInTree(document, layer->treeNode, sensorPart);
        ASSERT_NE(dynamic_cast<CKZRSYSATS*>(object), nullptr);
        AsTreeContent(object->treeNode)->SetHidden(s.hidden);
        AsTreeContent(object->treeNode)->SetLock(s.locked);
        ids.push_back(object->id);
    }
    // The plain cast relies on the dynamic one that checked each object when it was added.
    auto sensor = [&](std::size_t i) { return static_cast<CKZRSYSATS*>(document.GetObjectList()->FindById(ids[i])); };
    document.Undo().Clear();
    document.UpdateAutoSensors();
    const UndoGroup* group = document.Undo().GetNewestGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->kind, 23);
    // The history was cleared just before, so one group in all means that the switch is a single
    // undo step.
    EXPECT_EQ(document.Undo().GetGroupCount(), 1u);
    for (std::size_t i = 0; i < std::size(sensors); ++i) {
        SCOPED_TRACE(sensors[i].name);
        EXPECT_EQ(sensor(i)->newEngine, sensors[i].switched ? 1 : 0);
    }
    document.Undo().Undo();
    EXPECT_EQ(sensor(0)->newEngine, 0);

    // A sensor placed by the user starts with the new method.
    CKZRData* placed = document.CreateObjectAt(sensorPart, Vec3d{10, 0, 10}, 0);
    ASSERT_NE(dynamic_cast<CKZRSYSATS*>(placed), nullptr);
    // Unlike the sensors added straight to the tree, which started at 0, this one went through the
    // document's own placing.
    EXPECT_EQ(static_cast<CKZRSYSATS*>(placed)->newEngine, 1);
    // An ordinary part placed the same way still gives a plain object, so the sensor's class comes
    // from its part.
    EXPECT_EQ(document.CreateObjectAt(parts.Part(500), Vec3d{20, 0, 20}, 0)->typeCode, kTypeData);
}

TEST_F(EditCommandsTest, RebuildAllTrackGeometryWalksTheTreeButNotUnderHiddenNodes)
{
    // A stale fit stretch shows whether an object was rebuilt.
    CKZRData* shown = AddInTree(document, nullptr, nullptr);
    // Two top nodes without parts. Shown holds inShown, deep and hiddenLeaf, and deep holds
    // inDeep; hidden holds only inHidden. Hiding is thus tested once on a parent and once on a
    // leaf.
    CKZRData* hidden = AddInTree(document, nullptr, nullptr);
    CKZRData* inShown = AddInTree(document, shown->treeNode, parts.Part(500));
    CKZRData* deep = AddInTree(document, shown->treeNode, nullptr);
    CKZRData* inDeep = AddInTree(document, deep->treeNode, parts.Part(500));
    CKZRData* inHidden = AddInTree(document, hidden->treeNode, parts.Part(500));
    CKZRData* hiddenLeaf = AddInTree(document, shown->treeNode, parts.Part(500));
    AsTreeContent(hidden->treeNode)->SetHidden(true);
    AsTreeContent(hiddenLeaf->treeNode)->SetHidden(true);
    // A rebuild sets the value back to 0, so a 5 that is still there afterwards marks an object
    // the walk did not reach.
    for (CKZRData* o : {objects[0], inShown, inDeep, inHidden, hiddenLeaf})
        o->fitLength = 5.0f;
    document.Undo().Clear();
    document.RebuildAllTrackGeometry();
    EXPECT_EQ(objects[0]->fitLength, 0.0f);
    EXPECT_EQ(inShown->fitLength, 0.0f);
    EXPECT_EQ(inDeep->fitLength, 0.0f) << "nested groups are walked";
    EXPECT_EQ(hiddenLeaf->fitLength, 0.0f) << "a hidden leaf is rebuilt itself";
    EXPECT_EQ(inHidden->fitLength, 5.0f) << "the children of a hidden node are left";
    // Rebuilding is no edit: it must not add a step to the history.
    EXPECT_EQ(document.Undo().GetGroupCount(), 0u);
}

TEST_F(EditCommandsTest, AlignMovesThreeObjectsToTheSelectionBoxEdges)
{
    // Objects at x 100, 300, 500 and z 100, 150, 200; each box is 80 wide.
    struct Case {
        // With boxes reaching 40 to each side, the selection spans x 60 to 540. Left alignment
        // puts each centre at 60 + 40 = 100, right at 540 - 40 = 500 and centre at (60 + 540) / 2
        // = 300. Mode 0 leaves an axis as it is.
        int xMode, zMode;
        double x[3], z[3];
    };
    const Case cases[] = {
        {-1, 0, {100, 100, 100}, {100, 150, 200}}, // left
        {1, 0, {500, 500, 500}, {100, 150, 200}},  // right
        {0, -1, {100, 300, 500}, {100, 100, 100}}, // top
        {0, 1, {100, 300, 500}, {200, 200, 200}},  // bottom
        {2, 2, {300, 300, 300}, {150, 150, 150}},  // centre
        {3, 3, {300, 300, 300}, {150, 150, 150}},  // the focused object's place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.xMode << "," << c.zMode);
        // The focus is the middle object at (300, 150), so its place and the box's centre give the
        // same numbers in the last two cases.
        Select({1, 0, 2}); // the first selected is the focus
        document.AlignSelection(c.xMode, c.zMode);
        for (int i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(objects[i]->position.x, c.x[i]);
            EXPECT_DOUBLE_EQ(objects[i]->position.z, c.z[i]);
        }
        // Each case needs the objects spread out again, since the expected values are worked out
        // from the starting places.
        document.Undo().Undo();
        EXPECT_DOUBLE_EQ(objects[2]->position.x, 500);
    }
}

} // namespace

// [SECTION] Flexible rails

namespace {

// Fixture for flexible rails. It reads a straight and a flexible rail from the shared part
// fixtures, since these tests need real joints and curves, and gives the document a resolver that
// finds them by part id.
class FlexibleAdjustTest : public ::testing::Test {
protected:
    FlexibleAdjustTest()
    {
        straight = kzr_test::ReadFixturePart(kzr_fixture::StraightRail(100));
        flex = kzr_test::ReadFixturePart(kzr_fixture::FlexibleRail(102));
        // Answers for parts 100 and 102 and gives null for other ids. It captures the fixture, so
        // it may be called only while the fixture lives.
        document.GetObjectList()->SetPartResolver([this](std::uint32_t partId) -> CKZRParts* {
            return partId == 100 ? straight.get() : partId == 102 ? flex.get() : nullptr;
        });
        document.NewLayout();
    }

    CKZRData* Add(CKZRParts* part)
    {
        // Objects are created straight through the list here, not by a document command, so the
        // undo group around the creation is opened by hand.
        CUndoGroupScope scope(&document.Undo(), 10);
        return document.GetObjectList()->CreateObjectInTree(0, document.GetObjectList()->GetFirst()->id, part, 0);
    }

    // The parts are declared before the document so that they are destroyed after it, when no
    // object uses them any more.
    std::unique_ptr<CKZRParts> straight;
    std::unique_ptr<CKZRParts> flex;
    CKZRDocument document;
};

TEST_F(FlexibleAdjustTest, ResetRecordsTheCurveBeforeThePlaceAndRunsTheAfterSteps)
{
    // A bent flexible rail whose start meets the end of a straight that is
    // not joined to it yet.
    auto* curve = dynamic_cast<CKZRRailFlexible*>(Add(flex.get()));
    ASSERT_NE(curve, nullptr);
    kzr_test::PlaceObject(*curve, Vec3d{1000, 0, 1000}, 0.0f);
    // The end is moved 120 sideways over a length of 200, which bends the rail and gives the reset
    // something to undo.
    curve->SetControlPoint(kCurveEnd, Vec3d{1200, 0, 1120}, true);
    ASSERT_TRUE(curve->isCurve);
    CKZRData* lead = Add(straight.get());
    // Puts the straight's joint 1 exactly on the curve's joint 0 without joining them; the check
    // below makes sure that the join found at the end comes from the command.
    kzr_test::PlaceAtJoint(*lead, 1, kzr_test::JointAt(*curve, 0));
    ASSERT_EQ(curve->joints[0].linkedObject, nullptr);
    document.SelectObject(curve, true);
    // Cleared after selecting, so the newest group can only be the one the command makes.
    document.Undo().Clear();

    document.AutoAdjustFlexibles();

    const UndoGroup* group = document.Undo().GetNewestGroup();
    ASSERT_NE(group, nullptr);
    ASSERT_GE(group->records.size(), 2u);
    // The curve must be recorded ahead of the place, so the position of each record in the group
    // is checked and not just its presence.
    EXPECT_EQ(group->records[0].typeKey, KZRDataUndoInfo_FLEX::kUndoType);
    EXPECT_EQ(group->records[1].typeKey, KZRDataUndoInfo_SETMOVE::kUndoType);
    // Curve points are relative to the rail, which itself stands at z 1000; a z of 0 at the end
    // means that it is straight.
    EXPECT_NEAR(curve->curvePoints[kCurveEnd].z, 0.0, 1e-6); // along its angle
    // The straightened rail is joined to its neighbour.
    EXPECT_EQ(curve->joints[0].linkedObject, lead);
    // The join is checked from the straight's side too, since each end stores its own link.
    EXPECT_EQ(lead->joints[1].linkedObject, curve);
}

} // namespace
