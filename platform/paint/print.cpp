/*
 * Turns a printer selection into a configured QPrinter, which serves to measure the page, to fill
 * the setup dialog or to run a print job. A selection is plain data: each of these builds its own
 * QPrinter from it, so no printer stays open between the calls. A job runs StartDoc, then
 * StartPage, drawing and EndPage for each page, then EndDoc or Abort. Its Graphics exists just
 * while a document is open, and that pointer doubles as the job's state.
 */
#include "platform/paint/print.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/paint/bitmap_impl.h"
#include "platform/windows/window_qt.h"

namespace platform {
namespace {

QString ToQString(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

std::u16string FromQString(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
}

// A printer set up as the selection says, without an output file.
std::unique_ptr<QPrinter> MakePrinter(const PrinterSelection& selection)
{
    detail::EnsureApplication();
    std::unique_ptr<QPrinter> printer;
    if (selection.pdf) {
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setPageSize(QPageSize(QPageSize::A4));
    } else {
        const QPrinterInfo info = QPrinterInfo::printerInfo(ToQString(selection.printerName));
        // The named printer may no longer exist on the system; callers have to handle the null
        // result.
        if (info.isNull())
            return nullptr;
        printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    }
    // Both sides must be positive, otherwise the default paper stays. ExactMatch keeps Qt from
    // replacing the size with a nearby standard one.
    if (selection.pageWidthMm > 0.0 && selection.pageHeightMm > 0.0) {
        printer->setPageSize(QPageSize(QSizeF(selection.pageWidthMm, selection.pageHeightMm), QPageSize::Millimeter,
                                       QString(), QPageSize::ExactMatch));
    }
    // The size above describes the upright sheet; the orientation turns it, so 210 x 297 in
    // landscape is 297 wide.
    printer->setPageOrientation(selection.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer->setCopyCount(selection.copies > 0 ? selection.copies : 1);
    return printer;
}

class QtPrintJob : public PrintJob {
public:
    QtPrintJob(std::unique_ptr<QPrinter> printer, std::u16string outputFile)
        : m_printer(std::move(printer)), m_outputFile(std::move(outputFile))
    {
    }
    // A job dropped with its document still open is aborted. After EndDoc the graphics pointer is
    // null, so a finished PDF file is kept.
    ~QtPrintJob() override
    {
        if (m_graphics)
            Abort();
    }

    bool StartDoc(const std::u16string& documentName) override
    {
        // Document name and output file must be set before the painter begins, since begin starts
        // the job with the settings it finds.
        m_printer->setDocName(ToQString(documentName));
        if (!m_outputFile.empty())
            m_printer->setOutputFileName(ToQString(m_outputFile));
        auto impl = std::make_unique<Graphics::Impl>();
        // On failure the graphics pointer is not set, so StartPage, EndPage and EndDoc return
        // false.
        if (!impl->painter.begin(m_printer.get()))
            return false;
        // The scale is device units per millimetre: at 600 dpi, 600 / 25.4 is about 23.6, so 10 mm
        // span about 236 units.
        m_graphics = std::make_unique<Graphics>(std::move(impl));
        // Millimetres from the printable area's corner.
        m_graphics->SetPageScale(float(m_printer->resolution() / 25.4));
        m_pages = 0;
        return true;
    }
    // The counter is 0 on the first call, so no page is ejected; from the second call on, newPage
    // runs before drawing.
    bool StartPage() override
    {
        if (!m_graphics)
            return false;
        // The first page begins with the document.
        if (m_pages++ > 0 && !m_printer->newPage())
            return false;
        // Removes transforms left over from the previous page but keeps the millimetre scale.
        m_graphics->ResetTransform();
        return true;
    }
    // Null before StartDoc succeeds and after EndDoc or Abort. The job owns the object, so callers
    // must not keep the pointer beyond that.
    Graphics* PageGraphics() override { return m_graphics.get(); }
    // Reports the printer's state without ejecting the page; the next StartPage does that.
    bool EndPage() override { return m_graphics && m_printer->printerState() != QPrinter::Error; }
    bool EndDoc() override
    {
        if (!m_graphics)
            return false;
        m_graphics.reset(); // ends the painter, which finishes the job
        // Read after the painter has ended, so that errors while finishing the job count too.
        return m_printer->printerState() != QPrinter::Error;
    }
    void Abort() override
    {
        // The printer is told to abort while the painter is still active, since ending it first
        // would complete the job. The file is removed last, once the painter no longer writes to
        // it.
        m_printer->abort();
        m_graphics.reset();
        if (!m_outputFile.empty())
            QFile::remove(ToQString(m_outputFile));
    }

private:
    std::unique_ptr<QPrinter> m_printer;
    std::u16string m_outputFile;
    // Declared after the printer and so destroyed before it: the painter inside must end while its
    // device still exists.
    std::unique_ptr<Graphics> m_graphics;
    int m_pages = 0;
};

} // namespace

std::u16string PdfWriterName()
{
    return u"PDF";
}

bool GetDefaultPrinter(PrinterSelection& selection)
{
    detail::EnsureApplication();
    // Clears paper size, copies and output file left from an earlier choice.
    selection = PrinterSelection{};
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (!info.isNull()) {
        selection.printerName = FromQString(info.printerName());
    } else {
        // Without a printing system, pages still go to a PDF file.
        selection.pdf = true;
        selection.printerName = PdfWriterName();
    }
    selection.valid = true;
    return true;
}

bool QueryPrintableSize(const PrinterSelection& selection, double& widthMm, double& heightMm)
{
    if (!selection.valid)
        return false;
    std::unique_ptr<QPrinter> printer = MakePrinter(selection);
    if (!printer)
        return false;
    // The paint rectangle is the page less its margins, after orientation: A4 with 10 mm margins
    // gives 190 x 277, or 277 x 190 in landscape.
    const QRectF area = printer->pageLayout().paintRect(QPageLayout::Millimeter);
    widthMm = area.width();
    heightMm = area.height();
    return widthMm > 0.0 && heightMm > 0.0;
}

bool ShowPrintSetupDialog(HWND owner, PrinterSelection& selection)
{
    std::unique_ptr<QPrinter> printer = MakePrinter(selection);
    // If the remembered printer is gone, the dialog still opens, on a default one, so that the
    // user can pick another.
    if (!printer)
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (selection.pdf && !selection.outputFile.empty())
        printer->setOutputFileName(ToQString(selection.outputFile));
    QPrintDialog dialog(printer.get(), detail::WidgetOfWindow(owner));
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Results are gathered in a fresh object, so cancelling leaves the caller's selection as it
    // was.
    PrinterSelection chosen;
    chosen.valid = true;
    // Read back from the printer, because the dialog may have changed the kind of output.
    chosen.pdf = printer->outputFormat() == QPrinter::PdfFormat;
    chosen.printerName = chosen.pdf ? PdfWriterName() : FromQString(printer->printerName());
    chosen.outputFile = chosen.pdf ? FromQString(printer->outputFileName()) : std::u16string();
    chosen.copies = printer->copyCount();
    chosen.landscape = printer->pageLayout().orientation() == QPageLayout::Landscape;
    // This is the size of the upright sheet, with orientation stored separately; MakePrinter
    // combines the two again.
    const QSizeF size = printer->pageLayout().pageSize().size(QPageSize::Millimeter);
    chosen.pageWidthMm = size.width();
    chosen.pageHeightMm = size.height();
    selection = chosen;
    return true;
}

std::unique_ptr<PrintJob> CreatePrintJob(const PrinterSelection& selection)
{
    // A PDF job needs its file name by now; nothing here asks for one.
    if (!selection.valid || (selection.pdf && selection.outputFile.empty()))
        return nullptr;
    std::unique_ptr<QPrinter> printer = MakePrinter(selection);
    if (!printer)
        return nullptr;
    // For a system printer the file name is dropped, so that Abort has no file to remove.
    return std::make_unique<QtPrintJob>(std::move(printer), selection.pdf ? selection.outputFile : std::u16string());
}

} // namespace platform
