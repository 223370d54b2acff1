#pragma once
// CPU time the calling thread has used, for benchmarks that tell the work a
// thread submits from the work other threads (a software GPU's workers) do
// for it.
#include <cstdint>

namespace platform {

// Nanoseconds of CPU time of the calling thread; 0 when it cannot be read.
std::int64_t ThreadCpuNanoseconds();

} // namespace platform
