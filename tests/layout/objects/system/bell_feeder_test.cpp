// Bells and feeders: the factory makes them for their parts; their settings
// are saved and loaded field for field and kept by copies; their panels make
// one undo group per edit (a colour drag included) and undo restores every
// setting of the snapshot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/popup_menu_item.h"
#include "layout/objects/object_class_test.h"
#include "layout/objects/system/sys_bell.h"
#include "layout/objects/system/sys_feeder.h"
#include "support/chunk_bytes.h"

namespace {

using kzr_test::ChunkBytes;
using kzr_test::Le32;
using kzr_test::OldRecordBytes;
using object_class_test::LoadBytes;
using object_class_test::OpenBytes;
using object_class_test::PanelUnderTest;
using object_class_test::SaveBytes;

class BellFeederTest : public object_class_test::ObjectClassTest<> {
protected:
    BellFeederTest()
    {
        auto bellPart = MakeSquarePart(40, 20.0f);
        // The factory recognises the bell by its part's kind code, but the feeder below by its
        // structure kind, so the two parts are prepared differently.
        bellPart->kindCode = kSystemPartBell;
        bell = AddPart(std::move(bellPart));
        auto feederPart = MakeSquarePart(41, 10.0f);
        feederPart->structureKind = 12;
        feeder = AddPart(std::move(feederPart));
        // The counter is shared by all feeders and outlives a test. Without the reset, the first
        // colour would depend on which tests ran before.
        CKZRSYSFeeder::SetPaletteCounter(0);
    }

    CKZRParts* bell = nullptr;
    CKZRParts* feeder = nullptr;
};

// [SECTION] Bells

TEST_F(BellFeederTest, NewBellHasItsDefaults)
{
    CKZRSYSBell* b = Make<CKZRSYSBell>(bell);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->typeCode, kTypeSysBell);
    EXPECT_STREQ(b->className, "CKZRSYSBell");
    // The expected name adds a single digit, which works only for ids from 0 to 9; the small test
    // document stays within that.
    EXPECT_EQ(b->name, u"BELL_" + std::u16string(1, u'0' + static_cast<char16_t>(b->id)));
    EXPECT_EQ(b->scriptable, 1);
    EXPECT_EQ(b->soundResourceId, 0);
    EXPECT_EQ(b->sound3D, 1);
    EXPECT_EQ(b->loop, 0);
    EXPECT_EQ(b->autoStart, 0);
    EXPECT_DOUBLE_EQ(b->audibleRadius, 400.0);

    PopupMenuItem items[64];
    PopupMenuItem* end = b->GetPopupMenu(items);
    // The script editor entry is the last item, directly in front of the returned end pointer.
    EXPECT_EQ(end[-1].commandId, 224);
    EXPECT_EQ(std::u16string(end[-1].text), u"スクリプトエディター");
}

TEST_F(BellFeederTest, BellSavesLoadsAndCopiesEveryField)
{
    CKZRSYSBell* b = Make<CKZRSYSBell>(bell);
    // Each value differs from the default of a new bell (0, 1, 0, 0 and 400), so a field that is
    // not saved, loaded or copied shows up as its default.
    b->soundResourceId = 77;
    b->sound3D = 0;
    b->loop = 1;
    b->autoStart = 1;
    b->audibleRadius = 0.25; // below the panel's range: files keep it as stored
    const std::string bytes = SaveBytes(*b, "bell_save.bin");

    CKZRSYSBell* loaded = Make<CKZRSYSBell>(bell);
    EXPECT_TRUE(LoadBytes(*loaded, bytes, "bell_load.bin").empty());
    EXPECT_EQ(loaded->soundResourceId, 77);
    EXPECT_EQ(loaded->sound3D, 0);
    EXPECT_EQ(loaded->loop, 1);
    EXPECT_EQ(loaded->autoStart, 1);
    EXPECT_DOUBLE_EQ(loaded->audibleRadius, 0.25);
    // Only the last 36 bytes are compared, so whatever the two bells write ahead of them is
    // allowed to differ.
    EXPECT_EQ(SaveBytes(*loaded, "bell_again.bin").substr(bytes.size() - 36), bytes.substr(bytes.size() - 36));

    auto* copy = dynamic_cast<CKZRSYSBell*>(doc.list.CreateCopy(*b, 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->soundResourceId, 77);
    EXPECT_EQ(copy->sound3D, 0);
    EXPECT_EQ(copy->loop, 1);
    EXPECT_EQ(copy->autoStart, 1);
    EXPECT_DOUBLE_EQ(copy->audibleRadius, 0.25);
}

TEST_F(BellFeederTest, ShortBellRecordStopsTheObjectAndChangesNothing)
{
    CKZRSYSBell* b = Make<CKZRSYSBell>(bell);
    // Twelve bytes are too few for the settings. If the reader stored them before checking the
    // size, the sound id would no longer be 0.
    const std::string shortRecord = ChunkBytes(CKZRSYSBell::kChunkSettings, std::string(12, '\x05'));
    // The result is empty even though the record was unusable, so a caller has to ask
    // IsChunkLoadStopped to learn of the failure.
    EXPECT_TRUE(LoadBytes(*b, shortRecord, "bell_short.bin").empty());
    EXPECT_TRUE(b->IsChunkLoadStopped());
    EXPECT_EQ(b->soundResourceId, 0);
    EXPECT_DOUBLE_EQ(b->audibleRadius, 400.0);
}

TEST_F(BellFeederTest, OlderBellRecordsTakeNameSettingsAndAFloatRadius)
{
    CKZRSYSBell* b = Make<CKZRSYSBell>(bell);
    auto le = Le32;
    auto old = OldRecordBytes;
    std::u16string name16 = u"古い鐘";
    // The name is a fixed field of 96 bytes, or 48 UTF-16 units, and the zeros behind the text end
    // it.
    std::string name(96, '\0');
    std::memcpy(name.data(), name16.data(), name16.size() * 2);
    const float radius = 250.5f;
    // The order is sound id, 3D, loop, auto start and a float radius. The loop value 5 must come
    // back as 1, so the old flags are reduced to 0 or 1. 250.5 is exact in a float, which lets the
    // widened radius be compared directly.
    std::string settings = le(12) + le(0) + le(5) + le(1) + std::string(reinterpret_cast<const char*>(&radius), 4);
    // The first record is not a setting and has to be skipped by its length. The empty 0x20B02
    // record ends the bell, and the text behind it must not be read as another record.
    const std::string stream = old(kTypeSysBell, "xyz") + old(0x20B03, name) + old(0x20B04, settings) +
                               old(0x20B02, "") + "rest";
    CDiskFile file;
    ASSERT_TRUE(OpenBytes(file, stream, "bell_old.bin"));
    EXPECT_TRUE(b->LoadOldFormatBell(file));
    EXPECT_EQ(b->name, u"古い鐘");
    EXPECT_EQ(b->soundResourceId, 12);
    EXPECT_EQ(b->sound3D, 0);
    EXPECT_EQ(b->loop, 1);
    EXPECT_EQ(b->autoStart, 1);
    EXPECT_DOUBLE_EQ(b->audibleRadius, 250.5);

    // A record whose size runs past the file stops the reader.
    CDiskFile damaged;
    // The cut leaves the record's declared length unchanged while most of its payload is gone.
    ASSERT_TRUE(OpenBytes(damaged, old(0x20B04, settings).substr(0, 12), "bell_old_damaged.bin"));
    EXPECT_FALSE(b->LoadOldFormatBell(damaged));
}

TEST_F(BellFeederTest, BellPanelEditsAndUndo)
{
    CKZRSYSBell* b = Make<CKZRSYSBell>(bell);
    b->soundResourceId = 3;
    b->loop = 1;
    PanelUnderTest panel(*b);
    ASSERT_TRUE(panel.Open());
    const std::size_t groups = doc.groups.size();

    // The radius is kept within 1..10000, each commit one group.
    struct Case {
        const char* typed;
        double stored;
    };
    // Typed values outside the range are moved to the nearer limit, not refused: 0 becomes 1 and
    // 10001 becomes 10000. Both still count as edits and open a group.
    const Case cases[] = {{"0", 1.0}, {"10001", 10000.0}, {"123.5", 123.5}};
    std::size_t expected = groups;
    for (const Case& c : cases) {
        panel.TypeInto("サウンド可聴半径(mm)", c.typed);
        EXPECT_DOUBLE_EQ(b->audibleRadius, c.stored) << c.typed;
        EXPECT_EQ(doc.groups.size(), ++expected) << c.typed;
    }

    // Unticking 3D sound is one group; its undo brings back all five settings.
    panel.Click("3D音源");
    EXPECT_EQ(b->sound3D, 0);
    EXPECT_EQ(doc.groups.size(), ++expected);

    // The sound id records no undo step.
    panel.TypeInto("音源リソースID", "42");
    EXPECT_EQ(b->soundResourceId, 42);
    EXPECT_EQ(doc.groups.size(), expected);

    // These two writes bypass the panel and record nothing. Loop is now 0, so only the snapshot
    // taken at the click can bring it back to 1; the sound id is put back to the value in that
    // snapshot beforehand.
    b->soundResourceId = 3;
    b->loop = 0;
    doc.Undo();
    EXPECT_EQ(b->sound3D, 1);
    EXPECT_EQ(b->loop, 1);
    EXPECT_EQ(b->soundResourceId, 3);
    EXPECT_DOUBLE_EQ(b->audibleRadius, 123.5);
    // The group below is the last radius edit, whose snapshot held 10000.
    doc.Undo();
    EXPECT_DOUBLE_EQ(b->audibleRadius, 10000.0);

    // A record of another size is not the bell's.
    UndoRecord wrong;
    wrong.kind = kUndoKindObject;
    wrong.typeKey = KZRDataUndoInfo_BELL_PARAM::kUndoType;
    // A payload one byte short must be refused before it is read as the settings structure.
    wrong.payload.resize(sizeof(KZRDataUndoInfo_BELL_PARAM) - 1);
    EXPECT_FALSE(b->ApplyUndo(wrong));
}

// [SECTION] Feeders

TEST_F(BellFeederTest, FeedersTakeThePaletteInTurnAndLoadedOnesAdvanceIt)
{
    // Nine feeders are one more than the palette has colours, so the ninth, made[8], must get the
    // first colour again.
    std::vector<CKZRSYSFeeder*> made;
    for (int i = 0; i < 9; ++i)
        made.push_back(Make<CKZRSYSFeeder>(feeder));
    ASSERT_NE(made[0], nullptr);
    EXPECT_EQ(made[0]->typeCode, kTypeSysFeeder);
    EXPECT_STREQ(made[0]->className, "CKZRSYSFeeder");
    EXPECT_EQ(made[0]->scriptable, 0);
    const float first[4] = {247 / 255.0f, 182 / 255.0f, 16 / 255.0f, 1.0f};
    const float second[4] = {205 / 255.0f, 67 / 255.0f, 132 / 255.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(made[0]->feederColour[i], first[i]);
        EXPECT_FLOAT_EQ(made[1]->feederColour[i], second[i]);
        EXPECT_FLOAT_EQ(made[8]->feederColour[i], first[i]);
    }
    EXPECT_EQ(made[0]->auxiliary, 0);

    // Saved and loaded field for field; the loaded one still takes a turn.
    made[3]->feederColour[3] = 0.5f;
    made[3]->auxiliary = 1;
    const std::string bytes = SaveBytes(*made[3], "feeder_save.bin");
    CKZRSYSFeeder* loaded = Make<CKZRSYSFeeder>(feeder);
    // Nine feeders and this one make ten. The counter runs on past the palette size instead of
    // returning to 0, and the load below replaces the colour without giving the turn back.
    EXPECT_EQ(CKZRSYSFeeder::GetPaletteCounter(), 10u);
    EXPECT_TRUE(LoadBytes(*loaded, bytes, "feeder_load.bin").empty());
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(loaded->feederColour[i], made[3]->feederColour[i]);
    EXPECT_EQ(loaded->auxiliary, 1);

    auto* copy = dynamic_cast<CKZRSYSFeeder*>(doc.list.CreateCopy(*made[3], 0));
    ASSERT_NE(copy, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(copy->feederColour[i], made[3]->feederColour[i]);
    EXPECT_EQ(copy->auxiliary, 1);

    // A short colour record stops the object and changes nothing.
    CKZRSYSFeeder* damaged = Make<CKZRSYSFeeder>(feeder);
    // The palette colour this feeder got depends on how many were made before it, so it is read
    // here instead of being written out.
    const float before = damaged->feederColour[0];
    // Eight bytes hold only two of the four colour floats. As with the bell, the result stays
    // empty and the stop flag carries the failure.
    EXPECT_TRUE(
        LoadBytes(*damaged, ChunkBytes(CKZRSYSFeeder::kChunkColour, std::string(8, '\0')), "feeder_short.bin").empty());
    EXPECT_TRUE(damaged->IsChunkLoadStopped());
    EXPECT_FLOAT_EQ(damaged->feederColour[0], before);
}

TEST_F(BellFeederTest, FeederColourDragIsOneUndoGroupAndUndoRestoresBoth)
{
    CKZRSYSFeeder* f = Make<CKZRSYSFeeder>(feeder);
    // Alpha starts at 0.5 so that the colour edit, which sets it to 1, makes a visible change that
    // the undo has to reverse.
    f->feederColour[0] = 0.1f;
    f->feederColour[3] = 0.5f;
    PanelUnderTest panel(*f);
    ASSERT_TRUE(panel.Open());
    const std::size_t groups = doc.groups.size();

    panel.Click("補助フィーダー(極性検査対象外)");
    EXPECT_EQ(f->auxiliary, 1);
    EXPECT_EQ(doc.groups.size(), groups + 1);

    const auto red = panel.ui.FindText("R:");
    ASSERT_TRUE(red.has_value()) << panel.ui.DrawnText();
    // The drag changes the red value over 30 steps, yet the whole movement has to end up as a
    // single group. One group per step would flood the undo list.
    panel.ui.DragBy(red->Center(), ImVec2(80, 0), 30, panel.draw);
    EXPECT_GT(f->feederColour[0], 0.1f);
    EXPECT_FLOAT_EQ(f->feederColour[3], 1.0f);
    EXPECT_EQ(doc.groups.size(), groups + 2);

    // The colour's undo brings back the colour and the flag it held then.
    f->auxiliary = 0;
    doc.Undo();
    EXPECT_FLOAT_EQ(f->feederColour[0], 0.1f);
    EXPECT_FLOAT_EQ(f->feederColour[3], 0.5f);
    EXPECT_EQ(f->auxiliary, 1);
    // This undoes the tick of the check box, made while the flag was still 0.
    doc.Undo();
    EXPECT_EQ(f->auxiliary, 0);
}

} // namespace
