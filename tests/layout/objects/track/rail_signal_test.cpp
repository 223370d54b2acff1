// Signals: the semaphore flag from the part's arms, the settings through a
// file of many signals, copies (the semaphore flag included), the older
// records, the panel with the part's aspect list, the edit types and undo.
#include "layout/objects/track/rail_signal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/base/popup_menu_item.h"
#include "core/base/wformat.h"
#include "layout/objects/base/object/edit_param.h"
#include "support/chunk_bytes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "track_object_fixture.h"

namespace {

using kzr_test::Le32;

// A straight signal rail with the aspects {sequence, kind}.
std::vector<std::uint8_t> SignalRail(std::uint32_t partId,
                                     const std::vector<std::pair<std::uint32_t, std::uint32_t>>& aspects)
{
    // The header opens the part and End closes it before Take hands over the bytes. An empty
    // aspect list leaves just the header and the outline, which is how the part without aspects is
    // made.
    kzr_fixture::PartBlob blob;
    blob.SignalRailHeader(partId);
    for (const auto& [sequence, kind] : aspects)
        blob.SignalAspect(sequence, kind, 0);
    blob.OutlineRect(-62, -10, 62, 10).End();
    return blob.Take();
}

// The three parts cover the choices the signal makes from its aspect list: kind 1 alone, kind 2
// mixed with kind 1, and no aspects. Part id 50 is repeated in the hand-written blocks below and
// must stay the one without arms.
class SignalTest : public track_object_test::TrackObjectTest {
protected:
    SignalTest()
    {
        lamps = AddPart(SignalRail(50, {{1, 1}, {6, 1}}));
        // Two aspects of kind 2 around the sequences 1 and 100, and one of kind 1, so a test can
        // see that the last takes no slot.
        arms = AddPart(SignalRail(51, {{1, 2}, {100, 2}, {6, 1}}));
        bare = AddPart(SignalRail(52, {}));
    }
    CKZRParts* lamps = nullptr;
    CKZRParts* arms = nullptr;
    CKZRParts* bare = nullptr;
};

TEST_F(SignalTest, ArmAspectsMakeASemaphoreSignal)
{
    // The slots receive the sequences of the kind 2 aspects in list order: {1, 2}, {100, 2}, {6,
    // 1} gives 1 and 100, and 6 is passed over. Without a kind 2 aspect the flag and both slots
    // stay 0.
    struct Case {
        CKZRParts* part;
        std::uint8_t semaphore;
        std::int32_t slot0, slot1;
    } cases[] = {{lamps, 0, 0, 0}, {arms, 1, 1, 100}, {bare, 0, 0, 0}};
    for (const Case& c : cases) {
        auto* s = Make<CKZRRailSignal>(c.part);
        ASSERT_NE(s, nullptr);
        SCOPED_TRACE(s->GetPartId());
        EXPECT_EQ(s->typeCode, kTypeRailSignal);
        EXPECT_STREQ(s->className, "CKZRRailSignal");
        EXPECT_EQ(s->name, FormatW(u"RAILSIGNAL_%d", static_cast<int>(s->id)));
        EXPECT_EQ(s->scriptable, 1);
        // The initial aspect starts at 1 for the three parts alike, even for the one whose list is
        // empty.
        EXPECT_EQ(s->initialAspect, 1);
        EXPECT_EQ(s->lampsOff, 0);
        EXPECT_EQ(s->semaphore, c.semaphore);
        EXPECT_EQ(s->aspectSlots[0], c.slot0);
        EXPECT_EQ(s->aspectSlots[1], c.slot1);
        PopupMenuItem items[64];
        // The returned pointer is the closing entry with command 0, so the script editor at
        // end[-1] is the last item of the menu.
        PopupMenuItem* end = s->GetPopupMenu(items);
        EXPECT_EQ(end->commandId, 0);
        EXPECT_EQ(end[-1].commandId, 224);
        EXPECT_EQ(std::u16string(end[-1].text), u"スクリプトエディター");
    }
}

TEST_F(SignalTest, ManySignalsAndTheirCopiesSaveAndLoadFieldForField)
{
    std::vector<CKZRData*> written;
    for (int i = 0; i < 120; ++i) {
        // Odd places get the part with arms, so written[1], copied below, is a semaphore signal,
        // and the file holds both values of the flag.
        auto* s = Make<CKZRRailSignal>(i % 2 ? arms : lamps);
        ASSERT_NE(s, nullptr);
        // Files keep aspects outside the list.
        s->initialAspect = i % 10;
        s->lampsOff = static_cast<std::uint8_t>(i % 3 == 0);
        written.push_back(s);
    }
    // A copy of a semaphore signal keeps the flag, in memory and in the file.
    auto* copy = dynamic_cast<CKZRRailSignal*>(doc.list.CreateCopy(*written[1], 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->semaphore, 1);
    EXPECT_EQ(copy->aspectSlots[0], 1);
    EXPECT_EQ(copy->aspectSlots[1], 100);
    EXPECT_EQ(copy->initialAspect, static_cast<CKZRRailSignal*>(written[1])->initialAspect);
    EXPECT_EQ(copy->lampsOff, static_cast<CKZRRailSignal*>(written[1])->lampsOff);
    // The copy joins the list as its last entry, so the loop below checks it after loading in the
    // same way as the signals it came from.
    written.push_back(copy);

    const std::vector<CKZRData*> loaded = RoundTrip(written, "signals.bin");
    ASSERT_EQ(loaded.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(i);
        const auto* a = static_cast<CKZRRailSignal*>(written[i]);
        const auto* b = dynamic_cast<CKZRRailSignal*>(loaded[i]);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->initialAspect, a->initialAspect);
        EXPECT_EQ(b->lampsOff, a->lampsOff);
        EXPECT_EQ(b->semaphore, a->semaphore);
        EXPECT_FALSE(b->IsChunkLoadStopped());
        EXPECT_TRUE(b->keptChunks.empty());
    }

    // The flag as stored wins over the part's: a lamp part loaded with the
    // flag set keeps it; a short record stops the object.
    auto block = [](std::uint32_t id, const std::string& payload) {
        // The block names part 50, whose own aspects give a flag of 0; a loaded flag of 1 can then
        // come from the record alone.
        return kzr_test::ChunkBytes(0x20100, Le32(id) + Le32(50) + Le32(kTypeRailSignal)) +
               kzr_test::ChunkBytes(0x20140, payload) + kzr_test::ChunkBytes(0x20FFF, "");
    };
    const auto path = kzr_test::TestFile("signals_by_hand.bin");
    // The record holds aspect, lamp switch and semaphore flag, 12 bytes. Object 500 has the three
    // as 9, 1, 1; object 501 ends after 8 bytes.
    kzr_test::WriteFileBytes(path, block(500, Le32(9) + Le32(1) + Le32(1)) + block(501, Le32(6) + Le32(1)));
    const std::vector<CKZRData*> byHand = ReadFile(path, {500, 501});
    const auto* flagged = dynamic_cast<CKZRRailSignal*>(byHand[0]);
    const auto* cut = dynamic_cast<CKZRRailSignal*>(byHand[1]);
    ASSERT_NE(flagged, nullptr);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(flagged->initialAspect, 9);
    EXPECT_EQ(flagged->lampsOff, 1);
    EXPECT_EQ(flagged->semaphore, 1);
    EXPECT_TRUE(cut->IsChunkLoadStopped());
    // A short record is refused as a whole: the 6 and the 1 it does hold are not taken, and the
    // values of a new signal remain.
    EXPECT_EQ(cut->initialAspect, 1);
    EXPECT_EQ(cut->lampsOff, 0);
}

TEST_F(SignalTest, OlderRecordsGiveNameAndInitialAspect)
{
    auto old = [](std::uint32_t tag, const std::string& payload) {
        return Le32(tag) + Le32(static_cast<std::uint32_t>(payload.size())) + payload;
    };
    const std::u16string name16 = u"古い信号";
    // A fixed field of 96 bytes; the four characters fill 8 of them and the remaining zeros end
    // the name.
    std::string name(96, '\0');
    std::memcpy(name.data(), name16.data(), name16.size() * 2);
    // The settings record needs two values, the aspect first. With one value it is skipped and the
    // aspect stays 1. Without the end record 0x20E02 the result is false, though the aspect 4 read
    // before that point is kept. The length 0x7FFFFFFF must be refused against the two bytes that
    // follow it.
    struct Case {
        const char* what;
        std::string bytes;
        bool result;
        std::int32_t aspect;
    } cases[] = {
        {"all", old(0x20E99, "q") + old(0x20E03, name) + old(0x20E04, Le32(6) + Le32(3)) + old(0x20E02, ""), true, 6},
        {"short settings skipped", old(0x20E04, Le32(6)) + old(0x20E02, ""), true, 1},
        {"no end", old(0x20E04, Le32(4) + Le32(0)), false, 4},
        {"size past the file", Le32(0x20E04) + Le32(0x7FFFFFFF) + "xx", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* s = Make<CKZRRailSignal>(lamps);
        const auto path = kzr_test::TestFile("old_signal.bin");
        kzr_test::WriteFileBytes(path, c.bytes);
        CDiskFile in;
        ASSERT_EQ(in.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        EXPECT_EQ(s->LoadOldFormatSignal(in), c.result);
        EXPECT_EQ(s->initialAspect, c.aspect);
        // The size picks out the first row, the one with a name record: 9 + 104 + 16 + 8 = 137
        // bytes. The other rows have 20 bytes or fewer.
        if (c.bytes.size() > 100) {
            EXPECT_EQ(s->name, name16);
        }
    }
}

TEST_F(SignalTest, EditTypesAndPanelEditsAreUndoneWithBothSettings)
{
    auto* s = Make<CKZRRailSignal>(arms);
    CKZRData* plain = Make<CKZRData>(AddPart(kzr_fixture::StraightRail(53)));
    ASSERT_NE(plain, nullptr);
    std::size_t groups = doc.groups.size();
    // A plain rail has no initial aspect.
    EXPECT_FALSE(plain->SetEditParam(311, nullptr));
    // A refused edit must not leave an empty group, which would cost the user an undo step that
    // changes nothing.
    EXPECT_EQ(doc.groups.size(), groups);
    // The two edits move the aspect from 1 to 6 and back to 1, giving the undo steps at the end
    // different values to pass through.
    EXPECT_TRUE(s->SetEditParam(311, nullptr));
    EXPECT_EQ(s->initialAspect, 6);
    EXPECT_EQ(doc.groups.size(), ++groups);
    EXPECT_TRUE(s->SetEditParam(310, nullptr));
    EXPECT_EQ(s->initialAspect, 1);
    EXPECT_EQ(doc.groups.size(), ++groups);

    ShowPanel(s);
    // The part's aspects, one line each, after the fixed texts.
    EXPECT_TRUE(Shows("特殊信号はスクリプトなどで設定"));
    // A line gives the sequence in brackets, the name and then the kind: {1, 2} appears as
    // sequence 1 with type 2, {6, 1} as sequence 6 with type 1.
    EXPECT_TRUE(Shows("[100] "));
    EXPECT_TRUE(Shows("[1] 停止 [type 2]"));
    EXPECT_TRUE(Shows("[6] 進行 [type 1]"));
    // The choice stores 5 although this part lists 1, 100 and 6: the basic aspects on offer are
    // not narrowed to the part's list.
    Choose("基本信号の初期設定", "抑速");
    EXPECT_EQ(s->initialAspect, 5);
    EXPECT_EQ(doc.groups.size(), ++groups);
    Press("腕木信号の灯火を消す");
    EXPECT_EQ(s->lampsOff, 1);
    EXPECT_EQ(doc.groups.size(), ++groups);

    // Each group holds one snapshot with both settings as they were.
    ASSERT_EQ(doc.groups.back().size(), 1u);
    // The last edit changed the lamps alone. Putting a stray 3 into the aspect shows that its
    // snapshot brings back the 5 as well.
    s->initialAspect = 3;
    doc.Undo();
    EXPECT_EQ(s->initialAspect, 5);
    EXPECT_EQ(s->lampsOff, 0);
    // The remaining groups unwind in reverse: the panel's choice from 5 to 1, edit 310 from 1 to
    // 6, edit 311 from 6 to 1.
    doc.Undo();
    EXPECT_EQ(s->initialAspect, 1);
    doc.Undo();
    EXPECT_EQ(s->initialAspect, 6);
    doc.Undo();
    EXPECT_EQ(s->initialAspect, 1);

    UndoRecord wrong;
    wrong.kind = kUndoKindObject;
    wrong.typeKey = KZRDataUndoInfo_SIGNAL_PARAM::kUndoType;
    // Kind and type are right and the payload is one byte short, so the size check must turn it
    // away before the settings are read from it.
    wrong.payload.resize(sizeof(KZRDataUndoInfo_SIGNAL_PARAM) - 1);
    EXPECT_FALSE(s->ApplyUndo(wrong));
}

TEST_F(SignalTest, PanelOfAPartWithoutAspectsShowsOnlyTheFixedTexts)
{
    auto* s = Make<CKZRRailSignal>(bare);
    s->initialAspect = 9; // no item is selected
    ShowPanel(s);
    EXPECT_TRUE(Shows("信号機 設定値"));
    EXPECT_FALSE(Shows("[type"));
    // Drawing the panel with a value that matches no item must not write one back; the 9 has to
    // survive being shown.
    EXPECT_EQ(s->initialAspect, 9);
}

} // namespace
