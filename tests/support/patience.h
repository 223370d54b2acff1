#pragma once
// How long a test waits for what happens on its own (another thread, a child
// process, a server, the window system's timers): long enough for a machine
// loaded several times over with every process under the sanitizers. A test
// that passes stops waiting as soon as the thing happened, so only a failing
// test ever waits this long.
#include <chrono>

namespace kzr_test {

constexpr std::chrono::seconds kPatience{60};

// Runs `step` (pump the loop, sleep a little) until `done` holds or the
// patience is spent; whether `done` held in the end.
template <class Done, class Step>
bool WaitUntil(Done done, Step step, std::chrono::steady_clock::duration patience = kPatience)
{
    const auto end = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        step();
    }
    return true;
}

} // namespace kzr_test
