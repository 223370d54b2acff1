#pragma once
// A clock that moves only when the test says so. Installing it replaces the
// program's clock source for the lifetime of the object.
#include <cstdint>

#include "platform/system/clock.h"

namespace kzr_test {

class ManualClock final : public platform::ClockSource {
public:
    // Starts at the given UTC instant (milliseconds since 1970) with a fixed
    // local offset in seconds.
    explicit ManualClock(std::int64_t unixMs = 0, std::int32_t localOffsetSeconds = 0)
        : m_unixMs(unixMs), m_offset(localOffsetSeconds)
    {
        platform::SetClockSource(this);
    }
    ~ManualClock() override { platform::SetClockSource(nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    std::int64_t MonotonicNanoseconds() const override { return m_monotonicNs; }
    std::int64_t UnixMilliseconds() const override { return m_unixMs; }
    bool LocalOffsetSeconds(std::int64_t, std::int32_t& offset) const override
    {
        if (!m_offsetKnown)
            return false;
        offset = m_offset;
        return true;
    }

    // Moves both the monotonic and the wall clock forward.
    void AdvanceMs(std::int64_t ms)
    {
        m_monotonicNs += ms * 1000000;
        m_unixMs += ms;
    }
    void AdvanceNs(std::int64_t ns) { m_monotonicNs += ns; }
    void SetMonotonicNs(std::int64_t ns) { m_monotonicNs = ns; }
    void SetUnixMs(std::int64_t ms) { m_unixMs = ms; }
    void SetLocalOffset(std::int32_t seconds)
    {
        m_offset = seconds;
        m_offsetKnown = true;
    }
    void SetLocalOffsetUnknown() { m_offsetKnown = false; }

private:
    std::int64_t m_monotonicNs = 0;
    std::int64_t m_unixMs;
    std::int32_t m_offset;
    bool m_offsetKnown = true;
};

} // namespace kzr_test
