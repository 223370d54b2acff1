// The small dialogs: their templates, initialisation and commands.
//
// Index
//   [SECTION] Helpers
//   [SECTION] CDlgRename
//   [SECTION] CDlgSVG
#include "shell/small_dialogs.h"

#include <algorithm>

#include "core/app/app_base.h"
#include "core/base/wformat.h"
#include "core/text/ui_text.h"
#include "platform/dialog.h"

using namespace platform;

// [SECTION] Helpers

namespace {

const std::u16string& Text(int number)
{
    static const std::u16string empty;
    return number > 0 && number < static_cast<int>(UiTextW.size()) ? UiTextW[number] : empty;
}

void SetTextIfAny(HWND hwnd, int id, int uiText)
{
    if (!Text(uiText).empty())
        SetDlgItemTextW(hwnd, id, Text(uiText).c_str());
}

constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE;
constexpr DWORD kEtchedLine = 0x10;

// The text as an unsigned number; false for an empty text, anything but
// digits, or a value past int.
bool ParseUnsigned(const std::u16string& text, int& value)
{
    if (text.empty())
        return false;
    long long v = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
        if (v > 0x7FFFFFFF)
            return false;
    }
    value = static_cast<int>(v);
    return true;
}

} // namespace

std::u16string CutOnCharacter(const std::u16string& text, std::size_t units)
{
    if (text.size() <= units)
        return text;
    std::size_t n = units;
    // A high surrogate whose low half would be cut off goes as well.
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
        --n;
    return text.substr(0, n);
}

// [SECTION] CDlgRename

CDlgRename::CDlgRename(HINSTANCE instance) : CDialog(instance)
{
}

void CDlgRename::RegisterTemplate()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    DialogTemplate t;
    t.cx = 271;
    t.cy = 76;
    t.title = u"名前の変更";
    t.fontName = u"MS UI Gothic";
    t.items = {
        {u"STATIC", kPrompt, u"新しい名前を入力してください", kLabel, 0, 7, 7, 257, 10},
        {u"EDIT", kNameEdit, u"", kButton | WS_BORDER | ES_AUTOHSCROLL, 0, 7, 20, 257, 14},
        {u"STATIC", -1, u"", kLabel | kEtchedLine, 0, 7, 41, 257, 1},
        {u"BUTTON", IDOK, u"OK", kButton | BS_DEFPUSHBUTTON, 0, 160, 52, 50, 15},
        {u"BUTTON", IDCANCEL, u"キャンセル", kButton, 0, 214, 52, 50, 15},
    };
    RegisterDialogTemplate(MAKEINTRESOURCEW(kTemplate), t);
}

bool CDlgRename::Run(HWND owner, char16_t* name, std::size_t capacity)
{
    if (!name || capacity == 0)
        return false;
    RegisterTemplate();
    m_ok = false;
    m_name = CutOnCharacter(std::u16string(name, std::find(name, name + capacity, u'\0')), kNameUnits - 1);
    DoModal(owner, MAKEINTRESOURCEW(kTemplate));
    if (!m_ok)
        return false;
    const std::u16string result = CutOnCharacter(m_name, capacity - 1);
    std::copy(result.begin(), result.end(), name);
    name[result.size()] = u'\0';
    return true;
}

INT_PTR CDlgRename::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    if (!Text(1740).empty())
        SetWindowTextW(hwnd, Text(1740).c_str());
    SetTextIfAny(hwnd, kPrompt, 1743);
    SetTextIfAny(hwnd, IDCANCEL, 1742);
    SetTextIfAny(hwnd, IDOK, 1741);
    SetDlgItemTextW(hwnd, kNameEdit, m_name.c_str());
    return TRUE;
}

LRESULT CDlgRename::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    if (id == IDOK) {
        std::u16string text;
        GetDlgItemString(hwnd, kNameEdit, text);
        m_name = CutOnCharacter(text, kNameUnits - 1);
        m_ok = true;
        EndDialog(hwnd, IDOK);
    } else if (id == IDCANCEL) {
        m_ok = false;
        EndDialog(hwnd, IDCANCEL);
    }
    return 0;
}

// [SECTION] CDlgSVG

CDlgSVG::CDlgSVG(HINSTANCE instance) : CDialog(instance)
{
}

void CDlgSVG::RegisterTemplate()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    DialogTemplate t;
    t.cx = 283;
    t.cy = 123;
    t.title = u"Output SVG";
    t.fontName = u"MS UI Gothic";
    const DWORD box = kButton | BS_AUTOCHECKBOX;
    t.items = {
        {u"STATIC", -1, u"SVG形式で図面を出力します。", kLabel, 0, 7, 7, 200, 10},
        {u"STATIC", -1, u"出力倍率", kLabel, 0, 7, 22, 40, 10},
        {u"EDIT", kZoomEdit, u"", kButton | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL, 0, 50, 20, 40, 14},
        {u"STATIC", -1, u"%", kLabel, 0, 93, 22, 10, 10},
        {u"STATIC", kSizeText, u"", kLabel, 0, 110, 20, 166, 20},
        {u"BUTTON", kFlagBoxes[0], u"レールの名前を表示", box, 0, 7, 44, 130, 10},
        {u"BUTTON", kFlagBoxes[1], u"ストラクチャーの名前を表示", box, 0, 7, 56, 130, 10},
        {u"BUTTON", kFlagBoxes[2], u"IDを表示", box, 0, 7, 68, 130, 10},
        {u"BUTTON", kFlagBoxes[3], u"長い名前を表示", box, 0, 7, 80, 130, 10},
        {u"BUTTON", kFlagBoxes[4], u"配置情報を表示", box, 0, 145, 44, 130, 10},
        {u"BUTTON", kFlagBoxes[5], u"ラベルを表示", box, 0, 145, 56, 130, 10},
        {u"BUTTON", kFlagBoxes[6], u"架線を表示", box, 0, 145, 68, 130, 10},
        {u"BUTTON", IDOK, u"OK", kButton | BS_DEFPUSHBUTTON, 0, 172, 101, 50, 15},
        {u"BUTTON", IDCANCEL, u"キャンセル", kButton, 0, 226, 101, 50, 15},
    };
    RegisterDialogTemplate(MAKEINTRESOURCEW(kTemplate), t);
}

std::u16string CDlgSVG::SizeText(int width, int depth, int zoomPercent)
{
    return FormatW(u"LAYOUT SIZE %d mm x %d mm\nOUTPUT SIZE %d mm x %d mm", width, depth,
                   static_cast<int>(static_cast<long long>(width) * zoomPercent / 100),
                   static_cast<int>(static_cast<long long>(depth) * zoomPercent / 100));
}

bool CDlgSVG::Run(HWND owner, int layoutWidth, int layoutDepth)
{
    CAppBase* app = CAppBase::Get();
    if (!app)
        return false;
    RegisterTemplate();
    const CAppSettings& s = app->Settings();
    m_zoom = s.svgZoom;
    const bool flags[7] = {s.svgDispRail, s.svgDispStr,   s.svgDispId,  s.svgLongName,
                           s.svgDispOs,   s.svgDispLabel, s.svgDispLine};
    std::copy(flags, flags + 7, m_flags);
    m_width = layoutWidth;
    m_depth = layoutDepth;
    m_ok = false;
    DoModal(owner, MAKEINTRESOURCEW(kTemplate));
    if (!m_ok)
        return false;
    app->SetSvgZoom(m_zoom);
    app->SetSvgDispRail(m_flags[0]);
    app->SetSvgDispStr(m_flags[1]);
    app->SetSvgDispId(m_flags[2]);
    app->SetSvgLongName(m_flags[3]);
    app->SetSvgDispOs(m_flags[4]);
    app->SetSvgDispLabel(m_flags[5]);
    app->SetSvgDispLine(m_flags[6]);
    return true;
}

INT_PTR CDlgSVG::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    SetDlgItemTextW(hwnd, kZoomEdit, FormatW(u"%u", static_cast<unsigned>(m_zoom)).c_str());
    SetDlgItemTextW(hwnd, kSizeText, SizeText(m_width, m_depth, m_zoom).c_str());
    for (int i = 0; i < 7; ++i)
        SendMessageW(GetDlgItem(hwnd, kFlagBoxes[i]), BM_SETCHECK, m_flags[i] ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

LRESULT CDlgSVG::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    if (id == IDOK) {
        std::u16string text;
        GetDlgItemString(hwnd, kZoomEdit, text);
        // A zoom that does not read as a number keeps the old one.
        int value = 0;
        if (ParseUnsigned(text, value))
            m_zoom = value;
        for (int i = 0; i < 7; ++i)
            m_flags[i] = SendMessageW(GetDlgItem(hwnd, kFlagBoxes[i]), BM_GETCHECK, 0, 0) == BST_CHECKED;
        m_ok = true;
        EndDialog(hwnd, IDOK);
    } else if (id == IDCANCEL) {
        m_ok = false;
        EndDialog(hwnd, IDCANCEL);
    }
    return 0;
}
