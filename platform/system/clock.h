#pragma once
// The clock: a monotonic counter for frame and interval timing, a
// performance counter with its frequency, and wall-clock time as UTC or
// local broken-down time. Everything reads one clock source, which tests
// replace to make time-dependent code deterministic.
#include <cstdint>

namespace platform {

// Broken-down time in the field order and ranges of a Windows SYSTEMTIME:
// month 1..12, day of week 0 = Sunday, milliseconds 0..999.
struct SystemTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t dayOfWeek = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;
};

// The source every clock function reads.
class ClockSource {
public:
    virtual ~ClockSource() = default;
    // Nanoseconds since an arbitrary fixed point; never goes backwards.
    virtual std::int64_t MonotonicNanoseconds() const = 0;
    // Wall-clock time: milliseconds since 1970-01-01 00:00:00 UTC.
    virtual std::int64_t UnixMilliseconds() const = 0;
    // Offset of local time from UTC, in seconds, at the given UTC instant
    // (seconds since 1970). False when the time zone cannot tell.
    virtual bool LocalOffsetSeconds(std::int64_t unixSeconds, std::int32_t& offset) const = 0;
};

// The system clock (steady clock, system clock and the process time zone).
const ClockSource& SystemClockSource();

// Replaces the clock source; null restores the system clock. The source
// must outlive its use. For tests.
void SetClockSource(const ClockSource* source);
const ClockSource& CurrentClockSource();

// Milliseconds of the monotonic clock, wrapping at 2^32 like timeGetTime.
std::uint32_t TimeMs();
std::int64_t MonotonicMs();
std::int64_t MonotonicNs();

// A counter and its ticks per second, like QueryPerformanceCounter and
// QueryPerformanceFrequency (here the counter counts nanoseconds).
std::int64_t PerformanceCounter();
std::int64_t PerformanceFrequency();

// Seconds since 1970 (UTC), like time().
std::int64_t UnixTime();

// The current time, broken down. GetLocalTime is false when the local
// offset is unknown (the time is then left as it was).
void GetUtcTime(SystemTime& out);
bool GetLocalTime(SystemTime& out);

// Conversions between a UTC instant in milliseconds since 1970 and broken-
// down time; the day of week is computed, not read. SystemTimeToUnixMs
// ignores the day of week and is false for fields out of range.
SystemTime UnixMsToSystemTime(std::int64_t unixMs);
bool SystemTimeToUnixMs(const SystemTime& time, std::int64_t& unixMs);
bool UtcToLocal(const SystemTime& utc, SystemTime& local);
bool LocalToUtc(const SystemTime& local, SystemTime& utc);

} // namespace platform
