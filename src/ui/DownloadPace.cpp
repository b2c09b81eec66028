/*
 * DownloadRate keeps a window of tick-and-byte readings and derives an average rate from the
 * oldest and newest of them. DescribePace combines the bytes, that rate and the time left into the
 * report's three texts, and ByteSizeText and TimeLeftText fill the placeholders. All rounding is
 * done in integers, split into quotient and remainder so that large byte counts do not overflow.
 */
#include "ui/DownloadPace.h"

#include "framework/Text.h"

#include <iterator>

namespace {

constexpr const wchar_t* BYTE_UNITS[] = {L"B", L"KB", L"MB", L"GB"};
constexpr uint64_t UNIT_STEP = 1024;
// Figures stay under this, but in the largest unit.
constexpr uint64_t FIGURE_LIMIT = 1000;
// Figures under this keep one decimal.
constexpr uint64_t DECIMALS_BELOW = 100;
constexpr uint64_t MS_PER_SECOND = 1000;
constexpr uint64_t SECONDS_STEP = 5;
constexpr uint64_t SECONDS_PER_MINUTE = 60;
constexpr uint64_t MINUTES_PER_HOUR = 60;

// bytes / unit in whole units, and in tenths of one, rounded half up without overflow.
uint64_t RoundedWhole(uint64_t bytes, uint64_t unit)
{
    return bytes / unit + (bytes % unit >= unit / 2 ? 1 : 0);
}

uint64_t RoundedTenths(uint64_t bytes, uint64_t unit)
{
    return bytes / unit * 10 + (bytes % unit * 10 + unit / 2) / unit;
}

uint64_t CeilDiv(uint64_t dividend, uint64_t divisor)
{
    return dividend / divisor + (dividend % divisor != 0 ? 1 : 0);
}

std::wstring Filled(const std::wstring& text, const wchar_t* token, uint64_t value)
{
    return ReplaceAll(text, token, std::to_wstring(value));
}

} // namespace

void DownloadRate::Note(uint32_t tick, uint64_t fetched)
{
    // Fewer bytes than the last reading mean a new download, whose readings must not mix with the
    // old ones.
    if (!m_readings.empty() && fetched < m_readings.back().fetched)
        m_readings.clear();
    m_readings.push_back({tick, fetched});
    // Unsigned subtraction keeps the age right across a tick wrap. The newest reading has age 0,
    // so at least that one always stays.
    while (tick - m_readings.front().tick > RATE_AVERAGE_MS)
        m_readings.pop_front();
}

std::optional<uint64_t> DownloadRate::BytesPerSecond() const
{
    if (m_readings.empty())
        return std::nullopt;
    const uint32_t spanMs = m_readings.back().tick - m_readings.front().tick;
    if (spanMs < RATE_FIRST_ESTIMATE_MS)
        return std::nullopt;
    const uint64_t bytes = m_readings.back().fetched - m_readings.front().fetched;
    // The sum is split into quotient and remainder so that bytes × 1000 cannot overflow. For
    // example, 3,000,000 bytes over 2500 ms give 1200 × 1000 + 0 = 1,200,000 a second.
    return bytes / spanMs * MS_PER_SECOND + bytes % spanMs * MS_PER_SECOND / spanMs;
}

PaceReport DescribePace(const PaceTexts& texts, uint64_t fetched, uint64_t total,
                        std::optional<uint64_t> bytesPerSecond)
{
    PaceReport report;
    if (fetched == 0 && total == 0)
        return report;
    const std::wstring& amount = total == 0 ? texts.fetched : texts.fetchedOfTotal;
    report.amount =
        ReplaceAll(ReplaceAll(amount, L"%FETCHED%", ByteSizeText(fetched)), L"%TOTAL%", ByteSizeText(total));
    if (bytesPerSecond)
        report.rate = ReplaceAll(texts.rate, L"%RATE%", ByteSizeText(*bytesPerSecond));
    if (total > fetched) {
        // A rate of nothing, a stall, tells no time either.
        report.timeLeft = bytesPerSecond.value_or(0) == 0
                              ? texts.estimating
                              : TimeLeftText(texts, CeilDiv(total - fetched, *bytesPerSecond));
    }
    return report;
}

std::wstring ByteSizeText(uint64_t bytes)
{
    if (bytes < FIGURE_LIMIT)
        return std::to_wstring(bytes) + L" " + BYTE_UNITS[0];
    size_t unitIndex = 1;
    uint64_t unit = UNIT_STEP;
    // The loop stops at GB whatever the size. For example, 1,048,000 bytes round to 1023 KB, which
    // is not under 1000, so MB is taken at 10 tenths and shown as "1.0 MB".
    while (unitIndex + 1 < std::size(BYTE_UNITS) && RoundedWhole(bytes, unit) >= FIGURE_LIMIT) {
        ++unitIndex;
        unit *= UNIT_STEP;
    }
    const uint64_t tenths = RoundedTenths(bytes, unit);
    // 1536 bytes make 15 tenths of a KB, shown as "1.5 KB". From 1000 tenths on, the figure is
    // whole.
    const std::wstring figure = tenths < DECIMALS_BELOW * 10
                                    ? std::to_wstring(tenths / 10) + L"." + std::to_wstring(tenths % 10)
                                    : std::to_wstring(RoundedWhole(bytes, unit));
    return figure + L" " + BYTE_UNITS[unitIndex];
}

std::wstring TimeLeftText(const PaceTexts& texts, uint64_t seconds)
{
    if (seconds < SECONDS_PER_MINUTE) {
        // 42 seconds step up to 45. 58 would step to 60, so it falls through and rounds to 1
        // minute.
        const uint64_t stepped = CeilDiv(seconds, SECONDS_STEP) * SECONDS_STEP;
        if (stepped < SECONDS_PER_MINUTE)
            return Filled(texts.secondsLeft, L"%SECONDS%", stepped);
    }
    const uint64_t minutes = RoundedWhole(seconds, SECONDS_PER_MINUTE);
    if (minutes < MINUTES_PER_HOUR)
        return Filled(texts.minutesLeft, L"%MINUTES%", minutes);
    // 3690 seconds round to 62 minutes, told as 1 hour and 2 minutes.
    const uint64_t hours = minutes / MINUTES_PER_HOUR;
    const uint64_t restMinutes = minutes % MINUTES_PER_HOUR;
    if (restMinutes == 0)
        return Filled(texts.hoursLeft, L"%HOURS%", hours);
    return Filled(Filled(texts.hoursMinutesLeft, L"%HOURS%", hours), L"%MINUTES%", restMinutes);
}
