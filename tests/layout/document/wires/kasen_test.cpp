// Overhead wires: hit tests, the rubber band, the edits and their undo,
// the attachment-point search, and the wire's chunks and older records.
#include "layout/document/wires/kasen.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/document/core/document.h"
#include "layout/document/core/test_objects.h"
#include "layout/document/file/layout_file.h"
#include "layout/objects/track/joint_record.h"
#include "support/chunk_bytes.h"
#include "support/file_bytes.h"

namespace {

using kzr_test::ChunkBytes;
using kzr_test::Le32;
using kzr_test::LeDouble;
using kzr_test::LeFloat;
using kzr_test::ReadFileBytes;
using kzr_test::TestFile;
using kzr_test::ToU16;
using kzr_test::WriteFileBytes;

// Gives each test a fresh layout without installed parts; the tests that need objects to carry
// attachment points install the parts themselves.
class KasenTest : public ::testing::Test {
protected:
    KasenTest() { document.NewLayout(); }

    // Creates the wire through the document, as an undo step of its own. The offsets belong to end
    // A and end B; leaving them out gives empty lists, passed with a length of 0.
    CKasen* Wire(Vec3d a, Vec3d b, std::vector<float> offsetsA = {}, std::vector<float> offsetsB = {})
    {
        const Vec3d ends[2] = {a, b};
        return document.CreateKasen(ends, offsetsA.data(), offsetsA.size(), offsetsB.data(), offsetsB.size());
    }

    // Creating wires already adds groups, so tests compare this count before and after an action
    // instead of expecting a fixed number.
    std::size_t Groups() const { return document.Undo().GetGroupCount(); }

    kzr_test::TestParts parts;
    CKZRDocument document;
};

// [SECTION] Hit tests

TEST_F(KasenTest, HitTestReachesFourUnitsFromTheSpanAndItsEndsOnly)
{
    // End B lies 5 higher, but the test takes only x and z, so the height plays no part in the
    // points below. For (-3, 0) the distances to the two ends add up to 3 + 103 = 106 against a
    // span of 100 and still hit; for (-20, 0) they add up to 140 and miss.
    CKasen* wire = Wire({0, 0, 0}, {100, 5, 0});
    struct Case {
        double x, z;
        bool hit;
    } cases[] = {
        {50, 3.9, true},   // beside the middle
        {50, -3.9, true},  // the other side
        {50, 4.0, false},  // at the reach
        {120, 3.9, false}, // beside the line, 20 beyond end B
        {100, 0, true},    // exactly on end B
        {0, 0, true},      // exactly on end A
        {-3, 0, true},     // just before A: the distances still add up to less
        {-20, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wire->HitTest(c.x, c.z), c.hit) << c.x << ", " << c.z;
}

TEST_F(KasenTest, WireWhoseEndsMeetIsReachedAtItsPointWithoutDividingByZero)
{
    // The ends differ only in height, so the span has length 0 in the x-z plane where hits are
    // measured.
    CKasen* wire = Wire({10, 0, 10}, {10, 7, 10});
    EXPECT_TRUE(wire->HitTest(10, 10));
    // About 2.8 from the point, inside the reach of 4; the next one is 10 away.
    EXPECT_TRUE(wire->HitTest(12, 12));
    EXPECT_FALSE(wire->HitTest(20, 10));
    EXPECT_EQ(document.FindKasenAt(11, 10), wire);
}

TEST_F(KasenTest, FindKasenAtTakesTheFirstOfTheListWhichIsTheNewest)
{
    CKasen* older = Wire({0, 0, 0}, {100, 0, 0});
    CKasen* newer = Wire({0, 0, 2}, {100, 0, 2});
    // Both wires are 1 away here, so the order of the list decides. At z = -3 the older one is 3
    // away and the newer one 5, out of reach.
    EXPECT_EQ(document.FindKasenAt(50, 1), newer);
    EXPECT_EQ(document.FindKasenAt(50, -3), older);
    EXPECT_EQ(document.FindKasenAt(50, 50), nullptr);
    EXPECT_EQ(document.FindKasenById(older->GetId()), older);
    EXPECT_EQ(newer->GetId(), older->GetId() + 1);
}

TEST_F(KasenTest, RubberBandCoversAWireByAnEndStrictlyInsideAndGivesBackWhatItLeaves)
{
    // Only end A lies in the 50 by 50 rectangle used below; one end inside is enough.
    CKasen* inside = Wire({10, 0, 10}, {500, 0, 500});
    CKasen* onEdge = Wire({0, 0, 10}, {-100, 0, 10}); // end A on the rectangle's edge
    CKasen* selected = Wire({200, 0, 200}, {300, 0, 300});
    selected->SetSelected(true);
    EXPECT_TRUE(inside->CoveredByRect(0, 0, 50, 50));
    EXPECT_FALSE(onEdge->CoveredByRect(0, 0, 50, 50));

    const std::size_t before = Groups();
    // With false the band starts without touching the selection, so the wire selected above stays
    // selected.
    document.ResetKasenRubberBand(false);
    // Deselect mode over the selected wire, then the band shrinks away.
    document.RectSelectKasenPreview(150, 150, 250, 250, false);
    EXPECT_FALSE(selected->IsSelected());
    // The band has moved off this wire, whose ends lie at 200 and 300. The preview has to remember
    // the selection from before the band to give it back.
    document.RectSelectKasenPreview(0, 0, 50, 50, false);
    EXPECT_TRUE(selected->IsSelected()) << "left by the band: its own selection again";
    // With true the present selection is dropped first, and that is recorded as the one group
    // counted below.
    document.ResetKasenRubberBand(true);
    EXPECT_FALSE(selected->IsSelected());
    document.RectSelectKasenCommit(0, 0, 50, 50, true);
    EXPECT_TRUE(inside->IsSelected());
    EXPECT_FALSE(onEdge->IsSelected());
    // The commit ends the band, so no preview state may stay behind in the wire.
    EXPECT_EQ(inside->bandState, 0);
    // Only the deselection at the band's start is an undo step.
    EXPECT_EQ(Groups(), before + 1);
    // The function returns the number of selected wires and hands out the first of them through
    // the pointer.
    CKasen* chain = nullptr;
    EXPECT_EQ(document.CollectSelectedKasen(&chain), 1);
    EXPECT_EQ(chain, inside);
}

// [SECTION] Edits and undo

TEST_F(KasenTest, DeletingTwoSelectedWiresAndUndoingBringsBothBackWhole)
{
    CKasen* keep = Wire({0, 0, 0}, {10, 0, 0});
    CKasen* a = Wire({1, 2, 3}, {4, 5, 6}, {}, {2.5f});
    CKasen* b = Wire({7, 8, 9}, {10, 11, 12}, {0.5f, 1.5f}, {3.0f});
    // Sets the type for wires made later, not for those already there. Wire a keeps type 0 and b
    // gets 6 of its own, so an undo that used the current type 5 would fail for both.
    document.SetKasenType(5);
    b->SetType(6);
    a->SetSelected(true);
    b->SetSelected(true);
    // The deletion ends the life of a and b, so their ids are kept to find the restored wires. The
    // pointer keep stays valid, as that wire is not selected.
    const std::int32_t idA = a->GetId(), idB = b->GetId();
    const std::int32_t nextId = document.NextWireId();

    document.DeleteSelectedKasen();
    EXPECT_EQ(document.GetKasenCount(), 1);
    EXPECT_EQ(document.Undo().GetNewestGroup()->kind, 3);
    // One undo has to restore both wires, since the command puts the two deletions in one group of
    // kind 3.
    document.Undo().Undo();

    ASSERT_EQ(document.GetKasenCount(), 3);
    CKasen* backA = document.FindKasenById(idA);
    CKasen* backB = document.FindKasenById(idB);
    ASSERT_TRUE(backA && backB);
    EXPECT_EQ(backA->GetType(), 0);
    EXPECT_EQ(backB->GetType(), 6);
    EXPECT_EQ(backA->GetEnd(0).z, 3);
    EXPECT_EQ(backB->GetEnd(1).y, 11);
    // An empty list must come back empty, not as a list holding a 0.
    EXPECT_TRUE(backA->GetOffsets(0).empty());
    EXPECT_EQ(backA->GetOffsets(1), std::vector<float>{2.5f});
    EXPECT_EQ(backB->GetOffsets(0), (std::vector<float>{0.5f, 1.5f}));
    EXPECT_TRUE(backA->IsSelected() && backB->IsSelected());
    EXPECT_FALSE(document.FindKasenById(keep->GetId())->IsSelected());
    EXPECT_EQ(document.NextWireId(), nextId) << "undo hands out no id";
}

TEST_F(KasenTest, CreationIsOneStepThatUndoRemoves)
{
    // A new wire takes the current type, here 3.
    document.SetKasenType(3);
    CKasen* wire = Wire({0, 0, 0}, {10, 0, 0}, {1.0f}, {2.0f});
    EXPECT_EQ(wire->GetType(), 3);
    EXPECT_EQ(document.Undo().GetNewestGroup()->kind, 2);
    document.Undo().Undo();
    EXPECT_EQ(document.GetKasenCount(), 0);
}

TEST_F(KasenTest, EditsOfTheSelectionAreOneStepEachAndUndoRestoresTheEnds)
{
    CKasen* wire = Wire({0, 10, 0}, {100, 30, 0});
    CKasen* other = Wire({0, 0, 50}, {100, 0, 50});
    wire->SetSelected(true);
    // Each row gives the ends and type wanted after its step. The rows share one starting state,
    // since the loop undoes each step before the next. In the height row, end A goes from 10 to 50
    // and end B is given as 70, which keeps the difference of 20.
    struct Step {
        const char* name;
        std::function<void()> run;
        Vec3d a, b;
        std::int32_t type;
    } steps[] = {
        {"height", [&] { document.SetSelectedKasenHeight(50); }, {0, 50, 0}, {100, 70, 0}, 0},
        {"move", [&] { document.MoveSelectedKasen(1, 2, 3); }, {1, 12, 3}, {101, 32, 3}, 0},
        {"type", [&] { document.SetSelectedKasenType(4); }, {0, 10, 0}, {100, 30, 0}, 4},
    };
    for (const Step& step : steps) {
        // Counted anew for each step, to show that the command makes exactly one group.
        const std::size_t before = Groups();
        step.run();
        EXPECT_EQ(Groups(), before + 1) << step.name;
        EXPECT_EQ(wire->GetEnd(0).y, step.a.y) << step.name;
        EXPECT_EQ(wire->GetEnd(1).x, step.b.x) << step.name;
        EXPECT_EQ(wire->GetEnd(1).z, step.b.z) << step.name;
        EXPECT_EQ(wire->GetType(), step.type) << step.name;
        // The other wire is not selected and must stay where it is.
        EXPECT_EQ(other->GetEnd(0).z, 50) << step.name;
        document.Undo().Undo();
        EXPECT_EQ(wire->GetEnd(0).y, 10) << step.name;
        EXPECT_EQ(wire->GetEnd(1).x, 100) << step.name;
        EXPECT_EQ(wire->GetType(), 0) << step.name;
    }
}

TEST_F(KasenTest, SettingTheSameTypeOrSelectionPushesNothing)
{
    CKasen* wire = Wire({0, 0, 0}, {1, 0, 0});
    const std::size_t before = Groups();
    // Creating the wire has already added a group, so the count is taken after that; setting
    // values that are already there must leave it alone.
    wire->SetType(wire->GetType());
    wire->SetSelected(false);
    EXPECT_EQ(Groups(), before);
}

TEST_F(KasenTest, MoveByTurnsBothEndsAboutThePivot)
{
    CKasen* wire = Wire({10, 1, 0}, {20, 2, 0});
    // The turn comes first and the shift second. End A sits on the pivot, so it only shifts, to
    // (10, 5). End B is 10 away along x, turns to 10 along z, and the shift of 5 takes it to (10,
    // 15).
    wire->MoveBy(Vec3d{0, 0, 5}, Vec3d{10, 0, 0}, 90.0f);
    EXPECT_NEAR(wire->GetEnd(0).x, 10, 1e-9);
    EXPECT_NEAR(wire->GetEnd(0).z, 5, 1e-9);
    // A looser tolerance than for end A, whose distance to the pivot is 0, so that rounding in the
    // angle has nothing to act on.
    EXPECT_NEAR(wire->GetEnd(1).x, 10, 1e-5);
    EXPECT_NEAR(wire->GetEnd(1).z, 15, 1e-5);
    EXPECT_EQ(wire->GetEnd(1).y, 2);
    EXPECT_EQ(document.Undo().GetNewestGroup()->kind, 5);
}

TEST_F(KasenTest, UndoRecordsOfTheWrongSizeAreRefused)
{
    CKasen* wire = Wire({0, 0, 0}, {1, 0, 0});
    UndoRecord select;
    select.kind = kUndoKindWire;
    select.typeKey = KasenUndoInfo_SELECT::kUndoType;
    // Two bytes, which is not the size of a SELECT record.
    select.payload = {1, 0};
    EXPECT_FALSE(wire->ApplyUndo(select));
    UndoRecord param;
    param.kind = kUndoKindWire;
    param.typeKey = KasenUndoInfo_PARAM::kUndoType;
    // The fixed part has the right size and is all zero, so only the extra block is wrong. Had the
    // record been applied, end B would have moved from x = 1 to 0, which the last check would
    // notice.
    param.payload.resize(sizeof(KasenUndoInfo_PARAM));
    param.extraBytes = {5, 0, 0, 0, 0, 0, 0, 0}; // five offsets at A that are not there
    EXPECT_FALSE(wire->ApplyUndo(param));
    EXPECT_EQ(wire->GetEnd(1).x, 1);
}

TEST_F(KasenTest, TypeCommandsSetTheCurrentTypeAndOtherTypesAreRefused)
{
    // Key command 405 selects type 5.
    EXPECT_TRUE(document.RunKeyCommand(405));
    EXPECT_EQ(document.GetKasenType(), 5);
    // Valid types run from 0 to 7. Values just outside on either side are ignored and the current
    // type stays 5.
    document.SetKasenType(8);
    document.SetKasenType(-1);
    EXPECT_EQ(document.GetKasenType(), 5);
    // Types 2, 4 and 5 are not trolley wires. The distinction decides which kind of joint a wire
    // needs: kind 0 for trolley types, kind 1 for the others.
    const bool trolley[8] = {true, true, false, true, false, false, true, true};
    for (int type = 0; type < 8; ++type)
        EXPECT_EQ(IsTrolleyType(type), trolley[type]) << type;
}

// [SECTION] Attachment points

TEST_F(KasenTest, PickKasenPointTakesTheKindOfTheTypeNearestPointAndTheEarlierObject)
{
    parts.InstallIn(document);
    // A new layout already has an object in its list, and its tree node serves as the parent for
    // the two objects.
    CTreeContent* layer = AsTreeContent(document.GetObjectList()->GetFirst()->treeNode);
    CKZRData* first = kzr_test::AddInTree(document, layer, parts.Part(501));
    CKZRData* second = kzr_test::AddInTree(document, layer, parts.Part(502));
    ASSERT_TRUE(first && second);
    // The single value works as a label that tells which point was picked.
    auto point = [](int kind, double x, double z, float value) {
        KasenPoint p;
        p.kind = kind;
        p.position = Vec3d{x, 7, z};
        p.values = {value};
        return p;
    };
    // The object list runs newest first: the earlier object of the list (the
    // second made) has a trolley point 3 away, the later one a nearer one.
    second->kasenPoints = {point(0, 103, 100, 1.0f), point(1, 100, 101, 2.0f)};
    // The trolley point of this object lies exactly on the spot searched, while the other object's
    // is 3 away, yet the other one wins: the first object of the list with a usable point ends the
    // search.
    first->kasenPoints = {point(0, 100, 100, 3.0f), point(1, 101, 100, 4.0f)};
    KasenPoint out;
    document.SetKasenType(0);
    ASSERT_TRUE(document.PickKasenPoint(100, 0, 100, out));
    EXPECT_EQ(out.values, std::vector<float>{1.0f}) << "the earlier object wins";
    // Type 5 needs kind 1, so the same spot now gives a different point of the same object.
    document.SetKasenType(5);
    ASSERT_TRUE(document.PickKasenPoint(100, 0, 100, out));
    EXPECT_EQ(out.kind, 1);
    EXPECT_EQ(out.values, std::vector<float>{2.0f});
    EXPECT_EQ(out.position.y, 7);

    // Points outside the square, or on hidden or locked objects, are not offered.
    out = KasenPoint{};
    EXPECT_FALSE(document.PickKasenPoint(200, 0, 200, out));
    EXPECT_TRUE(out.values.empty());
    ObjectTreeState state = second->GetTreeState();
    state.locked = true;
    // With the second object locked, the search goes on to the first one. Type 5 is still set, so
    // its point with the value 4 is found.
    document.SetTreeStateRaw(second->treeNode, state);
    ASSERT_TRUE(document.PickKasenPoint(100, 0, 100, out));
    EXPECT_EQ(out.values, std::vector<float>{4.0f});
    state = first->GetTreeState();
    state.hidden = true;
    // Now one object is locked and the other hidden, so no point is left to offer.
    document.SetTreeStateRaw(first->treeNode, state);
    EXPECT_FALSE(document.PickKasenPoint(100, 0, 100, out));
}

// Why nothing can be strung from a point: the type's kind of joint is
// nowhere in the layout, the joint here is of the other kind, or there is
// none here; nothing to say where one is taken.
TEST_F(KasenTest, ExplainNoKasenPointSaysWhyNoWireCanStartThere)
{
    parts.InstallIn(document);
    CTreeContent* layer = AsTreeContent(document.GetObjectList()->GetFirst()->treeNode);
    CKZRData* pole = kzr_test::AddInTree(document, layer, parts.Part(501));
    ASSERT_TRUE(pole);
    KasenPoint trolley;
    trolley.kind = 0;
    trolley.position = Vec3d{100, 35, 100};
    KasenPoint power;
    power.kind = 1;
    power.position = Vec3d{300, 55, 100};
    // The cases run from no suitable joint in the layout at all to one within reach. The reach
    // spans a square: (103, 97) is about 4.2 from the joint at (100, 100), but only 3 along each
    // axis, so a reach of 4 finds it. At x = 120 the joint is 20 away, which takes the reach of
    // 25.
    struct Case {
        const char* what;
        std::vector<KasenPoint> points;
        int type;
        double x, z, reach;
        const char16_t* said; // empty: a point is there
    } cases[] = {
        {"no joint of the kind anywhere",
         {power},
         0,
         100,
         100,
         4,
         u"架線を張れません：架線タイプ「[トロリー]"
         u"シンプルカテナリー」で使える架線ジョイントを持つ部品がレイアウトにありません"
         u"（架線柱を置いてください）。"},
        {"the other kind here",
         {trolley, power},
         5,
         101,
         99,
         4,
         u"架線を張れません：ここの架線ジョイントは架線タイプ「[電線]直線」では使えません"
         u"（トロリー線と電線は別のジョイントにつなぎます）。"},
        {"none here",
         {trolley, power},
         0,
         150,
         100,
         4,
         u"架線を張れません：ここに架線ジョイントがありません。架線ジョイントから架線ジョイントへドラッグしてください"
         u"。"},
        {"one here", {trolley, power}, 0, 103, 97, 4, u""},
        {"one here at a wider reach", {trolley, power}, 0, 120, 100, 25, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the points of the one pole, so no case sees joints left by an earlier one.
        pole->kasenPoints = c.points;
        document.SetKasenType(c.type);
        EXPECT_EQ(document.ExplainNoKasenPoint(c.x, c.z, c.reach), c.said);
        KasenPoint out;
        // The explanation and the search must agree: the text is empty exactly when a point can be
        // picked.
        EXPECT_EQ(document.PickKasenPoint(c.x, 0, c.z, out, c.reach), std::u16string(c.said).empty());
    }
}

// [SECTION] Layout file

std::string WrittenChunks(const CKasen& wire)
{
    const auto path = TestFile("wire_chunks.bin");
    {
        // The inner scope ends the life of the file object before the same path is read back.
        CDiskFile file;
        EXPECT_EQ(file.Create(ToU16(path), CDiskFile::kModeBinary), S_OK);
        EXPECT_EQ(wire.WriteChunks(file), 0);
    }
    return ReadFileBytes(path);
}

// Lists of any length: short ones live inside the wire, longer ones on the
// heap; moving between the two keeps every value and its order.
TEST(KasenOffsetList, BehavesAsAVectorAcrossTheInlineLimit)
{
    // Each change is made to the list and to a plain vector, which serves as the model for the
    // comparison.
    KasenOffsetList list;
    std::vector<float> same;
    auto check = [&](const char* step) {
        // A failed ASSERT leaves only this lambda, so the steps after it still run.
        ASSERT_EQ(list.size(), same.size()) << step;
        EXPECT_EQ(list.empty(), same.empty()) << step;
        EXPECT_TRUE(list == same) << step;
    };
    for (float v : {1.0f, 2.0f, 3.0f, 4.0f}) {
        list.push_back(v);
        same.push_back(v);
        check("push_back");
    }
    const float five[] = {5, 6, 7, 8, 9};
    list.assign(five, 5);
    same.assign(five, five + 5);
    check("assign long");
    list.resize(2);
    same.resize(2);
    check("shrink to inline");
    list.resize(6);
    same.resize(6);
    check("grow to the heap");
    // Shrinks to {5} and grows again to two values. The second must be 0, not a leftover of the 6
    // that stood there before.
    list.resize(1);
    same.resize(1);
    list.resize(2);
    same.resize(2);
    check("regrow inline: new values 0");
    list.assign(five, 1);
    same.assign(five, five + 1);
    check("assign short");
    list.front() = 0.5f;
    same.front() = 0.5f;
    check("front");
    // Copied before the clear, so the final check shows that the two lists share no storage.
    KasenOffsetList copy = list;
    list.clear();
    same.clear();
    check("clear");
    EXPECT_TRUE(copy == std::vector<float>{0.5f}) << "a copy keeps its own values";
}

TEST_F(KasenTest, LongOffsetListsComeBackFromTheFileAndFromUndo)
{
    const std::vector<float> longA = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f};
    const std::vector<float> longB = {7, 8, 9};
    CKasen* wire = Wire({0, 0, 0}, {100, 0, 0}, longA, longB);
    const auto path = TestFile("long_offsets.kzrqj");
    ASSERT_EQ(SaveLayoutFile(document, ToU16(path)), S_OK);
    CKZRDocument loaded;
    // A document that is to take a file is reset for loading first, in place of the new layout the
    // fixture makes.
    loaded.ResetForLoad();
    ASSERT_EQ(OpenLayoutFile(loaded, ToU16(path)), kLayoutOpenOk);
    CKasen* back = loaded.FindKasenById(wire->GetId());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetOffsets(0), longA);
    EXPECT_EQ(back->GetOffsets(1), longB);

    // Cuts the list at end A to its first value, 7, while end B keeps three.
    wire->SetOffsets(0, longB.data(), 1);
    wire->MoveBy({1, 0, 0}, {0, 0, 0}, 0); // its PARAM holds the short list
    // Changing the offsets adds no group, so the undo below takes back the move and its PARAM
    // record. It has to shorten the list at A from five values to one and refill the empty list at
    // B.
    wire->SetOffsets(0, longA.data(), longA.size());
    wire->SetOffsets(1, nullptr, 0);
    document.Undo().Undo();
    EXPECT_EQ(wire->GetOffsets(0), std::vector<float>{7.0f});
    EXPECT_EQ(wire->GetOffsets(1), longB);
}

TEST_F(KasenTest, ChunksOfAWireAreWrittenByteForByte)
{
    CKasen* wire = Wire({1, 2, 3}, {4, 5, 6}, {}, {2.5f});
    wire->SetType(3);
    // The order is the id, the record with type, ends and two offsets, the lengths of both lists,
    // the values, and an empty closing chunk. End A has no offsets here, so both offsets in the
    // record are 0, although B has 2.5; its value comes only in 0x50106.
    const std::string expected = ChunkBytes(0x50100, Le32(static_cast<std::uint32_t>(wire->GetId()))) +
                                 ChunkBytes(0x50103, Le32(3) + LeDouble(1) + LeDouble(2) + LeDouble(3) + LeDouble(4) +
                                                         LeDouble(5) + LeDouble(6) + LeFloat(0) + LeFloat(0)) +
                                 ChunkBytes(0x50104, Le32(0) + Le32(1)) + ChunkBytes(0x50106, LeFloat(2.5f)) +
                                 ChunkBytes(0x501FF, "");
    EXPECT_TRUE(WrittenChunks(*wire) == expected);
    // Both lists filled: their first values stand in the wire's record.
    CKasen* both = Wire({0, 0, 0}, {1, 1, 1}, {0.25f, 9}, {0.75f});
    const std::string bytes = WrittenChunks(*both);
    // Skips the id chunk, 12 bytes of header and 4 of data, then the next header, the type and six
    // doubles: 80 bytes in all. The two first offsets follow.
    EXPECT_EQ(bytes.substr(12 + 4 + 12 + 4 + 48, 8), LeFloat(0.25f) + LeFloat(0.75f));
}

TEST_F(KasenTest, SavedWiresComeBackExactlyAndADamagedBlockIsLeftOut)
{
    CKasen* a = Wire({1.25, 2, 3}, {4, 5, 6.5}, {}, {2.5f});
    CKasen* b = Wire({-7, 8, 9}, {10, 11, 12}, {0.5f, 1.5f}, {3.0f, 4.0f});
    document.SetKasenType(6);
    const auto path = TestFile("wires.kzrqj");
    ASSERT_EQ(SaveLayoutFile(document, ToU16(path)), S_OK);

    // Used for the intact and for the damaged file, since wire a must load the same from both.
    auto expectA = [&](CKZRDocument& loaded) {
        CKasen* backA = loaded.FindKasenById(a->GetId());
        ASSERT_TRUE(backA);
        EXPECT_EQ(backA->GetEnd(0).x, 1.25);
        EXPECT_EQ(backA->GetEnd(1).z, 6.5);
        EXPECT_TRUE(backA->GetOffsets(0).empty());
        EXPECT_EQ(backA->GetOffsets(1), std::vector<float>{2.5f});
    };
    {
        CKZRDocument loaded;
        loaded.ResetForLoad();
        ASSERT_EQ(OpenLayoutFile(loaded, ToU16(path)), kLayoutOpenOk);
        EXPECT_EQ(loaded.GetKasenCount(), 2);
        EXPECT_EQ(loaded.GetKasenType(), 6);
        EXPECT_EQ(loaded.NextWireId(), document.NextWireId());
        EXPECT_EQ(loaded.GetFirstKasen()->GetId(), b->GetId()) << "the list keeps its order";
        CKasen* backB = loaded.FindKasenById(b->GetId());
        ASSERT_TRUE(backB);
        EXPECT_EQ(backB->GetEnd(0).x, -7);
        EXPECT_EQ(backB->GetOffsets(0), (std::vector<float>{0.5f, 1.5f}));
        EXPECT_EQ(backB->GetOffsets(1), (std::vector<float>{3.0f, 4.0f}));
        expectA(loaded);
    }
    // Cut the first written wire's record short (its byte sum made to fit):
    // that wire (b, the head of the list) is left out, the next one loads.
    std::string bytes = ReadFileBytes(path);
    // The list is saved from its head, so the first match belongs to b, the newest wire.
    const std::size_t at = bytes.find(Le32(0x50103));
    ASSERT_NE(at, std::string::npos);
    // Replaces the whole chunk of 72 bytes with one that holds only a type. Its length and sum are
    // correct, so the chunk reads well and only its content is too short for a wire.
    bytes.replace(at, 12 + 4 + 48 + 8, ChunkBytes(0x50103, Le32(2)));
    const auto damaged = TestFile("wires_damaged.kzrqj");
    WriteFileBytes(damaged, bytes);
    CKZRDocument loaded;
    loaded.ResetForLoad();
    // The damage costs one wire; opening the file still succeeds.
    ASSERT_EQ(OpenLayoutFile(loaded, ToU16(damaged)), kLayoutOpenOk);
    EXPECT_EQ(loaded.GetKasenCount(), 1);
    EXPECT_EQ(loaded.FindKasenById(b->GetId()), nullptr);
    expectA(loaded);
}

// Of two blocks with the same id only the first read is kept, however many
// wires the file holds; every other wire loads, in the order saved.
TEST_F(KasenTest, ARepeatedWireIdLeavesOutTheLaterBlockOnly)
{
    std::vector<CKasen*> wires;
    // The x of each wire is its number, which later tells which of two blocks with the same id was
    // kept.
    for (int i = 0; i < 300; ++i)
        wires.push_back(Wire({double(i), 0, 0}, {double(i), 0, 10}));
    std::vector<std::int32_t> saved;
    for (CKasen* wire = document.GetFirstKasen(); wire; wire = wire->Next())
        saved.push_back(wire->GetId());
    // The newest wire is written first: a block in the middle is made to
    // repeat its id.
    const std::int32_t first = saved.front(), repeated = saved[150];
    const auto path = TestFile("wires_repeated.kzrqj");
    ASSERT_EQ(SaveLayoutFile(document, ToU16(path)), S_OK);
    std::string bytes = ReadFileBytes(path);
    // Searches for the whole chunk, since the four bytes of a small id alone could turn up
    // elsewhere in the file.
    const std::string begin = ChunkBytes(0x50100, Le32(static_cast<std::uint32_t>(repeated)));
    const std::size_t at = bytes.find(begin);
    ASSERT_NE(at, std::string::npos);
    // The new chunk is as long as the old one, so nothing after it moves.
    bytes.replace(at, begin.size(), ChunkBytes(0x50100, Le32(static_cast<std::uint32_t>(first))));
    WriteFileBytes(path, bytes);

    CKZRDocument loaded;
    loaded.ResetForLoad();
    ASSERT_EQ(OpenLayoutFile(loaded, ToU16(path)), kLayoutOpenOk);
    std::vector<std::int32_t> expected = saved;
    // Only the changed block is missing, and the others keep their order.
    expected.erase(expected.begin() + 150);
    std::vector<std::int32_t> order;
    for (CKasen* wire = loaded.GetFirstKasen(); wire; wire = wire->Next())
        order.push_back(wire->GetId());
    EXPECT_EQ(order, expected);
    ASSERT_TRUE(loaded.FindKasenById(first));
    // The newest wire has x = 299. Position 150 held the wire with x = 149, which would show here
    // had the later block won.
    EXPECT_EQ(loaded.FindKasenById(first)->GetEnd(0).x, 299.0);
}

// Ids no program hands out (negative, very large) are told apart as well:
// the third block repeats the first one's id and is left out.
TEST_F(KasenTest, RepeatedIdsOutsideTheUsualRangeAreFoundToo)
{
    for (int i = 0; i < 3; ++i)
        Wire({double(i), 0, 0}, {double(i), 0, 10});
    std::vector<std::int32_t> saved;
    // The list runs newest first, so saved holds the wires with x = 2, 1 and 0 in that order.
    for (CKasen* wire = document.GetFirstKasen(); wire; wire = wire->Next())
        saved.push_back(wire->GetId());
    const auto path = TestFile("wires_odd_ids.kzrqj");
    ASSERT_EQ(SaveLayoutFile(document, ToU16(path)), S_OK);
    const std::string original = ReadFileBytes(path);
    // Each pair gives the repeated id and the one between its two uses. Among them are the
    // smallest 32-bit value, -1 and 0.
    const std::int32_t odd[][2] = {
        {-5, -6}, {1 << 30, (1 << 30) + 64}, {std::numeric_limits<std::int32_t>::min(), -1}, {1 << 24, 0}};
    for (const auto& ids : odd) {
        SCOPED_TRACE(testing::Message() << ids[0] << ", " << ids[1]);
        // Starts again from the untouched file, as the search below needs the ids first saved.
        std::string bytes = original;
        const std::int32_t given[3] = {ids[0], ids[1], ids[0]};
        for (int k = 0; k < 3; ++k) {
            const std::string begin = ChunkBytes(0x50100, Le32(static_cast<std::uint32_t>(saved[k])));
            const std::size_t at = bytes.find(begin);
            ASSERT_NE(at, std::string::npos);
            bytes.replace(at, begin.size(), ChunkBytes(0x50100, Le32(static_cast<std::uint32_t>(given[k]))));
        }
        WriteFileBytes(path, bytes);
        CKZRDocument loaded;
        loaded.ResetForLoad();
        ASSERT_EQ(OpenLayoutFile(loaded, ToU16(path)), kLayoutOpenOk);
        EXPECT_EQ(loaded.GetKasenCount(), 2);
        ASSERT_TRUE(loaded.FindKasenById(ids[0]));
        // x = 2 marks the first block written, so it was the third, with x = 0, that was left out.
        EXPECT_EQ(loaded.FindKasenById(ids[0])->GetEnd(0).x, 2.0);
        EXPECT_TRUE(loaded.FindKasenById(ids[1]));
    }
}

TEST_F(KasenTest, ReadChunkReplacesTheListsAsTheRecordsArrive)
{
    CKasen* wire = document.CreateKasenForLoad();
    // Sends one chunk through a file and the record reader, as in loading. The result tells
    // whether the chunk was one of the wire's own, not whether its content was good.
    auto feed = [&](const std::string& chunk) {
        const auto path = TestFile("one_chunk.bin");
        WriteFileBytes(path, chunk);
        CDiskFile file;
        EXPECT_EQ(file.Open(ToU16(path), CDiskFile::kModeBinary), S_OK);
        CChunkRecord record;
        EXPECT_NE(record.Read(file), 0u);
        return wire->ReadChunk(record);
    };
    // Type 2, both ends at zero, and one offset per end, which becomes a list of one value each.
    EXPECT_TRUE(feed(ChunkBytes(0x50103, Le32(2) + std::string(48, '\0') + LeFloat(1.5f) + LeFloat(2.5f))));
    EXPECT_EQ(wire->GetOffsets(0), std::vector<float>{1.5f});
    EXPECT_EQ(wire->GetOffsets(1), std::vector<float>{2.5f});
    // The lengths chunk empties both lists whatever lengths it names. The values must come from
    // the chunks after it.
    EXPECT_TRUE(feed(ChunkBytes(0x50104, Le32(9) + Le32(9))));
    EXPECT_TRUE(wire->GetOffsets(0).empty() && wire->GetOffsets(1).empty());
    EXPECT_TRUE(feed(ChunkBytes(0x50106, LeFloat(7))));
    EXPECT_EQ(wire->GetOffsets(1), std::vector<float>{7.0f});
    // A chunk the wire does not know is handed back with false and does not count as damage.
    EXPECT_FALSE(feed(ChunkBytes(0x50120, "other")));
    EXPECT_FALSE(wire->damaged);
    // A type no wire has is damage.
    EXPECT_TRUE(feed(ChunkBytes(0x50103, Le32(8) + std::string(56, '\0'))));
    EXPECT_TRUE(wire->damaged);
    EXPECT_EQ(wire->GetType(), 2);
}

TEST_F(KasenTest, OlderRecordsGiveOneOffsetPerEndAndStopAtTheirEnd)
{
    // An older record is an id, a length and its data, without the sum the chunks carry. An
    // unknown id is passed over by its length.
    std::string stream = Le32(0x50199) + Le32(3) + "abc"; // skipped by its length
    std::string param;
    // Six floats for the two ends, then one offset for each end. The type follows last, while the
    // newer record starts with it.
    for (float v : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 0.5f, 0.75f})
        param += LeFloat(v);
    param += Le32(4);
    stream += Le32(0x50103) + Le32(static_cast<std::uint32_t>(param.size())) + param;
    // The record 0x50102 closes the wire. The five bytes behind it must stay unread, which the
    // position checked below confirms.
    stream += Le32(0x50102) + Le32(0) + "after";
    const auto path = TestFile("old_wire.bin");
    WriteFileBytes(path, stream);
    CKasen* wire = document.CreateKasenForLoad();
    {
        CDiskFile file;
        ASSERT_EQ(file.Open(ToU16(path), CDiskFile::kModeBinary), S_OK);
        EXPECT_EQ(wire->ReadOldRecords(file), 0);
        EXPECT_EQ(file.Tell(), static_cast<std::int64_t>(stream.size() - 5));
    }
    EXPECT_EQ(wire->GetType(), 4);
    EXPECT_EQ(wire->GetEnd(0).z, 3);
    EXPECT_EQ(wire->GetEnd(1).x, 4);
    EXPECT_EQ(wire->GetOffsets(0), std::vector<float>{0.5f});
    EXPECT_EQ(wire->GetOffsets(1), std::vector<float>{0.75f});

    // A record longer than the stream ends the reading with failure.
    WriteFileBytes(path, Le32(0x50103) + Le32(1000) + param);
    CDiskFile file;
    ASSERT_EQ(file.Open(ToU16(path), CDiskFile::kModeBinary), S_OK);
    EXPECT_EQ(wire->ReadOldRecords(file), -1);
}

} // namespace
