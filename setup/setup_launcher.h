#pragma once
// QJSetup, the setup launcher of the installation medium: a frameless
// 640 x 380 window drawn from a background picture and two image buttons.
// SETUP checks whether KZRQJ is installed at the version "inst.json"
// requires and otherwise starts the installer "system/setup" beside the
// launcher; QUIT closes it.
//
// The window paints and follows the mouse while the installer runs: the
// installer is watched from a timer, not waited for. An installer that
// cannot be started, or that ends with a failure, is reported.
//
// Index
//   [SECTION] Image table
//   [SECTION] Window
#include <memory>
#include <string>
#include <vector>

#include "platform/paint/bitmap.h"
#include "platform/windows/window.h"

class CAppLog;
class CAResource;

namespace qjsetup {

// [SECTION] Image table

struct ImageEntry {
    bool visible = true;
    bool enabled = true;
    int kind = 0; // 0 picture, 1 button
    std::unique_ptr<platform::Bitmap> normal;
    std::unique_ptr<platform::Bitmap> hover;
    int x = 0, y = 0;
    int w = 0, h = 0;
    int state = 0; // 0 normal, 1 hover, 2 pressed
    platform::UINT command = 0;

    bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// [SECTION] Window

class CMainWin {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 380;
    static constexpr platform::UINT kMsgLoadImages = 0x83E7;
    static constexpr platform::UINT kCmdSetup = 0x8065;
    static constexpr platform::UINT kCmdQuit = 0x8064;
    static constexpr platform::UINT_PTR kTimerHover = 1000;
    static constexpr platform::UINT_PTR kTimerInstaller = 1001;

    // `folder` holds the medium ("base.jpg", "inst.json",
    // "setup_r100.res", "system/setup"), ending with '/'.
    CMainWin(std::u16string folder, CAResource* archive, CAppLog* log);
    ~CMainWin();
    CMainWin(const CMainWin&) = delete;
    CMainWin& operator=(const CMainWin&) = delete;

    // The popup window centred on the primary screen; null on failure.
    platform::HWND Create();
    platform::HWND GetHandle() const { return m_hwnd; }

    // Paints the window's picture into a 640 x 380 bitmap, as WM_PAINT
    // shows it.
    void PaintTo(platform::Bitmap& target) const;

    const std::vector<ImageEntry>& Images() const { return m_images; }
    const std::u16string& RequiredVersion() const { return m_requiredVersion; }
    bool IsInstallerRunning() const { return m_installer > 0; }
    // Clicks outside the enabled buttons that started moving the window.
    int WindowDrags() const { return m_drags; }

private:
    static platform::LRESULT Procedure(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                       platform::LPARAM lParam);
    platform::LRESULT WindowProc(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam);
    void LoadImages();
    std::unique_ptr<platform::Bitmap> ArchiveImage(const char16_t* name) const;
    void TrackHover();
    void OnLButtonDown(int x, int y);
    void OnLButtonUp();
    void OnPaint();
    void RunSetup();
    void WatchInstaller();
    void EnableAll(bool enable);
    bool IsInstalled() const;

    std::u16string m_folder;
    CAResource* m_archive;
    CAppLog* m_log;
    platform::HWND m_hwnd = nullptr;
    std::vector<ImageEntry> m_images;
    std::u16string m_requiredVersion;
    platform::POINT m_lastCursor{-1, -1};
    int m_installer = 0; // the installer's process id while it runs
    int m_drags = 0;
};

// The whole program: log, archive, window, message loop. The exit code.
int RunSetupLauncher();

} // namespace qjsetup
