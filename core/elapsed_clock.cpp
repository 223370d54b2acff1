/*
 * Measures elapsed seconds on the steady clock, from static initialisation or from a caller's
 * timer, so changes to the wall clock do not affect it.
 */
#include "core/elapsed_clock.h"

#include <chrono>

namespace {

std::int64_t CounterNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Captured during static initialisation, so time before main counts too.
const std::int64_t g_programStart = CounterNow();

}  // namespace

double GetElapsedSeconds()
{
    return double(CounterNow() - g_programStart) / 1e9;
}

void StartElapsedTimer(ElapsedTimer& timer)
{
    timer.frequency = 1000000000;
    timer.start = CounterNow();
}

double GetElapsedSeconds(const ElapsedTimer& timer)
{
    // A frequency of 0 or less gives 0 seconds instead of a division by zero.
    if (timer.frequency <= 0)
        return 0.0;
    return double(CounterNow() - timer.start) / double(timer.frequency);
}
