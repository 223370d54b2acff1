#pragma once
// The print wizard: the area (dialog 311), printer and options (312) and
// preview (310) steps, each drawing its thumbnail or page with the page
// loop that prints, and PrintLayoutDocument running them and the job.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "editor/print_pages.h"
#include "platform/paint/bitmap.h"
#include "platform/paint/print.h"
#include "shell/dialog.h"

class CKZRDocument;

// What the three dialogs share: the printer selection, the document, their
// copy of the settings, the preview box and its picture.
class CDlgPrintBase : public CDialog {
public:
    static constexpr int kPreviewBox = 1037;

    CDlgPrintBase(platform::HINSTANCE instance, platform::PrinterSelection& selection, CKZRDocument& document,
                  const PrintSettings& settings);

    const PrintSettings& GetSettings() const { return m_settings; }
    bool IsOk() const { return m_ok; }
    bool IsBack() const { return m_back; }
    const platform::RECT& GetPreviewBox() const { return m_box; }
    const platform::Bitmap* GetPreviewBitmap() const { return m_bitmap.get(); }
    double GetPixelsPerMm() const { return m_pixelsPerMm; }

protected:
    // Takes the placeholder's rectangle (less 2 pixels each way) and makes
    // the picture of its size.
    void TakePreviewBox(platform::HWND hwnd);
    // Grey, then the white sheet (0, 0, width, height) in pixels.
    void ClearPicture(double sheetWidth, double sheetHeight);
    void PaintPicture(platform::HWND hwnd, const std::function<void(platform::Graphics&)>& overlay);
    void SetTexts(platform::HWND hwnd, std::initializer_list<std::pair<int, int>> idAndText);
    // The scale that fits `width` x `depth` millimetres into the box, a tenth
    // of a millimetre to spare (0 for an empty extent), kept in m_pixelsPerMm.
    double FitToBox(double width, double depth);
    // The area that `settings` names drawn as one page filling the box, at
    // m_pixelsPerMm.
    void DrawThumbnail(PrintSettings settings);
    // A field's text set without its change notice being taken as the
    // user's entry (see m_writing).
    void SetFieldText(platform::HWND hwnd, int id, const std::u16string& text);

    platform::PrinterSelection& m_selection;
    CKZRDocument& m_document;
    PrintSettings m_settings;
    bool m_ok = false;
    bool m_back = false;
    std::unique_ptr<platform::Bitmap> m_bitmap;
    platform::RECT m_box{};
    double m_pixelsPerMm = 1.0;
    int m_writing = 0; // re-entry guard of a field the dialog writes itself
};

class CDlgPrintArea : public CDlgPrintBase {
public:
    static constexpr int kTemplate = 311;
    static constexpr int kInfo = 1039;

    using CDlgPrintBase::CDlgPrintBase;

    // True when the user pressed "次へ"; the settings come back updated.
    // False also when no printer can be used.
    static bool Run(platform::PrinterSelection& selection, CKZRDocument& document, PrintSettings& settings);
    static void RegisterTemplate();

    platform::INT_PTR DialogProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;
    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;
    platform::LRESULT OnPaint(platform::HWND hwnd) override;
    void OnLButtonDown(platform::HWND hwnd, bool doubleClick, int x, int y, platform::UINT keys) override;
    void OnLButtonUp(platform::HWND hwnd, int x, int y, platform::UINT keys) override;
    void OnRButtonDown(platform::HWND hwnd, bool doubleClick, int x, int y, platform::UINT keys) override;
    platform::LRESULT OnMouseMove(platform::HWND hwnd, int x, int y, platform::UINT keys) override;

private:
    void RenderThumbnail();
    void ShowInfo(platform::HWND hwnd);
    void ToLayout(int x, int y, double& mx, double& mz) const;
    void Refresh(platform::HWND hwnd);

    bool m_creating = false;
    bool m_moving = false;
    double m_lastX = 0.0, m_lastZ = 0.0;
};

class CDlgPrintDevice : public CDlgPrintBase {
public:
    static constexpr int kTemplate = 312;
    static constexpr int kInfo = 1036;
    static constexpr int kSetup = 1035;
    static constexpr int kScale = 1034;
    static constexpr int kPartNames = 1033, kLabels = 1032, kIds = 1047, kLongNames = 1046, kDocumentInfo = 1048,
                         kBlack = 1073;
    static constexpr int kBack = 1038;

    using CDlgPrintBase::CDlgPrintBase;
    static void RegisterTemplate();

    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;
    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;
    platform::LRESULT OnPaint(platform::HWND hwnd) override;

    std::int64_t GetPageCount() const { return m_pageCount; }

private:
    void RenderThumbnail();
    void ShowInfo(platform::HWND hwnd);
    void ReadChecks(platform::HWND hwnd);
    void WriteControls(platform::HWND hwnd);
    void TakeScale(platform::HWND hwnd);

    std::int64_t m_pageCount = 0;
};

class CDlgPrintPreview : public CDlgPrintBase {
public:
    static constexpr int kTemplate = 310;
    static constexpr int kInfo = 1036;
    static constexpr int kBack = 1038;
    static constexpr int kFirst = 1045, kPrevious = 1044, kNext = 1043, kLast = 1042;
    static constexpr int kPageField = 1040;
    static constexpr int kPrintThisPage = 1041;

    using CDlgPrintBase::CDlgPrintBase;
    static void RegisterTemplate();

    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;
    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;
    platform::LRESULT OnPaint(platform::HWND hwnd) override;

    int GetCurrentPage() const { return m_page; }
    int GetPageCount() const { return m_pageCount; }

private:
    void RenderPage();
    void GoTo(platform::HWND hwnd, int page);

    int m_page = 1;
    int m_pageCount = 0;
};

// Runs the wizard over the document and, when confirmed, the print job. A
// job that cannot start or loses a page is reported to the user.
void PrintLayoutDocument(CKZRDocument& document);

// Tests: the default printer and the job in place of the system's (empty
// members keep them).
struct PrintSystemHooks {
    std::function<bool(platform::PrinterSelection&)> defaultPrinter;
    std::function<std::unique_ptr<platform::PrintJob>(const platform::PrinterSelection&)> createJob;
};
void SetPrintSystemHooksForTesting(PrintSystemHooks hooks);
