// The layout information pages: their bytes, paging by 25 rows, escaping,
// part counts, stale pages of a longer export and a folder that cannot be
// written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "document_objects_fixture.h"
#include "layout/document/html_page.h"
#include "layout/document/layout_html_export.h"
#include "platform/encoding/utf.h"
#include "support/file_bytes.h"

namespace {

namespace fs = std::filesystem;

// Each test works in its own export folder and a stand-alone program folder. Tests add objects,
// call Export() and compare the written pages byte for byte through Page().
class LayoutHtmlExportTest : public kzr_test::DocumentObjectsTest {
protected:
    LayoutHtmlExportTest()
    {
        // The part name mixes Japanese text with <, & and >, so one name checks both the UTF-8
        // conversion and the escaping in every page that shows it.
        part.name.SetText(u"直線<A&B>");
        folder = kzr_test::TestFile("qj_html");
        program = kzr_test::TestFile("program");
        fs::create_directories(program / "data");
        // The export takes its stylesheet from the data folder below the program path. Without
        // this file the later check for oteran.css in the export folder has nothing to find.
        kzr_test::WriteFileBytes(program / "data" / "oteran.css", std::string(".td { }\n"));
    }

    // Adds n objects of the one fixture part below the layer. The apostrophe in the object name
    // must come out as &apos;, and the letter after it runs a to z and starts again, so object 26
    // gets a again.
    void MakeObjects(int n)
    {
        for (int i = 0; i < n; ++i) {
            CKZRData* o = Make(layer->id);
            o->position = {10.0 * i, 1.5, -2.25};
            o->name = u"名'" + std::u16string(1, char16_t(u'a' + i % 26));
        }
    }

    HRESULT Export()
    {
        // The program path has to end in a slash here, while the export folder is passed without
        // one. The HRESULT is returned unchecked, so a test can expect a failure too.
        return exporter.ExportTo(*document, kzr_test::ToU16(folder), kzr_test::ToU16(program) + u"/", false);
    }

    std::string Page(const char* name) { return kzr_test::ReadFileBytes(folder / name); }

    CLayoutHtmlExport exporter;
    fs::path folder, program;
};

std::string Utf8(const std::u16string& text)
{
    return platform::Utf16ToUtf8(text);
}

TEST_F(LayoutHtmlExportTest, TwentySixPartsMakeTwoPagesNumberedOnAndEscaped)
{
    MakeObjects(26);
    ASSERT_EQ(Export(), S_OK);
    ASSERT_EQ(exporter.Pages().size(), 2u);
    EXPECT_TRUE(fs::exists(folder / "oteran.css"));
    EXPECT_TRUE(fs::is_directory(folder / "images"));

    // One part used 26 times: one row.
    const std::string type = Page("partstype.html");
    // rfind with start position 0 is a prefix test: it yields 0 when the page begins with the BOM
    // and doctype. The line ends are CR CR LF, and the expected texts have to keep both CRs.
    EXPECT_EQ(type.rfind("\xEF\xBB\xBF<!doctype html>\r\r\n", 0), 0u);
    EXPECT_NE(type.find("<td width=\"80%\">直線&lt;A&amp;B&gt;</td>\r\r\n<td align=\"center\">26</td>\r\r\n"),
              std::string::npos);

    // 26 objects at 25 rows a page give 25 + 1, so the second page holds a single row. Its own
    // number is plain text and the other page is a link.
    const std::string second = Page("parts0002.html");
    EXPECT_NE(second.find("<div><a href=\"parts0001.html\">[1]</a>\r\r\n[2]\r\r\n<a href=\"partstop.html\">[RETURN]</a>"
                          "\r\r\n</div>"),
              std::string::npos);
    // The 26th object is the first row of the second page.
    const std::string row = "<tr>\r\r\n<td align=\"center\">26</td>\r\r\n<td>直線&lt;A&amp;B&gt;[名&apos;";
    EXPECT_NE(second.find(row), std::string::npos);
    EXPECT_EQ(second.find("<td align=\"center\">25</td>"), std::string::npos);
    EXPECT_NE(second.find("<td>システム部品</td>"), std::string::npos);
    EXPECT_NE(Page("parts0001.html").find("<td align=\"center\">25</td>"), std::string::npos);
    EXPECT_NE(Page("parts0001.html").find("-2.25</td>"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "parts0003.html"));
}

// Compares the whole top page, so any change to markup, order or line ends shows up here. The 26
// objects give two page links.
TEST_F(LayoutHtmlExportTest, TopPageBytesAreExact)
{
    MakeObjects(26);
    document->StoreAuthor("作者 & 仲間");
    ASSERT_EQ(Export(), S_OK);
    // The foot mixes plain CR LF with the CR CR LF of the other lines. Both kinds are part of the
    // expected bytes.
    const std::string foot = "<p>\r\n" + Utf8(HtmlBadgeA()) + Utf8(HtmlBadgeB()) + "</p>\r\n</BODY></html>\r\r\n";
    const std::string expected =
        "\xEF\xBB\xBF"
        "<!doctype html>\r\r\n"
        "<html lang = \"ja\">\r\r\n"
        "<HEAD>\r\r\n<TITLE>QJシステム レイアウト情報</TITLE>\r\r\n"
        "<meta http-equiv=\"Expires\" content=\"0\" />\r\r\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\r\n"
        "<link href=\"oteran.css\" rel=\"stylesheet\" type=\"text/css\">\r\r\n"
        "</HEAD><BODY>\r\r\n"
        "<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" bgcolor=\"#000000\">\r\r\n"
        "<tr>\r\r\n"
        "<td><img src=\"images/kzrlogo.png\" width=\"306\" height=\"42\"></td>\r\r\n"
        "</tr>\r\r\n"
        "</table>\r\r\n"
        "<p class=\"text10px\">レイアウト名称：" +
        Utf8(document->GetTitle()) +
        "<BR>\r\r\n"
        "ベースサイズ：" +
        std::to_string(document->GetWidth()) + "mm * " + std::to_string(document->GetDepth()) +
        "mm<BR>\r\r\n"
        "制作者情報：作者 &amp; 仲間<BR>\r\r\n"
        "<br>\r\r\n"
        "<br>\r\r\n"
        "</p>\r\r\n"
        "<p class=\"text10px\"><a href=\"partstype.html\">種別リスト</a><br>\r\r\n"
        "部品リスト<br>\r\r\n"
        "<a href=\"parts0001.html\">[1]</a>\r\r\n"
        "<a href=\"parts0002.html\">[2]</a>\r\r\n"
        "<br>\r\r\n"
        "</p>\r\r\n" +
        foot;
    EXPECT_EQ(Page("partstop.html"), expected);
}

TEST_F(LayoutHtmlExportTest, ShorterExportRemovesPagesBeyondItsCount)
{
    // 60 objects make pages of 25, 25 and 10 rows, so parts0003.html is the last one.
    MakeObjects(60);
    ASSERT_EQ(Export(), S_OK);
    ASSERT_TRUE(fs::exists(folder / "parts0003.html"));
    // This name starts like a page but has no number after "parts". The clean-up of old pages has
    // to leave it alone.
    kzr_test::WriteFileBytes(folder / "parts_notes.html", std::string("mine"));
    // Down to one page: pages 2 and 3 go, other files stay.
    std::vector<CKZRData*> doomed;
    // The objects are gathered first and deleted afterwards, so the walk does not step on from a
    // deleted object. Objects without a part, such as the layer, are passed over.
    for (CKZRData* o = list->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
        if (o->part && doomed.size() < 40)
            doomed.push_back(o);
    list->DeleteObjects(doomed);
    ASSERT_EQ(Export(), S_OK);
    EXPECT_EQ(exporter.Pages().size(), 1u);
    EXPECT_TRUE(fs::exists(folder / "parts0001.html"));
    EXPECT_FALSE(fs::exists(folder / "parts0002.html"));
    EXPECT_FALSE(fs::exists(folder / "parts0003.html"));
    EXPECT_TRUE(fs::exists(folder / "parts_notes.html"));
    // 60 - 40 = 20 uses remain, which fits one page and is also the count in the type list.
    EXPECT_NE(Page("partstype.html").find("<td align=\"center\">20</td>"), std::string::npos);
}

TEST_F(LayoutHtmlExportTest, EmptyLayoutAndUnwritableFolder)
{
    // A layout without parts is no error: the top page is still written, but it links to no parts
    // page.
    ASSERT_EQ(Export(), S_OK);
    EXPECT_TRUE(exporter.Pages().empty());
    EXPECT_TRUE(exporter.PartUses().empty());
    EXPECT_EQ(Page("partstop.html").find("parts0001"), std::string::npos);
    // A file where the folder should be: nothing can be created under it.
    folder = kzr_test::TestFile("blocked");
    // A plain file takes the folder's name, which makes creating the folder fail whatever rights
    // the test runs with.
    kzr_test::WriteFileBytes(folder, std::string("x"));
    EXPECT_EQ(Export(), E_FAIL);
}

} // namespace
