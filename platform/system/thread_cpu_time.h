#pragma once
// CPU time the calling thread has used, for benchmarks that tell the work a
// thread submits from the work other threads (a software GPU's workers) do
// for it.
#include <cstdint>

namespace platform {

// Nanoseconds of CPU time of the calling thread; 0 when it cannot be read.
std::int64_t ThreadCpuNanoseconds();

// Has the calling thread run only on a processor nothing else wants, for
// work done ahead of need (a file's digest hashed while the file is read):
// on a busy machine it then takes no time from the thread the user waits
// for. False when the system refused; the thread runs on as before.
bool RunThisThreadWhenIdle();

} // namespace platform
