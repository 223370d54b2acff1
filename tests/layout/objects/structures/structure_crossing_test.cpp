// Level crossings: the factory makes them for their parts; element timings
// fill at most the 48 slots; tag, sound and radius are saved and loaded
// field for field (damaged and odd tag blocks included) and kept by copies;
// older records; the panel's edits and undo; and the group registry that
// closes a group's crossings on the first request and opens them when the
// last one is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/popup_menu_item.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/objects/object_class_test.h"
#include "layout/objects/structures/structure_crossing.h"
#include "support/chunk_bytes.h"

namespace {

using kzr_test::ChunkBytes;
using kzr_test::Le32;
using kzr_test::LeFloat;
using kzr_test::OldRecordBytes;
using object_class_test::LoadBytes;
using object_class_test::OpenBytes;
using object_class_test::PanelUnderTest;
using object_class_test::PayloadOf;
using object_class_test::SaveBytes;

// Returns exactly the given number of bytes: shorter text is padded with zeros and longer text is
// cut. "AB" in 4 bytes therefore has no terminator, and 60 characters in 96 bytes become 48 units
// without one.
std::string Utf16Bytes(const std::u16string& text, std::size_t bytes)
{
    std::string out(bytes, '\0');
    std::memcpy(out.data(), text.data(), std::min(bytes, text.size() * 2));
    return out;
}

// Sets the status of the crossings of a group, as the document does while
// the layout runs, and counts the calls.
class CrossingTestDocument : public TestTreeDocument {
public:
    void CrossingGroupCTRL(const std::u16string& groupTag, std::int32_t status) override
    {
        // Recorded before the walk, so a request is counted even when no crossing has the tag.
        calls.push_back({groupTag, status});
        // Walks the document's whole object list; other classes fail the cast and are skipped, and
        // tags must match exactly, including case.
        for (CKZRData* object = list.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext()))
            if (auto* crossing = dynamic_cast<CKZRStructureCrossingQJ*>(object);
                crossing && crossing->GetGroupTag() == groupTag)
                crossing->SetStatus(status);
    }
    struct Call {
        std::u16string tag;
        std::int32_t status;
    };
    std::vector<Call> calls;
};

class CrossingTest : public object_class_test::ObjectClassTest<CrossingTestDocument> {
protected:
    CrossingTest()
    {
        auto part = MakeSquarePart(80, 40.0f);
        part->structureKind = 1;
        // Timings are whole milliseconds, while the crossing holds seconds: 1500 becomes 1.5 and
        // 250 becomes 0.25.
        for (std::uint32_t timing : {1500u, 250u, 0u}) {
            PartCrossingElement element;
            element.timing = timing;
            part->crossingElements.push_back(element);
        }
        crossingPart = AddPart(std::move(part));
        auto closed = MakeSquarePart(81, 40.0f);
        closed->structureKind = CKZRStructureCrossingQJ::kStructureKindStartsClosed;
        closedPart = AddPart(std::move(closed));
        auto crowded = MakeSquarePart(82, 40.0f);
        crowded->structureKind = 15;
        // 60 elements are more than the 48 slots. Each timing carries its own index, so the value
        // in a slot tells which element filled it.
        for (std::uint32_t i = 0; i < 60; ++i) {
            PartCrossingElement element;
            element.timing = 1000 + i;
            crowded->crossingElements.push_back(element);
        }
        crowdedPart = AddPart(std::move(crowded));
    }
    ~CrossingTest() override
    {
        // The registry is reached through static calls and may still point at this test's
        // document. This body runs before the base class is destroyed, so the registry lets go of
        // the document while it still exists.
        CrossingGroupRegistry::Clear();
        SetObjectScriptServices(nullptr);
    }
    // Hides the base class's template of the same name, so the base has to be named to reach it.
    // It fixes the class, and callers check the result for null.
    CKZRStructureCrossingQJ* Make(CKZRParts* part) { return ObjectClassTest::Make<CKZRStructureCrossingQJ>(part); }

    CKZRParts* crossingPart = nullptr;
    CKZRParts* closedPart = nullptr;
    CKZRParts* crowdedPart = nullptr;
};

TEST_F(CrossingTest, NewCrossingTakesTheElementTimingsOfItsPart)
{
    CKZRStructureCrossingQJ* c = Make(crossingPart);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->typeCode, kTypeStructureCrossing);
    EXPECT_STREQ(c->className, "CKZRStructureCrossingQJ");
    EXPECT_EQ(c->name, u"STRCRSQJ_" + std::u16string(1, u'0' + static_cast<char16_t>(c->id)));
    EXPECT_EQ(c->scriptable, 1);
    EXPECT_EQ(c->GetGroupTag(), u"");
    EXPECT_EQ(c->soundResourceId, 0);
    EXPECT_DOUBLE_EQ(c->soundRadius, 400.0);
    EXPECT_DOUBLE_EQ(c->blinkInterval, 0.45);
    EXPECT_EQ(c->status, 0);
    EXPECT_DOUBLE_EQ(c->elementTimes[0], 1.5);
    EXPECT_DOUBLE_EQ(c->elementTimes[1], 0.25);
    // The part has three elements, so index 3 is the first slot without one and must read as zero.
    EXPECT_DOUBLE_EQ(c->elementTimes[3], 0.0);

    PopupMenuItem items[64];
    PopupMenuItem* end = c->GetPopupMenu(items);
    EXPECT_EQ(end[-1].commandId, 224);
    EXPECT_EQ(std::u16string(end[-1].text), u"スクリプトエディター");

    CKZRStructureCrossingQJ* closed = Make(closedPart);
    ASSERT_NE(closed, nullptr);
    // Status 2 is the value a closed group gets in the registry test below; this kind of part
    // starts there without any request.
    EXPECT_EQ(closed->status, 2);
    EXPECT_EQ(closed->motionState, 2);

    // A part with more elements than the tables hold fills the 48 slots.
    CKZRStructureCrossingQJ* crowded = Make(crowdedPart);
    ASSERT_NE(crowded, nullptr);
    // The last slot is index 47, and 1000 + 47 = 1047 ms gives 1.047 s. The elements from 48 on
    // are left out.
    EXPECT_DOUBLE_EQ(crowded->elementTimes[kCrossingElementSlots - 1], 1.047);
}

TEST_F(CrossingTest, SavedLoadedAndCopiedFieldForField)
{
    CKZRStructureCrossingQJ* c = Make(crossingPart);
    c->SetGroupTag(u"踏切A");
    c->soundResourceId = 9;
    c->soundRadius = 0.5; // below the panel's range: files keep it as stored
    const std::string bytes = SaveBytes(*c, "crossing_save.bin");
    // The record is the sound id, the size of the tag block (96) and the block itself, padded with
    // zeros. The radius is not part of it, so its return after loading shows that it is saved
    // elsewhere in the bytes.
    EXPECT_EQ(PayloadOf(bytes, CKZRStructureCrossingQJ::kChunkSoundAndTag),
              Le32(9) + Le32(96) + Utf16Bytes(u"踏切A", 96));

    CKZRStructureCrossingQJ* loaded = Make(crossingPart);
    EXPECT_TRUE(LoadBytes(*loaded, bytes, "crossing_load.bin").empty());
    EXPECT_EQ(loaded->GetGroupTag(), u"踏切A");
    EXPECT_EQ(loaded->soundResourceId, 9);
    EXPECT_DOUBLE_EQ(loaded->soundRadius, 0.5);

    auto* copy = dynamic_cast<CKZRStructureCrossingQJ*>(doc.list.CreateCopy(*c, 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetGroupTag(), u"踏切A");
    EXPECT_EQ(copy->soundResourceId, 9);
    EXPECT_DOUBLE_EQ(copy->soundRadius, 0.5);

    const std::u16string full(60, u'X');
    struct Case {
        const char* what;
        std::string payload;
        std::u16string tag;
        std::int32_t sound;
        bool stopped;
    };
    // A 100-byte block is larger than the 96 a crossing writes, so it is skipped and the old tag
    // stays, while the sound id is still taken. A full 96-byte block has 48 units and no
    // terminator, so 47 are kept. A block that runs past its record stops the loading before even
    // the sound id 7 is stored.
    const Case cases[] = {
        {"longer tag block skipped", Le32(4) + Le32(100) + Utf16Bytes(u"LONG", 100), u"old", 4, false},
        {"shorter tag block taken", Le32(5) + Le32(4) + Utf16Bytes(u"AB", 4), u"AB", 5, false},
        {"tag without NUL ends in one", Le32(6) + Le32(96) + Utf16Bytes(full, 96), full.substr(0, 47), 6, false},
        {"block past the record", Le32(7) + Le32(96) + "xy", u"old", 0, true},
    };
    for (const Case& k : cases) {
        CKZRStructureCrossingQJ* other = Make(crossingPart);
        // Starting from a tag of its own makes a kept tag distinguishable from an emptied one.
        other->SetGroupTag(u"old");
        EXPECT_TRUE(
            LoadBytes(*other, ChunkBytes(CKZRStructureCrossingQJ::kChunkSoundAndTag, k.payload), "crossing_case.bin")
                .empty())
            << k.what;
        EXPECT_EQ(other->GetGroupTag(), k.tag) << k.what;
        EXPECT_EQ(other->soundResourceId, k.sound) << k.what;
        EXPECT_EQ(other->IsChunkLoadStopped(), k.stopped) << k.what;
    }
}

TEST_F(CrossingTest, OlderCrossingRecordsTakeTheGroupNumberAsTagAndTheDefaultRadius)
{
    CKZRStructureCrossingQJ* c = Make(crossingPart);
    // Set away from the default, so the 400 expected at the end must have been put there by the
    // loader.
    c->soundRadius = 77.0;
    // The first record is unknown and must be passed over. The next ones give the name, the sound
    // id and a pair whose first number, 12, becomes the tag as text. The empty 0x20D02 record ends
    // the section, so the bytes after it must not be read as another record.
    const std::string stream = OldRecordBytes(0x20D99, "skip") + OldRecordBytes(0x20D03, Utf16Bytes(u"古い踏切", 96)) +
                               OldRecordBytes(0x20D04, Le32(31)) + OldRecordBytes(0x20D05, Le32(12) + Le32(99)) +
                               OldRecordBytes(0x20D02, "") + "rest";
    CDiskFile file;
    ASSERT_TRUE(OpenBytes(file, stream, "crossing_old.bin"));
    EXPECT_TRUE(c->LoadOldFormatCrossing(file));
    EXPECT_EQ(c->name, u"古い踏切");
    EXPECT_EQ(c->soundResourceId, 31);
    EXPECT_EQ(c->GetGroupTag(), u"12");
    EXPECT_DOUBLE_EQ(c->soundRadius, 400.0);

    // A record whose size runs past the file stops the reader.
    CDiskFile damaged;
    // The size says 4000 while only 4 payload bytes follow.
    ASSERT_TRUE(OpenBytes(damaged, Le32(0x20D05) + Le32(4000) + Le32(1), "crossing_old_damaged.bin"));
    EXPECT_FALSE(c->LoadOldFormatCrossing(damaged));
}

TEST_F(CrossingTest, PanelEditsAreOneUndoGroupPerCommit)
{
    CKZRStructureCrossingQJ* c = Make(crossingPart);
    c->soundResourceId = 3;
    PanelUnderTest panel(*c);
    ASSERT_TRUE(panel.Open());
    EXPECT_TRUE(panel.Shows("ユーザー定義警報音")) << panel.ui.DrawnText();
    // The running count of undo groups; the checks below raise it before comparing wherever an
    // edit should add one.
    std::size_t expected = doc.groups.size();

    // Typing a tag is one group at Enter, however many keys it took; the
    // field keeps 47 units.
    panel.TypeInto("踏切グループTAG", "GATE-1");
    EXPECT_EQ(c->GetGroupTag(), u"GATE-1");
    EXPECT_EQ(doc.groups.size(), ++expected);
    const std::string longTag(60, 'z');
    // A tag has 48 units with the terminator, so 47 of the 60 typed characters remain.
    panel.TypeInto("踏切グループTAG", longTag.c_str());
    EXPECT_EQ(c->GetGroupTag(), std::u16string(47, u'z'));
    EXPECT_EQ(doc.groups.size(), ++expected);

    struct Case {
        const char* typed;
        double stored;
    };
    // Typed radii are held between 1 and 10000 mm: 0.5 is raised, 20000 is lowered and 250.25
    // passes unchanged. Files have no such limit, as the save test shows.
    const Case cases[] = {{"0.5", 1.0}, {"20000", 10000.0}, {"250.25", 250.25}};
    for (const Case& k : cases) {
        panel.TypeInto("サウンド半径(mm)", k.typed);
        EXPECT_DOUBLE_EQ(c->soundRadius, k.stored) << k.typed;
        EXPECT_EQ(doc.groups.size(), ++expected) << k.typed;
    }

    // The sound id records no undo step.
    panel.TypeInto("音源リソースID", "42");
    EXPECT_EQ(c->soundResourceId, 42);
    EXPECT_EQ(doc.groups.size(), expected);

    // Undo brings back tag, sound and radius together.
    doc.Undo();
    EXPECT_DOUBLE_EQ(c->soundRadius, 10000.0);
    EXPECT_EQ(c->soundResourceId, 3);
    // Three more steps undo the radii 10000 and 1, then the long tag, which leaves the first tag
    // and the default radius of 400.
    for (int i = 0; i < 3; ++i)
        doc.Undo();
    EXPECT_EQ(c->GetGroupTag(), u"GATE-1");
    EXPECT_DOUBLE_EQ(c->soundRadius, 400.0);
    doc.Undo();
    EXPECT_EQ(c->GetGroupTag(), u"");

    UndoRecord wrong;
    wrong.kind = kUndoKindObject;
    wrong.typeKey = KZRDataUndoInfo_POINTQJ_PARAM::kUndoType;
    // Eight bytes short of the real record, with the right kind and key, so that only the size can
    // cause the refusal.
    wrong.payload.resize(sizeof(KZRDataUndoInfo_POINTQJ_PARAM) - 8);
    EXPECT_FALSE(c->ApplyUndo(wrong));
}

TEST_F(CrossingTest, GroupClosesOnTheFirstRequestAndOpensWhenTheLastIsGone)
{
    CKZRStructureCrossingQJ* a1 = Make(crossingPart);
    CKZRStructureCrossingQJ* a2 = Make(crossingPart);
    CKZRStructureCrossingQJ* lower = Make(crossingPart);
    a1->SetGroupTag(u"A");
    a2->SetGroupTag(u"A");
    lower->SetGroupTag(u"a");
    // Ties the registry to this document; without it the requests below would have no document to
    // call.
    CrossingGroupRegistry::Reset(&doc);

    // The registry counts requests for each tag. The first raises A from 0 to 1 and closes the
    // group; the second makes it 2 and must not call the document again.
    CrossingGroupRegistry::Up(u"A");
    CrossingGroupRegistry::Up(u"A");
    EXPECT_EQ(a1->status, 2);
    EXPECT_EQ(a2->status, 2);
    EXPECT_EQ(lower->status, 0); // tags compare exactly
    EXPECT_EQ(doc.calls.size(), 1u);
    // The count goes from 2 to 1, so one request is still open and the group stays closed.
    CrossingGroupRegistry::Down(u"A");
    EXPECT_EQ(a1->status, 2);
    EXPECT_EQ(doc.calls.size(), 1u);
    CrossingGroupRegistry::Down(u"A");
    // Opening sets status 1, not the 0 that a new crossing starts with.
    EXPECT_EQ(a1->status, 1);
    EXPECT_EQ(a2->status, 1);
    EXPECT_EQ(CrossingGroupRegistry::GetCount(u"A"), 0);

    // A release nobody asked for leaves the count at 0 and calls nothing;
    // the next request still closes the group.
    const std::size_t calls = doc.calls.size();
    CrossingGroupRegistry::Down(u"A");
    CrossingGroupRegistry::Down(u"never raised");
    EXPECT_EQ(CrossingGroupRegistry::GetCount(u"A"), 0);
    EXPECT_EQ(CrossingGroupRegistry::GetCount(u"never raised"), 0);
    EXPECT_EQ(doc.calls.size(), calls);
    // If the extra release had taken the count to -1, this request would only bring it back to 0
    // and the group would stay open.
    CrossingGroupRegistry::Up(u"A");
    EXPECT_EQ(a1->status, 2);

    // A tag longer than a crossing holds counts as one group.
    const std::u16string longTag(60, u'L');
    // At 60 characters the tag is longer than the 47 a crossing keeps. Both requests must land on
    // the same entry, and looking it up with the full text must find it.
    CrossingGroupRegistry::Up(longTag);
    CrossingGroupRegistry::Up(longTag);
    EXPECT_EQ(CrossingGroupRegistry::GetCount(longTag), 2);

    // After the viewer's end the registry drives no document.
    CrossingGroupRegistry::Clear();
    EXPECT_EQ(CrossingGroupRegistry::GetCount(u"A"), 0);
    const std::size_t before = doc.calls.size();
    // The tag of the crossing still at status 0 is used here, so a request that reached the
    // document would show in both the call count and its status.
    CrossingGroupRegistry::Up(u"a");
    EXPECT_EQ(doc.calls.size(), before);
    EXPECT_EQ(lower->status, 0);
}

} // namespace
