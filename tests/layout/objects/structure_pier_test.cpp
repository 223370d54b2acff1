// Piers: the level nearest a wanted height (lowest index on a tie), loading
// bounded by the part's levels (none, too high, negative), the surface
// height, the menu and panel texts, the commands, copies and undo.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/chunk_record.h"
#include "core/disk_file.h"
#include "core/popup_menu_item.h"
#include "layout/objects/object_panel_services.h"
#include "layout/objects/structure_pier.h"
#include "object_test_document.h"
#include "support/file_bytes.h"
#include "support/imgui_harness/imgui_harness.h"

namespace {

// Writes the object through SaveKZR into a test file and returns the raw bytes. The checks are
// EXPECT because gtest's fatal ASSERT cannot be used in a function that returns a value, so a
// failed step still goes on to read the path.
std::string SaveBytes(CKZRData& object, const std::string& fileName)
{
    const auto path = kzr_test::TestFile(fileName);
    CDiskFile file;
    EXPECT_EQ(file.Create(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    EXPECT_EQ(object.SaveKZR(file), S_OK);
    // Closed before the path is read again, so the bytes come from a finished file.
    EXPECT_EQ(file.Close(), S_OK);
    return kzr_test::ReadFileBytes(path);
}

// Plays bytes back as a saved file: each record that Read delivers goes to LoadKZR until Read
// returns false. A failed ASSERT leaves only this helper, and the calling test runs on with an
// object that was not loaded.
void LoadBytes(CKZRData& object, const std::string& bytes, const std::string& fileName)
{
    const auto path = kzr_test::TestFile(fileName);
    kzr_test::WriteFileBytes(path, bytes);
    CDiskFile file;
    ASSERT_EQ(file.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    CChunkRecord record;
    while (record.Read(file))
        object.LoadKZR(record);
}

// The pier's own record with the given values.
std::string LevelRecord(float height, std::int32_t index)
{
    // All calls share this file name. That works because the bytes are returned by value before
    // the next call overwrites the file.
    const auto path = kzr_test::TestFile("pier_record.bin");
    CDiskFile file;
    EXPECT_EQ(file.Create(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    CChunkRecord r;
    r.Begin(CKZRStructurePier::kChunkLevel);
    r.PutFloat(height);
    r.PutInt(index);
    r.Write(file);
    EXPECT_EQ(file.Close(), S_OK);
    return kzr_test::ReadFileBytes(path);
}

// Counts the rests the pier asks of the document.
class PierTestDocument : public TestTreeDocument {
public:
    // The base version is not called: a request is counted and nothing else happens.
    void AutoFitHeight(CKZRData&) override { ++fits; }
    int fits = 0;
};

class PierTest : public ::testing::Test {
protected:
    PierTest()
    {
        auto levels = MakeSquarePart(50, 20.0f);
        levels->structureKind = 4;
        levels->bottomSurface = 2.0f;
        // Each row is a level's height and the second value that the menu and panel show beside
        // it. The rows are not in rising order: index 3 (24) is lower than index 2 (30), so the
        // last index is not the tallest level.
        const float heights[][2] = {{10, 8}, {20, 18}, {30, 24}, {24, 20}};
        for (const auto& h : heights)
            levels->pierLevels[levels->pierLevelCount++] = {h[0], h[1]};
        withLevels = doc.AddPart(std::move(levels));
        auto bare = MakeSquarePart(51, 20.0f);
        // The same kind as the part above but with no levels added, so it still yields a pier, one
        // with an empty level table.
        bare->structureKind = 4;
        noLevels = doc.AddPart(std::move(bare));
        layer = doc.AddLayer(0);
    }
    ~PierTest() override { SetObjectPanelServices(nullptr); }
    CKZRStructurePier* Make(CKZRParts* part)
    {
        // Creation is wrapped in an undo group of its own, so tests that count groups must take
        // their starting count after calling Make.
        doc.BeginUndoGroup(10);
        CKZRData* object = doc.list.CreateObjectInTree(0, layer->id, part, 0);
        doc.EndUndoGroup();
        // The cast gives null if the factory made some other class, which is what the callers'
        // ASSERT_NE catches.
        return dynamic_cast<CKZRStructurePier*>(object);
    }

    PierTestDocument doc;
    CKZRParts* withLevels = nullptr;
    CKZRParts* noLevels = nullptr;
    CTreeContent* layer = nullptr;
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
    // Three rows are ties that the lower index wins: 15 is 5 away from both 10 and 20 (index 0),
    // 27 is 3 away from 30 and 24 (index 2), 22 is 2 away from 20 and 24 (index 1). The rows run
    // in order on one pier, so each starts from the level the row before it left.
    const Case cases[] = {{15.0f, 0, 10.0f}, {27.0f, 2, 30.0f}, {22.0f, 1, 20.0f}, {24.0f, 3, 24.0f}, {1e6f, 3, 24.0f}};
    for (const Case& c : cases) {
        pier->SnapToLevel(c.wanted);
        EXPECT_EQ(pier->levelIndex, c.level) << c.wanted;
        EXPECT_FLOAT_EQ(pier->height, c.height) << c.wanted;
    }

    // Without levels nothing changes.
    CKZRStructurePier* bare = Make(noLevels);
    ASSERT_NE(bare, nullptr);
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
    // The second end is 4.5 higher than the first, so the pier really slopes. The expected 7.5 +
    // 30 - 2 = 35.5 uses the first point's y, the level height and the part's bottomSurface, and
    // ignores this end even for a point far off the pier.
    pier->secondPoint = Vec3d{200.0, 12.0, 50.0};
    for (const Vec3d& at : {Vec3d{100, 0, 50}, Vec3d{150, 0, 55}, Vec3d{-900, 0, 4000}})
        EXPECT_DOUBLE_EQ(pier->GetSurfaceHeight(at), 7.5 + 30.0 - 2.0);
}

TEST_F(PierTest, SavedAndLoadedFieldForFieldAndBoundedByTheLevels)
{
    CKZRStructurePier* pier = Make(withLevels);
    pier->SetLevel(3);
    const std::string bytes = SaveBytes(*pier, "pier_save.bin");
    // A new pier starts at level 0 with 10 mm, so level 3 and 24 mm can only have come from the
    // loaded bytes.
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
    // With four levels, index 17 is brought down to 3 and the height is then read from the table,
    // so the stored 99 is dropped. A valid index also wins over a stored height that disagrees. A
    // negative index or a part without levels leaves both stored values as they are.
    const Case cases[] = {
        {"index past the levels", withLevels, 99.0f, 17, 24.0f, 3},
        {"height off its level", withLevels, 11.0f, 1, 20.0f, 1},
        {"negative index kept", withLevels, 13.0f, -4, 13.0f, -4},
        {"no levels kept", noLevels, 13.0f, 2, 13.0f, 2},
    };
    for (const Case& c : cases) {
        CKZRStructurePier* p = Make(c.part);
        // Taken after Make, so a rest asked for during creation does not count against the load.
        const int fits = doc.fits;
        LoadBytes(*p, LevelRecord(c.height, c.index), "pier_case.bin");
        EXPECT_FLOAT_EQ(p->height, c.wantHeight) << c.what;
        EXPECT_EQ(p->levelIndex, c.wantIndex) << c.what;
        EXPECT_EQ(doc.fits, fits) << c.what << ": nothing is rested again on load";
        // The menu and commands never read outside the table.
        PopupMenuItem items[96];
        p->GetPopupMenu(items);
        // 399 still counts as a pier command, standing for level 99, so it returns true although
        // no such level exists.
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
    // Copies the value's bytes in the machine's own order, which gives little-endian data on a
    // little-endian host.
    auto le = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const float stored = 12.0f;
    const std::string level = std::string(reinterpret_cast<const char*>(&stored), 4) + le(9);
    // Each older record is a tag, a payload size and the payload. The 3-byte record in front has
    // to be passed over by its size before the level record can be found, and an empty 0x20702
    // record closes the stream. The stored index 9 is then bounded to 3, and 12 mm becomes that
    // level's 24 mm.
    const std::string stream = le(0x20704) + le(3) + "abc" + le(0x20703) + le(8) + level + le(0x20702) + le(0);
    const auto path = kzr_test::TestFile("pier_old.bin");
    kzr_test::WriteFileBytes(path, stream);
    CDiskFile file;
    ASSERT_EQ(file.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    EXPECT_TRUE(pier->LoadOldFormatPier(file));
    EXPECT_EQ(pier->levelIndex, 3);
    EXPECT_FLOAT_EQ(pier->height, 24.0f);

    // The size claims 4000 bytes where 8 follow, so the reader must report failure.
    kzr_test::WriteFileBytes(path, le(0x20703) + le(4000) + level);
    CDiskFile damaged;
    ASSERT_EQ(damaged.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    EXPECT_FALSE(pier->LoadOldFormatPier(damaged));
}

TEST_F(PierTest, MenuCommandsStepsAndEditTypeAreUndoable)
{
    CKZRStructurePier* pier = Make(withLevels);
    PopupMenuItem items[96];
    // The returned pointer is one past the last item, so end[-1] is the last level's entry and
    // end[0] must already hold command 0.
    PopupMenuItem* end = pier->GetPopupMenu(items);
    ASSERT_GE(end - items, 4);
    EXPECT_EQ(end[-1].commandId, 303);
    // The menu puts the second value first and the height in brackets, the reverse of the panel's
    // text for the same level.
    EXPECT_EQ(std::u16string(end[-1].text), u"20.0mm (24.0mm)");
    EXPECT_EQ(end[0].commandId, 0);

    const std::size_t groups = doc.groups.size();
    // Level commands are 300 plus the index, so 302 picks level 2.
    EXPECT_TRUE(pier->OnCommand(302));
    EXPECT_FLOAT_EQ(pier->height, 30.0f);
    EXPECT_TRUE(pier->OnCommand(350)); // beyond the levels: nothing
    EXPECT_FLOAT_EQ(pier->height, 30.0f);
    EXPECT_FALSE(pier->OnCommand(400));

    pier->StepLevelUp(); // to the last level
    EXPECT_EQ(pier->levelIndex, 3);
    const std::size_t before = doc.groups.size();
    pier->StepLevelUp(); // at the last level: unchanged, still a group
    EXPECT_EQ(pier->levelIndex, 3);
    EXPECT_EQ(doc.groups.size(), before + 1);

    const float wanted = 19.0f;
    EXPECT_TRUE(pier->SetEditParam(CKZRStructurePier::kEditPierHeight, &wanted));
    EXPECT_EQ(pier->levelIndex, 1);
    EXPECT_FALSE(pier->SetEditParam(0x20000099, &wanted));

    // Four groups are undone: the edit (1 back to 3), the step that changed nothing (3 stays 3),
    // the step up (3 to 2) and command 302 (2 to 0). Landing on the starting count shows that
    // command 350 and the refused edit id recorded nothing.
    doc.Undo();
    EXPECT_EQ(pier->levelIndex, 3);
    doc.Undo();
    doc.Undo();
    EXPECT_EQ(pier->levelIndex, 2);
    doc.Undo();
    EXPECT_EQ(pier->levelIndex, 0);
    EXPECT_FLOAT_EQ(pier->height, 10.0f);
    EXPECT_EQ(doc.groups.size(), groups);

    // Kind and type key are right and only the payload is one byte too long, so the refusal must
    // come from the size check.
    UndoRecord wrong;
    wrong.kind = kUndoKindObject;
    wrong.typeKey = KZRDataUndoInfo_Pier::kUndoType;
    wrong.payload.resize(sizeof(KZRDataUndoInfo_Pier) + 1);
    EXPECT_FALSE(pier->ApplyUndo(wrong));
}

TEST_F(PierTest, PanelShowsTheLevelsAndAChoiceIsOneUndoGroup)
{
    CKZRStructurePier* pier = Make(withLevels);
    ImGuiHarness ui(700, 600);
    ASSERT_TRUE(ui.UseProgramWidgets(16));
    // ImGui builds the window anew each frame, so every frame and click needs this function. The
    // fixed position and size keep text found in one frame at the same place for the click that
    // follows.
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 580));
        ImGui::Begin("construction");
        pier->DrawPropertyPanel();
        ImGui::End();
    };
    ui.Frames(2, panel);
    EXPECT_TRUE(ui.FindText("橋脚の高さ : 10.0mm").has_value()) << ui.DrawnText();
    const auto combo = ui.FindText("10.0mm(8.0mm)");
    ASSERT_TRUE(combo.has_value()) << ui.DrawnText();
    const std::size_t groups = doc.groups.size();
    ui.Click(combo->Center(), panel);
    // The list opened by the click has to be drawn before its entries can be found.
    ui.Frames(2, panel);
    const auto item = ui.FindText("24.0mm(20.0mm)");
    ASSERT_TRUE(item.has_value()) << ui.DrawnText();
    ui.Click(item->Center(), panel);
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
    // Set directly on a pier without levels, so nothing snaps it. The label cuts 12.9 to 12 where
    // rounding would give 13.
    pier->height = 12.9f;
    EXPECT_EQ(pier->GetHeightLabel(), u"12 mm");
}

} // namespace
