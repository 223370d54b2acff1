/*
 * Exercises undo through a whole document: text fields, settings blocks, and objects in the tree.
 * Most tests open a group, let a snapshot or deletion record the old state, change something,
 * close the group and read the document back after a single undo. Snapshots of fields must be
 * pushed before the field is changed, because they hold the value of that moment. Two tests go
 * round the history: one hands hand-made records straight to the document, the other only compares
 * type keys.
 */
#include "layout/document/undo/document_undo.h"

#include <gtest/gtest.h>

#include "layout/document/core/document.h"
#include "layout/document/core/test_objects.h"

namespace {

using kzr_test::AddInTree;

class DocumentUndoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parts.InstallIn(document);
        document.NewLayout();
    }
    // Tests keep the id and look the object up again, since a pointer taken before a deletion or
    // an undo may no longer point to a live object.
    CKZRData* Find(std::int32_t id) { return document.GetObjectList()->FindById(static_cast<std::uint32_t>(id)); }

    // Members are destroyed in reverse order, so the parts outlive the document they are installed
    // in.
    kzr_test::TestParts parts;
    CKZRDocument document;
};

TEST_F(DocumentUndoTest, LongTextsComeBackCutToTheirFieldOnCharacterBoundaries)
{
    struct Case {
        std::u16string title;
        std::u16string expected;
    };
    const std::u16string a300(300, u'a');
    // The pair takes units 258 and 259 counted from 0, so a cut after 259 units would keep only
    // its first half. The expected text therefore drops to 258 units.
    std::u16string pairAtCut(258, u'b');
    pairAtCut += u"\U0001F600tail"; // the pair would straddle the 259-unit cut
    const Case cases[] = {
        {a300, std::u16string(259, u'a')},
        {pairAtCut, std::u16string(258, u'b')},
        {u"short", u"short"},
    };
    for (const Case& c : cases) {
        document.StoreTitle(c.title.c_str());
        document.Undo().BeginGroup(8);
        // Takes the long title into the record, so it has to run before the new title is stored.
        document.PushUndoTitle();
        document.StoreTitle(u"new");
        document.Undo().EndGroup();
        document.Undo().Undo();
        EXPECT_EQ(document.GetTitle(), c.expected);
    }

    // 520 bytes of UTF-8 hold 173 three-byte characters and leave 1 byte over.
    std::string author;
    // 200 characters of three bytes make 600 bytes, well past the 520 of the field; 173 of them
    // fill 519.
    for (int i = 0; i < 200; ++i)
        author += "作";
    document.StoreAuthor(author.c_str());
    document.Undo().BeginGroup(13);
    document.PushUndoAuthor();
    document.StoreAuthor("x");
    document.Undo().EndGroup();
    document.Undo().Undo();
    EXPECT_EQ(document.GetAuthor(), author.substr(0, 173 * 3));
}

TEST_F(DocumentUndoTest, SettingsBlocksAreRestoredWhole)
{
    DocumentStartSettings& start = document.StartSettings();
    const DocumentStartSettings before = start;
    const DocumentPlanColours coloursBefore = document.PlanColours();
    // Five blocks go into one group, and their pushes come before the first edit, so one undo has
    // to bring them back together.
    document.Undo().BeginGroup(11);
    document.PushUndoStartSettings();
    document.PushUndoFocus();
    document.PushUndoSsao();
    document.PushUndoGamma();
    document.PushUndoPlanColours();
    start.lowerLand = true;
    start.startTrain = 5;
    start.showSystemCamera = true;
    start.startAtSetCoordinates = true;
    start.cameraFrom[1] = 1;
    start.cameraAt[0] = 2;
    start.fieldOfView = 60;
    start.startAts = 9;
    start.startAtsReversed = true;
    document.Focus()[4] = 0.25f;
    document.StoreSsao(0.1f);
    document.StoreGamma(2.0f);
    // The exposure has no push of its own, yet it is expected back at 1.0 with the rest.
    document.StoreExposure(0.5f);
    document.PlanColours().heightMax = 500;
    document.PlanColours().colourSelected = false;
    document.Undo().EndGroup();

    document.Undo().Undo();
    // Comparing the bytes of the whole struct also catches members that the single checks below do
    // not name.
    EXPECT_EQ(std::memcmp(&start, &before, sizeof start), 0);
    EXPECT_EQ(start.startTrain, 0);
    EXPECT_EQ(start.fieldOfView, 45.0);
    EXPECT_FLOAT_EQ(document.Focus()[4], 1.0f);
    EXPECT_FLOAT_EQ(document.GetSsao(), 0.6f);
    EXPECT_FLOAT_EQ(document.GetGamma(), 1.0f);
    EXPECT_FLOAT_EQ(document.GetExposure(), 1.0f);
    EXPECT_EQ(document.PlanColours().heightMax, coloursBefore.heightMax);
    EXPECT_TRUE(document.PlanColours().colourSelected);
}

TEST_F(DocumentUndoTest, RecordsOfTheWrongLengthOrKeyAreIgnored)
{
    UndoRecord record;
    record.kind = kUndoKindDocument;
    record.typeKey = KZRDocUndoInfo_SSAO::kUndoType;
    record.payload.assign(8, 0); // SSAO holds 4 bytes
    // 0.3 differs both from the starting 0.6 and from the zero in the payloads, so a record
    // applied by mistake would show.
    document.StoreSsao(0.3f);
    EXPECT_FALSE(document.ApplyUndo(record));
    // The payload now gets the right length for SSAO, which leaves the unknown key as the only
    // reason to refuse.
    record.typeKey = 0x0002FFFF;
    record.payload.assign(4, 0);
    EXPECT_FALSE(document.ApplyUndo(record));
    EXPECT_FLOAT_EQ(document.GetSsao(), 0.3f);
    record.kind = 6; // nobody applies kind 6
    EXPECT_FALSE(document.ApplyUndo(record));
}

TEST_F(DocumentUndoTest, UndoingACreationDeletesTheObject)
{
    CTreeContent* layer = document.Tree().GetFirstRoot();
    document.Undo().BeginGroup(10);
    // Nothing is pushed here by hand: adding an object while a group is open records its creation.
    CKZRData* made = AddInTree(document, layer, parts.Part(700));
    document.Undo().EndGroup();
    // Read before the undo, which deletes the object behind this pointer.
    const std::int32_t id = made->GetObjectId();
    document.Undo().Undo();
    EXPECT_EQ(Find(id), nullptr);
    EXPECT_EQ(document.Tree().FindNode(id), nullptr);
}

TEST_F(DocumentUndoTest, UndoingADeletionBringsTheObjectBackWithItsIdPartAndState)
{
    CKZRData* object = AddInTree(document, document.Tree().GetFirstRoot(), parts.Part(700));
    // Moved before the group opens, so the position can come back only from what the deletion
    // recorded.
    object->MoveTo(Vec3d{12, 0, 34}, 0, false, false);
    const std::int32_t id = object->GetObjectId();
    document.Undo().BeginGroup(3);
    document.DeleteObject(object);
    document.Undo().EndGroup();
    ASSERT_EQ(Find(id), nullptr);

    document.Undo().Undo();
    CKZRData* back = Find(id);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetPartId(), 700);
    EXPECT_EQ(back->position.x, 12.0);
    EXPECT_EQ(back->position.z, 34.0);
}

TEST_F(DocumentUndoTest, UndoingTheDeletionOfAnObjectWhosePartIsGoneMakesNoGroupObject)
{
    CKZRData* object = AddInTree(document, document.Tree().GetFirstRoot(), parts.Part(701));
    // The object stays in the layout while its part goes, so the deletion records a part id that
    // can't be found at undo.
    parts.Uninstall(701);
    // Empties the history, so that IsEmpty at the end shows the group was used up although it
    // restored nothing.
    document.Undo().Clear();
    const std::int32_t id = object->GetObjectId();
    const std::size_t count = document.GetObjectList()->GetCount();
    document.Undo().BeginGroup(3);
    document.DeleteObject(object);
    document.Undo().EndGroup();
    document.Undo().Undo();
    EXPECT_EQ(Find(id), nullptr);
    EXPECT_EQ(document.GetObjectList()->GetCount(), count - 1);
    EXPECT_TRUE(document.Undo().IsEmpty());
}

TEST_F(DocumentUndoTest, DeletedGroupObjectComesBackWithoutPart)
{
    // An object made with a null part is a group object. Having no part is its normal state,
    // unlike the missing part in the test above, so it must come back.
    CKZRData* group = AddInTree(document, document.Tree().GetFirstRoot(), nullptr);
    const std::int32_t id = group->GetObjectId();
    document.Undo().BeginGroup(3);
    document.DeleteObject(group);
    document.Undo().EndGroup();
    document.Undo().Undo();
    ASSERT_NE(Find(id), nullptr);
    EXPECT_FALSE(Find(id)->HasPart());
}

TEST_F(DocumentUndoTest, TypeKeysAreDistinctAndOwnedByTheirKind)
{
    const UndoTypeKey documentKeys[] = {
        KZRDocUndoInfo_NAME::kUndoType,          KZRDocUndoInfo_COPYRIGHT::kUndoType,
        KZRDocUndoInfo_GUIDE::kUndoType,         KZRDocUndoInfo_Focus::kUndoType,
        KZRDocUndoInfo_SSAO::kUndoType,          KZRDocUndoInfo_GUMMA::kUndoType,
        KZRDocUndoInfo_D2DCOLOR::kUndoType,      KZRDocUndoInfo_VIEWINIT::kUndoType,
        KZRDocUndoInfo_OBJRESUMELINK::kUndoType, KZRDataUndoInfo_OBJCREATE::kUndoType,
        KZRDataUndoInfo_OBJDelete::kUndoType,    KZRDataUndoInfo_LABELCREATE::kUndoType,
        KZRDataUndoInfo_LabelDelete::kUndoType,  KZRDataUndoInfo_KASENCREATE::kUndoType,
        KZRDataUndoInfo_KasenDelete::kUndoType,
    };
    std::set<UndoTypeKey> seen;
    for (UndoTypeKey key : documentKeys) {
        // The upper 16 bits of a key name the kind that applies it, as in 0x0002FFFF, whose upper
        // half is 2. Creations and deletions of objects, labels and wires belong to the document's
        // kind too.
        EXPECT_EQ(key >> 16, static_cast<UndoTypeKey>(kUndoKindDocument));
        // insert reports false in second when the key is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(seen.insert(key).second) << key;
    }
    EXPECT_EQ(KZRSKYDOMEUndoInfo_SOUND::kUndoType >> 16, static_cast<UndoTypeKey>(kUndoKindSky));
}

} // namespace
