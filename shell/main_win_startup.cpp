// The staged start-up of the main window: the window is shown first and
// empty; its timers and posted messages then start the application object,
// build the docked windows, check for an update, load the application data,
// install packages one step per message and load the parts lists. No stage
// waits for a server: the service list, the update information, the cloud
// login and the install pass's requests end on the transfer worker, which
// posts their end; meanwhile the window runs on, and after a moment a wait
// window offers to stop the request. The boot log lines show how far a
// start-up came; support reads them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "core/base/app_log.h"
#include "core/base/wformat.h"
#include "core/io/registry_settings.h"
#include "core/text/ui_text.h"
#include "platform/system/clock.h"
#include "platform/windows/window.h"
#include "shell/dlg_transfer_wait.h"
#include "shell/document_window.h"
#include "shell/main_win.h"
#include "shell/palettes.h"
#include "shell/update_check.h"
#include "shell/window_ruler.h"
#include "shell/window_tab.h"
#include "shell/window_toolbox.h"

using namespace platform;

namespace {

// Shown after the parts were loaded from what is stored, when the package
// server could not be asked about them.
constexpr const char16_t* kPackagesNotCheckedText =
    u"パッケージを確認できませんでした。保存されている部品を読み込みました。";

const char16_t* Text(int number)
{
    return number > 0 && number < static_cast<int>(UiTextW.size()) ? UiTextW[number].c_str() : u"";
}

void LogRect(const char16_t* format, HWND hwnd, HWND parent)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    POINT origin{r.left, r.top};
    ScreenToClient(parent, &origin);
    BootLog().PrintW(format, origin.x, origin.y, r.right - r.left, r.bottom - r.top);
}

} // namespace

void CMainWin::InitAppBase()
{
    SetTimer(m_hwnd, kTimerCloudPing, 720000, nullptr);
    BootLog().PrintW(u"init appbase");
    CAppBase* app = CAppBase::Get();
    m_stage1Built = false;
    // The service list's request ends on the transfer worker, which posts
    // its end: the windows are built meanwhile.
    const HWND hwnd = m_hwnd;
    app->Init(this, [hwnd] { PostMessageW(hwnd, kMsgServerListDone, 0, 0); });
    if (app->IsServerListPending()) {
        m_serverListWaitSince = std::max<std::uint32_t>(1, TimeMs());
        SetTimer(m_hwnd, kTimerInstallWait, 200, nullptr);
    }
    // The program runs on without the package, but shaders, pictures and
    // texts from it are missing: the user must know why.
    if (!app->IsResourceLoaded()) {
        const std::u16string text = FormatW(
            u"リソースパッケージ %s.res を読み込めませんでした。表示できないものがあります。\n\n%s",
            app->GetResourcePackageName().c_str(), app->GetResource()->GetLastMessage().c_str());
        MessageBoxW(m_hwnd, text.c_str(), u"KZRQJ", MB_OK);
    }
    BootLog().PrintW(u"Window DPI = %d", static_cast<int>(GetDpiForWindow(m_hwnd)));

    // The layer and parts palettes beside the frame.
    m_layerPalette = std::make_unique<CWinFloatLayer>(m_instance);
    m_layerPalette->Create(this, 320, 300);
    m_layerPalette->Show(SW_SHOWNA);
    BootLog().PrintW(u"init float_layer");
    m_partsPalette = std::make_unique<CWinFloatParts>(m_instance);
    m_partsPalette->Create(this, 320, 300);
    m_partsPalette->Show(SW_SHOWNA);
    BootLog().PrintW(u"init float_parts");

    // The tool box, docked at the top-left, filled once more by the
    // language texts.
    m_toolBox = std::make_unique<CWindowToolBox>(m_instance);
    if (m_toolBox->Create(this, u"kzrqjtool", 80.0f) == S_OK) {
        BuildToolBox();
        ApplyLanguageTexts();
        m_toolBox->Show(SW_SHOW);
        m_toolBox->SetEnabled(true);
        BootLog().PrintW(u"init toolbox");
        LogRect(u"toolbox %d,%d [%d x %d]", m_toolBox->GetHandle(), m_hwnd);
    } else {
        BootLog().PrintW(u"tool box not created");
        m_toolBox.reset();
    }

    // The tab strip above the rulers, with its four icons.
    m_tabStrip = std::make_unique<CWindowTab>(m_instance);
    if (m_tabStrip->Create(this, u"testtabs", 147, 148, 149, 150) == S_OK) {
        LayoutChildren();
        m_tabStrip->Show(SW_SHOW);
        BootLog().PrintW(u"init tab");
        LogRect(u"tab %d,%d [%d x %d]", m_tabStrip->GetHandle(), m_hwnd);
    } else {
        BootLog().PrintW(u"tab strip not created");
        m_tabStrip.reset();
    }

    // The rulers.
    m_rulerH = std::make_unique<CWindowRuler>(m_instance);
    m_rulerV = std::make_unique<CWindowRuler>(m_instance);
    if ((m_rulerH->Create(this, u"testrlH", false) == S_OK) && (m_rulerV->Create(this, u"testrlV", true) == S_OK)) {
        LayoutChildren();
        LogRect(u"r_H %d,%d [%d x %d]", m_rulerH->GetHandle(), m_hwnd);
        BootLog().PrintW(u"init ruler H");
        LogRect(u"r_V %d,%d [%d x %d]", m_rulerV->GetHandle(), m_hwnd);
        BootLog().PrintW(u"init ruler V");
        m_rulerH->SetScale(1.0);
        m_rulerV->SetScale(1.0);
        m_rulerH->Show(SW_SHOW);
        m_rulerV->Show(SW_SHOW);
        BootLog().PrintW(u"init ruler");
    } else {
        BootLog().PrintW(u"rulers not created");
        m_rulerH.reset();
        m_rulerV.reset();
    }

    // The document window: its GL device and ImGui; without OpenGL 4.5 the
    // program runs on without frames.
    const RECT rest = ComputeDockedRects().document;
    BootLog().PrintW(u"docwin [%d x %d]", static_cast<int>(rest.right - rest.left),
                     static_cast<int>(rest.bottom - rest.top));
    m_docWin = std::make_unique<CKZRWindowDoc>();
    if (m_docWin->Create(m_hwnd, 640, 480) == S_OK) {
        LayoutChildren();
        BootLog().PrintW(u"init docwin");
    } else {
        BootLog().PrintW(u"document window not created");
        m_docWin.reset();
    }

    app->CreateClipDocument();
    m_stage1Built = true;
    if (app->IsServerListPending()) {
        // The tools wait with the rest of the start-up.
        EnableToolWindows(false);
        return;
    }
    BeginUpdateCheck();
}

void CMainWin::FinishServerListWait()
{
    CAppBase* app = CAppBase::Get();
    // A request's end may still be posted after the user stopped it.
    if (!app->IsServerListPending())
        return;
    CloseTransferWait();
    app->FinishServerList();
    // Before the windows are built (a message box of the first stage ran
    // the loop), the first stage goes on by itself.
    if (m_stage1Built)
        BeginUpdateCheck();
}

void CMainWin::CancelServerListWait()
{
    CAppBase* app = CAppBase::Get();
    if (!app->IsServerListPending())
        return;
    BootLog().PrintW(u"service list stopped by the user");
    app->CancelServerList();
    CloseTransferWait();
    SetStatusText(u"サーバーリストの取得を中止しました", 5.0f);
    if (m_stage1Built)
        BeginUpdateCheck();
}

void CMainWin::BeginUpdateCheck()
{
    BootLog().PrintW(u"QJ update check");
    SetStatusText(Text(1794), 60.0f);
    m_updateCheck = MakeUpdateCheck();
    if (!m_updateCheck) {
        BootLog().PrintW(u"update check: no update address set");
        ContinueUpdateCheck(false);
        return;
    }
    // The information's request ends on the transfer worker, which posts
    // its end: this thread never waits for the update server.
    const HWND hwnd = m_hwnd;
    bool newer = false;
    if (m_updateCheck->BeginCheck([hwnd] { PostMessageW(hwnd, kMsgUpdateInfoDone, 0, 0); }, newer)) {
        m_updateInfoPending = true;
        m_updateInfoWaitSince = std::max<std::uint32_t>(1, TimeMs());
        EnableToolWindows(false);
        SetTimer(m_hwnd, kTimerInstallWait, 200, nullptr);
        return;
    }
    ContinueUpdateCheck(newer);
}

void CMainWin::FinishUpdateInfoWait()
{
    if (!m_updateInfoPending)
        return;
    m_updateInfoPending = false;
    CloseTransferWait();
    ContinueUpdateCheck(m_updateCheck && m_updateCheck->FinishCheck());
}

void CMainWin::CancelUpdateInfoWait()
{
    if (!m_updateInfoPending)
        return;
    m_updateInfoPending = false;
    BootLog().PrintW(u"update check stopped by the user");
    if (m_updateCheck)
        m_updateCheck->CancelCheck();
    CloseTransferWait();
    SetStatusText(u"アップデートの確認を中止しました", 5.0f);
    ContinueUpdateCheck(false);
}

void CMainWin::ContinueUpdateCheck(bool newer)
{
    if (m_updateCheck && newer)
        DrawBehindBox();
    if (m_updateCheck && newer && m_updateCheck->AskUser(m_hwnd)) {
        m_updateCheck->ResetProgress();
        EnableToolWindows(false);
        SetTimer(m_hwnd, kTimerUpdateDownload, 200, nullptr);
        return;
    }
    EnableToolWindows(false);
    FinishUpdateCheck();
}

void CMainWin::FinishUpdateCheck()
{
    // Dropping the checker ends its request; no end is posted after it.
    m_updateInfoPending = false;
    m_updateCheck.reset();
    BootLog().PrintW(u"QJ update check OK");
    EnableDockedWindows();
    SetTimer(m_hwnd, kTimerStage2, 100, nullptr);
}

bool CMainWin::CloseForUpdate()
{
    BootLog().PrintW(u"close requested by the update helper");
    // The program starts again after the update: the layouts open now, and
    // those still waiting for the start-up (a command line's), open then.
    std::u16string reopen;
    CAppBase* app = CAppBase::Get();
    for (CAppDocument* d = app->GetDocumentList(); d; d = static_cast<CAppDocument*>(d->GetNext()))
        if (!d->GetLayoutPath().empty())
            reopen.append(d->GetLayoutPath()).push_back(u'\n');
    for (const std::u16string& path : m_handOvers)
        if (!path.empty())
            reopen.append(path).push_back(u'\n');
    const HWND hwnd = m_hwnd;
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    if (!IsWindow(hwnd)) {
        if (!reopen.empty() && !RegWriteString(kAppSettingsSubKey, kReopenLayoutsValue, reopen.c_str()))
            BootLog().PrintW(u"the open layouts could not be kept for the next start");
        return true;
    }
    BootLog().PrintW(u"update stopped: the program stays open");
    if (m_updateCheck)
        FinishUpdateCheck();
    return false;
}

void CMainWin::PollUpdateDownload()
{
    UpdateCheckProgress progress;
    if (m_updateCheck && !m_updateCheck->Step(progress)) {
        SetStatusText(FormatUpdateProgress(progress).c_str(), 0.2f);
        return;
    }
    KillTimer(m_hwnd, kTimerUpdateDownload);
    if (m_updateCheck) {
        const bool verified = m_updateCheck->AllVerified();
        // The helper closes this window once setup is under way.
        if (verified && m_updateCheck->HandOver()) {
            BootLog().PrintW(u"update handed over");
            return;
        }
        BootLog().PrintW(verified ? u"Update EXE Error [2]\n" : u"Update Download Error [1]\n");
    }
    // A failed update leaves the program as it was: the start-up goes on
    // and the tools come back.
    FinishUpdateCheck();
}

void CMainWin::InitData()
{
    EnableToolWindows(false);
    BootLog().PrintW(u"QJ APP InitData");
    CAppBase* app = CAppBase::Get();
    m_initDataFailed = app->InitData();
    SetStatusText(Text(1789), 2.0f);
    // The login's request ends on the transfer worker, which posts its end:
    // this thread never waits for the cloud.
    const HWND hwnd = m_hwnd;
    if (app->CloudSession().BeginAutoLogin([hwnd] { PostMessageW(hwnd, kMsgCloudLoginDone, 0, 0); })) {
        m_cloudLoginPending = true;
        m_cloudWaitSince = std::max<std::uint32_t>(1, TimeMs());
        SetTimer(m_hwnd, kTimerInstallWait, 200, nullptr);
        return;
    }
    ContinueAfterCloudLogin();
}

void CMainWin::FinishCloudLogin()
{
    if (!m_cloudLoginPending)
        return;
    m_cloudLoginPending = false;
    if (m_transferWait)
        m_transferWait->Close();
    CAppBase::Get()->CloudSession().FinishAutoLogin();
    ContinueAfterCloudLogin();
}

void CMainWin::ContinueAfterCloudLogin()
{
    BootLog().PrintW(u"cloud init");
    if (m_initDataFailed) {
        BootLog().PrintW(u"start-up stopped by the package manager");
        return;
    }
    BootLog().PrintW(u"QJ APP Load Parts");
    BeginPackageInstall(true);
}

void CMainWin::BeginPackageInstall(bool atStartUp)
{
    m_startUpInstall = atStartUp;
    SetStatusText(Text(1790), 2.0f);
    // The pass's requests end on the transfer worker, which posts the next
    // step: this thread never waits for the server.
    const HWND hwnd = m_hwnd;
    if (!CAppBase::Get()->PackageManager().PrepareInstall([hwnd] { PostMessageW(hwnd, kMsgInstallStep, 0, 0); })) {
        PostMessageW(m_hwnd, kMsgLoadParts, 0, 0);
        return;
    }
    m_installRunning = true;
    m_installDownloading = false;
    m_installWaitSince = 0;
    SetTimer(m_hwnd, kTimerInstallWait, 200, nullptr);
    PostMessageW(m_hwnd, kMsgInstallStep, 0, 0);
}

void CMainWin::RunPackageInstallStep()
{
    // A request's end may still post a step after the pass was stopped.
    if (!m_installRunning)
        return;
    PackageManagerService& packages = CAppBase::Get()->PackageManager();
    const PackageInstallStep step = packages.RunInstallStep();
    if (step == PackageInstallStep::Waiting) {
        if (m_installWaitSince == 0)
            m_installWaitSince = std::max<std::uint32_t>(1, TimeMs());
        return;
    }
    m_installWaitSince = 0;
    if (step == PackageInstallStep::Done) {
        m_installRunning = false;
        KillTimer(m_hwnd, kTimerInstallWait);
        if (m_transferWait)
            m_transferWait->Close();
        PostMessageW(m_hwnd, kMsgLoadParts, 0, 0);
        return;
    }
    PackageInstallProgress progress;
    packages.GetInstallProgress(progress);
    if (progress.downloading && !m_installDownloading) {
        m_installDownloading = true;
        SetStatusText(Text(1791), 2.0f);
    } else if (progress.downloading &&
               (progress.step == 0 || progress.steps - progress.step < 20 || progress.step % 2 == 0)) {
        char16_t text[260];
        FormatWBuf(text, 260, Text(1788), progress.step, progress.steps);
        SetStatusText(text, 1.0f);
    }
    PostMessageW(m_hwnd, kMsgInstallStep, 0, 0);
}

void CMainWin::ShowTransferWait(std::uint32_t since, const std::u16string& text, const char16_t* logLine)
{
    const bool open = m_transferWait && m_transferWait->IsOpen();
    if (!open && (since == 0 || TimeMs() - since < kTransferWaitShowMs))
        return;
    if (!m_transferWait)
        m_transferWait = std::make_unique<CDlgTransferWait>(m_instance, [this] { CancelTransferWait(); });
    if (!open) {
        BootLog().PrintW(logLine);
        m_transferWait->Open(m_hwnd, text);
    } else {
        m_transferWait->SetText(text);
    }
}

void CMainWin::CloseTransferWait()
{
    if (m_transferWait)
        m_transferWait->Close();
}

void CMainWin::PollPackageInstallWait()
{
    CAppBase* app = CAppBase::Get();
    if (app->IsServerListPending()) {
        ShowTransferWait(m_serverListWaitSince,
                         u"サーバーの応答を待っています。\nサーバーリストの取得\n" +
                             FormatTransferBytes(app->ServerList().GetFetchBytes()) + u" 受信",
                         u"service list slow to come: the wait window opens");
        return;
    }
    if (m_updateInfoPending) {
        ShowTransferWait(m_updateInfoWaitSince,
                         u"アップデートサーバーの応答を待っています。\n" + std::u16string(Text(1794)) + u"\n" +
                             FormatTransferBytes(m_updateCheck ? m_updateCheck->GetCheckBytes() : 0) + u" 受信",
                         u"update server slow to answer: the wait window opens");
        return;
    }
    if (m_cloudLoginPending) {
        ShowTransferWait(m_cloudWaitSince, u"KZR CLOUDの応答を待っています。\n自動ログイン",
                         u"cloud slow to answer: the wait window opens");
        return;
    }
    if (!m_installRunning) {
        KillTimer(m_hwnd, kTimerInstallWait);
        return;
    }
    PackageInstallProgress progress;
    app->PackageManager().GetInstallProgress(progress);
    const bool slow = progress.waiting && m_installWaitSince != 0 &&
                      TimeMs() - m_installWaitSince >= kTransferWaitShowMs;
    if (!slow && !(m_transferWait && m_transferWait->IsOpen()))
        return;
    std::u16string text = u"パッケージサーバーの応答を待っています。\n";
    if (progress.downloading) {
        char16_t line[260];
        FormatWBuf(line, 260, Text(1788), progress.step, progress.steps);
        text += line;
    } else {
        text += Text(1790);
        if (progress.steps > 0)
            text += FormatW(u" (%d/%d)", progress.step, progress.steps);
    }
    text += u"\n" + FormatTransferBytes(progress.bytes) + u" 受信";
    ShowTransferWait(std::max<std::uint32_t>(1, m_installWaitSince), text,
                     u"package server slow to answer: the wait window opens");
}

void CMainWin::CancelTransferWait()
{
    if (CAppBase::Get()->IsServerListPending())
        CancelServerListWait();
    else if (m_updateInfoPending)
        CancelUpdateInfoWait();
    else if (m_cloudLoginPending)
        CancelCloudLogin();
    else
        CancelPackageInstall();
}

void CMainWin::CancelCloudLogin()
{
    if (!m_cloudLoginPending)
        return;
    m_cloudLoginPending = false;
    BootLog().PrintW(u"cloud auto-login stopped by the user");
    CAppBase::Get()->CloudSession().CancelAutoLogin();
    if (m_transferWait)
        m_transferWait->Close();
    SetStatusText(u"KZR CLOUDへの自動ログインを中止しました", 5.0f);
    // The start-up goes on without the cloud.
    ContinueAfterCloudLogin();
}

void CMainWin::CancelPackageInstall()
{
    if (!m_installRunning)
        return;
    BootLog().PrintW(u"package install stopped by the user");
    CAppBase::Get()->PackageManager().CancelInstall();
    if (m_transferWait)
        m_transferWait->Close();
    SetStatusText(u"部品のダウンロードを中止しました", 5.0f);
    // The pass runs to its end without the network, then the parts load.
    PostMessageW(m_hwnd, kMsgInstallStep, 0, 0);
}

CDlgTransferWait* CMainWin::GetTransferWaitWindow() const
{
    return m_transferWait && m_transferWait->IsOpen() ? m_transferWait.get() : nullptr;
}

void CMainWin::LoadParts()
{
    PackageManagerService& packages = CAppBase::Get()->PackageManager();
    if (packages.InstallFailed()) {
        SetStatusText(Text(1792), 2.0f);
        BootLog().PrintW(u"dl error");
    }
    BootLog().PrintW(u"load start");
    SetStatusText(Text(1793), 2.0f);
    BootLog().PrintW(u"load p1");
    if (!packages.LoadPartsLists())
        BootLog().PrintW(u"no parts lists loaded");
    if (!packages.PackagesChecked()) {
        BootLog().PrintW(u"packages not checked with the server");
        // At start-up the completion's text follows at once: it tells then.
        if (!m_startUpInstall)
            SetStatusText(kPackagesNotCheckedText, 10.0f);
    }
    if (m_partsPalette) {
        m_partsPalette->Build();
        m_partsPalette->GetTree().SetDropTargetWindow(m_docWin.get());
    }
    BootLog().PrintW(u"load p2");
    if (m_startUpInstall)
        PostMessageW(m_hwnd, kMsgStartUpComplete, 0, 0);
    // Also sends on the layouts handed over meanwhile.
    EnableToolWindows(true);
    EnableDockedWindows();
}

void CMainWin::CompleteStartUp()
{
    BuildToolBox();
    EnableDockedWindows();
    m_startUpComplete = true;
    SetStatusText(Text(1796), 2.0f);
    if (!CAppBase::Get()->PackageManager().PackagesChecked())
        SetStatusText(kPackagesNotCheckedText, 10.0f);
    BootLog().PrintW(u"QJ AppInit2 OK");
    if (m_startUpCompleteHandler)
        m_startUpCompleteHandler();
    // The layouts that were open when an update closed the last run.
    std::vector<char16_t> reopen(32 * 1024, u'\0');
    RegReadString(kAppSettingsSubKey, kReopenLayoutsValue, u"", reopen.data(),
                  static_cast<std::uint32_t>(reopen.size()));
    if (reopen[0] != u'\0') {
        RegWriteString(kAppSettingsSubKey, kReopenLayoutsValue, u"");
        const std::u16string list(reopen.data());
        for (std::size_t start = 0; start < list.size();) {
            std::size_t end = list.find(u'\n', start);
            if (end == std::u16string::npos)
                end = list.size();
            const std::u16string path = list.substr(start, end - start);
            start = end + 1;
            if (path.empty() || CAppBase::Get()->IsLayoutOpen(path))
                continue;
            BootLog().PrintW(u"reopened after the update: %s", path.c_str());
            m_handOvers.push_back(path);
        }
    }
    // The layouts handed over while the start-up ran open now.
    if (!m_handOvers.empty())
        PostMessageW(m_hwnd, WM_COMMAND, 32892, 0);
    // Layouts the desktop's end of the last run saved as recovery copies,
    // offered once the layouts handed over are open.
    PostMessageW(m_hwnd, kMsgOfferRecoveryCopies, 0, 0);
}
