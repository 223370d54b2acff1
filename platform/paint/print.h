#pragma once
// Printing for the print wizard: the chosen printer (or the PDF writer when
// the system has no printer), its printable page size in millimetres, the
// print setup dialog, and a print job whose pages are drawn through
// Graphics in millimetres.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/paint/bitmap.h"
#include "platform/windows/win_types.h"

namespace platform {

// The printer a job goes to and its settings, kept between the wizard's
// steps.
struct PrinterSelection {
    bool valid = false;
    // The system printer's name; empty with pdf set.
    std::u16string printerName;
    // The PDF writer: pages go to `outputFile` (asked for when empty).
    bool pdf = false;
    std::u16string outputFile;
    int copies = 1;
    bool landscape = false;
    // A page size other than the printer's default (millimetres; 0 keeps
    // the default, A4 for the PDF writer).
    double pageWidthMm = 0.0, pageHeightMm = 0.0;
};

// The name under which the PDF writer is shown.
std::u16string PdfWriterName();

// The system's default printer; the PDF writer when there is none. False
// only when neither can be used.
bool GetDefaultPrinter(PrinterSelection& selection);
// The printable area of the selection's page, in millimetres. False when
// the printer cannot be opened or reports an empty area.
bool QueryPrintableSize(const PrinterSelection& selection, double& widthMm, double& heightMm);
// The print setup dialog over `owner`: printer, paper and copies. True when
// the user confirmed; the selection is then updated.
bool ShowPrintSetupDialog(HWND owner, PrinterSelection& selection);

// One print job. Pages are drawn between StartPage and EndPage on
// PageGraphics, whose units are millimetres from the top-left corner of the
// printable area.
class PrintJob {
public:
    virtual ~PrintJob() = default;
    virtual bool StartDoc(const std::u16string& documentName) = 0;
    virtual bool StartPage() = 0;
    virtual Graphics* PageGraphics() = 0;
    virtual bool EndPage() = 0;
    // Finishes the job; false when it could not be completed.
    virtual bool EndDoc() = 0;
    // Drops the job: nothing more is printed (a PDF file is removed).
    virtual void Abort() = 0;
};

// Null when the printer cannot be opened.
std::unique_ptr<PrintJob> CreatePrintJob(const PrinterSelection& selection);

} // namespace platform
