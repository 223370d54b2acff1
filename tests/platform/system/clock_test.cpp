/*
 * Checks the conversion between Unix milliseconds and broken-down time in both directions, then
 * the clock readings themselves, first from a clock the test sets and then from the system. The
 * first two tests hand fixed values straight to the conversion functions. The third builds a
 * ManualClock, moves it, and expects the monotonic, Unix, UTC and local readings to follow that
 * one object. The last reads the real clock, so it can only check bounds.
 */
#include "platform/system/clock.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/manual_clock.h"

namespace {

using platform::SystemTime;

struct BrokenDownCase {
    std::int64_t unixMs;
    SystemTime expected; // year, month, dayOfWeek, day, hour, minute, second, ms
};

TEST(Clock, UnixMsBreaksDownWithDayOfWeek)
{
    // Days of the week count from Sunday as 0, so the epoch, a Thursday, gives 4. The -1 row must
    // round down into the day before, 23:59:59.999, and not toward zero.
    const BrokenDownCase cases[] = {
        {0, {1970, 1, 4, 1, 0, 0, 0, 0}},
        {-1, {1969, 12, 3, 31, 23, 59, 59, 999}},
        {951782400000, {2000, 2, 2, 29, 0, 0, 0, 0}},     // leap day of a /400 year
        {1709629651123, {2024, 3, 2, 5, 9, 7, 31, 123}},  // a Tuesday
        {4107542399000, {2100, 2, 0, 28, 23, 59, 59, 0}}, // 2100 is not a leap year
        {4107542400000, {2100, 3, 1, 1, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unixMs);
        SystemTime t = platform::UnixMsToSystemTime(c.unixMs);
        EXPECT_EQ(t.year, c.expected.year);
        EXPECT_EQ(t.month, c.expected.month);
        EXPECT_EQ(t.dayOfWeek, c.expected.dayOfWeek);
        EXPECT_EQ(t.day, c.expected.day);
        EXPECT_EQ(t.hour, c.expected.hour);
        EXPECT_EQ(t.minute, c.expected.minute);
        EXPECT_EQ(t.second, c.expected.second);
        EXPECT_EQ(t.milliseconds, c.expected.milliseconds);
        std::int64_t back = 0;
        ASSERT_TRUE(platform::SystemTimeToUnixMs(t, back));
        EXPECT_EQ(back, c.unixMs);
    }
}

TEST(Clock, SystemTimeOutOfRangeIsRefused)
{
    std::int64_t ms = 0;
    EXPECT_FALSE(platform::SystemTimeToUnixMs({2023, 2, 0, 29, 0, 0, 0, 0}, ms));
    EXPECT_FALSE(platform::SystemTimeToUnixMs({2024, 13, 0, 1, 0, 0, 0, 0}, ms));
    EXPECT_FALSE(platform::SystemTimeToUnixMs({2024, 1, 0, 1, 24, 0, 0, 0}, ms));
    // The leap day is accepted although the 0 says Sunday and that day was a Thursday: the day of
    // the week is not checked on the way back.
    EXPECT_TRUE(platform::SystemTimeToUnixMs({2024, 2, 0, 29, 0, 0, 0, 0}, ms));
}

TEST(Clock, InjectedClockDrivesEveryReading)
{
    // 2024-03-05 00:07:31.500 UTC, local time nine hours ahead.
    kzr_test::ManualClock clock(1709597251500, 9 * 3600);
    clock.SetMonotonicNs(4294967295LL * 1000000); // just below the 32-bit ms wrap
    EXPECT_EQ(platform::TimeMs(), 4294967295u);
    // Two more milliseconds make 4294967297, which is 1 in 32 bits, while the nanosecond counter
    // goes on without a wrap. The wall clock moves along, from .500 to .502.
    clock.AdvanceMs(2);
    EXPECT_EQ(platform::TimeMs(), 1u);
    EXPECT_EQ(platform::PerformanceCounter(), (4294967295LL + 2) * 1000000);
    EXPECT_EQ(platform::PerformanceFrequency(), 1000000000);
    EXPECT_EQ(platform::UnixTime(), 1709597251);

    SystemTime utc, local;
    platform::GetUtcTime(utc);
    ASSERT_TRUE(platform::GetLocalTime(local));
    EXPECT_EQ(utc.day, 5);
    EXPECT_EQ(utc.hour, 0);
    EXPECT_EQ(local.day, 5);
    EXPECT_EQ(local.hour, 9);
    EXPECT_EQ(local.minute, 7);
    EXPECT_EQ(local.milliseconds, 502);

    SystemTime converted;
    ASSERT_TRUE(platform::UtcToLocal(utc, converted));
    EXPECT_EQ(converted.hour, 9);
    ASSERT_TRUE(platform::LocalToUtc(local, converted));
    EXPECT_EQ(converted.hour, 0);
    EXPECT_EQ(converted.day, 5);

    clock.SetLocalOffsetUnknown();
    EXPECT_FALSE(platform::GetLocalTime(local));
}

TEST(Clock, SystemClockAgreesWithTheOperatingSystem)
{
    const std::int64_t a = platform::MonotonicNs();
    const std::int64_t b = platform::MonotonicNs();
    EXPECT_LE(a, b);
    // Between two readings of the system's clock, whenever the thread runs.
    const std::int64_t before = std::time(nullptr);
    const std::int64_t unixTime = platform::UnixTime();
    const std::int64_t after = std::time(nullptr);
    // A second of slack on either side, as the two sources need not step to the next second at the
    // same instant.
    EXPECT_GE(unixTime, before - 1);
    EXPECT_LE(unixTime, after + 1);
    SystemTime local;
    EXPECT_TRUE(platform::GetLocalTime(local));
    EXPECT_GE(local.year, 2024);
}

} // namespace
