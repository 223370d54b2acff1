// The formation check dialog: its template, its report and its answers.
#include "shell/dlg_trqj_check.h"

#include <string>

#include "core/base/text.h"
#include "layout/objects/trains/formation_file.h"

using namespace platform;

namespace {

// Car lines are formatted in UTF-8 into a buffer of 4096 bytes; a longer
// line is cut on a character boundary, never inside one.
constexpr std::size_t kLineBytes = 4095;

// The limit counts bytes, not characters: at three bytes per kana, 1365 of them fill a line. The
// cut is made before the conversion to UTF-16.
std::u16string CarLine(const std::string& utf8)
{
    std::u16string out;
    Utf8ToWString(out, utf8.substr(0, Utf8CutLength(utf8, kLineBytes)));
    return out;
}

} // namespace

CDlgTrqjCheck::CDlgTrqjCheck(HINSTANCE instance) : CDialog(instance)
{
}

CDlgTrqjCheck::~CDlgTrqjCheck() = default;

void CDlgTrqjCheck::RegisterTemplate()
{
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    t.cx = 309;
    t.cy = 176;
    t.title = u"編成ファイル確認";
    t.fontName = u"Yu Gothic UI Semibold";
    t.fontSize = 9;
    t.items = {
        {u"BUTTON", IDOK, u"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 198, 155, 50, 14},
        {u"BUTTON", IDCANCEL, u"キャンセル", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 252, 155, 50, 14},
        {u"BUTTON", kTakeNameId, u"部品名を編成ファイルで上書き", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
         0, 14, 156, 113, 10},
        {u"EDIT", kReportId, u"",
         WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOHSCROLL | ES_READONLY, 0,
         7, 7, 295, 137},
        {u"STATIC", -1, u"", WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ, 0, 8, 148, 295, 1},
    };
    RegisterDialogTemplate(MAKEINTRESOURCEW(kTemplateId), t);
}

// Cars are numbered from 1 in the preview's order. A car with custom name A and part name B gives
// "[1]", a tab and "A(B)"; without a custom name only "B" follows the tab. Only car lines pass
// through the length limit; path and memo go in whole.
std::u16string CDlgTrqjCheck::BuildReport(const std::u16string& path, const FormationPreview& preview)
{
    std::u16string text = u"ファイル名 : " + path + u"\r\n";
    text += u"メモ : \r\n" + preview.memo + u"\r\n";
    text += u"車両編成\r\n";
    int number = 1;
    for (const FormationPreviewCar& car : preview.cars) {
        std::string line = "[" + std::to_string(number++) + "]\t";
        line += car.customName.empty() ? car.partName : car.customName + "(" + car.partName + ")";
        text += CarLine(line) + u"\r\n";
    }
    return text;
}

bool CDlgTrqjCheck::Run(HWND owner, const std::u16string& path, const FormationPreview& preview, bool& takeNameOut)
{
    // The members are reset on each run, so an earlier answer can't carry over when the same
    // object is used again. The report must be ready before DoModal, because OnInitDialog copies
    // it into the edit control.
    result = false;
    takeName = true;
    fileName = path;
    report = BuildReport(path, preview);
    RegisterTemplate();
    // The return value isn't needed: OnCommand leaves the answer in result and takeName.
    DoModal(owner, MAKEINTRESOURCEW(kTemplateId));
    // Written after a cancel too, where it is still the true set above; it means something only
    // when the function returns true.
    takeNameOut = takeName;
    return result;
}

INT_PTR CDlgTrqjCheck::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    SetDlgItemTextW(hwnd, kReportId, report.c_str());
    // The template can't give a check box its initial state, so it is ticked here, matching the
    // default of takeName.
    SendMessageW(GetDlgItem(hwnd, kTakeNameId), BM_SETCHECK, BST_CHECKED, 0);
    return 1;
}

LRESULT CDlgTrqjCheck::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    if (id == IDOK) {
        result = true;
        // The box is read while the dialog still exists; once DoModal has returned, its controls
        // are gone. Clicks on the box itself need no case here, since BS_AUTOCHECKBOX toggles it.
        takeName = SendMessageW(GetDlgItem(hwnd, kTakeNameId), BM_GETCHECK, 0, 0) == BST_CHECKED;
        EndDialog(hwnd, IDOK);
    } else if (id == IDCANCEL) {
        result = false;
        EndDialog(hwnd, IDCANCEL);
    }
    return 0;
}
