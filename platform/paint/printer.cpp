/*
 * Opens a printer or a PDF file as a drawing context in a single step: the factory creates the
 * context, Begin configures the QPrinter and starts its painter, and a failure gives the caller
 * null. The first page is then ready for drawing, NewPage moves to the next one and End finishes
 * the job.
 */
#include "platform/paint/printer.h"

#include <QPageLayout>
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

class QtPrinterContext : public PrinterContext {
public:
    // Has to succeed before the other methods are used, as they rely on the printer and graphics
    // it creates. An output file name selects PDF and the device name is then ignored.
    bool Begin(const PrinterNames& names, const PrinterMode& mode)
    {
        if (!mode.outputFile.empty()) {
            m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            m_printer->setOutputFormat(QPrinter::PdfFormat);
            m_printer->setOutputFileName(ToQString(mode.outputFile));
        } else {
            // An empty device name means the system's default printer.
            const QPrinterInfo info = names.device.empty() ? QPrinterInfo::defaultPrinter()
                                                           : QPrinterInfo::printerInfo(ToQString(names.device));
            if (info.isNull())
                return false;
            m_printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        }
        // Orientation and copies are set before the painter begins so that they apply from the
        // first page on.
        m_printer->setPageOrientation(mode.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        m_printer->setCopyCount(mode.copies > 0 ? mode.copies : 1);
        auto impl = std::make_unique<Graphics::Impl>();
        if (!impl->painter.begin(m_printer.get()))
            return false;
        // No page scale is set here, so world units are device units until the caller sets one.
        m_graphics = std::make_unique<Graphics>(std::move(impl));
        return true;
    }

    // Valid until End, which destroys the object referred to.
    Graphics& GetGraphics() override { return *m_graphics; }
    float PageWidthMm() const override
    {
        return float(m_printer->pageLayout().paintRect(QPageLayout::Millimeter).width());
    }
    float PageHeightMm() const override
    {
        return float(m_printer->pageLayout().paintRect(QPageLayout::Millimeter).height());
    }
    bool NewPage() override { return m_printer->newPage(); }
    bool End() override
    {
        if (!m_graphics)
            return false;
        m_graphics.reset(); // ends the painter, which finishes the job
        return m_printer->printerState() != QPrinter::Error;
    }

private:
    std::unique_ptr<QPrinter> m_printer;
    // Destroyed before the printer, so the painter ends while its device still exists, even if End
    // was not called.
    std::unique_ptr<Graphics> m_graphics;
};

} // namespace

std::unique_ptr<PrinterContext> CreatePrinterContext(const PrinterNames& names, const PrinterMode& mode)
{
    detail::EnsureApplication(); // printers need the application object
    auto context = std::make_unique<QtPrinterContext>();
    if (!context->Begin(names, mode))
        return nullptr;
    return context;
}

} // namespace platform
