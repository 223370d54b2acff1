// The print wizard's three dialogs and the wizard itself.
//
// [SECTION] index: shared base, area dialog 311, printer dialog 312,
// preview dialog 310, the wizard.
#include "editor/print_dialogs.h"

#include <algorithm>
#include <cmath>

#include "core/app/app_base.h"
#include "core/app/app_services.h"
#include "core/base/app_log.h"
#include "core/base/wformat.h"
#include "core/text/ui_text.h"
#include "core/text/xml_reader.h"
#include "layout/document/core/document.h"
#include "platform/files/paths.h"
#include "platform/windows/dialog.h"
#include "platform/windows/file_dialog.h"
#include "platform/windows/message_box.h"

using namespace platform;

namespace {

// ARGB colours of the pictures: grey around the sheet, white for the sheet itself, pink for the
// chosen area and the sheet boundaries, green for the outline of the printed area.
constexpr std::uint32_t kGrey = 0xFF808080u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kPink = 0xFFFFC0CBu;
constexpr std::uint32_t kGreen = 0xFF3CB371u;

PrintSystemHooks g_hooks;

// Number 0, negative numbers and numbers past the table give the empty text. It is static because
// a reference is returned, which must outlive the call.
const std::u16string& Text(int number)
{
    static const std::u16string empty;
    return number > 0 && number < static_cast<int>(UiTextW.size()) ? UiTextW[number] : empty;
}

HWND MainWindowHandle()
{
    return static_cast<HWND>(CAppBase::MainWindowHandle());
}

bool DefaultPrinter(PrinterSelection& selection)
{
    return g_hooks.defaultPrinter ? g_hooks.defaultPrinter(selection) : GetDefaultPrinter(selection);
}

// The paper size of the selection into the settings; part names and labels
// are switched on with it.
bool QueryPaper(const PrinterSelection& selection, PrintSettings& settings)
{
    double width = 0.0, height = 0.0;
    if (!QueryPrintableSize(selection, width, height))
        return false;
    settings.paperWidth = width;
    settings.paperHeight = height;
    settings.partNames = 1;
    settings.labels = 1;
    return true;
}

// Each corner is first brought into the layout and then the pair is ordered, so afterwards X0 <=
// X1 and Z0 <= Z1. With a width of 1000, corners 1200 and 300 become 1000 and 300 and are swapped
// to 300 and 1000.
void ClampAndOrderArea(PrintSettings& s, const CKZRDocument& document)
{
    const double w = document.GetWidth(), d = document.GetDepth();
    s.areaX0 = std::clamp(s.areaX0, 0.0, w);
    s.areaX1 = std::clamp(s.areaX1, 0.0, w);
    s.areaZ0 = std::clamp(s.areaZ0, 0.0, d);
    s.areaZ1 = std::clamp(s.areaZ1, 0.0, d);
    if (s.areaX0 > s.areaX1)
        std::swap(s.areaX0, s.areaX1);
    if (s.areaZ0 > s.areaZ1)
        std::swap(s.areaZ0, s.areaZ1);
}

// Names of up to 259 characters pass unchanged; longer ones lose their end.
std::u16string CutName(const std::u16string& name)
{
    return name.substr(0, std::min<std::size_t>(name.size(), 259));
}

bool IsChecked(HWND hwnd, int id)
{
    return SendMessageW(GetDlgItem(hwnd, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void SetChecked(HWND hwnd, int id, bool on)
{
    SendMessageW(GetDlgItem(hwnd, id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

// The buffer holds 255 characters and the terminator; a longer entry comes back cut.
std::u16string ItemText(HWND hwnd, int id)
{
    char16_t buffer[256] = {};
    GetDlgItemTextW(hwnd, id, buffer, static_cast<int>(std::size(buffer)));
    return buffer;
}

// The multi-line fields take Enter as the end of the entry.
bool EntryEnded(HWND hwnd, int id, UINT code)
{
    // Leaving the field or reaching its text limit ends the entry without Enter. Otherwise a
    // change counts once the text contains a line break, which the callers then have to drop or
    // overwrite.
    if (code == EN_KILLFOCUS || code == EN_MAXTEXT)
        return true;
    return code == EN_CHANGE && ItemText(hwnd, id).find_first_of(u"\r\n") != std::u16string::npos;
}

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kButton = kChild | WS_TABSTOP;
constexpr DWORD kCheck = kChild | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kInfoStyle = kChild | WS_BORDER | ES_MULTILINE | ES_READONLY;

// Size, title and font shared by the three dialogs. Each RegisterTemplate adds its own items,
// placed in dialog units within this 440 by 262 area.
DialogTemplate BaseTemplate()
{
    DialogTemplate t;
    t.cx = 440;
    t.cy = 262;
    t.title = u"印刷";
    t.fontName = u"MS UI Gothic";
    return t;
}

} // namespace

void SetPrintSystemHooksForTesting(PrintSystemHooks hooks)
{
    g_hooks = std::move(hooks);
}

// [SECTION] Shared base

CDlgPrintBase::CDlgPrintBase(HINSTANCE instance, PrinterSelection& selection, CKZRDocument& document,
                             const PrintSettings& settings)
    : CDialog(instance), m_selection(selection), m_document(document), m_settings(settings)
{
}

// Turns the placeholder control into the picture's rectangle in client coordinates and makes the
// bitmap for it. It has to run before anything is rendered, because ClearPicture and DrawThumbnail
// use the bitmap without a check.
void CDlgPrintBase::TakePreviewBox(HWND hwnd)
{
    m_box = RECT{0, 0, 0, 0};
    if (HWND placeholder = GetDlgItem(hwnd, kPreviewBox)) {
        RECT r{};
        GetWindowRect(placeholder, &r);
        POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
        ScreenToClient(hwnd, &topLeft);
        ScreenToClient(hwnd, &bottomRight);
        // Two pixels are taken off each side length, so a placeholder 300 pixels wide gives a box
        // 298 wide. The lower bound of 0 keeps a tiny placeholder from giving a negative size.
        m_box = RECT{topLeft.x, topLeft.y, topLeft.x + std::max(0, static_cast<int>(bottomRight.x - topLeft.x) - 2),
                     topLeft.y + std::max(0, static_cast<int>(bottomRight.y - topLeft.y) - 2)};
        // Hidden, since the picture is painted on the dialog itself and the child control would
        // lie over it.
        ShowWindow(placeholder, SW_HIDE);
    }
    // At least 1 by 1 pixel, so there is a bitmap to draw on even when the placeholder is missing
    // and the box is empty.
    m_bitmap = std::make_unique<Bitmap>(std::max(1, static_cast<int>(m_box.right - m_box.left)),
                                        std::max(1, static_cast<int>(m_box.bottom - m_box.top)));
}

void CDlgPrintBase::ClearPicture(double sheetWidth, double sheetHeight)
{
    Graphics g(*m_bitmap);
    g.Clear(kGrey);
    g.FillRectangle(kWhite, 0.0f, 0.0f, static_cast<float>(sheetWidth), static_cast<float>(sheetHeight));
}

// The stored picture is copied into a frame, and the overlay is drawn on that copy. The area
// rectangle can therefore follow the mouse without the plan being rendered again and without
// leaving traces in the stored picture.
void CDlgPrintBase::PaintPicture(HWND hwnd, const std::function<void(Graphics&)>& overlay)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    if (dc && m_bitmap) {
        Bitmap frame(m_bitmap->Width(), m_bitmap->Height());
        {
            // The inner block ends the drawing on the frame before the frame is put on the window.
            Graphics g(frame);
            g.DrawImage(*m_bitmap, 0.0f, 0.0f);
            if (overlay)
                overlay(g);
        }
        DrawBitmapOnDc(dc, frame, m_box.left, m_box.top, frame.Width(), frame.Height());
    }
    // Paired with BeginPaint even if nothing was drawn; the pair is what marks the window as
    // painted.
    EndPaint(hwnd, &paint);
}

// Pixels per millimetre at which the given size fits the box on both sides. The added 0.1 keeps
// the drawing just inside: for 1200 by 400 in a box of 600 by 400 the smaller ratio is 600 /
// 1200.1, so the width comes to about 599.95 pixels. An empty side gives 0, which the renderers
// take as nothing to draw.
double CDlgPrintBase::FitToBox(double width, double depth)
{
    const double bw = m_box.right - m_box.left, bh = m_box.bottom - m_box.top;
    m_pixelsPerMm = width > 0.0 && depth > 0.0 ? std::min(bw / (width + 0.1), bh / (depth + 0.1)) : 0.0;
    return m_pixelsPerMm;
}

// Takes the settings by value: the page choice, the target size in pixels and the screen scale set
// here must not reach the user's print settings. FitToBox has to have run before, as its result is
// the scale used.
void CDlgPrintBase::DrawThumbnail(PrintSettings settings)
{
    settings.singlePage = 1;
    settings.firstPage = settings.lastPage = 0;
    settings.targetWidth = static_cast<int>(m_box.right - m_box.left);
    settings.targetHeight = static_cast<int>(m_box.bottom - m_box.top);
    settings.scale = m_pixelsPerMm;
    Graphics g(*m_bitmap);
    PrintPages(m_document, g, settings, true, true);
}

// The counter is raised while the program itself writes a field. The command handlers for the
// scale and page fields ignore notifications until it is back at 0, so such a write is not taken
// for user input. A count, unlike a flag, also survives nested writes.
void CDlgPrintBase::SetFieldText(HWND hwnd, int id, const std::u16string& text)
{
    ++m_writing;
    SetDlgItemTextW(hwnd, id, text.c_str());
    --m_writing;
}

// Pairs of control id and text number, with id 0 standing for the window title. A text that is
// missing or empty is skipped, which leaves the wording of the template in place.
void CDlgPrintBase::SetTexts(HWND hwnd, std::initializer_list<std::pair<int, int>> idAndText)
{
    for (auto [id, number] : idAndText) {
        if (Text(number).empty())
            continue;
        if (id == 0)
            SetWindowTextW(hwnd, Text(number).c_str());
        else
            SetDlgItemTextW(hwnd, id, Text(number).c_str());
    }
}

// [SECTION] Area dialog 311

namespace {
constexpr int kAreaStatic = 1800, kDeviceStatic = 1801, kPreviewStatic = 1802, kScaleLabel = 1007;
} // namespace

// Registered on the first call and skipped later, so each wizard step can call it freely before
// opening its dialog. The captions given here are the fallback for SetTexts.
void CDlgPrintArea::RegisterTemplate()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    DialogTemplate t = BaseTemplate();
    t.items = {
        {u"STATIC", kAreaStatic, u"印刷する範囲を指定してください", kChild, 0, 7, 7, 300, 10},
        {u"STATIC", kPreviewBox, u"", kChild, 0, 7, 20, 300, 234},
        {u"EDIT", kInfo, u"", kInfoStyle, 0, 314, 20, 119, 120},
        {u"BUTTON", IDOK, u"次へ", kButton | BS_DEFPUSHBUTTON, 0, 314, 222, 56, 14},
        {u"BUTTON", IDCANCEL, u"キャンセル", kButton, 0, 377, 222, 56, 14},
    };
    RegisterDialogTemplate(MAKEINTRESOURCEW(kTemplate), t);
}

// Works on a copy of the settings and writes it back in two places: after the defaults for a newly
// found printer are set, and after the dialog was confirmed. Cancelling therefore keeps those
// defaults but drops the area edited in the dialog. Returns false when there is no usable printer
// or the user cancelled.
bool CDlgPrintArea::Run(PrinterSelection& selection, CKZRDocument& document, PrintSettings& settings)
{
    PrintSettings s = settings;
    // Back from the printer step: the paper may have changed meanwhile.
    if (selection.valid && !QueryPaper(selection, s))
        selection = PrinterSelection{};
    if (!selection.valid) {
        if (!DefaultPrinter(selection)) {
            selection = PrinterSelection{};
            return false;
        }
        s.printerName = CutName(selection.printerName);
        if (!QueryPaper(selection, s)) {
            selection = PrinterSelection{};
            return false;
        }
        s.areaX0 = s.areaZ0 = s.areaX1 = s.areaZ1 = 0.0;
        // The largest scale at which the whole layout fits one sheet. With a printable width of
        // 190, a drawing height of 270 and a layout of 1900 by 900, the ratios are 0.1 and 0.3,
        // and 0.1 is taken.
        const double w = document.GetWidth(), d = document.GetDepth();
        // A layout without a size has nothing to fit: full size.
        s.scale = w > 0.0 && d > 0.0 ? std::min(s.paperWidth / w, PrintDrawingHeight(s) / d) : 1.0;
        selection.copies = 1;
        settings = s;
    }
    // Brings an area carried over from an earlier pass into the layout before the dialog shows it.
    ClampAndOrderArea(s, document);
    RegisterTemplate();
    CDlgPrintArea dialog(GetModuleHandleW(nullptr), selection, document, s);
    dialog.DoModal(MainWindowHandle(), MAKEINTRESOURCEW(kTemplate));
    if (!dialog.m_ok)
        return false;
    s = dialog.m_settings;
    ClampAndOrderArea(s, document);
    // A scale that would enlarge is not proposed.
    s.scale = std::min(FitScale(s, document), 1.0);
    settings = s;
    return true;
}

INT_PTR CDlgPrintArea::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Read as signed values: while the mouse is captured, positions left of or above the client
    // area are negative. They mean something just for the mouse messages below.
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    switch (msg) {
    case WM_MOUSEMOVE:
        OnMouseMove(hwnd, x, y, static_cast<UINT>(wParam));
        return TRUE;
    case WM_LBUTTONDOWN:
        OnLButtonDown(hwnd, false, x, y, static_cast<UINT>(wParam));
        return TRUE;
    case WM_LBUTTONUP:
        OnLButtonUp(hwnd, x, y, static_cast<UINT>(wParam));
        return TRUE;
    case WM_RBUTTONDOWN:
        OnRButtonDown(hwnd, false, x, y, static_cast<UINT>(wParam));
        return TRUE;
    default:
        return CDlgPrintBase::DialogProc(hwnd, msg, wParam, lParam);
    }
}

// The box comes first because rendering needs its size and bitmap; the information text then shows
// the area as it was handed in.
INT_PTR CDlgPrintArea::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    SetTexts(hwnd, {{0, 1833}, {kAreaStatic, 1834}, {IDOK, 1835}, {IDCANCEL, 1836}});
    TakePreviewBox(hwnd);
    m_pixelsPerMm = 1.0;
    RenderThumbnail();
    m_creating = m_moving = false;
    ShowInfo(hwnd);
    return TRUE;
}

// Shows the whole layout whatever area is chosen; the area itself is added by OnPaint. That is why
// dragging needs no new rendering.
void CDlgPrintArea::RenderThumbnail()
{
    const double w = m_document.GetWidth(), d = m_document.GetDepth();
    FitToBox(w, d);
    ClearPicture(w * m_pixelsPerMm, d * m_pixelsPerMm);
    if (m_pixelsPerMm == 0.0)
        return;
    // A copy, so that widening the area to the full layout leaves the user's choice alone.
    PrintSettings s = m_settings;
    s.areaX0 = s.areaZ0 = 0.0;
    s.areaX1 = w;
    s.areaZ1 = d;
    DrawThumbnail(s);
}

void CDlgPrintArea::ShowInfo(HWND hwnd)
{
    SetDlgItemTextW(hwnd, kInfo, FormatPrintAreaText(m_document, m_settings).c_str());
}

// Client pixels to layout millimetres. With the box starting at 10 and 0.5 pixels per millimetre,
// x = 110 gives 200. The result is not limited to the layout, and without a scale it is 0.
void CDlgPrintArea::ToLayout(int x, int y, double& mx, double& mz) const
{
    mx = m_pixelsPerMm > 0.0 ? (x - m_box.left) / m_pixelsPerMm : 0.0;
    mz = m_pixelsPerMm > 0.0 ? (y - m_box.top) / m_pixelsPerMm : 0.0;
}

void CDlgPrintArea::Refresh(HWND hwnd)
{
    InvalidateRect(hwnd, nullptr, FALSE);
    ShowInfo(hwnd);
}

// A press inside the current area starts moving it; a press elsewhere in the box starts a new one
// with both corners at the cursor. Presses outside the box are ignored.
void CDlgPrintArea::OnLButtonDown(HWND hwnd, bool, int x, int y, UINT)
{
    if (x < m_box.left || x >= m_box.right || y < m_box.top || y >= m_box.bottom)
        return;
    // Capture keeps the move and release messages coming when the cursor leaves the dialog during
    // the drag.
    SetCapture(hwnd);
    double mx, mz;
    ToLayout(x, y, mx, mz);
    PrintSettings& s = m_settings;
    if (m_pixelsPerMm != 0.0 && mx >= std::min(s.areaX0, s.areaX1) && mx <= std::max(s.areaX0, s.areaX1) &&
        mz >= std::min(s.areaZ0, s.areaZ1) && mz <= std::max(s.areaZ0, s.areaZ1)) {
        m_moving = true;
        m_lastX = mx;
        m_lastZ = mz;
    } else {
        m_creating = true;
        s.areaX0 = s.areaX1 = mx;
        s.areaZ0 = s.areaZ1 = mz;
    }
}

LRESULT CDlgPrintArea::OnMouseMove(HWND hwnd, int x, int y, UINT)
{
    if (!m_moving && !m_creating)
        return 0;
    double mx, mz;
    ToLayout(x, y, mx, mz);
    PrintSettings& s = m_settings;
    if (m_moving) {
        // Both corners shift by the distance since the last event, so the size stays the same. The
        // area may run past the layout while dragging; it is limited on release.
        const double dx = mx - m_lastX, dz = mz - m_lastZ;
        s.areaX0 += dx;
        s.areaX1 += dx;
        s.areaZ0 += dz;
        s.areaZ1 += dz;
        m_lastX = mx;
        m_lastZ = mz;
    } else {
        // Only the second corner follows the cursor. It may lie left of or above the first, so
        // until release the corners can be in reverse order.
        s.areaX1 = mx;
        s.areaZ1 = mz;
    }
    Refresh(hwnd);
    return 0;
}

// The release position is applied through OnMouseMove while the drag flags are still set, because
// that method does nothing without them. Clamping afterwards cuts what lies outside: 800 to 900
// moved by 150 in a layout 1000 wide ends as 950 to 1000.
void CDlgPrintArea::OnLButtonUp(HWND hwnd, int x, int y, UINT)
{
    if (!m_moving && !m_creating)
        return;
    ReleaseCapture();
    OnMouseMove(hwnd, x, y, 0);
    m_moving = m_creating = false;
    ClampAndOrderArea(m_settings, m_document);
    Refresh(hwnd);
}

// A right click clears the area to zero size, for which OnPaint draws no rectangle.
void CDlgPrintArea::OnRButtonDown(HWND hwnd, bool, int, int, UINT)
{
    m_settings.areaX0 = m_settings.areaZ0 = m_settings.areaX1 = m_settings.areaZ1 = 0.0;
    Refresh(hwnd);
}

LRESULT CDlgPrintArea::OnPaint(HWND hwnd)
{
    const double e = m_pixelsPerMm;
    PaintPicture(hwnd, [&](Graphics& g) {
        if (e <= 0.0)
            return;
        const double bw = m_box.right - m_box.left, bh = m_box.bottom - m_box.top;
        // The corners are ordered locally, as a drag in progress may have them reversed; the
        // settings stay untouched.
        double x0 = std::min(m_settings.areaX0, m_settings.areaX1), x1 = std::max(m_settings.areaX0, m_settings.areaX1);
        double z0 = std::min(m_settings.areaZ0, m_settings.areaZ1), z1 = std::max(m_settings.areaZ0, m_settings.areaZ1);
        x0 = std::max(x0, 0.0);
        z0 = std::max(z0, 0.0);
        // Limited to the layout and to one pixel inside the box, so the right and lower edges
        // remain visible. The division is sound because a scale of 0 has already returned above.
        x1 = std::min({x1, static_cast<double>(m_document.GetWidth()), (bw - 1.0) / e});
        z1 = std::min({z1, static_cast<double>(m_document.GetDepth()), (bh - 1.0) / e});
        if (x1 - x0 > 0.0 && z1 - z0 > 0.0) {
            g.DrawRectangle(kPink, 1.0f, static_cast<float>(x0 * e), static_cast<float>(z0 * e),
                            static_cast<float>((x1 - x0) * e), static_cast<float>((z1 - z0) * e));
        }
    });
    return 0;
}

LRESULT CDlgPrintArea::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    if (id != IDOK && id != IDCANCEL)
        return 0;
    // The dialog's result lies in this flag, not in the value passed to EndDialog: Run reads it
    // once the dialog has closed.
    m_ok = id == IDOK;
    EndDialog(hwnd, id);
    return 0;
}

// [SECTION] Printer dialog 312

void CDlgPrintDevice::RegisterTemplate()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    DialogTemplate t = BaseTemplate();
    t.items = {
        {u"STATIC", kDeviceStatic, u"プリンターと用紙設定", kChild, 0, 7, 7, 300, 10},
        {u"STATIC", kPreviewBox, u"", kChild, 0, 7, 20, 300, 234},
        {u"EDIT", kInfo, u"", kInfoStyle, 0, 314, 20, 119, 100},
        {u"BUTTON", kSetup, u"プリンタ/用紙設定", kButton, 0, 314, 124, 119, 14},
        {u"STATIC", kScaleLabel, u"拡大率(1.0=等倍)", kChild, 0, 314, 142, 60, 10},
        {u"EDIT", kScale, u"", kChild | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN, 0, 376, 140, 57, 13},
        {u"BUTTON", kPartNames, u"部品名", kCheck, 0, 314, 158, 56, 10},
        {u"BUTTON", kLabels, u"ラベル", kCheck, 0, 377, 158, 56, 10},
        {u"BUTTON", kIds, u"ID", kCheck, 0, 314, 170, 56, 10},
        {u"BUTTON", kLongNames, u"長い名前", kCheck, 0, 377, 170, 56, 10},
        {u"BUTTON", kDocumentInfo, u"書類情報", kCheck, 0, 314, 182, 56, 10},
        {u"BUTTON", kBlack, u"黒色印刷", kCheck, 0, 377, 182, 56, 10},
        {u"BUTTON", kBack, u"戻る", kButton, 0, 314, 222, 37, 14},
        {u"BUTTON", IDOK, u"次へ", kButton | BS_DEFPUSHBUTTON, 0, 355, 222, 37, 14},
        {u"BUTTON", IDCANCEL, u"キャンセル", kButton, 0, 396, 222, 37, 14},
    };
    RegisterDialogTemplate(MAKEINTRESOURCEW(kTemplate), t);
}

INT_PTR CDlgPrintDevice::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    SetTexts(hwnd, {{0, 1837},
                    {kDeviceStatic, 1838},
                    {IDOK, 1839},
                    {IDCANCEL, 1840},
                    {kSetup, 1841},
                    {kScaleLabel, 1842},
                    {kPartNames, 1843},
                    {kIds, 1844},
                    {kDocumentInfo, 1845},
                    {kBlack, 1846},
                    {kLabels, 1847},
                    {kLongNames, 1848},
                    {kBack, 1849}});
    TakePreviewBox(hwnd);
    m_pixelsPerMm = 1.0;
    RenderThumbnail();
    ShowInfo(hwnd);
    WriteControls(hwnd);
    return TRUE;
}

// Fitted to the chosen print area, not the whole layout, so a small area is shown enlarged. Called
// again whenever a check box changes what is drawn.
void CDlgPrintDevice::RenderThumbnail()
{
    double x0, z0, x1, z1;
    GetPrintArea(m_settings, m_document, x0, z0, x1, z1);
    FitToBox(x1 - x0, z1 - z0);
    ClearPicture(m_document.GetWidth() * m_pixelsPerMm, m_document.GetDepth() * m_pixelsPerMm);
    if (m_pixelsPerMm == 0.0)
        return;
    DrawThumbnail(m_settings);
}

// The call also refreshes the page count, which IDOK compares with the limit.
void CDlgPrintDevice::ShowInfo(HWND hwnd)
{
    SetDlgItemTextW(hwnd, kInfo, FormatPrintInfoText(m_document, m_settings, m_selection.copies, m_pageCount).c_str());
}

void CDlgPrintDevice::ReadChecks(HWND hwnd)
{
    m_settings.partNames = IsChecked(hwnd, kPartNames);
    m_settings.labels = IsChecked(hwnd, kLabels);
    m_settings.ids = IsChecked(hwnd, kIds);
    m_settings.longNames = IsChecked(hwnd, kLongNames);
    m_settings.documentInfo = IsChecked(hwnd, kDocumentInfo);
    m_settings.black = IsChecked(hwnd, kBlack);
}

void CDlgPrintDevice::WriteControls(HWND hwnd)
{
    SetChecked(hwnd, kPartNames, m_settings.partNames);
    SetChecked(hwnd, kLabels, m_settings.labels);
    SetChecked(hwnd, kIds, m_settings.ids);
    SetChecked(hwnd, kLongNames, m_settings.longNames);
    SetChecked(hwnd, kDocumentInfo, m_settings.documentInfo);
    SetChecked(hwnd, kBlack, m_settings.black);
    SetFieldText(hwnd, kScale, FormatW(u"%f", m_settings.scale));
}

// Reads the field, limits the value and writes it back in full, which also removes the line break
// that ended the entry. An entry of 0.5 comes back as 0.500000, and 20000 becomes 10000.
void CDlgPrintDevice::TakeScale(HWND hwnd)
{
    // What does not parse reads as 0 and becomes full size.
    double scale = XmlTextToDouble(ItemText(hwnd, kScale));
    // Written as a negated comparison so that a value that is not a number is replaced as well as
    // zero and negative ones.
    if (!(scale > 0.0))
        scale = 1.0;
    else if (scale > 10000.0)
        scale = 10000.0;
    m_settings.scale = scale;
    SetFieldText(hwnd, kScale, FormatW(u"%f", scale));
    ShowInfo(hwnd);
    InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT CDlgPrintDevice::OnPaint(HWND hwnd)
{
    const double e = m_pixelsPerMm;
    PaintPicture(hwnd, [&](Graphics& g) {
        double x0, z0, x1, z1;
        GetPrintArea(m_settings, m_document, x0, z0, x1, z1);
        const double aw = x1 - x0, ad = z1 - z0;
        const double bw = m_box.right - m_box.left, bh = m_box.bottom - m_box.top;
        g.DrawRectangle(kGreen, 1.0f, 0.0f, 0.0f, static_cast<float>(e * aw), static_cast<float>(e * ad));
        const PrintSettings& s = m_settings;
        // A sheet covers the plan below its information band.
        const double sheetHeight = PrintDrawingHeight(s);
        if (e <= 0.0 || s.scale <= 0.0 || s.paperWidth <= 0.0 || sheetHeight <= 0.0)
            return;
        // Sheet boundaries; lines beyond the box are not drawn, so a huge
        // count stops at the box's edge.
        const std::int64_t across = static_cast<std::int64_t>(s.scale * aw / s.paperWidth) + 1;
        for (std::int64_t k = 1; k <= across; ++k) {
            // One sheet covers paper width / scale millimetres of the layout, so at scale 0.5 a
            // paper width of 190 puts the boundaries 380 apart; the factor e turns that into
            // pixels.
            const double x = s.paperWidth / s.scale * static_cast<double>(k) * e;
            if (x >= bw)
                break;
            g.DrawLine(kPink, 1.0f, static_cast<float>(x), 0.0f, static_cast<float>(x), static_cast<float>(bh));
        }
        const std::int64_t down = static_cast<std::int64_t>(s.scale * ad / sheetHeight) + 1;
        for (std::int64_t k = 1; k <= down; ++k) {
            const double y = sheetHeight / s.scale * static_cast<double>(k) * e;
            if (y >= bh)
                break;
            g.DrawLine(kPink, 1.0f, 0.0f, static_cast<float>(y), static_cast<float>(bw), static_cast<float>(y));
        }
    });
    return 0;
}

LRESULT CDlgPrintDevice::OnCommand(HWND hwnd, int id, HWND, UINT code)
{
    switch (id) {
    case kPartNames:
    case kLabels:
    case kIds:
    case kLongNames:
    case kDocumentInfo:
    case kBlack:
        if (code == BN_CLICKED) {
            // All boxes are read together before the redraw, as the thumbnail is rendered from the
            // settings and not from the controls.
            ReadChecks(hwnd);
            // The information band changes how many sheets the plan takes.
            if (id == kDocumentInfo)
                ShowInfo(hwnd);
            RenderThumbnail();
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case kScale:
        if (m_writing == 0 && EntryEnded(hwnd, kScale, code))
            TakeScale(hwnd);
        return 0;
    case kSetup:
        if (ShowPrintSetupDialog(hwnd, m_selection)) {
            m_settings.printerName = CutName(m_selection.printerName);
            double width = 0.0, height = 0.0;
            // If the new printer's paper cannot be queried, the previous paper size stays in use.
            if (QueryPrintableSize(m_selection, width, height)) {
                m_settings.paperWidth = width;
                m_settings.paperHeight = height;
            }
            // A new paper size makes the old scale meaningless, so the fitting one is proposed
            // again, never above full size. WriteControls then puts it in the field.
            m_settings.scale = std::min(FitScale(m_settings, m_document), 1.0);
            InvalidateRect(hwnd, nullptr, FALSE);
            ShowInfo(hwnd);
            WriteControls(hwnd);
        }
        return 0;
    case IDOK:
        ReadChecks(hwnd);
        // Brings the page count up to date with the boxes just read before it is checked. With too
        // many pages the dialog stays open so the scale or area can be changed.
        ShowInfo(hwnd);
        if (m_pageCount > kMaxPrintPages) {
            MessageBoxW(hwnd,
                        FormatW(u"印刷枚数が多すぎます（%lld 枚）。拡大率を下げるか印刷範囲を狭めてください。",
                                static_cast<long long>(m_pageCount))
                            .c_str(),
                        u"OTERAN_GAMES", MB_OK);
            return 0;
        }
        m_ok = true;
        EndDialog(hwnd, id);
        return 0;
    // The boxes are read here too, since the wizard takes over the settings on the way back as
    // well.
    case kBack:
        ReadChecks(hwnd);
        m_back = true;
        EndDialog(hwnd, id);
        return 0;
    case IDCANCEL:
        m_ok = false;
        EndDialog(hwnd, id);
        return 0;
    default:
        return 0;
    }
}

// [SECTION] Preview dialog 310

void CDlgPrintPreview::RegisterTemplate()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    DialogTemplate t = BaseTemplate();
    t.items = {
        {u"STATIC", kPreviewStatic, u"印刷結果をプレビュー", kChild, 0, 7, 7, 300, 10},
        {u"STATIC", kPreviewBox, u"", kChild, 0, 7, 20, 300, 234},
        {u"EDIT", kInfo, u"", kInfoStyle, 0, 314, 20, 119, 120},
        {u"BUTTON", kFirst, u"≪", kButton, 0, 314, 146, 20, 14},
        {u"BUTTON", kPrevious, u"<", kButton, 0, 336, 146, 20, 14},
        {u"EDIT", kPageField, u"", kChild | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN, 0, 358, 146, 31, 14},
        {u"BUTTON", kNext, u">", kButton, 0, 391, 146, 20, 14},
        {u"BUTTON", kLast, u"≫", kButton, 0, 413, 146, 20, 14},
        {u"BUTTON", kPrintThisPage, u"このページを印刷", kButton, 0, 314, 166, 119, 14},
        {u"BUTTON", kBack, u"戻る", kButton, 0, 314, 222, 37, 14},
        {u"BUTTON", IDOK, u"印刷", kButton | BS_DEFPUSHBUTTON, 0, 355, 222, 37, 14},
        {u"BUTTON", IDCANCEL, u"キャンセル", kButton, 0, 396, 222, 37, 14},
    };
    RegisterDialogTemplate(MAKEINTRESOURCEW(kTemplate), t);
}

INT_PTR CDlgPrintPreview::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    SetTexts(
        hwnd,
        {{0, 1850}, {kPreviewStatic, 1851}, {IDOK, 1852}, {IDCANCEL, 1853}, {kBack, 1854}, {kPrintThisPage, 1855}});
    m_page = 1;
    TakePreviewBox(hwnd);
    // Filled in by the formatting call below, which has to come before the first page is rendered.
    std::int64_t pages = 0;
    SetDlgItemTextW(hwnd, kInfo, FormatPrintInfoText(m_document, m_settings, m_selection.copies, pages).c_str());
    // Limited before it is narrowed to int, so a very large count cannot overflow.
    m_pageCount = static_cast<int>(std::clamp<std::int64_t>(pages, 0, kMaxPrintPages));
    RenderPage();
    SetFieldText(hwnd, kPageField, u"1");
    return TRUE;
}

// Renders the page numbered m_page onto a white sheet fitted to the box. Without a paper size or
// without pages the empty sheet is all that is shown.
void CDlgPrintPreview::RenderPage()
{
    const double pw = m_settings.paperWidth, ph = m_settings.paperHeight;
    FitToBox(pw, ph);
    ClearPicture(m_pixelsPerMm * pw, m_pixelsPerMm * ph);
    if (m_pixelsPerMm == 0.0 || m_pageCount <= 0)
        return;
    // A copy again: the single page set for the preview must not carry over into the print job.
    PrintSettings s = m_settings;
    s.singlePage = m_page;
    s.firstPage = 1;
    s.lastPage = m_pageCount;
    Graphics g(*m_bitmap);
    // The page is drawn on the sheet's scale, so the preview shows what the
    // paper will.
    g.SetPageScale(static_cast<float>(m_pixelsPerMm));
    PrintPages(m_document, g, s, true, false);
}

// The page is limited to the existing ones, so the previous and next buttons simply stay put at
// either end. With no pages the range is 1 to 1, which keeps the clamp valid.
void CDlgPrintPreview::GoTo(HWND hwnd, int page)
{
    m_page = std::clamp(page, 1, std::max(1, m_pageCount));
    RenderPage();
    InvalidateRect(hwnd, nullptr, FALSE);
    SetFieldText(hwnd, kPageField, FormatW(u"%d", m_page));
}

LRESULT CDlgPrintPreview::OnPaint(HWND hwnd)
{
    PaintPicture(hwnd, nullptr);
    return 0;
}

LRESULT CDlgPrintPreview::OnCommand(HWND hwnd, int id, HWND, UINT code)
{
    switch (id) {
    case kFirst:
        GoTo(hwnd, 1);
        return 0;
    case kPrevious:
        GoTo(hwnd, m_page - 1);
        return 0;
    case kNext:
        GoTo(hwnd, m_page + 1);
        return 0;
    case kLast:
        GoTo(hwnd, m_pageCount);
        return 0;
    case kPageField: {
        if (m_writing != 0 || !EntryEnded(hwnd, kPageField, code))
            return 0;
        std::u16string text = ItemText(hwnd, kPageField);
        // Drops the Enter that ended the entry, so "12" followed by a line break reads as 12.
        while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n'))
            text.pop_back();
        // Nine digits at most keep the number within int; an empty or other text becomes 0 and
        // fails the range check below.
        const bool digits = !text.empty() && text.size() <= 9 &&
                            std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
        const int n = digits ? XmlTextToInt(text) : 0;
        if (n >= 1 && n <= m_pageCount)
            GoTo(hwnd, n);
        else if (code != EN_KILLFOCUS)
            GoTo(hwnd, m_page); // the field shows the page again
        return 0;
    }
    // Prints all pages, counted from 1, whichever one is being shown; the button below narrows the
    // range to the shown page.
    case IDOK:
        m_settings.firstPage = 1;
        m_settings.lastPage = m_pageCount;
        m_ok = true;
        EndDialog(hwnd, id);
        return 0;
    case kPrintThisPage:
        m_settings.firstPage = m_settings.lastPage = m_page;
        m_ok = true;
        EndDialog(hwnd, id);
        return 0;
    case kBack:
        m_back = true;
        EndDialog(hwnd, id);
        return 0;
    // Neither flag is set, which the wizard takes as the end without printing.
    case IDCANCEL:
        EndDialog(hwnd, id);
        return 0;
    default:
        return 0;
    }
}

// [SECTION] The wizard

namespace {

void Report(const std::u16string& text)
{
    MessageBoxW(MainWindowHandle(), text.c_str(), u"OTERAN_GAMES", MB_OK);
}

// A PDF printer without an output file asks for one first, and cancelling that choice ends the job
// silently. A job that cannot be created and a failed print are reported to the user.
void RunJob(CKZRDocument& document, PrinterSelection& selection, const PrintSettings& settings)
{
    if (selection.pdf && selection.outputFile.empty()) {
        FileDialogRequest request;
        request.owner = MainWindowHandle();
        request.filterName = u"PDF(*.pdf)";
        request.filterPattern = u"*.pdf";
        request.title = u"印刷";
        request.defaultExtension = u"pdf";
        request.save = true;
        request.confirmOverwrite = true;
        request.initialFolder = DocumentsFolder();
        request.initialFileName = document.GetTitle();
        if (!ChooseFile(request, selection.outputFile))
            return;
    }
    std::unique_ptr<PrintJob> job = g_hooks.createJob ? g_hooks.createJob(selection) : CreatePrintJob(selection);
    if (!job) {
        Report(FormatW(u"プリンター [%s] を使えません。", selection.printerName.c_str()));
        return;
    }
    std::u16string error;
    if (!PrintPages(document, *job, settings, false, false, error))
        Report(error);
}

} // namespace

// Runs the steps as a small state machine: 0 is the area, 1 the printer, 2 the preview. Settings
// and printer selection live outside the loop, so going back keeps them for the next dialog. Each
// dialog works on its own settings, which are taken over on both next and back; closing it any
// other way ends the wizard.
void PrintLayoutDocument(CKZRDocument& document)
{
    PrintSettings settings;
    ResetPrintSettings(settings);
    PrinterSelection selection;
    const HWND owner = MainWindowHandle();
    int step = 0;
    for (;;) {
        if (step == 0) {
            if (!CDlgPrintArea::Run(selection, document, settings))
                return;
            step = 1;
        } else if (step == 1) {
            CDlgPrintDevice::RegisterTemplate();
            CDlgPrintDevice dialog(GetModuleHandleW(nullptr), selection, document, settings);
            dialog.DoModal(owner, MAKEINTRESOURCEW(CDlgPrintDevice::kTemplate));
            if (!dialog.IsOk() && !dialog.IsBack())
                return;
            settings = dialog.GetSettings();
            // Back returns to the area step, where Run finds the selection valid and queries its
            // paper again.
            step = dialog.IsOk() ? 2 : 0;
        } else {
            CDlgPrintPreview::RegisterTemplate();
            CDlgPrintPreview dialog(GetModuleHandleW(nullptr), selection, document, settings);
            dialog.DoModal(owner, MAKEINTRESOURCEW(CDlgPrintPreview::kTemplate));
            if (!dialog.IsOk() && !dialog.IsBack())
                return;
            settings = dialog.GetSettings();
            if (dialog.IsBack()) {
                step = 1;
                continue;
            }
            // Reached from the preview with the page range already set there; the wizard ends
            // after the job whether or not it succeeded.
            RunJob(document, selection, settings);
            return;
        }
    }
}
