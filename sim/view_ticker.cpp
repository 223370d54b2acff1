// The ticker of a running layout.
#include "sim/view_ticker.h"

#include <algorithm>
#include <utility>

#include "core/base/text.h"

// Messages wait in a queue stamped with their arrival time, and Step moves them one at a time into
// the current slot, where m_start times the slide, hold and fade. DispTickerMSG and Step must be
// given the same clock, since ages are differences between their times.
void CViewTicker::DispTickerMSG(double now, const std::u16string& text)
{
    if (m_queue.size() >= kMaxQueued)
        m_queue.pop_front();
    m_queue.push_back(Queued{now, text.substr(0, Utf16CutLength(text, kTextUnits - 1))});
}

void CViewTicker::ClearTickerMSG()
{
    m_queue.clear();
}

bool CViewTicker::Step(double now, float width, Line& line)
{
    if (m_start == 0.0) {
        if (m_queue.empty())
            return false;
        Queued next = std::move(m_queue.front());
        m_queue.pop_front();
        // One stale message goes per call, so several in a row take as many frames to drain.
        if (now - next.time > kStaleSeconds)
            return false;
        m_current = std::move(next.text);
        // The clock of a run starts at 0: a message that starts then must
        // still count as current.
        m_start = now != 0.0 ? now : 1e-9;
    }
    const double d = now - m_start;
    float x = kLeft, alpha = 1.0f;
    bool finished = false;
    if (d < kSlideSeconds) {
        x = float((1.0 - d / kSlideSeconds) * width) + kLeft;
    } else if (d >= kHoldUntil) {
        // At d = 6.75 g is 0.5; from d = 7.0 it is 1, ending the message.
        const double g = std::min(kFadeSeconds, d - kHoldUntil) * 2.0;
        alpha = float(1.0 - g);
        finished = g >= 1.0;
    }
    const std::size_t units = std::min<std::size_t>(m_current.size(), kTextUnits - 1);
    std::copy_n(m_current.data(), units, line.text);
    line.text[units] = u'\0';
    line.x = x;
    line.alpha = alpha;
    if (finished) {
        m_current.clear();
        m_start = 0.0;
    }
    return true;
}
