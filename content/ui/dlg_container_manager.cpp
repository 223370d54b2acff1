/*
 * Draws the container rows used by both container dialogs and runs the dialog that adds models to
 * the shared list and deletes them from it. Files come from a drop or from the file dialog, and
 * both ways go through ImportFile, which returns an empty string on success or the reason for a
 * refusal; ReportRefusedFiles shows the reasons. Additions and deletions act on the model list at
 * once, and RefreshList then rebuilds the rows from it. The rows hold just the models' keys, so
 * drawing and deleting look the model up again by its row text.
 */
#include "content/ui/dlg_container_manager.h"

#include <cmath>
#include <string>
#include <vector>

#include "content/cars/container.h"
#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/base/wformat.h"
#include "core/io/file_paths.h"
#include "core/text/ui_text.h"
#include "platform/windows/drop_files.h"
#include "platform/windows/file_dialog.h"
#include "platform/windows/message_box.h"
#include "shell/dialog_anchors.h"
#include "shell/window.h"

using namespace platform;

namespace {

constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE;
// The buffer length for a path in UTF-16 units, including the terminating null.
constexpr int kPathUnits = 260;

const std::u16string& Text(int number)
{
    static const std::u16string empty;
    return number > 0 && number < static_cast<int>(UiTextW.size()) ? UiTextW[number] : empty;
}

// Without a device context, or if it reports nothing usable, 96 dpi is assumed, which gives a
// scale of 1.
int DpiOf(HDC dc)
{
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
    return dpi > 0 ? dpi : 96;
}

int WindowDpi(HWND hwnd)
{
    HDC dc = GetDC(hwnd);
    const int dpi = DpiOf(dc);
    ReleaseDC(hwnd, dc);
    return dpi;
}

std::u16string ListItemText(HWND list, int index)
{
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR || length < 0)
        return {};
    // The extra unit takes the terminating null that LB_GETTEXT writes; it is cut off again below.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

} // namespace

// [SECTION] Shared row drawing

void FillOwnerDrawBackground(const DRAWITEMSTRUCT& item)
{
    std::unique_ptr<Graphics> g = GraphicsOfDrawItem(item.hDC);
    if (!g)
        return;
    const RECT& r = item.rcItem;
    // Callers use this for deselected rows too, where the window colour wipes out the old
    // highlight.
    const std::uint32_t colour = SystemColorArgb((item.itemState & ODS_SELECTED) ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    g->FillRectangle(colour, static_cast<float>(r.left), static_cast<float>(r.top),
                     static_cast<float>(r.right - r.left), static_cast<float>(r.bottom - r.top));
}

void DrawOwnerDrawFocus(const DRAWITEMSTRUCT& item)
{
    std::unique_ptr<Graphics> g = GraphicsOfDrawItem(item.hDC);
    if (!g)
        return;
    const RECT& r = item.rcItem;
    // The half pixel offset puts the one pixel line on pixel centres, and the size less 1 keeps it
    // inside the row: a row from 0 to 288 gets a frame from 0.5 to 287.5.
    g->DrawRectangle(0xFF808080u, 1.0f, static_cast<float>(r.left) + 0.5f, static_cast<float>(r.top) + 0.5f,
                     static_cast<float>(r.right - r.left - 1), static_cast<float>(r.bottom - r.top - 1));
}

void DrawContainerRow(const DRAWITEMSTRUCT& item, const CContainer& model, const std::u16string& third)
{
    std::unique_ptr<Graphics> g = GraphicsOfDrawItem(item.hDC);
    if (!g)
        return;
    // Sizes are given for 96 dpi and multiplied by this factor. At 144 dpi it is 1.5, so the text
    // starts 300 pixels in and its lines are 21 apart.
    const float s = static_cast<float>(DpiOf(item.hDC)) / 96.0f;
    const RECT& r = item.rcItem;
    if (model.preview && !model.preview->IsNull())
        g->DrawImage(*model.preview, static_cast<float>(r.left + 4), static_cast<float>(r.top),
                     static_cast<float>(model.preview->Width()) * s, static_cast<float>(model.preview->Height()) * s);
    static const std::u16string family = u"メイリオ";
    const float size = 10.0f * s;
    // Selected rows get white text, so the highlight has to be filled in before this is called.
    const std::uint32_t colour = (item.itemState & ODS_SELECTED) ? 0xFFFFFFFFu : 0xFF000000u;
    const float x = static_cast<float>(r.left + static_cast<int>(200.0f * s));
    const float y = static_cast<float>(r.top + 2);
    const std::u16string type = u"TYPE:" + GetContainerTypeLabel(model.type);
    g->DrawString(model.GetKey(), family, size, colour, x, y, false);
    g->DrawString(type, family, size, colour, x, y + 14.0f * s, false);
    // The third line is the caller's choice: the editor passes the model's comment, the manager
    // its texture size.
    g->DrawString(third, family, size, colour, x, y + 28.0f * s, false);
}

// [SECTION] CDlgMgrContainer

CDlgMgrContainer::CDlgMgrContainer(HINSTANCE instance, CContainerList& list) : CDialog(instance), m_models(list)
{
}

CDlgMgrContainer::~CDlgMgrContainer()
{
    m_layout.Destruct();
}

void CDlgMgrContainer::RegisterTemplate()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
    // This style is what makes Windows accept dropped files for the dialog and send WM_DROPFILES.
    t.exStyle = WS_EX_ACCEPTFILES;
    t.cx = 382;
    t.cy = 233;
    t.title = u"コンテナ管理";
    t.fontName = u"Yu Gothic UI Semibold";
    t.fontSize = 9;
    // LBS_SORT keeps the rows in text order, so a row's position generally differs from the
    // model's place in the list.
    const DWORD listStyle = kButton | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_SORT | LBS_NOTIFY |
                            LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER;
    t.items = {
        {u"BUTTON", IDOK, u"OK", kButton | BS_DEFPUSHBUTTON, 0, 325, 212, 50, 14},
        {u"LISTBOX", kList, u"", listStyle, 0, 7, 7, 288, 219},
        {u"BUTTON", kAddButton, u"コンテナ追加", kButton, 0, 309, 17, 66, 14},
        {u"BUTTON", kDeleteButton, u"コンテナ削除", kButton, 0, 309, 47, 66, 14},
        {u"STATIC", kHint,
         u"■削除は対象コンテナを選択してからボタンを押してください。\n"
         u"■ファイルマネージャーからのドロップでも追加できます。",
         kLabel, 0, 311, 122, 64, 68},
    };
    RegisterDialogTemplate(MAKEINTRESOURCEW(kTemplate), t);
}

int CDlgMgrContainer::Run(HWND owner)
{
    RegisterTemplate();
    m_result = false;
    DoModal(owner, MAKEINTRESOURCEW(kTemplate));
    // OnCommand sets the result for OK and Cancel alike, since there is nothing to take back:
    // changes were made as they were asked for.
    return m_result ? 1 : 0;
}

INT_PTR CDlgMgrContainer::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    LayOutDialog(*this, m_layout,
                 {{IDOK, 3, 3, 0, 0},
                  {kList, 0, 0, 3, 3},
                  {kAddButton, 3, 1, 0, 0},
                  {kDeleteButton, 3, 1, 0, 0},
                  {kHint, 3, 3, 0, 0}},
                 kPlacement);
    // RefreshList does nothing while m_list is null, so the handle must be fetched before the call
    // below.
    m_list = GetDlgItem(hwnd, kList);
    SetWindowTextW(hwnd, Text(1722).c_str());
    SetDlgItemTextW(hwnd, kAddButton, Text(1723).c_str());
    SetDlgItemTextW(hwnd, kDeleteButton, Text(1724).c_str());
    SetDlgItemTextW(hwnd, kHint, Text(1725).c_str());
    SetDlgItemTextW(hwnd, IDOK, Text(1726).c_str());
    RefreshList();
    return 1;
}

INT_PTR CDlgMgrContainer::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_DRAWITEM:
        if (wParam == static_cast<WPARAM>(kList))
            if (const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))
                OnDrawItem(*item);
        return 0;
    case WM_DROPFILES:
        OnDropFiles(wParam);
        return 0;
    default:
        return CDialog::DialogProc(hwnd, msg, wParam, lParam);
    }
}

void CDlgMgrContainer::OnDrawItem(const DRAWITEMSTRUCT& item)
{
    // Item -1 is sent when an empty list gets the focus; there is no row to draw then.
    if (static_cast<int>(item.itemID) < 0)
        return;
    if (item.itemAction & ODA_DRAWENTIRE) {
        // An unselected row keeps the list's own background.
        if (item.itemState & ODS_SELECTED)
            FillOwnerDrawBackground(item);
        DrawListItem(item);
        if (item.itemState & ODS_FOCUS)
            DrawOwnerDrawFocus(item);
    } else if (item.itemAction & ODA_SELECT) {
        // Selecting and deselecting both repaint the background, as the text would otherwise be
        // drawn over the old one.
        FillOwnerDrawBackground(item);
        DrawListItem(item);
    } else if (item.itemAction & ODA_FOCUS) {
        DrawListItem(item);
        DrawOwnerDrawFocus(item);
    }
}

void CDlgMgrContainer::DrawListItem(const DRAWITEMSTRUCT& item)
{
    const std::u16string key = ListItemText(item.hwndItem, static_cast<int>(item.itemID));
    const CContainer* model = m_models.Find(key.c_str());
    if (!model)
        return;
    char16_t texture[64];
    // A 512 by 256 texture gives "Tex 512 * 256"; two numbers of any int value fit in the 64
    // units.
    FormatWBuf(texture, std::size(texture), u"Tex %d * %d", model->textureWidth, model->textureHeight);
    DrawContainerRow(item, *model, texture);
}

void CDlgMgrContainer::OnDropFiles(WPARAM wParam)
{
    auto drop = reinterpret_cast<HDROP>(wParam);
    // The index 0xFFFFFFFF asks for the number of dropped files instead of a path.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    std::vector<std::u16string> refused;
    for (UINT i = 0; i < count; ++i) {
        char16_t path[kPathUnits] = {};
        DragQueryFileW(drop, i, path, kPathUnits);
        SetWaitCursor(true);
        // A file with another extension is refused by name alone, without being opened, and the
        // remaining files are still tried.
        std::u16string why = HasFileExtension(path, u".cnt")
                                 ? ImportFile(path)
                                 : FormatW(u"コンテナファイル(.cnt)ではありません：%s", path);
        SetWaitCursor(false);
        // Reasons are collected so that a drop of many files ends in one message instead of one
        // for each.
        if (!why.empty())
            refused.push_back(std::move(why));
    }
    // DragFinish frees the drop's memory, so it has to follow the last query; the message box
    // comes after it because it waits for the user.
    DragFinish(drop);
    ReportRefusedFiles(refused);
}

LRESULT CDlgMgrContainer::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    switch (id) {
    case IDOK:
    case IDCANCEL:
        m_result = true;
        SaveWindowRect(kPlacement);
        EndDialog(hwnd, 0);
        break;
    case kAddButton:
        AddFromFileDialog();
        break;
    case kDeleteButton:
        DeleteSelected();
        break;
    default:
        break;
    }
    return 0;
}

void CDlgMgrContainer::AddFromFileDialog()
{
    FileDialogRequest request;
    request.owner = m_hwnd;
    request.filterName = u"container (*.cnt)";
    request.filterPattern = u"*.cnt";
    request.defaultExtension = u"cnt";
    request.title = Text(1727);
    request.fileMustExist = true;
    std::u16string path;
    // Cancelling ends quietly, and so does a path of 260 units or more, which leaves 259 plus the
    // terminator as the limit.
    if (!ChooseFile(request, path) || path.empty() || path.size() >= kPathUnits)
        return;
    const std::u16string why = ImportFile(path.c_str());
    if (!why.empty())
        ReportRefusedFiles({why});
}

void CDlgMgrContainer::DeleteSelected()
{
    if (!m_list)
        return;
    const LRESULT selected = SendMessageW(m_list, LB_GETCURSEL, 0, 0);
    if (selected == LB_ERR)
        return;
    const std::u16string key = ListItemText(m_list, static_cast<int>(selected));
    // The key is checked before asking, so the user is not asked about a model that is no longer
    // in the list.
    if (!m_models.Find(key.c_str()))
        return;
    CAppBase* app = CAppBase::Get();
    // Deleting needs an explicit OK; without an application object there is no way to ask, and
    // nothing is deleted.
    if (!app || app->ConfirmBox(Text(1722).c_str(), Text(1728).c_str(), key.c_str()) != IDOK)
        return;
    // A failure goes to the log and not to the user. The rows are rebuilt either way and show what
    // the list holds.
    if (m_models.Delete(key.c_str()) != S_OK)
        BootLog().PrintW(u"container %s: the store could not be opened to delete it", key.c_str());
    RefreshList();
}

std::u16string CDlgMgrContainer::ImportFile(const char16_t* path)
{
    if (!path)
        return {};
    // Starting at None means that an import which reports no problem counts as a success.
    ContainerFileProblem problem = ContainerFileProblem::None;
    ImportContainerFile(m_models, path, &problem);
    // The rows are rebuilt after each file, whether it was taken or not, so a drop of several
    // files does this once per file.
    RefreshList();
    switch (problem) {
    case ContainerFileProblem::None:
        return {};
    case ContainerFileProblem::Unreadable:
        return FormatW(u"ファイルを読み込めません：%s", path);
    case ContainerFileProblem::NotAModel:
        return FormatW(u"コンテナモデルのファイルではありません：%s", path);
    case ContainerFileProblem::NotStored:
        // This case leaves the switch for the message below, which also serves as the answer for a
        // value not listed above.
        break;
    }
    return FormatW(u"コンテナモデルを保存できませんでした：%s", path);
}

void CDlgMgrContainer::ReportRefusedFiles(const std::vector<std::u16string>& lines)
{
    if (lines.empty())
        return;
    std::u16string text = u"追加できなかったファイルがあります。";
    for (const std::u16string& line : lines)
        text += u"\n" + line;
    ShowMessageBox(m_hwnd, text, Text(1722), MB_OK);
}

void CDlgMgrContainer::RefreshList()
{
    if (!m_list)
        return;
    // The height follows the window's dpi each time the list is rebuilt: at 120 dpi 44 * 120 / 96
    // gives 55.
    const int height = 44 * WindowDpi(m_hwnd) / 96;
    SendMessageW(m_list, LB_SETITEMHEIGHT, 0, height);
    // Clearing the rows also drops the selection, so after an import or a deletion a row must be
    // chosen again before the next delete.
    SendMessageW(m_list, LB_RESETCONTENT, 0, 0);
    int index = 0;
    for (CContainer* model = m_models.GetFirst(); model; model = model->NextModel(), ++index) {
        const std::u16string key = model->GetKey();
        // The list sorts, so the row's position is taken from the return value; the stored number
        // is the model's place in the model list.
        const LRESULT at = SendMessageW(m_list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(key.c_str()));
        if (at != LB_ERR)
            SendMessageW(m_list, LB_SETITEMDATA, static_cast<WPARAM>(at), index);
    }
}

void OpenContainerManager(HINSTANCE instance, HWND owner)
{
    CAppBase* app = CAppBase::Get();
    // If the application's container object is not a CContainerList the cast gives null and no
    // dialog opens.
    auto* list = app ? dynamic_cast<CContainerList*>(&app->Containers()) : nullptr;
    if (!list)
        return;
    CDlgMgrContainer dialog(instance, *list);
    dialog.Run(owner);
}
