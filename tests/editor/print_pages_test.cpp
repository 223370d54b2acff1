// Printing a layout over sheets: the information text and page grid, the
// page loop's placement of objects, names and header, the tree rules
// (hidden layers out, locked folders' children in), refused page counts,
// failing jobs, a real PDF rendered back to pixels, and the wizard driven
// through its three dialogs.
#include "editor/print_pages.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/print_dialogs.h"
#include "layout/document/core/document.h"
#include "layout/document/core/test_objects.h"
#include "platform/encoding/utf.h"
#include "platform/paint/bitmap.h"
#include "platform/paint/print.h"
#include "platform/windows/dialog.h"
#include "platform/windows/message_box.h"
#include "platform/windows/window_testing.h"
#include "support/file_bytes.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

std::u16string ToU16(const std::string& text)
{
    return platform::Utf8ToUtf16(text);
}

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// Pages drawn into pictures of `pixelsPerMm`, with failures to order.
class RecordingJob : public platform::PrintJob {
public:
    RecordingJob(double paperWidth, double paperHeight, float pixelsPerMm)
        : m_width(paperWidth), m_height(paperHeight), m_scale(pixelsPerMm)
    {
    }
    bool StartDoc(const std::u16string& name) override
    {
        docName = name;
        return !failStartDoc;
    }
    bool StartPage() override
    {
        pages.push_back(std::make_unique<platform::Bitmap>(int(m_width * m_scale), int(m_height * m_scale)));
        m_graphics = std::make_unique<platform::Graphics>(*pages.back());
        m_graphics->Clear(kWhite);
        m_graphics->SetPageScale(m_scale);
        return true;
    }
    platform::Graphics* PageGraphics() override { return m_graphics.get(); }
    bool EndPage() override
    {
        m_graphics.reset();
        return static_cast<int>(pages.size()) != failEndPageAt;
    }
    bool EndDoc() override
    {
        ended = true;
        return true;
    }
    void Abort() override
    {
        aborted = true;
        m_graphics.reset();
    }

    std::u16string docName;
    bool failStartDoc = false;
    int failEndPageAt = 0;
    bool ended = false, aborted = false;
    std::vector<std::unique_ptr<platform::Bitmap>> pages;

private:
    double m_width, m_height;
    float m_scale;
    std::unique_ptr<platform::Graphics> m_graphics;
};

struct Ink {
    int count = 0;
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
};

Ink InkIn(const platform::Bitmap& page, int x0, int y0, int x1, int y1)
{
    Ink ink;
    for (int y = std::max(0, y0); y < std::min(y1, page.Height()); ++y) {
        for (int x = std::max(0, x0); x < std::min(x1, page.Width()); ++x) {
            const std::uint8_t* p = page.Bits() + y * page.Stride() + x * 4;
            if (p[0] + p[1] + p[2] > 3 * 200)
                continue;
            ++ink.count;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    }
    return ink;
}

Ink InkOn(const platform::Bitmap& page)
{
    return InkIn(page, 0, 0, page.Width(), page.Height());
}

class PrintPagesTest : public ::testing::Test {
protected:
    PrintPagesTest()
    {
        parts.InstallIn(document);
        document.NewLayout();
        document.Undo().SetRecording(false);
        document.SetLayoutSize(4000, 3000);
        layer = document.Tree().GetFirstRoot();
        part = parts.Part(700);
        part->secondName.SetText(u"駅");
        ResetPrintSettings(settings);
        settings.paperWidth = 190;
        settings.paperHeight = 277;
        settings.scale = 0.1;
        settings.documentInfo = 0;
    }

    CKZRData* Place(CTreeContent* parent, double x, double z)
    {
        CKZRData* o = kzr_test::AddInTree(document, parent, part);
        o->MoveTo(Vec3d{x, 0, z}, 0.0f, false, false);
        return o;
    }

    kzr_test::TestParts parts;
    CKZRDocument document;
    CTreeContent* layer = nullptr;
    CKZRParts* part = nullptr;
    PrintSettings settings;
};

// [SECTION] Information text and page grid

TEST_F(PrintPagesTest, InformationTextAndPageGrid)
{
    struct Case {
        const char* what;
        double x0, z0, x1, z1, scale, paperWidth, paperHeight;
        std::int64_t across, down;
        const char16_t* areaLine;
    } cases[] = {
        {"1800 x 900 at 1.0", 0, 0, 1800, 900, 1.0, 190, 277, 10, 4, u"　　(0, 0) - (1800, 900) [1800 * 900]\r\n"},
        {"full size at 0.1", 0, 0, 0, 0, 0.1, 190, 277, 3, 2, u"　　full size\r\n"},
        // Zero width, some depth: the whole width over that depth.
        {"zero width", 500, 100, 500, 400, 1.0, 190, 277, 22, 2, u"　　(500, 100) - (500, 400) [0 * 300]\r\n"},
        {"empty paper", 0, 0, 0, 0, 1.0, 0, 0, 0, 0, u"　　full size\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.areaX0 = c.x0;
        settings.areaZ0 = c.z0;
        settings.areaX1 = c.x1;
        settings.areaZ1 = c.z1;
        settings.scale = c.scale;
        settings.paperWidth = c.paperWidth;
        settings.paperHeight = c.paperHeight;
        settings.printerName = u"PDF";
        std::int64_t pages = -1;
        const std::u16string text = FormatPrintInfoText(document, settings, 2, pages);
        EXPECT_EQ(pages, c.across * c.down);
        const std::u16string expected = u"レイアウトサイズ：\r\n    4000 * 3000\r\n印刷範囲：\r\n" +
                                        std::u16string(c.areaLine) +
                                        u"プリンター：\r\n    [PDF]\r\n用紙(印刷)サイズ：\r\n    " +
                                        ToU16(std::to_string(int(c.paperWidth))) + u" * " +
                                        ToU16(std::to_string(int(c.paperHeight))) + u"\r\n拡大率：\r\n    " +
                                        ToU16(std::to_string(c.scale)) + u"\r\n印刷枚数：\r\n    " +
                                        ToU16(std::to_string(c.across)) + u" * " + ToU16(std::to_string(c.down)) +
                                        u" = " + ToU16(std::to_string(c.across * c.down)) + u"\r\n部数：\r\n    2\r\n";
        EXPECT_EQ(text, expected);
    }
}

TEST_F(PrintPagesTest, FitScaleUsesTheLayoutForEmptyExtents)
{
    settings.paperWidth = 200;
    settings.paperHeight = 100;
    EXPECT_DOUBLE_EQ(FitScale(settings, document), 100.0 / 3000.0);
    settings.areaX0 = 100;
    settings.areaX1 = 300;
    settings.areaZ0 = settings.areaZ1 = 50; // depth: the whole layout
    EXPECT_DOUBLE_EQ(FitScale(settings, document), 100.0 / 3000.0);
    settings.areaZ1 = 150;
    EXPECT_DOUBLE_EQ(FitScale(settings, document), 1.0);
    EXPECT_EQ(FormatPrintAreaText(document, PrintSettings{}),
              u"レイアウトサイズ：\r\n　　4000 * 3000\r\n印刷範囲：\r\n　　full size\r\n");
}

// [SECTION] The page loop

TEST_F(PrintPagesTest, JobPrintsEveryPageOfTheRangeAndPlacesObjectsOnTheirSheet)
{
    // At 0.1 a 190 mm sheet covers 1900 layout mm: (2500, 2900) is on the
    // second column and second row, 60 mm and 13 mm into page 5.
    Place(layer, 2500, 2900);
    settings.firstPage = 1;
    settings.lastPage = 6;
    RecordingJob job(190, 277, 2.0f);
    std::u16string error;
    ASSERT_TRUE(PrintPages(document, job, settings, false, false, error)) << platform::Utf16ToUtf8(error);
    EXPECT_EQ(job.docName, document.GetTitle());
    ASSERT_EQ(job.pages.size(), 6u);
    EXPECT_TRUE(job.ended);
    for (int page = 0; page < 6; ++page) {
        const Ink ink = InkOn(*job.pages[page]);
        if (page != 4) {
            EXPECT_EQ(ink.count, 0) << page;
            continue;
        }
        // The 80 mm square at 0.1 is 8 mm wide, around (60, 13) mm.
        EXPECT_NEAR((ink.left + ink.right) / 2.0 / 2.0, 60.0, 1.0);
        EXPECT_NEAR((ink.top + ink.bottom) / 2.0 / 2.0, 13.0, 1.0);
        EXPECT_NEAR((ink.right - ink.left) / 2.0, 8.0, 1.0);
    }
    // One page of the range: only it is printed.
    RecordingJob one(190, 277, 2.0f);
    settings.firstPage = settings.lastPage = 5;
    ASSERT_TRUE(PrintPages(document, one, settings, false, false, error));
    ASSERT_EQ(one.pages.size(), 1u);
    EXPECT_GT(InkOn(*one.pages[0]).count, 0);
}

// The preview draws a sheet into a picture larger than the sheet: an object
// across the sheet's edge shows up to the edge and not in the margin; the
// next sheet shows the rest.
TEST_F(PrintPagesTest, EachSheetIsClippedToItsPrintableArea)
{
    // At 0.1 the first column ends at layout x 1900; the 80 mm square at
    // 1900 reaches 4 mm either side of that edge.
    Place(layer, 1900, 1000);
    const float pixelsPerMm = 2.0f;
    const int sheetRight = static_cast<int>(190 * pixelsPerMm);
    for (int page : {1, 2}) {
        SCOPED_TRACE(page);
        platform::Bitmap picture(500, 700);
        platform::Graphics g(picture);
        g.Clear(kWhite);
        g.SetPageScale(pixelsPerMm);
        PrintSettings s = settings;
        s.singlePage = page;
        s.firstPage = 1;
        s.lastPage = 4;
        PrintPages(document, g, s, true, false);
        const Ink onSheet = InkIn(picture, 0, 0, sheetRight, 277 * 2);
        const Ink inMargin = InkIn(picture, sheetRight, 0, picture.Width(), picture.Height());
        EXPECT_GT(onSheet.count, 0);
        EXPECT_EQ(inMargin.count, 0) << "ink from x " << inMargin.left;
        // Each sheet shows its half of the square at its edge.
        if (page == 1)
            EXPECT_GE(onSheet.right, sheetRight - 2);
        else
            EXPECT_LE(onSheet.left, 1);
    }
}

TEST_F(PrintPagesTest, HeaderOnEveryPageButTheLongOneOnPageOneOnly)
{
    settings.documentInfo = 1;
    settings.firstPage = 1;
    settings.lastPage = 6;
    RecordingJob job(190, 277, 4.0f);
    std::u16string error;
    ASSERT_TRUE(PrintPages(document, job, settings, false, false, error));
    ASSERT_EQ(job.pages.size(), 6u);
    // Page 1: the long header from 8 mm down, five lines of 1.5 mm text
    // (half the size below scale 0.5).
    const Ink first = InkOn(*job.pages[0]);
    EXPECT_GT(first.top / 4.0, 7.5);
    EXPECT_GT(first.bottom / 4.0, 15.5);
    EXPECT_LT(first.bottom / 4.0, 19.0);
    // The others: one line at the top.
    for (int page = 1; page < 6; ++page) {
        const Ink ink = InkOn(*job.pages[page]);
        EXPECT_GT(ink.count, 0) << page;
        EXPECT_LT(ink.bottom / 4.0, 3.0) << page;
    }
    // Without document information no header at all.
    settings.documentInfo = 0;
    RecordingJob plain(190, 277, 4.0f);
    ASSERT_TRUE(PrintPages(document, plain, settings, false, false, error));
    EXPECT_EQ(InkOn(*plain.pages[0]).count, 0);
}

// With document information on, the block takes a band at the top of every
// sheet and the plan is drawn below it: nothing of the plan lies under the
// text, and the sheets take the band into their page grid.
TEST_F(PrintPagesTest, InformationBlockSitsAboveTheDrawingNotOverIt)
{
    settings.documentInfo = 1;
    settings.firstPage = 1;
    settings.lastPage = 6;
    // At 0.1 a sheet shows 1900 layout mm across and, below the band,
    // (277 - 30) / 0.1 = 2470 down: 3 x 2 sheets for 4000 x 3000.
    std::int64_t pages = 0;
    FormatPrintInfoText(document, settings, 1, pages);
    EXPECT_EQ(ComputePageGrid(settings, document).down, 2);
    ASSERT_EQ(pages, 6);
    // The first square would lie under the block's lines without the band
    // (8 mm wide at (40, 15) mm); the second is 130 layout mm into the
    // second row of sheets.
    Place(layer, 400, 150);
    Place(layer, 400, 2600);
    const float pixelsPerMm = 4.0f;
    RecordingJob job(190, 277, pixelsPerMm);
    std::u16string error;
    ASSERT_TRUE(PrintPages(document, job, settings, false, false, error)) << platform::Utf16ToUtf8(error);
    ASSERT_EQ(job.pages.size(), 6u);
    const int band = static_cast<int>(kPrintInfoBand * pixelsPerMm);
    for (int page : {0, 3}) {
        SCOPED_TRACE(page);
        const platform::Bitmap& sheet = *job.pages[page];
        const Ink block = InkIn(sheet, 0, 0, sheet.Width(), band);
        const Ink plan = InkIn(sheet, 0, band, sheet.Width(), sheet.Height());
        ASSERT_GT(block.count, 0);
        ASSERT_GT(plan.count, 0);
        EXPECT_LT(block.bottom, band);
        // The square below the band where the scale puts it, whole.
        const double centreY = (page == 0 ? 15.0 : 13.0) + kPrintInfoBand;
        EXPECT_NEAR((plan.left + plan.right) / 2.0 / pixelsPerMm, 40.0, 1.0);
        EXPECT_NEAR((plan.top + plan.bottom) / 2.0 / pixelsPerMm, centreY, 1.0);
        EXPECT_NEAR((plan.bottom - plan.top) / pixelsPerMm, 8.0, 1.0);
    }
    // Without the block the plan starts at the top of the sheet.
    settings.documentInfo = 0;
    RecordingJob plain(190, 277, pixelsPerMm);
    ASSERT_TRUE(PrintPages(document, plain, settings, false, false, error));
    const Ink top = InkIn(*plain.pages[0], 0, 0, plain.pages[0]->Width(), 100 * static_cast<int>(pixelsPerMm));
    EXPECT_NEAR((top.top + top.bottom) / 2.0 / pixelsPerMm, 15.0, 1.0);
}

TEST_F(PrintPagesTest, HiddenLayersAreLeftOutAndLockedFoldersChildrenPrinted)
{
    CKZRData* lockedFolder = kzr_test::AddInTree(document, layer, nullptr);
    Place(AsTreeContent(lockedFolder->treeNode), 1000, 500);
    AsTreeContent(lockedFolder->treeNode)->SetLock(true);
    CKZRData* hiddenLayer = kzr_test::AddInTree(document, nullptr, nullptr);
    Place(AsTreeContent(hiddenLayer->treeNode), 3000, 500);
    AsTreeContent(hiddenLayer->treeNode)->SetHidden(true);
    // The whole layout on a 400 x 300 picture at 0.1 pixels per mm.
    settings.singlePage = 1;
    settings.targetWidth = 400;
    settings.targetHeight = 300;
    platform::Bitmap picture(400, 300);
    platform::Graphics g(picture);
    g.Clear(kWhite);
    PrintPages(document, g, settings, true, true);
    EXPECT_GT(InkIn(picture, 90, 40, 110, 60).count, 0);
    EXPECT_EQ(InkIn(picture, 290, 40, 310, 60).count, 0);
}

TEST_F(PrintPagesTest, NamesCloseTogetherAreSpreadTheLaterOneMoves)
{
    // Two names 1 mm apart at scale 1: the second is moved by (3, 3) mm.
    settings.partNames = 1;
    settings.scale = 1.0;
    settings.areaX1 = 190;
    settings.areaZ1 = 277;
    settings.firstPage = settings.lastPage = 1;
    CKZRData* a = Place(layer, 50, 100);
    Place(layer, 51, 100);
    RecordingJob job(190, 277, 8.0f);
    std::u16string error;
    ASSERT_TRUE(PrintPages(document, job, settings, false, false, error));
    // Names sit 24 mm above their objects; one at x 50, one near x 54.
    const Ink names = InkIn(*job.pages[0], 40 * 8, 70 * 8, 70 * 8, 85 * 8);
    EXPECT_NEAR(names.left / 8.0, 50.0, 2.0);
    EXPECT_GT(names.bottom / 8.0, 76.0 + 3.0);
    (void)a;
}

TEST_F(PrintPagesTest, TooManyPagesAreRefusedBeforeTheJobStarts)
{
    settings.scale = 10000;
    settings.firstPage = 1;
    settings.lastPage = 1;
    RecordingJob job(190, 277, 1.0f);
    std::u16string error;
    EXPECT_FALSE(PrintPages(document, job, settings, false, false, error));
    EXPECT_NE(error.find(u"印刷枚数が多すぎます"), std::u16string::npos);
    EXPECT_TRUE(job.docName.empty());
    EXPECT_TRUE(job.pages.empty());
}

TEST_F(PrintPagesTest, FailingStartOrPageEndsTheJobWithAMessage)
{
    settings.firstPage = 1;
    settings.lastPage = 6;
    std::u16string error;
    RecordingJob noStart(190, 277, 1.0f);
    noStart.failStartDoc = true;
    EXPECT_FALSE(PrintPages(document, noStart, settings, false, false, error));
    EXPECT_TRUE(noStart.pages.empty());
    EXPECT_FALSE(error.empty());

    RecordingJob lost(190, 277, 1.0f);
    lost.failEndPageAt = 2;
    error.clear();
    EXPECT_FALSE(PrintPages(document, lost, settings, false, false, error));
    EXPECT_EQ(lost.pages.size(), 2u);
    EXPECT_TRUE(lost.aborted);
    EXPECT_FALSE(lost.ended);
    EXPECT_NE(error.find(u"2 ページ目"), std::u16string::npos);
}

// [SECTION] A real PDF

// The PDF's pages as pictures at `dpi`; empty without the renderer.
std::vector<std::unique_ptr<platform::Bitmap>> RenderPdf(const fs::path& pdf, int dpi)
{
    std::vector<std::unique_ptr<platform::Bitmap>> pages;
    const fs::path pattern = pdf.parent_path() / (pdf.stem().string() + "-%d.png");
    const kzr_test::ProgramRun run = kzr_test::RunProgram({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                                           "-sDEVICE=png16m", "-r" + std::to_string(dpi), "-o",
                                                           pattern.string(), pdf.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    for (int n = 1;; ++n) {
        const fs::path page = pdf.parent_path() / (pdf.stem().string() + "-" + std::to_string(n) + ".png");
        if (!fs::exists(page))
            break;
        pages.push_back(platform::Bitmap::DecodeFile(ToU16(page.string())));
    }
    return pages;
}

TEST_F(PrintPagesTest, PdfOnA4HasThePagesOfTheInformationTextAndObjectsWhereTheScalePutsThem)
{
    if (!fs::exists("/usr/bin/gs"))
        GTEST_SKIP() << "ghostscript (scripts/install-deps.sh) renders the PDF";
    platform::PrinterSelection selection;
    selection.valid = true;
    selection.pdf = true;
    selection.printerName = platform::PdfWriterName();
    const fs::path pdf = kzr_test::TestFile("plan.pdf");
    selection.outputFile = ToU16(pdf.string());
    ASSERT_TRUE(platform::QueryPrintableSize(selection, settings.paperWidth, settings.paperHeight));
    std::int64_t pages = 0;
    FormatPrintInfoText(document, settings, 1, pages);
    ASSERT_GT(pages, 1);
    // Two squares on page 1, (100, 50) mm apart on paper.
    Place(layer, 500, 500);
    Place(layer, 1500, 1000);
    settings.firstPage = 1;
    settings.lastPage = static_cast<int>(pages);
    std::unique_ptr<platform::PrintJob> job = platform::CreatePrintJob(selection);
    ASSERT_TRUE(job);
    std::u16string error;
    ASSERT_TRUE(PrintPages(document, *job, settings, false, false, error)) << platform::Utf16ToUtf8(error);
    job.reset();
    const int dpi = 127; // 5 pixels per millimetre
    const auto rendered = RenderPdf(pdf, dpi);
    ASSERT_EQ(static_cast<std::int64_t>(rendered.size()), pages);
    const platform::Bitmap& first = *rendered[0];
    // Left square around paper (margin + 50 mm), the right one 100 mm on.
    const Ink left = InkIn(first, 0, 0, int(first.Width() * 0.45), first.Height());
    const Ink right = InkIn(first, int(first.Width() * 0.45), 0, first.Width(), first.Height());
    ASSERT_GT(left.count, 0);
    ASSERT_GT(right.count, 0);
    EXPECT_NEAR(((right.left + right.right) - (left.left + left.right)) / 2.0 / 5.0, 100.0, 1.0);
    EXPECT_NEAR(((right.top + right.bottom) - (left.top + left.bottom)) / 2.0 / 5.0, 50.0, 1.0);
    EXPECT_NEAR((left.right - left.left) / 5.0, 8.0, 1.0);
    EXPECT_EQ(InkOn(*rendered[1]).count, 0);
}

// [SECTION] The wizard

TEST_F(PrintPagesTest, WizardPrintsThePreviewedPageOnly)
{
    if (!fs::exists("/usr/bin/gs"))
        GTEST_SKIP() << "ghostscript (scripts/install-deps.sh) renders the PDF";
    Place(layer, 2500, 500); // page 2 at 0.1 on a 190 mm sheet
    const fs::path pdf = kzr_test::TestFile("wizard.pdf");
    SetPrintSystemHooksForTesting({[&](platform::PrinterSelection& s) {
                                       s = platform::PrinterSelection{};
                                       s.valid = true;
                                       s.pdf = true;
                                       s.printerName = platform::PdfWriterName();
                                       s.outputFile = ToU16(pdf.string());
                                       return true;
                                   },
                                   nullptr});
    std::vector<int> steps;
    std::u16string info;
    int previewPage = 0;
    SetDialogInitHookForTesting([&](CDialog& dialog, platform::HWND hwnd) {
        using namespace platform;
        if (dynamic_cast<CDlgPrintArea*>(&dialog)) {
            steps.push_back(311);
            PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        } else if (dynamic_cast<CDlgPrintDevice*>(&dialog)) {
            steps.push_back(312);
            // Scale 0.1, typed and ended with Enter.
            SetDlgItemTextW(hwnd, CDlgPrintDevice::kScale, u"0.1\n");
            PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        } else if (auto* preview = dynamic_cast<CDlgPrintPreview*>(&dialog)) {
            steps.push_back(310);
            char16_t text[1024] = {};
            GetDlgItemTextW(hwnd, CDlgPrintPreview::kInfo, text, 1024);
            info = text;
            SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(CDlgPrintPreview::kNext, BN_CLICKED), 0);
            previewPage = preview->GetCurrentPage();
            PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(CDlgPrintPreview::kPrintThisPage, BN_CLICKED), 0);
        }
    });
    PrintLayoutDocument(document);
    SetDialogInitHookForTesting(nullptr);
    SetPrintSystemHooksForTesting({});
    EXPECT_EQ(steps, (std::vector<int>{311, 312, 310}));
    EXPECT_NE(info.find(u"拡大率：\r\n    0.100000\r\n"), std::u16string::npos) << platform::Utf16ToUtf8(info);
    EXPECT_EQ(previewPage, 2);
    const auto rendered = RenderPdf(pdf, 36);
    ASSERT_EQ(rendered.size(), 1u);
    EXPECT_GT(InkOn(*rendered[0]).count, 0);
}

} // namespace
