// Plan drawing of layout objects into the frame's line batch, into SVG and
// to the printer; hit tests by point and rectangle; rubber-band passes over
// the object grid. Objects are made from the part fixtures (a straight rail,
// a point, a structure); the expected lines come from the fixtures' own
// geometry, placed by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/image/plan_line_batch.h"
#include "core/text/xml_writer.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/plan_view.h"
#include "layout/objects/object_test_document.h"
#include "layout/parts/parts.h"
#include "platform/paint/bitmap.h"
#include "support/part_fixtures/part_fixtures.h"

namespace {

struct Seg {
    double x1, z1, x2, z2;
};

struct Local {
    double x, z;
};

constexpr double kTolerance = 0.01; // mm

std::unique_ptr<CKZRParts> ReadPart(const std::vector<std::uint8_t>& blob)
{
    auto part = std::make_unique<CKZRParts>();
    EXPECT_EQ(part->ReadProduct(nullptr, blob.data(), blob.size(), PartReadOptions{}), S_OK);
    return part;
}

// The lines of a rectangle of the part, turned by the object's rotation and
// moved to its position.
std::vector<Seg> PlacedRect(const CKZRData& o, Local a, Local b)
{
    const double r = o.rotation * 0.017453292, c = std::cos(r), s = std::sin(r);
    auto place = [&](Local p) {
        return Local{p.x * o.lengthScale * c - p.z * s + o.position.x,
                     p.x * o.lengthScale * s + p.z * c + o.position.z};
    };
    const Local p00 = place(a), p10 = place({b.x, a.z}), p01 = place({a.x, b.z}), p11 = place(b);
    return {{p00.x, p00.z, p10.x, p10.z},
            {p00.x, p00.z, p01.x, p01.z},
            {p10.x, p10.z, p11.x, p11.z},
            {p01.x, p01.z, p11.x, p11.z}};
}

// Marker lines around a world point: a square of the half size.
std::vector<Seg> Square(double x, double z, double h)
{
    return {{x - h, z - h, x + h, z - h},
            {x - h, z - h, x - h, z + h},
            {x + h, z - h, x + h, z + h},
            {x - h, z + h, x + h, z + h}};
}

std::vector<Seg> OriginCross(const CKZRData& o)
{
    const double x = o.position.x, z = o.position.z;
    return {{x, z - 9, x, z + 9}, {x - 9, z, x + 9, z}};
}

std::vector<Seg> ExpectedPlan(const CKZRData& o, Local a, Local b, const std::vector<Local>& joints)
{
    std::vector<Seg> out = PlacedRect(o, a, b);
    const double r = o.rotation * 0.017453292, c = std::cos(r), s = std::sin(r);
    for (Local j : joints) {
        const std::vector<Seg> square = Square(j.x * c - j.z * s + o.position.x, j.x * s + j.z * c + o.position.z, 2.0);
        out.insert(out.end(), square.begin(), square.end());
    }
    const std::vector<Seg> cross = OriginCross(o);
    out.insert(out.end(), cross.begin(), cross.end());
    return out;
}

bool SameSegment(const Seg& a, const Seg& b, double tolerance)
{
    auto near = [&](double p, double q) { return std::fabs(p - q) <= tolerance; };
    return (near(a.x1, b.x1) && near(a.z1, b.z1) && near(a.x2, b.x2) && near(a.z2, b.z2)) ||
           (near(a.x1, b.x2) && near(a.z1, b.z2) && near(a.x2, b.x1) && near(a.z2, b.z1));
}

void ExpectSameLines(const std::vector<Seg>& actual, const std::vector<Seg>& expected, const char* what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    std::vector<bool> used(actual.size(), false);
    for (const Seg& e : expected) {
        bool found = false;
        for (std::size_t i = 0; i < actual.size() && !found; ++i) {
            if (!used[i] && SameSegment(actual[i], e, kTolerance))
                used[i] = found = true;
        }
        EXPECT_TRUE(found) << what << ": no line (" << e.x1 << ", " << e.z1 << ") - (" << e.x2 << ", " << e.z2 << ")";
    }
}

// The batch's lines from `first` on, back in layout millimetres.
std::vector<Seg> BatchLines(const CPlanLineBatch& batch, const PlanDrawContext& view, std::size_t first = 0)
{
    std::vector<Seg> out;
    const Line2DVertex* v = batch.GetVertices();
    for (std::size_t i = first; i < batch.GetLineCount(); ++i) {
        out.push_back({v[2 * i].x / view.zoom + view.viewX, v[2 * i].y / view.zoom + view.viewZ,
                       v[2 * i + 1].x / view.zoom + view.viewX, v[2 * i + 1].y / view.zoom + view.viewZ});
    }
    return out;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every "M x,y L x,y" pair of every path of an SVG text, in view-box units
// divided by `unitsPerMm`.
std::vector<Seg> SvgLines(const std::string& svg, double unitsPerMm)
{
    std::vector<Seg> out;
    const std::regex path("d='([^']*)'");
    const std::regex move("M (-?[0-9]+),(-?[0-9]+)\\s+L (-?[0-9]+),(-?[0-9]+)");
    for (auto p = std::sregex_iterator(svg.begin(), svg.end(), path); p != std::sregex_iterator(); ++p) {
        const std::string d = (*p)[1];
        for (auto m = std::sregex_iterator(d.begin(), d.end(), move); m != std::sregex_iterator(); ++m) {
            out.push_back({std::stod((*m)[1]) / unitsPerMm, std::stod((*m)[2]) / unitsPerMm,
                           std::stod((*m)[3]) / unitsPerMm, std::stod((*m)[4]) / unitsPerMm});
        }
    }
    return out;
}

class RecordingFont : public CPlanTextRenderer {
public:
    struct Text {
        float x, y, angle;
        std::u16string text;
        float colour[4];
    };
    void SetColour(const float rgba[4]) override { std::copy(rgba, rgba + 4, colour); }
    void GetColour(float rgba[4]) const override { std::copy(colour, colour + 4, rgba); }
    void DrawText(float x, float y, float angle, const std::u16string& text) override
    {
        texts.push_back({x, y, angle, text, {colour[0], colour[1], colour[2], colour[3]}});
    }
    float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::vector<Text> texts;
};

class ObjectPlanTest : public ::testing::Test {
protected:
    ObjectPlanTest() : doc(20000, 20000)
    {
        railPart = doc.AddPart(ReadPart(kzr_fixture::StraightRail(10)));
        pointPart = doc.AddPart(ReadPart(kzr_fixture::PointRail(11)));
        structurePart = doc.AddPart(ReadPart(kzr_fixture::Structure(12)));
        layer = doc.AddLayer(0);
        view.lines = &batch;
        view.viewX = 0;
        view.viewZ = 0;
        view.viewWidth = 8000;
        view.viewHeight = 8000;
        view.zoom = 1.0f;
    }
    CKZRData* Make(CKZRParts* part, Vec3d position, float rotation, std::uint32_t parent = 0)
    {
        doc.BeginUndoGroup(10);
        CKZRData* object = doc.list.CreateObjectInTree(0, parent ? parent : layer->id, part, 0);
        doc.EndUndoGroup();
        object->MoveTo(position, rotation, true, false);
        return object;
    }
    std::vector<Seg> Draw(CKZRData& object)
    {
        const std::size_t first = batch.GetLineCount();
        object.DrawPlanView(view);
        return BatchLines(batch, view, first);
    }
    bool Selected(const CKZRData* o) const { return Node(o->treeNode)->state.selected; }

    TestTreeDocument doc;
    CKZRParts* railPart = nullptr;
    CKZRParts* pointPart = nullptr;
    CKZRParts* structurePart = nullptr;
    CTreeContent* layer = nullptr;
    CPlanLineBatch batch;
    PlanDrawContext view;
};

// [SECTION] Plan view

TEST_F(ObjectPlanTest, RailPointAndStructureDrawTheirOutlinesAndMarkers)
{
    CKZRData* rail = Make(railPart, {1000, 0, 500}, 30.0f);
    CKZRData* point = Make(pointPart, {2000, 0, 800}, 0.0f);
    CKZRData* structure = Make(structurePart, {1500, 0, 1500}, 90.0f);
    for (float zoom : {1.0f, 0.5f}) {
        SCOPED_TRACE(zoom);
        batch.Clear();
        view.zoom = zoom;
        view.viewX = 200;
        view.viewZ = -100;
        ExpectSameLines(Draw(*rail), ExpectedPlan(*rail, {-62, -12}, {62, 12}, {{-62, 0}, {62, 0}}), "rail");
        // The branch joint sits at the end of its 718 mm, 15 degree arc.
        ExpectSameLines(Draw(*point), ExpectedPlan(*point, {0, -12}, {186, 45}, {{0, 0}, {186, 0}, {185.832, 24.4653}}),
                        "point");
        ExpectSameLines(Draw(*structure), ExpectedPlan(*structure, {-100, -50}, {100, 50}, {}), "structure");
        EXPECT_EQ(batch.GetLineCount(), 14u + 18u + 6u);
    }
    // Free joints are cyan squares; the origin cross teal; the outline in
    // the object's colour.
    batch.Clear();
    view.zoom = 1.0f;
    Draw(*rail);
    const Line2DVertex* v = batch.GetVertices();
    EXPECT_FLOAT_EQ(v[2 * 4].r, 0.0f);
    EXPECT_FLOAT_EQ(v[2 * 4].g, 1.0f);
    EXPECT_FLOAT_EQ(v[2 * 4].b, 1.0f);
    EXPECT_FLOAT_EQ(v[2 * 12].g, 0.5f);
    EXPECT_FLOAT_EQ(v[2 * 12].b, 0.5f);
}

TEST_F(ObjectPlanTest, JointMarkersFollowLinksStretchAndHeights)
{
    CKZRData* a = Make(railPart, {1000, 0, 1000}, 0.0f);
    CKZRData* b = Make(railPart, {1124, 0, 1000}, 0.0f);
    auto link = [&](double dy) {
        a->joints[1].linkedId = static_cast<std::int32_t>(b->id);
        a->joints[1].linkedObject = b;
        a->joints[1].linkedJoint = 0;
        b->joints[0].position.y = a->joints[1].position.y + dy;
    };
    auto jointColour = [&](int joint) {
        batch.Clear();
        Draw(*a);
        const Line2DVertex& v = batch.GetVertices()[2 * (4 + 4 * joint)];
        return std::array<float, 3>{v.r, v.g, v.b};
    };
    struct Case {
        double dy;
        float fitLength;
        std::array<float, 3> colour;
        std::size_t lines;
    } cases[] = {
        {0.005, 0.0f, {1, 0, 0}, 14}, // linked: red, heights agree
        {0.02, 0.0f, {1, 0, 0}, 16},  // linked, 0.02 apart: a red X
        {0.0, 124.0f, {1, 1, 0}, 14}, // linked joint 1 of a stretched object: yellow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dy);
        link(c.dy);
        a->fitLength = c.fitLength;
        EXPECT_EQ(jointColour(1), c.colour);
        EXPECT_EQ(batch.GetLineCount(), c.lines);
        EXPECT_EQ(jointColour(0), (std::array<float, 3>{0, 1, 1}));
    }
}

TEST_F(ObjectPlanTest, StateColoursCullingAndDrag)
{
    CKZRData* rail = Make(railPart, {1000, 0, 500}, 0.0f);
    const float vertexRed = railPart->outline->GetVertices()[0].r;
    // Locked: half-transparent grey over the outline's own colour.
    Node(rail->treeNode)->state.locked = true;
    batch.Clear();
    Draw(*rail);
    EXPECT_FLOAT_EQ(batch.GetVertices()[0].r, vertexRed * 0.5f + 0.25f);
    Node(rail->treeNode)->state.locked = false;
    // Selected: white, or the document's selection colour.
    Node(rail->treeNode)->state.selected = true;
    view.hasSelectionColour = true;
    view.selectionColour[0] = 0.0f;
    view.selectionColour[3] = 1.0f;
    batch.Clear();
    Draw(*rail);
    EXPECT_FLOAT_EQ(batch.GetVertices()[0].r, 0.0f);
    // Hidden: nothing.
    Node(rail->treeNode)->state.hidden = true;
    EXPECT_TRUE(Draw(*rail).empty());
    Node(rail->treeNode)->state.hidden = false;
    // Outside the view enlarged by one view size on every side: nothing;
    // inside the enlarged band: drawn.
    view.viewWidth = 100;
    view.viewHeight = 100;
    view.viewZ = 500;
    view.viewX = 1000 + 62 + 101;
    EXPECT_TRUE(Draw(*rail).empty());
    view.viewX = 1000 + 62 + 99;
    EXPECT_FALSE(Draw(*rail).empty());
    view.viewX = view.viewZ = 0;
    view.viewWidth = view.viewHeight = 8000;
    // During a drag: the outline at its place in the halved drag colour and
    // the drag image at the drag place, no markers.
    rail->dragging = 1;
    rail->dragPosition = {1500, 0, 700};
    rail->dragRotation = 90.0f;
    view.dragColour[0] = 1.0f;
    view.dragColour[1] = 0.5f;
    const std::vector<Seg> lines = Draw(*rail);
    std::vector<Seg> expected = PlacedRect(*rail, {-62, -12}, {62, 12});
    CKZRData image;
    image.position = rail->dragPosition;
    image.rotation = 90.0f;
    const std::vector<Seg> dragged = PlacedRect(image, {-62, -12}, {62, 12});
    expected.insert(expected.end(), dragged.begin(), dragged.end());
    ExpectSameLines(lines, expected, "drag");
}

TEST_F(ObjectPlanTest, LabelsAvoidUpsideDownTextAndShowTheFocusObject)
{
    RecordingFont font;
    view.font = &font;
    CKZRData* rail = Make(railPart, {1000, 0, 500}, 200.0f);
    rail->DrawPlanLabel(view);
    ASSERT_EQ(font.texts.size(), 1u);
    EXPECT_NEAR(font.texts[0].angle, 20.0f, 1e-4);
    EXPECT_EQ(font.texts[0].text, u"[" + std::u16string(1, u'0' + rail->id) + u"]直線\n");
    // The anchor is 36 x zoom + 16 pixels above the object, turned with the label.
    const double d = -52.0, a = 20.0 * 0.017453292;
    EXPECT_NEAR(font.texts[0].x, 1000 - d * std::sin(a), 1e-3);
    EXPECT_NEAR(font.texts[0].y, 500 + d * std::cos(a), 1e-3);
    EXPECT_FLOAT_EQ(font.colour[0], 0.25f) << "the renderer's colour comes back";
    // The focus object: its full name and product, then its place below.
    Node(rail->treeNode)->state.selected = true;
    doc.focus = Node(rail->treeNode);
    font.texts.clear();
    rail->DrawPlanLabel(view);
    ASSERT_EQ(font.texts.size(), 2u);
    EXPECT_NE(font.texts[0].text.find(u"直線線路"), std::u16string::npos);
    EXPECT_EQ(font.texts[1].text.substr(0, 11), u"X-Z : 1000.");
    EXPECT_FLOAT_EQ(font.texts[1].angle, 0.0f);
    EXPECT_NEAR(font.texts[1].y - font.texts[0].y, 100.0f, 1e-3);
    // Below half zoom, no label.
    view.zoom = 0.5f;
    font.texts.clear();
    rail->DrawPlanLabel(view);
    EXPECT_TRUE(font.texts.empty());
}

// [SECTION] SVG and printing

TEST_F(ObjectPlanTest, SvgOutlinesAndLabelsParseBackToThePlacedLines)
{
    CKZRData* rail = Make(railPart, {1000, 0, 500}, 30.0f);
    CKZRData* point = Make(pointPart, {2000, 0, 800}, 0.0f);
    CKZRData* structure = Make(structurePart, {1500, 0, 1500}, 90.0f);
    const std::string path = std::string(std::getenv("HOME")) + "/plan.svg";
    std::u16string path16(path.begin(), path.end());
    CXmlWriter writer;
    // 1000 view-box units per millimetre.
    ASSERT_TRUE(writer.OpenSvg(path16, 4000.0f, 4000.0f, SvgViewBox{0, 0, 4000000, 4000000}, 1.0f));
    SvgOptions options;
    options.showIds = true;
    for (CKZRData* o : {rail, point, structure}) {
        o->WriteSvgOutline(writer);
        o->WriteSvgLabel(writer, options);
    }
    ASSERT_TRUE(writer.CloseSvg());
    const std::string svg = ReadFile(path);
    const std::vector<Seg> lines = SvgLines(svg, 1000.0);
    std::vector<Seg> expected = PlacedRect(*rail, {-62, -12}, {62, 12});
    for (const std::vector<Seg>& more :
         {PlacedRect(*point, {0, -12}, {186, 45}), PlacedRect(*structure, {-100, -50}, {100, 50})})
        expected.insert(expected.end(), more.begin(), more.end());
    ExpectSameLines(lines, expected, "svg");
    // Labels: "[id] second name" 30 above the object.
    const std::size_t label = svg.find("x='1000000' y='470000'");
    ASSERT_NE(label, std::string::npos);
    const std::string text = svg.substr(label, svg.find("</text>", label) - label);
    EXPECT_NE(text.find("[" + std::to_string(rail->id) + "] 直線"), std::string::npos) << text;
    // Rails hidden: no rail label, structures (type 1 included) still
    // labelled. The rail class sets its type code; the base stands in here.
    rail->typeCode = kTypeRail;
    options.showRails = false;
    ASSERT_TRUE(writer.OpenSvg(path16, 4000.0f, 4000.0f, SvgViewBox{0, 0, 4000000, 4000000}, 1.0f));
    rail->WriteSvgLabel(writer, options);
    structure->WriteSvgLabel(writer, options);
    ASSERT_TRUE(writer.CloseSvg());
    const std::string second = ReadFile(path);
    EXPECT_EQ(second.find("直線"), std::string::npos);
    EXPECT_NE(second.find("駅舎"), std::string::npos);
}

TEST_F(ObjectPlanTest, PrintingDrawsTheOutlineAndQueuesLabels)
{
    CKZRData* structure = Make(structurePart, {150, 0, 100}, 0.0f);
    platform::Bitmap page(400, 300);
    platform::Graphics graphics(page);
    graphics.Clear(0xFFFFFFFFu);
    std::vector<PrintLabel> labels;
    PrintContext settings;
    settings.scale = 1.0f;
    settings.monochrome = true;
    settings.labels = true;
    settings.ids = true;
    settings.labelList = &labels;
    structure->DrawPlan(&graphics, settings);
    graphics.Flush();
    // The structure's 200 x 100 rectangle around (150, 100): its top edge runs
    // along y = 50 in black.
    auto pixel = [&](int x, int y) {
        std::uint32_t argb = 0;
        std::memcpy(&argb, page.Bits() + y * page.Stride() + x * 4, 4);
        return argb & 0x00FFFFFFu;
    };
    EXPECT_EQ(pixel(150, 50), 0u);
    EXPECT_EQ(pixel(150, 100), 0x00FFFFFFu);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].text, u"[" + std::u16string(1, u'0' + structure->id) + u"] 駅舎");
    EXPECT_FLOAT_EQ(labels[0].y, 100.0f - 24.0f);
    // A part without a second name gets no print label.
    structurePart->secondName.SetText(u"");
    structure->DrawPlan(&graphics, settings);
    EXPECT_EQ(labels.size(), 1u);
}

// [SECTION] Hit tests

TEST_F(ObjectPlanTest, PointAndRectangleHitsOnTheEdgeAndJustOutside)
{
    CKZRData* rail = Make(railPart, {1000, 0, 500}, 0.0f);
    CKZRData* turned = Make(structurePart, {3000, 0, 3000}, 90.0f);
    struct PointCase {
        CKZRData* object;
        double dx, dz;
        bool hit;
    } points[] = {
        {rail, 0, 0, true},
        {rail, 62, 0, true},
        {rail, 62.01, 0, false},
        {rail, -61.99, 11.99, true},
        {rail, 0, 12, true},
        {rail, 0, 12.01, false},
        {rail, -62.01, 0, false},
        {turned, 49.99, 99.99, true},
        {turned, 50.01, 0, false},
        {turned, 0, 100.01, false},
        {turned, -49.99, -99.99, true},
    };
    for (const PointCase& c : points) {
        SCOPED_TRACE(::testing::Message() << c.object->id << " " << c.dx << ", " << c.dz);
        const Vec3d p{c.object->position.x + c.dx, 0, c.object->position.z + c.dz};
        EXPECT_EQ(c.object->HitTestPoint(p), c.hit);
        ObjectHitList hits;
        doc.grid.CollectAtPoint(p, hits);
        EXPECT_EQ(hits.GetCount(), c.hit ? 1u : 0u);
    }
    struct RectCase {
        double x0, z0, x1, z1;
        bool hit;
    } rects[] = {
        {1062, 512, 1070, 520, true},     // the corner on the band's edge
        {1062.01, 512, 1070, 520, false}, // just past it
        {900, 400, 1100, 600, true},      // the band holds the whole rail
        {990, 490, 1010, 510, false},     // inside the rail, no outline point in it
    };
    for (const RectCase& c : rects) {
        SCOPED_TRACE(::testing::Message() << c.x0 << ", " << c.z0);
        EXPECT_EQ(rail->HitTestArea({c.x0, 0, c.z0}, {c.x1, 0, c.z1}), c.hit);
    }
}

TEST_F(ObjectPlanTest, FarPointsNeverHitAndCurvesUseTheirOwnOutline)
{
    auto wide = ReadPart(kzr_fixture::Structure(13, 3000.0f, 3000.0f));
    CKZRParts* widePart = doc.AddPart(std::move(wide));
    CKZRData* big = Make(widePart, {5000, 0, 5000}, 0.0f);
    EXPECT_TRUE(big->HitTestPoint({5000 + 1200, 0, 5000}));
    EXPECT_FALSE(big->HitTestPoint({5000 + 1300, 0, 5000})) << "1300 from the position never hits";

    // A curve object: its own outline answers, not the part's.
    CKZRData* curve = Make(railPart, {1000, 0, 1000}, 90.0f);
    doc.grid.Remove(curve);
    curve->isCurve = 1;
    curve->curveOutline = std::make_unique<CLine2DMesh>();
    curve->curveOutline->CreateLines(4);
    curve->curveOutline->AddRect({0, 0}, {300, 40}, Line2DColour{}, Line2DColour{});
    doc.grid.Insert(curve);
    curve->UpdateBounds();
    EXPECT_NEAR(curve->boundsMaxZ, 300.0f, 1e-3);
    EXPECT_TRUE(curve->HitTestPoint({1000 - 20, 0, 1000 + 250}));
    EXPECT_FALSE(curve->HitTestPoint({1000 + 20, 0, 1000 + 10})) << "the part's outline is not asked";
    EXPECT_TRUE(curve->HitTestArea({1000 - 50, 0, 1290}, {1000 + 5, 0, 1310}));
    EXPECT_FALSE(curve->HitTestArea({1000 + 10, 0, 1000}, {1000 + 60, 0, 1010}));
    ObjectHitList hits;
    doc.grid.CollectAtPoint({1000 - 20, 0, 1000 + 250}, hits);
    ASSERT_EQ(hits.GetCount(), 1u);
    EXPECT_EQ(hits.GetObject(0), curve);
    // Drawn with its own outline too; a copy keeps a copy of it.
    batch.Clear();
    Draw(*curve);
    EXPECT_EQ(batch.GetLineCount(), 4u + 8u + 2u);
    CKZRData copy;
    copy.CopyData(*curve);
    ASSERT_NE(copy.curveOutline, nullptr);
    EXPECT_NE(copy.curveOutline.get(), curve->curveOutline.get());
    EXPECT_EQ(copy.curveOutline->GetLineCount(), 4);
    ASSERT_NE(copy.markerLines, nullptr);
    EXPECT_EQ(copy.markerLines->GetCapacity(), curve->markerLines->GetCapacity());
}

// [SECTION] Rubber band

TEST_F(ObjectPlanTest, RubberBandOverAMixedSet)
{
    CKZRData* rail = Make(railPart, {1000, 0, 1000}, 0.0f);
    CKZRData* point = Make(pointPart, {1300, 0, 1000}, 0.0f);
    CKZRData* structure = Make(structurePart, {2000, 0, 1000}, 0.0f);
    CKZRData* locked = Make(railPart, {1000, 0, 1200}, 0.0f);
    CKZRData* hidden = Make(railPart, {1300, 0, 1200}, 0.0f);
    Node(locked->treeNode)->state.locked = true;
    Node(hidden->treeNode)->state.hidden = true;
    doc.BeginUndoGroup(1);
    CKZRData* group = doc.list.CreateObjectInTree(0, layer->id, nullptr, 0);
    doc.EndUndoGroup();
    CKZRData* inGroup = Make(structurePart, {3000, 0, 3000}, 0.0f, group->id);
    CKZRData* inGroupFar = Make(structurePart, {3600, 0, 3000}, 0.0f, group->id);
    Node(structure->treeNode)->state.selected = true; // selected before the band
    const std::size_t records = doc.CountRecords();

    auto pass = [&](Vec3d low, Vec3d high) {
        doc.grid.BeginRectSelect();
        doc.grid.RectSelect(low, high, true);
        doc.grid.EndRectSelect();
    };
    // The band over the rail, the point and the locked and hidden rails.
    pass({900, 0, 900}, {1400, 0, 1300});
    EXPECT_TRUE(Selected(rail));
    EXPECT_TRUE(Selected(point));
    EXPECT_FALSE(Selected(locked));
    EXPECT_FALSE(Selected(hidden));
    EXPECT_EQ(doc.CountRecords(), records) << "marking records no undo";
    // Moved on to cover only the point and one member of the group: the
    // rail gets its old flag back, the whole group is marked.
    pass({1250, 0, 900}, {3050, 0, 3100});
    EXPECT_FALSE(Selected(rail));
    EXPECT_TRUE(Selected(point));
    EXPECT_TRUE(Selected(structure));
    EXPECT_TRUE(Selected(group));
    EXPECT_TRUE(Selected(inGroup));
    EXPECT_TRUE(Selected(inGroupFar));
    // Released: one undo group selects them; the first new object is the focus.
    doc.BeginUndoGroup(1);
    doc.grid.CommitRectSelect();
    doc.EndUndoGroup();
    EXPECT_TRUE(Selected(point));
    EXPECT_TRUE(Selected(group));
    EXPECT_NE(doc.focus, nullptr);
    EXPECT_NE(doc.focus, group->treeNode) << "a folder never becomes the focus";
    EXPECT_EQ(point->bandState, 0);
    doc.Undo();
    EXPECT_FALSE(Selected(point));
    EXPECT_FALSE(Selected(group));
    EXPECT_FALSE(Selected(inGroup));
    EXPECT_TRUE(Selected(structure)) << "selected before the band, still selected";
    // A band that is dropped leaves every flag as it was.
    pass({900, 0, 900}, {1400, 0, 1300});
    doc.grid.CancelRectSelect();
    EXPECT_FALSE(Selected(rail));
    EXPECT_FALSE(Selected(point));
    EXPECT_TRUE(Selected(structure));
}

} // namespace
