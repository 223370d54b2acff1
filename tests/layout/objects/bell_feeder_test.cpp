// Bells and feeders: the factory makes them for their parts; their settings
// are saved and loaded field for field and kept by copies; their panels make
// one undo group per edit (a colour drag included) and undo restores every
// setting of the snapshot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/chunk_record.h"
#include "core/disk_file.h"
#include "core/popup_menu_item.h"
#include "layout/objects/object_panel_services.h"
#include "layout/objects/sys_bell.h"
#include "layout/objects/sys_feeder.h"
#include "object_test_document.h"
#include "support/file_bytes.h"
#include "support/imgui_harness/imgui_harness.h"

namespace {

// Drives bell and feeder objects through their whole life in a test document: creation for a part,
// saving to a real file, loading back, copying, panel edits and undo. Helpers turn an object into
// bytes, feed bytes back record by record, and build single records by hand for damaged input. The
// fixture owns the document, and objects are made in its one layer. The panel tests draw the
// object's panel in a headless window, send it clicks, typing and drags, and compare the number of
// undo groups before and after.
std::string SaveBytes(CKZRData& object, const std::string& fileName)
{
    const auto path = kzr_test::TestFile(fileName);
    CDiskFile file;
    EXPECT_EQ(file.Create(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    EXPECT_EQ(object.SaveKZR(file), S_OK);
    EXPECT_EQ(file.Close(), S_OK);
    return kzr_test::ReadFileBytes(path);
}

// Feeds every record to the object; the tags it did not take.
std::vector<std::uint32_t> LoadBytes(CKZRData& object, const std::string& bytes, const std::string& fileName)
{
    const auto path = kzr_test::TestFile(fileName);
    kzr_test::WriteFileBytes(path, bytes);
    CDiskFile file;
    EXPECT_EQ(file.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    std::vector<std::uint32_t> refused;
    CChunkRecord record;
    // Read gives the next record's tag, and 0 ends the loop. A false result from LoadKZR means
    // that the object did not recognise the record, which is not the same as a record it took and
    // then failed on.
    while (std::uint32_t tag = record.Read(file))
        if (!object.LoadKZR(record))
            refused.push_back(tag);
    return refused;
}

// One record with the given payload, as a class writes it.
std::string Record(std::uint32_t tag, const std::string& payload)
{
    const auto path = kzr_test::TestFile("bell_feeder_record.bin");
    CDiskFile file;
    EXPECT_EQ(file.Create(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    CChunkRecord r;
    r.Begin(tag);
    if (!payload.empty())
        r.PutBytes(payload.data(), static_cast<std::int32_t>(payload.size()));
    r.Write(file);
    EXPECT_EQ(file.Close(), S_OK);
    // PutBytes stores a count first: cut it out to leave the raw payload.
    std::string bytes = kzr_test::ReadFileBytes(path);
    // Without a payload PutBytes was not called, so there is no count to cut out and the record is
    // already right.
    if (payload.empty())
        return bytes;
    // The header is 12 bytes: tag, length, checksum. The stored count follows at 12..15 and the
    // payload starts at 16. A 12-byte payload is therefore a 28-byte file that shrinks to 24
    // bytes.
    std::string raw = bytes.substr(0, 12) + bytes.substr(16);
    // The length in the header still includes the four count bytes, so it is rewritten: 16 becomes
    // 12 for a 12-byte payload.
    const std::uint32_t size = static_cast<std::uint32_t>(payload.size());
    std::memcpy(raw.data() + 4, &size, 4);
    std::uint32_t sum = 0;
    std::memcpy(&sum, bytes.data() + 8, 4);
    // The checksum is treated as a sum of payload bytes, so the bytes of the removed count are
    // taken off it; a count of 12 lowers it by 12. The cast to unsigned keeps a byte of 0x80 or
    // more from being subtracted as a negative number.
    for (int i = 0; i < 4; ++i)
        sum -= static_cast<std::uint8_t>(bytes[12 + i]);
    std::memcpy(raw.data() + 8, &sum, 4);
    return raw;
}

class BellFeederTest : public ::testing::Test {
protected:
    BellFeederTest()
    {
        // The two parts differ in the field that marks them: the bell part by kindCode, the feeder
        // part by structureKind. That is what leads the factory to a different class for each.
        auto bellPart = MakeSquarePart(40, 20.0f);
        bellPart->kindCode = kSystemPartBell;
        bell = doc.AddPart(std::move(bellPart));
        auto feederPart = MakeSquarePart(41, 10.0f);
        feederPart->structureKind = 12;
        feeder = doc.AddPart(std::move(feederPart));
        layer = doc.AddLayer(0);
        // The palette counter is static and outlives a test, so it is set to 0 here; otherwise the
        // first feeder's colour would depend on which tests ran before.
        CKZRSYSFeeder::SetPaletteCounter(0);
    }
    // The services pointer is global, so it is cleared for the next test. The destructor body runs
    // before the members are destroyed, so doc still exists at this point.
    ~BellFeederTest() override { SetObjectPanelServices(nullptr); }
    template <typename T>
    T* Make(CKZRParts* part)
    {
        // Creation gets an undo group of its own, which is why the panel tests read the group
        // count only after making their object. The cast yields null when the factory made nothing
        // or made another class.
        doc.BeginUndoGroup(10);
        CKZRData* object = doc.list.CreateObjectInTree(0, layer->id, part, 0);
        doc.EndUndoGroup();
        return dynamic_cast<T*>(object);
    }

    TestTreeDocument doc;
    // Neither the parts nor the layer is owned through these pointers; the parts were moved into
    // doc, so the pointers are valid only as long as doc is.
    CKZRParts* bell = nullptr;
    CKZRParts* feeder = nullptr;
    CTreeContent* layer = nullptr;
};

// [SECTION] Bells

TEST_F(BellFeederTest, NewBellHasItsDefaults)
{
    CKZRSYSBell* b = Make<CKZRSYSBell>(bell);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->typeCode, kTypeSysBell);
    EXPECT_STREQ(b->className, "CKZRSYSBell");
    // The expected name is built from a single digit, which works for ids 0 to 9: id 2 gives
    // BELL_2.
    EXPECT_EQ(b->name, u"BELL_" + std::u16string(1, u'0' + static_cast<char16_t>(b->id)));
    EXPECT_EQ(b->scriptable, 1);
    EXPECT_EQ(b->soundResourceId, 0);
    EXPECT_EQ(b->sound3D, 1);
    EXPECT_EQ(b->loop, 0);
    EXPECT_EQ(b->autoStart, 0);
    EXPECT_DOUBLE_EQ(b->audibleRadius, 400.0);

    PopupMenuItem items[64];
    // GetPopupMenu fills the caller's array and returns the position after the last entry, so
    // end[-1] is the last item written.
    PopupMenuItem* end = b->GetPopupMenu(items);
    EXPECT_EQ(end[-1].commandId, 224);
    EXPECT_EQ(std::u16string(end[-1].text), u"スクリプトエディター");
}

TEST_F(BellFeederTest, BellSavesLoadsAndCopiesEveryField)
{
    CKZRSYSBell* b = Make<CKZRSYSBell>(bell);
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
    // Saving the loaded bell again must give the same last 36 bytes. Both cuts use the first
    // file's size, so a second file of another length fails the comparison as well.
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
    // The bytes are 5 rather than 0, so a partly applied record would show up as a changed sound
    // id. The tag itself is known, so nothing is listed as refused; the failure shows only in
    // IsChunkLoadStopped.
    const std::string shortRecord = Record(CKZRSYSBell::kChunkSettings, std::string(12, '\x05'));
    EXPECT_TRUE(LoadBytes(*b, shortRecord, "bell_short.bin").empty());
    EXPECT_TRUE(b->IsChunkLoadStopped());
    EXPECT_EQ(b->soundResourceId, 0);
    EXPECT_DOUBLE_EQ(b->audibleRadius, 400.0);
}

TEST_F(BellFeederTest, OlderBellRecordsTakeNameSettingsAndAFloatRadius)
{
    CKZRSYSBell* b = Make<CKZRSYSBell>(bell);
    // Copies the number's bytes as they lie in memory, so the result is little-endian only on a
    // little-endian machine.
    auto le = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    // The older records have an 8-byte header of tag and length, with no checksum, so Record
    // cannot build them.
    auto old = [&](std::uint32_t tag, const std::string& payload) {
        return le(tag) + le(static_cast<std::uint32_t>(payload.size())) + payload;
    };
    std::u16string name16 = u"古い鐘";
    // The name field has a fixed 96 bytes. The three characters fill the first 6, and the zeros
    // after them end the string.
    std::string name(96, '\0');
    std::memcpy(name.data(), name16.data(), name16.size() * 2);
    const float radius = 250.5f;
    // The third value is 5, yet loop and autoStart both read back as 1, so a nonzero number has to
    // be reduced to a plain flag. The radius is a four-byte float here; 250.5 is exact in both
    // float and double.
    std::string settings = le(12) + le(0) + le(5) + le(1) + std::string(reinterpret_cast<const char*>(&radius), 4);
    // The four bytes after the empty 0x20B02 record are too few for another header, yet the load
    // must succeed, so reading has to end at that record.
    const std::string stream = old(kTypeSysBell, "xyz") + old(0x20B03, name) + old(0x20B04, settings) +
                               old(0x20B02, "") + "rest";
    const auto path = kzr_test::TestFile("bell_old.bin");
    kzr_test::WriteFileBytes(path, stream);
    CDiskFile file;
    ASSERT_EQ(file.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    EXPECT_TRUE(b->LoadOldFormatBell(file));
    EXPECT_EQ(b->name, u"古い鐘");
    EXPECT_EQ(b->soundResourceId, 12);
    EXPECT_EQ(b->sound3D, 0);
    EXPECT_EQ(b->loop, 1);
    EXPECT_EQ(b->autoStart, 1);
    EXPECT_DOUBLE_EQ(b->audibleRadius, 250.5);

    // A record whose size runs past the file stops the reader.
    kzr_test::WriteFileBytes(path, old(0x20B04, settings).substr(0, 12));
    // The 12 bytes hold the 8-byte header and only 4 of the 20 payload bytes it announces.
    CDiskFile damaged;
    ASSERT_EQ(damaged.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    EXPECT_FALSE(b->LoadOldFormatBell(damaged));
}

TEST_F(BellFeederTest, BellPanelEditsAndUndo)
{
    CKZRSYSBell* b = Make<CKZRSYSBell>(bell);
    // Set directly, without an undo record, to values other than the defaults, so that a restored
    // snapshot can be told from a freshly made bell.
    b->soundResourceId = 3;
    b->loop = 1;
    ImGuiHarness ui(700, 600);
    ASSERT_TRUE(ui.UseProgramWidgets(16));
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 580));
        ImGui::Begin("construction");
        b->DrawPropertyPanel();
        ImGui::End();
    };
    // The panel has to be drawn before its labels can be found by their text and clicked.
    ui.Frames(2, panel);
    const std::size_t groups = doc.groups.size();

    // The radius is kept within 1..10000, each commit one group.
    struct Case {
        const char* typed;
        double stored;
    };
    // The edits run in this order on the same bell, and the undo checks at the end rely on it: the
    // value before 123.5 is 10000.
    const Case cases[] = {{"0", 1.0}, {"10001", 10000.0}, {"123.5", 123.5}};
    std::size_t expected = groups;
    for (const Case& c : cases) {
        ui.TypeInto(ui.LineStart("サウンド可聴半径(mm)"), c.typed, panel);
        EXPECT_DOUBLE_EQ(b->audibleRadius, c.stored) << c.typed;
        EXPECT_EQ(doc.groups.size(), ++expected) << c.typed;
    }

    // Unticking 3D sound is one group; its undo brings back all five settings.
    const auto box = ui.FindText("3D音源");
    ASSERT_TRUE(box.has_value()) << ui.DrawnText();
    ui.Click(box->Center(), panel);
    EXPECT_EQ(b->sound3D, 0);
    EXPECT_EQ(doc.groups.size(), ++expected);

    // The sound id records no undo step.
    ui.TypeInto(ui.LineStart("音源リソースID"), "42", panel);
    EXPECT_EQ(b->soundResourceId, 42);
    EXPECT_EQ(doc.groups.size(), expected);

    b->soundResourceId = 3;
    // Changed behind the panel's back, so the 1 seen after the undo can come only from the
    // snapshot made when 3D sound was unticked.
    b->loop = 0;
    doc.Undo();
    EXPECT_EQ(b->sound3D, 1);
    EXPECT_EQ(b->loop, 1);
    EXPECT_EQ(b->soundResourceId, 3);
    EXPECT_DOUBLE_EQ(b->audibleRadius, 123.5);
    // Steps back over the last radius edit, from 123.5 to the clamped 10000.
    doc.Undo();
    EXPECT_DOUBLE_EQ(b->audibleRadius, 10000.0);

    // A record of another size is not the bell's.
    UndoRecord wrong;
    // Kind and type key are the right ones and the payload is one byte short, so the size alone
    // must make ApplyUndo refuse.
    wrong.kind = kUndoKindObject;
    wrong.typeKey = KZRDataUndoInfo_BELL_PARAM::kUndoType;
    wrong.payload.resize(sizeof(KZRDataUndoInfo_BELL_PARAM) - 1);
    EXPECT_FALSE(b->ApplyUndo(wrong));
}

// [SECTION] Feeders

TEST_F(BellFeederTest, FeedersTakeThePaletteInTurnAndLoadedOnesAdvanceIt)
{
    // Nine feeders show where the palette wraps: the ninth, at index 8, has the colour of the
    // first again, so there are eight turns.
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
    // A new feeder has this flag at 0, so a 1 after loading or copying must have been carried
    // over.
    made[3]->auxiliary = 1;
    const std::string bytes = SaveBytes(*made[3], "feeder_save.bin");
    CKZRSYSFeeder* loaded = Make<CKZRSYSFeeder>(feeder);
    // Nine feeders plus this one make 10: the counter itself keeps counting and does not wrap at
    // eight.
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
    // Read from the object instead of written as a constant, since its palette colour depends on
    // how many feeders were made earlier. The record below holds 8 bytes, enough for only two of
    // the four floats.
    const float before = damaged->feederColour[0];
    EXPECT_TRUE(
        LoadBytes(*damaged, Record(CKZRSYSFeeder::kChunkColour, std::string(8, '\0')), "feeder_short.bin").empty());
    EXPECT_TRUE(damaged->IsChunkLoadStopped());
    EXPECT_FLOAT_EQ(damaged->feederColour[0], before);
}

TEST_F(BellFeederTest, FeederColourDragIsOneUndoGroupAndUndoRestoresBoth)
{
    CKZRSYSFeeder* f = Make<CKZRSYSFeeder>(feeder);
    f->feederColour[0] = 0.1f;
    // An alpha other than 1, so the test can see that a colour edit in the panel sets it to 1 and
    // that undo brings 0.5 back.
    f->feederColour[3] = 0.5f;
    ImGuiHarness ui(700, 600);
    ASSERT_TRUE(ui.UseProgramWidgets(16));
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 580));
        ImGui::Begin("construction");
        f->DrawPropertyPanel();
        ImGui::End();
    };
    ui.Frames(2, panel);
    const std::size_t groups = doc.groups.size();

    const auto aux = ui.FindText("補助フィーダー(極性検査対象外)");
    ASSERT_TRUE(aux.has_value()) << ui.DrawnText();
    ui.Click(aux->Center(), panel);
    EXPECT_EQ(f->auxiliary, 1);
    EXPECT_EQ(doc.groups.size(), groups + 1);

    const auto red = ui.FindText("R:");
    ASSERT_TRUE(red.has_value()) << ui.DrawnText();
    // Only red is dragged, but alpha changes from 0.5 to 1 with it, and the whole drag adds a
    // single group to the one from the tick box.
    ui.DragBy(red->Center(), ImVec2(80, 0), 30, panel);
    EXPECT_GT(f->feederColour[0], 0.1f);
    EXPECT_FLOAT_EQ(f->feederColour[3], 1.0f);
    EXPECT_EQ(doc.groups.size(), groups + 2);

    // The colour's undo brings back the colour and the flag it held then.
    f->auxiliary = 0;
    doc.Undo();
    EXPECT_FLOAT_EQ(f->feederColour[0], 0.1f);
    EXPECT_FLOAT_EQ(f->feederColour[3], 0.5f);
    EXPECT_EQ(f->auxiliary, 1);
    // The group left is the tick of the box; its snapshot is from before the click, so the flag
    // returns to 0.
    doc.Undo();
    EXPECT_EQ(f->auxiliary, 0);
}

} // namespace
