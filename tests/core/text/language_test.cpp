/*
 * Follows a translation from the dictionary file to the text on screen. CLanguageDic parses the
 * XML pairs and replaces the longest matches, CLanguage loads a dictionary by name and rebuilds
 * the UI text tables from it, and CLocalText translates again when it is read after a dictionary
 * change. GetLanguageDic() gives one object shared by the tests, so those that load pairs into it
 * drop them again before they end. The tests with real files also go through the stored language
 * setting, which start-up reads.
 */
#include "core/text/language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/base/app_log.h"
#include "core/io/registry_settings.h"
#include "core/text/local_text.h"
#include "core/text/ui_text.h"
#include "platform/files/paths.h"
#include "support/file_bytes.h"
#include "support/test_home.h"

namespace {

// The extra text goes between the names and the pairs, the place where a count element stands in a
// real file.
std::u16string Dictionary(const std::u16string& entries, const std::u16string& extra = u"")
{
    return u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KZRQJ_Language>\r\n"
           u"\t<local>English</local>\r\n\t<global>English</global>\r\n" +
           extra + entries + u"</KZRQJ_Language>\r\n";
}

// The texts go in without XML escaping, so callers must not pass "<" or "&".
std::u16string Pair(const std::u16string& src, const std::u16string& localize)
{
    return u"\t<dic>\r\n\t\t<src>" + src + u"</src>\r\n\t\t<localize>" + localize + u"</localize>\r\n\t</dic>\r\n";
}

std::u16string Translated(const CLanguageDic& dic, const std::u16string& text, bool asciiPasses)
{
    // Starts with junk, so a Translate that leaves the output alone or appends to it is noticed.
    // The call has to return true even when nothing matches.
    std::u16string out = u"garbage";
    EXPECT_TRUE(dic.Translate(out, text, asciiPasses));
    return out;
}

TEST(UiTextTable, BuiltinTableHoldsTheQuotedTexts)
{
    const auto& table = BuiltinUiText();
    std::set<int> numbers;
    std::u16string byNumber[kUiTextCount];
    for (const auto& record : table) {
        EXPECT_GE(record.number, 2);
        EXPECT_LE(record.number, 1986);
        // insert reports false in second when the number is already in the set.
        EXPECT_TRUE(numbers.insert(record.number).second) << "duplicate " << record.number;
        EXPECT_FALSE(record.text.empty()) << record.number;
        byNumber[record.number] = record.text;
    }
    // Numbers inside the range may have no text; their slots stay empty in the rebuilt tables.
    for (int none : {0, 1, 417, 1669})
        EXPECT_EQ(numbers.count(none), 0u);
    // Samples of the untranslated source: the "###" identity and the "#0" part are still in place,
    // and number 758 shows that escaped line breaks were decoded.
    EXPECT_EQ(byNumber[2], u"日本語");
    EXPECT_EQ(byNumber[3], u"カゼミルQJ");
    EXPECT_EQ(byNumber[301], u"画像ファイル");
    EXPECT_EQ(byNumber[416], u"自動センサー動作エディタ###ATSDLG_CMD");
    EXPECT_EQ(byNumber[1021], u"信号機#0を設定");
    EXPECT_EQ(byNumber[1788], u"インストール(%d/%d) サーバーから部品をダウンロードしています");
    EXPECT_EQ(byNumber[1794], u"アップデート確認");
    EXPECT_EQ(byNumber[779], u"レール/直線");
    EXPECT_EQ(byNumber[848], u"モーションパス");
    EXPECT_EQ(byNumber[758], u"部数：\r\n    %d\r\n");
}

// The program runs on Linux desktops: no built-in text tells the user of
// tools another system has (its installer, its file explorer).
TEST(UiTextTable, NoTextSpeaksOfAnotherSystem)
{
    for (const auto& record : BuiltinUiText()) {
        // Covers both the Latin and the Japanese spelling.
        for (const char16_t* word : {u"Windows", u"エクスプローラー", u"ウィンドウズ"})
            EXPECT_EQ(record.text.find(word), std::u16string::npos) << record.number;
    }
}

TEST(UiTextTable, ParserReadsEscapesAndSkipsBadLines)
{
    // Known escapes are decoded, while the unknown "\x" keeps its backslash. The "\r" that ends
    // the first record belongs to the line break and is dropped. 1986 is the highest number taken
    // and 1987 is skipped. The last line has neither text nor line break and still gives a record
    // with an empty text.
    auto records = ParseUiTextTable("# comment\n"
                                    "5\ta\\nb\\r\\t\\\\c\\x\r\n"
                                    "\n"
                                    "no tab here\n"
                                    "x7\tbad number\n"
                                    "1987\tout of range\n"
                                    "\tno number\n"
                                    "1986\t日本\n"
                                    "42\t");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].number, 5);
    EXPECT_EQ(records[0].text, u"a\nb\r\t\\c\\x");
    EXPECT_EQ(records[1].number, 1986);
    EXPECT_EQ(records[1].text, u"日本");
    EXPECT_EQ(records[2].number, 42);
    EXPECT_EQ(records[2].text, u"");
}

TEST(LanguageDic, ParseReadsNamesAndPairsInFileOrder)
{
    CLanguageDic dic;
    int before = dic.GetGeneration();
    // Three dic elements give three entries: a plain pair, one with repeated children and an
    // unknown element that is ignored, and an empty one that still counts.
    dic.Parse(Dictionary(Pair(u"ブラシ", u"Brush") +
                         u"\t<dic><src>a</src><localize>x</localize><src>b</src><localize>y</localize>"
                         u"<other>z</other></dic>\r\n\t<dic></dic>\r\n"),
              true);
    EXPECT_GT(dic.GetGeneration(), before);
    EXPECT_EQ(dic.GetLocal(), u"English");
    EXPECT_EQ(dic.GetGlobal(), u"English");
    ASSERT_EQ(dic.GetCount(), 3);
    EXPECT_EQ(dic.GetEntries()[0].src, u"ブラシ");
    EXPECT_EQ(dic.GetEntries()[0].localize, u"Brush");
    // A later src or localize in one pair replaces the earlier one.
    EXPECT_EQ(dic.GetEntries()[1].src, u"b");
    EXPECT_EQ(dic.GetEntries()[1].localize, u"y");
    EXPECT_EQ(dic.GetEntries()[2].src, u"");
    // A pair without a source never matches.
    EXPECT_EQ(Translated(dic, u"xyz", false), u"xyz");

    CLanguageDic namesOnly;
    // With false as second argument only the two names are read and the pairs are left out.
    namesOnly.Parse(Dictionary(Pair(u"ブラシ", u"Brush")), false);
    EXPECT_EQ(namesOnly.GetLocal(), u"English");
    EXPECT_EQ(namesOnly.GetCount(), 0);
}

TEST(LanguageDic, UnusableFilesGiveAnEmptyDictionary)
{
    // The first text has good names and pairs and lacks only the XML declaration, which is enough
    // to refuse the whole file.
    const std::u16string texts[] = {
        // Not UTF-8 XML.
        u"<KZRQJ_Language><local>English</local>" + Pair(u"ブラシ", u"Brush") + u"</KZRQJ_Language>",
        // Misnamed root.
        u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Language><local>English</local>" + Pair(u"ブラシ", u"Brush") +
            u"</Language>",
        u"",
    };
    for (const auto& text : texts) {
        CLanguageDic dic;
        dic.Parse(text, true);
        EXPECT_EQ(dic.GetCount(), 0);
        // The names fall back to Japanese, even where the refused text said English.
        EXPECT_EQ(dic.GetLocal(), u"日本語");
        EXPECT_EQ(dic.GetGlobal(), u"Japanese");
    }
}

TEST(LanguageDic, LyingCountReservesNoMoreThanTheFileCanHold)
{
    CLanguageDic dic;
    // The count is only a hint for reserving memory. A pair takes more than one character, so the
    // text length is a generous upper limit for the capacity.
    std::u16string text = Dictionary(Pair(u"a", u"b"), u"<count>2000000000</count>");
    dic.Parse(text, true);
    EXPECT_EQ(dic.GetCount(), 1);
    EXPECT_LE(dic.GetEntries().capacity(), text.size());
    // Negative and non-numeric counts are ignored. Parsing again with the same object replaces the
    // earlier pair, so the count stays 1 instead of growing to 2.
    dic.Parse(Dictionary(Pair(u"a", u"b"), u"<count>-5</count><count>x</count>"), true);
    EXPECT_EQ(dic.GetCount(), 1);
}

TEST(LanguageDic, DamagedTextKeepsThePairsBeforeTheDamageAndSaysWhere)
{
    struct Case {
        const char* what;
        std::u16string tail; // after two whole pairs
        XmlStop stop;
    };
    // Two whole pairs that must survive each kind of damage in the tail.
    const std::u16string whole = Pair(u"日本語", u"Japanese") + Pair(u"直線", u"Straight");
    const Case cases[] = {
        {"cut inside the translation", u"\t<dic>\r\n\t\t<src>曲線</src>\r\n\t\t<localize>Cur", XmlStop::Truncated},
        {"cut after the source", u"\t<dic>\r\n\t\t<src>曲線</src>\r\n", XmlStop::Truncated},
        {"end tag with nothing open", u"</KZRQJ_Language>\r\n</KZRQJ_Language>\r\n" + Pair(u"曲線", u"Curve"),
         XmlStop::Malformed},
    };
    const std::u16string head = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KZRQJ_Language>\r\n"
                                u"\t<local>English</local>\r\n";
    for (const Case& c : cases) {
        CLanguageDic dic;
        // False means only that the text was damaged; the dictionary can still be used.
        EXPECT_FALSE(dic.Parse(head + whole + c.tail, true)) << c.what;
        EXPECT_EQ(dic.GetStop(), c.stop) << c.what;
        EXPECT_GE(dic.GetStopLine(), 12) << c.what; // the line of the third pair or later
        // "曲線" stays as it is in each case: its pair was cut off in two of them and stands after
        // the stray end tag in the third.
        EXPECT_EQ(Translated(dic, u"日本語の直線と曲線", false), u"JapaneseのStraightと曲線") << c.what;
    }
    CLanguageDic dic;
    EXPECT_TRUE(dic.Parse(Dictionary(whole), true));
    EXPECT_EQ(dic.GetStop(), XmlStop::None);
    EXPECT_EQ(dic.GetStopLine(), 0);
}

TEST(LanguageDic, TranslateEdgeCases)
{
    CLanguageDic dic;
    // The pairs overlap on purpose. If the shorter "ブラシ" won over "ブラシの強さ", the text would become
    // "Brushのfirstさ", because "強" would then match by itself.
    dic.Parse(Dictionary(Pair(u"ブラシ", u"Brush") + Pair(u"ブラシの強さ", u"Brush strength") + Pair(u"OK", u"Okay") +
                         Pair(u"信号機", u"Signal") + Pair(u"強", u"first") + Pair(u"強", u"second") +
                         Pair(u"日本語テキスト長い", u"never")),
              true);
    struct Case {
        std::u16string text;
        bool asciiPasses;
        std::u16string expected;
    } cases[] = {
        // Longest match; the identity after "###" is never translated.
        {u"ブラシの強さ###BRALPPW", false, u"Brush strength###BRALPPW"},
        {u"ブラシ", false, u"Brush"},
        {u"ブラシの", false, u"Brushの"},
        // ASCII words match only when ASCII does not pass through.
        {u"OK", false, u"Okay"},
        {u"OK", true, u"OK"},
        {u"OKブラシ", true, u"OKBrush"},
        // Everything from the first "#" on is copied unchanged.
        {u"#ブラシ", false, u"#ブラシ"},
        {u"信号機#0を設定", false, u"Signal#0を設定"},
        {u"ブラシ##ブラシ", false, u"Brush##ブラシ"},
        // Of equally long matches the first in the dictionary wins.
        {u"強", false, u"first"},
        // The text must not end before the source does.
        {u"日本語テキスト", false, u"日本語テキスト"},
        {u"", false, u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Translated(dic, c.text, c.asciiPasses), c.expected) << std::string(c.text.begin(), c.text.end());
    }
    std::u16string inPlace = u"ブラシ";
    // Input and output are the same string, so the result must not overwrite characters that are
    // still to be read.
    dic.Translate(inPlace, inPlace, false);
    EXPECT_EQ(inPlace, u"Brush");

    CLanguageDic empty;
    // Without pairs the call still succeeds and copies the text.
    EXPECT_EQ(Translated(empty, u"ブラシ###x", false), u"ブラシ###x");
}

TEST(Language, RebuildUiTextsTranslatesTheBuiltinTable)
{
    CLanguage* language = GetLanguageDic();
    language->GetDictionary().Parse(
        Dictionary(Pair(u"日本語", u"Japanese") + Pair(u"自動センサー", u"Auto sensor ") + Pair(u"OK", u"Okay")), true);
    // Has to follow Parse, since the tables are built from the pairs the dictionary holds at this
    // moment.
    language->RebuildUiTexts();
    // The tables have a slot for each number, so a text number is a direct index; the size is
    // asserted before the lookups below.
    ASSERT_EQ(UiTextW.size(), static_cast<size_t>(kUiTextCount));
    ASSERT_EQ(UiTextUtf8.size(), static_cast<size_t>(kUiTextCount));
    EXPECT_EQ(UiTextW[2], u"Japanese");
    EXPECT_EQ(UiTextUtf8[2], "Japanese");
    // Only part of the text has a pair. The space after "sensor" comes from the translation,
    // "動作エディタ" has no pair and stays, and the identity from "###" on is copied.
    EXPECT_EQ(UiTextW[416], u"Auto sensor 動作エディタ###ATSDLG_CMD");
    EXPECT_EQ(UiTextUtf8[416], "Auto sensor 動作エディタ###ATSDLG_CMD");
    EXPECT_EQ(UiTextW[1726], u"Okay"); // built-in texts translate ASCII too
    EXPECT_EQ(UiTextW[417], u"");
    EXPECT_EQ(UiTextW[301], u"画像ファイル");

    // Release drops the pairs, and the rebuild then brings back the Japanese texts.
    language->Release();
    language->RebuildUiTexts();
    EXPECT_EQ(UiTextW[2], u"日本語");
    EXPECT_EQ(UiTextUtf8[301], "画像ファイル");
}

TEST(LocalText, TranslatesOnceAndAgainAfterALanguageChange)
{
    CLanguageDic& dic = GetLanguageDic()->GetDictionary();
    // The "EF" pair must not be used: in a CLocalText ASCII passes through, so "EF65" keeps its
    // form.
    dic.Parse(Dictionary(Pair(u"直線", u"Straight") + Pair(u"EF", u"never")), true);
    CLocalText name;
    name.SetText(u"EF65 直線");
    EXPECT_EQ(name.GetWide(), u"EF65 Straight");
    EXPECT_EQ(name.GetUtf8(), "EF65 Straight");
    EXPECT_FALSE(name.Refresh()); // read again without a change: no new translation

    // Nothing is called on the name itself; the next read has to notice the new dictionary.
    dic.Parse(Dictionary(Pair(u"直線", u"Gerade")), true);
    EXPECT_EQ(name.GetWide(), u"EF65 Gerade");
    EXPECT_FALSE(name.Refresh());

    dic.Reset();
    EXPECT_EQ(name.GetUtf8(), "EF65 直線");

    CLocalText empty;
    // A null pointer is taken as an empty text, which leaves Refresh nothing to translate.
    empty.SetText(static_cast<const char16_t*>(nullptr));
    EXPECT_FALSE(empty.Refresh());
    EXPECT_EQ(empty.GetWide(), u"");
}

TEST(LocalText, TranslatesWhenReadAndCopiesKeepTheirOwnText)
{
    CLanguageDic& dic = GetLanguageDic()->GetDictionary();
    // Starts without pairs, so the name is set while no translation exists for it.
    dic.Reset();
    CLocalText name;
    name.SetText(u"直線");
    // Set before the language changed and read after it: the new language.
    dic.Parse(Dictionary(Pair(u"直線", u"Straight")), true);
    EXPECT_EQ(name.GetUtf8(), "Straight");

    // A text read once changes at once: a reference taken before shows it.
    const std::u16string& shown = name.GetWide();
    name.SetText(u"曲線");
    EXPECT_EQ(shown, u"曲線");
    name.SetText(u"");
    EXPECT_EQ(shown, u"");

    // Copies translate on their own.
    name.SetText(u"曲線");
    // Taken while the name is "曲線", which has no pair, so the later change to "直線" must not show
    // in the copy.
    CLocalText copy = name;
    name.SetText(u"直線");
    EXPECT_EQ(copy.GetWide(), u"曲線");
    EXPECT_EQ(name.GetWide(), u"Straight");
    CLocalText unread;
    unread.SetText(u"直線");
    // The source has not been read yet, so there is no finished translation to take over and the
    // copy has to make its own.
    copy = unread;
    EXPECT_EQ(copy.GetUtf8(), "Straight");
    // Assigning an empty text has to clear both the source and the translation made earlier.
    copy = CLocalText();
    EXPECT_EQ(copy.GetWide(), u"");
    EXPECT_EQ(copy.GetSource(), u"");
    dic.Reset();
}

} // namespace

namespace {

// Points the shared language object at a folder in the test home, so that names such as "English"
// are looked up among files the tests write.
class LanguageFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = kzr_test::TestHome() / "language";
        std::filesystem::create_directories(m_folder);
        // The slash is added because the path's string does not end in one.
        GetLanguageDic()->SetFolder(platform::FromNativePath(m_folder.string() + "/"));
    }
    void TearDown() override
    {
        // Drops the loaded pairs and empties the stored name, so the next test starts in Japanese.
        GetLanguageDic()->SetDefault();
        GetLanguageDic()->SetFolder(u"");
    }
    void WriteFile(const std::string& name, const std::string& utf8)
    {
        // Binary mode keeps the line breaks and the byte order mark as given. The temporary stream
        // closes at the end of the statement, so the file is complete before a test loads it.
        std::ofstream(m_folder / name, std::ios::binary) << utf8;
    }
    // The fallback differs from an empty string, so a setting that was never written can be told
    // from one stored as empty.
    static std::u16string Setting() { return RegReadWString(u"KZRQJ", u"language", u"<none>"); }

    std::filesystem::path m_folder;
};

const char* kEnglish = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KZRQJ_Language>\r\n"
                       "\t<local>English</local>\r\n\t<global>English</global>\r\n\t<count>2</count>\r\n"
                       "\t<dic>\r\n\t\t<src>日本語</src>\r\n\t\t<localize>Japanese</localize>\r\n\t</dic>\r\n"
                       "\t<dic>\r\n\t\t<src>直線</src>\r\n\t\t<localize>Straight</localize>\r\n\t</dic>\r\n"
                       "</KZRQJ_Language>\r\n";

TEST_F(LanguageFiles, SetLanguageStoresTheNameAndTranslates)
{
    WriteFile("English.xml", kEnglish);
    CLanguage* language = GetLanguageDic();
    CLocalText name;
    name.SetText(u"直線");
    // Read once before the switch, so the later check shows that an earlier result is replaced.
    EXPECT_EQ(name.GetWide(), u"直線");

    ASSERT_TRUE(language->SetLanguage(u"English"));
    EXPECT_EQ(Setting(), u"English");
    EXPECT_EQ(language->GetLanguage(), u"English");
    EXPECT_EQ(language->GetDictionary().GetLocal(), u"English");
    EXPECT_EQ(UiTextW[2], u"Japanese");
    EXPECT_EQ(name.GetWide(), u"Straight");

    // Stores an empty name and also rebuilds the tables, with no further call needed.
    language->SetDefault();
    EXPECT_EQ(Setting(), u"");
    EXPECT_EQ(UiTextW[2], u"日本語");
    EXPECT_EQ(name.GetUtf8(), "直線");

    // Start-up reads the stored name.
    RegWriteString(u"KZRQJ", u"language", u"English");
    // The name was written straight to the setting, so the dictionary can come only from this
    // call.
    language->LoadFromRegistry();
    EXPECT_EQ(UiTextUtf8[2], "Japanese");
}

TEST_F(LanguageFiles, MissingOrEmptyFileKeepsJapanese)
{
    // The file exists but has no bytes, whereas "Missing" has no file; both have to end the same
    // way.
    WriteFile("Empty.xml", "");
    CLanguage* language = GetLanguageDic();
    for (const char16_t* name : {u"Missing", u"Empty"}) {
        EXPECT_FALSE(language->SetLanguage(name));
        EXPECT_EQ(Setting(), name); // the name is kept for the next start
        EXPECT_EQ(UiTextW[2], u"日本語");
        EXPECT_EQ(language->GetDictionary().GetCount(), 0);
    }
}

TEST_F(LanguageFiles, DamagedFileIsLoggedWithItsLineAndKeepsJapaneseForTheRest)
{
    const std::filesystem::path logPath = kzr_test::TestFile("language.log");
    ASSERT_EQ(BootLog().Open(kzr_test::ToU16(logPath).c_str(), true, 0, false), S_OK);
    std::string cut = kEnglish;
    // Keeps "Str" of "Straight". The first pair is whole and stays usable.
    cut.resize(cut.find("Straight") + 3); // inside the second pair's translation, on line 12
    WriteFile("Cut.xml", cut);
    CLanguage* language = GetLanguageDic();
    // Reports failure although the pairs before the cut are in use, as the next checks show.
    EXPECT_FALSE(language->SetLanguage(u"Cut"));
    BootLog().Open(nullptr, false, 0, false);
    EXPECT_EQ(UiTextW[2], u"Japanese");
    CLocalText name;
    name.SetText(u"直線");
    EXPECT_EQ(name.GetWide(), u"直線");
    const std::string log = kzr_test::ReadFileBytes(logPath);
    EXPECT_NE(log.find("Cut.xml line 12: text ends inside an element"), std::string::npos) << log;
}

TEST_F(LanguageFiles, NamesThatAreNotPlainFileNamesAreRefused)
{
    // A dictionary outside the language folder must not be reachable.
    std::ofstream(kzr_test::TestHome() / "Outside.xml", std::ios::binary) << kEnglish;
    // The file outside holds good pairs, so loading it by mistake would turn text 2 into
    // "Japanese".
    CLanguage* language = GetLanguageDic();
    language->SetDefault();
    for (const char16_t* name : {u"../Outside", u"sub/English", u"sub\\English", u"/tmp/English"}) {
        EXPECT_FALSE(language->SetLanguage(name));
        // A refused name is not stored, unlike the name of a missing file, which is kept.
        EXPECT_EQ(Setting(), u"");
        EXPECT_EQ(UiTextW[2], u"日本語");
    }
    RegWriteString(u"KZRQJ", u"language", u"..\\Outside");
    // The name reached the setting without passing SetLanguage, so loading has to refuse it as
    // well.
    language->LoadFromRegistry();
    EXPECT_EQ(UiTextW[2], u"日本語");
    EXPECT_EQ(language->GetDictionary().GetCount(), 0);
}

} // namespace
