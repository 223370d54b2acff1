// Turntables: divisions from the part (bounded), end styles through a file of
// many turntables and the older records, copies, the panel and its undo, the
// plan drawing of the divisions, the hit tests and grid box, and walks across
// the bridge.
#include "layout/objects/track/rail_turntable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/app_log.h"
#include "core/base/popup_menu_item.h"
#include "core/base/wformat.h"
#include "core/image/plan_line_batch.h"
#include "core/text/language.h"
#include "core/text/xml_writer.h"
#include "layout/objects/base/plan_view.h"
#include "layout/objects/track/track_position.h"
#include "platform/paint/bitmap.h"
#include "support/chunk_bytes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "track_object_fixture.h"

namespace {

using kzr_test::Le32;
using kzr_test::PlaceAtJoint;

// Half the 250 mm bridge: the joints and path ends lie on this circle, and the hit tests use it as
// the limit of a hit. The sub-outlines of the part, the plan test and the print test write the
// same distance as a plain 125, so a change here has to be made there too.
constexpr float kRadius = 125.0f;

// A turntable of 250 mm whose bridge stops every 60 degrees: joints 2s and
// 2s+1 at 60s and 60s + 180 degrees, path s between them, and a last path
// (the bridge) of its own. End styles 0 to 2 have distinct sub-outlines.
std::vector<std::uint8_t> TurntablePart(std::uint32_t partId, float divisionAngle, bool pit)
{
    kzr_fixture::PartBlob blob;
    blob.Header()
        .Id(partId)
        .Kind(0x1000, 1, u"線路")
        .Name(u"ターンテーブル")
        .SecondName(u"転車台")
        .RailKind(2)
        .Turntable(2 * kRadius, 280.0f, 60.0f)
        .TurntableShape(pit, 2 * kRadius, 60.0f, 280.0f, divisionAngle);
    // Joints come in opposite pairs: j / 2 picks the stop and odd joints add half a turn, so j = 3
    // lies at 60 + 180 = 240 degrees. The direction passed equals the angle of the position, so
    // each joint faces outward, away from the table.
    for (int j = 0; j < 6; ++j) {
        const float degrees = 60.0f * static_cast<float>(j / 2) + (j % 2 ? 180.0f : 0.0f);
        const double r = degrees * kDegreesToRadians;
        blob.Joint(static_cast<float>(kRadius * std::cos(r)), 0, static_cast<float>(kRadius * std::sin(r)), degrees);
    }
    // Each path is a full diameter sampled at 17 points. t runs from 1 at i = 0 through 0 at i = 8
    // to -1 at i = 16, so the middle sample falls on the centre of the table.
    for (int s = 0; s < 3; ++s) {
        const double r = 60.0 * s * kDegreesToRadians;
        float points[17][3];
        for (int i = 0; i < 17; ++i) {
            const double t = 1.0 - 2.0 * i / 16.0; // from joint 2s to joint 2s + 1
            points[i][0] = static_cast<float>(t * kRadius * std::cos(r));
            points[i][1] = 0.0f;
            points[i][2] = static_cast<float>(t * kRadius * std::sin(r));
        }
        blob.Path(points);
    }
    // Appended after the three stop paths, so the bridge has path index 3. The outline square
    // reaches 140 mm, past the 125 mm circle, which lets the hit test tell the two apart. Style 0
    // ends at the rim while styles 1 and 2 begin there, so each style has its own extent.
    blob.StraightPath(-kRadius, kRadius)
        .OutlineRect(-140, -140, 140, 140)
        .SubOutlineRect(0, 100, -5, 125, 5)
        .SubOutlineRect(1, 125, -5, 200, 5)
        .SubOutlineRect(2, 125, -10, 135, 10)
        .End();
    return blob.Take();
}

// Sets up what the turntable tests share: a log file of their own, a table without a pit, a table
// with one, a straight rail, and a plan view that draws into a line batch the tests can read back.
// The constructor opens the log before it adds any part, so messages raised from then on land in
// the file that Log reads.
class TurntableTest : public track_object_test::TrackObjectTest {
protected:
    TurntableTest()
    {
        logPath = kzr_test::TestFile("turntable.log");
        BootLog().Open(kzr_test::ToU16(logPath).c_str(), true, 0, false);
        // The part ids matter beyond this constructor: the hand-written records below name part
        // 60, and so get the 12 divisions of this table as their starting count.
        table30 = AddPart(TurntablePart(60, 30.0f, false));
        pit45 = AddPart(TurntablePart(61, 45.0f, true));
        straight = AddPart(kzr_fixture::StraightRail(62));
        // The view only points at the batch, so both are members and live equally long. A test
        // that draws more than once clears the batch itself.
        view.lines = &batch;
        view.viewWidth = view.viewHeight = 8000;
    }
    // The log outlives the fixture, so it is taken off this test's file here; otherwise later
    // tests would go on writing to it.
    ~TurntableTest() override { BootLog().Open(nullptr, false, 0, false); }
    // Reads the whole file again on every call while the log is still open, so a test can compare
    // its size before and after a step.
    std::string Log() const { return kzr_test::ReadFileBytes(logPath); }

    CKZRRailTurntable* Place(CKZRParts* part, const Vec3d& at, float rotation)
    {
        auto* t = Make<CKZRRailTurntable>(part);
        // Make gives null when the object created for the part is not a turntable; it is then
        // returned unplaced.
        if (t)
            kzr_test::PlaceObject(*t, at, rotation);
        return t;
    }
    // The batch's lines from `first` on, in layout millimetres.
    std::vector<std::pair<Vec3d, Vec3d>> Lines(std::size_t first) const
    {
        std::vector<std::pair<Vec3d, Vec3d>> out;
        const Line2DVertex* v = batch.GetVertices();
        for (std::size_t i = first; i < batch.GetLineCount(); ++i) {
            // Undoes the view's mapping: a drawn coordinate divided by the zoom, plus the view's
            // origin, is the layout position. Line i owns vertices 2i and 2i + 1, and the drawn y
            // stands for the layout's z.
            out.push_back({Vec3d{v[2 * i].x / view.zoom + view.viewX, 0, v[2 * i].y / view.zoom + view.viewZ},
                           Vec3d{v[2 * i + 1].x / view.zoom + view.viewX, 0, v[2 * i + 1].y / view.zoom + view.viewZ}});
        }
        return out;
    }
    // True when some line ends at the point (within 0.01 mm).
    static bool HasEnd(const std::vector<std::pair<Vec3d, Vec3d>>& lines, const Vec3d& p)
    {
        for (const auto& [a, b] : lines) {
            for (const Vec3d& e : {a, b}) {
                // Height is left out because Lines sets it to 0. The tolerance takes up the
                // rounding of the trip through view coordinates and back.
                if (std::fabs(e.x - p.x) < 0.01 && std::fabs(e.z - p.z) < 0.01)
                    return true;
            }
        }
        return false;
    }

    std::filesystem::path logPath;
    CKZRParts* table30 = nullptr;
    CKZRParts* pit45 = nullptr;
    CKZRParts* straight = nullptr;
    CPlanLineBatch batch;
    PlanDrawContext view;
};

TEST_F(TurntableTest, DivisionsComeFromTheDivisionAngleWithinTheTable)
{
    // The count is 360 divided by the angle, limited to the 16 entries of the style table: 22.5
    // degrees gives exactly 16, while 21 gives 17.1 and is cut to 16 with a log entry. Zero,
    // negative and NaN angles give no divisions and are logged too.
    struct Case {
        float angle;
        std::int32_t divisions;
        bool logged;
    } cases[] = {{30.0f, 12, false}, {45.0f, 8, false}, {22.5f, 16, false}, {21.0f, 16, true},
                 {0.0f, 0, true},    {-30.0f, 0, true}, {NAN, 0, true}};
    // Every case gets a new id because the document looks parts up by id.
    std::uint32_t partId = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        const std::size_t logBefore = Log().size();
        auto* t = Make<CKZRRailTurntable>(AddPart(TurntablePart(partId++, c.angle, false)));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->divisionCount, c.divisions);
        EXPECT_EQ(Log().size() > logBefore, c.logged) << Log();
    }
    auto* t = Make<CKZRRailTurntable>(table30);
    EXPECT_EQ(t->typeCode, kTypeRailTurntable);
    EXPECT_STREQ(t->className, "CKZRRailTurntable");
    EXPECT_EQ(t->name, FormatW(u"RAILTT_%d", static_cast<int>(t->id)));
    EXPECT_EQ(t->scriptable, 1);
    PopupMenuItem items[64];
    // The menu is written into the caller's array and closed by an entry with command 0. The
    // returned pointer is that closing entry, so end[-1] is the last real item.
    PopupMenuItem* end = t->GetPopupMenu(items);
    EXPECT_EQ(end->commandId, 0);
    EXPECT_EQ(end[-1].commandId, 224);
}

TEST_F(TurntableTest, ManyTurntablesSaveAndLoadFieldForFieldAndCopiesKeepThem)
{
    std::vector<CKZRData*> written;
    for (int n = 0; n < 60; ++n) {
        auto* t = Make<CKZRRailTurntable>(n % 2 ? pit45 : table30);
        ASSERT_NE(t, nullptr);
        // The pattern shifts with n, so neighbouring objects in the file hold different styles,
        // and a block read into the wrong object would show. Odd n use the 8-division part, yet
        // all 16 slots are filled and compared.
        for (int i = 0; i < CKZRRailTurntable::kMaxDivisions; ++i)
            t->endStyles[i] = (n + i) % 3;
        t->endStyles[15] = n; // kept even when the part has no such style
        written.push_back(t);
    }
    // The copy goes into the same file as block 61, under its own id, and must come back like the
    // others.
    auto* copy = dynamic_cast<CKZRRailTurntable*>(doc.list.CreateCopy(*written[1], 0));
    ASSERT_NE(copy, nullptr);
    written.push_back(copy);
    const std::vector<CKZRData*> loaded = RoundTrip(written, "turntables.bin");
    ASSERT_EQ(loaded.size(), written.size());
    for (std::size_t n = 0; n < written.size(); ++n) {
        SCOPED_TRACE(n);
        const auto* a = static_cast<CKZRRailTurntable*>(written[n]);
        const auto* b = dynamic_cast<CKZRRailTurntable*>(loaded[n]);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->divisionCount, a->divisionCount);
        for (int i = 0; i < CKZRRailTurntable::kMaxDivisions; ++i)
            EXPECT_EQ(b->endStyles[i], a->endStyles[i]) << i;
        // The loader must have got through every chunk of the block without stopping and without
        // putting any aside.
        EXPECT_FALSE(b->IsChunkLoadStopped());
        EXPECT_TRUE(b->keptChunks.empty());
    }
}

TEST_F(TurntableTest, DamagedDivisionRecordsAreBounded)
{
    // One object block: a head chunk with the object id, part 60 and the type, then the division
    // record under test, then the closing chunk. The record's payload is a count, the byte length
    // of the styles, and the styles at four bytes each, so a full one states 64.
    auto block = [](std::uint32_t id, const std::string& payload) {
        return kzr_test::ChunkBytes(0x20100, Le32(id) + Le32(60) + Le32(kTypeRailTurntable)) +
               kzr_test::ChunkBytes(0x20131, payload) + kzr_test::ChunkBytes(0x20FFF, "");
    };
    std::string styles;
    for (int i = 0; i < 16; ++i)
        styles += Le32(2);
    const std::string bytes = block(600, Le32(40) + Le32(64) + styles) +              // count too large
                              block(601, Le32(5) + Le32(68) + styles + Le32(2)) +     // block too long
                              block(602, Le32(6) + Le32(8) + Le32(1) + Le32(1)) +     // short block
                              block(603, Le32(7) + Le32(64) + styles.substr(0, 12)) + // cut record
                              block(604, Le32(0xFFFFFFF0u) + Le32(64) + styles);      // negative count
    const auto path = kzr_test::TestFile("turntables_by_hand.bin");
    kzr_test::WriteFileBytes(path, bytes);
    // ReadFile also expects all five objects to arrive, so a damaged record must not cost the
    // blocks after it: 604 follows the cut one and still loads.
    const std::vector<CKZRData*> loaded = ReadFile(path, {600, 601, 602, 603, 604});
    // 40 divisions are cut to 16 with the styles kept. 68 bytes would be 17 styles, so that block
    // is passed over and the styles stay 0, though the count 5 holds. Eight bytes fill only styles
    // 0 and 1, leaving style 2 at 0. The cut record stops the load and leaves the part's 12.
    // 0xFFFFFFF0 is -16 when signed and becomes 0.
    struct Expected {
        std::int32_t divisions;
        std::int32_t style0, style2;
        bool stopped;
    } expected[] = {{16, 2, 2, false}, {5, 0, 0, false}, {6, 1, 0, false}, {12, 0, 0, true}, {0, 2, 2, false}};
    for (std::size_t n = 0; n < loaded.size(); ++n) {
        SCOPED_TRACE(n);
        const auto* t = dynamic_cast<CKZRRailTurntable*>(loaded[n]);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->divisionCount, expected[n].divisions);
        EXPECT_EQ(t->endStyles[0], expected[n].style0);
        EXPECT_EQ(t->endStyles[2], expected[n].style2);
        EXPECT_EQ(t->IsChunkLoadStopped(), expected[n].stopped);
    }
    EXPECT_NE(Log().find("holds 40 divisions"), std::string::npos) << Log();
}

TEST_F(TurntableTest, OlderRecordsAlwaysGiveTwelveDivisions)
{
    // The older layout: a tag, the payload's size in bytes, then the payload.
    auto old = [](std::uint32_t tag, const std::string& payload) {
        return Le32(tag) + Le32(static_cast<std::uint32_t>(payload.size())) + payload;
    };
    std::string styles;
    for (int i = 0; i < 12; ++i)
        styles += Le32(static_cast<std::uint32_t>(i % 3));
    const std::u16string name16 = u"古い転車台";
    // The name is a fixed field of 96 bytes, 48 UTF-16 units, filled up with zeros. The loaded
    // name must end at the first zero, not carry the padding along.
    std::string name(96, '\0');
    std::memcpy(name.data(), name16.data(), name16.size() * 2);
    // The part with 8 divisions is used on purpose, so that the 12 seen after loading can only
    // come from the old record.
    auto* t = Make<CKZRRailTurntable>(pit45);
    ASSERT_EQ(t->divisionCount, 8);
    const auto path = kzr_test::TestFile("old_turntable.bin");
    // A tag that is neither name, styles nor end comes first: it has to be skipped by its size for
    // the records behind it to be found. The empty 0x20C02 record closes the stream.
    kzr_test::WriteFileBytes(path, old(0x20C99, "z") + old(0x20C03, name) + old(0x20C04, styles) + old(0x20C02, ""));
    CDiskFile in;
    ASSERT_EQ(in.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    EXPECT_TRUE(t->LoadOldFormatTurntable(in));
    EXPECT_EQ(t->divisionCount, 12);
    EXPECT_EQ(t->name, name16);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(t->endStyles[i], i % 3) << i;

    // A short style record is skipped; a stream without its end fails.
    auto* other = Make<CKZRRailTurntable>(pit45);
    // 20 bytes are five of the twelve styles, and no 0x20C02 record follows.
    kzr_test::WriteFileBytes(path, old(0x20C04, styles.substr(0, 20)) + old(0x20C99, "tail"));
    CDiskFile cut;
    ASSERT_EQ(cut.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    EXPECT_FALSE(other->LoadOldFormatTurntable(cut));
    // The count is still the part's own 8: a style record that was skipped does not set twelve.
    EXPECT_EQ(other->divisionCount, 8);
}

TEST_F(TurntableTest, PanelOffersTheDivisionsAfterThePitAndUndoRestoresAllSixteen)
{
    auto* t = Make<CKZRRailTurntable>(pit45);
    for (int i = 0; i < 16; ++i)
        t->endStyles[i] = i % 2;
    ShowPanel(t);
    EXPECT_TRUE(Shows("ブロック分割数 8"));
    // The pit takes division 0, so the choices run from 1 to 7 for a count of 8.
    EXPECT_FALSE(Shows("ブロック0"));
    EXPECT_TRUE(Shows("ブロック1"));
    EXPECT_TRUE(Shows("ブロック7"));
    EXPECT_FALSE(Shows("ブロック8"));
    const std::size_t groups = doc.groups.size();
    Choose("ブロック3", "車止め");
    EXPECT_EQ(t->endStyles[3], 2);
    EXPECT_EQ(doc.groups.size(), groups + 1);
    ASSERT_EQ(doc.groups.back().size(), 1u);

    // These two writes bypass the panel and leave no undo record. That they vanish as well shows
    // that the record of the one choice holds the whole table, slot 12 beyond the count of 8
    // included.
    t->endStyles[5] = 2;
    t->endStyles[12] = 7;
    doc.Undo();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(t->endStyles[i], i % 2) << i;

    // A division outside the count is never changed.
    t->EditEndStyle(8, 2);
    t->EditEndStyle(-1, 2);
    EXPECT_EQ(t->endStyles[8], 0);
    EXPECT_EQ(doc.groups.size(), groups);

    UndoRecord wrong;
    wrong.kind = kUndoKindObject;
    wrong.typeKey = KZRDataUndoInfo_TURN_PARAM::kUndoType;
    // Sixty bytes are too few for sixteen four-byte styles, which take 64. Kind and type key are
    // right, so the size alone has to make ApplyUndo refuse.
    wrong.payload.resize(60);
    EXPECT_FALSE(t->ApplyUndo(wrong));
}

// A language file translates the panel's whole texts, numbers and
// identities included; a translation whose conversions differ from the
// source's is not used.
TEST_F(TurntableTest, PanelTextsAreTranslatedWholeAndOnlyWithTheSameConversions)
{
    auto* t = Make<CKZRRailTurntable>(pit45);
    CLanguageDic& dictionary = GetLanguageDic()->GetDictionary();
    auto pair = [](const std::u16string& src, const std::u16string& localize) {
        return u"<dic><src>" + src + u"</src><localize>" + localize + u"</localize></dic>";
    };
    const std::u16string head = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><KZRQJ_Language>";
    // ImGui draws only the text before ### and takes the widget's identity from what follows. The
    // source string is looked up whole, before the numbers are put in, so the translation has to
    // carry the same two %d in the same order.
    ASSERT_TRUE(dictionary.Parse(head + pair(u"ブロック分割数 %d", u"Sectors: %d") +
                                     pair(u"ブロック%d###TITA%d", u"Sector %d###TITA%d") + u"</KZRQJ_Language>",
                                 true));
    ShowPanel(t);
    EXPECT_TRUE(Shows("Sectors: 8"));
    EXPECT_TRUE(Shows("Sector 1"));
    EXPECT_TRUE(Shows("Sector 7"));
    EXPECT_FALSE(Shows("ブロック1"));

    // Used as they are, %s would take the number 8 for a pointer, and the extra %d would read
    // arguments that were never passed. Both panel lines must therefore fall back to the source
    // text.
    ASSERT_TRUE(dictionary.Parse(head + pair(u"ブロック分割数 %d", u"Sectors: %s") +
                                     pair(u"ブロック%d###TITA%d", u"Sector %d %d %d###TITA%d") + u"</KZRQJ_Language>",
                                 true));
    ShowPanel(t);
    EXPECT_TRUE(Shows("ブロック分割数 8"));
    EXPECT_TRUE(Shows("ブロック1"));
    // The dictionary is shared by the whole program, so it is emptied again for the tests that
    // look for the source texts.
    dictionary.Reset();
}

TEST_F(TurntableTest, PlanDrawsEachDivisionsEndStyleFromTheStartDivision)
{
    struct Case {
        CKZRParts* part;
        float step;
        // The first division drawn: 0 without a pit, 1 with one, since the pit takes division 0.
        int first, count;
    } cases[] = {{table30, 30.0f, 0, 12}, {pit45, 45.0f, 1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        CKZRRailTurntable* t = Place(c.part, Vec3d{1000, 0, 2000}, 10.0f);
        for (int i = 0; i < 16; ++i)
            t->endStyles[i] = 0;
        t->endStyles[c.count - 1] = 9; // not one of the part's: nothing drawn
        const std::int32_t divisions = t->divisionCount;
        // Drawing once with no divisions counts the lines of everything else. The second drawing
        // puts the same lines first, so those from base on belong to the end styles alone.
        t->divisionCount = 0;
        batch.Clear();
        t->DrawPlanView(view);
        const std::size_t base = batch.GetLineCount();
        t->divisionCount = divisions;
        batch.Clear();
        t->DrawPlanView(view);
        const std::vector<std::pair<Vec3d, Vec3d>> lines = Lines(base);
        // Each end style is a rectangle of four lines. The last division has an unknown style and
        // draws none, which leaves 4 * 11 = 44 lines for the table without a pit and 4 * 6 = 24
        // for the one with it.
        EXPECT_EQ(lines.size(), 4u * static_cast<std::size_t>(c.count - 1 - c.first));
        // The rim piece's outer corner (125, 5) of each division, turned by
        // the division's angle and the object's rotation.
        for (int i = 0; i < c.count; ++i) {
            // Division 2 of the 30 degree table, for example, lies at 2 * 30 + 10 = 70 degrees.
            const double r = (i * c.step + 10.0f) * kDegreesToRadians;
            const Vec3d corner = Vec3d{1000, 0, 2000} + RotateY(Vec3d{125, 0, 5}, r);
            const bool drawn = i >= c.first && i < c.count - 1;
            EXPECT_EQ(HasEnd(lines, corner), drawn) << i;
        }
    }
}

TEST_F(TurntableTest, PrintAndSvgHoldTheSameDivisionsAsThePlan)
{
    struct Case {
        CKZRParts* part;
        bool atZero;  // division 0's rim piece at +x
        int svgPaths; // the outline and one per drawn division
    } cases[] = {{table30, true, 1 + 12}, {pit45, false, 1 + 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.svgPaths);
        CKZRRailTurntable* t = Place(c.part, Vec3d{150, 0, 150}, 0.0f);
        platform::Bitmap page(400, 400);
        platform::Graphics graphics(page);
        graphics.Clear(0xFFFFFFFFu);
        PrintContext settings;
        settings.monochrome = true;
        t->DrawPlan(&graphics, settings);
        // The drawing has to be flushed before the bitmap's bytes are read directly.
        graphics.Flush();
        auto pixel = [&](int x, int y) {
            std::uint32_t argb = 0;
            std::memcpy(&argb, page.Bits() + y * page.Stride() + x * 4, 4);
            return argb & 0x00FFFFFFu;
        };
        // The rim piece's outer edge at 125 mm: at 0 degrees unless the pit
        // takes division 0, at 90 degrees in both.
        EXPECT_EQ(pixel(150 + 125, 150) == 0u, c.atZero);
        // 90 degrees is division 3 at 30 degree steps and division 2 at 45, so neither table loses
        // it to the pit.
        EXPECT_EQ(pixel(150, 150 + 125), 0u);

        const auto path = kzr_test::TestFile("turntable.svg");
        CXmlWriter writer;
        ASSERT_TRUE(writer.OpenSvg(kzr_test::ToU16(path), 400.0f, 400.0f, SvgViewBox{0, 0, 400000, 400000}, 1.0f));
        t->WriteSvgOutline(writer);
        ASSERT_TRUE(writer.CloseSvg());
        const std::string svg = kzr_test::ReadFileBytes(path);
        int paths = 0;
        for (std::size_t at = svg.find("d='"); at != std::string::npos; at = svg.find("d='", at + 1))
            ++paths;
        // Each drawn shape is one path: the outline plus 12 divisions makes 13, and with the pit
        // the outline plus 7 makes 8.
        EXPECT_EQ(paths, c.svgPaths);
    }
}

TEST_F(TurntableTest, HitsByTheCircleAndByJointsAndTheGridBoxHoldsBoth)
{
    CKZRRailTurntable* t = Place(table30, Vec3d{500, 0, 500}, 0.0f);
    // The rim itself counts as a hit and 0.01 mm beyond it does not; height is ignored. The last
    // point is about 127.3 mm from the centre, past the 125 mm circle though still within the 140
    // mm square.
    struct PointCase {
        Vec3d point;
        bool hit;
    } points[] = {
        {{500 + kRadius, 0, 500}, true},
        {{500 + kRadius + 0.01, 0, 500}, false},
        {{500, 30, 500 - kRadius}, true},
        {{500 + 90, 0, 500 + 90}, false}, // inside the outline's square, outside the circle
    };
    for (const PointCase& c : points)
        EXPECT_EQ(t->HitTestPoint(c.point), c.hit) << c.point.x << ", " << c.point.z;

    const Vec3d joint0 = t->joints[0].position;
    // An area hits when it holds a joint, its edges included. Its corners may come in either
    // order, as in the second case, where a.x is the larger. Joint 0 is at (625, 500), so the last
    // area starts just 0.01 mm past it.
    struct AreaCase {
        Vec3d a, b;
        bool hit;
    } areas[] = {
        {joint0, joint0 + Vec3d{50, 0, 50}, true}, // the joint on the corner
        {joint0 + Vec3d{50, 0, -20}, joint0 + Vec3d{0, 0, 20}, true},
        {Vec3d{480, 0, 480}, Vec3d{520, 0, 520}, false}, // the centre, no joint
        {joint0 + Vec3d{0.01, 0, -20}, joint0 + Vec3d{50, 0, 20}, false},
    };
    for (const AreaCase& c : areas)
        EXPECT_EQ(t->HitTestArea(c.a, c.b), c.hit) << c.a.x << ", " << c.a.z;

    // A part whose outline is smaller than its bridge circle: the grid box
    // still reaches every point that hits.
    t->boundsMinX = t->boundsMinZ = -10.0f;
    t->boundsMaxX = t->boundsMaxZ = 10.0f;
    double x0, z0, x1, z1;
    t->GetGridBounds(x0, z0, x1, z1);
    EXPECT_LE(x0, 500 - kRadius);
    EXPECT_LE(z0, 500 - kRadius);
    EXPECT_GE(x1, 500 + kRadius);
    EXPECT_GE(z1, 500 + kRadius);
}

TEST_F(TurntableTest, WalkCrossesOnTheDivisionItIsSetToAndStopsAtAnotherOrWhileTurning)
{
    CKZRRailTurntable* t = Place(table30, Vec3d{3000, 0, 3000}, 0.0f);
    // Tracks in at joints 0 and 2 and out at joints 1 and 3.
    CKZRData* pieces[4];
    for (int j = 0; j < 4; ++j) {
        pieces[j] = Make<CKZRData>(straight);
        // Incoming tracks meet the table with their joint 1 and outgoing ones with their joint 0,
        // so a walk forward along an even piece runs onto the bridge.
        PlaceAtJoint(*pieces[j], j % 2 ? 0 : 1, kzr_test::JointAt(*t, j));
    }
    // Connected only once all four pieces are in place.
    for (CKZRData* p : pieces)
        p->ConnectJoints(false);
    ASSERT_EQ(t->joints[0].linkedObject, pieces[0]);
    ASSERT_EQ(t->joints[3].linkedObject, pieces[3]);

    struct Case {
        std::int32_t stop, turning;
        int from;
        CKZRData* reached;
    } cases[] = {
        {0, 0, 0, pieces[1]}, {1, 0, 2, pieces[3]}, {4, 0, 2, pieces[3]}, // stop 4 serves stop 1's joints
        {1, 0, 0, pieces[0]}, {0, 0, 2, pieces[2]}, {0, 1, 0, pieces[0]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stop " << c.stop << " from " << c.from);
        t->routeSetting = c.stop;
        t->turnDirection = c.turning;
        TrackPosition pos;
        pieces[c.from]->InitTrackPosition(pos, 0, 1);
        // The distance is longer than the whole way, so each walk runs until the track ends, and
        // the object it ends on tells whether it crossed.
        MoveTrackPosition(2000.0, pos, nullptr);
        EXPECT_EQ(pos.atEnd, 1);
        EXPECT_EQ(pos.object, c.reached);
    }
}

} // namespace
