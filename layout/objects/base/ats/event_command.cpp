#include "layout/objects/base/ats/event_command.h"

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
        if (it->taken || (it->delay != 0.0 && !(it->postedTime + it->delay < nowMs)))
            continue;
        out = std::move(*it);
        it->taken = true;
        out.taken = true;
        out.startTime = nowMs;
        // Taken records leave from the front; one behind a waiting delayed
        // record leaves with it, so the queue never holds more than the
        // records of the longest delay.
        while (!m_records.empty() && m_records.front().taken)
            m_records.pop_front();
        return true;
    }
    return false;
}
