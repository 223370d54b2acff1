// The setup launcher's window and program.
//
// Index
//   [SECTION] Creation and messages
//   [SECTION] Images, hover and clicks
//   [SECTION] Painting
//   [SECTION] The setup command
//   [SECTION] The program
#include "setup/setup_launcher.h"

#include <string>

#include "core/app/app_settings.h"
#include "core/base/app_log.h"
#include "core/base/wformat.h"
#include "core/io/registry_settings.h"
#include "core/store/resource_package.h"
#include "platform/encoding/utf.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/paint/window_paint.h"
#include "platform/system/process.h"
#include "setup/setup_version.h"

using namespace platform;

namespace qjsetup {
namespace {

// Runs the launcher window from start-up to exit. RunSetupLauncher opens the log and the image
// archive, creates one CMainWin and runs the message loop until the window is destroyed. Messages
// reach the object through Procedure and WindowProc. The table m_images is shared: LoadImages
// fills it, the hover timer and EnableAll change its states, OnLButtonDown hit-tests it and
// PaintTo draws it. RunSetup starts the installer and leaves its process id in m_installer; a
// second timer then calls WatchInstaller until that process has ended and the buttons come back.
constexpr const char16_t* kTitle = u"QJSetup";
constexpr const char16_t* kClassName = u"QJSETUP";
constexpr const char16_t* kCaption = u"KZRQJ Setup";
constexpr unsigned kIconInformation = 0x40;
constexpr unsigned kIconError = 0x10;
constexpr const char16_t* kSetupSubKey = u"QJSetup";

// Set only while Create is inside CreateWindowExW. Messages arrive during that call, before the
// window's user data holds the object, and Procedure takes the object from here. It is one plain
// global, so windows must be created one at a time.
CMainWin* g_creating = nullptr;

} // namespace

// [SECTION] Creation and messages

CMainWin::CMainWin(std::u16string folder, CAResource* archive, CAppLog* log)
    : m_folder(std::move(folder)), m_archive(archive), m_log(log), m_requiredVersion(kDefaultRequiredVersion)
{
}

CMainWin::~CMainWin()
{
    // WM_DESTROY resets m_hwnd to null, so a window that was already closed is not destroyed a
    // second time here.
    if (m_hwnd && IsWindow(m_hwnd))
        DestroyWindow(m_hwnd);
}

HWND CMainWin::Create()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW cls;
    // The class is registered once per process; a later CMainWin finds it and skips the
    // registration.
    if (!GetClassInfoExW(instance, kClassName, &cls)) {
        cls = WNDCLASSEXW();
        cls.lpfnWndProc = &CMainWin::Procedure;
        cls.hInstance = instance;
        cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        cls.lpszClassName = kClassName;
        if (!RegisterClassExW(&cls))
            return nullptr;
    }
    // Centres the window: on a 1920 x 1080 screen x is (1920 - 640) / 2 = 640 and y is (1080 -
    // 380) / 2 = 350.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    g_creating = this;
    m_hwnd = CreateWindowExW(0, kClassName, kTitle, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, kWidth, kHeight,
                             nullptr, nullptr, instance, this);
    g_creating = nullptr;
    return m_hwnd;
}

LRESULT CMainWin::Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<CMainWin*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self && g_creating) {
        self = g_creating;
        // CreateWindowExW has not returned yet, so Create has not stored the handle; WM_CREATE
        // already needs it to post its message.
        self->m_hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (!self)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    return self->WindowProc(msg, wParam, lParam);
}

LRESULT CMainWin::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
        // Posted, not called, so that creation finishes first and the pictures are loaded when the
        // message loop runs.
        PostMessageW(m_hwnd, kMsgLoadImages, 0, 0);
        return 0;
    case kMsgLoadImages:
        LoadImages();
        return 0;
    case kCmdSetup:
        RunSetup();
        return 0;
    case kCmdQuit:
        DestroyWindow(m_hwnd);
        return 0;
    case WM_LBUTTONDOWN:
        OnLButtonDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp();
        return 0;
    case WM_TIMER:
        if (wParam == kTimerHover)
            TrackHover();
        else if (wParam == kTimerInstaller)
            WatchInstaller();
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_DISPLAYCHANGE:
        InvalidateRect(m_hwnd, nullptr, FALSE);
        return 0;
    case WM_DESTROY:
        KillTimer(m_hwnd, kTimerHover);
        KillTimer(m_hwnd, kTimerInstaller);
        m_images.clear();
        // Cuts the tie to the object: messages that still follow WM_DESTROY find no user data and
        // go to DefWindowProcW instead of an object that may be gone.
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
        m_hwnd = nullptr;
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(m_hwnd, msg, wParam, lParam);
    }
}

// [SECTION] Images, hover and clicks

std::unique_ptr<Bitmap> CMainWin::ArchiveImage(const char16_t* name) const
{
    std::uint64_t size = 0;
    const std::uint8_t* data = m_archive ? m_archive->GetData(name, &size) : nullptr;
    if (!data)
        return nullptr;
    std::unique_ptr<Bitmap> image = Bitmap::Decode(data, static_cast<std::size_t>(size));
    // A picture that decodes to nothing is turned into a null pointer, so PaintTo needs to test
    // only the pointer. The move is required because a unique_ptr cannot be copied out of the
    // conditional.
    return image && !image->IsNull() ? std::move(image) : nullptr;
}

void CMainWin::LoadImages()
{
    m_requiredVersion = ReadRequiredVersion(m_folder, m_log);
    m_images.clear();
    m_images.reserve(16);

    ImageEntry background;
    background.normal = Bitmap::DecodeFile(m_folder + u"base.jpg");
    // Same rule as in ArchiveImage: an empty bitmap counts as no picture. The entry is still
    // added, and PaintTo skips it.
    if (background.normal && background.normal->IsNull())
        background.normal.reset();
    m_images.push_back(std::move(background));

    const struct {
        const char16_t* normal;
        const char16_t* hover;
        int y;
        UINT command;
    } buttons[] = {{u"SETUP0", u"SETUP1", 230, kCmdSetup}, {u"QUIT0", u"QUIT1", 274, kCmdQuit}};
    // Both hit areas are fixed and do not follow the picture sizes. They span x 300 to 624; SETUP
    // covers y 230 to 269 and QUIT y 274 to 313, as Contains excludes the far edges.
    for (const auto& b : buttons) {
        ImageEntry button;
        button.kind = 1;
        button.normal = ArchiveImage(b.normal);
        button.hover = ArchiveImage(b.hover);
        button.x = 300;
        button.y = b.y;
        button.w = 325;
        button.h = 40;
        button.command = b.command;
        m_images.push_back(std::move(button));
    }

    // The starting position is the reference for TrackHover, so a pointer already resting on a
    // button lights it only after it moves.
    GetCursorPos(&m_lastCursor);
    SetTimer(m_hwnd, kTimerHover, 50, nullptr);
    RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void CMainWin::TrackHover()
{
    POINT cursor{};
    GetCursorPos(&cursor);
    // Polling the screen position also notices the pointer leaving the window, when no mouse move
    // messages arrive any more. An unmoved pointer causes no repaint.
    if (cursor.x != m_lastCursor.x || cursor.y != m_lastCursor.y) {
        POINT client = cursor;
        ScreenToClient(m_hwnd, &client);
        bool anyButton = false;
        // All hover marks are cleared before the next loop sets the one under the pointer;
        // otherwise the button just left would stay lit.
        for (ImageEntry& entry : m_images) {
            if (entry.kind == 1 && entry.state != 2)
                entry.state = 0;
        }
        for (ImageEntry& entry : m_images) {
            if (entry.kind != 1)
                continue;
            anyButton = true;
            if (entry.enabled && entry.state != 2 && entry.Contains(client.x, client.y))
                entry.state = 1;
        }
        if (anyButton)
            InvalidateRect(m_hwnd, nullptr, FALSE);
        m_lastCursor = cursor;
    }
    // Setting a timer with the same id replaces the running one, so the 50 ms start again from
    // here and timers do not pile up.
    SetTimer(m_hwnd, kTimerHover, 50, nullptr);
}

void CMainWin::OnLButtonDown(int x, int y)
{
    for (const ImageEntry& entry : m_images) {
        if (entry.kind == 1 && entry.enabled && entry.Contains(x, y)) {
            // Command and handle are copied first because QUIT destroys the window inside
            // SendMessageW, and WM_DESTROY clears m_images, which leaves entry dangling. After the
            // call neither entry nor the loop may be used, hence the IsWindow test and the
            // immediate return.
            const UINT command = entry.command;
            const HWND hwnd = m_hwnd;
            SendMessageW(hwnd, command, 0, 0);
            if (IsWindow(hwnd))
                InvalidateRect(hwnd, nullptr, FALSE);
            return;
        }
    }
    // The window has no frame: any other point drags it.
    ++m_drags;
    // A disabled button falls through to here as well, so while the installer runs a click on
    // SETUP or QUIT moves the window.
    SendMessageW(m_hwnd, WM_SYSCOMMAND, SC_DRAGMOVE, 0);
}

void CMainWin::OnLButtonUp()
{
    for (ImageEntry& entry : m_images) {
        if (entry.kind == 1 && entry.enabled && entry.state == 2) {
            entry.state = 0;
            InvalidateRect(m_hwnd, nullptr, FALSE);
            break;
        }
    }
}

// [SECTION] Painting

void CMainWin::PaintTo(Bitmap& target) const
{
    Graphics g(target);
    // The opaque black stays visible wherever no picture covers it, for instance when base.jpg is
    // missing.
    g.Clear(0xFF000000);
    for (const ImageEntry& entry : m_images) {
        if (entry.kind == 0 && entry.visible && entry.normal)
            g.DrawImage(*entry.normal, static_cast<float>(entry.x), static_cast<float>(entry.y));
    }
    // Buttons are drawn in a second pass so that they lie above the pictures whatever their order
    // in the table.
    for (const ImageEntry& entry : m_images) {
        if (entry.kind != 1 || !entry.visible || !entry.normal)
            continue;
        // Without a hover picture the normal one serves every state. The drawn size below is
        // always that of the normal picture, so a hover picture of another size does not make the
        // button jump.
        const Bitmap* image = entry.state == 0 || !entry.hover ? entry.normal.get() : entry.hover.get();
        const float shift = entry.state == 2 ? 2.0f : 0.0f;
        g.DrawImage(*image, static_cast<float>(entry.x) + shift, static_cast<float>(entry.y) + shift,
                    static_cast<float>(entry.normal->Width()), static_cast<float>(entry.normal->Height()),
                    entry.enabled ? 1.0f : 0.5f);
    }
}

void CMainWin::OnPaint()
{
    WindowPaint paint(m_hwnd);
    paint.BeginPaint();
    // The layers are put together off screen, so the window gets a finished picture and does not
    // flicker with each hover repaint.
    Bitmap back(kWidth, kHeight);
    PaintTo(back);
    paint.EndPaint(back);
}

// [SECTION] The setup command

bool CMainWin::IsInstalled() const
{
    const std::u16string folder = RegReadWString(kAppSettingsSubKey, u"InstPath", u"");
    if (folder.empty())
        return false;
    // InstPath is joined without a separator and so must end with one: "/apps/qj/" gives
    // "/apps/qj/KZRQJ".
    const std::u16string program = folder + u"KZRQJ";
    // The result reads backwards: 0 means too old or unreadable, so any other value means the
    // installed version is sufficient.
    return IsRegularFile(program) && CheckInstalledVersion(program, m_requiredVersion) != 0;
}

void CMainWin::EnableAll(bool enable)
{
    for (ImageEntry& entry : m_images) {
        entry.enabled = enable;
        // Hover marks are dropped because TrackHover skips disabled buttons when it sets them;
        // after enabling, a button lights up at the next pointer movement.
        if (!enable)
            entry.state = 0;
    }
    RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void CMainWin::RunSetup()
{
    // The setup command is an ordinary window message and can come without a click, so disabled
    // buttons alone would not prevent a second installer.
    if (m_installer > 0)
        return;
    if (IsInstalled()) {
        MessageBoxW(m_hwnd, u"カゼミルQJはインストールされています。", kCaption, kIconInformation);
        return;
    }
    // Done before the message box, which handles messages while it is open; m_installer is still 0
    // then and would not stop another start.
    EnableAll(false);
    MessageBoxW(m_hwnd,
                u"カゼミルQJシステムのセットアップを開始します。\n\nインストーラーの処理に時間がかかる場合があります。"
                u"この画面が元に戻るまでお待ち下さい。",
                kCaption, kIconInformation);
    ShowWindow(m_hwnd, SW_MINIMIZE);
    const std::u16string installer = m_folder + u"system/setup";
    int pid = 0;
    if (!StartProgram({ToNativePath(installer)}, false, &pid)) {
        if (m_log)
            m_log->PrintW(u"setup cannot be started [%s]", installer.c_str());
        // The window was minimised before the start, so it is brought back before the error box
        // appears over it.
        ShowWindow(m_hwnd, SW_RESTORE);
        SetForegroundWindow(m_hwnd);
        EnableAll(true);
        const std::u16string text = u"セットアップを開始できませんでした。\n" + installer;
        MessageBoxW(m_hwnd, text.c_str(), kCaption, kIconError);
        return;
    }
    if (m_log)
        m_log->PrintW(u"setup started [%s]", installer.c_str());
    // From here on RunSetup refuses to start again and WatchInstaller has a process to ask about.
    m_installer = pid;
    // Watched from the loop: the window keeps painting meanwhile.
    SetTimer(m_hwnd, kTimerInstaller, 100, nullptr);
}

void CMainWin::WatchInstaller()
{
    int exitCode = 0;
    if (m_installer <= 0 || !WaitProgram(m_installer, 0, exitCode))
        return;
    // The timer is stopped and the id cleared before any message box opens, since timer messages
    // are still handled while a box is shown and would otherwise report the same end again.
    KillTimer(m_hwnd, kTimerInstaller);
    m_installer = 0;
    if (m_log)
        m_log->PrintW(u"setup ended [%d]", exitCode);
    ShowWindow(m_hwnd, SW_RESTORE);
    SetForegroundWindow(m_hwnd);
    EnableAll(true);
    if (exitCode != 0) {
        char16_t text[256];
        FormatWBuf(text, 256, u"セットアップは完了しませんでした。(終了コード %d)", exitCode);
        MessageBoxW(m_hwnd, text, kCaption, kIconError);
        return;
    }
    // The installer records the program's folder as it switches to it.
    const std::u16string folder = RegReadWString(kAppSettingsSubKey, u"InstPath", u"");
    const std::u16string text = folder.empty() ? std::u16string(u"カゼミルQJをインストールしました。")
                                               : u"カゼミルQJをインストールしました。\n\nインストール先: " + folder;
    MessageBoxW(m_hwnd, text.c_str(), kCaption, kIconInformation);
}

// [SECTION] The program

int RunSetupLauncher()
{
    const std::u16string folder = ProgramFolder();
    RegWriteString(kSetupSubKey, u"AppPath", folder.c_str());
    RegWriteMachineDword(kSetupSubKey, u"ver 0.1");

    // The log header (start time, program, data folder) comes with Open.
    CAppLog log;
    MakeDirectories(DocumentsFolder());
    if (log.Open(u"app_qjsetup.log", true, CAppLog::kLocationDocuments, false) == 0) {
        log.SetTimePrefix(true);
        log.PrintW(u"SETUPのログです\n");
    }

    CAResource archive;
    archive.SetLog(&log);
    archive.ReadFile(folder + u"setup_r100.res");

    int code = 0;
    {
        // The window keeps plain pointers to the archive and the log, so both are declared before
        // it and must outlive it.
        CMainWin window(folder, &archive, &log);
        const HWND hwnd = window.Create();
        if (!hwnd)
            return 1;
        ShowWindow(hwnd, SW_SHOW);
        UpdateWindow(hwnd);
        // WaitMessage sleeps until a message arrives, so the loop uses no processor time while
        // idle. The quit message posted in WM_DESTROY ends it.
        code = RunMessageLoop(nullptr, [] { WaitMessage(); });
    }
    return code;
}

} // namespace qjsetup
