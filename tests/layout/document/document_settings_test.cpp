// The layout settings' undoable setters, the colour list and the SVG export.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "core/app/app_base.h"
#include "core/base/text.h"
#include "core/text/xml_reader.h"
#include "layout/document/document.h"
#include "layout/document/document_fit.h"
#include "layout/document/document_shell.h"
#include "layout/document/kasen.h"
#include "layout/document/label.h"
#include "platform/windows/file_dialog.h"
#include "platform/windows/message_box.h"
#include "platform/windows/window.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"
#include "test_objects.h"

// Passes UTF-8 bytes through Utf8ToWString, which takes its output first. The tests need it for
// decimal ids and for file paths, since the document's interface takes UTF-16.
std::u16string ToU16(const std::string& text)
{
    std::u16string out;
    Utf8ToWString(out, text);
    return out;
}

namespace {

using kzr_test::AddInTree;

class DocumentSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The resolver looks the part up at each call through the fixture's own map, so a test may
        // still add parts after this point. Installed before NewLayout so that it is in place for
        // all objects made later.
        parts.InstallIn(document);
        document.NewLayout();
    }
    kzr_test::TestParts parts;
    // Parts a test reads itself: they outlive the document's objects.
    std::vector<std::unique_ptr<CKZRParts>> ownParts;
    // Declared last because members are destroyed in reverse order: the document and its objects
    // go first, while the parts they point to still exist.
    CKZRDocument document;
};

// Each setter's clamp and order, and each is undone as one group.
TEST_F(DocumentSettingsTest, SettersClampRecordAndUndo)
{
    // `read` returns a vector so that the five focus values and the single-valued settings go
    // through the same comparison.
    struct Case {
        const char* what;
        std::function<void()> set;
        std::function<std::vector<float>()> read;
        std::vector<float> expected;
    };
    // Copies the five floats out. Focus() hands back a pointer, so keeping that pointer as the
    // "before" state would not give a snapshot to compare with after the undo.
    auto focus = [this] {
        const float* f = document.Focus();
        return std::vector<float>(f, f + 5);
    };
    // Each input breaks a limit. In focus the second value may not exceed the first (0.9 becomes
    // 0.5), the third may not be below it (0.1 becomes 0.5), the fourth rises from 0 to 0.0001 and
    // the fifth falls from 5 to 2. Gamma stops at 2, exposure at 0.5 from below, and ssao at 0.
    const Case cases[] = {
        {"focus",
         [this] {
             const float v[5] = {0.5f, 0.9f, 0.1f, 0.0f, 5.0f};
             document.SetFocus(v);
         },
         focus,
         {0.5f, 0.5f, 0.5f, 0.0001f, 2.0f}},
        {"gamma",
         [this] { document.SetGamma(3.0f); },
         [this] { return std::vector<float>{document.GetGamma()}; },
         {2.0f}},
        {"exposure",
         [this] { document.SetExposure(0.1f); },
         [this] { return std::vector<float>{document.GetExposure()}; },
         {0.5f}},
        {"ssao",
         [this] { document.SetSsao(-1.0f); },
         [this] { return std::vector<float>{document.GetSsao()}; },
         {0.0f}},
    };
    for (const Case& c : cases) {
        const std::vector<float> before = c.read();
        // Counted anew for each case, so the check does not depend on what the previous case's
        // undo did to the number of groups.
        const std::size_t groups = document.Undo().GetGroupCount();
        c.set();
        EXPECT_EQ(document.Undo().GetGroupCount(), groups + 1) << c.what;
        const std::vector<float> after = c.read();
        // Must stop the test on a mismatch, because the loop below indexes both vectors with one
        // counter.
        ASSERT_EQ(after.size(), c.expected.size());
        for (std::size_t i = 0; i < after.size(); ++i)
            EXPECT_FLOAT_EQ(after[i], c.expected[i]) << c.what << " " << i;
        document.Undo().Undo();
        // Compared exactly, not as near floats: undo has to put back the stored values themselves.
        EXPECT_EQ(c.read(), before) << c.what;
    }
}

TEST_F(DocumentSettingsTest, RefusedSettingsLeaveNoGroup)
{
    const std::size_t groups = document.Undo().GetGroupCount();
    const float colour[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    // Equal limits, 50 and 50, span no height range, so the whole call is refused: the maximum
    // keeps its default of 120 and no group is made.
    document.SetHeightColour(false, 50.0, 50.0, colour);
    DocumentStartSettings start = document.StartSettings();
    start.fieldOfView = 90.0;
    // Puts the camera's target on the camera itself, which leaves no viewing direction. The
    // refusal covers the whole struct, so the valid 90 degree field of view must not get through
    // either and 45 stays.
    std::copy_n(start.cameraFrom, 3, start.cameraAt);
    document.SetStartCamera(start);
    EXPECT_EQ(document.Undo().GetGroupCount(), groups);
    EXPECT_EQ(document.PlanColours().heightMax, 120.0);
    EXPECT_EQ(document.StartSettings().fieldOfView, 45.0);

    // Accepted: one group each, undone whole.
    document.SetHeightColour(false, 10.0, 50.0, colour);
    // One unit of difference is enough to give a direction again. The same struct, still holding
    // 90 degrees, is now accepted.
    start.cameraAt[1] -= 1.0;
    document.SetStartCamera(start);
    EXPECT_EQ(document.Undo().GetGroupCount(), groups + 2);
    EXPECT_EQ(document.StartSettings().fieldOfView, 90.0);
    EXPECT_FALSE(document.PlanColours().colourByHeight);
    // Newest first: the first undo takes back the camera, the second the height colours.
    document.Undo().Undo();
    document.Undo().Undo();
    EXPECT_EQ(document.StartSettings().fieldOfView, 45.0);
    EXPECT_TRUE(document.PlanColours().colourByHeight);
}

TEST_F(DocumentSettingsTest, TextsAndPlanColourResetMarkTheLayout)
{
    document.SetTitle(u"駅前");
    document.SetAuthor("作者");
    document.SetDescription("説明");
    EXPECT_EQ(document.GetTitle(), u"駅前");
    // Enter on an unchanged text leaves no undo step.
    const auto groups = document.Undo().GetGroupCount();
    document.SetTitle(u"駅前");
    document.SetAuthor("作者");
    document.SetDescription("説明");
    EXPECT_EQ(document.Undo().GetGroupCount(), groups);
    // Exactly three undos for three texts. Had the unchanged setters above left steps of their
    // own, these would be used up on them and the old author and title would not come back.
    document.Undo().Undo();
    document.Undo().Undo();
    document.Undo().Undo();
    EXPECT_EQ(document.GetAuthor(), "");
    // Tests only the beginning, since the document's id follows this prefix and depends on how
    // many documents were made before.
    EXPECT_EQ(document.GetTitle().rfind(u"New_Layout_", 0), 0u);
    // The plan colour reset cannot be undone, yet the layout is modified.
    document.Undo().MarkSaved();
    const float colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    document.SetSelectionColour(false, colour);
    // Takes back the edit made since MarkSaved, so the modified state checked at the end has to
    // come from the reset.
    document.Undo().Undo();
    // Written straight into the settings, past the undoable setter, so that the reset has a
    // changed value to restore.
    document.PlanColours().colourSelected = false;
    document.ResetPlanColours();
    EXPECT_TRUE(document.PlanColours().colourSelected);
    EXPECT_TRUE(document.Undo().IsModified());
}

TEST_F(DocumentSettingsTest, ColoursAreInternedNewestFirst)
{
    const float white[4] = {1, 1, 1, 1};
    const float red[4] = {1, 0, 0, 1};
    const float blue[4] = {0, 0, 1, 1};
    // White is already in the list as the default colour, so asking for it adds no entry.
    EXPECT_EQ(document.FindOrAddColour(white), document.GetDefaultColour());
    const auto* r = document.FindOrAddColour(red);
    const auto* b = document.FindOrAddColour(blue);
    // Looking a colour up or adding it does not count as a use; the count is still 0 afterwards.
    EXPECT_EQ(r->count, 0);
    EXPECT_EQ(b->next.get(), r); // newest at the head
    EXPECT_EQ(r->next.get(), document.GetDefaultColour());
    // The list now runs blue, red, default. Red is found behind the head and returned as the same
    // entry, so pointers to interned colours can be compared.
    EXPECT_EQ(document.FindOrAddColour(red), r);
}

TEST_F(DocumentSettingsTest, FitFlagsAndCheckDistance)
{
    EXPECT_TRUE(document.GetFitRail());
    EXPECT_FALSE(document.GetFitPlatform());
    document.SetFitPlatform(true);
    document.SetFitStructure(true);
    document.SetFitRail(false);
    // Bit 0x1 belongs to the rail, as the reset below shows. Here it is cleared, and the platform
    // and structure flags make up 0x8002 between them.
    EXPECT_EQ(document.GetAutoFitTargets(), 0x8002);
    document.ResetFitFlags();
    EXPECT_EQ(document.GetAutoFitTargets(), 0x1);
    // The distance is held between 0 and 10: 25 is stored as 10, -1 as 0, and 4.5 passes
    // unchanged.
    for (auto [typed, stored] : {std::pair{25.0, 10.0}, {-1.0, 0.0}, {4.5, 4.5}}) {
        document.SetFitCheckDistance(typed);
        EXPECT_EQ(document.GetAutoFitDistance(), stored) << typed;
    }
}

// [SECTION] SVG

std::string ReadText(const std::string& path)
{
    // Binary, so that the \r\n line ends arrive untouched for the byte-for-byte comparison. A file
    // that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every "g" element's text elements, in document order.
void CollectTexts(const XmlNode* node, std::vector<std::u16string>& texts)
{
    // Siblings are taken by the loop and deeper levels by recursion, with a node's own text added
    // before those of its children. A null first child ends the recursion, so a leaf needs no test
    // of its own.
    for (; node; node = node->next) {
        if (node->name == u"text")
            texts.emplace_back(node->text);
        CollectTexts(node->firstChild, texts);
    }
}

TEST_F(DocumentSettingsTest, SvgHasTheViewBoxSkipsHiddenAndKeepsLockedFoldersChildren)
{
    CKZRParts* part = parts.Part(700);
    part->secondName.SetText(u"短名");
    part->name.SetText(u"長い名前");
    CTreeContent* layer = document.Tree().GetFirstRoot();
    CKZRData* visible = AddInTree(document, layer, part);
    CKZRData* lockedFolder = AddInTree(document, layer, nullptr);
    CKZRData* inLocked = AddInTree(document, lockedFolder->treeNode, part);
    // The lock must not affect the export: the object inside this folder is expected in the
    // results below.
    AsTreeContent(lockedFolder->treeNode)->SetLock(true);
    // With neither parent nor part this makes a group at the top level, that is, a second layer.
    // Hiding it has to leave out the object below it, which is not hidden itself.
    CKZRData* hiddenLayer = AddInTree(document, nullptr, nullptr);
    CKZRData* inHidden = AddInTree(document, hiddenLayer->treeNode, part);
    AsTreeContent(hiddenLayer->treeNode)->SetHidden(true);
    document.SetLayoutSize(4000, 3000);
    CLabel* label = document.CreateLabel();
    label->SetText(u"ラベル");
    // The only object moved. In the placement case it reads 100.00 and 200.00, while the one in
    // the locked folder shows zeros.
    visible->MoveTo(Vec3d{100, 0, 200}, 0.0f, false, false);

    const std::string path = std::string(std::getenv("HOME")) + "/plan.svg";
    const std::u16string path16(path.begin(), path.end());
    struct Case {
        const char* what;
        SvgExportOptions options;
        std::vector<std::u16string> expected;
    };
    const std::u16string idOf = u"[" + ToU16(std::to_string(visible->id)) + u"] 長い名前";
    // The defaults write structure names in their short form, without ids, labels or placement.
    // The other option sets are copies of this one that each change only what their case is about.
    SvgExportOptions plain;
    SvgExportOptions withIds = plain;
    withIds.ids = true;
    withIds.longNames = true;
    SvgExportOptions noNames = plain;
    noNames.structureNames = false;
    noNames.labels = true;
    SvgExportOptions placed = plain;
    placed.placement = true;
    const std::u16string inLockedId = u"[" + ToU16(std::to_string(inLocked->id)) + u"] 長い名前";
    // The visible object was added first, so reversed order puts the one in the locked folder
    // ahead of it. With placement on, each name is followed by a second text, its numbers padded
    // to six characters with two decimals.
    const Case cases[] = {
        // Last node first, children before their folder; the hidden layer
        // is left out.
        {"plain", plain, {u"短名", u"短名"}},
        {"ids and long names", withIds, {inLockedId, idOf}},
        {"labels only", noNames, {u"ラベル"}},
        {"placement",
         placed,
         {u"短名", u"pos   0.00,  0.00,  0.00 rot 0.00", u"短名", u"pos 100.00,  0.00,200.00 rot 0.00"}},
    };
    (void)inHidden;
    for (const Case& c : cases) {
        ASSERT_TRUE(document.WriteSvg(path16, c.options)) << c.what;
        const std::string svg = ReadText(path);
        // Ten drawing units to the millimetre: 4000 x 3000 becomes 40000 x 30000.
        EXPECT_NE(svg.find("viewBox = '0 0 40000 30000'"), std::string::npos) << c.what;
        // Reading the file back proves that it is well formed. The writer puts a line break before
        // each text and tabs after it; the expected strings have neither, so the comparison relies
        // on the reader dropping them.
        CXmlReader reader;
        ASSERT_EQ(reader.ParseUtf8(svg), 0) << c.what;
        std::vector<std::u16string> texts;
        CollectTexts(reader.GetFirstNode(), texts);
        EXPECT_EQ(texts.size(), c.expected.size()) << c.what;
        // Runs over the shorter of the two lists, so a wrong count, which does not stop the test,
        // still shows which texts differ.
        for (std::size_t i = 0; i < std::min(texts.size(), c.expected.size()); ++i)
            EXPECT_EQ(texts[i], c.expected[i]) << c.what << " " << i;
    }
    EXPECT_FALSE(document.WriteSvg(u"/nonexistent-folder/plan.svg", plain));
}

// The whole file, byte for byte, for one turned object with every name
// option on, a label holding a line break and markup characters, and a wire.
TEST_F(DocumentSettingsTest, SvgBytesOfASmallPlan)
{
    CKZRParts* part = parts.Part(700);
    part->secondName.SetText(u"駅");
    part->name.SetText(u"駅 <A&B>");
    CKZRData* object = AddInTree(document, document.Tree().GetFirstRoot(), part);
    // The fractions show how numbers are cut. In tenths of a millimetre the centre is 1234.56,
    // 881.25. Turned by 30 degrees, the corner (-40, -40) lies at 1088.15, 334.84 and is written
    // as 1088,334, so coordinates are truncated, not rounded.
    object->MoveTo(Vec3d{123.456, -7.5, 88.125}, 30.0f, false, false);
    CLabel* label = document.CreateLabel();
    label->SetText(u"一\n'2'😀");
    label->SetPosition(-50.5, 0, 75.25);
    label->SetAngle(-12.5f);
    const Vec3d ends[2] = {{-10.5, 0, 20.25}, {300, 0, 2000.99}};
    ASSERT_TRUE(document.CreateKasen(ends, nullptr, 0, nullptr, 0));
    document.SetLayoutSize(1200, 900);
    SvgExportOptions options;
    // Zoom scales only the printed size, 1200 x 0.75 = 900 mm and 900 x 0.75 = 675 mm. The viewBox
    // and all coordinates keep ten units per layout millimetre.
    options.zoom = 0.75;
    options.ids = true;
    options.longNames = true;
    options.placement = true;
    options.labels = true;
    options.wires = true;
    const std::string path = std::string(std::getenv("HOME")) + "/bytes.svg";
    ASSERT_TRUE(document.WriteSvg(ToU16(path), options));
    // Ids are given out at run time, so the expected text is put together around this one.
    const std::string id = std::to_string(object->id);
    EXPECT_EQ(ReadText(path),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<svg width='900.000000mm' height ='675.000000mm' viewBox = '0 0 12000 9000' "
              "xmlns = 'http://www.w3.org/2000/svg' version = '1.1'>\r\n"
              "<rect x='0' y='0' width='12000' height='9000' stroke-width='2' stroke='blue' fill='none'/>\r\n"
              "\t<g>\r\n"
              "<path fill='none' stroke='black' stroke-width='1' \r\n"
              "d='M 1088,334\r\nL 1780,734\r\nM 1088,334\r\nL 688,1027\r\n"
              "M 1780,734\r\nL 1380,1427\r\nM 688,1027\r\nL 1380,1427\r\n'/>\r\n"
              "\t\t<text x='1234' y='581' rotate='0.000000' font-size='70' font-family='Verdana' fill='red'>\r\n"
              "[" +
                  id +
                  "] \xE9\xA7\x85 &lt;A&amp;B&gt;\t\t</text>\r\n"
                  "\t\t<text x='1234' y='701' rotate='0.000000' font-size='70' font-family='Verdana' fill='red'>\r\n"
                  "pos 123.46, -7.50, 88.12 rot 30.00\t\t</text>\r\n"
                  "\t</g>\r\n"
                  "\t<g>\r\n"
                  "\t</g>\r\n"
                  "\t<g>\r\n"
                  "\t\t<text x='-505' y='752' rotate='-12.500000' font-size='70' font-family='Verdana' fill='red'>\r\n"
                  "\xE4\xB8\x80\r\n&apos;2&apos;\xF0\x9F\x98\x80\t\t</text>\r\n"
                  "\t</g>\r\n"
                  "\t<g>\r\n"
                  "<line x1='-105' y1='202' x2='3000' y2='20009' stroke-width='3' stroke='deepskyblue'/>\r\n"
                  "\t</g>\r\n"
                  "</svg>\r\n");
    document.DeleteAllKasen();
}

// Rail names (type codes below 0x2000) and the wires follow their own
// options.
TEST_F(DocumentSettingsTest, SvgRailNamesAndWiresFollowTheirOptions)
{
    // The vector takes ownership and the raw pointer stays valid however the vector grows, because
    // only the unique_ptr moves, not the part.
    CKZRParts* railPart = ownParts.emplace_back(kzr_test::ReadFixturePart(kzr_fixture::StraightRail(8001))).get();
    ASSERT_TRUE(railPart);
    railPart->secondName.SetText(u"直線");
    CKZRData* rail = AddInTree(document, document.Tree().GetFirstRoot(), railPart);
    // Makes sure that the object counts as a rail; with a higher code its name would not fall
    // under the railNames option and the cases below would prove nothing.
    ASSERT_LT(rail->typeCode, 0x2000);
    const Vec3d ends[2] = {{100, 0, 200}, {300, 0, 200}};
    ASSERT_TRUE(document.CreateKasen(ends, nullptr, 0, nullptr, 0));
    document.SetLayoutSize(1000, 1000);
    const std::string path = std::string(std::getenv("HOME")) + "/rails.svg";
    struct Case {
        bool railNames, wires;
    };
    // One option on and the other off in each round. Structure names keep their default, on, so
    // the empty list of the second round also shows that they do not bring in a rail's name.
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << c.railNames << c.wires);
        SvgExportOptions options;
        options.railNames = c.railNames;
        options.wires = c.wires;
        ASSERT_TRUE(document.WriteSvg(ToU16(path), options));
        const std::string svg = ReadText(path);
        CXmlReader reader;
        ASSERT_EQ(reader.ParseUtf8(svg), 0);
        std::vector<std::u16string> texts;
        CollectTexts(reader.GetFirstNode(), texts);
        EXPECT_EQ(texts, c.railNames ? std::vector<std::u16string>{u"直線"} : std::vector<std::u16string>{});
        // The wire from (100, 200) to (300, 200) at 10 units a millimetre.
        EXPECT_EQ(svg.find("<line x1='1000' y1='2000' x2='3000' y2='2000'") != std::string::npos, c.wires);
    }
    document.DeleteAllKasen();
}

// The export command: the save dialog proposes the layout's name made safe
// for a file, the options dialog decides, the settings choose what is
// written; a cancel writes nothing and a file that cannot be written is
// reported.
class SvgCommandShell : public DocumentShellService {
public:
    bool RunSvgOptions(int width, int depth) override
    {
        // Packs both sizes into one int, so 2000 x 1500 is recorded as 200001500. This is
        // unambiguous while the depth stays below 100000. The number of entries tells how often
        // the dialog was opened.
        sizes.push_back(width * 100000 + depth);
        return accept;
    }
    bool accept = true;
    std::vector<int> sizes;
};

std::vector<std::u16string> g_messages;
int RecordMessage(const void*, std::u16string_view text, std::u16string_view caption, unsigned)
{
    // Stores caption and text as one string, so the caption can be checked at its start and the
    // path by searching it.
    g_messages.push_back(std::u16string(caption) + u": " + std::u16string(text));
    return platform::IDOK;
}

TEST_F(DocumentSettingsTest, SvgCommandAsksForFileAndOptionsAndReportsAFailedWrite)
{
    auto owned = std::make_unique<SvgCommandShell>();
    // Kept because ownership moves to the document's service on the next line. It may be used only
    // while that service is installed.
    SvgCommandShell* shell = owned.get();
    SetDocumentShellService(std::move(owned));
    // The window layer puts its own message box in when it starts (here with
    // the export's wait cursor): start it first, so that ours stays.
    platform::SetCursor(platform::LoadCursorW(nullptr, platform::IDC_ARROW));
    platform::SetMessageBoxFunction(&RecordMessage);
    g_messages.clear();
    // Works through its destructor so that the replacements are also removed when a failed ASSERT
    // leaves the test early; later tests would otherwise run into this shell and these dialogs.
    struct Restore {
        ~Restore()
        {
            SetDocumentShellService(nullptr);
            platform::SetFileDialogFunction(nullptr);
            platform::SetMessageBoxFunction(nullptr);
        }
    } restore;
    std::u16string answer;
    platform::FileDialogRequest asked;
    // Captures `answer` by reference: each step below sets the dialog's next reply by assigning to
    // it. An empty answer stands for a cancel.
    platform::SetFileDialogFunction([&](const platform::FileDialogRequest& request, std::u16string& out) {
        asked = request;
        out = answer;
        return !answer.empty();
    });
    CAppSettings& settings = CAppBase::Get()->MutableSettings();
    settings.svgDispId = true;
    settings.svgDispStr = true;
    CKZRData* object = AddInTree(document, document.Tree().GetFirstRoot(), parts.Part(700));
    parts.Part(700)->secondName.SetText(u"駅");
    document.SetLayoutSize(2000, 1500);
    document.SetBaseName(u"a/b\\c#d*e:f");
    const std::string home = std::getenv("HOME");

    // Cancelled in the save dialog: no options dialog, no file.
    document.ExportSvg();
    EXPECT_EQ(asked.initialFileName, u"a_b_c_d_e_f");
    EXPECT_EQ(asked.title, u"Output SVG");
    EXPECT_EQ(asked.filterName, u"SVG(*.svg)");
    EXPECT_EQ(asked.defaultExtension, u"svg");
    EXPECT_TRUE(asked.save && asked.confirmOverwrite);
    EXPECT_TRUE(shell->sizes.empty());

    // Cancelled in the options dialog: no file either.
    answer = ToU16(home + "/cancelled.svg");
    shell->accept = false;
    document.ExportSvg();
    // A single entry, since the first export never got as far as the options dialog.
    EXPECT_EQ(shell->sizes, std::vector<int>{2000 * 100000 + 1500});
    EXPECT_FALSE(std::ifstream(home + "/cancelled.svg").good());

    // Accepted: written with the settings' options (the object's id).
    answer = ToU16(home + "/plan.svg");
    shell->accept = true;
    document.ExportSvg();
    EXPECT_NE(ReadText(home + "/plan.svg").find("[" + std::to_string(object->id) + "] 駅"), std::string::npos);
    EXPECT_TRUE(g_messages.empty());

    // A folder that is not there, and a device that takes no bytes.
    for (const char* bad : {"/nonexistent-folder/plan.svg", "/dev/full"}) {
        g_messages.clear();
        answer = ToU16(bad);
        document.ExportSvg();
        ASSERT_EQ(g_messages.size(), 1u) << bad;
        EXPECT_EQ(g_messages[0].rfind(u"Output SVG: ", 0), 0u) << bad;
        EXPECT_NE(g_messages[0].find(ToU16(bad)), std::u16string::npos) << bad;
    }
}

} // namespace

namespace {

// Records the objects the document asks to fit, in order.
class FitOrder : public DocumentFitService {
public:
    // Holds the caller's vector by reference, so the vector must live until the service has been
    // taken out again.
    explicit FitOrder(std::vector<std::uint32_t>& order) : m_order(order) {}
    void AutoFitHeight(CKZRDocument&, CKZRData& object) override { m_order.push_back(object.id); }

private:
    std::vector<std::uint32_t>& m_order;
};

TEST_F(DocumentSettingsTest, SelectionIsFittedInTheOrderOfTheObjectList)
{
    CTreeContent* layer = document.Tree().GetFirstRoot();
    CKZRData* a = AddInTree(document, layer, parts.Part(700));
    CKZRData* b = AddInTree(document, layer, parts.Part(700));
    CKZRData* c = AddInTree(document, layer, parts.Part(700));
    // Selected in another order than the list's.
    for (CKZRData* o : {b, a, c})
        document.SelectObject(o, true);
    std::vector<std::uint32_t> order;
    SetDocumentFitService(std::make_unique<FitOrder>(order));
    document.AutoFitSelection();
    // Removed while `order` is still in scope, since the service refers to it.
    SetDocumentFitService(nullptr);
    std::vector<std::uint32_t> listOrder;
    // Takes the expected order from the list itself instead of assuming one, so the test holds
    // however new objects are linked in. Comparing whole vectors also shows that each object was
    // fitted exactly once.
    for (CKZRData* o = document.GetObjectList()->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
        if (o == a || o == b || o == c)
            listOrder.push_back(o->id);
    EXPECT_EQ(order, listOrder);
}

} // namespace
