/*
 * Turns a busy server's Retry-After value, or a count of busy answers, into when a run may ask
 * again, and spreads transfer retries and start delays by a random number the caller gives. Dates
 * are parsed at fixed offsets with Digits and counted in days by DaysFromCivil. NextAllowedCheck
 * and RetryWaitMs share one scheme: double, cap, then Spread.
 */
#include "run/RetryRules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace {

constexpr std::array<std::string_view, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> WEEKDAYS = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Accepts exactly `count` decimal digits. Any other length or any other character gives none, so "
// 6" in a two-digit field is refused.
std::optional<uint32_t> Digits(std::string_view text, size_t count)
{
    if (text.size() != count || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text)
        value = value * 10 + static_cast<uint32_t>(c - '0');
    return value;
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t year, uint32_t month, uint32_t day)
{
    // The year is counted from March, so February's leap day falls at its end and 400-year eras
    // repeat exactly. For 1970-01-01 this gives year 1969, era 4, yearOfEra 369, dayOfYear 306 and
    // dayOfEra 135080, and 4 × 146097 + 135080 − 719468 = 0.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

uint32_t Spread(uint64_t whole, uint32_t random)
{
    // Between half and the whole of `whole`.
    const uint64_t half = whole / 2;
    // The modulo gives 0 to whole − half, so the result lies from half to whole. A whole of 3600
    // gives 1800 to 3600, and a whole of 0 or 1 gives 0.
    return static_cast<uint32_t>(half + (half == 0 ? 0 : random % (whole - half + 1)));
}

} // namespace

std::optional<uint64_t> HttpDateSeconds(std::string_view text)
{
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT" ||
        std::find(WEEKDAYS.begin(), WEEKDAYS.end(), text.substr(0, 3)) == WEEKDAYS.end())
        return std::nullopt;
    const auto month = std::find(MONTHS.begin(), MONTHS.end(), text.substr(8, 3));
    const std::optional<uint32_t> day = Digits(text.substr(5, 2), 2);
    const std::optional<uint32_t> year = Digits(text.substr(12, 4), 4);
    const std::optional<uint32_t> hour = Digits(text.substr(17, 2), 2);
    const std::optional<uint32_t> minute = Digits(text.substr(20, 2), 2);
    const std::optional<uint32_t> second = Digits(text.substr(23, 2), 2);
    if (month == MONTHS.end() || !day || !year || !hour || !minute || !second || *day < 1 || *day > 31 ||
        *year < 1970 || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    const int64_t days = DaysFromCivil(*year, static_cast<uint32_t>(month - MONTHS.begin()) + 1, *day);
    // The sample date is day 9075 plus 8:49:37, which is 784111777.
    return static_cast<uint64_t>(days * 86400 + *hour * 3600 + *minute * 60 + *second);
}

std::optional<uint32_t> RetryAfterSeconds(std::string_view value, uint64_t now)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    // At most ten digits are let through, so std::stoull can neither throw nor overflow before the
    // day's cap.
    if (!value.empty() && value.size() <= 10 &&
        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return static_cast<uint32_t>(std::min<uint64_t>(std::stoull(std::string(value)), MAX_RETRY_AFTER_SECONDS));
    const std::optional<uint64_t> date = HttpDateSeconds(value);
    if (!date)
        return std::nullopt;
    // A date already past gives 0, which asks for no wait.
    return static_cast<uint32_t>(std::min<uint64_t>(*date > now ? *date - now : 0, MAX_RETRY_AFTER_SECONDS));
}

uint64_t NextAllowedCheck(uint64_t now, std::optional<uint32_t> retryAfter, uint32_t busyAnswers, uint32_t random)
{
    if (retryAfter)
        return now + std::min(*retryAfter, MAX_RETRY_AFTER_SECONDS);
    // One busy answer, or a count of 0, takes no doubling. Three in a row give 900 << 2 = 3600,
    // spread over 1800 to 3600 seconds. The bound of 16 keeps the shift small before the day's cap
    // applies.
    const uint32_t doublings = std::min<uint32_t>(busyAnswers > 0 ? busyAnswers - 1 : 0, 16);
    const uint64_t backoff = std::min<uint64_t>(uint64_t{FIRST_BUSY_BACKOFF_SECONDS} << doublings, MAX_RETRY_AFTER_SECONDS);
    return now + Spread(backoff, random);
}

uint32_t RetryWaitMs(uint32_t retry, uint32_t random)
{
    // Retry 1 waits 250 to 500 ms. Retry 5 reaches 500 << 4 = 8000, and every later retry stays
    // there at 4000 to 8000 ms.
    const uint32_t doublings = std::min<uint32_t>(retry > 0 ? retry - 1 : 0, 16);
    return Spread(std::min<uint64_t>(uint64_t{FIRST_RETRY_WAIT_MS} << doublings, MAX_RETRY_WAIT_MS), random);
}

uint32_t StartDelaySeconds(uint32_t limitSeconds, uint32_t random)
{
    const uint32_t limit = std::min(limitSeconds, MAX_RETRY_AFTER_SECONDS);
    // Gives 0 to limit inclusive; the limit is a day at most, so limit + 1 cannot overflow.
    return limit == 0 ? 0 : random % (limit + 1);
}
