// The user-made train box.
#include "online/dlg_cloud_train.h"

#include <algorithm>

#include "core/base/wformat.h"
#include "core/io/file_paths.h"
#include "online/user_trains.h"
#include "platform/windows/dialog.h"
#include "platform/windows/drop_files.h"
#include "platform/windows/file_dialog.h"
#include "platform/windows/message_box.h"
#include "shell/dialog_anchors.h"

using namespace platform;

namespace {

// Shows the registered user-made trains as rows with check boxes and lets the user add train files
// or delete the checked rows. Run lends the caller's list to the box for the length of the modal
// loop, and changes go straight to that list, so closing with Cancel takes nothing back. The file
// dialog and dropped files both lead to AddFile, the delete button to DeleteChecked, and both
// refill the rows from the list afterwards. An open layout blocks deletion only.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kControl = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

} // namespace

CDLGCloudTrain::CDLGCloudTrain(HINSTANCE instance) : CDialog(instance)
{
}

CDLGCloudTrain::~CDLGCloudTrain()
{
    m_layout.Destruct();
}

void CDLGCloudTrain::RegisterTemplate()
{
    // The template is registered once per process; later boxes reuse it.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
    // Windows sends WM_DROPFILES only to windows with this style, so DialogProc depends on it for
    // dropped files.
    t.exStyle = WS_EX_ACCEPTFILES;
    t.cx = 420;
    t.cy = 290;
    t.title = kCaption;
    t.fontName = u"MS UI Gothic";
    t.items = {
        {u"STATIC", kGuideText, u"", kChild, 0, 7, 7, 406, 44},
        {u"SysListView32", kList, u"", kControl | WS_BORDER, 0, 7, 54, 406, 150},
        {u"STATIC", kCountText, u"", kChild, 0, 7, 208, 300, 10},
        {u"STATIC", kSeparator, u"", kChild | SS_ETCHEDHORZ, 0, 7, 222, 406, 2},
        {u"BUTTON", kAdd, u"追加", kControl, 0, 7, 230, 50, 15},
        {u"STATIC", kAddText, u"", kChild, 0, 62, 233, 300, 10},
        {u"BUTTON", kDelete, u"削除", kControl, 0, 7, 250, 50, 15},
        {u"STATIC", kDeleteText, u"", kChild, 0, 62, 253, 300, 10},
        {u"BUTTON", IDOK, u"OK", kControl | BS_DEFPUSHBUTTON, 0, 363, 270, 50, 15},
    };
    RegisterDialogTemplate(MAKEINTRESOURCEW(kTemplate), t);
}

// Returns true when the box was closed with OK, false on Cancel. The list is borrowed: m_list
// points to it only while DoModal runs and is null otherwise, which is why FillList, AddFile and
// DeleteChecked test it first.
bool CDLGCloudTrain::Run(HWND owner, CUserTrainList& list, bool layoutOpen)
{
    RegisterTemplate();
    m_list = &list;
    m_layoutOpen = layoutOpen;
    m_result = false;
    DoModal(owner, MAKEINTRESOURCEW(kTemplate));
    m_list = nullptr;
    return m_result;
}

std::u16string CDLGCloudTrain::CountText(int count, int maximum)
{
    return FormatW(u"登録自作車両数 %d/%d", count, maximum);
}

const char16_t* CDLGCloudTrain::RefusalText(int refusal)
{
    // Values without a text of their own fall to the default and give null; AddFile relies on that
    // to tell a refusal worth showing from none.
    switch (static_cast<UserTrainRefusal>(refusal)) {
    case UserTrainRefusal::ListFull:
        return u"自作車両の登録数が上限に達しているため追加できません。";
    case UserTrainRefusal::Unreadable:
        return u"自作車両ファイルを読み込めませんでした。";
    case UserTrainRefusal::Damaged:
        return u"自作車両ファイルが壊れているため追加できません。";
    case UserTrainRefusal::NoNameOrMaker:
        return u"自作車両ファイルに形式番号または工房の名前がないため追加できません。";
    case UserTrainRefusal::IdsExhausted:
        return u"自作車両の番号に空きがないため追加できません。";
    case UserTrainRefusal::NotStored:
        return u"自作車両を保存できませんでした。";
    default:
        return nullptr;
    }
}

INT_PTR CDLGCloudTrain::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    LayOutDialog(*this, m_layout,
                 {{IDOK, 3, 3, 0, 0},
                  {kCountText, 1, 3, 0, 0},
                  {kAddText, 1, 3, 0, 0},
                  {kDeleteText, 1, 3, 0, 0},
                  {kAdd, 1, 3, 0, 0},
                  {kDelete, 1, 3, 0, 0},
                  {kGuideText, 1, 1, 3, 0},
                  {kSeparator, 1, 3, 3, 0},
                  {kList, 1, 1, 3, 3}},
                 kRectName);
    // Greys out the button; DeleteChecked tests the same flag again, so the rule does not hang on
    // the button's state.
    if (m_layoutOpen)
        EnableWindow(GetDlgItem(hwnd, kDelete), FALSE);
    SetWindowTextW(hwnd, kCaption);
    SetDlgItemTextW(hwnd, kAdd, u"追加");
    SetDlgItemTextW(hwnd, kAddText, u"自作車両ファイルをシステムに追加します。");
    SetDlgItemTextW(hwnd, kDelete, u"削除");
    SetDlgItemTextW(hwnd, kDeleteText, u"チェックマークを付けた自作車両を削除します。");
    SetDlgItemTextW(hwnd, kGuideText,
                    u"システムに読み込んだ自作車両のリストです。\n■自作車両ファイルは、作者様webサイトなどで配布して"
                    u"います。■自作車両ファイルをダイアログにドロップして追加できます。■自作車両については、車両の作"
                    u"者様にお問い合わせください。■自作車両は、3Dポリゴンツールと自作車両作成ツールで作成できます。");
    SetDlgItemTextW(hwnd, IDOK, u"OK");
    FillList(hwnd);
    return TRUE;
}

void CDLGCloudTrain::FillList(HWND hwnd)
{
    HWND list = GetDlgItem(hwnd, kList);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    // An empty title in column 0 means the control is still new. FillList runs again after each
    // add or delete, and without this test every refill would insert four more columns.
    if (ListViewGetColumnTitle(list, 0).empty()) {
        ListViewAddExtendedStyle(list, LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
        ListViewInsertColumn(list, 0, u"形式番号", 140);
        ListViewInsertColumn(list, 1, u"形式名", 140);
        ListViewInsertColumn(list, 2, u"工房", 140);
        ListViewInsertColumn(list, 3, u"説明", 220);
    }
    m_row = 0;
    if (m_list) {
        for (const UserTrainInfo& e : m_list->Entries()) {
            ListViewSetItemText(list, m_row, 0, e.name);
            // The gid travels with the row, so DeleteChecked can find the train without relying on
            // row numbers matching positions in the list.
            ListViewSetItemData(list, m_row, static_cast<LPARAM>(e.gid));
            ListViewSetItemText(list, m_row, 1, e.series);
            ListViewSetItemText(list, m_row, 2, e.maker);
            ListViewSetItemText(list, m_row, 3, e.guide);
            ++m_row;
        }
    }
    const std::u16string count = CountText(m_list ? m_list->Count() : 0, m_list ? m_list->GetMaxCount() : 0);
    SetDlgItemTextW(hwnd, kCountText, count.c_str());
    InvalidateRect(hwnd, nullptr, TRUE);
}

void CDLGCloudTrain::AddFile(HWND hwnd, const std::u16string& path)
{
    if (!m_list)
        return;
    const UserTrainInfo* added = m_list->AddTrainFile(path);
    // Refilled before any message appears, so the rows behind the message box are already up to
    // date.
    FillList(hwnd);
    const char16_t* text = RefusalText(static_cast<int>(m_list->GetLastRefusal()));
    // A file that was not added although the list gave no reason with a text is reported as
    // damaged, so a failed add is not passed over in silence.
    if (!added && !text)
        text = RefusalText(static_cast<int>(UserTrainRefusal::Damaged));
    if (text)
        ShowMessageBox(hwnd, text, kCaption, MB_OK);
}

void CDLGCloudTrain::DeleteChecked(HWND hwnd)
{
    if (m_layoutOpen) {
        ShowMessageBox(hwnd, kLayoutOpenRefusal, kCaption, MB_OK);
        return;
    }
    if (!m_list)
        return;
    HWND list = GetDlgItem(hwnd, kList);
    const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    // The checked rows are gathered as gids before anything is deleted. Pointers into the list
    // could go stale with the first deletion, so each train is looked up afresh in the second
    // loop.
    std::vector<std::uint32_t> gids;
    for (int row = 0; row < rows; ++row)
        if (ListViewGetCheckState(list, row))
            gids.push_back(static_cast<std::uint32_t>(ListViewGetItemData(list, row)));
    bool refused = false;
    for (std::uint32_t gid : gids) {
        const UserTrainInfo* entry = m_list->FindByGid(gid);
        // A train that has left the list in the meantime is skipped and does not count as refused.
        if (!entry)
            continue;
        // Copied out of the entry, because Delete works on the list that owns it and the argument
        // must outlive the entry.
        const std::u16string idstr = entry->idstr;
        if (!m_list->Delete(idstr))
            refused = true;
    }
    // One box for all the trains that stay.
    if (refused)
        ShowMessageBox(hwnd, kInUseRefusal, u"KZRCLOUD", MB_OK);
    FillList(hwnd);
}

void CDLGCloudTrain::OnDropFiles(HWND hwnd, WPARAM wParam)
{
    auto drop = reinterpret_cast<HDROP>(wParam);
    // The index 0xFFFFFFFF asks for the number of dropped files instead of a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    for (UINT i = 0; i < count; ++i) {
        // With a null buffer the call returns the length without the closing zero. A path of 8
        // characters thus gets a buffer of 9, and the resize afterwards drops the zero again.
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::u16string path(length + 1, u'\0');
        DragQueryFileW(drop, i, path.data(), length + 1);
        path.resize(length);
        // Files with another extension are passed over without a message. Each accepted file goes
        // through AddFile by itself, so several bad files in one drop bring up one message each.
        if (HasFileExtension(path.c_str(), u".k5t"))
            AddFile(hwnd, path);
    }
    SetCursor(previous);
    // Frees the memory behind the drop handle, so it has to follow the last DragQueryFileW.
    DragFinish(drop);
}

LRESULT CDLGCloudTrain::OnSize(HWND hwnd, WPARAM sizeType, int width, int height)
{
    return CDialog::OnSize(hwnd, sizeType, width, height);
}

LRESULT CDLGCloudTrain::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    switch (id) {
    case IDOK:
    case IDCANCEL:
        m_result = id == IDOK;
        // Saved on OK and Cancel alike, and before EndDialog, while the window still has the
        // rectangle the user gave it.
        SaveWindowRect(kRectName);
        EndDialog(hwnd, id);
        return 0;
    case kAdd: {
        FileDialogRequest request;
        request.owner = hwnd;
        request.title = u"自作車両ファイル選択";
        request.filterName = u"usermade train(*.k5t)";
        request.filterPattern = u"*.k5t";
        request.defaultExtension = u"k5t";
        request.fileMustExist = true;
        std::u16string path;
        // Cancelling the file dialog adds nothing and only refills the rows, which also clears the
        // check marks.
        if (ChooseFile(request, path))
            AddFile(hwnd, path);
        else
            FillList(hwnd);
        return 0;
    }
    case kDelete:
        DeleteChecked(hwnd);
        return 0;
    default:
        return 0;
    }
}

INT_PTR CDLGCloudTrain::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DROPFILES) {
        OnDropFiles(hwnd, wParam);
        return 0;
    }
    return CDialog::DialogProc(hwnd, msg, wParam, lParam);
}
