// CMainWin: the frame's messages, opening, saving and closing layouts, the
// status text and the docked rulers. The staged start-up is in
// main_win_startup.cpp, the command table in main_win_commands.cpp.
//
// Index
//   [SECTION] Construction and creation
//   [SECTION] Window procedure
//   [SECTION] Layouts
//   [SECTION] Tools, palettes, status
#include "shell/main_win.h"
#include "layout/document/core/app_documents.h"
#include "shell/update_check.h"

#include <algorithm>
#include <cmath>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/io/disk_file.h"
#include "core/io/file_paths.h"
#include "core/io/registry_settings.h"
#include "core/text/ui_text.h"
#include "layout/document/core/document.h"
#include "layout/document/file/document_script_trust.h"
#include "layout/document/file/layout_file.h"
#include "layout/parts/parts_catalog.h"
#include "platform/files/paths.h"
#include "platform/paint/window_paint.h"
#include "platform/system/clock.h"
#include "platform/windows/drop_files.h"
#include "platform/windows/file_dialog.h"
#include "platform/windows/menu.h"
#include "platform/windows/message_box.h"
#include "shell/dlg_transfer_wait.h"
#include "shell/document_window.h"
#include "shell/gdiplus_offscreen.h"
#include "shell/main_win_commands.h"
#include "shell/palettes.h"
#include "shell/window_ruler.h"
#include "shell/window_tab.h"
#include "shell/window_toolbox.h"

using namespace platform;

namespace {

constexpr const char16_t* kMainClassName = u"KZRQJ";
constexpr const char16_t* kCaption = u"KZRQJ";

SystemTime UtcNow()
{
    SystemTime now;
    GetUtcTime(now);
    return now;
}

constexpr const char16_t* kSaveFailed = u"レイアウトを保存できませんでした";
constexpr const char16_t* kLayoutDamaged = u"レイアウトファイルが壊れています";

// The folder part of a path, without its last separator ("" for a bare
// name).
std::u16string FolderOf(const std::u16string& path)
{
    const std::size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::u16string FormatNumber(int n)
{
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// Why the file could not be read, as far as the file system tells.
std::u16string DescribeUnreadable(const std::u16string& path)
{
    const std::u16string folder = FolderOf(path);
    if (!folder.empty() && !IsDirectory(folder))
        return u"フォルダーがありません: " + folder;
    if (!PathExists(path))
        return u"ファイルがありません";
    if (IsDirectory(path))
        return u"ファイルではなくフォルダーです";
    return u"ファイルを読めません (アクセス権を確認してください)";
}

bool IsEmptyFile(const std::u16string& path)
{
    CDiskFile file;
    return file.Open(path, CDiskFile::kModeBinary) == S_OK && file.GetSize() == 0;
}

// Why a save to this path failed, as far as the file system tells.
std::u16string DescribeUnwritable(const std::u16string& path)
{
    const std::u16string folder = FolderOf(path);
    if (!folder.empty() && !IsDirectory(folder))
        return u"保存先のフォルダーがありません: " + folder;
    if (!folder.empty() && !IsWritableFolder(folder))
        return u"保存先のフォルダーに書き込めません: " + folder;
    if (IsDirectory(path))
        return u"同じ名前のフォルダーがあります";
    return u"ファイルを書き込めませんでした (ディスクの空きやアクセス権を確認してください)";
}

} // namespace

// [SECTION] Construction and creation

CMainWin::CMainWin(HINSTANCE instance) : CWindow(instance), m_offscreen(std::make_unique<CGDIPlusOffScreen>())
{
}

CMainWin::~CMainWin()
{
    // Owned windows go first, in the order the frame made them known, then
    // the frame itself (the CWindow destructor). The parts palette drops
    // into the document window, so it goes before it.
    if (m_layerPalette)
        m_layerPalette->DetachDocument();
    m_layerPalette.reset();
    m_partsPalette.reset();
    m_docWin.reset();
    m_rulerH.reset();
    m_rulerV.reset();
    m_tabStrip.reset();
    m_toolBox.reset();
    if (m_hwnd && IsWindow(m_hwnd))
        SetMenu(m_hwnd, nullptr);
    if (m_menu)
        DestroyMenu(m_menu);
}

HWND CMainWin::CreateMainWindow()
{
    if (!RegisterClass(CS_HREDRAW | CS_VREDRAW, 0, 0, nullptr, LoadCursorW(nullptr, IDC_ARROW),
                       reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1)),
                       MAKEINTRESOURCEW(kMainMenuResource), kMainClassName, nullptr))
        return nullptr;
    SetPlacementNames(kAppSettingsSubKey, u"QJmainwin", 3);
    HWND hwnd = Create(WS_EX_ACCEPTFILES, kMainClassName, u"カゼミルQJ", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                       CW_USEDEFAULT, CW_USEDEFAULT, 1024, 768, nullptr, nullptr, false);
    if (!hwnd)
        return nullptr;
    RegisterMainMenu();
    m_menu = LoadMenuW(m_instance, MAKEINTRESOURCEW(kMainMenuResource));
    SetMenu(hwnd, m_menu);
    ApplyLanguageTexts();
    return hwnd;
}

int CMainWin::OnCreate(HWND hwnd, CREATESTRUCTW*, WPARAM)
{
    BootLog().PrintW(u"on create");
    // Later starts find this instance through its socket; the value tells
    // the update helper which window to close.
    RegWriteQword(kAppSettingsSubKey, u"LayoutPrimaryWindow",
                  static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(hwnd)));
    SetTimer(hwnd, kTimerStage1, 100, nullptr);
    return 1;
}

// [SECTION] Window procedure

LRESULT CMainWin::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
    case WM_DESTROY:
    case WM_SIZE:
    case WM_CLOSE:
    case WM_DISPLAYCHANGE:
    case WM_NCDESTROY:
    case WM_PAINT:
        return CWindow::WindowProc(hwnd, msg, wParam, lParam);
    case WM_ACTIVATEAPP:
        // The input devices follow the application's activation.
        CAppBase::Get()->InputDevices().SetAcquire(wParam != 0);
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_KEYDOWN:
        MapShortcutKey(static_cast<int>(wParam));
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_COMMAND:
        return OnCommand(hwnd, LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
    case WM_SYSCOMMAND:
        // Alt and F10 never open the menu by keyboard.
        if ((wParam & 0xFFF0) == SC_KEYMENU && lParam < 0x10000)
            return 0;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_TIMER:
        switch (wParam) {
        case kTimerCloudPing:
            CAppBase::Get()->CloudPing();
            break;
        case kTimerStage1:
            KillTimer(hwnd, kTimerStage1);
            InitAppBase();
            break;
        case kTimerStage2:
            KillTimer(hwnd, kTimerStage2);
            InitData();
            break;
        case kTimerUpdateDownload:
            PollUpdateDownload();
            break;
        case kTimerInstallWait:
            PollPackageInstallWait();
            break;
        case kTimerStatusText:
            KillTimer(hwnd, kTimerStatusText);
            m_statusText.clear();
            InvalidateRect(hwnd, nullptr, TRUE);
            break;
        default:
            break;
        }
        return 0;
    case WM_RBUTTONDOWN:
        return 0;
    case WM_DROPFILES:
        OnDropFiles(wParam);
        return 0;
    case kMsgTabSelected:
        OnTabSelected(static_cast<int>(wParam));
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case kMsgTabClosed:
        return OnTabClosed(static_cast<int>(wParam));
    case kMsgConfirmCloseTab: {
        CAppDocument* doc = FindDocument(*CAppBase::Get(), static_cast<int>(wParam));
        if (!doc)
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        return AsKZRDocument(doc)->ConfirmClose();
    }
    case kMsgInstallStep:
        RunPackageInstallStep();
        return 0;
    case kMsgLoadParts:
        LoadParts();
        return 0;
    case kMsgStartUpComplete:
        CompleteStartUp();
        return 0;
    case kMsgOfferRecoveryCopies:
        OfferRecoveryCopies();
        return 0;
    case kMsgCloudLoginDone:
        FinishCloudLogin();
        return 0;
    case kMsgServerListDone:
        FinishServerListWait();
        return 0;
    case kMsgUpdateInfoDone:
        FinishUpdateInfoWait();
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

void CMainWin::OnIdle()
{
    if (PrepareFrame())
        m_docWin->FrameWhenDue();
}

bool CMainWin::PrepareFrame()
{
    // The document window's frames show the current layout.
    SyncLayerPalette();
    if (!m_docWin)
        return false;
    m_docWin->SetDocument(GetCurrentDocument(*CAppBase::Get()));
    return true;
}

void CMainWin::DrawBehindBox()
{
    if (!m_hwnd || !IsWindowVisible(m_hwnd))
        return;
    LayoutChildren();
    // The docked windows and the document window take their places first:
    // a frame drawn before its window heard of its size draws the old size.
    ProcessWindowSystemEvents();
    RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    if (!HasFrameToRun())
        return;
    // The panels of a layout just opened place themselves in their first
    // frame and show in the next. Both are drawn now, whatever the frame
    // pacing says: the box is about to hold the loop.
    for (int frame = 0; frame < 2 && PrepareFrame(); ++frame) {
        m_docWin->Frame();
        ProcessWindowSystemEvents();
    }
}

bool CMainWin::HasFrameToRun() const
{
    return m_docWin && m_docWin->IsReady();
}

double CMainWin::SecondsToNextFrame() const
{
    return m_docWin ? m_docWin->SecondsToNextFrame() : -1.0;
}

LRESULT CMainWin::OnClose(HWND hwnd)
{
    CAppBase* app = CAppBase::Get();
    // A run on its way out (a script that held the program was interrupted
    // for this very close) ends first, as Esc ends it: a question comes
    // over the plan, and Cancel leaves the user there.
    const bool leftRun = m_docWin && m_docWin->IsViewerBeingLeft();
    if (leftRun)
        ToggleViewer(false);
    bool modified = false;
    for (CAppDocument* d = app->GetDocumentList(); d; d = static_cast<CAppDocument*>(d->GetNext()))
        if (AsKZRDocument(d)->Undo().IsModified())
            modified = true;
    if (modified && leftRun && !m_ending)
        DrawBehindBox();
    // While the desktop ends the program the recovery copies are written
    // already and nobody is there to answer.
    if (modified && !m_ending && MessageBoxW(hwnd, UiTextW[1787].c_str(), kCaption, MB_OKCANCEL) != IDOK)
        return 0;
    // The user let the changes go; at the desktop's end the copies were
    // just written again and stay.
    if (!m_ending)
        while (!m_recovered.empty())
            ForgetRecoveryCopy(m_recovered.begin()->first);
    if (m_layerPalette)
        m_layerPalette->DetachDocument();
    if (m_docWin)
        m_docWin->CloseAllViews();
    app->DeleteAllDocuments();
    DestroyWindow(hwnd);
    return 0;
}

LRESULT CMainWin::OnDestroy(HWND hwnd)
{
    KillTimer(hwnd, kTimerCloudPing);
    // The document window lets its device go while its GL window is still
    // there: the toolkit deletes the frame's widgets, that window with
    // them, once it next takes its events, which a message posted before
    // the close (the run's exit) lets it do before the loop ends.
    if (m_docWin)
        m_docWin->Destroy();
    // The documents go with the application object: the layer palette lets
    // go of the one it shows first.
    if (m_layerPalette)
        m_layerPalette->DetachDocument();
    if (m_partsPalette) {
        m_partsPalette->Clear();
        if (CWindowTree* tree = m_partsPalette->GetTreeWindow())
            tree->ReleaseImages();
    }
    if (m_layerPalette && m_layerPalette->GetTreeWindow())
        m_layerPalette->GetTreeWindow()->ReleaseImages();
    RegWriteQword(kAppSettingsSubKey, u"LayoutPrimaryWindow", 0);
    SavePlacement();
    CAppBase::Get()->Exit();
    PostQuitMessage(0);
    return 0;
}

LRESULT CMainWin::OnDisplayChange(HWND hwnd, int, int, int)
{
    InvalidateRect(hwnd, nullptr, FALSE);
    return 0;
}

LRESULT CMainWin::OnPaint(HWND hwnd)
{
    // Until the tab strip exists, its message line is drawn on the frame.
    if (m_tabStrip)
        return 0;
    WindowPaint paint(hwnd);
    if (Graphics* g = m_offscreen->Begin(&paint, true)) {
        const float width = static_cast<float>(m_offscreen->GetWidth()) * m_offscreen->GetInverseScale();
        const float height = static_cast<float>(m_offscreen->GetHeight()) * m_offscreen->GetInverseScale();
        g->Clear(0xFFF0F0F0);
        if (!m_statusText.empty()) {
            g->FillRectangle(0xFF2F3A4A, 0.0f, height - 26.0f, width, 26.0f);
            g->DrawString(m_statusText, u"メイリオ", 14.0f, 0xFFFFFFFF, 24.0f, height - 23.0f, false);
        }
        m_offscreen->End();
    }
    return 0;
}

LRESULT CMainWin::OnSize(HWND hwnd, WPARAM sizeType, int, int)
{
    if (sizeType != SIZE_MINIMIZED)
        LayoutChildren();
    InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
}

CMainWin::DockedRects CMainWin::ComputeDockedRects()
{
    DockedRects rects;
    RECT client;
    GetClientRect(&client);
    // The tool box docks at the top-left; its band is cut off the left.
    if (m_toolBox)
        client.left = std::min(client.right, client.left + m_toolBox->GetWidth());
    // The tab strip along the top of the rest.
    rects.tab = client;
    if (m_tabStrip)
        client.top = std::min(client.bottom, client.top + m_tabStrip->GetHeight());
    const int thickness = m_rulerH && m_rulerV ? ScaleToPixels(static_cast<float>(CWindowRuler::kThickness)) : 0;
    rects.rulerH = RECT{client.left, client.top, client.right, client.top + thickness};
    const RECT rest{client.left, rects.rulerH.bottom, client.right, client.bottom};
    rects.rulerV = RECT{rest.left, rest.top, rest.left + thickness, rest.bottom};
    // Below the rulers; without the tab strip the frame's status line keeps
    // the bottom band.
    const int status = m_tabStrip ? 0 : ScaleToPixels(26.0f);
    rects.document = RECT{rects.rulerV.right, rest.top, rest.right, std::max(rest.top + 1, rest.bottom - status)};
    return rects;
}

void CMainWin::LayoutChildren()
{
    if (!m_rulerH || !m_rulerV)
        return;
    // While the viewer runs the document window covers the whole client
    // area.
    if (m_docWin && m_docWin->IsViewerMode()) {
        RECT client;
        GetClientRect(&client);
        m_docWin->Place(client);
        return;
    }
    if (m_toolBox)
        m_toolBox->Reposition();
    // The tab strip takes its height from its place: it is placed first.
    if (m_tabStrip)
        m_tabStrip->Place(ComputeDockedRects().tab);
    const DockedRects rects = ComputeDockedRects();
    m_rulerH->Place(rects.rulerH);
    m_rulerV->Place(rects.rulerV);
    if (m_docWin)
        m_docWin->Place(rects.document);
}

// [SECTION] Layouts

HRESULT CMainWin::OpenLayout(const std::u16string& path)
{
    CAppBase* app = CAppBase::Get();
    if (app->IsLayoutOpen(path))
        return S_OK;
    CKZRDocument* doc = LoadLayoutIntoView(path);
    if (!doc)
        return E_FAIL;
    app->GetHistory().Add(doc->GetTitle(), path, true, UtcNow());
    BootLog().PrintW(u"layout opened %s", path.c_str());
    return S_OK;
}

CKZRDocument* CMainWin::LoadLayoutIntoView(const std::u16string& path)
{
    CAppBase* app = CAppBase::Get();
    CKZRDocument* doc = AddDocument(*app);
    if (!doc)
        return nullptr;
    doc->ResetForLoad();
    SetStatusText(u"レイアウトをロードします", 2.0f);
    const int result = OpenLayoutFile(*doc, path);
    // Results below 0 are failures with their message (the older format's
    // reader not being built is one of them).
    if (result < 0) {
        const char16_t* text = LayoutOpenResultMessage(result);
        std::u16string headline = text ? text : u"レイアウトファイルではありません";
        std::u16string reason;
        if (result == kLayoutOpenCannotOpen) {
            reason = DescribeUnreadable(path);
        } else if (result == kLayoutOpenNotLayout && doc->FileState().damaged) {
            // The file is a layout that breaks off or holds a damaged chunk.
            headline = kLayoutDamaged;
            reason = u"ファイルが途中で切れているか、内容が壊れています";
        } else if (result == kLayoutOpenNotLayout && IsEmptyFile(path)) {
            reason = u"ファイルが空です";
        }
        BootLog().PrintW(u"open layout failed [%d] %s", result, path.c_str());
        const int number = doc->GetDocumentNumber();
        ReleaseDocumentWindows(number);
        app->DeleteDocument(number);
        // Nobody saw the document: its number names the next new layout.
        CKZRDocument::ReturnDocumentNumber(number);
        ShowFailure(headline, path, reason);
        return nullptr;
    }
    // A view of the layout at its saved place, and its tab.
    int viewId = 0;
    if (m_docWin && m_docWin->CreateView(viewId, doc, 1.0) != S_OK) {
        const int number = doc->GetDocumentNumber();
        app->DeleteDocument(number);
        CKZRDocument::ReturnDocumentNumber(number);
        return nullptr;
    }
    app->SelectDocument(doc->GetDocumentNumber());
    AddViewTab(viewId);
    UpdateTabTitle();
    UpdateRulers();
    if (m_toolBox)
        m_toolBox->Select(500);
    return doc;
}

CKZRDocument* CMainWin::NewLayout()
{
    CAppBase* app = CAppBase::Get();
    if (PartsCatalog().GetPartsLibrary().GetCount() == 0) {
        BootLog().PrintW(u"new layout: no parts installed");
        ShowFailure(u"部品がインストールされていないため、新しいレイアウトを作成できません。", u"",
                    u"部品パッケージをインストールしてから、もう一度お試しください。");
        return nullptr;
    }
    CKZRDocument* doc = NewDocument(*app);
    if (!doc)
        return nullptr;
    int viewId = 0;
    if (m_docWin && m_docWin->CreateView(viewId, doc, 1.0) != S_OK) {
        app->DeleteDocument(doc->GetDocumentNumber());
        return nullptr;
    }
    app->SelectDocument(doc->GetDocumentNumber());
    AddViewTab(viewId);
    UpdateTabTitle();
    if (m_toolBox)
        m_toolBox->Select(500);
    return doc;
}

HRESULT CMainWin::SaveLayoutAs()
{
    CAppBase* app = CAppBase::Get();
    CKZRDocument* doc = GetCurrentDocument(*app);
    if (!doc)
        return E_FAIL;
    std::u16string proposed;
    if (!doc->GetLayoutPath().empty()) {
        proposed = ChangeFileExtension(std::u16string(doc->GetLayoutPath()).c_str(), u"kzrqj");
    } else {
        proposed = doc->GetTitle();
        ReplaceFileNameChars(proposed);
        proposed += u".kzrqj";
    }
    FileDialogRequest request;
    request.owner = m_hwnd;
    request.filterName = u"Layout File (*.kzrqj)";
    request.filterPattern = u"*.kzrqj";
    request.title = UiTextW[1798];
    request.initialFolder = DialogStartFolder();
    request.initialFileName = proposed;
    request.defaultExtension = u"kzrqj";
    request.save = true;
    request.confirmOverwrite = true;
    std::u16string path;
    if (!ChooseFile(request, path))
        return E_FAIL;
    app->SetLastFolder(path);
    return SaveDocumentTo(*doc, path);
}

HRESULT CMainWin::SaveDocumentTo(CKZRDocument& document, const std::u16string& path)
{
    // A failed save keeps the old file and the document as they were; the
    // user is told why, unlike a silent success.
    // The scripts' states go with the bytes written: a save trusts nothing
    // the user refused or was never asked about.
    if (SaveLayoutFileCarryingTrust(document, path) != S_OK) {
        BootLog().PrintW(u"save layout failed %s", path.c_str());
        ShowFailure(kSaveFailed, path, DescribeUnwritable(path));
        return E_FAIL;
    }
    ForgetRecoveryCopy(document.GetDocumentNumber());
    SetTabTitleFromFile();
    CAppBase::Get()->GetHistory().Add(document.GetTitle(), path, false, UtcNow());
    return S_OK;
}

void CMainWin::ShowFailure(const std::u16string& headline, const std::u16string& path, const std::u16string& reason)
{
    SetStatusText(headline.c_str(), 2.0f);
    std::u16string text = path.empty() ? headline : headline + u"\n\n" + path;
    if (!reason.empty())
        text += u"\n" + reason;
    MessageBoxW(m_hwnd, text.c_str(), kCaption, MB_OK);
}

std::u16string CMainWin::DialogStartFolder() const
{
    // The last folder used while it still exists; else Documents, and the
    // home folder when a fresh account has no Documents yet. Never the
    // folder the program happened to be started from.
    const std::u16string& last = CAppBase::Get()->GetLastFolder();
    if (!last.empty() && IsDirectory(last))
        return last;
    const std::u16string documents = DocumentsFolder();
    if (IsDirectory(documents))
        return documents;
    return FolderOf(documents);
}

HRESULT CMainWin::SaveLayout()
{
    CAppBase* app = CAppBase::Get();
    CKZRDocument* doc = GetCurrentDocument(*app);
    if (!doc)
        return E_FAIL;
    if (doc->GetSaveCount() == 0 || doc->GetLayoutPath().empty())
        return SaveLayoutAs();
    const std::u16string path(doc->GetLayoutPath());
    return SaveDocumentTo(*doc, path);
}

HRESULT CMainWin::CloseLayout(int documentId)
{
    CAppBase* app = CAppBase::Get();
    if (!FindDocument(*app, documentId))
        return E_FAIL;
    ReleaseDocumentWindows(documentId);
    if (!m_docWin || m_docWin->GetViewCount() == 0) {
        if (m_rulerH)
            m_rulerH->Reset();
        if (m_rulerV)
            m_rulerV->Reset();
        if (m_tabStrip)
            m_tabStrip->ClearStatus();
        m_statusText.clear();
        InvalidateRect(m_hwnd, nullptr, TRUE);
    }
    // The strip hands the selection on to a tab of another layout, which
    // becomes the current document.
    if (m_tabStrip)
        m_tabStrip->RemoveDocumentTabs(documentId);
    // Closed after the question about its changes: the copy it was opened
    // from has served.
    ForgetRecoveryCopy(documentId);
    app->DeleteDocument(documentId);
    SyncLayerPalette();
    UpdateTabTitle();
    return S_OK;
}

HRESULT CMainWin::CloseAllLayouts()
{
    CAppBase* app = CAppBase::Get();
    if (!app->GetDocumentList())
        return S_OK;
    if (MessageBoxW(m_hwnd, UiTextW[1797].c_str(), kCaption, MB_YESNO) != IDYES)
        return E_FAIL;
    // The general question does not say that changes would be lost: each
    // layout with unsaved changes is asked about as closing its tab does.
    for (CAppDocument* d = app->GetDocumentList(); d; d = static_cast<CAppDocument*>(d->GetNext()))
        if (!ConfirmCloseDocument(*AsKZRDocument(d)))
            return E_FAIL;
    while (CAppDocument* d = app->GetDocumentList()) {
        if (CloseLayout(d->GetDocumentNumber()) != S_OK)
            return E_FAIL;
    }
    return S_OK;
}

bool CMainWin::ConfirmCloseDocument(CKZRDocument& document)
{
    return document.ConfirmClose() == IDOK;
}

std::u16string CMainWin::RecoveryCopyPath(const CKZRDocument& document)
{
    const std::u16string path(document.GetLayoutPath());
    std::u16string name = path.empty() ? document.GetTitle() : GetFileBaseName(path.c_str());
    ReplaceFileNameChars(name);
    if (name.empty())
        name = u"layout";
    std::u16string folder = FolderOf(path);
    if (path.empty() || folder.empty() || !IsWritableFolder(folder)) {
        char16_t appData[kMaxPathChars] = {};
        GetAppDataFolder(appData);
        folder = std::u16string(appData) + u"/oteran/kzrqj/recovery";
    }
    // A copy an earlier end left (perhaps not looked at yet) is never
    // replaced: the new one takes the next free number.
    std::u16string copy = folder + u"/" + name + u".recovery.kzrqj";
    for (int n = 2; PathExists(copy) && n < 1000; ++n)
        copy = folder + u"/" + name + u"-" + FormatNumber(n) + u".recovery.kzrqj";
    return copy;
}

std::vector<std::u16string> CMainWin::EndWithoutAsking()
{
    if (m_ending)
        return {};
    m_ending = true;
    BootLog().PrintW(u"end requested by the desktop");
    std::vector<std::u16string> written = SaveRecoveryCopies();
    // No dialog may hold the program open; the frame then closes without a
    // question.
    RefuseDialogs();
    if (m_hwnd)
        PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
    return written;
}

std::vector<std::u16string> CMainWin::SaveRecoveryCopies()
{
    std::vector<std::u16string> written;
    if (m_recoveryCopiesTaken.exchange(true))
        return written;
    CAppBase* app = CAppBase::Get();
    std::vector<RecoveryCopy> listed = ReadRecoveryCopies();
    for (CAppDocument* d = app->GetDocumentList(); d; d = static_cast<CAppDocument*>(d->GetNext())) {
        CKZRDocument& document = *AsKZRDocument(d);
        if (!document.Undo().IsModified())
            continue;
        // A layout opened from a copy goes back to that copy: it holds the
        // copy's changes and those made since, so the copy is replaced
        // instead of a second one being added.
        const RecoveryCopy* from = FindRecoveredCopy(document.GetDocumentNumber());
        const RecoveryCopy entry{from ? from->copy : RecoveryCopyPath(document),
                                 std::u16string(document.GetLayoutPath())};
        MakeDirectories(FolderOf(entry.copy));
        // The copy is written through the layout's own writer (a copy it
        // replaces goes in the same step); the document goes with the
        // program as it is. The copy carries the states of the layout's
        // scripts: the user's own run unasked when it is opened, refused
        // ones stay refused.
        if (SaveLayoutCopyCarryingTrust(document, entry.copy) == S_OK) {
            BootLog().PrintW(u"recovery copy written %s", entry.copy.c_str());
            written.push_back(entry.copy);
            AddRecoveryCopy(listed, entry);
        } else {
            BootLog().PrintW(u"recovery copy not written %s", entry.copy.c_str());
        }
    }
    if (!written.empty())
        WriteRecoveryCopies(listed);
    return written;
}

void CMainWin::OfferRecoveryCopies()
{
    std::vector<RecoveryCopy> listed = ReadRecoveryCopies();
    // A copy whose file went meanwhile is no longer offered.
    const std::size_t before = listed.size();
    std::erase_if(listed, [](const RecoveryCopy& c) { return !IsRegularFile(c.copy); });
    if (listed.size() != before)
        WriteRecoveryCopies(listed);
    if (listed.empty())
        return;
    for (const RecoveryCopy& c : listed)
        BootLog().PrintW(u"recovery copy offered: %s", c.copy.c_str());
    SetStatusText(u"前回の終了時に保存されていなかったレイアウトの復元用コピーがあります", 10.0f);
    DrawBehindBox();
    CDlgRecovery box(
        m_instance, [this](const RecoveryCopy& c) { return OpenRecoveryCopy(c); },
        [this](const RecoveryCopy& c) { return RemoveRecoveryCopy(c); });
    box.Run(m_hwnd, std::move(listed));
}

bool CMainWin::OpenRecoveryCopy(const RecoveryCopy& copy)
{
    CAppBase* app = CAppBase::Get();
    // Two tabs of one file would save over each other.
    if (!copy.original.empty() && app->IsLayoutOpen(copy.original)) {
        ShowFailure(u"このレイアウトはすでに開かれています。", copy.original,
                    u"保存するか閉じてから、復元用のコピーを開いてください。");
        return false;
    }
    CKZRDocument* doc = LoadLayoutIntoView(copy.copy);
    if (!doc)
        return false;
    // The layout the copy belongs to, with the changes it was not saved
    // with: saving writes the layout's own file (or asks where, for one
    // never saved).
    doc->SetFilePath(copy.original);
    doc->SetBaseName(copy.original.empty() ? doc->GetTitle() : GetFileBaseName(copy.original.c_str()));
    doc->Undo().MarkModified();
    doc->OnUndoStateChanged();
    m_recovered[doc->GetDocumentNumber()] = copy;
    UpdateTabTitle();
    BootLog().PrintW(u"recovery copy opened %s", copy.copy.c_str());
    return true;
}

bool CMainWin::RemoveRecoveryCopy(const RecoveryCopy& copy)
{
    const std::u16string question = u"復元用のコピーを削除します。保存されていなかった変更は失われます。\n\n" +
                                    DescribeRecoveryCopy(copy);
    if (MessageBoxW(m_hwnd, question.c_str(), kCaption, MB_OKCANCEL) != IDOK)
        return false;
    if (IsRegularFile(copy.copy) && !RemoveFile(copy.copy)) {
        ShowFailure(u"復元用のコピーを削除できませんでした。", copy.copy, u"");
        return false;
    }
    std::vector<RecoveryCopy> listed = ReadRecoveryCopies();
    if (DropRecoveryCopy(listed, copy.copy))
        WriteRecoveryCopies(listed);
    BootLog().PrintW(u"recovery copy removed %s", copy.copy.c_str());
    return true;
}

const RecoveryCopy* CMainWin::FindRecoveredCopy(int documentId) const
{
    const auto found = m_recovered.find(documentId);
    return found == m_recovered.end() ? nullptr : &found->second;
}

void CMainWin::ForgetRecoveryCopy(int documentId)
{
    const auto found = m_recovered.find(documentId);
    if (found == m_recovered.end())
        return;
    const std::u16string copy = found->second.copy;
    m_recovered.erase(found);
    if (IsRegularFile(copy) && !RemoveFile(copy))
        BootLog().PrintW(u"recovery copy could not be removed %s", copy.c_str());
    std::vector<RecoveryCopy> listed = ReadRecoveryCopies();
    if (DropRecoveryCopy(listed, copy))
        WriteRecoveryCopies(listed);
    BootLog().PrintW(u"recovery copy done with %s", copy.c_str());
}

void CMainWin::OnDropFiles(WPARAM wParam)
{
    auto drop = reinterpret_cast<HDROP>(wParam);
    SetForegroundWindow(m_hwnd);
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        char16_t name[kMaxPathChars] = {};
        DragQueryFileW(drop, i, name, kMaxPathChars);
        if (!HasFileExtension(name, u".kzrqj") || CAppBase::Get()->IsLayoutOpen(name))
            continue;
        SetWaitCursor(true);
        OpenLayout(name);
        SetWaitCursor(false);
    }
    DragFinish(drop);
    SetFocus(m_hwnd);
}

void CMainWin::QueueHandOver(const std::u16string& path)
{
    m_handOvers.push_back(path);
    BootLog().PrintW(u"hand-over queued %s", path.c_str());
    // Opened at once when the tools are enabled; otherwise when start-up
    // enables them.
    if (m_toolsEnabled && m_startUpComplete)
        PostMessageW(m_hwnd, WM_COMMAND, 32892, 0);
}

// [SECTION] Tools, palettes, status

void CMainWin::EnableDockedWindows()
{
    m_toolsEnabled = true;
    if (m_toolBox)
        m_toolBox->SetEnabled(true);
    if (m_tabStrip)
        EnableWindow(m_tabStrip->GetHandle(), TRUE);
    for (CWindowRuler* ruler : {m_rulerH.get(), m_rulerV.get()})
        if (ruler)
            EnableWindow(ruler->GetHandle(), TRUE);
    if (m_layerPalette && m_layerPalette->GetTreeWindow())
        m_layerPalette->GetTreeWindow()->SetEnabled(true);
    if (m_partsPalette && m_partsPalette->GetTreeWindow())
        m_partsPalette->GetTreeWindow()->SetEnabled(true);
}

void CMainWin::EnableToolWindows(bool enable)
{
    if (!enable && m_hwnd && !IsWindowEnabled(m_hwnd))
        return;
    m_toolsEnabled = enable;
    if (m_toolBox)
        m_toolBox->SetEnabled(enable);
    if (m_layerPalette && m_layerPalette->GetTreeWindow())
        m_layerPalette->GetTreeWindow()->SetEnabled(enable);
    if (m_partsPalette && m_partsPalette->GetTreeWindow())
        m_partsPalette->GetTreeWindow()->SetEnabled(enable);
    if (enable && !m_handOvers.empty() && m_startUpComplete)
        PostMessageW(m_hwnd, WM_COMMAND, 32892, 0);
}

void CMainWin::SyncLayerPalette()
{
    CKZRDocument* current = GetCurrentDocument(*CAppBase::Get());
    if (m_layerPalette && current && m_layerPalette->GetDocument() != current)
        m_layerPalette->SetDocument(current);
}

void CMainWin::ReleaseDocumentWindows(int documentId)
{
    CKZRDocument* shown = m_layerPalette ? m_layerPalette->GetDocument() : nullptr;
    if (shown && shown->GetDocumentNumber() == documentId)
        m_layerPalette->DetachDocument();
    // The document is about to go: so are its views.
    if (m_docWin)
        m_docWin->CloseViewsOfDocument(documentId);
}

void CMainWin::ToggleViewer(bool testRun)
{
    if (!m_docWin || !m_docWin->GetDocument())
        return;
    if (m_docWin->IsViewerMode()) {
        m_docWin->SetViewerMode(false);
        if (m_tabStrip)
            m_tabStrip->ShowNormal();
        if (m_rulerH)
            m_rulerH->ShowNormal();
        if (m_rulerV)
            m_rulerV->ShowNormal();
        if (m_toolBox)
            m_toolBox->ShowNormal();
        SetEditMode(m_editMode);
        LayoutChildren();
        return;
    }
    // The question about scripts from elsewhere comes before anything of
    // the run is made: cancelled, nothing starts.
    if (!ScriptsLetRunStart(*m_docWin->GetDocument()))
        return;
    BootLog().PrintW(u"KICK DRIVE [%d]", testRun ? 1 : 0);
    ShowPalettes(false);
    m_docWin->SetViewerMode(true, testRun);
    if (!m_docWin->IsViewerMode())
        return;
    if (m_rulerH)
        m_rulerH->Hide();
    if (m_rulerV)
        m_rulerV->Hide();
    if (m_tabStrip)
        m_tabStrip->Hide();
    if (m_toolBox)
        m_toolBox->Hide();
    LayoutChildren();
}

void CMainWin::ShowPalettes(bool show)
{
    for (CWindowFloat* palette :
         {static_cast<CWindowFloat*>(m_layerPalette.get()), static_cast<CWindowFloat*>(m_partsPalette.get())})
        if (palette)
            palette->Show(show ? SW_SHOWNA : SW_HIDE);
    if (show)
        RaisePalettes();
}

void CMainWin::RaisePalettes()
{
    // Without a window manager keeping tool windows on top, a palette shown
    // before the main window would otherwise stay hidden behind it.
    for (CWindowFloat* palette :
         {static_cast<CWindowFloat*>(m_layerPalette.get()), static_cast<CWindowFloat*>(m_partsPalette.get())})
        if (palette && palette->GetHandle() && IsWindowVisible(palette->GetHandle()))
            SetWindowPos(palette->GetHandle(), HWND_TOP(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CMainWin::AutoShowPalettes(bool show)
{
    CAppBase* app = CAppBase::Get();
    if (!app || !app->Settings().dragPalletOff)
        return;
    if (m_hwnd)
        SetForegroundWindow(m_hwnd);
    ShowPalettes(show && !m_palettesHiddenByUser);
}

void CMainWin::AutoShowPalettesForDrag(bool show)
{
    CAppBase* app = CAppBase::Get();
    if (!app || !app->Settings().dragPalletOff)
        return;
    app->SetPalettesHiddenForDrag(!show);
    AutoShowPalettes(show);
}

void CMainWin::OnTabSelected(int viewId)
{
    CAppBase* app = CAppBase::Get();
    if (m_docWin) {
        m_docWin->SelectView(viewId);
        if (CKZRDocument* doc = m_docWin->GetViewDocument(viewId)) {
            app->SelectDocument(doc->GetDocumentNumber());
            SyncLayerPalette();
            UpdateRulers();
            // The caption names the layout of the tab now shown.
            UpdateTabTitle();
        }
    }
    if (m_hwnd)
        InvalidateRect(m_hwnd, nullptr, FALSE);
}

LRESULT CMainWin::OnTabClosed(int viewId)
{
    CKZRDocument* doc = m_docWin ? m_docWin->GetViewDocument(viewId) : nullptr;
    if (!doc)
        return 0;
    const int documentId = doc->GetDocumentNumber();
    if (m_docWin->CountViewsOfDocument(documentId) == 1)
        return CloseLayout(documentId) == S_OK ? 1 : 0;
    m_docWin->CloseView(viewId);
    return 1;
}

void CMainWin::SetEditMode(int mode)
{
    m_editMode = mode;
    // The main window comes forward first: palettes shown after it stay
    // above it even where no window manager keeps tool windows on top.
    if (m_hwnd)
        SetForegroundWindow(m_hwnd);
    // The palettes belong to the construction mode.
    ShowPalettes(mode == kConstructionMode && !m_palettesHiddenByUser);
}

void CMainWin::SetStatusText(const char16_t* text, float seconds)
{
    std::u16string t = text ? text : u"";
    if (t.size() > 259)
        t.resize(259);
    BootLog().PrintW(u"status: %s", t.c_str());
    if (m_tabStrip) {
        m_tabStrip->ShowMessage(t, seconds);
        return;
    }
    m_statusText = t;
    if (m_hwnd) {
        InvalidateRect(m_hwnd, nullptr, TRUE);
        if (!m_statusText.empty() && seconds > 0.0f)
            SetTimer(m_hwnd, kTimerStatusText, static_cast<UINT>(seconds * 1000.0f), nullptr);
    }
}

const std::u16string& CMainWin::GetStatusText() const
{
    return m_tabStrip ? m_tabStrip->GetMessage() : m_statusText;
}

namespace {

// What a tab shows for a layout: its file's base name, or its title while
// it has no file.
std::u16string TabTitleOf(const CKZRDocument& doc)
{
    return doc.GetLayoutPath().empty() ? doc.GetTitle() : GetFileBaseName(std::u16string(doc.GetLayoutPath()).c_str());
}

} // namespace

void CMainWin::UpdateTabTitle()
{
    // The frame's caption names the current layout too.
    CKZRDocument* doc = GetCurrentDocument(*CAppBase::Get());
    std::u16string title = UiTextW[3].empty() ? u"カゼミルQJ" : UiTextW[3];
    if (doc) {
        const std::u16string name = TabTitleOf(*doc);
        if (!name.empty())
            title = name + u" - " + title;
        if (m_tabStrip) {
            m_tabStrip->SetDocumentName(doc->GetDocumentNumber(), doc->GetTitle());
            m_tabStrip->SetTabTitle(doc->GetDocumentNumber(), TabTitleOf(*doc));
        }
    }
    if (m_hwnd)
        SetWindowTextW(m_hwnd, title.c_str());
}

void CMainWin::SetTabTitleFromFile()
{
    UpdateTabTitle();
}

void CMainWin::SetTabModified(int documentId, bool modified)
{
    if (m_tabStrip)
        m_tabStrip->SetModified(documentId, modified);
}

void CMainWin::SetTabUndoIcon(int documentId, bool on)
{
    if (m_tabStrip)
        m_tabStrip->SetUndoIcon(documentId, on);
}

void CMainWin::AddViewTab(int viewId)
{
    CKZRDocument* doc = m_docWin ? m_docWin->GetViewDocument(viewId) : nullptr;
    if (!m_tabStrip || !doc)
        return;
    double x = 0.0, z = 0.0, zoom = 1.0;
    m_docWin->GetViewState(viewId, x, z, zoom);
    m_tabStrip->AddTab(doc->GetDocumentNumber(), viewId, x, z, zoom, doc->GetTitle(), TabTitleOf(*doc));
    RaisePalettes();
}

void CMainWin::UpdateTabView()
{
    if (!m_tabStrip || !m_docWin || !m_docWin->GetDocument())
        return;
    m_tabStrip->SetViewState(m_docWin->GetDocument()->GetDocumentNumber(), m_docWin->GetOriginX(),
                             m_docWin->GetOriginZ(), m_docWin->GetZoom());
}

HRESULT CMainWin::DuplicateTab(int viewId)
{
    CKZRDocument* doc = m_docWin ? m_docWin->GetViewDocument(viewId) : nullptr;
    if (!doc)
        return E_FAIL;
    int newId = 0;
    const HRESULT hr = m_docWin->CreateView(newId, doc, 1.0);
    if (hr != S_OK)
        return hr;
    AddViewTab(newId);
    return S_OK;
}

void CMainWin::UpdateRulers()
{
    // The rulers follow the current view; without one they stay as they are.
    if (!m_docWin || !m_docWin->GetView() || !m_docWin->GetView()->GetDocument())
        return;
    const double zoom = m_docWin->GetZoom();
    if (m_rulerH) {
        m_rulerH->SetOrigin(m_docWin->GetOriginX());
        m_rulerH->SetScale(zoom);
    }
    if (m_rulerV) {
        m_rulerV->SetOrigin(m_docWin->GetOriginZ());
        m_rulerV->SetScale(zoom);
    }
}

LoadedViewPlacement PlaceLoadedView(double originX, double originZ, double zoom, double width, double height)
{
    // Files may hold a zoom of 0 (or a damaged value): such a zoom counts as
    // 0.1 like a negative one, instead of dividing by zero.
    if (!(zoom > 0.0) || !std::isfinite(zoom))
        zoom = 0.1;
    LoadedViewPlacement p;
    p.zoom = zoom;
    p.centreX = originX + width / zoom / 2.0;
    p.centreZ = originZ + height / zoom / 2.0;
    return p;
}

CKZRDocument* GetActiveDocument()
{
    return GetCurrentDocument(*CAppBase::Get());
}

CMainWin* GetMainWin(const CAppBase& app)
{
    return dynamic_cast<CMainWin*>(app.GetMainWindowService());
}
