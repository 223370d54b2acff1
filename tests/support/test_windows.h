#pragma once
// A plain top-level window for tests of child windows, rulers and menus.
#include "platform/gpu/gpu_surface.h"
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

// A move to (x, y), a press and its release, all given to a window that
// takes input events (the document window) before its next frame.
template <typename InputWindow>
void SendClickBetweenFrames(InputWindow& window, int x, int y)
{
    platform::GpuInputEvent move;
    move.kind = platform::GpuInputEvent::kMove;
    move.x = x;
    move.y = y;
    window.OnInput(move);
    platform::GpuInputEvent down = move;
    down.kind = platform::GpuInputEvent::kButtonDown;
    down.leftDown = true;
    window.OnInput(down);
    platform::GpuInputEvent up = move;
    up.kind = platform::GpuInputEvent::kButtonUp;
    up.leftDown = false;
    window.OnInput(up);
}

} // namespace kzr_test
