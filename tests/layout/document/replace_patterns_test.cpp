// Parts replacement by pattern: pattern files read from a replace folder in
// name order, the selection of plain and combined patterns, matching (pier
// heights, ids above 0x7FFFFFFF) and one replacement over a small layout
// with its log and a single undo.
#include "layout/document/replace_patterns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app/app_base.h"
#include "core/base/text.h"
#include "core/io/file_paths.h"
#include "layout/document/document.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_list.h"
#include "layout/objects/structures/structure_pier.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/windows/message_box.h"
#include "support/file_bytes.h"
#include "test_objects.h"

namespace {
using kzr_test::AddInTree;
using kzr_test::TestParts;

// Puts the body between the declaration and the root element of a pattern file. Titles, includes
// and units are passed in as ready XML.
std::string PatternXml(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qj_parts_replace>\n" + body + "</qj_parts_replace>\n";
}

// One replacement rule: objects of the part oldId become newId. The ids are decimal texts, and
// name is what the log prints. Extra elements such as pos, variable or pier go into more as raw
// XML.
std::string Unit(const std::string& oldId, const std::string& newId, const std::string& name,
                 const std::string& more = "")
{
    return "<unit><old_id>" + oldId + "</old_id><id>" + newId + "</id><name>" + name + "</name>" + more + "</unit>\n";
}

// A program folder whose replace folder holds the given files.
std::u16string MakeReplaceFolder(const std::string& testName,
                                 const std::vector<std::pair<std::string, std::string>>& files,
                                 const char* subFolder = nullptr)
{
    // The folder stands for the program folder, and the patterns lie in "replace" below it. Each
    // caller passes a name of its own, so the files of one test do not show up in another.
    const std::filesystem::path folder = kzr_test::TestFile(testName);
    // Makes a folder inside the replace folder. Given a name that ends in .xml, it checks that the
    // search takes files and leaves folders out.
    if (subFolder)
        std::filesystem::create_directories(folder / "replace" / subFolder);
    std::filesystem::create_directories(folder / "replace");
    for (const auto& [name, text] : files)
        kzr_test::WriteFileBytes(folder / "replace" / name, text);
    // The trailing slash is needed because LoadPatterns gets the program path in the same form as
    // the application's own path, ready for "replace" to be added.
    return kzr_test::ToU16(folder) + u"/";
}

// The pattern files of the tests below, written out of name order.
const std::vector<std::pair<std::string, std::string>> kPatternFiles = {
    {"g_broken.xml", PatternXml("<title>Broken</title>" + Unit("500", "600", "X")).substr(0, 90)},
    {"f_combined.xml", PatternXml("<title>Both</title><include>a_offset</include><include>b_variable</include>"
                                  "<include>no_such</include>")},
    {"a_offset.xml", PatternXml("<title>Offset</title><guide>moves</guide>" +
                                Unit("500", "600", "NEW600", "<pos><x>10</x><y>2</y></pos><rotate>45</rotate>"))},
    {"b_variable.xml", PatternXml("<title>Variable</title>" + Unit("501", "601", "NEW601",
                                                                   "<variable><min>100</min><max>150</max>"
                                                                   "</variable>"))},
    {"c_pier.xml", PatternXml("<title>Pier</title>" +
                              Unit("502", "602", "PIER60",
                                   "<pier><oldhigh>10</oldhigh><newhigh>30</newhigh></pier>"
                                   "<pier><oldhigh>40</oldhigh><newhigh>60</newhigh></pier>") +
                              Unit("502", "603", "PIER_ANY"))},
    {"d_missing.xml", PatternXml("<title>Missing</title>" + Unit("503", "999", "GONE"))},
    {"e_high.xml", PatternXml("<title>High</title>" + Unit("2415919104", "604", "HIGH") + Unit("5", "605", "LOW"))},
};

// Turns a pattern name into its place in the list, so tests do not depend on the file order. An
// unknown name fails the test but does not stop it. The value returned then is far outside the
// list, and Select ignores such an index.
std::size_t IndexOf(const CReplacePatterns& patterns, const std::u16string& name)
{
    for (std::size_t i = 0; i < patterns.Patterns().size(); ++i)
        if (patterns.Patterns()[i].name == name)
            return i;
    ADD_FAILURE() << "no pattern " << std::string(name.begin(), name.end());
    return ~std::size_t{0};
}

std::string Utf8(const std::u16string& text)
{
    std::string out;
    WStringToUtf8(out, text);
    return out;
}

// The folder also gets a text file and a folder named sub.xml. Neither may appear in the list,
// which holds the names without their extension.
TEST(ReplacePatternsTest, FilesAreListedByNameAndABrokenOneStaysEmpty)
{
    std::vector<std::pair<std::string, std::string>> files = kPatternFiles;
    files.emplace_back("notes.txt", "not a pattern");
    const std::u16string folder = MakeReplaceFolder("replace_list", files, "sub.xml");

    CReplacePatterns patterns;
    ASSERT_TRUE(patterns.LoadPatterns(folder));
    std::string names;
    for (const ReplacePattern& pattern : patterns.Patterns())
        names += Utf8(pattern.name) + "|" + Utf8(pattern.title) + ";";
    EXPECT_EQ(names, "a_offset|Offset;b_variable|Variable;c_pier|Pier;d_missing|Missing;e_high|High;"
                     "f_combined|Both;g_broken|;");
    const ReplacePattern& broken = patterns.Patterns().back();
    // The file is cut after 90 characters, inside the first unit but behind the complete title.
    // The title is still expected to be empty, so a file that cannot be read whole leaves nothing
    // half filled.
    EXPECT_FALSE(broken.loaded);
    EXPECT_TRUE(broken.units.empty());

    const ReplacePattern& offset = patterns.Patterns()[0];
    EXPECT_EQ(Utf8(offset.guide), "moves");
    ASSERT_EQ(offset.units.size(), 1u);
    EXPECT_TRUE(offset.units[0].hasOffset);
    EXPECT_FLOAT_EQ(offset.units[0].offsetX, 10.0f);
    EXPECT_FLOAT_EQ(offset.units[0].offsetY, 2.0f);
    // The file gives x and y but no z, and a coordinate that is left out counts as 0.
    EXPECT_FLOAT_EQ(offset.units[0].offsetZ, 0.0f);
    EXPECT_TRUE(offset.units[0].hasRotate);

    // Ids compare unsigned: 5 comes first and 0x90000000 last.
    const ReplacePattern& high = patterns.Patterns()[4];
    // In the file the high id comes before the low one, so the limits cannot simply be the first
    // and last unit. Compared as signed numbers, 0x90000000 would be negative and become the
    // minimum.
    EXPECT_EQ(high.minOldId, 5u);
    EXPECT_EQ(high.maxOldId, 0x90000000u);

    // Loading again starts an empty selection; an empty folder lists nothing.
    patterns.Select(0);
    ASSERT_TRUE(patterns.LoadPatterns(folder));
    EXPECT_TRUE(patterns.Selection().empty());
    // Failing to find patterns also clears those of the load before, so the list cannot show
    // patterns from another folder.
    EXPECT_FALSE(patterns.LoadPatterns(MakeReplaceFolder("replace_empty", {})));
    EXPECT_TRUE(patterns.Patterns().empty());
}

TEST(ReplacePatternsTest, CombinedPatternsSelectTheirIncludesPastOnesAlreadySelected)
{
    CReplacePatterns patterns;
    ASSERT_TRUE(patterns.LoadPatterns(MakeReplaceFolder("replace_select", kPatternFiles)));
    // Joins the names of the selection in its order, so one comparison checks the contents, the
    // order and any repeats.
    auto selected = [&] {
        std::string out;
        for (const ReplacePattern* p : patterns.Selection())
            out += Utf8(p->name) + ";";
        return out;
    };
    // The first include is ticked above the combined pattern: the rest still
    // come, the one already there not twice, an unknown name is skipped.
    patterns.Select(IndexOf(patterns, u"a_offset"));
    // A combined pattern adds its includes and does not appear in the selection itself. a_offset
    // is already there and is passed over, b_variable is added, and no_such has no file.
    patterns.Select(IndexOf(patterns, u"f_combined"));
    EXPECT_EQ(selected(), "a_offset;b_variable;");
    // A plain pattern ticked again is appended again; outside the list nothing.
    patterns.Select(IndexOf(patterns, u"b_variable"));
    // The index just behind the last pattern is the nearest one outside the list. The selection
    // must stay as it was.
    patterns.Select(patterns.Patterns().size());
    EXPECT_EQ(selected(), "a_offset;b_variable;b_variable;");
}

// A new layout with the test parts installed and the pattern files loaded. Tests add objects with
// Add, choose patterns with SelectAll and then call Match or the document's replacement.
class ReplacePartsTest : public ::testing::Test {
protected:
    ReplacePartsTest()
    {
        parts.InstallIn(document);
        document.NewLayout();
        layer = document.GetObjectList()->GetFirst();
        // 501 and 601 have lengths; 502, 602 and 603 are piers.
        parts.Part(501)->variableLength = 100.0f;
        parts.Part(601)->variableLength = 100.0f;
        SetPierLevels(parts.Part(502), {10, 40});
        // The new piers have levels at 30 and 60, the heights to which the pattern maps 10 and 40.
        // A replaced pier can thus stand exactly at the mapped height.
        SetPierLevels(parts.Part(602), {20, 30, 60});
        SetPierLevels(parts.Part(603), {20, 30, 60});
        // These parts need no settings, but they have to exist as targets of the patterns. Id 999
        // is left out on purpose, so the pattern d_missing names a part that cannot be found.
        for (std::uint32_t id : {600u, 604u, 605u})
            parts.Part(id);
        // The running test's name goes into the folder name, so the tests of this fixture do not
        // share files. A failure here is recorded and the test still runs on.
        EXPECT_TRUE(patterns.LoadPatterns(MakeReplaceFolder(
            std::string("replace_") + ::testing::UnitTest::GetInstance()->current_test_info()->name(), kPatternFiles)));
    }

    // Makes the part a pier with the given heights. The kind must be set before an object is made
    // from the part, because it decides whether that object becomes a pier. The count starts again
    // at 0 and grows with each level written.
    static void SetPierLevels(CKZRParts* part, std::initializer_list<float> heights)
    {
        part->structureKind = 4;
        part->pierLevelCount = 0;
        for (float h : heights)
            part->pierLevels.Edit(part->pierLevelCount++) = {h, h};
    }

    // Makes an object of the part below the layer and moves it to its place. The rotation is in
    // degrees: 90 turns the local x axis onto z.
    CKZRData* Add(std::uint32_t partId, Vec3d at, float rotation = 0.0f)
    {
        CKZRData* object = AddInTree(document, layer->GetTreeNode(), parts.Part(partId));
        object->MoveTo(at, rotation, false, false);
        return object;
    }

    // The order of the names matters. Patterns are tried in the order of selection, and the first
    // unit that fits is taken.
    void SelectAll(std::initializer_list<const char16_t*> names)
    {
        for (const char16_t* name : names)
            patterns.Select(IndexOf(patterns, name));
    }

    TestParts parts;
    CKZRDocument document;
    CKZRData* layer = nullptr;
    CReplacePatterns patterns;
};

// Match returns the unit that fits an object and, for piers, the height to set. The cases change
// the height of one pier instead of making a new object each time.
TEST_F(ReplacePartsTest, MatchTakesPierHeightsAndTheFirstSelectedPattern)
{
    auto* pier = dynamic_cast<CKZRStructurePier*>(Add(502, {100, 0, 100}));
    ASSERT_NE(pier, nullptr);
    // An object of the same part made while the part was no pier.
    parts.Part(502)->structureKind = 0;
    // Gives an object whose part says pier while the object itself is none. The kind is set back
    // right after, so the part looks the same for both objects when Match runs.
    CKZRData* plain = Add(502, {300, 0, 100});
    parts.Part(502)->structureKind = 4;
    ASSERT_EQ(dynamic_cast<CKZRStructurePier*>(plain), nullptr);
    CKZRData* high = Add(0x90000000u, {500, 0, 100});
    SelectAll({u"c_pier", u"e_high"});

    struct Case {
        const char* what;
        float pierHeight;
        const char* unit;
        float newHeight;
    };
    // c_pier has two units for part 502. PIER60 knows the old heights 10 and 40, and PIER_ANY has
    // no heights. At 25 the first does not fit, so the search goes on to the second, and the
    // height stays 0 for "not mapped".
    const Case cases[] = {
        {"40 maps to 60", 40.0f, "PIER60", 60.0f},
        {"10 maps to 30", 10.0f, "PIER60", 30.0f},
        {"no mapping: the next unit", 25.0f, "PIER_ANY", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pier->height = c.pierHeight;
        ReplaceMatch match;
        ASSERT_TRUE(patterns.Match(*pier, match));
        EXPECT_EQ(Utf8(match.unit->name), c.unit);
        EXPECT_FLOAT_EQ(match.pierHeight, c.newHeight);
    }
    // An object that is no pier never takes a unit with heights.
    ReplaceMatch match;
    // PIER60 comes first in the file but is passed over, because a unit with heights needs an
    // object that has one.
    ASSERT_TRUE(patterns.Match(*plain, match));
    EXPECT_EQ(Utf8(match.unit->name), "PIER_ANY");
    ASSERT_TRUE(patterns.Match(*high, match));
    EXPECT_EQ(Utf8(match.unit->name), "HIGH");
    ASSERT_TRUE(patterns.Match(*Add(5, {700, 0, 100}), match));
    EXPECT_EQ(Utf8(match.unit->name), "LOW");
    // 600 lies between 5 and 0x90000000, the lowest and highest old id of e_high, but no unit
    // names it. Being inside the limits is therefore not enough for a match.
    EXPECT_FALSE(patterns.Match(*Add(600, {900, 0, 100}), match));
    // match still held the unit LOW from the call before. A failed search has to clear it, so no
    // caller can use an old result.
    EXPECT_EQ(match.unit, nullptr);
}

// Four objects, each touched by another pattern: offset, length limits, pier height and a missing
// part. Three are replaced, the fourth is left alone and named in the log.
TEST_F(ReplacePartsTest, OneGroupReplacesWithOffsetLengthAndPierHeightAndLogsMissingParts)
{
    CKZRData* turned = Add(500, {1000, 0, 1000}, 90.0f);
    CKZRData* longRail = Add(501, {1500, 0, 1000});
    // Sets the length to 100 * 2 = 200 mm, above the maximum of 150 in the pattern.
    longRail->lengthScale = 2.0f;
    auto* pier = dynamic_cast<CKZRStructurePier*>(Add(502, {2000, 0, 1000}));
    ASSERT_NE(pier, nullptr);
    // The height 40 is one that PIER60 maps, so the pier goes to part 602 at 60 instead of to 603.
    pier->SnapToLevel(40.0f);
    CKZRData* missing = Add(503, {2500, 0, 1000});
    // Empties the history, so the group count checked further down belongs to the replacement
    // alone.
    document.Undo().Clear();
    SelectAll({u"a_offset", u"b_variable", u"c_pier", u"d_missing"});

    std::u16string log;
    EXPECT_EQ(document.ReplaceMatchingParts(patterns, log), 3);
    // The log lists the titles of the selected patterns, then the missing parts, then one line for
    // each replaced object with its id and the unit's name. The objects appear in the reverse of
    // the order in which they were added above.
    const std::string expected = "Replace LOG\r\n"
                                 "--------------------------\r\n"
                                 "<< Patterns >>\r\n"
                                 "Offset\r\nVariable\r\nPier\r\nMissing\r\n" +
                                 std::string(56, '-') + "\r\n" +
                                 " not found [GONE]\r\n"
                                 "システムに組み込まれていない部品が変換リストにあります。\r\n"
                                 "不足部品は、部品パッケージで追加すると変換できます。\r\n" +
                                 std::string(56, '-') + "\r\n" +
                                 // in the document's object order
                                 "[" + std::to_string(pier->id) + "] PIER60\r\n" + "[" + std::to_string(longRail->id) +
                                 "] NEW601\r\n" + "[" + std::to_string(turned->id) + "] NEW600\r\n" +
                                 "--------------------------\r\n" + " >> Count = 3\r\n";
    EXPECT_EQ(Utf8(log), expected);

    // The offset (10, 2, 0) is turned with the object: along z, not x.
    EXPECT_EQ(turned->GetPartId(), 600);
    EXPECT_NEAR(turned->position.x, 1000.0, 1e-3);
    // The absolute value accepts a move to either side along z. The test fixes the distance of 10
    // and the axis, not the sense of the rotation.
    EXPECT_NEAR(std::fabs(turned->position.z - 1000.0), 10.0, 1e-3);
    EXPECT_NEAR(turned->position.y, 2.0, 1e-3);
    // 200 mm kept within 100 .. 150.
    EXPECT_EQ(longRail->GetPartId(), 601);
    // The new part is 100 mm long and the limit is 150, so the scale becomes 150 / 100 = 1.5.
    EXPECT_FLOAT_EQ(longRail->lengthScale, 1.5f);
    EXPECT_EQ(pier->GetPartId(), 602);
    EXPECT_FLOAT_EQ(pier->height, 60.0f);
    // Part 999 does not exist, so this object keeps its old part. It is not counted among the
    // three either.
    EXPECT_EQ(missing->GetPartId(), 503);

    // One undo step takes everything back.
    ASSERT_EQ(document.Undo().GetGroupCount(), 1u);
    document.Undo().Undo();
    EXPECT_EQ(turned->GetPartId(), 500);
    EXPECT_NEAR(turned->position.z, 1000.0, 1e-3);
    EXPECT_NEAR(turned->position.y, 0.0, 1e-3);
    EXPECT_EQ(longRail->GetPartId(), 501);
    EXPECT_FLOAT_EQ(longRail->lengthScale, 2.0f);
    EXPECT_EQ(pier->GetPartId(), 502);
    EXPECT_FLOAT_EQ(pier->height, 40.0f);
}

// A new machine has no replace folder beside the program: the command says
// that no pattern was found and where patterns are looked for, and changes
// nothing.
TEST(ReplaceParts, WithoutPatternsSaysWhereTheyAreLookedFor)
{
    // The hook takes a function without captures, so the lambda can reach this list only because
    // it is static. It would keep its contents if the test ran again, hence the clear below.
    static std::vector<std::u16string> messages;
    messages.clear();
    platform::SetMessageBoxFunction([](const void*, std::u16string_view text, std::u16string_view, unsigned) -> int {
        messages.emplace_back(text);
        return platform::IDOK;
    });
    CKZRDocument document;
    document.NewLayout();
    // Checks the condition the test rests on. With a replace folder beside the test program, the
    // command would not end with this message.
    ASSERT_FALSE(std::filesystem::exists(platform::ToNativePath(std::u16string(GetAppPath()) + u"replace")));
    document.ReplaceParts();
    // Taken out before the checks, since a failed ASSERT leaves the test at once and would keep
    // the hook in place for the tests that follow.
    platform::SetMessageBoxFunction(nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], u"部品リプレースのパターンが見つかりません。\n"
                           u"パターンのファイル (*.xml) は次のフォルダーから読み込みます：\n" +
                               platform::ProgramFolder() + u"replace/");
    // An empty history shows that the command stopped before it opened an undo group.
    EXPECT_TRUE(document.Undo().IsEmpty());
}

} // namespace
