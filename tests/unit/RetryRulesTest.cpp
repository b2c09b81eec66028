#include "run/RetryRules.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t NOW = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT

TEST(RetryRules, RetryAfterIsSecondsOrAnHttpDate)
{
    const struct {
        const char* value;
        std::optional<uint32_t> seconds;
    } cases[] = {
        {"120", 120},
        {" 0 ", 0},
        {"86401", MAX_RETRY_AFTER_SECONDS},               // capped at a day
        {"99999999999", std::nullopt},                     // more digits than any wait
        {"Sun, 06 Nov 1994 08:51:37 GMT", 120},
        {"Sun, 06 Nov 1994 08:49:00 GMT", 0},              // already past
        {"Mon, 07 Nov 1994 08:49:38 GMT", MAX_RETRY_AFTER_SECONDS},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},  // an obsolete form: as if absent
        {"soon", std::nullopt},
        {"-5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RetryAfterSeconds(c.value, NOW), c.seconds) << c.value;
    EXPECT_EQ(HttpDateSeconds("Thu, 01 Jan 1970 00:00:00 GMT"), 0u);
    EXPECT_EQ(HttpDateSeconds("Sun, 06 Nov 1994 08:49:37 GMT"), NOW);
    EXPECT_EQ(HttpDateSeconds("Tue, 29 Feb 2028 23:59:59 GMT"), 1835481599u);
}

TEST(RetryRules, ABusyServerIsAskedAgainAfterWhatItSaidOrABackoffThatGrows)
{
    EXPECT_EQ(NextAllowedCheck(NOW, 120u, 1, 12345), NOW + 120);
    EXPECT_EQ(NextAllowedCheck(NOW, MAX_RETRY_AFTER_SECONDS, 5, 0), NOW + MAX_RETRY_AFTER_SECONDS);
    // Without Retry-After: between half and the whole of 15 min, 30 min, ... a day.
    uint64_t previousLongest = 0;
    for (uint32_t busy = 1; busy <= 10; ++busy) {
        const uint64_t whole = std::min<uint64_t>(uint64_t{FIRST_BUSY_BACKOFF_SECONDS} << (busy - 1), MAX_RETRY_AFTER_SECONDS);
        uint64_t shortest = ~uint64_t{0}, longest = 0;
        for (uint32_t random = 0; random < 5000; random += 7) {
            const uint64_t wait = NextAllowedCheck(NOW, std::nullopt, busy, random * 2654435761u) - NOW;
            shortest = std::min(shortest, wait);
            longest = std::max(longest, wait);
        }
        EXPECT_GE(shortest, whole / 2) << busy;
        EXPECT_LE(longest, whole) << busy;
        EXPECT_LT(shortest, longest) << busy << ": spread, not all at once";
        EXPECT_GE(longest, previousLongest) << busy;
        previousLongest = longest;
    }
    EXPECT_LE(previousLongest, MAX_RETRY_AFTER_SECONDS);
}

TEST(RetryRules, RetriesWaitLongerEachTimeWithJitter)
{
    EXPECT_EQ(RetryWaitMs(1, 0), FIRST_RETRY_WAIT_MS / 2);
    EXPECT_EQ(RetryWaitMs(1, FIRST_RETRY_WAIT_MS / 2), FIRST_RETRY_WAIT_MS);
    EXPECT_EQ(RetryWaitMs(2, 0), FIRST_RETRY_WAIT_MS);
    EXPECT_EQ(RetryWaitMs(30, 0), MAX_RETRY_WAIT_MS / 2);
    EXPECT_LE(RetryWaitMs(30, ~0u), MAX_RETRY_WAIT_MS);
    EXPECT_EQ(StartDelaySeconds(0, 12345), 0u);
    EXPECT_EQ(StartDelaySeconds(600, 601), 0u);
    EXPECT_EQ(StartDelaySeconds(600, 600), 600u);
    EXPECT_LE(StartDelaySeconds(~0u, ~0u), MAX_RETRY_AFTER_SECONDS);
}

} // namespace
