// Points: what the factory makes, the settings through a file of many
// points, records missing or short, copies, the older records, the panel and
// the edit types with their undo, and the menu.
#include "layout/objects/track/rail_point.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/popup_menu_item.h"
#include "layout/objects/base/object/edit_param.h"
#include "support/chunk_bytes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "track_object_fixture.h"

namespace {

using kzr_test::ChunkBytes;
using kzr_test::Le32;

// Both parts are registered in the base fixture's document before a test body runs, because
// objects refer to their part by id when they are saved and read back. Part id 30 also appears as
// a literal in the hand-written blocks below, so the two must change together.
class PointTest : public track_object_test::TrackObjectTest {
protected:
    PointTest()
    {
        // Rail kind 3 (power setting 1 in the part): two names, highest
        // branch 1.
        point = AddPart(kzr_fixture::PointRail(30));
        straight = AddPart(kzr_fixture::StraightRail(31));
    }
    CKZRParts* point = nullptr;
    // The plain rail is the counterpart for edit types that a point takes and an ordinary rail
    // must refuse.
    CKZRParts* straight = nullptr;
};

TEST_F(PointTest, NewPointTakesThePartsPowerSetting)
{
    auto* p = Make<CKZRRailPoint>(point);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->typeCode, kTypeRailPoint);
    EXPECT_STREQ(p->className, "CKZRRailPoint");
    // The expected suffix is one character, '0' plus the id, so the comparison fits ids 0 to 9: id
    // 1 gives "1", while id 10 would give ':'.
    EXPECT_EQ(p->name, u"RAILPOINT_" + std::u16string(1, u'0' + static_cast<char16_t>(p->id)));
    EXPECT_EQ(p->scriptable, 1);
    EXPECT_EQ(p->powerSetting, 1);
    EXPECT_EQ(p->initialBranch, 0);
    EXPECT_EQ(p->gapSwitch, 0);
    EXPECT_EQ(p->routeSetting, 0);

    PopupMenuItem items[64];
    // GetPopupMenu returns the address of the closing entry, whose command is 0, so end[-1] is the
    // last real item and end[-2] the one before it.
    PopupMenuItem* end = p->GetPopupMenu(items);
    EXPECT_EQ(end->commandId, 0);
    EXPECT_EQ(end[-1].commandId, 224);
    EXPECT_EQ(std::u16string(end[-1].text), u"スクリプトエディター");
    EXPECT_EQ(end[-2].commandId, CKZRRail::kCommandPlaceTrain);
}

TEST_F(PointTest, ManyPointsSaveAndLoadFieldForField)
{
    std::vector<CKZRData*> written;
    // The three settings repeat together every 24 points, and neighbours differ at least in power
    // setting, so a record read into the neighbouring object would show.
    for (int i = 0; i < 150; ++i) {
        auto* p = Make<CKZRRailPoint>(point);
        ASSERT_NE(p, nullptr);
        p->powerSetting = i % 3;
        // Files keep branches beyond the part's highest; the viewer checks.
        p->initialBranch = i % 8;
        p->gapSwitch = static_cast<std::uint8_t>(i % 2);
        // The route is set apart from the branch: point 0 has branch 0 and route 1. A load that
        // rebuilt the route from the branch, or left it at the 0 of a new point, would fail below.
        p->routeSetting = 1;
        written.push_back(p);
    }
    const std::vector<CKZRData*> loaded = RoundTrip(written, "points.bin");
    ASSERT_EQ(loaded.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(i);
        const auto* a = static_cast<CKZRRailPoint*>(written[i]);
        const auto* b = dynamic_cast<CKZRRailPoint*>(loaded[i]);
        // The dynamic cast proves that the file produced a point again; stopping here on null
        // keeps the comparisons from dereferencing it.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->powerSetting, a->powerSetting);
        EXPECT_EQ(b->initialBranch, a->initialBranch);
        EXPECT_EQ(b->gapSwitch, a->gapSwitch);
        EXPECT_EQ(b->name, a->name);
        EXPECT_EQ(b->routeSetting, a->routeSetting);
        EXPECT_FALSE(b->IsChunkLoadStopped());
        EXPECT_TRUE(b->keptChunks.empty());
    }
}

TEST_F(PointTest, MissingOrShortRecordsLeaveTheDefaults)
{
    // Object blocks written by hand: a point without its gap record, one
    // without its settings record, and one whose settings record is short.
    auto block = [](std::uint32_t id, const std::string& records) {
        // The records under test sit between the 0x20100 chunk, which holds object id, part id and
        // type code, and the empty chunk 0x20FFF that closes the block.
        return ChunkBytes(0x20100, Le32(id) + Le32(30) + Le32(kTypeRailPoint)) + records + ChunkBytes(0x20FFF, "");
    };
    const std::string bytes = block(40, ChunkBytes(0x20130, Le32(2) + Le32(5))) +
                              block(41, ChunkBytes(0x20132, Le32(1))) +
                              block(42, ChunkBytes(0x20130, Le32(2)) + ChunkBytes(0x20132, Le32(1)));
    const auto path = kzr_test::TestFile("points_by_hand.bin");
    kzr_test::WriteFileBytes(path, bytes);
    const std::vector<CKZRData*> loaded = ReadFile(path, {40, 41, 42});
    ASSERT_EQ(loaded.size(), 3u);
    // The rows follow ids 40, 41 and 42. A field no record sets keeps the new point's 1, 0 and 0.
    // Object 42 has 4 bytes where the two settings need 8, so its power of 2 is not taken, and
    // loading stops there: the gap record behind it, holding 1, has no effect either.
    struct Expected {
        std::int32_t power, branch;
        std::uint8_t gap;
        bool stopped;
    } expected[] = {{2, 5, 0, false}, {1, 0, 1, false}, {1, 0, 0, true}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto* p = dynamic_cast<CKZRRailPoint*>(loaded[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->powerSetting, expected[i].power);
        EXPECT_EQ(p->initialBranch, expected[i].branch);
        EXPECT_EQ(p->gapSwitch, expected[i].gap);
        EXPECT_EQ(p->IsChunkLoadStopped(), expected[i].stopped);
    }
}

TEST_F(PointTest, CopyKeepsTheSettingsWithRouteZero)
{
    auto* p = Make<CKZRRailPoint>(point);
    p->powerSetting = 2;
    // The setter is used instead of the field because it also moves the route to 1. Without a
    // non-zero route in the source, the zero expected in the copy would prove nothing.
    p->SetInitialBranch(1);
    p->gapSwitch = 1;
    ASSERT_EQ(p->routeSetting, 1);
    auto* copy = dynamic_cast<CKZRRailPoint*>(doc.list.CreateCopy(*p, 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->powerSetting, 2);
    EXPECT_EQ(copy->initialBranch, 1);
    EXPECT_EQ(copy->gapSwitch, 1);
    EXPECT_EQ(copy->routeSetting, 0);
}

TEST_F(PointTest, OlderRecordsGiveNameAndSettingsUpToTheirEnd)
{
    auto old = [](std::uint32_t tag, const std::string& payload) {
        // The length counts the payload alone: Le32(2) gives a length of 4 and a record of 12
        // bytes.
        return Le32(tag) + Le32(static_cast<std::uint32_t>(payload.size())) + payload;
    };
    const std::u16string name16 = u"古いポイント";
    // The name field has a fixed 96 bytes, room for 48 UTF-16 units. Six are filled here and the
    // zeros behind them end the string.
    std::string name(96, '\0');
    std::memcpy(name.data(), name16.data(), name16.size() * 2);
    // The result is true in the rows that reach the end record 0x20902. An unknown tag is stepped
    // over by its length, and a settings record of 2 bytes is skipped, leaving power 1. Values
    // read before the data runs out stay: "no end" returns false with branch 1 already set. A
    // length of 4000 with two bytes behind it changes nothing.
    struct Case {
        const char* what;
        std::string bytes;
        bool result;
        std::int32_t power, branch;
    } cases[] = {
        {"all",
         old(0x20999, "xyz") + old(0x20903, name) + old(0x20904, Le32(2)) + old(0x20905, Le32(1)) + old(0x20902, ""),
         true, 2, 1},
        {"short settings skipped", old(0x20904, "ab") + old(0x20902, ""), true, 1, 0},
        {"no end", old(0x20905, Le32(1)), false, 1, 1},
        {"size past the file", Le32(0x20904) + Le32(4000) + "xx", false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh point for each row keeps the power 2 and branch 1 of the first row from passing
        // as values read by a later one.
        auto* p = Make<CKZRRailPoint>(point);
        const auto path = kzr_test::TestFile("old_point.bin");
        kzr_test::WriteFileBytes(path, c.bytes);
        CDiskFile in;
        ASSERT_EQ(in.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        EXPECT_EQ(p->LoadOldFormatPoint(in), c.result);
        EXPECT_EQ(p->powerSetting, c.power);
        EXPECT_EQ(p->initialBranch, c.branch);
        if (c.result && c.bytes.size() > 200) {
            EXPECT_EQ(p->name, name16);
        }
    }
}

TEST_F(PointTest, EditTypesSetTheBranchWithinThePartAndUndo)
{
    auto* p = Make<CKZRRailPoint>(point);
    auto* rail = Make<CKZRRail>(straight);
    ASSERT_NE(rail, nullptr);
    // A value other than the default, so that the undo check below can tell a restored gap switch
    // from an untouched one.
    p->gapSwitch = 1;
    struct Case {
        int editType;
        // 302 asks for more than the part has and is stored as 1, the value already there, yet it
        // still makes an undo group. 300 comes last so that the final group holds a change from 1
        // back to 0.
        std::int32_t stored;
    } cases[] = {{301, 1}, {302, 1}, {300, 0}}; // the part's highest branch is 1
    std::size_t groups = doc.groups.size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editType);
        EXPECT_TRUE(p->SetEditParam(c.editType, nullptr));
        EXPECT_EQ(p->initialBranch, c.stored);
        EXPECT_EQ(p->routeSetting, c.stored);
        // The count is carried from row to row, so a group opened by the plain rail's refused call
        // would upset the check in the next row.
        EXPECT_EQ(doc.groups.size(), ++groups);
        // A plain rail has no initial branch.
        EXPECT_FALSE(rail->SetEditParam(c.editType, nullptr));
    }
    // One snapshot per group: undo brings back the branch before the edit
    // and the other two settings with it.
    ASSERT_EQ(doc.groups.back().size(), 1u);
    // These two fields are changed behind the undo system's back. They can return to 1 only if the
    // snapshot taken before edit 300 holds them along with the branch.
    p->gapSwitch = 0;
    p->powerSetting = 0;
    doc.Undo();
    EXPECT_EQ(p->initialBranch, 1);
    EXPECT_EQ(p->gapSwitch, 1);
    EXPECT_EQ(p->powerSetting, 1);

    // Kind and type match the point's own record, which leaves the payload size, one byte over the
    // struct, as the reason for ApplyUndo to refuse it.
    UndoRecord wrong;
    wrong.kind = kUndoKindObject;
    wrong.typeKey = KZRDataUndoInfo_POINT_PARAM::kUndoType;
    wrong.payload.resize(sizeof(KZRDataUndoInfo_POINT_PARAM) + 1);
    EXPECT_FALSE(p->ApplyUndo(wrong));
}

TEST_F(PointTest, PanelEditsAreOneGroupEachAndUndoRestoresAllThree)
{
    // A double crossing names four branches but stores at most branch 1.
    point->pointBranchListSize = 4;
    point->pointHighestBranch = 1;
    auto* p = Make<CKZRRailPoint>(point);
    ShowPanel(p);
    // Counted once the panel has been shown, so the increments below belong to the edits alone.
    std::size_t groups = doc.groups.size();

    // The list size names are offered, no more; one past the highest branch
    // stores the highest.
    ui.Click(ui.LineStart("分岐初期設定", 20.0f), panel);
    // The click opens the list; a further frame draws its items, which must exist before their
    // texts can be searched.
    ui.Frames(1, panel);
    EXPECT_TRUE(Shows("分岐状態/分岐2"));
    EXPECT_FALSE(Shows("分岐状態/分岐4"));
    const auto third = ui.FindText("分岐状態/分岐3");
    ASSERT_TRUE(third.has_value()) << ui.DrawnText();
    ui.Click(third->Center(), panel);
    EXPECT_EQ(p->initialBranch, 1);
    EXPECT_EQ(p->routeSetting, 1);
    EXPECT_EQ(doc.groups.size(), ++groups);

    Choose("通電設定", "完全選択");
    EXPECT_EQ(p->powerSetting, 2);
    EXPECT_EQ(doc.groups.size(), ++groups);

    Press("ギャップスイッチ(分岐側を常時非通電)");
    EXPECT_EQ(p->gapSwitch, 1);
    EXPECT_EQ(doc.groups.size(), ++groups);

    // Undo runs from the newest group back, and each snapshot holds the three settings before its
    // edit: first gap 0, power 2, branch 1; then gap 0, power 1, branch 1; last gap 0, power 1,
    // branch 0. The fields an edit did not touch must therefore hold still at each step.
    doc.Undo();
    EXPECT_EQ(p->gapSwitch, 0);
    EXPECT_EQ(p->powerSetting, 2);
    doc.Undo();
    EXPECT_EQ(p->powerSetting, 1);
    EXPECT_EQ(p->initialBranch, 1);
    doc.Undo();
    EXPECT_EQ(p->initialBranch, 0);
    EXPECT_EQ(p->powerSetting, 1);
    EXPECT_EQ(p->gapSwitch, 0);
}

} // namespace
