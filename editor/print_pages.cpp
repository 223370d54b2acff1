/*
 * Prints a layout's plan over a grid of sheets, either through a printer job or as one picture for
 * previews and thumbnails. The settings give an area, a scale and a paper size, and from these
 * come the fitted scale, the sheet counts and the information texts. Both PrintPages overloads run
 * the same page loop, which checks the grid, fills one context and hands each wanted sheet to the
 * page drawing. Sizes on the sheet are paper millimetres and positions in the plan are layout
 * millimetres, with the scale converting between them. The list of part names is shared through
 * the context and refilled for each sheet.
 */
#include "editor/print_pages.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <vector>

#include "core/app/app_base.h"
#include "core/app/app_services.h"
#include "core/base/app_log.h"
#include "core/base/wformat.h"
#include "core/image/bitmap_utils.h"
#include "core/math/geometry.h"
#include "core/text/ui_text.h"
#include "layout/document/core/document.h"
#include "layout/document/labels/label.h"
#include "layout/document/wires/kasen.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/plan/plan_view.h"
#include "platform/paint/bitmap.h"
#include "platform/paint/print.h"
#include "platform/windows/window.h"

// [SECTION] Settings and the page grid

void ResetPrintSettings(PrintSettings& settings)
{
    // Paper size, printer name and scale are cleared too, so they have to be filled in before
    // printing: the page loop refuses a scale of 0.
    settings = PrintSettings{};
    settings.labels = 1;
    settings.ids = 1;
    settings.documentInfo = 1;
}

double PrintDrawingHeight(const PrintSettings& settings)
{
    const double band = settings.documentInfo ? kPrintInfoBand : 0.0;
    // Paper 280 high leaves 250 with the band; paper lower than the band leaves 0, which the grid
    // counts as no sheets.
    return std::max(0.0, settings.paperHeight - band);
}

void GetPrintArea(const PrintSettings& s, const CKZRDocument& document, double& x0, double& z0, double& x1, double& z1)
{
    x0 = s.areaX0;
    x1 = s.areaX1;
    z0 = s.areaZ0;
    z1 = s.areaZ1;
    // Each axis is widened on its own. Values in reverse order are not swapped: they give a
    // negative extent, which FitScale and SheetsAlong both turn into 0.
    if (x0 == x1) {
        x0 = 0.0;
        x1 = document.GetWidth();
    }
    if (z0 == z1) {
        z0 = 0.0;
        z1 = document.GetDepth();
    }
}

double FitScale(const PrintSettings& settings, const CKZRDocument& document)
{
    double x0, z0, x1, z1;
    GetPrintArea(settings, document, x0, z0, x1, z1);
    const double width = x1 - x0, depth = z1 - z0;
    if (width <= 0.0 || depth <= 0.0)
        return 0.0;
    // The smaller ratio wins so that both directions fit on one sheet. An area of 4000 x 2000 on a
    // drawing surface of 200 x 250 gives min(0.05, 0.125) = 0.05.
    return std::min(settings.paperWidth / width, PrintDrawingHeight(settings) / depth);
}

namespace {

// ceiling(extent * scale / paper), kept within what 64 bits hold.
std::int64_t SheetsAlong(double extent, double scale, double paper)
{
    // Written as negated comparisons so that a NaN is also turned away, as are zero and negative
    // values.
    if (!(paper > 0.0) || !(extent * scale > 0.0))
        return 0;
    // An extent of 3000 at scale 0.1 on paper 200 wide needs 300 / 200 = 1.5, so 2 sheets. The cap
    // comes before the cast because converting a double outside the 64-bit range is undefined.
    const double sheets = std::ceil(extent * scale / paper);
    return sheets >= 1e15 ? static_cast<std::int64_t>(1e15) : static_cast<std::int64_t>(sheets);
}

const std::u16string& Text(int number)
{
    return UiTextOrBuiltin(number);
}

// printf into at most 1024 units, as the dialogs' texts are.
std::u16string Format1024(const char16_t* format, ...)
{
    char16_t buffer[1024];
    va_list args;
    va_start(args, format);
    const int n = VFormatWBuf(buffer, std::size(buffer), format, args);
    va_end(args);
    return n < 0 ? std::u16string() : std::u16string(buffer, static_cast<std::size_t>(n));
}

} // namespace

PrintPageGrid ComputePageGrid(const PrintSettings& settings, const CKZRDocument& document)
{
    double x0, z0, x1, z1;
    GetPrintArea(settings, document, x0, z0, x1, z1);
    return {SheetsAlong(x1 - x0, settings.scale, settings.paperWidth),
            SheetsAlong(z1 - z0, settings.scale, PrintDrawingHeight(settings))};
}

std::u16string FormatPrintAreaText(const CKZRDocument& document, const PrintSettings& s)
{
    std::u16string text = FormatW(u"レイアウトサイズ：\r\n　　%d * %d\r\n印刷範囲：\r\n",
                                  static_cast<int>(document.GetWidth()), static_cast<int>(document.GetDepth()));
    if (s.areaX0 == s.areaX1 && s.areaZ0 == s.areaZ1) {
        text += u"　　full size\r\n";
    } else {
        text += FormatW(u"　　(%d, %d) - (%d, %d)", static_cast<int>(s.areaX0), static_cast<int>(s.areaZ0),
                        static_cast<int>(s.areaX1), static_cast<int>(s.areaZ1));
    }
    return text;
}

std::u16string FormatPrintInfoText(const CKZRDocument& document, const PrintSettings& s, int copies,
                                   std::int64_t& pages)
{
    const PrintPageGrid grid = ComputePageGrid(s, document);
    // The caller gets the full 64-bit count, while the text below shows a clamped one.
    pages = grid.Total();
    std::u16string text = Format1024(Text(753).c_str(), static_cast<int>(document.GetWidth()),
                                     static_cast<int>(document.GetDepth()));
    if (s.areaX0 != s.areaX1 || s.areaZ0 != s.areaZ1) {
        text += Format1024(u"　　(%d, %d) - (%d, %d) [%d * %d]\r\n", static_cast<int>(s.areaX0),
                           static_cast<int>(s.areaZ0), static_cast<int>(s.areaX1), static_cast<int>(s.areaZ1),
                           static_cast<int>(s.areaX1 - s.areaX0), static_cast<int>(s.areaZ1 - s.areaZ0));
    } else {
        text += Format1024(u"　　full size\r\n");
    }
    text += Format1024(Text(754).c_str(), s.printerName.c_str());
    text += Format1024(Text(755).c_str(), static_cast<int>(s.paperWidth), static_cast<int>(s.paperHeight));
    text += Format1024(Text(756).c_str(), s.scale);
    // The counts are passed to the format as int; without the clamp a huge count would be cut down
    // to an unrelated, even negative, number.
    auto shown = [](std::int64_t n) { return static_cast<int>(std::min<std::int64_t>(n, INT32_MAX)); };
    text += Format1024(Text(757).c_str(), shown(grid.across), shown(grid.down), shown(pages));
    text += Format1024(Text(758).c_str(), copies);
    return text;
}

// [SECTION] The page loop

namespace {

constexpr std::uint32_t kBlack = 0xFF000000u;

// Names that would print over each other are moved apart, each later one
// along its own direction.
void SpreadNameLabels(std::vector<PrintNameLabel>& labels, float d)
{
    // The first name stays where it is, and a name moves only when it is nearer than d to an
    // earlier one on both axes. The angle is in degrees, hence the factor pi / 180. With d = 3 and
    // three unrotated names at (0, 0), the second goes to (3, 3); the third steps off the first to
    // (3, 3), then off the second to (6, 6).
    for (std::size_t i = 1; i < labels.size(); ++i) {
        for (std::size_t k = 0; k < i; ++k) {
            if (std::fabs(labels[i].x - labels[k].x) < d && std::fabs(labels[i].y - labels[k].y) < d) {
                const Vec3f step = RotateYf(Vec3f{d, 0.0f, d}, labels[i].angle * 0.017453292f);
                labels[i].x += step.x;
                labels[i].y += step.z;
            }
        }
    }
}

void DrawLines(platform::Graphics& g, const std::u16string& text, const PrintContext& context, float x, float y)
{
    const float lineHeight = context.fontSize * 1.3f;
    std::size_t start = 0;
    // The test is <= so that an empty text or a trailing line break still counts as a line. On the
    // last line end is the text's size, so start lands past it and the loop stops.
    for (int line = 0; start <= text.size(); ++line) {
        std::size_t end = text.find(u"\r\n", start);
        if (end == std::u16string::npos)
            end = text.size();
        g.DrawString(text.substr(start, end - start), context.fontFamily, context.fontSize, kBlack, x,
                     y + static_cast<float>(line) * lineHeight, false);
        start = end + 2;
    }
}

void DrawHeader(platform::Graphics& g, CKZRDocument& document, const PrintContext& c)
{
    g.ResetTransform();
    char16_t text[260];
    if (c.currentPage == 1) {
        // Loaded once, at the first header for a page 1, and kept for later runs. A logo that
        // fails to load is left out and the text keeps its place.
        static const std::unique_ptr<platform::Bitmap> logo = LoadImageResource(u"PRINTLOGO", u"PNG");
        if (logo && !logo->IsNull())
            g.DrawImage(*logo, 0.0f, 0.0f, 64.0f, 8.064f);
        FormatWBuf(text, std::size(text),
                   u"[%s]\r\nLAYOUT SIZE : %d mm, %d mm\r\nSCALE : %f%%\r\nPAGE SIZE : %d mm, %d mm\r\nPAGE : %d/%d   "
                   u"PAGE POS : %d mm, %d mm",
                   document.GetTitle().c_str(), static_cast<int>(document.GetWidth()),
                   static_cast<int>(document.GetDepth()), static_cast<double>(c.scale) * 100.0,
                   static_cast<int>(c.paperWidth), static_cast<int>(c.paperHeight), c.currentPage, c.totalPages,
                   static_cast<int>(c.originX), static_cast<int>(c.originZ));
        // The five lines have to end inside kPrintInfoBand, since the caller clips there. In print
        // that is 8 + 5 * 3.9 = 27.5, in the preview 20 + 5 * 1.56 = 27.8, both under 30. A larger
        // font or another line needs a higher band.
        DrawLines(g, text, c, 0.0f, c.preview ? 20.0f : 8.0f);
    } else {
        FormatWBuf(text, std::size(text), u"PAGE : %d/%d   PAGE POS : %d mm, %d mm", c.currentPage, c.totalPages,
                   static_cast<int>(c.originX), static_cast<int>(c.originZ));
        DrawLines(g, text, c, 0.0f, 0.0f);
    }
}

// The plan goes below the band the header takes (0 without a header) and
// is clipped to the sheet's printable area: what runs past it belongs to
// the next sheet, not into the margin (a printer clips there by itself,
// the preview's picture does not) nor under the header.
void DrawPage(CKZRDocument& document, platform::Graphics& g, const PrintContext& page,
              std::vector<PrintNameLabel>& names, bool labelsOption, double band, bool header)
{
    g.ResetTransform();
    const auto top = static_cast<float>(band);
    g.SetClip(0.0f, top, static_cast<float>(page.paperWidth), static_cast<float>(page.paperHeight) - top);
    // The sheet's top-left corner lies the band's height above the first
    // layout row it shows.
    PrintContext c = page;
    // At scale 0.1 a band of 30 moves the origin up by 300 layout mm, so the sheet's first row
    // comes out 30 below the paper's top. Only the copy is shifted; the header is drawn from
    // `page` and reports the real position.
    c.originZ -= band / c.scale;
    // This is the vector c.labelList points to. Without the clear, names from the sheet before
    // would be drawn again here.
    names.clear();
    document.VisitPlanObjects([&](CKZRData& object) { object.DrawPlan(&g, c); });
    // The distance follows the text size chosen in RunPages: 3 in print and 1.5 in the preview,
    // both halved below scale 0.5.
    const float d = (c.scale < 0.5f ? 0.5f : 1.0f) * (c.preview ? 1.5f : 3.0f);
    SpreadNameLabels(names, d);
    // Names wait until the whole plan has been visited, because spreading needs all of them. Each
    // is turned about its own position, so the transform starts afresh every time.
    for (const PrintNameLabel& name : names) {
        g.ResetTransform();
        g.TranslateTransform(name.x, name.y);
        g.RotateTransform(name.angle);
        g.DrawString(name.text, c.fontFamily, c.fontSize, kBlack, 0.0f, 0.0f, false);
    }
    g.ResetTransform();
    for (CKasen* wire = document.GetFirstKasen(); wire; wire = wire->Next())
        wire->DrawPrint(&g, c);
    if (labelsOption) {
        for (CLabel* label = document.GetFirstLabel(); label; label = label->Next())
            label->DrawPrint(&g, c);
    }
    // The plan's clip leaves out the band, so it has to go before the header can be drawn there.
    g.ResetTransform();
    g.ResetClip();
    if (header) {
        g.SetClip(0.0f, 0.0f, static_cast<float>(page.paperWidth), top);
        DrawHeader(g, document, page);
        g.ResetClip();
    }
}

// The main window stays disabled while the job runs.
class MainWindowDisabled {
public:
    MainWindowDisabled()
    {
        m_hwnd = static_cast<platform::HWND>(CAppBase::MainWindowHandle());
        if (m_hwnd)
            platform::EnableWindow(m_hwnd, platform::FALSE);
    }
    // Runs on every way out of the page loop, so a failed job gives the window back as well.
    ~MainWindowDisabled()
    {
        if (m_hwnd)
            platform::EnableWindow(m_hwnd, platform::TRUE);
    }

private:
    platform::HWND m_hwnd = nullptr;
};

// Exactly one of `picture` and `job` is set. With a picture there are no job calls, the main
// window is left alone and all wanted pages go to the same graphics. On false, `error` holds the
// text for the user.
bool RunPages(CKZRDocument& document, platform::Graphics* picture, platform::PrintJob* job, const PrintSettings& s,
              bool preview, bool withoutHeader, std::u16string& error)
{
    std::vector<PrintNameLabel> names;
    PrintContext c;
    c.scale = static_cast<float>(s.scale);
    GetPrintArea(s, document, c.areaX0, c.areaZ0, c.areaX1, c.areaZ1);
    // The context's `labels` comes from partNames; the setting called `labels` travels separately
    // to DrawPage and decides whether the CLabel objects are drawn.
    c.labels = s.partNames != 0;
    c.ids = s.ids != 0;
    c.longNames = s.longNames != 0;
    c.monochrome = s.black != 0;
    c.documentInfo = s.documentInfo != 0;
    c.singlePage = s.singlePage != 0;
    c.preview = preview;
    c.labelList = &names;
    // Both ends are included: 0 to 5 prints pages 1 to 5. A last page below the first, such as 3
    // to 0, switches the filter off and every page is run.
    const bool rangeActive = (s.firstPage || s.lastPage) && s.lastPage >= s.firstPage;
    const bool header = !withoutHeader && c.documentInfo;
    std::int64_t across = 1, down = 1;
    if (s.firstPage || s.lastPage) {
        c.paperWidth = s.paperWidth;
        c.paperHeight = s.paperHeight;
        across = SheetsAlong(c.areaX1 - c.areaX0, s.scale, s.paperWidth);
        // The band is taken off only when the header is really drawn, so withoutHeader gives the
        // plan the full paper height.
        down = SheetsAlong(c.areaZ1 - c.areaZ0, s.scale, s.paperHeight - (header ? kPrintInfoBand : 0.0));
    } else {
        c.paperWidth = s.targetWidth;
        c.paperHeight = s.targetHeight;
    }
    // A small target picture can be lower than the band; the limit keeps the plan's clip height
    // and page extent from going negative.
    const double band = header ? std::min(kPrintInfoBand, c.paperHeight) : 0.0;
    if (across * down > kMaxPrintPages) {
        error = FormatW(u"印刷枚数が多すぎます（%lld 枚）。拡大率を下げるか印刷範囲を狭めてください。",
                        static_cast<long long>(across * down));
        return false;
    }
    // The scale needs its own test because a run without a page range keeps 1 x 1 sheets without
    // looking at it, and the extents below divide by it.
    if (across <= 0 || down <= 0 || !(s.scale > 0.0)) {
        error = u"印刷する範囲がありません。";
        return false;
    }
    c.pagesAcross = static_cast<int>(across);
    c.pagesDown = static_cast<int>(down);
    c.totalPages = c.pagesAcross * c.pagesDown;
    // Started only after the checks above, so a refused grid never opens a job.
    if (!picture && !job->StartDoc(document.GetTitle())) {
        error = u"印刷を開始できませんでした。";
        return false;
    }
    std::unique_ptr<MainWindowDisabled> disabled;
    if (!picture)
        disabled = std::make_unique<MainWindowDisabled>();
    c.fontFamily = u"游ゴシック";
    c.fontSize = (s.scale < 0.5 ? 0.5f : 1.0f) * (preview ? 1.2f : 3.0f);
    // In print a line is 0.3 layout mm wide and shrinks with the plan: 0.03 at scale 0.1.
    c.penWidth = preview ? 1.0f : static_cast<float>(s.scale * 0.3);
    // The layout area one sheet covers: paper 200 x 280 with a band of 30 at scale 0.1 shows 2000
    // x 2500 layout mm.
    c.pageExtentX = c.paperWidth / s.scale;
    c.pageExtentZ = (c.paperHeight - band) / s.scale;
    for (int i = 0; i < c.pagesDown; ++i) {
        for (int j = 0; j < c.pagesAcross; ++j) {
            // Pages count row by row from 1: with 3 across, the second row starts at page 4.
            // Skipped pages keep their numbers, so a partial print matches the full one.
            c.currentPage = i * c.pagesAcross + j + 1;
            // A single page takes precedence over the range.
            if (c.singlePage ? c.currentPage != s.singlePage
                             : rangeActive && (c.currentPage < s.firstPage || c.currentPage > s.lastPage))
                continue;
            c.originX = j * c.pageExtentX + c.areaX0;
            c.originZ = i * c.pageExtentZ + c.areaZ0;
            platform::Graphics* g = picture;
            if (!picture) {
                if (!job->StartPage() || !(g = job->PageGraphics())) {
                    job->Abort();
                    error = FormatW(u"%d ページ目を印刷できませんでした。印刷を中止しました。", c.currentPage);
                    return false;
                }
            }
            DrawPage(document, *g, c, names, s.labels != 0, band, header);
            // A page the printer did not take ends the job: the sheets after
            // it would not be what the user asked for.
            if (!picture && !job->EndPage()) {
                job->Abort();
                error = FormatW(u"%d ページ目を印刷できませんでした。印刷を中止しました。", c.currentPage);
                return false;
            }
        }
    }
    if (!picture && !job->EndDoc()) {
        error = u"印刷を完了できませんでした。";
        return false;
    }
    return true;
}

} // namespace

void PrintPages(CKZRDocument& document, platform::Graphics& graphics, const PrintSettings& settings, bool preview,
                bool withoutHeader)
{
    std::u16string error;
    // The error text is dropped here. Refusals come before any drawing, so a refused run leaves
    // the picture as it was.
    RunPages(document, &graphics, nullptr, settings, preview, withoutHeader, error);
}

bool PrintPages(CKZRDocument& document, platform::PrintJob& job, const PrintSettings& settings, bool preview,
                bool withoutHeader, std::u16string& error)
{
    if (!RunPages(document, nullptr, &job, settings, preview, withoutHeader, error)) {
        BootLog().PrintW(u"print: %s", error.c_str());
        return false;
    }
    return true;
}
