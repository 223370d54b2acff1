// CDlgAbout: the About box, its template, picture and texts.
#include "shell/dlg_about.h"

#include "core/app/app_base.h"
#include "core/base/wformat.h"
#include "core/image/bitmap_utils.h"
#include "core/io/version_info.h"
#include "core/text/ui_text.h"
#include "platform/paint/window_paint.h"
#include "platform/windows/dialog.h"
#include "shell/gdiplus_offscreen.h"

using namespace platform;

namespace {

// Shows a modal information box with a picture, a version block and a statistics text. Run
// registers the template before DoModal looks it up by number. OnInitDialog then measures and
// removes the picture's placeholder, loads the picture and fills both edit controls, and Paint
// later draws from the rectangle and picture kept there. Captions come from UiTextW by number: 0
// or less, or a number past the table's end, gives a shared empty string, and the window and
// button then keep the template's text.
const std::u16string& Text(int number)
{
    static const std::u16string empty;
    return number > 0 && number < static_cast<int>(UiTextW.size()) ? UiTextW[number] : empty;
}

} // namespace

CDlgAbout::CDlgAbout(HINSTANCE instance) : CDialog(instance)
{
}

CDlgAbout::~CDlgAbout() = default;

void CDlgAbout::RegisterTemplate()
{
    // The flag lives as long as the program, so later calls leave the registered template alone.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.cx = 278;
    t.cy = 268;
    t.title = u"KZRQJ SYSTEM";
    t.fontName = u"Yu Gothic UI Semibold";
    t.fontSize = 9;
    const DWORD readOnlyText = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY;
    t.items = {
        {u"STATIC", kPicturePlace, u"", WS_CHILD | WS_VISIBLE, 0, 7, 7, 264, 78},
        {u"EDIT", kVersionEdit, u"", readOnlyText, 0, 7, 92, 264, 46},
        {u"EDIT", kStatisticsEdit, u"", readOnlyText, 0, 7, 144, 264, 94},
        {u"BUTTON", IDOK, u"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 221, 246, 50, 15},
    };
    RegisterDialogTemplate(MAKEINTRESOURCEW(kTemplate), t);
}

INT_PTR CDlgAbout::Run(HINSTANCE instance, HWND owner)
{
    RegisterTemplate();
    CDlgAbout dialog(instance);
    return dialog.DoModal(owner, MAKEINTRESOURCEW(kTemplate));
}

std::u16string CDlgAbout::BuildVersionText()
{
    CVersionInfo version;
    if (version.Load(nullptr) != S_OK)
        return {};
    const char16_t* product = version.GetString(u"ProductVersion", 1200, 0x0411, nullptr);
    const char16_t* copyright = version.GetString(u"LegalCopyright", 1200, 0x0411, nullptr);
    std::u16string text = FormatW(u"%s\r\nVersion %s\r\n%s\r\n", Text(3).c_str(), product ? product : u"",
                                  copyright ? copyright : u"");
    if (text.size() > 2048)
        text.resize(2048);
    return text;
}

INT_PTR CDlgAbout::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    if (HWND place = GetDlgItem(hwnd, kPicturePlace)) {
        RECT r{};
        GetWindowRect(place, &r);
        // The window rectangle is in screen pixels while painting uses client pixels, so both
        // corners are converted before the placeholder is destroyed.
        POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
        ScreenToClient(hwnd, &topLeft);
        ScreenToClient(hwnd, &bottomRight);
        m_pictureRect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
        DestroyWindow(place);
    }
    m_picture = LoadImageResource(u"DLGIMG_ABOUTQJ", u"PNG");
    // An image that reports itself null is dropped here, so the later code needs only the pointer
    // test.
    if (m_picture && m_picture->IsNull())
        m_picture.reset();
    if (!Text(1856).empty())
        SetWindowTextW(hwnd, Text(1856).c_str());
    if (!Text(1857).empty())
        SetDlgItemTextW(hwnd, IDOK, Text(1857).c_str());
    std::u16string statistics;
    if (CAppBase* app = CAppBase::Get())
        app->BuildStatisticsText(statistics);
    SetDlgItemTextW(hwnd, kStatisticsEdit, statistics.c_str());
    SetDlgItemTextW(hwnd, kVersionEdit, BuildVersionText().c_str());
    return TRUE;
}

RECT CDlgAbout::GetPictureDestination() const
{
    const int width = m_pictureRect.right - m_pictureRect.left;
    int height = 0;
    // Multiplying first keeps the integer division from losing the ratio: for a width of 528 and a
    // picture of 1056 by 300 the height is 528 * 300 / 1056 = 150, while 528 / 1056 alone would be
    // 0. Without a picture the height stays 0.
    if (m_picture && m_picture->Width() > 0)
        height = width * m_picture->Height() / m_picture->Width();
    return RECT{m_pictureRect.left, m_pictureRect.top, m_pictureRect.right, m_pictureRect.top + height};
}

void CDlgAbout::Paint(HWND hwnd)
{
    WindowPaint paint(hwnd);
    CGDIPlusOffScreen offscreen;
    if (Graphics* g = offscreen.Begin(&paint, false)) {
        g->Clear(0xFFF0F0F0);
        if (m_picture) {
            const RECT d = GetPictureDestination();
            g->DrawImage(*m_picture, static_cast<float>(d.left), static_cast<float>(d.top),
                         static_cast<float>(d.right - d.left), static_cast<float>(d.bottom - d.top));
        }
        offscreen.End();
    }
}

INT_PTR CDlgAbout::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_INITDIALOG:
        return OnInitDialog(hwnd, wParam, lParam);
    case WM_COMMAND:
        OnCommand(hwnd, LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
        return TRUE;
    case WM_PAINT:
        Paint(hwnd);
        return TRUE;
    default:
        return CDialog::DialogProc(hwnd, msg, wParam, lParam);
    }
}

LRESULT CDlgAbout::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    // Esc and the caption's close button arrive as IDCANCEL, although the template has no such
    // button.
    if (id == IDOK || id == IDCANCEL)
        EndDialog(hwnd, id);
    return 0;
}
