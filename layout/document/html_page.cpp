/*
 * Supplies the parts of an HTML page: escaped text, two inline SVG badges, the output folder's
 * path and the writing of the finished text to a file. The badges share one drawing helper and
 * differ in plate colour and caption strokes.
 */
#include "layout/document/html_page.h"

#include "core/base/text.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"

std::u16string EscapeHtml(std::u16string_view text)
{
    std::u16string out;
    XmlEscapeW(out, text);
    return out;
}

namespace {

// The badges' artwork: a rounded plate with a rail pair and the program's
// initials drawn as strokes, white on the plate's colour.
std::u16string MakeBadge(const char16_t* ground, const char16_t* caption)
{
    // The view box is half the outer size, so one drawing unit shows as two: 85.04 gives 170.08
    // and 15.72 gives 31.44.
    std::u16string svg = u"<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"170.08\" height=\"31.44\" "
                         u"viewBox=\"0 0 85.04 15.72\">";
    svg += u"<rect x=\"0\" y=\"0\" width=\"85.04\" height=\"15.72\" rx=\"2\" fill=\"";
    // The colour and the caption enter the markup unescaped, so they must already be valid SVG.
    svg += ground;
    svg += u"\"/>";
    svg += u"<g fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"0.8\">"
           u"<path d=\"M3 11.5 H17 M3 13 H17\"/>"
           u"<path d=\"M4.5 10.5 V14 M8 10.5 V14 M11.5 10.5 V14 M15 10.5 V14\"/>"
           u"<path d=\"M5 9 L7 3 H13 L15 9 Z\"/>"
           u"</g>";
    svg += u"<g fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"1.1\" stroke-linecap=\"round\">";
    svg += caption;
    svg += u"</g></svg>";
    return svg;
}

} // namespace

// The badge is built on the first call, and the reference stays valid until the program's statics
// are destroyed.
const std::u16string& HtmlBadgeA()
{
    // "QJ"
    static const std::u16string badge = MakeBadge(
        u"#1E6EC8", u"<path d=\"M24 4 A4 4.5 0 1 0 24.01 4 M26 11 L29 14\"/><path d=\"M36 3.5 V11 A3 3 0 0 "
                    u"1 30 11\"/><path d=\"M42 8 H80\"/>");
    return badge;
}

const std::u16string& HtmlBadgeB()
{
    // "KZ"
    static const std::u16string badge = MakeBadge(
        u"#102A5C", u"<path d=\"M22 3.5 V13 M22 9 L28 3.5 M24 7.5 L28.5 13\"/><path d=\"M31 3.5 H38 L31 13 "
                    u"H38\"/><path d=\"M43 8 H80\"/>");
    return badge;
}

std::u16string HtmlOutputFolder(const char16_t* subFolder)
{
    // No separator is added, so a subfolder name must bring its own leading backslash. The folder
    // is not created here.
    return platform::AppDataFolder() + u"\\oteran\\kzrqj" + subFolder;
}

bool WriteHtmlPage(const std::u16string& path, std::u16string_view text)
{
    platform::File file;
    if (file.Open(path, "wt,ccs=UTF-8") != 0)
        return false;
    const bool written = file.WriteText(text);
    // Close comes first in the condition so that it runs after a failed write too, and a failure
    // to close also fails the page.
    return file.Close() && written;
}
