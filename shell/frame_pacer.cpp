#include "shell/frame_pacer.h"

#include <algorithm>

void CFramePacer::NoteActivity(double now)
{
    m_activeUntil = std::max(m_activeUntil, now + kActiveSeconds);
}

double CFramePacer::SecondsToNextFrame(double now, bool syncFrame, bool busy) const
{
    if (!syncFrame)
        return 0.0;
    const double due = busy || now < m_activeUntil ? m_due : std::max(m_due, m_lastFrame + kIdleFrameSeconds);
    return std::max(0.0, due - now);
}

void CFramePacer::FrameDone(double start, double presentSeconds, double refreshRate, bool syncFrame)
{
    m_lastFrame = start;
    const double interval = 1.0 / (refreshRate > 0.0 ? refreshRate : kDefaultRefreshRate);
    if (!syncFrame || presentSeconds >= 0.5 * interval) {
        // Back to back, or the driver held the present until the refresh:
        // the next frame may start at once.
        m_due = start;
        return;
    }
    // One frame per refresh: the next slot of the frames' schedule, or a new
    // schedule from this frame when it came a whole refresh late (after a
    // pause).
    m_due = start - m_due < interval ? m_due + interval : start + interval;
}
