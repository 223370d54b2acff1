#pragma once
// A clock that moves only when the test says so. Installing it replaces the
// program's clock source for the lifetime of the object.
#include <cstdint>

#include "platform/clock.h"

namespace kzr_test {

class ManualClock final : public platform::ClockSource {
public:
    // Starts at the given UTC instant (milliseconds since 1970) with a fixed
    // local offset in seconds.
    explicit ManualClock(std::int64_t unixMs = 0, std::int32_t localOffsetSeconds = 0)
        : unixMs_(unixMs), offset_(localOffsetSeconds)
    {
        platform::SetClockSource(this);
    }
    ~ManualClock() override { platform::SetClockSource(nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    std::int64_t MonotonicNanoseconds() const override { return monotonicNs_; }
    std::int64_t UnixMilliseconds() const override { return unixMs_; }
    bool LocalOffsetSeconds(std::int64_t, std::int32_t& offset) const override
    {
        if (!offsetKnown_)
            return false;
        offset = offset_;
        return true;
    }

    // Moves both the monotonic and the wall clock forward.
    void AdvanceMs(std::int64_t ms)
    {
        monotonicNs_ += ms * 1000000;
        unixMs_ += ms;
    }
    void AdvanceNs(std::int64_t ns) { monotonicNs_ += ns; }
    void SetMonotonicNs(std::int64_t ns) { monotonicNs_ = ns; }
    void SetUnixMs(std::int64_t ms) { unixMs_ = ms; }
    void SetLocalOffset(std::int32_t seconds) { offset_ = seconds; offsetKnown_ = true; }
    void SetLocalOffsetUnknown() { offsetKnown_ = false; }

private:
    std::int64_t monotonicNs_ = 0;
    std::int64_t unixMs_;
    std::int32_t offset_;
    bool offsetKnown_ = true;
};

} // namespace kzr_test
