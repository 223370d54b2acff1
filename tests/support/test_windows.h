#pragma once
// A plain top-level window for tests of child windows, rulers and menus.
#include "shell/window.h"

namespace kzr_test {

class FrameWindow : public CWindow {
public:
    FrameWindow() : CWindow(platform::GetModuleHandleW(nullptr)) {}
    platform::HWND Make(int x, int y, int width, int height)
    {
        RegisterClass(0, 0, 0, nullptr, platform::LoadCursorW(nullptr, platform::IDC_ARROW),
                      platform::CreateSolidBrush(platform::RGB(40, 40, 40)), nullptr, u"kzrTestFrame", nullptr);
        return Create(0, u"kzrTestFrame", u"frame", platform::WS_POPUP, x, y, width, height, nullptr, nullptr, false);
    }
};

} // namespace kzr_test
