/*
 * Checks how Japanese source texts are cut into runs, filtered and collected, and how an export
 * writes them to an XML dictionary or merges them into an existing one. The tests work on the
 * global LanguageSourceTexts, which a successful export empties and which the other tests clear
 * themselves. Lambdas installed through SetLanguageTemplateServices stand in for the save dialog,
 * wait cursor and part names, and record what the export asks for. The written files are read back
 * with CLanguageDic.
 */
#include "core/text/language_template.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/text/language.h"
#include "platform/encoding/utf.h"
#include "support/file_bytes.h"

namespace {

using kzr_test::ReadFileBytes;
using kzr_test::TestFile;
using kzr_test::ToU16;
using kzr_test::WriteFileBytes;

// Clears the global list before and after, so no case sees runs of another; the copy has to be
// taken before the second clear.
std::vector<std::u16string> Runs(std::u16string_view text, bool asciiSeparates)
{
    LanguageSourceTexts.clear();
    AddLanguageSourceText(text, asciiSeparates);
    std::vector<std::u16string> runs = LanguageSourceTexts;
    LanguageSourceTexts.clear();
    return runs;
}

bool Contains(const std::vector<std::u16string>& list, const std::u16string& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

TEST(LanguageTemplate, SourceTextsAreSplitIntoRuns)
{
    using V = std::vector<std::u16string>;
    // With asciiSeparates, ASCII cuts the text and is dropped: "EF65形 電気機関車(JR)" loses "EF65", the
    // space and "(JR)", which leaves two runs. Without it, "基準 %f mm" stays whole. A "#" ends the
    // text unless it comes first, as in "#先頭", while line breaks split in both directions.
    struct Case {
        std::u16string text;
        bool asciiSeparates;
        V runs;
    } cases[] = {
        {u"自動センサー動作エディタ###ATSDLG_CMD", false, V{u"自動センサー動作エディタ"}},
        {u"信号機#0を設定", false, V{u"信号機"}},
        {u"#先頭", false, V{u"#先頭"}},
        {u"一行目\r\n二行目", false, V{u"一行目", u"二行目"}},
        {u"基準 %f mm", false, V{u"基準 %f mm"}},
        {u"EF65形 電気機関車(JR)", true, V{u"形", u"電気機関車"}},
        {u"ABC", true, V{}},
        {u"", false, V{}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Runs(c.text, c.asciiSeparates), c.runs) << platform::Utf16ToUtf8(c.text);
    }
}

class TemplateExport : public ::testing::Test {
protected:
    // The installed lambdas capture this fixture, so they have to be removed before it is
    // destroyed.
    void TearDown() override { SetLanguageTemplateServices({}); }

    // Services whose dialog answers with `path` (or cancels when empty).
    void UseDialog(const std::u16string& path)
    {
        LanguageTemplateServices services;
        services.chooseSaveFile = [this, path](const SaveFileDialogRequest& request, std::u16string& chosen) {
            lastRequest = request;
            chosen = path;
            return !path.empty();
        };
        services.lastFolder = [] { return std::u16string(u"/layouts/"); };
        services.waitCursor = [this](bool on) { waitCursorCalls.push_back(on); };
        // The first name has to be cut to give "電気機関車"; the second is only digits and a slash,
        // which needs no translation.
        services.partNameSources = [](std::vector<std::u16string>& names) {
            names.push_back(u"EF65形 電気機関車");
            names.push_back(u"1/150");
        };
        SetLanguageTemplateServices(services);
    }

    SaveFileDialogRequest lastRequest;
    // On and off calls in order: {true, false} is one complete wait, an empty list means the
    // cursor was never touched.
    std::vector<bool> waitCursorCalls;
};

TEST(LanguageTemplate, TextsThatNeedNoTranslation)
{
    // Letters alone do not decide: "TYPE:%s" needs no translation but "12ft/10ft" does. Japanese
    // beside a placeholder, as in "%d件", makes a text translatable, and an empty text counts as
    // translatable too.
    struct Case {
        std::u16string text;
        bool translatable;
    } cases[] = {
        {u"1/2", false}, {u"12 - 3.5", false}, {u"%d x %d", false}, {u"TYPE:%s", false}, {u"%d件", true},
        {u"OK", true},   {u"12ft/10ft", true}, {u"部品", true},     {u"", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsTranslatableSourceText(c.text), c.translatable) << platform::Utf16ToUtf8(c.text);
    }
}

TEST_F(TemplateExport, CollectFiltersSortsAndRemovesDuplicates)
{
    UseDialog(u"");
    ASSERT_TRUE(CollectLanguageSourceTexts());
    const auto& texts = LanguageSourceTexts;
    EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
    // adjacent_find sees only equal neighbours, so this proves there are no duplicates only
    // because the list is sorted.
    EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end());
    EXPECT_TRUE(Contains(texts, u"日本語"));
    EXPECT_TRUE(Contains(texts, u"自動センサー動作エディタ"));
    // Comes from the built-in "信号機#0を設定", cut at the "#".
    EXPECT_TRUE(Contains(texts, u"信号機"));
    EXPECT_TRUE(Contains(texts, u"電気機関車")); // a part name
    EXPECT_TRUE(Contains(texts, u"OK"));
    // A placeholder text with Japanese in it stays.
    EXPECT_TRUE(Contains(texts, u"インストール(%d/%d) サーバーから部品をダウンロードしています"));
    // Digits and punctuation ("1/2") become a single DELETE entry.
    EXPECT_FALSE(Contains(texts, u"1/2"));
    // Many texts may turn into this entry, but removing duplicates leaves one.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), u"DELETE"), 1);
    LanguageSourceTexts.clear();

    LanguageSourceTexts.clear();
}

TEST_F(TemplateExport, NewFileGetsEveryTextAsItsOwnTranslation)
{
    auto path = TestFile("Japanese.xml");
    UseDialog(ToU16(path));
    CollectLanguageSourceTexts();
    size_t collected = LanguageSourceTexts.size();
    // Copied before the export, which empties the list on success.
    std::vector<std::u16string> expected = LanguageSourceTexts;
    ASSERT_TRUE(ExportLanguageTemplate(nullptr));
    EXPECT_TRUE(LanguageSourceTexts.empty());
    EXPECT_FALSE(lastRequest.fileMustExist);
    EXPECT_TRUE(lastRequest.confirmOverwrite);
    EXPECT_EQ(lastRequest.title, u"LANGUAGE DIC");
    EXPECT_EQ(lastRequest.filterName, u"LANGUAGE(*.xml)");
    EXPECT_EQ(lastRequest.filterPattern, u"*.xml");
    EXPECT_EQ(lastRequest.defaultExtension, u"xml");
    EXPECT_EQ(lastRequest.initialFileName, u"Japanese");
    EXPECT_EQ(lastRequest.initialFolder, u"/layouts/");
    EXPECT_EQ(waitCursorCalls, (std::vector<bool>{true, false}));

    std::string bytes = ReadFileBytes(path);
    // rfind from position 0 can match only at the start, so this is a prefix test. The prefix
    // stops at the count, whose value depends on how many texts were collected.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KZRQJ_Language>\r\n"
                          "\t<local>日本語</local>\r\n\t<global>Japanese</global>\r\n\t<count>",
                          0),
              0u);
    CLanguageDic dic;
    dic.Parse(platform::Utf8ToUtf16(bytes), true);
    ASSERT_EQ(static_cast<size_t>(dic.GetCount()), collected);
    // Pairs are expected in list order, so both sides share one index; the ASSERT on the count
    // keeps it in range.
    for (size_t i = 0; i < collected; ++i) {
        EXPECT_EQ(dic.GetEntries()[i].src, expected[i]);
        EXPECT_EQ(dic.GetEntries()[i].localize, expected[i]);
    }
}

TEST_F(TemplateExport, MergeKeepsExistingPairsAndAppendsOnlyNewTexts)
{
    auto path = TestFile("English.xml");
    WriteFileBytes(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KZRQJ_Language>\r\n"
                         "\t<local>English</local>\r\n\t<global>English</global>\r\n\t<count>2</count>\r\n"
                         "\t<dic>\r\n\t\t<src>日本語</src>\r\n\t\t<localize>Japanese</localize>\r\n\t</dic>\r\n"
                         "\t<dic>\r\n\t\t<src>old text</src>\r\n\t\t<localize>kept</localize>\r\n\t</dic>\r\n"
                         "</KZRQJ_Language>\r\n");
    UseDialog(ToU16(path));
    // Set by hand rather than collected, so the result is exact: "日本語" already has a pair and is
    // skipped, the other two are added, and 2 + 2 gives 4.
    LanguageSourceTexts = {u"新しい", u"日本語", u"追加"};
    ASSERT_TRUE(ExportLanguageTemplate(nullptr));
    CLanguageDic dic;
    dic.Parse(platform::Utf8ToUtf16(ReadFileBytes(path)), true);
    EXPECT_EQ(dic.GetLocal(), u"English");
    EXPECT_EQ(dic.GetGlobal(), u"English");
    ASSERT_EQ(dic.GetCount(), 4);
    const auto& e = dic.GetEntries();
    EXPECT_EQ(e[0].src, u"日本語");
    EXPECT_EQ(e[0].localize, u"Japanese");
    // Existing pairs stay even when their source is not among the collected texts.
    EXPECT_EQ(e[1].src, u"old text");
    EXPECT_EQ(e[1].localize, u"kept");
    EXPECT_EQ(e[2].src, u"新しい");
    EXPECT_EQ(e[2].localize, u"新しい");
    EXPECT_EQ(e[3].src, u"追加");
    // Looked up in the raw bytes, to show that the old count of 2 was rewritten.
    EXPECT_NE(ReadFileBytes(path).find("\t<count>4</count>\r\n"), std::string::npos);
}

TEST_F(TemplateExport, CancelNoDialogAndUnwritableFileFail)
{
    LanguageSourceTexts = {u"日本語"};
    EXPECT_FALSE(ExportLanguageTemplate(nullptr)); // no dialog installed

    UseDialog(u"");
    EXPECT_FALSE(ExportLanguageTemplate(nullptr));
    // The wait cursor may come on only after a file has been chosen.
    EXPECT_TRUE(waitCursorCalls.empty());

    // The folder is not created, so the dialog succeeds but the file cannot be written.
    UseDialog(ToU16(TestFile("missing-folder") / "t.xml"));
    EXPECT_FALSE(ExportLanguageTemplate(nullptr));
    // The cursor has to be switched off again on the failing path too.
    EXPECT_EQ(waitCursorCalls, (std::vector<bool>{true, false}));
    LanguageSourceTexts.clear();
}

} // namespace
