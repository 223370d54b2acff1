// CDlgFeeder: the polarity check's report and picture in a dialog.
#include "shell/dlg_feeder.h"

#include "core/text/ui_text.h"
#include "layout/document/document.h"
#include "platform/windows/dialog.h"

using namespace platform;

namespace {

// Runs a check on a document as the dialog opens and shows its report and picture. Run stores the
// document for OnInitDialog, which calls CheckFeederPolarity, then WriteReport and DrawPicture on
// the same m_result. OnPaint copies the finished picture to the window, and OnCommand clears the
// result and closes. The document must outlive the dialog, as only its address is kept.
const std::u16string& Text(int number)
{
    static const std::u16string empty;
    return number > 0 && number < static_cast<int>(UiTextW.size()) ? UiTextW[number] : empty;
}

} // namespace

CDlgFeeder::CDlgFeeder(HINSTANCE instance) : CDialog(instance)
{
    m_result.scale = 1.0;
}

void CDlgFeeder::RegisterTemplate()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    DialogTemplate t;
    t.cx = 605;
    t.cy = 359;
    t.title = u"フィーダー";
    t.fontName = u"MS UI Gothic";
    t.items = {
        {u"STATIC", kPicture, u"", kChild, 0, 7, 7, 323, 323},
        {u"EDIT", kReport, u"", kChild | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 0, 337, 7, 261, 323},
        {u"BUTTON", IDOK, u"OK", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 548, 337, 50, 15},
    };
    RegisterDialogTemplate(MAKEINTRESOURCEW(kTemplate), t);
}

bool CDlgFeeder::Run(HWND owner, CKZRDocument& document)
{
    RegisterTemplate();
    m_document = &document;
    m_result.document = &document;
    // Set before the modal loop, so a dialog that does not open, or closes without OK, reports
    // false.
    m_ok = false;
    DoModal(owner, MAKEINTRESOURCEW(kTemplate));
    return m_ok;
}

INT_PTR CDlgFeeder::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    if (HWND placeholder = GetDlgItem(hwnd, kPicture)) {
        RECT r{};
        GetWindowRect(placeholder, &r);
        POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
        ScreenToClient(hwnd, &topLeft);
        ScreenToClient(hwnd, &bottomRight);
        // The rectangle must be known before the picture is drawn below, because its width is the
        // size handed to DrawPicture.
        m_pictureRect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
        DestroyWindow(placeholder);
    }
    if (m_document) {
        m_document->CheckFeederPolarity(m_result);
        m_result.WriteReport(m_report);
        m_result.DrawPicture(m_pictureRect.right - m_pictureRect.left);
    }
    SetDlgItemTextW(hwnd, kReport, m_report.c_str());
    SetWindowTextW(hwnd, Text(1731).empty() ? u"フィーダー" : Text(1731).c_str());
    SetDlgItemTextW(hwnd, IDOK, Text(1732).empty() ? u"OK" : Text(1732).c_str());
    return TRUE;
}

LRESULT CDlgFeeder::OnPaint(HWND hwnd)
{
    PAINTSTRUCT paint;
    // BeginPaint also validates the update region; without this pair of calls WM_PAINT would keep
    // coming back.
    HDC dc = BeginPaint(hwnd, &paint);
    if (dc)
        m_result.BlitPicture(dc, m_pictureRect.left, m_pictureRect.top);
    EndPaint(hwnd, &paint);
    return 0;
}

LRESULT CDlgFeeder::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    if (id != IDOK && id != IDCANCEL)
        return 0;
    // The result is cleared while the window still exists. m_report is left alone, so GetReport
    // still has the text after Run.
    m_result.Clear();
    m_ok = id == IDOK;
    EndDialog(hwnd, id);
    return 0;
}
