#pragma once
// Test support of the window layer: pointer input as the user would give
// it, and the pixels a window or the screen shows. Tests of the subsystems
// drive windows through these rather than through the toolkit.
#include <cstdint>
#include <vector>

#include "platform/windows/window.h"

namespace platform {

// Leave: the pointer leaves the window (point and button unused).
enum class TestMouse { Press, Release, Move, Leave };
enum class TestButton { None, Left, Right, Middle };

// Delivers a pointer event to the window at a client point in pixels, with
// the given event time in ms (double clicks are told apart by it). A move
// with a button is a drag with that button held.
void SendMouseForTesting(HWND hwnd, TestMouse action, TestButton button, POINT client, unsigned long timeMs);

// 0xAARRGGBB pixels, row by row.
struct TestImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height ? pixels[static_cast<std::size_t>(y) * width + x] : 0;
    }
};

// The window as it paints itself now (its client area, in pixels).
bool GrabWindowForTesting(HWND hwnd, TestImage& out);
// What the screen shows in the rectangle (pixels), composed by the display.
bool GrabScreenForTesting(const RECT& area, TestImage& out);
// The period of a window's timer in ms (at least 10), 0 when it is not set.
UINT GetTimerElapseForTesting(HWND hwnd, UINT_PTR id);
// Lets the toolkit deliver what is pending (show, expose, paint) for up to
// `ms` milliseconds.
void ProcessEventsForTesting(int ms);

} // namespace platform
