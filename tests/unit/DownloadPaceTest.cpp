/*
 * Checks the download pace formatters with tables of inputs and expected outputs. It covers byte
 * sizes in B, KB, MB and GB, the remaining-time phrases, the rolling rate that DownloadRate keeps
 * from timed readings, and the three strings that DescribePace builds. Each row is checked on its
 * own and tags any failure with its value or name. TEXTS stands in for the string table, with the
 * placeholders the formatters fill.
 */
#include "ui/DownloadPace.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace {

// Units are powers of 1024, the same units the size texts divide by.
constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;
constexpr uint64_t GiB = 1024 * MiB;

// The string table's texts.
const PaceTexts TEXTS = {
    L"已下载 %FETCHED%",
    L"已下载 %FETCHED% / %TOTAL%",
    L"%RATE%/秒",
    L"正在估算剩余时间...",
    L"还需约 %SECONDS% 秒",
    L"还需约 %MINUTES% 分钟",
    L"还需约 %HOURS% 小时",
    L"还需约 %HOURS% 小时 %MINUTES% 分钟",
};

TEST(DownloadPace, ByteSizes)
{
    // A size moves to the next unit once its number would need four digits. Below 100 one decimal
    // is kept: 102348 / 1024 = 99.949 reads 99.9, while 102349 gives 99.95, which rounds up to
    // 100. The largest value is 2^64 - 1 bytes, just under 2^34 GB.
    const std::pair<uint64_t, const wchar_t*> cases[] = {
        {0, L"0 B"},
        {999, L"999 B"},
        {1000, L"1.0 KB"},
        {1024, L"1.0 KB"},
        {1280, L"1.3 KB"}, // 1.25: half up
        {102348, L"99.9 KB"},
        {102349, L"100 KB"}, // 99.95 KB
        {1023487, L"999 KB"},
        {1023488, L"1.0 MB"}, // 999.5 KB would read "1000 KB"
        {MiB * 123 / 10, L"12.3 MB"},
        {123 * MiB, L"123 MB"},
        {GiB * 12 / 10, L"1.2 GB"},
        {1000 * GiB, L"1000 GB"}, // no larger unit
        {std::numeric_limits<uint64_t>::max(), L"17179869184 GB"},
    };
    // Streaming the byte count into the failure message names the row that failed.
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(ByteSizeText(bytes), text) << bytes;
}

TEST(DownloadPace, TimesLeft)
{
    // Seconds round up to a multiple of five while that stays under a minute, so 1 reads 5 and 6
    // reads 10. Minutes round half up: 89 s is 1.48 min and reads 1, 90 s is 1.5 and reads 2. 3570
    // s is 59.5 min and reads 1 hour. 86399 s rounds to 1440 min, exactly 24 hours, so no minute
    // part is shown.
    const std::pair<uint64_t, const wchar_t*> cases[] = {
        {1, L"还需约 5 秒"},
        {5, L"还需约 5 秒"},
        {6, L"还需约 10 秒"},
        {55, L"还需约 55 秒"},
        {56, L"还需约 1 分钟"}, // not "60 秒"
        {89, L"还需约 1 分钟"},
        {90, L"还需约 2 分钟"},
        {3569, L"还需约 59 分钟"},
        {3570, L"还需约 1 小时"},
        {4800, L"还需约 1 小时 20 分钟"},
        {86399, L"还需约 24 小时"},
        {3600060, L"还需约 1000 小时 1 分钟"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(TimeLeftText(TEXTS, seconds), text) << seconds;
}

// The rate is the bytes gained over the readings of up to the last eight seconds, divided by their
// span. There is no rate until two seconds are covered, and a fall in the fetched count starts the
// history over.
TEST(DownloadPace, RateIsTheAverageOfTheLastSeconds)
{
    using Readings = std::vector<std::pair<uint32_t, uint64_t>>;
    struct Case {
        const char* name;
        Readings readings;
        std::optional<uint64_t> bytesPerSecond;
    };
    // Ticks are unsigned 32-bit, so the span is taken modulo 2^32. The readings past the wrap
    // still give 6000 ms and 6 MiB.
    constexpr uint32_t beforeWrap = 0xFFFFF000; // the tick wraps 4096 ms later
    // Some worked rows: 1000 bytes over 3 s truncate to 333. In the eight-second row the last four
    // seconds gain nothing, yet 8 MiB over 8 s still gives MiB. At 16500 only the readings from
    // 8500 on count, and those gain 0. After the drop to MiB / 2, one reading is left, so there is
    // no rate; two seconds later 4 MiB gives 2 MiB.
    const Case cases[] = {
        {"no reading", {}, std::nullopt},
        {"one reading", {{0, MiB}}, std::nullopt},
        {"under two seconds", {{0, 0}, {500, MiB}, {1999, 2 * MiB}}, std::nullopt},
        {"two seconds", {{0, 0}, {500, MiB}, {2000, 2 * MiB}}, MiB},
        {"a fraction", {{0, 0}, {3000, 1000}}, 333},
        {"over eight seconds, not the last interval",
         {{0, 0}, {1000, 2 * MiB}, {2000, 4 * MiB}, {3000, 6 * MiB}, {4000, 8 * MiB}, {6000, 8 * MiB},
          {8000, 8 * MiB}},
         MiB},
        {"older readings leave the average",
         {{0, 0}, {4000, 4 * MiB}, {8000, 8 * MiB}, {8500, 8 * MiB}, {12000, 8 * MiB}, {16500, 8 * MiB}}, 0},
        {"across the wrap of the tick",
         {{beforeWrap, 0}, {beforeWrap + 2000, 2 * MiB}, {beforeWrap + 4000, 4 * MiB}, {beforeWrap + 6000, 6 * MiB}},
         MiB},
        {"begun again", {{0, 0}, {1000, MiB}, {2000, 2 * MiB}, {3000, 3 * MiB}, {3500, MiB / 2}}, std::nullopt},
        {"begun again, two seconds on",
         {{0, 0}, {2000, 2 * MiB}, {3000, 3 * MiB}, {3500, MiB / 2}, {5500, MiB / 2 + 4 * MiB}},
         2 * MiB},
    };
    for (const Case& c : cases) {
        // A fresh DownloadRate for each row keeps one case's readings out of the next.
        DownloadRate rate;
        for (const auto& [tick, fetched] : c.readings)
            rate.Note(tick, fetched);
        EXPECT_EQ(rate.BytesPerSecond(), c.bytesPerSecond) << c.name;
    }
}

// With fetched and total both zero, every string is empty even though a rate is given. A total of
// zero drops the "/ total" form and the time left. Without a rate, or with a rate of zero, the
// time reads as still being estimated. Once fetched reaches or passes the total, the time text is
// empty.
TEST(DownloadPace, Reports)
{
    struct Case {
        const char* name;
        uint64_t fetched;
        uint64_t total;
        std::optional<uint64_t> bytesPerSecond;
        PaceReport report;
    };
    // In "one byte left", one byte at 2 MiB a second takes under a second but reads the
    // five-second minimum. The amount 20 MiB - 1 rounds to 20.0 MB.
    const Case cases[] = {
        {"nothing told yet", 0, 0, 2 * MiB, {}},
        {"nothing fetched yet", 0, 20 * MiB, std::nullopt, {L"已下载 0 B / 20.0 MB", L"", L"正在估算剩余时间..."}},
        {"rate not known yet", MiB * 123 / 10, MiB * 456 / 10, std::nullopt,
         {L"已下载 12.3 MB / 45.6 MB", L"", L"正在估算剩余时间..."}},
        // 154874676 bytes left at 1258291 a second: 124 seconds.
        {"minutes left", MiB * 123 / 10, 160 * MiB, MiB * 12 / 10,
         {L"已下载 12.3 MB / 160 MB", L"1.2 MB/秒", L"还需约 2 分钟"}},
        {"one byte left", 20 * MiB - 1, 20 * MiB, 2 * MiB, {L"已下载 20.0 MB / 20.0 MB", L"2.0 MB/秒", L"还需约 5 秒"}},
        {"stalled", 10 * MiB, 20 * MiB, 0, {L"已下载 10.0 MB / 20.0 MB", L"0 B/秒", L"正在估算剩余时间..."}},
        {"all fetched", 20 * MiB, 20 * MiB, 2 * MiB, {L"已下载 20.0 MB / 20.0 MB", L"2.0 MB/秒", L""}},
        {"more than announced", 21 * MiB, 20 * MiB, 2 * MiB, {L"已下载 21.0 MB / 20.0 MB", L"2.0 MB/秒", L""}},
        {"total not known", 5 * MiB, 0, 300 * KiB, {L"已下载 5.0 MB", L"300 KB/秒", L""}},
        {"total and rate not known", 5 * MiB, 0, std::nullopt, {L"已下载 5.0 MB", L"", L""}},
    };
    for (const Case& c : cases) {
        const PaceReport report = DescribePace(TEXTS, c.fetched, c.total, c.bytesPerSecond);
        EXPECT_EQ(report.amount, c.report.amount) << c.name;
        EXPECT_EQ(report.rate, c.report.rate) << c.name;
        EXPECT_EQ(report.timeLeft, c.report.timeLeft) << c.name;
    }
}

} // namespace
