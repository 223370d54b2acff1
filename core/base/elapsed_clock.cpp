/*
 * Measures seconds as a difference of performance counter readings divided by the counter's
 * frequency, either from program start or from a caller's record.
 */
#include "core/base/elapsed_clock.h"

#include "platform/system/clock.h"

namespace {

// Taken during static initialisation, so time before main counts too.
const std::int64_t g_programStart = platform::PerformanceCounter();

} // namespace

double GetElapsedSeconds()
{
    return double(platform::PerformanceCounter() - g_programStart) / double(platform::PerformanceFrequency());
}

void StartElapsedTimer(ElapsedTimer& timer)
{
    timer.frequency = platform::PerformanceFrequency();
    timer.start = platform::PerformanceCounter();
}

double GetElapsedSeconds(const ElapsedTimer& timer)
{
    // A record never started has frequency 0 and reads as 0 seconds instead of dividing by zero.
    if (timer.frequency <= 0)
        return 0.0;
    return double(platform::PerformanceCounter() - timer.start) / double(timer.frequency);
}
