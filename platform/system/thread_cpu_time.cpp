/*
 * Reads the CPU clock of the calling thread and moves that thread to the idle scheduling class;
 * neither function can act on another thread.
 */
#include "platform/system/thread_cpu_time.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace platform {

std::int64_t ThreadCpuNanoseconds()
{
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return 0;
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool RunThisThreadWhenIdle()
{
    sched_param param{};
    // SCHED_IDLE accepts no priority but 0.
    param.sched_priority = 0;
    return pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
}

} // namespace platform
