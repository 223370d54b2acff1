#pragma once
// The main frame window: the menu bar, the docked windows and the document
// window as children, the floating palettes; it runs the staged start-up
// from its own timers and messages, the command table, and opens, saves
// and closes layouts.
//
// Index
//   [SECTION] Construction and the window's virtual operations
//   [SECTION] Layouts
//   [SECTION] Tools, palettes, status
//   [SECTION] Staged start-up
//   [SECTION] Commands
//   [SECTION] Members
//
// Commands whose owners are not built yet are listed in the command table
// as not available (main_win_commands.cpp).
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/app/app_services.h"
#include "core/base/result.h"
#include "shell/recovery_copies.h"
#include "shell/window.h"

class CAppBase;
class CDlgTransferWait;
class CGDIPlusOffScreen;
class CKZRDocument;
class CKZRWindowDoc;
class CWindowRuler;
class CWindowTab;
class CWindowToolBox;
class CWinFloatLayer;
class CWinFloatParts;
class UpdateCheckService;

class CMainWin : public CWindow, public MainWindowService {
public:
    // [SECTION] Construction and the window's virtual operations
    explicit CMainWin(platform::HINSTANCE instance);
    ~CMainWin() override;

    platform::LRESULT WindowProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    void OnIdle() override;
    void OnRButtonDown(platform::HWND hwnd, bool doubleClick, int x, int y, platform::UINT keys) override {}
    int OnCreate(platform::HWND hwnd, platform::CREATESTRUCTW* create, platform::WPARAM wParam) override;
    platform::LRESULT OnClose(platform::HWND hwnd) override;
    platform::LRESULT OnDestroy(platform::HWND hwnd) override;
    platform::LRESULT OnDisplayChange(platform::HWND hwnd, int bitsPerPixel, int width, int height) override;
    platform::LRESULT OnPaint(platform::HWND hwnd) override;
    platform::LRESULT OnSize(platform::HWND hwnd, platform::WPARAM sizeType, int width, int height) override;
    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;

    // The window class, the menu and the window itself, as the entry
    // routine makes them. Null when the window could not be made.
    platform::HWND CreateMainWindow();
    // True while something (the document window) paces the loop's idle
    // passes; otherwise the loop may wait for the next message.
    bool HasFrameToRun() const;
    // How long the message loop may wait for a message before the document
    // window's next frame is due (0: now); negative: it runs no frames.
    double SecondsToNextFrame() const;
    // The document window, once the start-up made it (null before, or when
    // it could not be made).
    CKZRWindowDoc* GetDocWindow() const { return m_docWin.get(); }

    // MainWindowService
    void* GetInstanceHandle() override { return m_instance; }
    void* GetWindowHandle() override { return m_hwnd; }
    void EnableToolWindows(bool enable) override;

    // [SECTION] Layouts
    // 0 or E_FAIL. A layout already open is left as it is (0).
    HRESULT OpenLayout(const std::u16string& path);
    // The new document, or null (no parts, or no document can be made).
    CKZRDocument* NewLayout();
    // Asks for a file name and saves the current document there.
    HRESULT SaveLayoutAs();
    // Saves the current document to its own file (or asks, for a layout
    // never saved).
    HRESULT SaveLayout();
    // Closes without asking; the callers ask.
    HRESULT CloseLayout(int documentId);
    // Asks once when a layout is open, then about each layout with unsaved
    // changes as closing its tab does, then closes every document; E_FAIL
    // when the user declines either question (nothing is closed then).
    HRESULT CloseAllLayouts();
    // Asks about unsaved changes of the document (CKZRDocument::ConfirmClose:
    // OK or Cancel); true to go on closing.
    bool ConfirmCloseDocument(CKZRDocument& document);
    // The desktop ends the program (SIGTERM, SIGHUP): every layout with
    // unsaved changes is written to a recovery copy, open dialogs close and
    // no question is asked; the window closes. Returns the copies written.
    std::vector<std::u16string> EndWithoutAsking();
    // Every layout with unsaved changes is written to its recovery copy,
    // which the next start offers; nothing is shown or asked. Once per
    // program: the second call writes nothing. The documents are left as
    // they are and no window is touched, so another thread may write them
    // while the UI thread is held (a script that does not give the program
    // back). Returns the copies written.
    std::vector<std::u16string> SaveRecoveryCopies();
    // The update helper's close request: closes as WM_CLOSE does, asking
    // about unsaved layouts. True when the window is gone; when the user
    // keeps it, a pending update check ends and the start-up goes on.
    // The layouts that were open (or waiting to open) when the window went
    // are named in kReopenLayoutsValue, and the next start opens them again.
    bool CloseForUpdate();
    static constexpr const char16_t* kReopenLayoutsValue = u"ReopenLayouts";
    bool IsEnding() const { return m_ending; }
    // Where the recovery copy of a document goes: beside its file, or in the
    // data folder's "recovery" folder for a layout never saved or one whose
    // folder cannot be written; a name an earlier copy holds is not reused.
    // (A layout opened from a copy goes back to that copy instead.)
    static std::u16string RecoveryCopyPath(const CKZRDocument& document);
    // The settings value listing the recovery copies not yet opened and
    // saved, closed or removed (shell/recovery_copies.h); each start offers
    // them.
    static constexpr const char16_t* kRecoveryCopiesValue = u"RecoveryCopies";
    // The start-up's recovery box: each listed copy can be opened or
    // removed; the copies left stay listed for the next start.
    void OfferRecoveryCopies();
    // A box of the start-up runs a loop of its own, in which the idle
    // passes draw no frame: the main window, its docked windows and a frame
    // of the document window are drawn first, so what shows behind the box
    // is the window as it is, not pixels left from before (the tool box
    // where it stood before the layout, a plan never drawn).
    void DrawBehindBox();
    // Before a frame of the document window: the layer palette and the
    // layout shown follow the current document. False without the window.
    bool PrepareFrame();
    // Opens the copy as the layout it belongs to: the layout's file is its
    // file (none for a layout never saved) and it has unsaved changes. The
    // copy stays until the layout is saved or closed. False, with the
    // reason shown, when it could not be opened.
    bool OpenRecoveryCopy(const RecoveryCopy& copy);
    // Removes the copy's file and its entry after asking; false when the
    // user keeps it or it could not be removed (said).
    bool RemoveRecoveryCopy(const RecoveryCopy& copy);
    // The copy a document was opened from, or null.
    const RecoveryCopy* FindRecoveredCopy(int documentId) const;
    // WM_DROPFILES: opens every dropped layout file that is not open yet.
    void OnDropFiles(platform::WPARAM drop);
    // Layout paths handed over by a later start of the program, or given on
    // this start's command line. They wait here until the tools are enabled,
    // then command 32892 opens them in order.
    void QueueHandOver(const std::u16string& path);
    std::size_t CountQueuedHandOvers() const { return m_handOvers.size(); }

    // [SECTION] Tools, palettes, status
    bool AreToolsEnabled() const { return m_toolsEnabled; }
    void SetEditMode(int mode);
    int GetEditMode() const { return m_editMode; }
    bool ArePalettesHiddenByUser() const { return m_palettesHiddenByUser; }
    // Shows the text for the given time as the tab strip's message; until
    // the tab strip exists the frame itself shows it.
    void SetStatusText(const char16_t* text, float seconds);
    // The message shown now (the tab strip's, else the frame's own).
    const std::u16string& GetStatusText() const;
    // The current document's tabs take its title (the frame's caption names
    // it too); SetTabTitleFromFile takes its file's base name.
    void UpdateTabTitle();
    void SetTabTitleFromFile();
    void SetTabModified(int documentId, bool modified);
    void SetTabUndoIcon(int documentId, bool on);
    // A tab for the document window's view: its document, origin and zoom,
    // the document's title and file name.
    void AddViewTab(int viewId);
    // The tabs of the current view's document take its origin and zoom.
    void UpdateTabView();
    // A second view of the view's document, with its own tab; 0 or E_FAIL.
    HRESULT DuplicateTab(int viewId);
    CWindowTab* GetTabStrip() const { return m_tabStrip.get(); }
    void UpdateRulers();
    // Places the tool box, tab strip and rulers and gives the document window
    // what they leave (the whole client area while the viewer runs).
    void LayoutChildren();
    // Enters the viewer with the current view's document (a test run or a
    // run), or leaves it when it runs.
    void ToggleViewer(bool testRun);
    CWindowToolBox* GetToolBox() const { return m_toolBox.get(); }
    CWindowRuler* GetRulerH() const { return m_rulerH.get(); }
    CWindowRuler* GetRulerV() const { return m_rulerV.get(); }
    CWinFloatLayer* GetLayerPalette() const { return m_layerPalette.get(); }
    CWinFloatParts* GetPartsPalette() const { return m_partsPalette.get(); }
    // The layer palette shows the current document's tree; a document about
    // to be deleted leaves it first.
    void SyncLayerPalette();
    void ShowPalettes(bool show);
    // Only while "DragPalletOff" is on: hides both palettes, or shows them
    // unless the user hid them; the main window comes to the front.
    void AutoShowPalettes(bool show);
    // Brings the shown palettes above the main window without activating them.
    void RaisePalettes();
    // The same for a drag in the plan; also records in the application
    // object that the palettes are hidden for the drag.
    void AutoShowPalettesForDrag(bool show);
    // A tab was chosen (0x8385): its view becomes current and its document
    // the current one, the layer palette shows it and the rulers follow
    // the view. 0: no tab.
    void OnTabSelected(int viewId);
    // A tab was closed (0x8386): its view goes, and with the document's
    // last view the document; 1 when the view is gone.
    platform::LRESULT OnTabClosed(int viewId);
    // Both palettes 320 x 300 at their first places beside the frame.
    void ResetPalettePlaces();
    void TogglePalettesHiddenByUser();
    void ReleaseDocumentWindows(int documentId);

    // [SECTION] Staged start-up (main_win_startup.cpp)
    void InitAppBase();
    // The service list's request ended (0x83F1, posted by the transfer
    // worker): the package paths take its server, then the update check.
    void FinishServerListWait();
    void CancelServerListWait();
    // The update check: its information is asked for without waiting; its
    // end (0x83F2) asks the user when a newer version is offered.
    void BeginUpdateCheck();
    void FinishUpdateInfoWait();
    void CancelUpdateInfoWait();
    void ContinueUpdateCheck(bool newer);
    void FinishUpdateCheck();
    void PollUpdateDownload();
    void InitData();
    // The start-up's cloud login ended (0x83F0, posted by the transfer
    // worker): what follows it, then the package install.
    void FinishCloudLogin();
    void BeginPackageInstall(bool atStartUp);
    void RunPackageInstallStep();
    void ContinueAfterCloudLogin();
    // While a start-up request waits for its server (the service list, the
    // update information, the cloud login, the install pass): after a
    // moment the wait window shows what it waits for and offers to stop it.
    void PollPackageInstallWait();
    // Opens the wait window once `since` (0: not waiting) is a moment past,
    // or brings its text up to date while it is open.
    void ShowTransferWait(std::uint32_t since, const std::u16string& text, const char16_t* logLine);
    void CloseTransferWait();
    // The wait window's stop: the request under way ends, no other is
    // sent and the start-up goes on with the parts stored on this machine
    // (or, for the cloud login, without the cloud).
    void CancelTransferWait();
    void CancelPackageInstall();
    void CancelCloudLogin();
    // The wait window, while it is shown (null otherwise).
    CDlgTransferWait* GetTransferWaitWindow() const;
    // How long the install pass waits for a request before the wait
    // window shows.
    static constexpr std::uint32_t kTransferWaitShowMs = 1000;
    void LoadParts();
    void CompleteStartUp();
    // True once 0x83E6 ran.
    bool IsStartUpComplete() const { return m_startUpComplete; }
    // Called once when the start-up is complete (the composition root logs
    // the service slots still empty).
    void SetStartUpCompleteHandler(std::function<void()> handler) { m_startUpCompleteHandler = std::move(handler); }

    // [SECTION] Commands (main_win_commands.cpp)
    // The menu bar, the texts of the current language on it and the window
    // title; commands whose owners are not built yet are greyed.
    void ApplyLanguageTexts();
    void BuildToolBox();
    // The key table; true when a command was sent.
    bool MapShortcutKey(int virtualKey);

    // Private messages.
    static constexpr platform::UINT kMsgTabSelected = 0x8385;
    static constexpr platform::UINT kMsgTabClosed = 0x8386;
    static constexpr platform::UINT kMsgConfirmCloseTab = 0x83A1;
    static constexpr platform::UINT kMsgInstallStep = 0x83A2;
    static constexpr platform::UINT kMsgLoadParts = 0x83A3;
    static constexpr platform::UINT kMsgStartUpComplete = 0x83E6;
    // Posted by the start-up's end after the layouts handed over, so the
    // recovery box shows over them.
    static constexpr platform::UINT kMsgOfferRecoveryCopies = 0x83E8;
    static constexpr platform::UINT kMsgCloudLoginDone = 0x83F0;
    static constexpr platform::UINT kMsgServerListDone = 0x83F1;
    static constexpr platform::UINT kMsgUpdateInfoDone = 0x83F2;
    // Timers.
    static constexpr platform::UINT_PTR kTimerCloudPing = 110;
    static constexpr platform::UINT_PTR kTimerStage1 = 200;
    static constexpr platform::UINT_PTR kTimerStage2 = 300;
    static constexpr platform::UINT_PTR kTimerUpdateDownload = 400;
    static constexpr platform::UINT_PTR kTimerInstallWait = 410;
    // Clears the status text when its time is up (the tab strip's own
    // timing, while the frame shows the text in its place).
    static constexpr platform::UINT_PTR kTimerStatusText = 130;
    static constexpr int kConstructionMode = 0x1000;

private:
    // Where the docked windows go: the tab strip's band right of the tool
    // box, the rulers below the strip and down its left, and what is left
    // for the document window (above the frame's status line when there is
    // no tab strip).
    struct DockedRects {
        platform::RECT tab{}, rulerH{}, rulerV{}, document{};
    };
    DockedRects ComputeDockedRects();
    // The start-up's end of a stage: the tool box, the tab strip and both
    // rulers enabled, both trees taking input, the tools enabled.
    void EnableDockedWindows();

    // The command table's handlers (main_win_commands.cpp).
    bool RunMainCommand(int id);
    void OpenLayoutFromDialog();
    void OpenRecentLayout();
    void ChooseLanguage();
    void OpenHandedOverLayouts();
    void CloseCurrentLayout();
    // The first tab of the document becomes the active one.
    void ShowDocumentTab(int documentId);
    void CloseEveryLayout();
    void ExitProgram();
    void OpenStatusText(int uiText);
    // A failure the user must see: a message box with the reason, beside the
    // status line.
    void ShowFailure(const std::u16string& headline, const std::u16string& path, const std::u16string& reason);
    HRESULT SaveDocumentTo(CKZRDocument& document, const std::u16string& path);
    // The folder a file dialog starts in: the last one used, else Documents.
    std::u16string DialogStartFolder() const;
    // A document opened from a recovery copy was saved or closed: the copy
    // and its entry go.
    void ForgetRecoveryCopy(int documentId);
    // Adds the document to a view with its tab; null when it cannot be
    // read (the reason shown) or shown.
    CKZRDocument* LoadLayoutIntoView(const std::u16string& path);

    // [SECTION] Members
    bool m_toolsEnabled = true;
    std::unique_ptr<CWindowToolBox> m_toolBox;
    std::unique_ptr<CWindowTab> m_tabStrip;
    std::unique_ptr<CWindowRuler> m_rulerH;
    std::unique_ptr<CWindowRuler> m_rulerV;
    std::unique_ptr<CKZRWindowDoc> m_docWin;
    std::unique_ptr<CWinFloatLayer> m_layerPalette;
    std::unique_ptr<CWinFloatParts> m_partsPalette;
    // Only while the start-up's update check runs.
    std::unique_ptr<UpdateCheckService> m_updateCheck;
    // The first stage built its windows; the service list may still be
    // under way (its request began in the application object's Init).
    bool m_stage1Built = false;
    std::uint32_t m_serverListWaitSince = 0;
    // The update information is under way.
    bool m_updateInfoPending = false;
    std::uint32_t m_updateInfoWaitSince = 0;
    bool m_startUpInstall = false;
    // Between BeginPackageInstall and the pass's end.
    bool m_installRunning = false;
    bool m_installDownloading = false;
    // When the request under way began to be waited for (0: none).
    std::uint32_t m_installWaitSince = 0;
    // The start-up's cloud login is under way; the second stage's result
    // waits for it.
    bool m_cloudLoginPending = false;
    std::uint32_t m_cloudWaitSince = 0;
    bool m_initDataFailed = false;
    std::unique_ptr<CDlgTransferWait> m_transferWait;
    bool m_palettesHiddenByUser = false;
    int m_editMode = kConstructionMode;

    bool m_startUpComplete = false;
    bool m_ending = false;
    std::atomic<bool> m_recoveryCopiesTaken{false};
    std::deque<std::u16string> m_handOvers;
    // The documents opened from recovery copies, by document number.
    std::map<int, RecoveryCopy> m_recovered;
    std::function<void()> m_startUpCompleteHandler;
    std::u16string m_statusText;
    platform::HMENU m_menu = nullptr;
    std::unique_ptr<CGDIPlusOffScreen> m_offscreen;
};

// Where the first view of a loaded layout looks: the layout's saved view
// origin (x, z) and zoom, and the view's client size in 96-dpi units. The
// view is centred at origin + size / zoom / 2.
struct LoadedViewPlacement {
    double centreX = 0.0, centreZ = 0.0, zoom = 1.0;
};
LoadedViewPlacement PlaceLoadedView(double originX, double originZ, double zoom, double width, double height);

// The application object's current document (the script editor uses it).
CKZRDocument* GetActiveDocument();

// The application object's main window as this window; null before the
// start-up handed it one.
CMainWin* GetMainWin(const CAppBase& app);

// The main window's menu resource and the program's window class.
constexpr int kMainMenuResource = 152;
