/*
 * Reads time through a replaceable ClockSource and converts between millisecond counts and
 * calendar fields. Functions that need the current time or the local offset ask
 * CurrentClockSource, which yields the installed source or, while the stored pointer is null, the
 * system clock. The conversions are integer arithmetic: FloorDiv splits a count into whole days
 * and a remainder, and the two civil-date helpers turn days into a date and back. Local time is
 * made by shifting the millisecond count by the offset and breaking the result down as if it were
 * UTC.
 */
#include "platform/system/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace platform {

namespace {

class SystemClock final : public ClockSource {
public:
    std::int64_t MonotonicNanoseconds() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::int64_t UnixMilliseconds() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    bool LocalOffsetSeconds(std::int64_t unixSeconds, std::int32_t& offset) const override
    {
        std::time_t t = static_cast<std::time_t>(unixSeconds);
        std::tm tm{};
        if (!localtime_r(&t, &tm))
            return false;
        // tm_gmtoff is positive east of Greenwich, so local time is UTC plus this offset.
        offset = static_cast<std::int32_t>(tm.tm_gmtoff);
        return true;
    }
};

const SystemClock g_systemClock;
std::atomic<const ClockSource*> g_source{nullptr};

constexpr std::int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (H. Hinnant's civil calendar algorithms).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Years start in March here, which puts the leap day last: 1970-01-01 becomes day 306, counted
    // from zero, of year 1969.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first: year -1 gives -400 /
    // 400 = -1, which keeps yoe in 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 this is 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Undoes the month formula of DaysFromCivil, with mp 0 for March: doy 306 gives mp 10, hence
    // day 1 of month 1, and the year moves on from 1969 to 1970.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

unsigned DaysInMonth(std::int64_t y, unsigned m)
{
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        return 29;
    return kDays[m - 1];
}

// Rounds toward negative infinity, so instants before 1970 fall in the right day or second: -1
// over 1000 gives -1, where plain division gives 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

const ClockSource& SystemClockSource()
{
    return g_systemClock;
}

void SetClockSource(const ClockSource* source)
{
    g_source.store(source);
}

const ClockSource& CurrentClockSource()
{
    // A single load, so the null test and the dereference see the same pointer even if another
    // thread swaps the source between them.
    const ClockSource* s = g_source.load();
    return s ? *s : g_systemClock;
}

std::int64_t MonotonicNs()
{
    return CurrentClockSource().MonotonicNanoseconds();
}
std::int64_t MonotonicMs()
{
    return MonotonicNs() / 1000000;
}
std::uint32_t TimeMs()
{
    return static_cast<std::uint32_t>(MonotonicMs());
}
std::int64_t PerformanceCounter()
{
    return MonotonicNs();
}
std::int64_t PerformanceFrequency()
{
    return 1000000000;
}

std::int64_t UnixTime()
{
    return FloorDiv(CurrentClockSource().UnixMilliseconds(), 1000);
}

SystemTime UnixMsToSystemTime(std::int64_t unixMs)
{
    // The floor keeps msOfDay in 0..86399999: -1 ms is day -1 with 86399999 left over, which is
    // 1969-12-31 23:59:59.999.
    const std::int64_t days = FloorDiv(unixMs, kMsPerDay);
    const std::int64_t msOfDay = unixMs - days * kMsPerDay;
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    SystemTime t;
    t.year = static_cast<std::uint16_t>(y);
    t.month = static_cast<std::uint16_t>(m);
    t.day = static_cast<std::uint16_t>(d);
    // 1970-01-01 was a Thursday.
    t.dayOfWeek = static_cast<std::uint16_t>(((days % 7) + 7 + 4) % 7);
    t.hour = static_cast<std::uint16_t>(msOfDay / 3600000);
    t.minute = static_cast<std::uint16_t>(msOfDay / 60000 % 60);
    t.second = static_cast<std::uint16_t>(msOfDay / 1000 % 60);
    t.milliseconds = static_cast<std::uint16_t>(msOfDay % 1000);
    return t;
}

bool SystemTimeToUnixMs(const SystemTime& t, std::int64_t& unixMs)
{
    // The month is checked before DaysInMonth uses it as a table index. On refusal unixMs is not
    // written.
    if (t.year < 1601 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month) ||
        t.hour > 23 || t.minute > 59 || t.second > 59 || t.milliseconds > 999)
        return false;
    const std::int64_t days = DaysFromCivil(t.year, t.month, t.day);
    unixMs = days * kMsPerDay + t.hour * 3600000LL + t.minute * 60000LL + t.second * 1000LL + t.milliseconds;
    return true;
}

bool UtcToLocal(const SystemTime& utc, SystemTime& local)
{
    std::int64_t ms = 0;
    std::int32_t offset = 0;
    if (!SystemTimeToUnixMs(utc, ms) || !CurrentClockSource().LocalOffsetSeconds(FloorDiv(ms, 1000), offset))
        return false;
    local = UnixMsToSystemTime(ms + offset * 1000LL);
    return true;
}

bool LocalToUtc(const SystemTime& local, SystemTime& utc)
{
    std::int64_t ms = 0;
    if (!SystemTimeToUnixMs(local, ms))
        return false;
    // The offset belongs to the UTC instant we are looking for; one step of
    // refinement settles it except inside a daylight-saving jump.
    const ClockSource& clock = CurrentClockSource();
    std::int32_t offset = 0;
    if (!clock.LocalOffsetSeconds(FloorDiv(ms, 1000), offset))
        return false;
    std::int32_t refined = offset;
    // Example for New York on the spring change (-5 h to -4 h at 07:00 UTC): local 04:00 read as
    // UTC still gives -5 h, which points to 09:00 UTC, where the offset is -4 h, so the answer is
    // 08:00 UTC.
    if (!clock.LocalOffsetSeconds(FloorDiv(ms - offset * 1000LL, 1000), refined))
        return false;
    utc = UnixMsToSystemTime(ms - refined * 1000LL);
    return true;
}

void GetUtcTime(SystemTime& out)
{
    out = UnixMsToSystemTime(CurrentClockSource().UnixMilliseconds());
}

bool GetLocalTime(SystemTime& out)
{
    const ClockSource& clock = CurrentClockSource();
    // The time is read once, so the offset and the fields describe the same instant.
    const std::int64_t ms = clock.UnixMilliseconds();
    std::int32_t offset = 0;
    if (!clock.LocalOffsetSeconds(FloorDiv(ms, 1000), offset))
        return false;
    out = UnixMsToSystemTime(ms + offset * 1000LL);
    return true;
}

} // namespace platform
