// Piers: the level nearest a wanted height (lowest index on a tie), loading
// bounded by the part's levels (none, too high, negative), the surface
// height, the menu and panel texts, the commands, copies and undo.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/popup_menu_item.h"
#include "layout/objects/object_class_test.h"
#include "layout/objects/structures/structure_pier.h"
#include "support/chunk_bytes.h"

namespace {

using kzr_test::Le32;
using kzr_test::LeFloat;
using object_class_test::LoadBytes;
using object_class_test::OpenBytes;
using object_class_test::PanelUnderTest;
using object_class_test::SaveBytes;

// The pier's own record with the given values.
std::string LevelRecord(float height, std::int32_t index)
{
    // The payload is eight bytes, the height as a float and then the level index as a 32-bit
    // integer, so a case can pair a height with an index that does not belong to it.
    return kzr_test::ChunkBytes(CKZRStructurePier::kChunkLevel,
                                LeFloat(height) + Le32(static_cast<std::uint32_t>(index)));
}

// Counts the rests the pier asks of the document.
class PierTestDocument : public TestTreeDocument {
public:
    // Counting replaces the real resting, so a test can compare the count before and after a load.
    void AutoFitHeight(CKZRData&) override { ++fits; }
    int fits = 0;
};

class PierTest : public object_class_test::ObjectClassTest<PierTestDocument> {
protected:
    PierTest()
    {
        // The heights are deliberately out of order. The last level is 24 mm while the highest is
        // 30 mm at index 2, so code that confuses the last level with the highest gives a
        // different result.
        auto levels = MakeSquarePart(50, 20.0f);
        levels->structureKind = 4;
        // The surface height subtracts this value, so it has to be non-zero for the slope test to
        // notice a missing subtraction.
        levels->bottomSurface = 2.0f;
        const float heights[][2] = {{10, 8}, {20, 18}, {30, 24}, {24, 20}};
        // The count is raised in the same expression that picks the slot, so pierLevelCount always
        // matches the entries filled so far. The first number is the level's height, the second is
        // shown beside it in the menu and panel.
        for (const auto& h : heights)
            levels->pierLevels.Edit(static_cast<std::size_t>(levels->pierLevelCount++)) = {h[0], h[1]};
        withLevels = AddPart(std::move(levels));
        auto bare = MakeSquarePart(51, 20.0f);
        // This is the same structure kind but without levels, so the pier class is still made
        // while its level table is empty.
        bare->structureKind = 4;
        noLevels = AddPart(std::move(bare));
    }
    // The qualified call is needed because this Make hides the base class template of the same
    // name.
    CKZRStructurePier* Make(CKZRParts* part) { return ObjectClassTest::Make<CKZRStructurePier>(part); }

    CKZRParts* withLevels = nullptr;
    CKZRParts* noLevels = nullptr;
};

TEST_F(PierTest, NewPierAndTheNearestLevel)
{
    CKZRStructurePier* pier = Make(withLevels);
    ASSERT_NE(pier, nullptr);
    EXPECT_EQ(pier->typeCode, kTypeStructurePier);
    EXPECT_STREQ(pier->className, "CKZRStructurePier");
    EXPECT_EQ(pier->scriptable, 0);
    // The default pier height is 5 mm: the 10 mm level is nearest.
    EXPECT_EQ(pier->levelIndex, 0);
    EXPECT_FLOAT_EQ(pier->height, 10.0f);

    struct Case {
        float wanted;
        int level;
        float height;
    };
    // 15 lies 5 mm from both 10 and 20, 27 lies 3 mm from both 30 and 24, and 22 lies 2 mm from
    // both 20 and 24; the lower index wins each time. The rows share one pier, so a row starts
    // from the level the row before it left, and 1e6 expects that same level 3.
    const Case cases[] = {{15.0f, 0, 10.0f}, {27.0f, 2, 30.0f}, {22.0f, 1, 20.0f}, {24.0f, 3, 24.0f}, {1e6f, 3, 24.0f}};
    for (const Case& c : cases) {
        pier->SnapToLevel(c.wanted);
        EXPECT_EQ(pier->levelIndex, c.level) << c.wanted;
        EXPECT_FLOAT_EQ(pier->height, c.height) << c.wanted;
    }

    // Without levels nothing changes.
    CKZRStructurePier* bare = Make(noLevels);
    ASSERT_NE(bare, nullptr);
    // With an empty table the height stays 0 from creation on, and neither the search nor a direct
    // choice of level may index into the table.
    EXPECT_FLOAT_EQ(bare->height, 0.0f);
    bare->SnapToLevel(20.0f);
    bare->SetLevel(3);
    EXPECT_FLOAT_EQ(bare->height, 0.0f);
    EXPECT_EQ(bare->levelIndex, 0);
}

TEST_F(PierTest, SurfaceHeightIsTheSameEverywhereOnTheSlope)
{
    CKZRStructurePier* pier = Make(withLevels);
    pier->SetLevel(2);
    pier->position = Vec3d{100.0, 7.5, 50.0};
    // The second end is 4.5 mm higher, so a height interpolated along the pier would differ at x =
    // 150. The expected value uses only the first end, the level and the bottom surface: 7.5 + 30
    // - 2 = 35.5.
    pier->secondPoint = Vec3d{200.0, 12.0, 50.0};
    for (const Vec3d& at : {Vec3d{100, 0, 50}, Vec3d{150, 0, 55}, Vec3d{-900, 0, 4000}})
        EXPECT_DOUBLE_EQ(pier->GetSurfaceHeight(at), 7.5 + 30.0 - 2.0);
}

TEST_F(PierTest, SavedAndLoadedFieldForFieldAndBoundedByTheLevels)
{
    CKZRStructurePier* pier = Make(withLevels);
    pier->SetLevel(3);
    const std::string bytes = SaveBytes(*pier, "pier_save.bin");
    // A new pier starts at level 0 with 10 mm, so level 3 and 24 mm can only come from the record.
    CKZRStructurePier* loaded = Make(withLevels);
    LoadBytes(*loaded, bytes, "pier_load.bin");
    EXPECT_EQ(loaded->levelIndex, 3);
    EXPECT_FLOAT_EQ(loaded->height, 24.0f);

    struct Case {
        const char* what;
        CKZRParts* part;
        float height;
        std::int32_t index;
        float wantHeight;
        std::int32_t wantIndex;
    };
    // Index 17 is cut to the last of four levels, and the height is then taken from that level
    // instead of the stored 99. A valid index also overrules its stored height, 11 becoming 20. A
    // negative index, or a part without levels, leaves both stored values alone.
    const Case cases[] = {
        {"index past the levels", withLevels, 99.0f, 17, 24.0f, 3},
        {"height off its level", withLevels, 11.0f, 1, 20.0f, 1},
        {"negative index kept", withLevels, 13.0f, -4, 13.0f, -4},
        {"no levels kept", noLevels, 13.0f, 2, 13.0f, 2},
    };
    for (const Case& c : cases) {
        CKZRStructurePier* p = Make(c.part);
        // The count is taken after the pier is made, so a rest during creation does not disturb
        // the comparison.
        const int fits = doc.fits;
        LoadBytes(*p, LevelRecord(c.height, c.index), "pier_case.bin");
        EXPECT_FLOAT_EQ(p->height, c.wantHeight) << c.what;
        EXPECT_EQ(p->levelIndex, c.wantIndex) << c.what;
        EXPECT_EQ(doc.fits, fits) << c.what << ": nothing is rested again on load";
        // The menu and commands never read outside the table.
        PopupMenuItem items[96];
        // This runs while the index may still be -4, or 2 on a part without levels, which is when
        // an unchecked table access would go wrong.
        p->GetPopupMenu(items);
        // 399 is accepted as a level command even though no such level exists, so a true result
        // does not mean that the pier changed.
        EXPECT_TRUE(p->OnCommand(399));
    }

    CKZRStructurePier* copy = dynamic_cast<CKZRStructurePier*>(doc.list.CreateCopy(*pier, 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->levelIndex, 3);
    EXPECT_FLOAT_EQ(copy->height, 24.0f);
}

TEST_F(PierTest, OlderPierRecordIsBoundedLikeTheNewOne)
{
    CKZRStructurePier* pier = Make(withLevels);
    auto le = Le32;
    const float stored = 12.0f;
    // The old payload also holds the height and then the index. Index 9 is past the four levels,
    // so the result is level 3 with 24 mm instead of 12.
    const std::string level = std::string(reinterpret_cast<const char*>(&stored), 4) + le(9);
    // Each old record is a tag, a length and that many bytes. The three bytes of the first record
    // must be stepped over by their length, otherwise the level record behind it is read from the
    // wrong place.
    const std::string stream = le(0x20704) + le(3) + "abc" + le(0x20703) + le(8) + level + le(0x20702) + le(0);
    CDiskFile file;
    ASSERT_TRUE(OpenBytes(file, stream, "pier_old.bin"));
    EXPECT_TRUE(pier->LoadOldFormatPier(file));
    EXPECT_EQ(pier->levelIndex, 3);
    EXPECT_FLOAT_EQ(pier->height, 24.0f);

    CDiskFile damaged;
    // The record claims 4000 bytes but only eight follow, so the reader has to report failure.
    ASSERT_TRUE(OpenBytes(damaged, le(0x20703) + le(4000) + level, "pier_old_damaged.bin"));
    EXPECT_FALSE(pier->LoadOldFormatPier(damaged));
}

TEST_F(PierTest, MenuCommandsStepsAndEditTypeAreUndoable)
{
    CKZRStructurePier* pier = Make(withLevels);
    PopupMenuItem items[96];
    // The returned pointer stands just behind the last item. Level items come last with commands
    // from 300 on, so the fourth level is 303, and the menu puts the level's second value before
    // its height.
    PopupMenuItem* end = pier->GetPopupMenu(items);
    ASSERT_GE(end - items, 4);
    EXPECT_EQ(end[-1].commandId, 303);
    EXPECT_EQ(std::u16string(end[-1].text), u"20.0mm (24.0mm)");
    EXPECT_EQ(end[0].commandId, 0);

    const std::size_t groups = doc.groups.size();
    // Command 302 means level 302 - 300 = 2, which is 30 mm.
    EXPECT_TRUE(pier->OnCommand(302));
    EXPECT_FLOAT_EQ(pier->height, 30.0f);
    EXPECT_TRUE(pier->OnCommand(350)); // beyond the levels: nothing
    EXPECT_FLOAT_EQ(pier->height, 30.0f);
    EXPECT_FALSE(pier->OnCommand(400));

    // A step goes by index and not by height, so stepping up from level 2 lowers the pier from 30
    // to 24 mm.
    pier->StepLevelUp(); // to the last level
    EXPECT_EQ(pier->levelIndex, 3);
    const std::size_t before = doc.groups.size();
    pier->StepLevelUp(); // at the last level: unchanged, still a group
    EXPECT_EQ(pier->levelIndex, 3);
    EXPECT_EQ(doc.groups.size(), before + 1);

    const float wanted = 19.0f;
    // The typed height is snapped like other heights: 19 mm becomes level 1 with 20 mm.
    EXPECT_TRUE(pier->SetEditParam(CKZRStructurePier::kEditPierHeight, &wanted));
    EXPECT_EQ(pier->levelIndex, 1);
    EXPECT_FALSE(pier->SetEditParam(0x20000099, &wanted));

    // The four undos take back the edit, the step without effect, the real step and command 302,
    // in that order. Ending at the starting count shows that command 350 and the two refused calls
    // opened no group.
    doc.Undo();
    EXPECT_EQ(pier->levelIndex, 3);
    doc.Undo();
    doc.Undo();
    EXPECT_EQ(pier->levelIndex, 2);
    doc.Undo();
    EXPECT_EQ(pier->levelIndex, 0);
    EXPECT_FLOAT_EQ(pier->height, 10.0f);
    EXPECT_EQ(doc.groups.size(), groups);

    UndoRecord wrong;
    wrong.kind = kUndoKindObject;
    wrong.typeKey = KZRDataUndoInfo_Pier::kUndoType;
    // One byte too many is enough for refusal, because the payload is only meaningful when its
    // size matches the structure exactly.
    wrong.payload.resize(sizeof(KZRDataUndoInfo_Pier) + 1);
    EXPECT_FALSE(pier->ApplyUndo(wrong));
}

TEST_F(PierTest, PanelShowsTheLevelsAndAChoiceIsOneUndoGroup)
{
    CKZRStructurePier* pier = Make(withLevels);
    PanelUnderTest panel(*pier);
    ASSERT_TRUE(panel.Open());
    EXPECT_TRUE(panel.Shows("橋脚の高さ : 10.0mm")) << panel.ui.DrawnText();
    const std::size_t groups = doc.groups.size();
    panel.Click("10.0mm(8.0mm)");
    // The first click opens the list of levels, which needs to be drawn before its entries can be
    // found and clicked.
    panel.ui.Frames(2, panel.draw);
    panel.Click("24.0mm(20.0mm)");
    EXPECT_EQ(pier->levelIndex, 3);
    EXPECT_FLOAT_EQ(pier->height, 24.0f);
    EXPECT_EQ(doc.groups.size(), groups + 1);
    doc.Undo();
    EXPECT_EQ(pier->levelIndex, 0);
    EXPECT_FLOAT_EQ(pier->height, 10.0f);
}

TEST_F(PierTest, HeightLabelIsTruncated)
{
    CKZRStructurePier* pier = Make(noLevels);
    // The height is set directly on a pier without levels, so no snapping replaces 12.9 before the
    // label is made.
    pier->height = 12.9f;
    EXPECT_EQ(pier->GetHeightLabel(), u"12 mm");
}

} // namespace
