/*
 * Checks how CKZRParts::ReadProduct turns one binary blob into a part template, and what the
 * template then answers about its outlines, paths and hits. A test chains records on a PartBlob,
 * closes it with End, takes the bytes and reads them, mostly through ReadPart, which does the read
 * in its constructor. Corrections and derived values such as the category, the thin flag and the
 * pick rectangle are in place when the read returns, while path polylines are made when first
 * asked for. Later tests feed damaged and overfull blobs: a record without its full layout fails
 * the read, while surplus table entries are dropped and the read succeeds.
 */
#include "layout/parts/parts.h"

#include <gtest/gtest.h>

#include <cmath>

#include "layout/parts/parts_product.h"
#include "support/part_fixtures/part_fixtures.h"

namespace {

using kzr_fixture::PartBlob;
using kzr_fixture::Payload;

// Reads one blob on construction and keeps the outcome. The registry is declared before the part,
// so it is destroyed after it and the part's product pointer stays valid throughout. The blob is
// often a temporary that ends with the declaration, so all later checks rely on the part having
// copied what it needs.
struct ReadPart {
    CPartsProductRegistry products;
    CKZRParts part;
    HRESULT result = E_FAIL;

    // miniBox is the size below which a side counts as narrow, and also the margin put around an
    // outline, so tests with other figures than 9 get other flags and rectangles.
    explicit ReadPart(const std::vector<std::uint8_t>& blob, float miniBox = 9.0f)
    {
        PartReadOptions options;
        options.products = &products;
        options.miniBoxSize = miniBox;
        result = part.ReadProduct(nullptr, blob.data(), blob.size(), options);
    }
};

// A blob with only an id and a kind, for corrections that depend on nothing else. It has no
// outline, which PlanTests uses as well.
std::vector<std::uint8_t> Minimal(std::uint32_t partId, std::uint16_t kind = 0x2000)
{
    PartBlob blob;
    blob.Header().Id(partId).Kind(kind, 3, u"製品").End();
    return blob.Take();
}

TEST(PartProduct, EveryRecordFamilyFillsTheTemplate)
{
    // The crossing element record further down takes its values from this frame, so the figures
    // are all different and can be told apart.
    const std::uint32_t frame[6] = {7, 0x3F800000u, 0x40000000u, 9, 10, 11};
    const float surfaceA[5] = {1, 2, 3, 4, 5};
    const float surfaceB[5] = {0, 0, 0, 0, 12.5f};
    const float rgba[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const float dir[4] = {0, -1, 0, 0};
    PartBlob blob;
    blob.Header(7)
        .Id(4242)
        .Kind(0x1400, 12, u"メーカー")
        .Name(u"バス")
        .SecondName(u"二")
        .ShortName(u"短")
        .Model(11, 22, 33)
        .RecordOf(0x1012, Payload().U32(99))
        .Small()
        .Joint(-10, 1, 2, 180)
        .Joint(10, 1, 2, 0)
        .Flexible(15, 100, 50, 200)
        .StraightPath(0, 100)
        .PathEnds(0, 0.25f, 0.75f)
        .Variable(124, 62, 248)
        .PowerSetting(3)
        .RecordOf(0x1106, Payload().U32(1))
        .RecordOf(0x1108, Payload().F32(1))
        .RailKind(1)
        .StructureKind(4)
        .Catenary(1, 2, 3, 0.0f)
        .Catenary(4, 5, 6, 0.5f)
        .ElementFrame(frame)
        .Surface(3, surfaceA)
        .Surface(1, surfaceB)
        .BottomSurface(2.5f)
        .RecordOf(0x1222, Payload())
        .RecordOf(0x1223, Payload().U32(1))
        .PointLight(1, 2, 3)
        .UndergroundLight()
        .RecordOf(0x1404, Payload().U32(1).U32(2))
        .PierLevel(30, 20, 16)
        .PierLevelNoModel(40, 30)
        .CrossingElement(8)
        .CrossingElementExplicit(5, 1.5f, 2.5f, -4, 2500)
        .CrossingPart(2, 77, 4)
        .CrossingPart(9, 78)
        .SignalAspect(1, 2, 3)
        .SignalAspect(100, 2, 4)
        .RenameAspect(100, u"特殊")
        .Rotation(15, 30)
        .RecordOf(0x2005, Payload().F32(1))
        .RecordOf(0x2006, Payload().F32(7).F32(8).F32(9).F32(0))
        .ProbePoint(3, 4)
        .ColouredLight(false, 1, 2, 3, rgba, 3.0f)
        .ColouredLight(true, 1, 2, 3, rgba, 5.0f)
        .CatenaryPoint(0.75f, 1, 2, 3)
        .CatenaryValue(6.5f)
        .LightMode(3)
        .SpotLight(1, 1, 2, 3, rgba, dir, 50)
        .TurntableShape(false, 250, 15, 280, 30)
        .EndStyle(u"柵", 4)
        .Slope(1, -50, 100, 2)
        .ModelData(0x1400, 40)
        .ModelData(0x9999, 3)
        .LevelTag(0x12345)
        .OutlineRect(-50, -20, 50, 20)
        .SubOutlineRect(2, -5, -5, 5, 5)
        .End();
    // A failure in any one record would fail the whole read, so S_OK already says that every
    // record above was accepted or stepped over.
    ReadPart read(blob.Take());
    ASSERT_EQ(read.result, S_OK);
    const CKZRParts& p = read.part;
    EXPECT_EQ(p.formatVersion, 7);
    EXPECT_EQ(p.partId, 4242u);
    // The 16-bit kind is placed under the prefix 0xF1000000 and the maker under 0xF0000000: 0x1400
    // becomes 0xF1001400 and 12 becomes 0xF000000C.
    EXPECT_EQ(p.kindCode, 0xF1001400u);
    EXPECT_EQ(p.makerCode, 0xF000000Cu);
    ASSERT_NE(p.product, nullptr);
    EXPECT_EQ(p.product->GetKindCode(), 0xF1001400u);
    EXPECT_EQ(p.steeringLimit, 45.0f);
    // GetWide is not a const method. The cast is allowed because the part behind this const
    // reference is not const itself.
    EXPECT_EQ(const_cast<CKZRParts&>(p).name.GetWide(), u"バス");
    EXPECT_EQ(const_cast<CKZRParts&>(p).secondName.GetWide(), u"二");
    EXPECT_EQ(p.shortName, u"短");
    EXPECT_EQ(p.modelKey, 11u);
    EXPECT_EQ(p.modelValue3, 33u);
    EXPECT_EQ(p.value1012, 99u);
    // The stored value 0x12345 is split: the lower 16 bits are the tag, 0x2345, and the rest stays
    // in place as flags, 0x10000.
    EXPECT_EQ(p.levelTag, 0x2345);
    EXPECT_EQ(p.levelFlags, 0x10000u);
    ASSERT_EQ(p.jointCount, 2);
    EXPECT_EQ(p.joints[0].x, -10.0);
    EXPECT_EQ(p.joints[0].angle, 180.0f);
    // A joint the part does not have reads as an empty one.
    EXPECT_EQ(p.joints[2].x, 0.0);
    EXPECT_EQ(p.joints[CKZRParts::kMaxJoints - 1].endFlag, 0);
    // The marker comes out one higher than the 15 in the record.
    EXPECT_EQ(p.flexibleMarker, 16);
    EXPECT_EQ(p.maxLength, 200.0f);
    ASSERT_EQ(p.paths.size(), 1u);
    EXPECT_EQ(p.paths[0].Point(16).x, 100.0);
    EXPECT_EQ(p.paths[0].Point(16).y, 6.0);
    EXPECT_EQ(p.pathEnds[0].end, 0.75f);
    EXPECT_EQ(p.variableMin, 62.0f);
    EXPECT_EQ(p.powerSetting, 3u);
    EXPECT_EQ(p.railKind, 1);
    EXPECT_EQ(p.structureKind, 4);
    // The two Catenary records give one point each, and the single CatenaryPoint record gives two,
    // at z -9 and -3. CatenaryValue adds no point; its 6.5 goes to the last one.
    ASSERT_EQ(p.catenaryPoints.size(), 4u);
    // A last argument of 0 makes the point kind 1, while 0.5 makes it kind 0 and is kept as its
    // value.
    EXPECT_EQ(p.catenaryPoints[0].kind, 1);
    EXPECT_EQ(p.catenaryPoints[1].kind, 0);
    EXPECT_EQ(p.catenaryPoints[1].values[0], 0.5f);
    EXPECT_EQ(p.catenaryPoints[2].z, -9.0);
    EXPECT_EQ(p.catenaryPoints[3].kind, 2);
    EXPECT_EQ(p.catenaryPoints[3].z, -3.0);
    ASSERT_EQ(p.catenaryPoints[3].values.size(), 1u);
    EXPECT_EQ(p.catenaryPoints[3].values[0], 6.5f);
    EXPECT_EQ(p.elementFrameCount, 1);
    EXPECT_EQ(p.surfaceCount, 2);
    // The fifth value of surfaceB, not the 5 of surfaceA.
    EXPECT_EQ(p.topSurface, 12.5f);
    EXPECT_EQ(p.bottomSurface, 2.5f);
    EXPECT_EQ(p.defaultUndergroundLight, 1);
    EXPECT_EQ(p.flag1404, 1);
    ASSERT_EQ(p.pierLevelCount, 2);
    EXPECT_EQ(p.pierLevels[1].first, 40.0f);
    // Crossing elements and parts: newest first, numbered in record order.
    ASSERT_EQ(p.crossingElements.size(), 2u);
    EXPECT_EQ(p.crossingElements[1].recordNumber, 1u);
    // The id, the pair and the second value come from the element frame: 7 is frame[0], 0x3F800000
    // is frame[1] and 11 is frame[5].
    EXPECT_EQ(p.crossingElements[1].elementId, 7u);
    EXPECT_EQ(p.crossingElements[1].pair[0], 0x3F800000u);
    EXPECT_EQ(p.crossingElements[1].secondValue, 11);
    EXPECT_EQ(p.crossingElements[1].timing, 5u);
    // An element given explicitly has its id raised by 1000, so 5 becomes 1005 and cannot be
    // confused with a low id from a frame; its 2500 is kept as a timing of 2.
    EXPECT_EQ(p.crossingElements[0].elementId, 1005u);
    EXPECT_EQ(p.crossingElements[0].timing, 2u);
    EXPECT_EQ(p.crossingElements[0].value, -4);
    ASSERT_EQ(p.crossingParts.size(), 2u);
    EXPECT_EQ(p.crossingRoleParts[1], 1u);
    EXPECT_EQ(p.crossingRoleParts[0], 0u);
    ASSERT_EQ(p.signalAspects.size(), 2u);
    // Newest first here too: entry 1 is the first record, with a name supplied by the reader, and
    // entry 0 is the aspect that RenameAspect addressed by its number 100.
    EXPECT_EQ(p.signalAspects[1]->name.GetWide(), u"停止");
    EXPECT_EQ(p.signalAspects[0]->name.GetWide(), u"特殊");
    EXPECT_EQ(p.signalAspects[0]->recordNumber, 2u);
    EXPECT_EQ(p.menuRotationStep, 15.0f);
    EXPECT_EQ(p.rotationAngle, 30.0f);
    ASSERT_EQ(p.probePoints.size(), 1u);
    ASSERT_EQ(p.pointLights.size(), 3u);
    // A plain point light has no range or colour in its record and gets 80 and 0.8. A coloured
    // light keeps its own range from 5 upwards, so 5.0 stays while 3.0 is replaced by 80.
    EXPECT_EQ(p.pointLights[0].range, 80.0f);
    EXPECT_EQ(p.pointLights[0].colour[0], 0.8f);
    EXPECT_EQ(p.pointLights[1].range, 80.0f); // 3.0 is below 5
    EXPECT_EQ(p.pointLights[2].range, 5.0f);
    EXPECT_EQ(p.pointLights[2].kindFlag, 1);
    EXPECT_EQ(p.lightMode, 3);
    ASSERT_EQ(p.spotLights.size(), 1u);
    EXPECT_EQ(p.spotLights[0].range, 50.0f);
    EXPECT_EQ(p.spotLights[0].direction[1], -1.0f);
    EXPECT_EQ(p.turntablePit, 0);
    EXPECT_EQ(p.stopAngle, 15.0f);
    EXPECT_EQ(p.turntableDiameter, 280.0f);
    EXPECT_EQ(p.divisionAngle, 30.0f);
    ASSERT_EQ(p.endStyleCount, 1);
    EXPECT_EQ(const_cast<CKZRParts&>(p).endStyles[0].name.GetWide(), u"柵");
    EXPECT_EQ(p.slopedFlag, 1);
    EXPECT_EQ(p.slopeLength, 100.0f);
    ASSERT_NE(p.outline, nullptr);
    EXPECT_EQ(p.outlineBox.maxX, 50.0f);
    ASSERT_NE(p.subOutlines[2], nullptr);
    EXPECT_EQ(p.subOutlines[2]->GetLineCount(), 4);
    EXPECT_EQ(p.subOutlines[0], nullptr);
}

TEST(PartProduct, TurntableRecordSetsThreeEndStyles)
{
    PartBlob blob;
    blob.Header().Id(5).EndStyle(u"先").Turntable(250, 280, 15).End();
    ReadPart read(blob.Take());
    ASSERT_EQ(read.result, S_OK);
    // The turntable record puts its three styles in place of what was read before: the count is 3
    // and not 4, and the first name is no longer the one from EndStyle.
    EXPECT_EQ(read.part.endStyleCount, 3);
    EXPECT_EQ(read.part.endStyles[0].name.GetWide(), u"フラット");
    EXPECT_EQ(read.part.endStyles[2].name.GetWide(), u"車止め");
    EXPECT_EQ(read.part.divisionAngle, 45.0f);
    EXPECT_EQ(read.part.turntablePit, 1);
}

TEST(PartProduct, KindCorrectionsAndProducts)
{
    // Some ids are moved to another kind whatever their record says, and some kinds are folded
    // into a neighbour. The row for 7207 guards the edges of the id ranges: it lies between two of
    // them and must keep 0x2000.
    struct Case {
        std::uint32_t partId;
        std::uint16_t kind;
        std::uint32_t kindCode;
    } cases[] = {
        {3551, 0x2000, 0xF1001110u},                                                       // first reclassified id
        {9099, 0x1000, 0xF1001110u},                                                       // last range of the list
        {7207, 0x2000, 0xF1002000u},                                                       // the gap between two ranges
        {10, 0x0011, 0xF1000010u},   {11, 0x0012, 0xF1000010u}, {12, 0x1104, 0xF1001102u}, // corrected after reading
    };
    for (const Case& c : cases) {
        ReadPart read(Minimal(c.partId, c.kind));
        ASSERT_EQ(read.result, S_OK);
        EXPECT_EQ(read.part.kindCode, c.kindCode) << c.partId;
    }
    PartBlob system;
    // For this kind the name in the record is ignored, and the product is called SYSTEM.
    system.Header().Id(55000).Kind(0xF132, 0, u"無視").End();
    ReadPart read(system.Take());
    ASSERT_NE(read.part.product, nullptr);
    EXPECT_EQ(read.part.product->GetName().GetWide(), u"SYSTEM");
    EXPECT_EQ(read.part.makerCode, 0xF0000000u);
}

TEST(PartProduct, CategoryAndLevelTag)
{
    // Each row names the values that decide the category and the level tag. Rows with kind 0x1050
    // start from 779 and show what overrides it: rail kind 3 gives 516, a structure kind on top of
    // that gives 768, a catenary gives 777, and certain part ids win by themselves. Rail kind 256
    // counts only when the kind gave no category, so it leaves 779 alone but turns the 0 of kind
    // 0x3333 into 512.
    struct Case {
        const char* what;
        std::uint32_t partId;
        std::uint16_t kind;
        std::int16_t railKind;
        std::int16_t structureKind;
        bool catenary;
        std::int32_t category;
        std::uint16_t levelTag;
        std::uint32_t levelFlags;
    } cases[] = {
        {"kind table", 100, 0x1050, 0, 0, false, 779, 0xE00, 0},
        {"kind range", 101, 0x13E1, 0, 0, false, 791, 0xE00, 0},
        {"ATS", 102, 0xF135, 0, 0, false, 258, 0x600, 0},
        {"ATS 55005", 55005, 0xF135, 0, 0, false, 262, 0x600, 0},
        {"motion path", 103, 0xF201, 0, 0, false, 257, 0x700, 0},
        {"rail kind overrides", 104, 0x1050, 3, 0, false, 516, 0x500, 0},
        {"rail kind 256 only on 0", 105, 0x1050, 256, 0, false, 779, 0xE00, 0},
        {"rail kind 256", 106, 0x3333, 256, 0, false, 512, 0x500, 0},
        {"structure kind after rail", 107, 0x1050, 3, 4, false, 768, 0x200, 0},
        {"catenary", 108, 0x1050, 0, 0, true, 777, 0x600, 0},
        {"id 5265", 5265, 0x1050, 0, 0, false, 800, 0x100, 0},
        {"id 9724", 9724, 0x2000, 0, 0, false, 785, 0x700, 0},
        {"unknown", 109, 0x3333, 0, 0, false, 0, 0x300, 0x10000},
    };
    for (const Case& c : cases) {
        PartBlob blob;
        blob.Header().Id(c.partId).Kind(c.kind, 1, u"x");
        // Zero in the table means that the record is left out, not that it holds 0.
        if (c.railKind)
            blob.RailKind(c.railKind);
        if (c.structureKind)
            blob.StructureKind(c.structureKind);
        if (c.catenary)
            blob.Catenary(0, 0, 0, 1);
        blob.End();
        ReadPart read(blob.Take());
        ASSERT_EQ(read.result, S_OK) << c.what;
        EXPECT_EQ(read.part.categoryCode, c.category) << c.what;
        EXPECT_EQ(read.part.levelTag, c.levelTag) << c.what;
        EXPECT_EQ(read.part.levelFlags, c.levelFlags) << c.what;
    }
    // A stored level tag stays.
    PartBlob tagged;
    // Without its own tag, this kind would get 0xE00, as in the first row of the table.
    tagged.Header().Id(1).Kind(0x1050, 1, u"x").LevelTag(0x0042).End();
    ReadPart read(tagged.Take());
    EXPECT_EQ(read.part.levelTag, 0x42);
    // A first surface of kind 2 files the part as 774.
    const float surface[5] = {0, 0, 0, 0, 1};
    // The kind alone would give 779, so the surface decides here.
    PartBlob road;
    road.Header().Id(2).Kind(0x1050, 1, u"x").Surface(2, surface).End();
    ReadPart roadRead(road.Take());
    EXPECT_EQ(roadRead.part.categoryCode, 774);
}

TEST(PartProduct, PerPartCorrections)
{
    PartBlob bottom;
    bottom.Header().Id(80).BottomSurface(7.0f).End();
    // The value is replaced outright for this id: 7 in the record, -4.5 in the part.
    EXPECT_EQ(ReadPart(bottom.Take()).part.bottomSurface, -4.5f);

    PartBlob pier;
    // Two separate corrections apply to this id. A first value of 10 becomes 11, and a first value
    // that is 4.5 above the second drops to the second, 14.5 to 10. That new 10 must not then be
    // raised to 11, so a level gets one correction at most.
    pier.Header().Id(935).PierLevel(10, 3).PierLevel(14.5f, 10).End();
    ReadPart pierRead(pier.Take());
    EXPECT_EQ(pierRead.part.pierLevels[0].first, 11.0f);
    EXPECT_EQ(pierRead.part.pierLevels[1].first, 10.0f); // second + 4.5 becomes second

    PartBlob surface;
    // The blob has no surface record; the single surface and the height of 2 are supplied for this
    // id, and the category follows from the id as well.
    surface.Header().Id(8082).End();
    ReadPart surfaceRead(surface.Take());
    ASSERT_EQ(surfaceRead.part.surfaceCount, 1);
    EXPECT_EQ(surfaceRead.part.topSurface, 2.0f);
    EXPECT_EQ(surfaceRead.part.categoryCode, 782);

    struct {
        std::uint32_t partId;
        float step;
    } rotations[] = {{7742, 10.0f}, {9290, 60.0f}, {12685, 7.6f}, {12686, 0.0f}};
    // The blobs carry no rotation record, so step and angle both come from the id, and the two are
    // always set to the same figure. 12686 directly follows 12685 and gets none.
    for (const auto& r : rotations) {
        ReadPart read(Minimal(r.partId, 0x0010));
        EXPECT_EQ(read.part.menuRotationStep, r.step) << r.partId;
        EXPECT_EQ(read.part.rotationAngle, r.step) << r.partId;
    }
}

TEST(PartProduct, SmallThinAndLargeFlags)
{
    // Lines 100 wide and 3 deep with a box size of 9: the rectangle is
    // added, the part is thin, and its pick rectangle is the lines' box
    // widened by 9 on every side (118 by 21).
    PartBlob thin;
    thin.Header().Id(1).OutlineLine(0, 0, 100, 0).OutlineLine(0, 3, 100, 3).BuildOutline().End();
    ReadPart thinRead(thin.Take());
    ASSERT_EQ(thinRead.result, S_OK);
    const CKZRParts& t = thinRead.part;
    EXPECT_EQ(t.thinFlag, 1);
    EXPECT_EQ(t.smallFlag, 0);
    EXPECT_EQ(t.largeFlag, 0);
    // Two lines read and four for the rectangle. The batch is made with more room than it fills,
    // here 2 + 20 lines.
    EXPECT_EQ(t.outline->GetLineCount(), 6);
    EXPECT_EQ(t.outline->GetCapacity(), 22);
    EXPECT_EQ(t.outlineBox.maxY, 3.0f);
    EXPECT_EQ(t.pickRect.minX, -9.0f);
    EXPECT_EQ(t.pickRect.maxX, 109.0f);
    EXPECT_EQ(t.pickRect.minY, -9.0f);
    EXPECT_EQ(t.pickRect.maxY, 12.0f);
    EXPECT_EQ(t.bounds.maxX, 109.0f);

    // Both sides below the box size: small, not thin; no pick rectangle.
    PartBlob small;
    small.Header().Id(2).OutlineRect(0, 0, 4, 4).End();
    ReadPart smallRead(small.Take());
    EXPECT_EQ(smallRead.part.smallFlag, 1);
    EXPECT_EQ(smallRead.part.thinFlag, 0);
    EXPECT_EQ(smallRead.part.bounds.minX, -9.0f);

    // Marked small by its record: the rectangle is added, no flag changes.
    PartBlob marked;
    marked.Header().Id(3).Small().OutlineRect(0, 0, 50, 50).End();
    ReadPart markedRead(marked.Take());
    // Four lines read and four for the added rectangle.
    EXPECT_EQ(markedRead.part.outline->GetLineCount(), 8);
    EXPECT_EQ(markedRead.part.thinFlag, 0);

    // 600 wide: large. A flexible part's rectangle has segmented long edges.
    PartBlob large;
    large.Header().Id(4).Flexible(3, 600, 100, 1000).OutlineLine(0, 0, 600, 0).BuildOutline().End();
    ReadPart largeRead(large.Take());
    EXPECT_EQ(largeRead.part.largeFlag, 1);
    // One line read, eight pieces for the two long edges and two ends make 11; the room is 1 + 32.
    EXPECT_EQ(largeRead.part.outline->GetLineCount(), 11);
    EXPECT_EQ(largeRead.part.outline->GetCapacity(), 33);
}

TEST(PartProduct, OutlineBatchHoldsTheLinesReadThenItsBoxAllWhite)
{
    // A flexible part 100 wide and 3 deep (box size 9): its two lines, then
    // the box with both long edges in four pieces. An outline end followed
    // by more lines makes the outline again from every line read, with the
    // box of them all.
    PartBlob blob;
    // BuildOutline comes after each line, so the first call already makes an outline from one
    // line. The second must start over rather than append, or the first line and its box would
    // appear twice.
    blob.Header().Id(1).Flexible(3, 100, 50, 200).OutlineLine(0, 0, 100, 0).BuildOutline();
    blob.OutlineLine(0, 3, 100, 3).BuildOutline().End();
    ReadPart read(blob.Take());
    ASSERT_EQ(read.result, S_OK);
    CLine2DMesh* batch = read.part.outline.get();
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(read.part.outline.get(), batch) << "made once, then kept";
    EXPECT_EQ(batch->GetCapacity(), 2 + 32);
    // The lines' box widened by 9 runs from -9 to 109 and from -9 to 12. Its long edges are 118,
    // so each of the four pieces is 29.5 long: -9, 20.5, 50, 79.5, 109.
    const float expected[][4] = {
        {0, 0, 100, 0},      {0, 3, 100, 3},                                                 // read
        {-9, -9, 20.5f, -9}, {20.5f, -9, 50, -9}, {50, -9, 79.5f, -9}, {79.5f, -9, 109, -9}, // near edge
        {-9, 12, 20.5f, 12}, {20.5f, 12, 50, 12}, {50, 12, 79.5f, 12}, {79.5f, 12, 109, 12}, // far edge
        {-9, -9, -9, 12},    {109, -9, 109, 12},                                             // ends
    };
    ASSERT_EQ(batch->GetLineCount(), static_cast<int>(std::size(expected)));
    const Line2DVertex* v = batch->GetVertices();
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        for (int end = 0; end < 2; ++end) {
            // Lines are stored as pairs of vertices without sharing, so line i has its ends at 2i
            // and 2i + 1.
            const Line2DVertex& at = v[2 * i + std::size_t(end)];
            EXPECT_EQ(at.x, expected[i][2 * end]) << "line " << i;
            EXPECT_EQ(at.y, expected[i][2 * end + 1]) << "line " << i;
            EXPECT_EQ(at.depth, 0.5f);
            EXPECT_TRUE(at.r == 1.0f && at.g == 1.0f && at.b == 1.0f && at.a == 1.0f) << "line " << i;
        }
    }
    // The bounds follow the widened box, while outlineBox stays with the lines themselves.
    EXPECT_EQ(read.part.bounds.minX, -9.0f);
    EXPECT_EQ(read.part.bounds.maxY, 12.0f);
    EXPECT_EQ(read.part.outlineBox.maxY, 3.0f);

    // A batch set in place of the lines is the one the template gives.
    auto own = std::make_unique<CLine2DMesh>();
    ASSERT_EQ(own->CreateLines(4), S_OK);
    // The address is taken before the move, as own is empty afterwards.
    CLine2DMesh* ownBatch = own.get();
    read.part.outline = std::move(own);
    EXPECT_EQ(read.part.outline.get(), ownBatch);
}

// What a read leaves of the outlines, every figure of them.
std::vector<float> OutlineFigures(CKZRParts& part)
{
    std::vector<float> figures;
    // A missing mesh is written as -1, which keeps it apart from a mesh with 0 lines. The line
    // count comes before the vertices, so two lists can match only if each mesh has the same
    // shape.
    auto batch = [&](CLine2DMesh* mesh) {
        figures.push_back(mesh ? float(mesh->GetLineCount()) : -1.0f);
        figures.push_back(mesh ? float(mesh->GetCapacity()) : -1.0f);
        for (int i = 0; mesh && i < 2 * mesh->GetLineCount(); ++i) {
            figures.push_back(mesh->GetVertices()[i].x);
            figures.push_back(mesh->GetVertices()[i].y);
        }
    };
    batch(part.outline.get());
    for (int i = 0; i < CKZRParts::kMaxSubOutlines; ++i)
        batch(part.subOutlines[std::size_t(i)].get());
    // The rectangles and flags are derived from the lines, so leftovers from another part would
    // show up here even when the meshes agree.
    for (const Line2DRect& r : {part.outlineBox, part.bounds, part.pickRect})
        figures.insert(figures.end(), {r.minX, r.minY, r.maxX, r.maxY});
    figures.insert(figures.end(), {float(part.smallFlag), float(part.thinFlag), float(part.largeFlag)});
    return figures;
}

// A library reads template after template through one room for the outline
// lines: whatever the templates before it left there, each template gets the
// outlines it gets when read alone.
TEST(PartProduct, OutlineRoomSharedAcrossReadsGivesEachTemplateItsOwnOutlines)
{
    std::vector<std::vector<std::uint8_t>> blobs;
    // By far the longest outline, 150 lines, comes first, so the one-line part after it would pick
    // up leftover lines if the room were not reset.
    PartBlob many;
    many.Header().Id(1);
    for (int i = 0; i < 150; ++i)
        many.OutlineLine(float(i), 0, float(i + 1), 40);
    many.BuildOutline().SubOutlineRect(1, -5, -5, 5, 5).End();
    blobs.push_back(many.Take());
    PartBlob thin;
    thin.Header().Id(2).OutlineLine(0, 0, 100, 0).BuildOutline().End();
    blobs.push_back(thin.Take());
    PartBlob subOnly;
    subOnly.Header().Id(3).SubOutlineRect(0, -7, -7, 7, 7).SubOutlineRect(4, 0, 0, 3, 30).End();
    blobs.push_back(subOnly.Take());
    PartBlob none;
    none.Header().Id(4).End();
    blobs.push_back(none.Take());
    blobs.push_back(kzr_fixture::TurntableRail(5));
    blobs.push_back(kzr_fixture::FlexibleRail(6));

    std::vector<std::vector<float>> alone;
    for (const auto& blob : blobs) {
        // No shared room is set for these reads, which makes them the reference for the others.
        ReadPart read(blob);
        ASSERT_EQ(read.result, S_OK);
        alone.push_back(OutlineFigures(read.part));
    }
    // In the order given and backwards, each blob twice in a row.
    for (const bool backwards : {false, true}) {
        std::vector<float> room;
        CPartsProductRegistry products;
        // n / 2 gives each blob twice in a row. With six blobs the forward order is 0, 0, 1, 1 up
        // to 5, 5, and the backward one starts at 6 - 1 - 0 = 5 and ends at 0.
        for (std::size_t n = 0; n < 2 * blobs.size(); ++n) {
            const std::size_t i = backwards ? blobs.size() - 1 - n / 2 : n / 2;
            SCOPED_TRACE(testing::Message() << "blob " << i << (backwards ? " backwards" : ""));
            PartReadOptions options;
            options.products = &products;
            options.miniBoxSize = 9.0f;
            // The caller owns the room and lends it for the read; it must outlive the call. The
            // part itself is new each time, so only the room can carry anything over.
            options.outlineLines = &room;
            CKZRParts part;
            ASSERT_EQ(part.ReadProduct(nullptr, blobs[i].data(), blobs[i].size(), options), S_OK);
            EXPECT_EQ(OutlineFigures(part), alone[i]);
        }
    }
}

TEST(PartProduct, PickRectangleWidensNarrowThinParts)
{
    // A thin part only 4 deep with a box size of 3: not small, pick
    // rectangle depth widened to 20 around the centre.
    PartBlob thin;
    thin.Header().Id(1).OutlineLine(0, 0, 100, 0).BuildOutline().End();
    // The line lies at y 0, so a margin of 3 gives a depth of only 6, from -3 to 3. That is raised
    // to 20, which is -10 to 10, and the bounds take it over. The long side keeps its plain margin
    // and starts at -3.
    ReadPart read(thin.Take(), 3.0f);
    EXPECT_EQ(read.part.thinFlag, 1);
    EXPECT_EQ(read.part.pickRect.minY, -10.0f);
    EXPECT_EQ(read.part.pickRect.maxY, 10.0f);
    EXPECT_EQ(read.part.bounds.minY, -10.0f);
    EXPECT_EQ(read.part.pickRect.minX, -3.0f);
}

TEST(PartProduct, JointEndFlagsAndSlope)
{
    PartBlob two;
    two.Header().Id(1).Joint(-10, 0, 0, 180).Joint(10, 0, 0, 0).Slope(1, 0, 1, 1).End();
    ReadPart twoRead(two.Take());
    EXPECT_EQ(twoRead.part.joints[0].endFlag, 0);
    // With two joints the second is marked as an end, and the slope is accepted.
    EXPECT_EQ(twoRead.part.joints[1].endFlag, 1);
    EXPECT_EQ(twoRead.part.slopedFlag, 1);

    PartBlob one;
    // The same slope record with a single joint: the part is not treated as sloped, and no joint
    // is marked as an end.
    one.Header().Id(2).Joint(10, 0, 0, 0).Slope(1, 0, 1, 1).End();
    ReadPart oneRead(one.Take());
    EXPECT_EQ(oneRead.part.joints[0].endFlag, 0);
    EXPECT_EQ(oneRead.part.slopedFlag, 0);
}

TEST(PartProduct, PointBranchesFromRailKind)
{
    // The two results cannot be derived from each other. For kinds 16 to 19 the highest branch is
    // the kind less 14 and the list is one longer, but kind 4 has a list of 4 with highest branch
    // 1, and kind 20 has no list at all although its highest branch is 6.
    struct {
        std::int16_t railKind;
        int listSize;
        int highest;
    } cases[] = {{3, 2, 1},  {4, 4, 1},  {10, 2, 1}, {16, 3, 2}, {17, 4, 3},
                 {18, 5, 4}, {19, 6, 5}, {20, 0, 6}, {6, 0, 0}};
    for (const auto& c : cases) {
        PartBlob blob;
        blob.Header().Id(1).RailKind(c.railKind).End();
        ReadPart read(blob.Take());
        EXPECT_EQ(read.part.pointBranchListSize, c.listSize) << c.railKind;
        EXPECT_EQ(read.part.pointHighestBranch, c.highest) << c.railKind;
    }
}

TEST(PartProduct, PathSubdivisionAtItsBoundary)
{
    // The subdivision is the whole number of 256s in the length, plus one: 255.9 gives 1, 256
    // gives 2, and 767, just short of three times 256, gives 3.
    struct {
        float length;
        int subdivision;
    } cases[] = {{255.9f, 1}, {256.0f, 2}, {767.0f, 3}};
    for (const auto& c : cases) {
        PartBlob blob;
        blob.Header().Id(1).StraightPath(0, c.length).End();
        ReadPart read(blob.Take());
        ASSERT_EQ(read.part.GetPathPolylines().size(), 1u);
        const PartPathPolyline& line = read.part.GetPathPolylines()[0];
        EXPECT_EQ(line.subdivision, c.subdivision) << c.length;
        // The 16 stretches between the 17 stored points are each split, and one closing point is
        // added: 17, 33 and 49 points for these cases.
        ASSERT_EQ(line.points.size(), static_cast<std::size_t>(16 * c.subdivision + 1));
        EXPECT_EQ(line.points.back().x, read.part.paths[0].Point(16).x);
        // A straight path stays straight and evenly filled.
        for (std::size_t i = 0; i < line.points.size(); ++i) {
            EXPECT_NEAR(line.points[i].z, 0.0, 1e-9);
            EXPECT_NEAR(line.points[i].y, 6.0, 1e-9);
        }
    }
    // On an arc the inserted points stay within a millimetre of the circle.
    PartBlob arc;
    arc.Header().Id(2).ArcPath(1000.0f, 45.0f).End();
    ReadPart arcRead(arc.Take());
    const PartPathPolyline& line = arcRead.part.GetPathPolylines()[0];
    // The arc is about 785 long, 1000 times a quarter of pi, which holds three 256s and so gives
    // 4.
    EXPECT_EQ(line.subdivision, 4);
    // Made once, when first asked for: later readers get the same points
    // (objects keep references to them while asking again).
    EXPECT_EQ(arcRead.part.GetPathPolylines()[0].points.data(), line.points.data());
    for (const Vec3d& p : line.points) {
        // The circle's centre lies at x 0, z 1000.
        double r = std::hypot(p.x, p.z - 1000.0);
        EXPECT_NEAR(r, 1000.0, 1.0);
    }
}

TEST(PartProduct, PlanTests)
{
    PartBlob blob;
    blob.Header().Id(1).OutlineRect(-50, -20, 50, 20).End();
    ReadPart read(blob.Take());
    const CKZRParts& p = read.part;
    EXPECT_TRUE(p.HitTestPoint({40, 0}, 0, 1));
    EXPECT_FALSE(p.HitTestPoint({60, 0}, 0, 1));
    // The hit tests take their angle in radians, so this is a quarter turn. The box then reaches
    // 50 in y, and the point at 40 is inside, which it would not be unturned.
    EXPECT_TRUE(p.HitTestPoint({0, 40}, 1.5707964f, 1));
    // Overlap is enough: only the corner from 45 to 50 and 15 to 20 is shared.
    EXPECT_TRUE(p.HitTestRect({45, 15, 60, 30}, 0, 1));
    Line2DRect same = p.GetRotatedBounds(0, 1);
    EXPECT_EQ(same.minX, -50);
    EXPECT_EQ(same.maxY, 20);
    // This angle is in degrees, unlike the one for the hit tests. The second argument stretches
    // the part along x before it is turned: 50 becomes 100 and ends up in y, while the 20 in y is
    // not stretched and ends up in x.
    Line2DRect turned = p.GetRotatedBounds(90, 2);
    EXPECT_NEAR(turned.minX, -20, 1e-3);
    EXPECT_NEAR(turned.maxY, 100, 1e-3);

    // Thin parts are hit through their pick rectangle; an edge counts.
    PartBlob thin;
    thin.Header().Id(2).OutlineLine(0, 0, 100, 0).BuildOutline().End();
    ReadPart thinRead(thin.Take());
    // No line passes near y 8; the hit comes from the margin of 9 around the line at y 0. At y 10
    // the point is outside it.
    EXPECT_TRUE(thinRead.part.HitTestPoint({50, 8}, 0, 1));
    EXPECT_TRUE(thinRead.part.HitTestPoint({109, 0}, 0, 1));
    EXPECT_FALSE(thinRead.part.HitTestPoint({50, 10}, 0, 1));

    // Without an outline: no hits, and the pick rectangle as bounds.
    ReadPart bare(Minimal(3));
    EXPECT_FALSE(bare.part.HitTestPoint({0, 0}, 0, 1));
    EXPECT_FALSE(bare.part.HitTestRect({-1, -1, 1, 1}, 0, 1));
    Line2DRect none = bare.part.GetRotatedBounds(30, 1);
    EXPECT_EQ(none.maxX, 0);
}

TEST(PartProduct, UnknownRecordsAreSkippedBySize)
{
    PartBlob blob;
    // The name stands behind both blocks, so it is found only if the reader steps over each by
    // exactly the size in its record.
    blob.Header().Id(1).ModelData(0x7777, 13).ModelData(0x1400, 1000).Name(u"後").End();
    ReadPart read(blob.Take());
    ASSERT_EQ(read.result, S_OK);
    EXPECT_EQ(read.part.name.GetWide(), u"後");
}

TEST(PartProduct, NamesAreCutInsideTheirFields)
{
    std::u16string longName(80, u'名');
    PartBlob blob;
    blob.Header().Id(1).Name(longName).SecondName(longName).End();
    ReadPart read(blob.Take());
    // 80 characters are cut to one less than 64 and 32, which leaves room for the terminating
    // zero.
    EXPECT_EQ(read.part.name.GetWide().size(), 63u);
    EXPECT_EQ(read.part.secondName.GetWide().size(), 31u);
}

TEST(PartProductBadInput, RefusedBlobs)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> blob;
    };
    std::vector<Case> cases;
    {
        PartBlob b;
        b.Header(1, 0x4853).Id(1).End();
        cases.push_back({"wrong magic", b.Take()});
    }
    {
        PartBlob b;
        // The blob is taken without End. Running out of bytes at a record boundary must not pass
        // for a proper end.
        b.Header().Id(1).Name(u"x");
        cases.push_back({"no end record", b.Take()});
    }
    {
        std::vector<std::uint8_t> full = kzr_fixture::StraightRail(1);
        // Cuts close to the end, inside the very first bytes and near the front, so that the
        // reader runs short at different places.
        for (std::size_t cut : {full.size() - 4, full.size() - 9, std::size_t(3), std::size_t(20)})
            cases.push_back({"truncated", std::vector<std::uint8_t>(full.begin(), full.begin() + cut)});
    }
    {
        PartBlob b;
        // The size in this record claims far more than the blob holds, so it must be checked
        // against the bytes that remain before the reader moves on.
        b.Header().Id(1).Raw({0x04, 0x10, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}).End();
        cases.push_back({"size past the end", b.Take()});
    }
    {
        PartBlob b;
        // Four bytes where this record's layout needs 16. The blob goes on after it, so the check
        // must be against the record's own size and not the blob's.
        b.Header().Id(1).RecordOf(0x1020, Payload().F32(1)).End();
        cases.push_back({"record shorter than its layout", b.Take()});
    }
    {
        PartBlob b;
        // The fixed part is complete, but it announces a block of 1000 bytes and only 4 follow
        // within the record.
        b.Header().Id(1).RecordOf(0x1410, Payload().F32(1).F32(2).U32(1000).Bytes(4)).End();
        cases.push_back({"block longer than the record", b.Take()});
    }
    cases.push_back({"empty", {}});
    for (const Case& c : cases) {
        ReadPart read(c.blob);
        EXPECT_EQ(read.result, E_FAIL) << c.what;
    }
}

// Every record with a fixed layout: one byte short fails the whole read,
// exactly its layout (zeros, so any trailing block is empty) reads.
TEST(PartProductBadInput, EachRecordNeedsItsWholeLayout)
{
    // The layout is the smallest payload in bytes that each record accepts. When a layout in the
    // reader changes, its row has to change with it.
    const struct {
        std::uint32_t tag;
        std::size_t layout;
    } records[] = {
        {0x1002, 4},  {0x1003, 100}, {0x1004, 128}, {0x1005, 64}, {0x1006, 64},  {0x1010, 12}, {0x1012, 4},
        {0x1013, 4},  {0x1014, 4},   {0x1020, 16},  {0x1030, 16}, {0x1101, 204}, {0x1103, 12}, {0x1104, 12},
        {0x1105, 4},  {0x1106, 4},   {0x1107, 12},  {0x1108, 4},  {0x110F, 2},   {0x1211, 16}, {0x120F, 2},
        {0x1212, 24}, {0x1220, 24},  {0x1221, 4},   {0x1223, 4},  {0x1224, 4},   {0x1260, 12}, {0x1410, 12},
        {0x1411, 8},  {0x1450, 4},   {0x1451, 12},  {0x1452, 24}, {0x1460, 28},  {0x1600, 16}, {0x1610, 4},
        {0x1700, 16}, {0x2003, 68},  {0x2004, 8},   {0x2005, 4},  {0x2006, 16},  {0x200A, 8},  {0x2010, 32},
        {0x2011, 16}, {0x2012, 8},   {0x2014, 32},  {0x2015, 4},  {0x201A, 64},  {0x2020, 20}, {0x2022, 68},
    };
    for (const auto& r : records) {
        // The trace prints the tag in decimal, so 0x1002 shows up as 4098.
        SCOPED_TRACE(r.tag);
        PartBlob shortBlob;
        shortBlob.Header().Id(1).RecordOf(r.tag, Payload().Bytes(r.layout - 1)).End();
        EXPECT_EQ(ReadPart(shortBlob.Take()).result, E_FAIL);
        PartBlob whole;
        whole.Header().Id(1).RecordOf(r.tag, Payload().Bytes(r.layout)).End();
        EXPECT_EQ(ReadPart(whole.Take()).result, S_OK);
    }
}

TEST(PartProductBadInput, OverfullTablesAreCutNotOverrun)
{
    const float surface[5] = {0, 0, 0, 0, 1};
    const std::uint32_t frame[6] = {};
    PartBlob blob;
    blob.Header().Id(1);
    // More entries than the tables hold. The surplus must be dropped without failing the read, and
    // must not be written past the arrays.
    for (int i = 0; i < 30; ++i) {
        blob.Joint(static_cast<float>(i), 0, 0, 0)
            .StraightPath(0, 10)
            .Surface(1, surface)
            .ElementFrame(frame)
            .EndStyle(u"e");
    }
    for (int i = 0; i < 40; ++i)
        blob.PierLevelNoModel(1, 2);
    // Indices outside their tables, including one that would be -1 if taken as signed, and a
    // catenary value with no point before it to belong to. All of them are ignored.
    blob.PathEnds(24, 1, 2)
        .PathEnds(0xFFFFFFFFu, 1, 2)
        .CatenaryValue(1)
        .SubOutlineRect(8, 0, 0, 1, 1)
        .RecordOf(0x1611, Payload());
    for (int i = 0; i < 3100; ++i)
        blob.OutlineLine(0, 0, static_cast<float>(i), 1);
    blob.BuildOutline().End();
    ReadPart read(blob.Take());
    ASSERT_EQ(read.result, S_OK);
    EXPECT_EQ(read.part.jointCount, CKZRParts::kMaxJoints);
    EXPECT_EQ(read.part.paths.size(), std::size_t(CKZRParts::kMaxPaths));
    EXPECT_EQ(read.part.surfaceCount, CKZRParts::kMaxSurfaces);
    EXPECT_EQ(read.part.elementFrameCount, CKZRParts::kMaxElementFrames);
    EXPECT_EQ(read.part.endStyleCount, CKZRParts::kMaxEndStyles);
    EXPECT_EQ(read.part.pierLevelCount, CKZRParts::kMaxPierLevels);
    // Every entry kept reads back, the first few and the rest alike; past
    // the table an entry reads as an empty one.
    for (int i = 0; i < CKZRParts::kMaxJoints; ++i)
        EXPECT_EQ(read.part.joints[i].x, static_cast<double>(i)) << i;
    EXPECT_EQ(read.part.joints[CKZRParts::kMaxJoints].x, 0.0);
    EXPECT_EQ(read.part.pierLevels[CKZRParts::kMaxPierLevels - 1].second, 2.0f);
    EXPECT_EQ(read.part.surfaces[CKZRParts::kMaxSurfaces - 1].values[4], 1.0f);
    EXPECT_TRUE(read.part.catenaryPoints.empty());
    for (int i = 0; i < CKZRParts::kMaxSubOutlines; ++i)
        EXPECT_EQ(read.part.subOutlines[i], nullptr) << i;
    // 6,000 points are 3,000 lines.
    ASSERT_NE(read.part.outline, nullptr);
    EXPECT_EQ(read.part.outline->GetLineCount(), 3000 + 4); // and the thin rectangle
}

TEST(PartProductBadInput, HugePathLengthIsBounded)
{
    float points[17][3] = {};
    for (int i = 0; i < 17; ++i)
        points[i][0] = i * 1.0e30f;
    PartBlob blob;
    blob.Header().Id(1).Path(points).End();
    ReadPart read(blob.Take());
    ASSERT_EQ(read.result, S_OK);
    // A length around 1.6e31 divided by 256 would not fit in an int and would ask for endless
    // memory, so the subdivision stops at 256, or 4097 points.
    EXPECT_LE(read.part.GetPathPolylines()[0].points.size(), std::size_t(16 * 256 + 1));
}

TEST(PeekPartId, FindsTheIdOrNone)
{
    // Pointer and size come from two separate blobs. They are alike because the arguments are, and
    // both live until the end of the statement.
    EXPECT_EQ(PeekPartId(kzr_fixture::StraightRail(77).data(), kzr_fixture::StraightRail(77).size()), 77u);
    PartBlob zero;
    zero.Header().Id(0).End();
    // An id of 0 that is written in the blob is returned as 0, which is not the same as finding
    // none.
    EXPECT_EQ(PeekPartId(zero.Bytes().data(), zero.Bytes().size()), 0u);
    // A name without an id record: no id, though the reader would give 0.
    PartBlob noId;
    noId.Header().Name(u"名前").End();
    // This id stands after the end record, so neither the peek nor the reader may see it: the
    // first finds no id and the second leaves partId at 0.
    noId.Id(5);
    EXPECT_FALSE(PeekPartId(noId.Bytes().data(), noId.Bytes().size()).has_value());
    ReadPart read(noId.Take());
    EXPECT_EQ(read.part.partId, 0u);
    // A null pointer gives no id, whatever size comes with it.
    EXPECT_FALSE(PeekPartId(nullptr, 100).has_value());
}

} // namespace
