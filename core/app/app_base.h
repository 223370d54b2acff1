#pragma once
// The one application object: the clocks, the open documents with the
// current one and the hidden clipboard document, the last folder, the
// flexible-rail clipboard, the emitter textures, the user's settings, the
// recent-layout history and the services of the higher subsystems. Every
// subsystem reaches it through CAppBase::Get().
//
// Index
//   [SECTION] Instance
//   [SECTION] Start-up and shutdown
//   [SECTION] Clock
//   [SECTION] Documents
//   [SECTION] Windows, folders and resources
//   [SECTION] Flexible-rail clipboard
//   [SECTION] Viewer objects
//   [SECTION] Settings
//   [SECTION] Recent layouts
//   [SECTION] Land brushes
//   [SECTION] Services of higher subsystems
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/app_document.h"
#include "core/app/app_services.h"
#include "core/app/app_settings.h"
#include "core/app/layout_history.h"
#include "core/store/resource_package.h"

class CLandBrush;

class CAppBase {
public:
    // [SECTION] Instance
    // The application object, made on first use: the entry routine calls
    // this first thing, so nothing is read before the program runs.
    static CAppBase* Get();
    // Ends the application object (program end; tests start afresh with it).
    static void DestroyInstance();

    CAppBase();
    ~CAppBase();
    CAppBase(const CAppBase&) = delete;
    CAppBase& operator=(const CAppBase&) = delete;

    // 1 from construction until the shutdown has run.
    int GetStarted() const { return m_started; }
    void SetStarted(int started) { m_started = started; }

    // [SECTION] Start-up and shutdown
    // The first start-up stage, run by the main window once it is shown:
    // input devices, the last folder, the application-data and Python
    // folders, the service list, the package paths, the resource package and
    // the settings. Nothing in it stops the start-up. Returns 0.
    // With a wake function the service list's request does not hold the
    // thread: it runs on the transfer worker, `wake` is called there when it
    // ended, and the caller then ends it with FinishServerList (the package
    // paths follow the list). Without one the list is fetched at once.
    int Init(MainWindowService* mainWindow, std::function<void()> serverListWake = {});
    bool IsServerListPending() const { return m_serverListPending; }
    void FinishServerList();
    // Ends the request under way: the fallback server serves.
    void CancelServerList();
    // The second stage: land brushes, container models, package manager.
    // True asks the start-up to stop before the parts are loaded.
    bool InitData();
    // Program exit: logs out of the cloud, then shuts down once.
    void Exit();
    // Releases the documents and lists and writes the brush presets and the
    // recent-layout history.
    void Shutdown();
    // What the last shutdown did with each file it writes, so that the
    // caller can tell the user: nothing to write, written, or failed.
    enum class FileWrite { None, Written, Failed };
    FileWrite GetBrushFileWrite() const { return m_brushFileWrite; }
    FileWrite GetHistoryFileWrite() const { return m_historyFileWrite; }

    // [SECTION] Clock
    // Seconds since construction (or since Init took the counter again).
    double GetElapsedTime() const;
    // Takes the counter start again (the first start-up stage does).
    void RestartCounter();
    // The viewer clock: reset at each viewer start, stepped once per frame.
    void ResetClock();
    void StepClock();
    double GetSystemTime() const { return m_clockTime; }
    double GetDeltaTime() const { return m_clockDelta; }
    bool IsClockPaused() const { return m_clockPaused; }
    void SetClockPaused(bool paused) { m_clockPaused = paused; }

    // [SECTION] Documents
    // At most this many documents are open; a request beyond gives null.
    static constexpr int kMaxDocuments = 33;
    // Registered by the layout document subsystem at start-up.
    void SetDocumentFactory(DocumentFactory factory);

    // A new empty layout at the head of the list; null at the cap or when no
    // document can be made. The current document does not change. The
    // layout document subsystem hands these out typed as its own class.
    CAppDocument* NewDocument();
    // The same without the new-layout preparation: the caller loads a file.
    CAppDocument* AddDocument();
    // Makes the hidden clipboard document (not in the list).
    void CreateClipDocument();
    void DeleteClipDocument();
    CAppDocument* GetClipDocument() const;
    CAppDocument* GetCurrentDocument() const;
    CAppDocument* FindDocument(int documentNumber) const;
    void SelectDocument(int documentNumber);
    void DeleteDocument(int documentNumber);
    void DeleteAllDocuments();
    // True when an open document has exactly this layout path (case-sensitive).
    bool IsLayoutOpen(std::u16string_view path) const;
    // The head of the document list, newest first; walk it with GetNext.
    CAppDocument* GetDocumentList() const;
    int CountDocuments() const;

    // [SECTION] Windows, folders and resources
    // The main window is kept from the first start-up stage on.
    void SetMainWindow(MainWindowService* mainWindow) { m_mainWindow = mainWindow; }
    void* GetInstance() const;
    MainWindowService* GetMainWindowService() const { return m_mainWindow; }
    // The main window's handle, to own dialogs and message boxes; null
    // without an application or before the main window exists.
    static void* MainWindowHandle();
    // Enables or disables the main window's tool windows and palettes.
    void EnableMainWin(bool enable);
    // Mode 1 (nothing picked) clears the tool-window request, modes 2 and 3
    // (an object picked) set it; only while "fToolsAuto" is on.
    void AutoShowToolWindow(int mode);
    bool GetToolWindowRequest() const { return m_toolWindowRequest; }
    void SetToolWindowRequest(bool request) { m_toolWindowRequest = request; }
    // The layout tools window goes back to its first place at its next frame.
    bool GetToolWindowPlaceReset() const { return m_toolWindowPlaceReset; }
    void SetToolWindowPlaceReset(bool reset) { m_toolWindowPlaceReset = reset; }
    // Formats the text (at most 6143 characters), shows an OK/Cancel box
    // with the main window disabled meanwhile, and returns the button id
    // (IDOK, IDCANCEL; 0 when no box can be shown).
    int ConfirmBox(const char16_t* caption, const char16_t* format, ...);

    // The folder file dialogs offer first: "/" separators, trailing "/".
    const std::u16string& GetLastFolder() const { return m_lastFolder; }
    void SetLastFolder(std::u16string_view path);

    // The user's application-data folder of the program, ending with a
    // separator; empty until the first start-up stage sets it.
    const std::u16string& GetAppDataFolder() const { return m_appDataFolder; }
    void SetAppDataFolder(std::u16string folder) { m_appDataFolder = std::move(folder); }
    const std::u16string& GetPythonLibFolder() const { return m_pythonLibFolder; }
    const std::u16string& GetPythonSitePackagesFolder() const { return m_pythonSiteFolder; }
    void SetPythonFolders(std::u16string lib, std::u16string sitePackages);

    float GetPierHeight() const { return m_pierHeight; }
    // The program's resource package "kzrqj_r100" (loaded by the start-up).
    CAResource* GetResource() { return &m_resource; }
    // Whether the start-up read the package whole; when not, what was wrong
    // (the package's own message) and the program runs without the items
    // it did not read.
    bool IsResourceLoaded() const { return m_resourceLoaded; }
    // The package the start-up reads from the program folder; tests name
    // another one.
    void SetResourcePackageName(std::u16string name) { m_resourceName = std::move(name); }
    const std::u16string& GetResourcePackageName() const { return m_resourceName; }

    bool GetViewSettingsRequest() const { return m_viewSettingsRequest; }
    void SetViewSettingsRequest(bool request) { m_viewSettingsRequest = request; }
    bool GetPalettesHiddenForDrag() const { return m_palettesHiddenForDrag; }
    void SetPalettesHiddenForDrag(bool hidden) { m_palettesHiddenForDrag = hidden; }
    bool GetInstallError() const { return m_installError; }
    void SetInstallError(bool error) { m_installError = error; }

    // [SECTION] Flexible-rail clipboard
    struct Vec3d {
        double x = 0.0, y = 0.0, z = 0.0;
    };
    // Keeps P1 - P0, P2 - P0 and P3 - P1 of a flexible rail's control points
    // with the key of its part.
    void CopyFlexibleHandles(float key, const Vec3d firstPair[2], const Vec3d secondPair[2]);
    // False when nothing is kept or the key differs (exact comparison).
    bool PasteFlexibleHandles(float key, Vec3d& firstOffset, Vec3d secondOffsets[2]) const;

    // [SECTION] Viewer objects
    static constexpr int kEmitterTextureCount = 9;
    // Keeps the device and builds the nine emitter textures from the
    // resource package; a missing resource leaves its slot empty.
    void CreateViewerObjects(RenderDeviceHandle device);
    // Deletes every emitter texture and nulls its slot.
    void ReleaseViewerObjects();
    // Null for an index outside the slots or a slot without a texture.
    RenderTextureHandle GetEmitterTexture(int index) const;
    RenderDeviceHandle GetRenderDevice() const { return m_renderDevice; }
    // Resource names of the emitter textures, by index.
    static const char16_t* EmitterTextureName(int index);

    // [SECTION] Settings
    // Reads every setting once (the last step of the first start-up stage).
    void LoadSettings();
    // Other subsystems read the settings directly.
    const CAppSettings& Settings() const { return m_settings; }
    CAppSettings& MutableSettings() { return m_settings; }

    void SetToolsAuto(bool on);
    void SetGuiFontMono(bool on);
    void SetAtsLog(bool on);
    void SetSyncFrame(bool on);
    void SetPasteScroll(bool on);
    void SetPosAi(bool on);
    void SetMakeName(bool on);
    void SetCenterZoom(bool on);
    void SetDragPalletOff(bool on);
    void SetTestMarker(bool on);
    void SetTestPowerLine(bool on);
    void SetAutTitle(bool on);
    // Run the scripts of files from elsewhere without asking.
    void SetScriptAlwaysTrust(bool on);
    void SetViewInitMax(bool on);
    void SetViewMultiMon(bool on);
    void SetViewSMOff(bool on);
    void SetViewKeyHorizontal(bool on);
    void SetSvgDispId(bool on);
    void SetSvgDispRail(bool on);
    void SetSvgDispStr(bool on);
    void SetSvgLongName(bool on);
    void SetSvgDispOs(bool on);
    void SetSvgDispLabel(bool on);
    void SetSvgDispLine(bool on);

    void SetGridStep(double step);
    void SetMiniBoxSize(float size);
    void SetGuiFontSize(int size);
    void SetSlantStep(double step);
    void SetPalPartsMode(int mode);
    void SetContSort(int sort);
    void SetScrollParam(int param);
    void SetScEditColor(int colour);
    void SetSvgZoom(int zoom);
    void SetViewFlick(double flick);
    void SetViewDrag(double drag);
    void SetRenderSize(int mode);

    void SetSearchDataId(int id);
    void SetSearchDataType(int type);
    void SetSearchDataName(std::u16string_view name);
    int GetSearchDataId() const { return m_settings.searchDataId; }
    int GetSearchDataType() const { return m_settings.searchDataType; }
    const std::u16string& GetSearchDataName() const { return m_settings.searchDataName; }
    int GetPalPartsMode() const { return m_settings.palPartsMode; }

    // Each component is clamped to 0..1 in the caller's array too.
    void SetDataLabelColorAct(float rgba[4]);
    void SetDataLabelColorName(float rgba[4]);
    void SetDataLabelColorPier(float rgba[4]);
    void SetDataLabelNoRotate(bool on);
    void ResetDataLabelColors();
    void SaveDataLabelSettings();

    void SetDispNameTrain(bool on);
    void SetDispNameRail(bool on);
    void SetDispNameSignal(bool on);
    void SetDispNameCross(bool on);
    void SetDispNameSystem(bool on);
    void SetDispNameStruct(bool on);
    void ResetDataLabelKinds();
    void SaveDispNameFlags();

    // False, changing nothing, for an index outside the table (0..2, 0..1).
    bool SetKasenColor(int index, const float rgba[4]);
    bool SetKasenJointColor(int index, const float rgba[4]);
    void SaveKasenColors();

    // "DispMoveWin" has no setter: its window changes the member and the
    // shutdown writes it.
    void SaveDispMoveWin();

    // [SECTION] Recent layouts
    CLayoutHistory& GetHistory() { return m_history; }
    const CLayoutHistory& GetHistory() const { return m_history; }
    // Path of the history file: "<app data>/oteran/kzrqj/QJhistory.his".
    static std::u16string HistoryFilePath();
    // Runs the recent-layout dialog; true with the chosen path copied into
    // the buffer (cut to fit, always terminated).
    bool RunHistoryDialog(char16_t* buffer, int bufferLength);
    // The About box's statistics: the part templates of the train library
    // and of the structure and track library.
    void BuildStatisticsText(std::u16string& text);

    // [SECTION] Land brushes
    // At most this many presets are added (a file may hold more).
    static constexpr int kMaxBrushes = 32;
    // Path of the presets file: "<app data>/oteran/kzrqj/brushQJ4.dat".
    static std::u16string BrushFilePath();
    // Start-up: no current brush, the presets file read when it exists, and
    // three default presets when none was read.
    void InitBrushes();
    // Shutdown: writes the presets file when there are presets (a failure
    // is logged and kept for GetBrushFileWrite) and deletes every preset.
    void SaveBrushes();
    // Appends the file's presets to the list and takes its next and current
    // ids. 0 once the end record is read; E_FAIL when the file cannot be
    // opened or ends or is damaged first (the presets read before stay).
    HRESULT LoadBrushFile(std::u16string_view path);
    // 0, or E_FAIL when the file could not be written whole (an earlier file
    // then stays as it was).
    HRESULT SaveBrushFile(std::u16string_view path) const;
    // A new empty preset with the next id, appended and made current; null
    // at 32 presets. The caller gives it its shape.
    CLandBrush* AddBrush();
    // Deletes the current preset unless it is the only one; no preset is
    // current afterwards.
    void DeleteCurrentBrush();
    // False, changing nothing, when no preset has the id.
    bool SelectBrush(int id);
    CLandBrush* GetCurrentBrush() const;
    int GetCurrentBrushId() const { return m_currentBrushId; }
    int GetNextBrushId() const { return m_nextBrushId; }
    // The presets in file order; walk them with GetNext.
    CLandBrush* GetBrushList() const;
    int CountBrushes() const;
    // Asks for a picture file and makes the brush from it. False when there
    // is no brush, the user cancels, or the file is no PNG, BMP, JPEG or GIF
    // that decodes to at most 300 x 300 pixels; the brush is then unchanged.
    bool LoadBrushPicture(CLandBrush* brush);

    float GetNewBrushSize() const { return m_newBrushSize; }
    float GetNewBrushInnerSize() const { return m_newBrushInnerSize; }
    float GetNewBrushStrength() const { return m_newBrushStrength; }
    int GetBrushToolMode() const { return m_brushToolMode; }
    void SetBrushToolMode(int mode) { m_brushToolMode = mode; }
    // The land tool's kind (0 raise, 1 smooth, 2 flatten, 3 texture, 4 shade,
    // 5 drill, 6 carve); 0 at start-up, not stored. Others are ignored.
    int GetLandTool() const { return m_brushToolMode; }
    void SetLandTool(int kind)
    {
        if (kind >= 0 && kind <= 6)
            m_brushToolMode = kind;
    }
    int GetBrushLayer() const { return m_brushLayer; }
    // Clamped to 0..3; writes the brush settings as every brush setter does.
    void SetBrushLayer(int layer);

    // Each setter clamps, stores and writes all sixteen brush values.
    void SetBrushHighPower(float power);
    void SetBrushRoughPower(float power);
    void SetBrushSmoothPower(float power);
    void SetBrushFlatPower(float power);
    void SetBrushFlatLevel(float level);
    void SetBrushTexPower(float power);
    void SetBrushTexRandMode(int mode);
    void SetBrushAlphaPower(float power);
    void SetBrushAlphaErase(bool on);
    void SetBrushMultiLayer(bool on);
    void SetBrushHighLimit(bool on, float level);
    void SetBrushLowLimit(bool on, float level);
    void SetBrushRoughLand(bool on, float level);
    void SaveBrushSettings();
    // Reads the sixteen values, resets the tool mode and layer to 0 and the
    // new-brush shape to 60 mm, 40 mm, strength 1 (LoadSettings does all
    // of this too).
    void LoadBrushSettings();

    // [SECTION] Services of higher subsystems
    AppDialogService& Dialogs() { return *m_dialogs; }
    EmitterTextureService& EmitterTextures() { return *m_textureService; }
    InputDeviceService& InputDevices() { return *m_inputDevices; }
    ContainerListService& Containers() { return *m_containers; }
    PartsLibraryService& PartsLibraries() { return *m_partsLibraries; }
    ServerListService& ServerList() { return *m_serverList; }
    PackageManagerService& PackageManager() { return *m_packageManager; }
    CloudSessionService& CloudSession() { return *m_cloudSession; }
    UserTrainListService& UserTrains() { return *m_userTrains; }

    // The online and parts services under the names the start-up and
    // shutdown use.
    void ClearPackageLists() { m_packageManager->ClearLists(); }
    void ClearPartsLibraries() { m_partsLibraries->ClearPartsLibraries(); }
    void CloudAutoLogin() { m_cloudSession->AutoLogin(); }
    void CloudPing() { m_cloudSession->Ping(); }
    void CloudLogoutNow() { m_cloudSession->LogoutNow(); }
    void CloudLogout() { m_cloudSession->Logout(); }
    void RunCloudAccountDialog() { m_cloudSession->RunAccountDialog(); }

    // A null service puts the plain default back.
    void SetDialogs(std::unique_ptr<AppDialogService> service);
    void SetEmitterTextures(std::unique_ptr<EmitterTextureService> service);
    void SetInputDevices(std::unique_ptr<InputDeviceService> service);
    void SetContainers(std::unique_ptr<ContainerListService> service);
    void SetPartsLibraries(std::unique_ptr<PartsLibraryService> service);
    void SetServerList(std::unique_ptr<ServerListService> service);
    void SetPackageManager(std::unique_ptr<PackageManagerService> service);
    void SetCloudSession(std::unique_ptr<CloudSessionService> service);
    void SetUserTrains(std::unique_ptr<UserTrainListService> service);

private:
    CAppDocument* InsertNewDocument(bool newLayout);
    void ResetBrushToolState();
    void DeleteAllBrushes();
    CAppDocument* FindAppDocument(int documentNumber) const;

    int m_started = 0;
    FileWrite m_brushFileWrite = FileWrite::None;
    FileWrite m_historyFileWrite = FileWrite::None;

    std::int64_t m_counterFrequency = 1;
    std::int64_t m_counterStart = 0;
    double m_clockStart = 0.0;
    double m_clockTime = 0.0;
    double m_clockDelta = 0.0;
    double m_clockPrevious = 0.0;
    bool m_clockPaused = false;

    RenderDeviceHandle m_renderDevice = nullptr;
    std::u16string m_appDataFolder;
    CAppSettings m_settings;

    std::unique_ptr<CloudSessionService> m_cloudSession;
    std::unique_ptr<UserTrainListService> m_userTrains;

    DocumentFactory m_documentFactory;
    CLinkTree* m_documents = nullptr;
    CAppDocument* m_currentDocument = nullptr;
    CAppDocument* m_clipDocument = nullptr;
    MainWindowService* m_mainWindow = nullptr;

    CLayoutHistory m_history;
    std::unique_ptr<ContainerListService> m_containers;
    float m_pierHeight = 5.0f;
    std::u16string m_lastFolder;

    bool m_flexClipFull = false;
    Vec3d m_flexClip[3];
    float m_flexClipKey = 0.0f;

    CLinkTree* m_brushes = nullptr;
    int m_nextBrushId = 1;
    int m_currentBrushId = 0;
    int m_brushToolMode = 0;
    int m_brushLayer = 0;
    float m_newBrushSize = 60.0f;
    float m_newBrushInnerSize = 40.0f;
    float m_newBrushStrength = 1.0f;

    std::vector<RenderTextureHandle> m_emitterTextures;
    CAResource m_resource;
    std::u16string m_resourceName = u"kzrqj_r100";
    bool m_resourceLoaded = false;

    std::u16string m_pythonLibFolder;
    std::u16string m_pythonSiteFolder;
    bool m_viewSettingsRequest = false;
    bool m_palettesHiddenForDrag = false;
    bool m_toolWindowRequest = true;
    bool m_toolWindowPlaceReset = false;
    bool m_installError = false;

    std::unique_ptr<AppDialogService> m_dialogs;
    std::unique_ptr<EmitterTextureService> m_textureService;
    std::unique_ptr<InputDeviceService> m_inputDevices;
    std::unique_ptr<PartsLibraryService> m_partsLibraries;
    std::unique_ptr<PackageManagerService> m_packageManager;
    std::unique_ptr<ServerListService> m_serverList;
    bool m_serverListPending = false;
};
