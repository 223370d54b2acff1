#pragma once
// The program's high-resolution clock for frame timing: seconds since the
// program's static data was initialised, before any window existed.
#include <cstdint>

double GetElapsedSeconds();

// A caller-owned timer record {frequency, start count} of the performance
// counter.
struct ElapsedTimer {
    std::int64_t frequency = 0;
    std::int64_t start = 0;
};
void StartElapsedTimer(ElapsedTimer& timer);
double GetElapsedSeconds(const ElapsedTimer& timer);
