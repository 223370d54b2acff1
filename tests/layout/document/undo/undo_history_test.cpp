#include "layout/document/undo/undo_history.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "layout/document/core/document.h"
#include "layout/document/core/document_shell.h"
#include "layout/document/core/test_objects.h"
#include "layout/objects/base/undo/object_undo.h"

namespace {

using kzr_test::AddInTree;

class UndoHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parts.InstallIn(document);
        document.NewLayout();
        object = AddInTree(document, document.Tree().GetFirstRoot(), parts.Part(500));
        document.Undo().Clear();
    }
    void MoveTo(CKZRData* target, double x, double z) { kzr_test::MoveObject(document, *target, x, z); }

    kzr_test::TestParts parts;
    CKZRDocument document;
    CKZRData* object = nullptr;
};

TEST_F(UndoHistoryTest, NestedGroupsFormOneGroupUndoneInOneStep)
{
    CUndoHistory& undo = document.Undo();
    undo.BeginGroup(2);
    MoveTo(object, 10, 20); // its own group nests inside
    undo.BeginGroup(3);
    MoveTo(object, 30, 40);
    EXPECT_TRUE(undo.EndGroup());
    EXPECT_TRUE(undo.EndGroup());
    ASSERT_EQ(undo.GetGroupCount(), 1u);
    EXPECT_EQ(undo.GetNewestGroup()->kind, 2);
    EXPECT_EQ(undo.GetNewestGroup()->records.size(), 2u);

    undo.Undo();
    EXPECT_EQ(object->position.x, 0.0); // newest first: the first snapshot wins
    EXPECT_EQ(object->position.z, 0.0);
    EXPECT_TRUE(undo.IsEmpty());
}

// Each step: E edit (one group), B/F open/close an empty group, S save,
// U undo, M mark modified, L select the object alone and C clear the
// selection (each one group of the selection's records). `modified` is read
// after the whole sequence.
struct ModifiedCase {
    const char* steps;
    bool modified;
    std::size_t groups;
};

// The steps name the case in the test list ("none" for no step).
void PrintTo(const ModifiedCase& c, std::ostream* out)
{
    *out << (*c.steps ? c.steps : "none");
}

class UndoModifiedTest : public UndoHistoryTest, public ::testing::WithParamInterface<ModifiedCase> {};

TEST_P(UndoModifiedTest, ModifiedStateFollowsSavesUndosAndEdits)
{
    CUndoHistory& undo = document.Undo();
    double x = 0;
    for (const char* step = GetParam().steps; *step; ++step) {
        switch (*step) {
        case 'E':
            MoveTo(object, ++x, 0);
            break;
        case 'B':
            undo.BeginGroup(1);
            break;
        case 'F':
            undo.EndGroup();
            break;
        case 'S':
            undo.MarkSaved();
            break;
        case 'U':
            undo.Undo();
            break;
        case 'M':
            undo.MarkModified();
            break;
        case 'L':
            document.Tree().SelectNode(AsTreeContent(object->GetTreeNode()));
            break;
        case 'C':
            document.Tree().ClearSelection();
            break;
        }
    }
    EXPECT_EQ(undo.IsModified(), GetParam().modified) << GetParam().steps;
    EXPECT_EQ(undo.GetGroupCount(), GetParam().groups) << GetParam().steps;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, UndoModifiedTest,
    ::testing::Values(ModifiedCase{"", false, 0}, ModifiedCase{"E", true, 1}, ModifiedCase{"ES", false, 1},
                      ModifiedCase{"ESU", false, 0},  // undone back to an empty history
                      ModifiedCase{"ESEU", false, 1}, // back at the saved state
                      ModifiedCase{"ESUE", true, 1},  // another change than the saved one
                      ModifiedCase{"EESU", true, 1},  // newest is not the saved one
                      ModifiedCase{"EESUE", true, 2}, ModifiedCase{"ESE", true, 2}, ModifiedCase{"EU", false, 0},
                      // A gesture that recorded nothing changed nothing.
                      ModifiedCase{"BF", false, 1}, ModifiedCase{"ESBF", false, 2}, ModifiedCase{"BFU", false, 0},
                      ModifiedCase{"ESM", true, 1}, ModifiedCase{"ESMS", false, 1}, ModifiedCase{"MU", true, 0},
                      // A selection is undone step by step but is no change of
                      // the layout, before or after a save.
                      ModifiedCase{"L", false, 1}, ModifiedCase{"LC", false, 2}, ModifiedCase{"ESL", false, 2},
                      ModifiedCase{"ESLU", false, 1}, ModifiedCase{"ELS", false, 2}, ModifiedCase{"ELSU", false, 1},
                      ModifiedCase{"LE", true, 2}, ModifiedCase{"ESLE", true, 3},
                      // A save undone back to selections only: the layout as opened.
                      ModifiedCase{"LESU", false, 1}));

class RecordingShell : public DocumentShellService {
public:
    explicit RecordingShell(std::vector<std::string>* calls) : m_calls(calls) {}
    void SetTabModified(int documentId, bool modified) override
    {
        m_calls->push_back("modified " + std::to_string(modified));
    }
    void SetTabUndoIcon(int documentId, bool canUndo) override
    {
        m_calls->push_back("icon " + std::to_string(canUndo));
    }
    std::vector<std::string>* m_calls;
};

TEST_F(UndoHistoryTest, TabIsToldAtTheOutermostCloseAndAfterUndoOnly)
{
    std::vector<std::string> calls;
    SetDocumentShellService(std::make_unique<RecordingShell>(&calls));
    CUndoHistory& undo = document.Undo();
    undo.BeginGroup(1);
    MoveTo(object, 5, 5); // its own group nests inside
    EXPECT_TRUE(calls.empty());
    undo.EndGroup();
    EXPECT_EQ(calls, (std::vector<std::string>{"modified 1", "icon 1"}));
    calls.clear();
    undo.Undo();
    EXPECT_EQ(calls, (std::vector<std::string>{"modified 0", "icon 0"}));
    calls.clear();
    undo.Undo(); // empty: nothing happens, no tab state changes
    EXPECT_TRUE(calls.empty());

    // A saved edit undone back to the empty history leaves the tab unmarked
    // (no "*", no question on closing).
    MoveTo(object, 5, 5);
    undo.MarkSaved();
    calls.clear();
    undo.Undo();
    EXPECT_EQ(calls, (std::vector<std::string>{"modified 0", "icon 0"}));
    SetDocumentShellService(nullptr);
}

TEST_F(UndoHistoryTest, RecordsOutsideAGroupOrWhileRecordingIsOffAreDropped)
{
    CUndoHistory& undo = document.Undo();
    const int value = 7;
    EXPECT_FALSE(undo.PushRecord(1, 1, 1, &value, sizeof value)); // no group at all
    undo.BeginGroup(1);
    undo.EndGroup();
    EXPECT_FALSE(undo.PushRecord(1, 1, 1, &value, sizeof value)); // the group is closed
    EXPECT_FALSE(undo.EndGroup());                                // an unpaired close
    EXPECT_EQ(undo.GetDepth(), 0);

    undo.SetRecording(false);
    undo.BeginGroup(1);
    EXPECT_FALSE(undo.PushRecord(1, 1, 1, &value, sizeof value));
    EXPECT_FALSE(undo.EndGroup());
    EXPECT_EQ(undo.GetGroupCount(), 1u);
    undo.Undo(); // does nothing while off
    EXPECT_EQ(undo.GetGroupCount(), 1u);
    undo.SetRecording(true);
}

TEST_F(UndoHistoryTest, RecordsCarryTheirExtraBlockAndTexts)
{
    CUndoHistory& undo = document.Undo();
    const int value = 7;
    const std::uint8_t extra[3] = {1, 2, 3};
    undo.BeginGroup(1);
    EXPECT_TRUE(undo.PushRecordWithBytes(kUndoKindObject, 4, 0x55, &value, sizeof value, extra, sizeof extra));
    EXPECT_TRUE(undo.PushRecordWithText(kUndoKindObject, 4, 0x56, &value, sizeof value, u"名前"));
    EXPECT_TRUE(undo.PushRecordWithTextOrNull(kUndoKindObject, 4, 0x57, &value, sizeof value, nullptr));
    EXPECT_TRUE(undo.PushRecordWithString(kUndoKindObject, 4, 0x58, &value, sizeof value, "text"));
    undo.EndGroup();
    const auto& records = undo.GetNewestGroup()->records;
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].extraBytes, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(records[1].wideText, u"名前");
    EXPECT_TRUE(records[2].wideText.empty());
    EXPECT_EQ(records[3].narrowText, "text");
    EXPECT_EQ(records[0].payload.size(), sizeof value);
    EXPECT_EQ(records[0].kind, kUndoKindObject);
    EXPECT_EQ(records[0].objectId, 4);
}

TEST_F(UndoHistoryTest, RecordOfADeletedObjectIsSkippedAndTheRestApplied)
{
    CKZRData* other = AddInTree(document, document.Tree().GetFirstRoot(), parts.Part(501));
    document.Undo().Clear();
    CUndoHistory& undo = document.Undo();
    undo.BeginGroup(2);
    MoveTo(object, 5, 5);
    MoveTo(other, 6, 6);
    undo.EndGroup();
    // The first object disappears without leaving a record of it.
    undo.SetRecording(false);
    document.DeleteObject(object);
    undo.SetRecording(true);

    undo.Undo();
    EXPECT_EQ(other->position.x, 0.0);
    EXPECT_EQ(other->position.z, 0.0);
    EXPECT_TRUE(undo.IsEmpty());
}

TEST_F(UndoHistoryTest, RecordOfAnotherLengthIsIgnoredByItsTarget)
{
    CUndoHistory& undo = document.Undo();
    object->MoveTo(Vec3d{3, 0, 0}, 0, false, false);
    const double shortPayload = 99;
    undo.BeginGroup(2);
    undo.PushRecord(kUndoKindObject, object->GetObjectId(), KZRDataUndoInfo_EDITPOS::kUndoType, &shortPayload,
                    sizeof shortPayload);
    undo.EndGroup();
    undo.Undo();
    EXPECT_EQ(object->position.x, 3.0);
}

// The history needs nothing of a document: whatever applies the records gets
// them newest first and hears of every change of state.
class ApplierLog : public CUndoApplier {
public:
    bool ApplyUndo(const UndoRecord& record) override
    {
        applied.push_back(record.objectId);
        return true;
    }
    void OnUndoStateChanged() override { ++changes; }

    std::vector<std::int32_t> applied;
    int changes = 0;
};

TEST(UndoHistoryApplier, GetsTheNewestGroupNewestFirstAndEachStateChange)
{
    ApplierLog applier;
    CUndoHistory undo;
    undo.SetOwner(&applier);
    const int value = 0;
    undo.BeginGroup(1);
    undo.PushRecord(1, 1, 1, &value, sizeof value);
    undo.EndGroup();
    undo.BeginGroup(1);
    for (std::int32_t id : {2, 3, 4})
        undo.PushRecord(1, id, 1, &value, sizeof value);
    undo.EndGroup();
    EXPECT_EQ(applier.changes, 2);
    undo.Undo();
    EXPECT_EQ(applier.applied, (std::vector<std::int32_t>{4, 3, 2}));
    EXPECT_EQ(applier.changes, 3);
    EXPECT_EQ(undo.GetGroupCount(), 1u);
}

} // namespace
