/*
 * Queues copies of run commands stamped with their posting time in milliseconds, and hands them
 * back one per call once due.
 */
#include "layout/objects/event_command.h"

bool CommandQueue::Push(const ATSRunCommand* command, std::int32_t value, double nowSeconds)
{
    if (!command)
        return false;
    ATSRunCommand& record = m_records.emplace_back(*command);
    record.value = value;
    record.postedTime = nowSeconds * 1000.0;
    record.taken = false;
    return true;
}

bool CommandQueue::TakeDue(double nowSeconds, ATSRunCommand& out)
{
    const double nowMs = nowSeconds * 1000.0;
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        // Zero delay is due at once; otherwise the delay must be exceeded. Posted at 2 s with
        // delay 500, a record stays at 2500 ms and goes at 2501, and later records may overtake
        // it.
        if (it->delay != 0.0 && !(it->postedTime + it->delay < nowMs))
            continue;
        out = std::move(*it);
        m_records.erase(it);
        out.taken = true;
        out.startTime = nowMs;
        return true;
    }
    return false;
}
