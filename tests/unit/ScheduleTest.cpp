/*
 * Tests the stored run-time helpers. ParseRunTime reads year, month, day, hour and an optional
 * minute separated by dashes into RunTimeFields, and FormatRunTime writes them back zero-padded.
 * IsSameBoot and BootTimeSeconds take the current time in seconds and a 32-bit millisecond
 * up-time. The tests expect IsSameBoot to match a stored boot time within five whole minutes and
 * to treat the up-time counter's wrap as a new system start.
 */
#include "app/Schedule.h"

#include <gtest/gtest.h>

namespace {

// One parser input, whether it must be accepted, and the fields expected when it is; rejected rows
// leave fields zeroed and never compare them.
struct ParseCase {
    const wchar_t* text;
    bool accepted;
    RunTimeFields fields;
};

// The rejected rows pin the ranges: year 1970–3000, month 1–12, day 1–31, hour 0–23 and minute
// 0–59. Fewer than four fields, another separator or a negative field also fail.
const ParseCase PARSE_CASES[] = {
    {L"2024-05-17-08-03", true, {2024, 5, 17, 8, 3}},
    {L"2010-3-5-9", true, {2010, 3, 5, 9, 0}},        // four fields: minute 0
    {L" 2010-3-5-9-7", true, {2010, 3, 5, 9, 7}},     // leading blank skipped
    {L"1970-1-1-0-0", true, {1970, 1, 1, 0, 0}},
    {L"3000-12-31-23-59", true, {3000, 12, 31, 23, 59}},
    {L"2010-3", false, {}},                           // fewer fields fail on the day
    {L"2010", false, {}},
    {L"", false, {}},
    {L"garbage", false, {}},
    {L"2024-13-01-00-00", false, {}},
    {L"2024-01-01-24-00", false, {}},
    {L"2024-01-01-00-60", false, {}},
    {L"2024-01-32-00-00", false, {}},
    {L"1969-12-31-23-59", false, {}},
    {L"3001-01-01-00-00", false, {}},
    {L"2024-01-00-00-00", false, {}},
    {L"99999999999999999999-1-1-1-1", false, {}},     // overflow saturates, then fails the range
    {L"2024-01-01--1-00", false, {}},
    {L"2024/01/01", false, {}},
};

TEST(Schedule, ParsesStoredBootTimes)
{
    for (const ParseCase& c : PARSE_CASES) {
        const std::optional<RunTimeFields> fields = ParseRunTime(c.text);
        // ASSERT ends the whole test at the first row whose acceptance differs, so later rows go
        // unchecked until it passes; the printed text names that row.
        ASSERT_EQ(fields.has_value(), c.accepted) << "text: " << testing::PrintToString(std::wstring(c.text));
        if (!fields)
            continue;
        EXPECT_EQ(fields->year, c.fields.year);
        EXPECT_EQ(fields->month, c.fields.month);
        EXPECT_EQ(fields->day, c.fields.day);
        EXPECT_EQ(fields->hour, c.fields.hour);
        EXPECT_EQ(fields->minute, c.fields.minute);
    }
}

TEST(Schedule, FormatsAndReadsBackTheSameTime)
{
    const RunTimeFields fields{2009, 7, 4, 5, 6};
    EXPECT_EQ(FormatRunTime(fields), L"2009-07-04-05-06");
    // Round trip: the zero-padded text must parse back to the fields it came from.
    const std::optional<RunTimeFields> back = ParseRunTime(FormatRunTime(fields));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->minute, 6);
}

constexpr int64_t NOW = 1'700'000'000;

TEST(Schedule, SameBootWithinFiveMinutes)
{
    const uint32_t upTime = 3'600'000; // one hour
    // One hour of up-time before NOW, so this is the boot time the helpers derive for NOW and
    // upTime.
    const int64_t boot = NOW - 3600;
    struct Case {
        int64_t stored;
        bool sameBoot;
    };
    const Case cases[] = {
        {boot, true},
        {boot - 5 * 60, true},
        {boot + 5 * 60, true},
        {boot - 5 * 60 - 59, true}, // 5 minutes 59 seconds truncate to 5
        {boot - 6 * 60, false},
        {boot + 6 * 60, false},
        {boot - 24 * 3600, false},  // a restart since
    };
    // The offset is truncated to whole minutes before it is compared with five, so 5 min 59 s
    // counts as 5 and 6 min fails.
    for (const Case& c : cases)
        EXPECT_EQ(IsSameBoot(NOW, upTime, c.stored), c.sameBoot) << "stored offset " << c.stored - boot;
}

TEST(Schedule, UpTimeWrapMovesTheBootTime)
{
    // Recorded just before the 32-bit millisecond counter wraps (about 49.7 days)...
    const uint32_t beforeWrap = 0xFFFFF000u;
    const int64_t recorded = BootTimeSeconds(NOW, beforeWrap);
    // 0xFFFFF000 ms is 4294963200 ms, which truncates to 4294963 whole seconds before NOW.
    EXPECT_EQ(recorded, NOW - 4294963);
    EXPECT_TRUE(IsSameBoot(NOW - 60, beforeWrap - 60'000u, recorded));
    // ...and checked ten seconds later, after the wrap: the system start seems new.
    EXPECT_FALSE(IsSameBoot(NOW + 10, 6'000u, recorded));
}

TEST(Schedule, UpTimeCountsWholeSeconds)
{
    // Up-time is truncated, not rounded: 1999 ms counts as 1 s and 999 ms as 0.
    EXPECT_EQ(BootTimeSeconds(NOW, 1999), NOW - 1);
    EXPECT_EQ(BootTimeSeconds(NOW, 999), NOW);
}

} // namespace
