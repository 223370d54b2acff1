#pragma once
// Printer device contexts for the print dialogs: a printer chosen by name
// (or the default one) with its page settings, drawn through Graphics.
#include <memory>
#include <string>

#include "platform/paint/bitmap.h"

namespace platform {

// Which printer: driver, device and port names, as the print dialogs hand
// them over.
struct PrinterNames {
    std::u16string driver;
    std::u16string device; // empty: the default printer
    std::u16string output;
};

// The page settings of a print job.
struct PrinterMode {
    bool landscape = false;
    int copies = 1;
    // When set, the job is written as a PDF file to this path instead of
    // going to a printer.
    std::u16string outputFile;
};

class PrinterContext {
public:
    virtual ~PrinterContext() = default;
    virtual Graphics& GetGraphics() = 0;
    // Page size and printable area in millimetres.
    virtual float PageWidthMm() const = 0;
    virtual float PageHeightMm() const = 0;
    virtual bool NewPage() = 0;
    // Ends the job; false when it could not be finished.
    virtual bool End() = 0;
};

// Null when no such printer exists (and no output file was given).
std::unique_ptr<PrinterContext> CreatePrinterContext(const PrinterNames& names, const PrinterMode& mode);

} // namespace platform
