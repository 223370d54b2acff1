/*
 * Paints through the off-screen painter into a fake window and inspects the pixels left in the
 * back buffer, then tries the printer helpers. Begin takes the window and returns the graphics to
 * draw with; End hands the finished buffer to the window's EndPaint, where the fake counts the
 * call and notes the buffer's width. The painter keeps its buffer after End, which lets the tests
 * read pixels afterwards and paint again over the old content. The printer tests need no window:
 * they write a job to a file and check how missing or unknown printers and short buffers are
 * answered.
 */
#include "shell/gdiplus_offscreen.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_home.h"

namespace {

class FakeWindow : public platform::PaintWindow {
public:
    FakeWindow(int width, int height, int dpi) : width(width), height(height), dpi(dpi) {}
    int ClientWidth() const override { return width; }
    int ClientHeight() const override { return height; }
    int Dpi() const override { return dpi; }
    void BeginPaint() override { ++begins; }
    void EndPaint(const platform::Bitmap& backBuffer) override
    {
        ++ends;
        shownWidth = backBuffer.Width();
    }
    // Open to the tests so that one can resize the window between two paints of the same painter.
    int width, height, dpi;
    int begins = 0, ends = 0, shownWidth = 0;
};

// Columns of `row` whose pixel is not transparent.
int PaintedColumns(const platform::Bitmap& bitmap, int row)
{
    int count = 0;
    // Rows are Stride() bytes apart, and each pixel takes four bytes with alpha last, so the loop
    // tests byte x * 4 + 3.
    const std::uint8_t* p = bitmap.Bits() + row * bitmap.Stride();
    for (int x = 0; x < bitmap.Width(); ++x)
        count += p[x * 4 + 3] != 0;
    return count;
}

TEST(OffScreenPainter, ScalesNinetySixDpiUnitsByTheWindowDpi)
{
    // The scale is dpi / 96, so at 144 dpi it is 1.5 and the 20-unit bar covers 30 pixels.
    struct Case {
        int dpi;
        int pixels;
        float scale;
    } cases[] = {{96, 20, 1.0f}, {144, 30, 1.5f}, {192, 40, 2.0f}};
    for (const Case& c : cases) {
        FakeWindow window(100, 50, c.dpi);
        CGDIPlusOffScreen painter;
        platform::Graphics* g = painter.Begin(&window, true);
        ASSERT_NE(g, nullptr);
        EXPECT_FLOAT_EQ(painter.GetScale(), c.scale);
        EXPECT_FLOAT_EQ(painter.GetInverseScale(), 1.0f / c.scale);
        float m[6];
        g->GetTransform(m);
        // Elements 0 and 3 of the matrix are the horizontal and vertical scale.
        EXPECT_FLOAT_EQ(m[0], c.scale);
        EXPECT_FLOAT_EQ(m[3], c.scale);
        // Makes the buffer fully transparent, so the bar's pixels are the ones counted below.
        g->Clear(0);
        g->FillRectangle(0xFF0000FFu, 0, 10, 20, 2); // a 20-unit bar
        EXPECT_TRUE(painter.End());
        // Unit row 11 lies in the middle of the bar, which spans 10 to 12. At 144 dpi that is
        // pixel row 16, inside the bar's rows 15 to 17.
        EXPECT_EQ(PaintedColumns(*painter.GetBackBuffer(), int(11 * c.scale)), c.pixels) << c.dpi;
        EXPECT_EQ(window.ends, 1);
        // The buffer is sized in window pixels, so its width stays 100 at each dpi.
        EXPECT_EQ(window.shownWidth, 100);
    }
}

TEST(OffScreenPainter, WithoutTheScaleFlagTheTransformIsLeftAlone)
{
    // At 144 dpi a scale applied by mistake would show as 1.5.
    FakeWindow window(10, 10, 144);
    CGDIPlusOffScreen painter;
    platform::Graphics* g = painter.Begin(&window, false);
    ASSERT_NE(g, nullptr);
    EXPECT_FLOAT_EQ(painter.GetScale(), 1.0f);
    float m[6];
    g->GetTransform(m);
    EXPECT_FLOAT_EQ(m[0], 1.0f);
    painter.End();
}

TEST(OffScreenPainter, KeepsTheBackBufferWhileTheSizeStays)
{
    FakeWindow window(40, 30, 96);
    CGDIPlusOffScreen painter;
    painter.Begin(&window, true)->FillRectangle(0xFFFFFFFFu, 0, 0, 40, 1);
    painter.End();
    // What the last paint left stays for the next one at the same size.
    painter.Begin(&window, true);
    painter.End();
    // The second paint drew nothing, so 40 painted columns mean Begin neither cleared nor replaced
    // the buffer.
    EXPECT_EQ(PaintedColumns(*painter.GetBackBuffer(), 0), 40);
    // One pixel more is enough to get a new buffer, which starts transparent: row 0 then has no
    // painted columns.
    window.width = 41;
    painter.Begin(&window, true);
    painter.End();
    EXPECT_EQ(painter.GetBackBuffer()->Width(), 41);
    EXPECT_EQ(PaintedColumns(*painter.GetBackBuffer(), 0), 0);
    painter.Release();
    EXPECT_EQ(painter.GetBackBuffer(), nullptr);
}

TEST(OffScreenPainter, EndWithoutBeginTouchesNothing)
{
    CGDIPlusOffScreen painter;
    EXPECT_FALSE(painter.End());
    FakeWindow window(0, 0, 96);
    ASSERT_NE(painter.Begin(&window, true), nullptr); // zero-sized: draws nothing
    EXPECT_TRUE(painter.End());
    // The first End closed the paint, so a second one returns false and the window's count stays
    // at 1.
    EXPECT_FALSE(painter.End());
    EXPECT_EQ(window.ends, 1);
}

TEST(PrinterHelpers, PrinterContextWritesItsJobToAFile)
{
    const std::filesystem::path pdf = kzr_test::TestHome() / "job.pdf";
    platform::PrinterNames names;
    names.device = u"KZR Test Printer";
    platform::PrinterMode mode;
    mode.outputFile = pdf.u16string();
    auto dc = CreatePrinterDC(&names, &mode);
    ASSERT_TRUE(dc);
    EXPECT_GT(dc->PageWidthMm(), 100.0f);
    dc->GetGraphics().DrawLine(0xFF000000u, 2.0f, 10, 10, 200, 200);
    // The job is ended before the file's size is read.
    EXPECT_TRUE(dc->End());
    EXPECT_GT(std::filesystem::file_size(pdf), 100u);
    // Without printer names there is no context, even though the mode names an output file.
    EXPECT_EQ(CreatePrinterDC(nullptr, &mode), nullptr);
    // This mode has no output file set, and with an unknown device the result is null.
    platform::PrinterMode toPrinter;
    names.device = u"No such printer";
    EXPECT_EQ(CreatePrinterDC(&names, &toPrinter), nullptr);
}

TEST(PrinterHelpers, PrinterNameIsCutToTheBuffer)
{
    platform::PrinterNames names;
    names.device = u"プリンター A4";
    char16_t buffer[5];
    // The name has eight units and is cut to fit, which still counts as success; null names give
    // E_FAIL.
    EXPECT_EQ(GetPrinterName(buffer, 5, &names), S_OK);
    EXPECT_EQ(std::u16string(buffer), u"プリンタ"); // four units and the terminator
    EXPECT_EQ(GetPrinterName(buffer, 5, nullptr), E_FAIL);
}

} // namespace
