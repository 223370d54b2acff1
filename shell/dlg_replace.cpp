// CDlgReplace and CDlgReport: choosing replace patterns and showing the
// replacement's log.
#include "shell/dlg_replace.h"

#include "layout/document/replace_patterns.h"
#include "platform/windows/dialog.h"
#include "shell/dialog_anchors.h"
#include "shell/dialog_description.h"

using namespace platform;

namespace {

// Describes and runs two modal dialogs: a resizable list with check boxes and a read-only text
// view. Each Run stores borrowed pointers for OnInitDialog, blocks in RunDescribedDialog and sets
// those pointers back to null afterwards, so the dialog no longer refers to the caller's objects
// once Run returns. OnCommand records whether OK closed the dialog, and Run returns that flag.
const DialogDescription kReplaceDialog{
    .number = CDlgReplace::kTemplate,
    .cx = 480,
    .cy = 260,
    .title = u"リプレース選択",
    .items =
        {
            {u"SysListView32", CDlgReplace::kList, u"", kDialogControlStyle | WS_BORDER, 0, 7, 7, 466, 222},
            {u"STATIC", -1, u"", kDialogChildStyle, 0, 7, 240, 350, 10},
            OkButton(369, 238),
            CancelButton(423, 238),
        },
    .resizable = true};

// The caption is the report's own, set when it opens.
const DialogDescription kReportDialog{
    .number = CDlgReport::kTemplate,
    .cx = 400,
    .cy = 300,
    .items = {
        {u"EDIT", CDlgReport::kLog, u"", kDialogChildStyle | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 0, 7,
         7, 386, 263},
        OkButton(343, 278),
    }};

} // namespace

// [SECTION] CDlgReplace

CDlgReplace::CDlgReplace(HINSTANCE instance) : CDialog(instance)
{
}

CDlgReplace::~CDlgReplace()
{
    m_layout.Destruct();
}

bool CDlgReplace::Run(HWND owner, CReplacePatterns& patterns)
{
    m_patterns = &patterns;
    m_ok = false;
    RunDescribedDialog(*this, owner, kReplaceDialog);
    m_patterns = nullptr;
    return m_ok;
}

INT_PTR CDlgReplace::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    // The layout gets the same name under which OnCommand saves the window rectangle, so the two
    // must stay in step.
    LayOutDialog(*this, m_layout, {{IDOK, 3, 3, 0, 0}, {IDCANCEL, 3, 3, 0, 0}, {-1, 1, 3, 3, 0}, {kList, 0, 0, 3, 3}},
                 kRectName);
    m_list = GetDlgItem(hwnd, kList);
    if (m_patterns)
        m_patterns->FillList(m_list);
    return TRUE;
}

LRESULT CDlgReplace::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    if (id != IDOK && id != IDCANCEL)
        return 0;
    // Cancel skips this loop, so no pattern is selected by a dialog that was called off.
    if (id == IDOK) {
        const int rows = static_cast<int>(SendMessageW(m_list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < rows; ++row) {
            // The row's item data, not the row number, tells which pattern is meant; FillList and
            // this loop must agree on it.
            if (m_patterns && ListViewGetCheckState(m_list, row))
                m_patterns->Select(static_cast<std::size_t>(ListViewGetItemData(m_list, row)));
        }
    }
    m_ok = id == IDOK;
    // Saved for Cancel as well as OK, and before EndDialog, while the window is still open.
    SaveWindowRect(kRectName);
    EndDialog(hwnd, id);
    return 0;
}

// [SECTION] CDlgReport

CDlgReport::CDlgReport(HINSTANCE instance) : CDialog(instance)
{
}

bool CDlgReport::Run(HWND owner, const char16_t* caption, const std::u16string* log)
{
    if (!caption || !log)
        return false;
    // The caption is copied, but the log is only pointed to, so that string must stay alive until
    // the dialog closes.
    m_caption = caption;
    m_log = log;
    m_ok = false;
    RunDescribedDialog(*this, owner, kReportDialog);
    m_log = nullptr;
    return m_ok;
}

INT_PTR CDlgReport::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    SetWindowTextW(hwnd, m_caption.c_str());
    SetDlgItemTextW(hwnd, kLog, m_log ? m_log->c_str() : u"");
    return TRUE;
}

LRESULT CDlgReport::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    if (id != IDOK && id != IDCANCEL)
        return 0;
    m_ok = id == IDOK;
    EndDialog(hwnd, id);
    return 0;
}
