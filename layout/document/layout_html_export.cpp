/*
 * Writes the layout's information as linked HTML pages: part use counts, numbered lists of placed
 * parts and a top page leading to both. ExportTo walks the object list twice, first counting uses
 * per part, then cutting the objects into pages. The Format methods only turn these two lists into
 * text, and the links depend on the final page count, so paging is complete before the first
 * numbered page is written. The lists hold borrowed pointers that stay until Clear or the next
 * export, so the document's objects and parts must outlive their use.
 */
#include "layout/document/layout_html_export.h"

#include <algorithm>

#include "core/base/app_log.h"
#include "core/base/wformat.h"
#include "core/io/file_paths.h"
#include "layout/document/document.h"
#include "layout/document/html_page.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_list.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_product.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"

// [SECTION] Page pieces

namespace {

const char16_t* const kTableStart =
    u"<table width=\"80%\" border=\"1\" align=\"center\" cellspacing=\"0\" class=\"td\">\r\n";

// The style sheet and logo are named by relative paths, so they must match the places ExportTo
// copies them to.
void AppendHead(std::u16string& page)
{
    page += u"<!doctype html>\r\n";
    page += u"<html lang = \"ja\">\r\n";
    page += u"<HEAD>\r\n<TITLE>QJシステム レイアウト情報</TITLE>\r\n";
    page += u"<meta http-equiv=\"Expires\" content=\"0\" />\r\n";
    page += u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\n";
    page += u"<link href=\"oteran.css\" rel=\"stylesheet\" type=\"text/css\">\r\n";
    page += u"</HEAD><BODY>\r\n";
    page += u"<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" bgcolor=\"#000000\">\r\n";
    page += u"<tr>\r\n";
    page += u"<td><img src=\"images/kzrlogo.png\" width=\"306\" height=\"42\"></td>\r\n";
    page += u"</tr>\r\n";
    page += u"</table>\r\n";
}

void AppendFoot(std::u16string& page)
{
    page += u"<p>\n";
    page += HtmlBadgeA();
    page += HtmlBadgeB();
    page += u"</p>\n";
    page += u"</BODY></html>\r\n";
}

// The name comes back already escaped; escaping it again would show the entities as text. No part
// gives an empty string.
std::u16string PartName(CKZRParts* part)
{
    return part ? EscapeHtml(part->name.GetWide()) : std::u16string();
}

// "parts0003.html" -> 3; 0 for any other name.
int PartsPageNumber(const std::u16string& name)
{
    // Five letters, four digits and five more characters make 14. The name partstype.html has that
    // length and both ends too, and is turned down only by the digit check below.
    if (name.size() != 14 || name.compare(0, 5, u"parts") != 0 || name.compare(9, 5, u".html") != 0)
        return 0;
    int n = 0;
    for (std::size_t i = 5; i < 9; ++i) {
        if (name[i] < u'0' || name[i] > u'9')
            return 0;
        n = n * 10 + (name[i] - u'0');
    }
    return n;
}

} // namespace

// [SECTION] Lists

void CLayoutHtmlExport::CountPart(CKZRParts* part)
{
    // Parts are compared by pointer, so two parts with the same name are counted apart. Entries
    // keep the order in which the parts were first met.
    for (PartUse& use : m_partUses) {
        if (use.part == part) {
            ++use.count;
            return;
        }
    }
    m_partUses.push_back({part, 1});
}

void CLayoutHtmlExport::Clear()
{
    m_partUses.clear();
    // Asks for the storage back as well, which is why ExportTo reserves again after clearing.
    m_partUses.shrink_to_fit();
    m_pages.clear();
    m_rowCounter = 0;
}

void CLayoutHtmlExport::Destruct()
{
    Clear();
}

// [SECTION] Pages

std::u16string CLayoutHtmlExport::FormatPartsTypePage() const
{
    std::u16string page;
    AppendHead(page);
    page += u"<p><a href=\"partstop.html\">[return]</a></p>\r\n";
    page += kTableStart;
    page += u"<tr>\r\n";
    page += u"<td width=\"80%\">部品</td>\r\n";
    page += u"<td align=\"center\">使用点数</td>\r\n";
    page += u"</tr>\r\n";
    for (const PartUse& use : m_partUses) {
        page += u"<tr>\r\n";
        // The percent sign is doubled because this text is a format string; the plain literals
        // appended elsewhere carry a single one.
        page += FormatW(u"<td width=\"80%%\">%s</td>\r\n", PartName(use.part).c_str());
        page += FormatW(u"<td align=\"center\">%d</td>\r\n", use.count);
        page += u"</tr>\r\n";
    }
    page += u"</table>\r\n";
    AppendFoot(page);
    return page;
}

// The row number runs on from call to call through the reference: with 25 rows to a page, page 2
// starts at 26. Pages must therefore be formatted in ascending order, starting with a counter of
// 0.
std::u16string CLayoutHtmlExport::FormatPartsPage(int pageNumber, int& rowNumber) const
{
    const int pageCount = static_cast<int>(m_pages.size());
    std::u16string page;
    AppendHead(page);
    page += u"<div>";
    for (int k = 1; k <= pageCount; ++k) {
        if (k == pageNumber)
            page += FormatW(u"[%d]\r\n", k);
        else
            page += FormatW(u"<a href=\"parts%04d.html\">[%d]</a>\r\n", k, k);
    }
    page += u"<a href=\"partstop.html\">[RETURN]</a>\r\n";
    page += u"</div>";
    page += kTableStart;
    page += u"<tr>\r\n";
    page += u"<td>No.</td>\r\n";
    page += u"<td>部品</td>\r\n";
    page += u"<td>種別</td>\r\n";
    page += u"<td align=\"center\">ID</td>\r\n";
    page += u"<td align=\"center\">座標</td>\r\n";
    page += u"</tr>\r\n";
    // Page numbers start at 1 and the vector at 0. A number outside the range still gives a
    // complete page, with only the heading row in its table.
    if (pageNumber >= 1 && pageNumber <= pageCount) {
        for (CKZRData* object : m_pages[static_cast<std::size_t>(pageNumber - 1)]) {
            page += u"<tr>\r\n";
            page += FormatW(u"<td align=\"center\">%d</td>\r\n", ++rowNumber);
            page += FormatW(u"<td>%s[%s]</td>\r\n", PartName(object->part).c_str(), EscapeHtml(object->name).c_str());
            if (object->part && object->part->product) {
                page += FormatW(u"<td>%s</td>\r\n", EscapeHtml(object->part->product->GetName().GetWide()).c_str());
            } else {
                page += u"<td>システム部品</td>\r\n";
            }
            page += FormatW(u"<td align=\"center\">%d</td>\r\n", static_cast<int>(object->id));
            // Two decimals, padded to six characters: 7.5 becomes 7.50 with two leading spaces,
            // which a browser collapses.
            page += FormatW(u"<td align=\"center\">%6.2f, %6.2f, %6.2f</td>\r\n", object->position.x,
                            object->position.y, object->position.z);
            page += u"</tr>\r\n";
        }
    }
    page += u"</table>\r\n";
    AppendFoot(page);
    return page;
}

std::u16string CLayoutHtmlExport::FormatTopPage(CKZRDocument& document) const
{
    std::u16string page;
    AppendHead(page);
    page += FormatW(u"<p class=\"text10px\">レイアウト名称：%s<BR>\r\n", EscapeHtml(document.GetTitle()).c_str());
    // The casts drop any fraction of a millimetre instead of rounding it.
    page += FormatW(u"ベースサイズ：%dmm * %dmm<BR>\r\n", static_cast<int>(document.GetWidth()),
                    static_cast<int>(document.GetDepth()));
    page += FormatW(u"制作者情報：%s<BR>\r\n", EscapeHtml(platform::Utf8ToUtf16(document.GetAuthor())).c_str());
    page += u"<br>\r\n";
    page += u"<br>\r\n";
    page += u"</p>\r\n";
    page += u"<p class=\"text10px\"><a href=\"partstype.html\">種別リスト</a><br>\r\n";
    page += u"部品リスト<br>\r\n";
    for (int k = 1; k <= static_cast<int>(m_pages.size()); ++k)
        page += FormatW(u"<a href=\"parts%04d.html\">[%d]</a>\r\n", k, k);
    page += u"<br>\r\n";
    page += u"</p>\r\n";
    AppendFoot(page);
    return page;
}

// [SECTION] Export

HRESULT CLayoutHtmlExport::Export(CKZRDocument& document)
{
    return ExportTo(document, HtmlOutputFolder(u"\\qj_html"), platform::ProgramFolder(), true);
}

HRESULT CLayoutHtmlExport::ExportTo(CKZRDocument& document, const std::u16string& folder,
                                    const std::u16string& programFolder, bool open)
{
    // Without this, a second export from the same object would add to the old counts and pages.
    Clear();
    const std::u16string images = folder + u"\\images";
    // The results of creating folders and copying are not checked here; a folder that cannot be
    // used shows up when the first page fails to be written.
    platform::MakeDirectories(folder);
    platform::MakeDirectories(images);
    // Missing data files are not copied; the pages name them all the same.
    platform::CopyFile(programFolder + u"data\\oteran.css", folder + u"\\oteran.css", true);
    platform::CopyFile(programFolder + u"data\\makerlogo.png", images + u"\\makerlogo.png", true);
    platform::CopyFile(programFolder + u"data\\kzrlogo.png", images + u"\\kzrlogo.png", true);

    if (m_partUses.capacity() < 4000)
        m_partUses.reserve(4000);
    CKZRDataList& objects = *document.GetObjectList();
    for (CKZRData* object = objects.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext()))
        if (object->part)
            CountPart(object->part);
    const std::u16string typePath = FormatW(u"%s\\partstype.html", folder.c_str());
    if (!WriteHtmlPage(typePath, FormatPartsTypePage())) {
        BootLog().PrintW(u"layout information: %s could not be written", typePath.c_str());
        return E_FAIL;
    }

    m_rowCounter = 0;
    for (CKZRData* object = objects.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext())) {
        if (!object->part)
            continue;
        // Opens a page at rows 0, 25, 50 and so on, so back() below always has a page. Sixty parts
        // give pages of 25, 25 and 10; a layout without parts gives none.
        if (m_rowCounter % kRowsPerPage == 0)
            m_pages.emplace_back();
        m_pages.back().push_back(object);
        ++m_rowCounter;
    }
    // The counter served as the paging index and now becomes the printed row number, which has to
    // start from 0 again.
    m_rowCounter = 0;
    const int pageCount = static_cast<int>(m_pages.size());
    for (int n = 1; n <= pageCount; ++n) {
        const std::u16string path = FormatW(u"%s\\parts%04d.html", folder.c_str(), n);
        // A failure ends the export at once. Pages already written stay, and the top page, written
        // last, is not touched.
        if (!WriteHtmlPage(path, FormatPartsPage(n, m_rowCounter))) {
            BootLog().PrintW(u"layout information: %s could not be written", path.c_str());
            return E_FAIL;
        }
    }
    // Pages of an earlier, longer export would still be linked from nowhere
    // and show parts the layout no longer has.
    for (const platform::DirectoryEntry& entry : platform::ListDirectory(folder + u"\\parts*.html")) {
        // After a run of five pages, one of three removes pages 4 and 5. The type and top pages
        // match the search pattern too, but yield 0 and are kept.
        if (!entry.isDirectory && PartsPageNumber(entry.name) > pageCount)
            platform::RemoveFile(folder + u"\\" + entry.name);
    }

    const std::u16string topPath = FormatW(u"%s\\partstop.html", folder.c_str());
    if (!WriteHtmlPage(topPath, FormatTopPage(document))) {
        BootLog().PrintW(u"layout information: %s could not be written", topPath.c_str());
        return E_FAIL;
    }
    // Opening comes after all the writing and has no influence on the result.
    if (open)
        OpenFileOrUrl(topPath.c_str(), nullptr);
    return S_OK;
}
