#pragma once
// When a window's loop ran while it waited for something on another thread
// (a timer's ticks, the loop's idle passes), and the longest stretch it
// stood still. A UI thread held by the wait stands still for as long as the
// wait holds it; a running loop, on the busiest machine, for a few
// scheduling slices at a time. So a test judges the stillness against the
// wait's own span, the program's own limits or the same work done without
// the wait, never against a speed.
#include <algorithm>
#include <chrono>
#include <vector>

namespace kzr_test {

class LoopTicks {
public:
    using Clock = std::chrono::steady_clock;

    void Tick() { m_times.push_back(Clock::now()); }
    void Clear() { m_times.clear(); }

    // The longest stretch of [from, to] without a tick, its ends counting
    // as ticks.
    Clock::duration LongestStillness(Clock::time_point from, Clock::time_point to) const
    {
        Clock::time_point last = from;
        Clock::duration longest{};
        for (Clock::time_point t : m_times) {
            if (t <= from)
                continue;
            if (t >= to)
                break;
            longest = std::max(longest, t - last);
            last = t;
        }
        return std::max(longest, to - last);
    }

private:
    std::vector<Clock::time_point> m_times;
};

inline double Seconds(LoopTicks::Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace kzr_test
