// The entry routine: single instance and hand-over, start-up services in
// order, the main window, the message loop and the shutdown. The boot log
// lines show support how far a start came, so they stay as they are.
#include "shell/program_entry.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/io/file_paths.h"
#include "core/io/registry_settings.h"
#include "core/io/version_info.h"
#include "core/text/language.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"
#include "platform/system/single_instance.h"
#include "platform/system/termination.h"
#include "platform/windows/display_loss.h"
#include "platform/windows/message_box.h"
#include "platform/windows/window.h"
#include "render/direct_write.h"
#include "shell/dialog.h"
#include "shell/gdiplus_offscreen.h"
#include "shell/held_ui_thread.h"
#include "shell/main_win.h"

using namespace platform;

namespace {

// Hand-overs that arrive before the main window exists wait here.
CMainWin* g_mainWin = nullptr;
std::deque<std::u16string> g_earlyHandOvers;
bool g_closeRequested = false;
// How long an end asked for by the desktop may take before the process is
// ended without its shutdown.
constexpr int kForcedEndSeconds = 8;
// How long the UI thread may stay inside a script once the end was asked
// for (the script is interrupted at once; one that gives back does so in a
// moment) before the recovery copies are written without it.
constexpr auto kHeldGrace = std::chrono::milliseconds(2000);
constexpr auto kHeldLook = std::chrono::milliseconds(200);

void OnHandOver(const std::u16string& path)
{
    if (!g_mainWin || !g_mainWin->GetHandle()) {
        if (!path.empty())
            g_earlyHandOvers.push_back(path);
        return;
    }
    HWND hwnd = g_mainWin->GetHandle();
    if (IsIconic(hwnd))
        ShowWindow(hwnd, SW_RESTORE);
    SetForegroundWindow(hwnd);
    if (!path.empty()) {
        RegWriteString(kAppSettingsSubKey, u"cmdline", path.c_str());
        g_mainWin->QueueHandOver(path);
    }
}

// The update helper asks the program to close before it installs an
// update: 1 when the window closed, 2 when the user kept it open (or it is
// not up yet), 0 for a request this program does not know.
int OnInstanceRequest(const std::u16string& request)
{
    if (request != u"close")
        return 0;
    if (!g_mainWin || !g_mainWin->GetHandle())
        return 2;
    return g_mainWin->CloseForUpdate() ? 1 : 2;
}

// Single instance: a later start hands its path to the running one and
// ends. When no instance answers (it is still starting, or it crashed
// holding nothing), this start goes on as a normal start. True when a
// running instance took this start's path: this start ends.
bool HandedToRunningInstance(const std::vector<std::u16string>& args, bool withPath)
{
    bool holder = TryHoldNamedLock(kInstanceName);
    if (!holder) {
        // The holder may be between taking the lock and listening, or busy
        // for a moment: keep trying for a few seconds before starting as a
        // normal instance.
        const std::u16string message = withPath ? args[1] : std::u16string();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!holder && std::chrono::steady_clock::now() < deadline) {
            if (SendInstanceMessage(kInstanceName, message, 3000))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            holder = TryHoldNamedLock(kInstanceName);
        }
    }
    if (holder) {
        ListenForInstanceMessages(kInstanceName, OnHandOver);
        SetInstanceRequestHandler(OnInstanceRequest);
    }
    return false;
}

// The UI thread is held inside a script that did not give the program back
// although the end was asked for: the recovery copies are written from
// here, and the process ends.
void EndWhileHeld()
{
    std::fputs("KZRQJ: a script does not give the program back; writing the recovery copies and ending it now\n",
               stderr);
    BootLog().PrintW(u"end requested by the desktop; a script holds the program");
    if (g_mainWin)
        g_mainWin->SaveRecoveryCopies();
    std::_Exit(1);
}

// The look for a UI thread held in a script (on the signal's thread) ends
// before a normal exit destroys the statics it reaches (the installed role,
// the watchdog). Its own lock and flag are never destroyed, so it can check
// them at any point of the exit.
struct HeldLook {
    std::mutex mutex;
    bool ended = false;
};
HeldLook& TheHeldLook()
{
    static HeldLook* look = new HeldLook;
    return *look;
}

// Asked to end by the desktop (a logout, a shutdown): nobody is there
// to answer a question, so unsaved layouts go to recovery copies and
// the window closes without one (a request before the window exists
// closes it as soon as it is made). Should anything still hold the
// loop, the process ends a few seconds later all the same: that count
// starts on the signal's own thread, so a UI thread that never comes
// back (a script that does not return) cannot stop it. A UI thread held
// inside a script has the recovery copies written for it first.
void EndWhenAsked()
{
    std::atexit([] {
        std::lock_guard<std::mutex> lock(TheHeldLook().mutex);
        TheHeldLook().ended = true;
    });
    OnTerminationRequest([] {
        RefuseDialogs();
        if (g_mainWin && g_mainWin->GetHandle())
            g_mainWin->EndWithoutAsking();
        else
            g_closeRequested = true;
    });
    AddTerminationSignalListener([] {
        static std::atomic<bool> armed{false};
        if (armed.exchange(true))
            return;
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(kForcedEndSeconds));
            std::fputs("KZRQJ: the program did not end when asked; ending it now\n", stderr);
            std::_Exit(1);
        }).detach();
        // Apart from the forced end: taking the UI thread may wait (a C
        // call that keeps the interpreter's lock never lets it be held).
        std::thread([] {
            std::this_thread::sleep_for(kHeldGrace);
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(TheHeldLook().mutex);
                    if (TheHeldLook().ended)
                        return;
                    HeldUiThread().RunWhileHeld(&EndWhileHeld, kHeldGrace);
                }
                std::this_thread::sleep_for(kHeldLook);
            }
        }).detach();
    });
}

// The display going away under the program (the desktop session ends, a
// remote display drops) leaves nobody to ask either: unsaved layouts go to
// recovery copies as for the desktop's end (unless that end wrote them
// already), and the process ends with a status that says it did not end
// as asked.
void EndWhenTheDisplayGoes()
{
    OnDisplayLost([] {
        BootLog().PrintW(u"the display went away");
        if (g_mainWin && !g_mainWin->IsEnding())
            g_mainWin->SaveRecoveryCopies();
    });
}

// One idle pass of the message loop: the document window's frame when it
// is due; then the loop waits for the next message, or until the next
// frame is due (without frames, for the next message only).
void IdlePass(CMainWin& mainWin)
{
    mainWin.OnIdle();
    const double wait = mainWin.SecondsToNextFrame();
    if (wait < 0.0)
        WaitMessage();
    else if (wait > 0.0)
        WaitMessageTimeout(static_cast<DWORD>(std::ceil(wait * 1000.0)));
}

// The boot log opened (by the hook, or in the program's data folder);
// false when the program's data could not be written.
bool OpenBootLog(const ProgramEntryHooks& hooks)
{
    if (hooks.openBootLog)
        return hooks.openBootLog();
    char16_t appData[kMaxPathChars] = {};
    GetAppDataFolder(appData);
    const std::u16string oteran = std::u16string(appData) + u"/oteran";
    if (!FolderExists(oteran.c_str()))
        MakeDirectories(oteran);
    BootLog().Open(u"kzrqj_boot.log", true, CAppLog::kLocationAppData, false);
    BootLog().SetTimePrefix(true);
    return true;
}

} // namespace

int RunProgramEntry(const std::vector<std::u16string>& args, const ProgramEntryHooks& hooks)
{
    const bool withPath = args.size() == 2;

    if (HandedToRunningInstance(args, withPath))
        return 0;

    EndWhenAsked();
    EndWhenTheDisplayGoes();

    CAppBase* app = CAppBase::Get();
    if (hooks.installServices)
        hooks.installServices();

    bool dataWritten = OpenBootLog(hooks);

    CVersionInfo version;
    if (version.Load(nullptr) == S_OK) {
        const char16_t* productVersion = version.GetString(u"ProductVersion", 1200, 0x0411, nullptr);
        if (!productVersion) {
            BootLog().PrintW(u"ERROR : no version info");
            StopListeningForInstanceMessages();
            CAppBase::DestroyInstance();
            return -1;
        }
        BootLog().PrintW(u"System version [%s]", productVersion);
    }

    BootLog().PrintW(u"init local");
    GetLanguageDic()->LoadFromRegistry();
    BootLog().PrintW(u"init DirectWrite");
    auto directWrite = std::make_unique<CDirectW>();
    std::unique_ptr<TextFormat> largeFormat;
    if ((directWrite->Init() != S_OK) ||
        (directWrite->CreateTextFormat(u"メイリオ", 400, 0, 5, 60.0f, u"ja-jp", largeFormat) != S_OK)) {
        BootLog().PrintW(u"DirectWrite failed");
        StopListeningForInstanceMessages();
        CAppBase::DestroyInstance();
        return static_cast<int>(E_FAIL);
    }
    BootLog().PrintW(u"init dir");
    InitAppPath(kAppSettingsSubKey);
    if (!RegWriteMachineDword(kAppSettingsSubKey, u"ver 0.1")) {
        std::fprintf(stderr, "KZRQJ: cannot write the settings under %s\n", Utf16ToUtf8(ConfigFolder()).c_str());
        dataWritten = false;
    }
    BootLog().PrintW(u"init gdiplus");
    GdiplusLifetime gdiplus;
    gdiplus.Start();

    int exitCode = 0;
    {
        BootLog().PrintW(u"init class");
        CMainWin mainWin(GetModuleHandleW(nullptr));
        mainWin.SetStartUpCompleteHandler(hooks.startUpComplete);
        g_mainWin = &mainWin;

        BootLog().PrintW(u"create win");
        HWND hwnd = mainWin.CreateMainWindow();
        if (hwnd) {
            BootLog().PrintW(u"window handle %lu", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(hwnd)));
            if (withPath) {
                RegWriteString(kAppSettingsSubKey, u"cmdline", args[1].c_str());
                mainWin.QueueHandOver(args[1]);
                BootLog().PrintW(u"cmdline %s", args[1].c_str());
            }
            for (const std::u16string& path : g_earlyHandOvers)
                mainWin.QueueHandOver(path);
            g_earlyHandOvers.clear();
            if (g_closeRequested)
                mainWin.EndWithoutAsking();
            ShowWindow(hwnd, mainWin.LoadMaximized() ? SW_SHOWMAXIMIZED : SW_SHOW);
            UpdateWindow(hwnd);
            RECT rect{};
            GetWindowRect(hwnd, &rect);
            BootLog().PrintW(u"main window shown [%d x %d]%s", static_cast<int>(rect.right - rect.left),
                             static_cast<int>(rect.bottom - rect.top), IsWindowVisible(hwnd) ? u"" : u" (hidden)");
            exitCode = RunMessageLoop([](MSG& msg) { return IsModelessDialogMessage(&msg); },
                                      [&mainWin] { IdlePass(mainWin); });
            BootLog().PrintW(u"loop ret %lu", static_cast<unsigned long>(exitCode));
        }
        gdiplus.Shutdown();
        BootLog().PrintW(u"delete gdiplus");
        largeFormat.reset();
        directWrite.reset();
        GetLanguageDic()->Release();
        BootLog().PrintW(u"release data OK");
        g_mainWin = nullptr;
    }
    StopListeningForInstanceMessages();
    // The documents and lists go with the application object, last.
    app->Exit();
    if (hooks.reportShutdown && !hooks.reportShutdown())
        dataWritten = false;
    CAppBase::DestroyInstance();
    if (!dataWritten) {
        std::fprintf(stderr, "KZRQJ: the program could not write its data; see the lines above\n");
        if (exitCode == 0)
            exitCode = 1;
    }
    return exitCode;
}
