// Labels: text and short name, hit tests, the rubber band and its undo,
// dragging, deletion and undo, printing colours, and the label's chunks and
// older records.
#include "layout/document/label.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/io/disk_file.h"
#include "core/text/xml_writer.h"
#include "layout/document/document.h"
#include "layout/document/kasen.h"
#include "layout/document/layout_file.h"
#include "layout/objects/base/plan_view.h"
#include "platform/paint/bitmap.h"
#include "support/chunk_bytes.h"
#include "support/file_bytes.h"
#include "support/manual_clock.h"

namespace {

using kzr_test::ChunkBytes;
using kzr_test::Le32;
using kzr_test::LeDouble;
using kzr_test::LeFloat;
using kzr_test::ReadFileBytes;
using kzr_test::TestFile;
using kzr_test::ToU16;
using kzr_test::WriteFileBytes;

// Gives each test its own new layout and a clock that moves when the test moves it, so times can
// be compared exactly. Labels are made through the document, which puts them in its lookups,
// selection and undo history.
class LabelTest : public ::testing::Test {
protected:
    // The clock counts milliseconds while label times are whole seconds, so 1700000000000 here
    // appears as 1700000000 in the expectations.
    LabelTest() : clock(1700000000000) { document.NewLayout(); }

    // Makes a label at height 0 with its text box reaching from the anchor to (x + width, z +
    // height). Creating a label records an undo group, so tests that count groups read the count
    // after their calls to this helper. The default zero extent leaves the reach around the anchor
    // as the target for hits.
    CLabel* Label(double x, double z, float width = 0.0f, float height = 0.0f)
    {
        CLabel* label = document.CreateLabel();
        label->SetPosition(x, 0.0, z);
        label->SetTextExtent(width, height);
        return label;
    }

    // Members are built in declaration order and destroyed in reverse, so the manual clock is in
    // place before the document exists and outlasts it. Keep it first.
    kzr_test::ManualClock clock;
    CKZRDocument document;
};

// [SECTION] Text

TEST_F(LabelTest, NewLabelHasTheDefaultTextWhiteColourAndTheClockTimes)
{
    CLabel* label = document.CreateLabel();
    EXPECT_EQ(label->GetText(), u"ラベルテキストを\n設定してください。");
    EXPECT_EQ(label->GetCreatedTime(), 1700000000);
    EXPECT_EQ(label->GetModifiedTime(), 1700000000);
    EXPECT_EQ(label->GetColour()[0], 1.0f);
    EXPECT_EQ(label->GetColour()[3], 1.0f);
    // Creation is itself undoable and is recorded as a group of kind 3.
    EXPECT_EQ(document.Undo().GetNewestGroup()->kind, 3);
}

// The limit counts UTF-16 units, while the result is UTF-8. In the fourth case ten letters plus a
// surrogate pair make exactly twelve units, so the emoji stays as four bytes; with eleven letters
// the pair would take units 12 and 13 and is dropped whole, since half a pair has no valid UTF-8
// form.
TEST_F(LabelTest, ShortNameHoldsWholeCharactersOfTheFirstTwelveUnits)
{
    struct Case {
        const char16_t* text;
        const char* shortName;
    } cases[] = {
        {u"abcdefghijklmnopqrst", "abcdefghijkl"},
        // Twelve kanji are 36 bytes of UTF-8: all kept whole.
        {u"一二三四五六七八九十百千万", "一二三四五六七八九十百千"},
        // The twelfth unit starts a surrogate pair: the pair is left out.
        {u"abcdefghijk\U0001F600z", "abcdefghijk"},
        {u"abcdefghij\U0001F600z", "abcdefghij\xF0\x9F\x98\x80"},
        {u"", ""},
    };
    CLabel* label = document.CreateLabel();
    for (const Case& c : cases) {
        label->SetText(c.text);
        EXPECT_EQ(label->GetShortName(), c.shortName);
    }
    // A null pointer is accepted and leaves the label without text.
    label->SetText(nullptr);
    EXPECT_FALSE(label->HasText());
}

TEST_F(LabelTest, SetTextMovesTheModifiedTime)
{
    CLabel* label = document.CreateLabel();
    // 5000 ms are five whole seconds, so the modified time goes to 1700000005 while the created
    // time must stay put.
    clock.AdvanceMs(5000);
    label->SetText(u"x");
    EXPECT_EQ(label->GetCreatedTime(), 1700000000);
    EXPECT_EQ(label->GetModifiedTime(), 1700000005);
}

// [SECTION] Hit tests

TEST_F(LabelTest, HitTestReachesSixteenUnitsAroundTheAnchorOrTheTextBox)
{
    // With no text extent the target is a square, not a circle: (116, 216) is 16 away on both
    // axes, about 22.6 in a straight line, and still hits. At 116.5 one axis is over the limit and
    // the test fails.
    CLabel* label = Label(100, 200);
    struct Case {
        double x, z;
        bool hit;
    } cases[] = {
        {116, 216, true}, {116.5, 200, false}, {84, 184, true}, {90, 200, true}, {80, 200, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(label->HitTestPoint(c.x, c.z), c.hit) << c.x << ", " << c.z;
    // The box now runs from (100, 200) to (150, 230). The sixteen units belong to the anchor and
    // aren't added around the box, so x = 150.5 already misses.
    label->SetTextExtent(50, 30);
    EXPECT_TRUE(label->HitTestPoint(150, 230)) << "the text box's far corner, edges included";
    EXPECT_FALSE(label->HitTestPoint(150.5, 230));
    EXPECT_EQ(document.FindLabelAt(140, 225), label);
    EXPECT_EQ(document.FindLabelAt(300, 300), nullptr);
}

// The text is drawn at a fixed size in view pixels: its box in the plan is
// the drawn size over the zoom, so a click anywhere on the text picks the
// label whatever the zoom.
TEST_F(LabelTest, TextBoxIsTheDrawnTextAtEveryZoom)
{
    // Stands in for the real font and reports one fixed drawn size whatever the text. That makes
    // zoom the one thing that changes the label's box between cases.
    class FixedText : public CPlanTextRenderer {
    public:
        void SetColour(const float*) override {}
        void GetColour(float rgba[4]) const override { std::fill(rgba, rgba + 4, 1.0f); }
        void DrawText(float, float, float, const std::u16string&) override {}
        void GetLastTextExtent(float& width, float& height) const override
        {
            width = 120.0f; // view pixels
            height = 30.0f;
        }
    } font;
    CLabel* label = Label(100, 200);
    label->SetText(u"駅前広場");
    // Dividing 120 by 30 pixels by the zoom gives boxes of 480 by 120, 240 by 60 and 60 by 15 plan
    // units. Each point lies just inside its box, and the first two would miss a box that kept the
    // pixel size.
    struct Case {
        float zoom;
        double x, z; // a point on the drawn text, in the plan
    } cases[] = {{0.25f, 100 + 400, 200 + 100}, {0.5f, 100 + 200, 200 + 50}, {2.0f, 100 + 50, 200 + 12}};
    for (const Case& c : cases) {
        PlanDrawContext view;
        view.font = &font;
        view.zoom = c.zoom;
        // Drawing is what updates the box used by hit tests, so it has to come before the lookups
        // at each zoom. The miss below is 17 units past the far corner, which also keeps it clear
        // of the sixteen-unit reach around the anchor.
        label->DrawText(view);
        EXPECT_EQ(document.FindLabelAt(c.x, c.z), label) << c.zoom;
        // Just beyond the text's far corner there is nothing.
        EXPECT_EQ(document.FindLabelAt(100 + 120.0 / c.zoom + 17, 200 + 30.0 / c.zoom + 17), nullptr) << c.zoom;
    }
}

TEST_F(LabelTest, BandCoversALabelByACornerOfItsTextBoxStrictlyInside)
{
    // The corners are (100, 200), (150, 200), (100, 230) and (150, 230). A band has to hold at
    // least one of them strictly between its edges; overlapping the box is not enough.
    CLabel* label = Label(100, 200, 50, 30);
    // Only the right edge's upper corner (150, 200) lies inside.
    EXPECT_TRUE(label->CoveredByRect(140, 190, 160, 199.5 + 1));
    // Only the far corner (150, 230).
    EXPECT_TRUE(label->CoveredByRect(149, 229, 400, 400));
    // The rectangle's edge runs exactly through the far corner.
    EXPECT_FALSE(label->CoveredByRect(150, 229, 400, 400));
    EXPECT_FALSE(label->CoveredByRect(110, 210, 140, 220)) << "inside the box but over no corner";
}

// [SECTION] Selection and the rubber band

TEST_F(LabelTest, BandAndOneUndoGiveEveryLabelItsSelectionBack)
{
    // The bands used below reach x = 200 and then shrink to x = 50, so a's box is covered
    // throughout, b's in the first preview alone, and c's at no time.
    CLabel* a = Label(10, 10, 20, 10);
    CLabel* b = Label(100, 10, 20, 10);
    CLabel* c = Label(500, 500, 20, 10);
    c->SetSelected(true);
    // Without ctrl the band selects what it covers and clears the rest; with ctrl it deselects
    // what it covers and leaves the rest alone.
    for (bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl ? "deselect band" : "select band");
        // Label a starts in the state opposite to the one the band should give it, so a band that
        // did nothing would fail in both modes.
        a->SetSelected(ctrl);
        b->SetSelected(false);
        const std::size_t groups = document.Undo().GetGroupCount();
        // The tool: one group around the band's start, previews and commit.
        document.Undo().BeginGroup(22);
        document.ResetLabelRubberBand(!ctrl);
        // The wide preview covers both a and b. When the band shrinks, b has to return to its
        // state from before the band, so a preview can't simply add to what the last one did.
        document.RectSelectLabelsPreview(0, 0, 200, 100, !ctrl);
        document.RectSelectLabelsPreview(0, 0, 50, 100, !ctrl); // b left again
        document.RectSelectLabelsCommit(0, 0, 50, 100, !ctrl);
        document.Undo().EndGroup();
        // The reset, both previews and the commit all fall within the group opened above, which is
        // why a single undo can reverse the whole gesture.
        EXPECT_EQ(document.Undo().GetGroupCount(), groups + 1);
        EXPECT_EQ(a->IsSelected(), !ctrl) << "the band's mode holds after the release";
        EXPECT_FALSE(b->IsSelected());
        EXPECT_EQ(c->IsSelected(), ctrl) << "a plain band starts from nothing selected";
        // The undo also selects c again, which the second pass relies on: there c must begin
        // selected to show that a ctrl band leaves it alone.
        document.Undo().Undo();
        EXPECT_EQ(a->IsSelected(), ctrl);
        EXPECT_FALSE(b->IsSelected());
        EXPECT_TRUE(c->IsSelected());
    }
}

TEST_F(LabelTest, SelectionEditsAreOneGroupEachAndCollectChainsTheSelected)
{
    CLabel* a = Label(0, 0);
    CLabel* b = Label(100, 0);
    const std::size_t groups = document.Undo().GetGroupCount();
    // Selecting a twice adds one group, because a call that changes nothing records nothing. With
    // b's selection that makes two new groups.
    document.SetLabelSelected(a, true);
    document.SetLabelSelected(a, true);
    document.SetLabelSelected(b, true);
    EXPECT_EQ(document.Undo().GetGroupCount(), groups + 2);
    EXPECT_EQ(document.Undo().GetNewestGroup()->kind, 5);
    // Collecting returns the count and links the selected labels through their nextSelected
    // fields. The label created last heads the chain, so b comes before a.
    CLabel* chain = nullptr;
    EXPECT_EQ(document.CollectSelectedLabels(&chain), 2);
    EXPECT_EQ(chain, b);
    EXPECT_EQ(chain->nextSelected, a);
    document.DeselectAllLabels();
    EXPECT_EQ(document.CollectSelectedLabels(&chain), 0);
}

// [SECTION] Moving

TEST_F(LabelTest, QuarterTurnDragOfTwoLabelsIsOneKindSixGroupThatUndoRestores)
{
    CLabel* a = Label(0, 0);
    CLabel* b = Label(100, 0);
    a->SetAngle(350.0f);
    a->SetSelected(true);
    b->SetSelected(true);
    const std::size_t groups = document.Undo().GetGroupCount();
    // Previewed in steps; the pivot given is used: two labels move.
    const Vec3d pivot{50, 0, 0};
    // Each preview gives the total turn since the drag began, not a step: 45, then 90, then a
    // commit of 90 must end at 90 degrees. Previews leave the stored position alone and record no
    // undo group.
    document.MoveSelectedLabels(Vec3d{}, 45.0f, &pivot);
    EXPECT_TRUE(a->IsDragging());
    EXPECT_EQ(a->GetPosition().x, 0) << "a preview leaves the label";
    document.MoveSelectedLabels(Vec3d{}, 90.0f, &pivot);
    EXPECT_EQ(document.Undo().GetGroupCount(), groups);
    document.MoveSelectedLabelsCommit(Vec3d{}, 90.0f, &pivot);
    ASSERT_EQ(document.Undo().GetGroupCount(), groups + 1);
    EXPECT_EQ(document.Undo().GetNewestGroup()->kind, 6);
    EXPECT_FALSE(a->IsDragging());
    // Relative to the pivot, a is at (-50, 0), and a quarter turn takes it to (0, -50), which is
    // (50, -50) in the plan. Label b goes from (50, 0) to (0, 50), ending at (50, 50).
    EXPECT_NEAR(a->GetPosition().x, 50, 1e-4);
    EXPECT_NEAR(a->GetPosition().z, -50, 1e-4);
    EXPECT_NEAR(b->GetPosition().z, 50, 1e-4);
    EXPECT_FLOAT_EQ(a->GetAngle(), 80.0f) << "350 + 90 stays below 360";
    EXPECT_FLOAT_EQ(b->GetAngle(), 90.0f);
    document.Undo().Undo();
    EXPECT_EQ(a->GetPosition().x, 0);
    EXPECT_EQ(a->GetPosition().z, 0);
    EXPECT_EQ(b->GetPosition().x, 100);
    EXPECT_FLOAT_EQ(a->GetAngle(), 350.0f);
    EXPECT_FLOAT_EQ(b->GetAngle(), 0.0f);
}

TEST_F(LabelTest, MovesWithNothingSelectedOpenNoGroupAndASingleLabelKeepsItsAnchor)
{
    CLabel* label = Label(10, 20);
    const std::size_t groups = document.Undo().GetGroupCount();
    // With nothing selected, a commit adds no empty group that the user would have to undo for no
    // effect.
    document.MoveSelectedLabelsCommit(Vec3d{5, 0, 5}, 0.0f, nullptr);
    EXPECT_EQ(document.Undo().GetGroupCount(), groups);
    label->SetSelected(true);
    // A pivot this far off would throw the label across the plan if it were used. For a single
    // selected label it is ignored: the label turns in place and moves by the offset alone, from
    // (10, 20) to (15, 25).
    const Vec3d pivot{1000, 0, 1000};
    document.MoveSelectedLabels(Vec3d{5, 0, 5}, 90.0f, &pivot);
    document.MoveSelectedLabelsCommit(Vec3d{5, 0, 5}, 90.0f, &pivot);
    EXPECT_DOUBLE_EQ(label->GetPosition().x, 15);
    EXPECT_DOUBLE_EQ(label->GetPosition().z, 25);
    EXPECT_FLOAT_EQ(label->GetAngle(), 90.0f);
}

// Angles stay from 0 up to but not including 360. So 350 + 20 gives 10, 10 - 20 gives 350, and an
// exact full turn gives 0. The -720 case needs more than one turn added back, so a single
// correction by 360 would not do.
TEST_F(LabelTest, MoveByKeepsTheAngleInItsRange)
{
    CLabel* label = Label(0, 0);
    struct Case {
        float start, turn, end;
    } cases[] = {{350, 20, 10}, {10, -20, 350}, {0, 360, 0}, {180, 180, 0}, {0, -720, 0}};
    for (const Case& c : cases) {
        label->SetAngle(c.start);
        label->MoveBy(Vec3d{}, c.turn, nullptr);
        EXPECT_FLOAT_EQ(label->GetAngle(), c.end) << c.start << " + " << c.turn;
    }
}

// [SECTION] Deletion and undo

TEST_F(LabelTest, DeletingTwoLabelsAndUndoingBringsBackTextPlaceColourAndSelection)
{
    CLabel* keep = Label(1, 1);
    CLabel* a = Label(10, 20);
    CLabel* b = Label(30, 40);
    a->SetText(u"駅前\U0001F689");
    const float red[4] = {1, 0, 0, 0.5f};
    b->SetColour(red);
    b->SetAngle(45.0f);
    a->SetSelected(true);
    b->SetSelected(true);
    const std::int64_t modified = a->GetModifiedTime();
    const std::int32_t idA = a->GetId(), idB = b->GetId();
    // Moving the clock a minute on lets the test tell a restored modified time from one stamped
    // anew by the deletion or the undo.
    clock.AdvanceMs(60000);

    document.DeleteSelectedLabels();
    EXPECT_EQ(document.GetLabelCount(), 1);
    EXPECT_EQ(document.Undo().GetNewestGroup()->kind, 4);
    document.Undo().Undo();

    ASSERT_EQ(document.GetLabelCount(), 3);
    // Undo brings labels back under their old ids, so they are looked up again by id instead of
    // through the pointers taken before the deletion.
    CLabel* backA = document.FindLabelById(idA);
    CLabel* backB = document.FindLabelById(idB);
    ASSERT_TRUE(backA && backB);
    EXPECT_EQ(backA->GetText(), u"駅前\U0001F689");
    EXPECT_EQ(backA->GetModifiedTime(), modified) << "the recorded time stays, not the undo's";
    EXPECT_EQ(backA->GetPosition().z, 20);
    EXPECT_EQ(backB->GetColour()[3], 0.5f);
    EXPECT_FLOAT_EQ(backB->GetAngle(), 45.0f);
    EXPECT_TRUE(backA->IsSelected() && backB->IsSelected());
    EXPECT_FALSE(keep->IsSelected());

    // This deletion ignores the selection: keep is unselected and goes too. It is again one group,
    // so one undo returns all three labels.
    document.DeleteAllLabelsUndoable();
    EXPECT_EQ(document.GetLabelCount(), 0);
    document.Undo().Undo();
    EXPECT_EQ(document.GetLabelCount(), 3);
}

// ApplyUndo has to check a record's type key and payload size before it changes the label. Each
// refusal returns false, and the position read at the end shows that nothing was partly applied.
TEST_F(LabelTest, UndoRecordsOfTheWrongSizeOrKindAreRefused)
{
    CLabel* label = Label(5, 5);
    UndoRecord record;
    record.kind = kUndoKindLabel;
    record.typeKey = LabelUndoInfo_PARAM::kUndoType;
    record.payload.resize(60);
    EXPECT_FALSE(label->ApplyUndo(record));
    record.typeKey = LabelUndoInfo_Select::kUndoType;
    record.payload = {1, 1};
    EXPECT_FALSE(label->ApplyUndo(record));
    record.typeKey = 0x00089999;
    record.payload = {1};
    EXPECT_FALSE(label->ApplyUndo(record));
    EXPECT_EQ(label->GetPosition().x, 5);
}

// [SECTION] Panels

// [SECTION] Printing

TEST_F(LabelTest, NearlyWhiteLabelsPrintInvertedOthersInTheirColour)
{
    // The inverted colour is 255 minus each channel, so white prints black and (249, 255, 255)
    // gives 0x060000. (250, 250, 240) doesn't count as nearly white and keeps its colour. The
    // label's alpha of 0.25 plays no part: the result is opaque in every case.
    CLabel* label = Label(0, 0);
    struct Case {
        float r, g, b;
        std::uint32_t argb;
    } cases[] = {
        {1, 1, 1, 0xFF000000u},
        {250 / 255.0f, 250 / 255.0f, 240 / 255.0f, 0xFFFAFAF0u},
        {249 / 255.0f, 1, 1, 0xFF060000u},
        {1, 0, 0, 0xFFFF0000u},
    };
    for (const Case& c : cases) {
        const float rgba[4] = {c.r, c.g, c.b, 0.25f};
        label->SetColour(rgba);
        EXPECT_EQ(label->PrintArgb(), c.argb);
    }
}

TEST_F(LabelTest, SvgAndPrintCarryTheWireAndTheLabel)
{
    // SVG coordinates are plan units times 1000, with plan z as the SVG y and the height of 5 left
    // out, so the end (10, 5, 20) becomes 10000, 20000.
    const Vec3d ends[2] = {{10, 5, 20}, {110, 5, 20}};
    document.CreateKasen(ends, nullptr, 0, nullptr, 0);
    CLabel* label = Label(30, 60);
    label->SetText(u"駅<前>");
    label->SetAngle(90.0f);
    const auto path = TestFile("plan.svg");
    CXmlWriter writer;
    ASSERT_TRUE(writer.OpenSvg(ToU16(path), 400.0f, 400.0f, SvgViewBox{0, 0, 400000, 400000}, 1.0f));
    EXPECT_TRUE(document.GetFirstKasen()->WriteSvg(writer));
    EXPECT_TRUE(label->WriteSvg(writer));
    // The SVG has to be closed before its file is read back for the checks.
    ASSERT_TRUE(writer.CloseSvg());
    const std::string svg = ReadFileBytes(path);
    EXPECT_NE(svg.find("<line x1='10000' y1='20000' x2='110000' y2='20000' stroke-width='3' stroke='deepskyblue'/>"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("x='30000' y='60000'"), std::string::npos) << svg;
    EXPECT_NE(svg.find("駅&lt;前&gt;"), std::string::npos) << svg;

    // Printed on white: the wire in cyan from end to end at the pen width.
    // (The label's text goes through the painter's fonts, which need the
    // GUI; its colour is checked above.)
    platform::Bitmap page(200, 200);
    platform::Graphics graphics(page);
    graphics.Clear(0xFFFFFFFFu);
    // With scale 1 and an x origin of 5, the wire from x = 10 to 110 covers page x from 5 to 105,
    // which is why pixel 110 stays white. The pen of 3 centred on row 20 also covers row 19.
    PrintContext print;
    print.scale = 1.0f;
    print.penWidth = 3.0f;
    print.originX = 5.0;
    document.GetFirstKasen()->DrawPrint(&graphics, print);
    // Flush finishes pending drawing, so it must come before the bitmap's bytes are read directly.
    graphics.Flush();
    // Pixels are four bytes with blue first. The lambda swaps them into 0xRRGGBB and drops the
    // alpha, and it steps rows by the stride, not by the width.
    auto pixel = [&](int x, int y) {
        const std::uint8_t* p = page.Bits() + y * page.Stride() + x * 4;
        return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    };
    EXPECT_EQ(pixel(60, 20), 0x00FFFFu);
    EXPECT_EQ(pixel(60, 19), 0x00FFFFu);
    EXPECT_EQ(pixel(60, 40), 0xFFFFFFu);
    EXPECT_EQ(pixel(110, 20), 0xFFFFFFu) << "the line ends at B";
}

// [SECTION] Layout file

TEST_F(LabelTest, ChunksOfALabelAreWrittenByteForByte)
{
    CLabel* label = Label(1.5, 2);
    label->SetText(u"あ");
    label->SetAngle(30.0f);
    label->SetLandmark(true);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    label->SetColour(colour);
    // Eight different byte values in the created time make a wrong byte or word order show up in
    // the comparison.
    label->SetTimes(0x0102030405060708, 1700000000);
    const auto path = TestFile("label_chunks.bin");
    {
        // The inner scope destroys the file object before the same path is read back below.
        CDiskFile file;
        ASSERT_EQ(file.Create(ToU16(path), CDiskFile::kModeBinary), S_OK);
        ASSERT_EQ(label->WriteChunks(file), 0);
    }
    // The layout is little-endian: あ is U+3042 and so is stored as 42 30, and each time has its
    // low 32-bit word first. The colour and both times are preceded by their byte sizes, 16, 8 and
    // 8. The string for the text is given a length of 4 because it holds zero bytes, which would
    // otherwise end it early.
    const std::string expected = ChunkBytes(0x40100, Le32(static_cast<std::uint32_t>(label->GetId()))) +
                                 ChunkBytes(0x40103, LeDouble(1.5) + LeDouble(0) + LeDouble(2) + LeFloat(30) + Le32(1) +
                                                         std::string("\x42\x30\0\0", 4) + Le32(16) + LeFloat(0.25f) +
                                                         LeFloat(0.5f) + LeFloat(0.75f) + LeFloat(1) + Le32(8) +
                                                         Le32(0x05060708) + Le32(0x01020304) + Le32(8) +
                                                         Le32(1700000000) + Le32(0)) +
                                 ChunkBytes(0x40104, Le32(1)) + ChunkBytes(0x401FF, "");
    EXPECT_TRUE(ReadFileBytes(path) == expected);
}

TEST_F(LabelTest, SavedLabelsComeBackExactlySortedByIdAndADamagedBlockIsLeftOut)
{
    CLabel* a = Label(1.25, 2);
    CLabel* b = Label(-3, 4);
    a->SetText(u"駅前の\nパン屋 \U0001F35E");
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    a->SetColour(colour);
    a->SetLandmark(true);
    a->SetTimes(1600000000, 1650000000);
    a->SetAngle(12.5f);
    const auto path = TestFile("labels.kzrqj");
    ASSERT_EQ(SaveLayoutFile(document, ToU16(path)), S_OK);
    {
        CKZRDocument loaded;
        // A document is put through ResetForLoad before a file is opened into it, as in the other
        // load tests here.
        loaded.ResetForLoad();
        ASSERT_EQ(OpenLayoutFile(loaded, ToU16(path)), kLayoutOpenOk);
        ASSERT_EQ(loaded.GetLabelCount(), 2);
        EXPECT_EQ(loaded.GetFirstLabel()->GetId(), b->GetId()) << "highest id first after a load";
        // The id counter survives the load too, so a label added afterwards doesn't reuse the id
        // of a loaded one.
        EXPECT_EQ(loaded.NextLabelId(), document.NextLabelId());
        CLabel* back = loaded.FindLabelById(a->GetId());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->GetText(), a->GetText());
        EXPECT_EQ(back->GetShortName(), "駅前の\nパン屋 \xF0\x9F\x8D\x9E");
        EXPECT_EQ(back->GetColour()[2], 0.3f);
        EXPECT_EQ(back->GetColour()[3], 0.4f);
        EXPECT_TRUE(back->IsLandmark());
        EXPECT_EQ(back->GetCreatedTime(), 1600000000);
        EXPECT_EQ(back->GetModifiedTime(), 1650000000);
        EXPECT_EQ(back->GetPosition().x, 1.25);
        EXPECT_FLOAT_EQ(back->GetAngle(), 12.5f);
        EXPECT_FALSE(loaded.FindLabelById(b->GetId())->IsLandmark());
    }
    // The first label's colour block says 12 bytes (byte sum made to fit):
    // that label is left out, the other loads.
    std::string bytes = ReadFileBytes(path);
    // The first data record found is a's, as a is the label that goes missing below. Its payload
    // starts 12 bytes after the tag, and its length is read from two bytes, which is enough for a
    // record under 65536 bytes.
    const std::size_t at = bytes.find(Le32(0x40103));
    ASSERT_NE(at, std::string::npos);
    const std::uint32_t length = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 4])) |
                                 static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 5])) << 8;
    std::string payload = bytes.substr(at + 12, length);
    const std::size_t colourAt = payload.find(Le32(16));
    ASSERT_NE(colourAt, std::string::npos);
    // Changing 16 to 12 in place keeps the payload's length, so everything after it in the file
    // stays aligned. ChunkBytes then builds the header anew, and the wrong colour size is left as
    // the one fault for the loader to find.
    payload.replace(colourAt, 4, Le32(12));
    bytes.replace(at, 12 + length, ChunkBytes(0x40103, payload));
    const auto damaged = TestFile("labels_damaged.kzrqj");
    WriteFileBytes(damaged, bytes);
    CKZRDocument loaded;
    loaded.ResetForLoad();
    // One bad label doesn't make the whole open fail: the result is still kLayoutOpenOk.
    ASSERT_EQ(OpenLayoutFile(loaded, ToU16(damaged)), kLayoutOpenOk);
    EXPECT_EQ(loaded.GetLabelCount(), 1);
    EXPECT_EQ(loaded.FindLabelById(a->GetId()), nullptr);
    EXPECT_NE(loaded.FindLabelById(b->GetId()), nullptr);
}

TEST_F(LabelTest, ALabelBlockWithoutItsDataRecordLoadsWithTheDefaultTextAndTheOpeningTime)
{
    CLabel* label = Label(1.25, 2);
    label->SetText(u"駅");
    label->SetLandmark(true);
    label->SetTimes(1600000000, 1650000000);
    const CLabel* second = Label(5, 6);
    const auto path = TestFile("label_no_data.kzrqj");
    ASSERT_EQ(SaveLayoutFile(document, ToU16(path)), S_OK);
    // Cut the first label's data record out of its block.
    std::string bytes = ReadFileBytes(path);
    const std::size_t at = bytes.find(Le32(0x40103));
    ASSERT_NE(at, std::string::npos);
    const std::uint32_t length = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 4])) |
                                 static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 5])) << 8;
    // Header and payload go together, 12 + length bytes, so the next record follows on directly
    // where this one began.
    bytes.erase(at, 12 + length);
    const auto cut = TestFile("label_no_data_cut.kzrqj");
    WriteFileBytes(cut, bytes);
    // The opening time must differ from both the fixture's start time and the label's saved times,
    // or the expectations below couldn't tell which one was used.
    clock.SetUnixMs(1800000000000);
    CKZRDocument loaded;
    loaded.ResetForLoad();
    ASSERT_EQ(OpenLayoutFile(loaded, ToU16(cut)), kLayoutOpenOk);
    ASSERT_EQ(loaded.GetLabelCount(), 2);
    const CLabel* back = loaded.FindLabelById(label->GetId());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetText(), u"ラベルテキストを\n設定してください。");
    // The first line has eight characters and the line break is the ninth unit, leaving room for
    // three more characters of the second line.
    EXPECT_EQ(back->GetShortName(), "ラベルテキストを\n設定し");
    EXPECT_EQ(back->GetCreatedTime(), 1800000000);
    EXPECT_EQ(back->GetModifiedTime(), 1800000000);
    // The landmark flag has a record of its own and survives the cut, while the position was in
    // the removed record and falls back to 0.
    EXPECT_TRUE(back->IsLandmark());
    EXPECT_EQ(back->GetPosition().x, 0.0);
    // The next label's block is whole and keeps what was saved.
    const CLabel* other = loaded.FindLabelById(second->GetId());
    ASSERT_TRUE(other);
    EXPECT_EQ(other->GetPosition().x, 5.0);
    EXPECT_EQ(other->GetCreatedTime(), 1700000000);
}

TEST_F(LabelTest, OlderRecordsTakeTheTextUpToItsFirstZeroOrTheBlocksEnd)
{
    // Builds the older form, whose records have a tag and a length but no byte sum. It starts with
    // a two-byte record that the reader has to step over, and the label's data is three floats for
    // the position followed by the text block.
    auto oldLabel = [](const std::u16string& text, std::size_t blockBytes) {
        std::string block;
        for (char16_t unit : text)
            block += std::string{static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        // The resize both pads and cuts. "駅" is filled up with zeros to 1024 bytes, while "abc",
        // six bytes long, is cut to four and keeps "ab".
        block.resize(blockBytes, '\0');
        const std::string payload = LeFloat(1) + LeFloat(2) + LeFloat(3) + block;
        return Le32(0x40199) + Le32(2) + "xy" + Le32(0x40103) + Le32(static_cast<std::uint32_t>(payload.size())) +
               payload + Le32(0x40102) + Le32(0);
    };
    // 600 units are more than the 512 that fit in 1024 bytes, so the text fills the block and no
    // zero ends it.
    const std::u16string full(600, u'字');
    struct Case {
        std::u16string text;
        std::size_t blockBytes;
        std::u16string expected;
    } cases[] = {
        {u"駅", 1024, u"駅"},
        {full, 1024, full.substr(0, 512)}, // no zero in the block: 512 units
        {full, 1200, full.substr(0, 512)}, // a longer record: still the block's 512
        {u"abc", 4, u"ab"},                // a short record: what it holds
    };
    for (const Case& c : cases) {
        const auto path = TestFile("old_label.bin");
        WriteFileBytes(path, oldLabel(c.text, c.blockBytes));
        CLabel* label = document.CreateLabelForLoad();
        // The clock moves between creating the label and reading its records, so the modified time
        // checked below can only match if it is set on reading.
        clock.AdvanceMs(1000);
        CDiskFile file;
        ASSERT_EQ(file.Open(ToU16(path), CDiskFile::kModeBinary), S_OK);
        EXPECT_EQ(label->ReadOldRecords(file), 0);
        EXPECT_EQ(label->GetText(), c.expected);
        EXPECT_EQ(label->GetPosition().z, 3);
        // The record built above holds no colour, so the label has to keep its white default.
        EXPECT_EQ(label->GetColour()[1], 1.0f);
        EXPECT_EQ(label->GetModifiedTime(), clock.UnixMilliseconds() / 1000) << "load time";
    }
}

} // namespace
