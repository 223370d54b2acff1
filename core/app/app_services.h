#pragma once
// The services of higher subsystems that the application object holds and
// calls. Each is a small class whose own virtual operations are the plain
// default: nothing happens, or the answer is "not available". The subsystem
// that provides the service derives from it and hands its object to the
// application object at start-up (CAppBase::Set...); until then the default
// stands. Nothing here pretends that work was done.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/render_handle.h"
#include "core/base/result.h"

class CLayoutHistory;

// The main window (window framework). The application object keeps a pointer
// to it from its first start-up stage on; null before. The window framework
// gives its callers the window typed as its own class.
class MainWindowService {
public:
    virtual ~MainWindowService() = default;
    // The module instance handle that dialogs take as their parent instance.
    virtual void* GetInstanceHandle() = 0;
    // The main window's own handle, handed to the input devices.
    virtual void* GetWindowHandle() = 0;
    // Enables or disables the tool box and the layer and parts trees.
    virtual void EnableToolWindows(bool enable) = 0;
};

// What the open-file dialog is asked to show.
struct OpenFileDialogRequest {
    void* owner = nullptr;        // the main window's handle, or null
    std::u16string filterName;    // "image file(*.png;*.bmp;*.jpg)"
    std::u16string filterPattern; // "*.png;*.bmp;*.jpg"
    std::u16string title;
    std::u16string initialFolder;
    bool fileMustExist = true;
    bool hideReadOnly = true;
};

// Dialogs of the window framework that the application object runs.
class AppDialogService {
public:
    virtual ~AppDialogService() = default;
    // The system's open-file dialog: true with the chosen path. Without the
    // dialog the user cannot choose, which reads as a cancel.
    virtual bool ChooseOpenFile(const OpenFileDialogRequest& request, std::u16string& path);
    // The recent-layout dialog: on OK with a row chosen, the row's path and
    // true. Without the dialog nothing is chosen.
    virtual bool RunHistoryDialog(const CLayoutHistory& history, std::u16string& path);
};

// Textures of the viewer's emitters (render layer).
class EmitterTextureService {
public:
    virtual ~EmitterTextureService() = default;
    // A texture decoded from an encoded picture, or null when none can be
    // made (the default: there is no render layer to make it with).
    virtual RenderTextureHandle CreateTexture(RenderDeviceHandle device, int textureId, const std::uint8_t* encoded,
                                              std::uint64_t size);
    // Frees a texture made by CreateTexture.
    virtual void DeleteTexture(RenderTextureHandle texture);
};

// Keyboard, joysticks and pads (viewer host). Without it no key is down
// and no pad is connected.
class InputDeviceService {
public:
    virtual ~InputDeviceService() = default;
    virtual void Init(void* windowHandle, void* instanceHandle) {}
    virtual void Release() {}
    // Once per frame of the document window, before anything else of it.
    virtual void Poll() {}
    // The application was activated (true) or deactivated (false).
    virtual void SetAcquire(bool flag) {}
    // By virtual-key code, as of the last poll.
    virtual bool IsKeyDown(int virtualKey) const { return false; }
    virtual bool GetGamepadSTART(int n) const { return false; }
};

// The container models (trains, cars and containers).
class ContainerListService {
public:
    virtual ~ContainerListService() = default;
    // Folder of the container store, relative to the application-data folder.
    virtual void SetFolder(std::u16string_view folder) {}
    virtual void Load() {}
    virtual void Clear() {}

    // What layout and formation files use. The writer clears the marks, lets
    // every car mark the models it carries, and embeds the marked models
    // with their stored data; the reader hands embedded models back. Without
    // the container models nothing is marked, nothing is stored and an
    // import fails.
    virtual int ClearUsedMarks() { return 0; }
    virtual int MarkUsed(const char16_t* key) { return 0; }
    virtual int CountUsed() const { return 0; }
    // Key and version of the first and the next marked model, in list
    // order; false after the last.
    virtual bool FirstUsedModel(std::u16string& key, std::int64_t& version) { return false; }
    virtual bool NextUsedModel(std::u16string& key, std::int64_t& version) { return false; }
    // The store stays open from OpenModelStore to CloseModelStore.
    virtual bool OpenModelStore() { return false; }
    // The stored data of the key (empty when it is not stored), or an error.
    virtual HRESULT ReadStoredModel(const char16_t* key, std::vector<std::uint8_t>& data) { return E_FAIL; }
    virtual HRESULT CloseModelStore() { return S_OK; }
    // True when the store holds the key at this version or a newer one.
    virtual bool IsStoredModel(const char16_t* key, std::int64_t version) { return false; }
    virtual HRESULT ImportModel(const std::uint8_t* blob, std::size_t length) { return E_FAIL; }
};

// The parts libraries and the product list (layout objects).
class PartsLibraryService {
public:
    virtual ~PartsLibraryService() = default;
    // Empties both parts libraries and the product list and lets the viewer
    // drop its cached models.
    virtual void ClearPartsLibraries() {}
    // Part templates in the structure and track library, and in the train
    // library.
    virtual std::size_t CountStructureParts() const { return 0; }
    virtual std::size_t CountTrainParts() const { return 0; }
};

// The server service list (online services).
class ServerListService {
public:
    virtual ~ServerListService() = default;
    // The address of the list. The address is the online services' own
    // configuration: the start-up hands an empty one, which keeps it.
    virtual void SetUrl(std::u16string_view address) {}
    // Downloads and parses the list; false when it could not.
    virtual bool Fetch() { return false; }
    // The same without waiting for the server: true when the request is
    // under way, and `wake` is called (on the transfer worker's thread) when
    // it ended; the caller then finishes it on its own thread with
    // FinishFetch (Fetch's result). False when nothing is waited for (the
    // list was fetched at once, or could not be asked for). CancelFetch ends
    // the request at once: the fallback address serves.
    virtual bool BeginFetch(std::function<void()> wake)
    {
        Fetch();
        return false;
    }
    virtual bool FinishFetch() { return false; }
    virtual void CancelFetch() {}
    // Bytes of the reply so far.
    virtual std::uint64_t GetFetchBytes() const { return 0; }
    // The server base address the list provides; empty when there is none.
    virtual std::u16string GetServerBase() const { return {}; }
};

// The package manager (online services).
// How far the install pass of content packages is: checking with the
// package server (step of steps: the packages whose parts lists are asked
// for) or downloading parts (the part being fetched, from 1, of those
// queued), and the bytes of the reply under way.
struct PackageInstallProgress {
    bool downloading = false;
    int step = 0;
    int steps = 0;
    std::uint64_t bytes = 0;
    // A request is under way and the pass waits for it.
    bool waiting = false;
};

enum class PackageInstallStep {
    Ran,     // a step ran; ask for the next one
    Waiting, // a request is under way: the wake function will be called
    Done,    // the pass is over
};

class PackageManagerService {
public:
    virtual ~PackageManagerService() = default;
    virtual bool SetPaths(std::u16string_view dataFolder, bool skipCounters, std::u16string_view serverBase,
                          std::u16string_view settingsSubKey)
    {
        return true;
    }
    // Starts the package manager with what is stored on this machine (no
    // request); true asks the start-up to stop before the parts are loaded.
    virtual bool Start() { return false; }
    virtual void ClearLists() {}
    // Starts the install pass of content packages; true when there is a
    // pass to run. No step ever waits for the network: a request runs on
    // the transfer worker, and `wake` is called (on the worker's thread)
    // when it ended, so that the caller runs the next step on its own.
    virtual bool PrepareInstall(std::function<void()> wake) { return false; }
    virtual PackageInstallStep RunInstallStep() { return PackageInstallStep::Done; }
    virtual void GetInstallProgress(PackageInstallProgress& progress) const { progress = {}; }
    // Ends the request under way and sends no other: the pass ends soon
    // after, with the stored parts as they are.
    virtual void CancelInstall() {}
    virtual bool InstallCancelled() const { return false; }
    // True when a package download failed.
    virtual bool InstallFailed() const { return false; }
    // False when the installed packages could not be checked against the
    // package server in this run (offline, no server, a list that did not
    // arrive whole): the stored parts are used as they are.
    virtual bool PackagesChecked() const { return true; }
    // Loads the structure and train parts lists of the installed packages
    // into the parts libraries; false when none could be read.
    virtual bool LoadPartsLists() { return false; }
};

// The cloud account session (online services).
class CloudSessionService {
public:
    virtual ~CloudSessionService() = default;
    virtual bool IsLoggedIn() const { return false; }
    virtual void AutoLogin() {}
    // The start-up login without waiting for the server: true when its
    // request is under way, and `wake` is called (on the transfer worker's
    // thread) when it ended; the caller then finishes it on its own thread
    // with FinishAutoLogin. False when nothing was sent (nothing to wait
    // for). CancelAutoLogin ends the request at once. By default the login
    // runs to its end at once.
    virtual bool BeginAutoLogin(std::function<void()> wake)
    {
        AutoLogin();
        return false;
    }
    virtual void FinishAutoLogin() {}
    virtual void CancelAutoLogin() {}
    virtual void Ping() {}
    virtual void LogoutNow() {}
    // The account command (logs out after asking, then the login box) and
    // the user-made train command (the login box when needed, then the
    // train list).
    virtual void Logout() {}
    virtual void RunAccountDialog() {}
};

// A registered user-made train: its id text and its part key here.
struct RegisteredUserTrain {
    std::u16string idText;
    std::uint32_t key = 0;
};

// The user-made trains (online services).
class UserTrainListService {
public:
    virtual ~UserTrainListService() = default;
    virtual void Clear() {}
    // The id text of the user-made train whose car has this part key; false
    // when no known user-made train has it.
    virtual bool FindByGid(std::uint32_t partKey, std::u16string& idText) const { return false; }
    // The part key the user-made train with this id text has on this
    // machine; false when it is not installed.
    virtual bool FindUserTrain(const std::u16string& idText, std::uint32_t& currentKey) const { return false; }
    // Every registered user-made train, in list order (none while logged out).
    virtual void ListRegistered(std::vector<RegisteredUserTrain>& out) const { out.clear(); }
};
