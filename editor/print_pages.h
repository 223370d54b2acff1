#pragma once
// Printing a layout's plan over sheets: the print settings the wizard
// edits, the page grid, the information text of the wizard's dialogs and
// the page loop shared by the job, the preview and the thumbnails.
#include <cstdint>
#include <string>

namespace platform {
class Graphics;
class PrintJob;
} // namespace platform
class CKZRDocument;

struct PrintSettings {
    double paperWidth = 0.0, paperHeight = 0.0; // printable area, mm
    std::u16string printerName;                 // at most 259 units
    double scale = 0.0;                         // paper mm per layout mm
    // The print area in layout mm; along an axis whose two values are equal
    // the whole layout is taken.
    double areaX0 = 0.0, areaZ0 = 0.0, areaX1 = 0.0, areaZ1 = 0.0;
    int singlePage = 0; // n > 0: only page n, into a picture
    int targetWidth = 0, targetHeight = 0;
    std::uint8_t partNames = 0, labels = 0, ids = 0, longNames = 0, documentInfo = 0, black = 0;
    int firstPage = 0, lastPage = 0; // both 0: one page of the target size
};

// A job is refused above this many sheets (a large scale over a large area
// would ask for billions).
constexpr std::int64_t kMaxPrintPages = 10000;

// Everything zero, then labels, ID and document information on.
void ResetPrintSettings(PrintSettings& settings);

// With document information on, the top of every sheet is a band for the
// information block (the first page's logo and five lines at the print's
// text size): the plan is drawn below it, never under the text. Paper mm.
constexpr double kPrintInfoBand = 30.0;
// The height of a sheet the plan is drawn on: the paper's, less the
// information band when the block is printed; never below 0.
double PrintDrawingHeight(const PrintSettings& settings);

// The area with its empty axes widened to the whole layout.
void GetPrintArea(const PrintSettings& settings, const CKZRDocument& document, double& x0, double& z0, double& x1,
                  double& z1);
// min(paper width / area width, drawing height / area height), empty
// extents taken as the layout's size; 0 when either is 0.
double FitScale(const PrintSettings& settings, const CKZRDocument& document);

// Sheets across and down for the settings' paper (its drawing height) and
// scale (64-bit: the product can be huge before it is refused).
struct PrintPageGrid {
    std::int64_t across = 0, down = 0;
    std::int64_t Total() const { return across * down; }
};
PrintPageGrid ComputePageGrid(const PrintSettings& settings, const CKZRDocument& document);

// The information text of the printer and preview dialogs; `pages` gets the
// page count.
std::u16string FormatPrintInfoText(const CKZRDocument& document, const PrintSettings& settings, int copies,
                                   std::int64_t& pages);
// The area dialog's information text.
std::u16string FormatPrintAreaText(const CKZRDocument& document, const PrintSettings& settings);

// One page into a picture's graphics (settings.singlePage set, or no page
// range: one page of the target size). Page units are the graphics' units.
void PrintPages(CKZRDocument& document, platform::Graphics& graphics, const PrintSettings& settings, bool preview,
                bool withoutHeader);
// The job over the settings' page range. A refused page count, a start or a
// page that fails ends the job; false with `error` set then.
bool PrintPages(CKZRDocument& document, platform::PrintJob& job, const PrintSettings& settings, bool preview,
                bool withoutHeader, std::u16string& error);
