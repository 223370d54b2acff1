#pragma once
// Delivers posted messages and the toolkit's events until a condition holds
// or the time is up, for tests that drive the program's windows without its
// message loop. WM_QUIT is taken and dropped.
#include <chrono>
#include <functional>

#include "platform/windows/window.h"
#include "platform/windows/window_testing.h"
#include "support/patience.h"

namespace kzr_test {

// A wait ends as soon as its condition holds: only a failing test waits
// this long.
constexpr int kPumpPatienceMs = static_cast<int>(std::chrono::milliseconds(kPatience).count());

inline bool PumpUntil(const std::function<bool()>& done, int ms = kPumpPatienceMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        platform::MSG msg;
        while (platform::PeekMessageW(&msg, nullptr, 0, 0, platform::PM_REMOVE)) {
            if (msg.message == platform::WM_QUIT)
                continue;
            platform::TranslateMessage(&msg);
            platform::DispatchMessageW(&msg);
        }
        if (done())
            return true;
        platform::ProcessEventsForTesting(5);
    }
    return done();
}

} // namespace kzr_test
