/*
 * Tests TransferPace, which judges a download from its start tick and an optional announced size.
 * Keeps(now, received) must turn false once any single minute has moved under 1 KiB per second.
 * With a known size it must also turn false once the time passes a minute plus one second per KiB.
 * The second case includes a size large enough that multiplying it by 1000 would overflow.
 */
#include "net/TransferPace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One check: milliseconds after the start, total bytes received so far, and the Keeps result
// expected.
struct Moment {
    uint32_t afterMs;
    uint64_t received;
    bool keeps;
};

void ExpectPace(const char* row, uint32_t start, std::optional<uint64_t> size, const std::vector<Moment>& moments)
{
    // One pace per row, fed its moments in order, because each minute is judged from the bytes
    // since the previous one.
    TransferPace pace(start, size);
    for (const Moment& moment : moments)
        EXPECT_EQ(pace.Keeps(start + moment.afterMs, moment.received), moment.keeps) << row << " at " << moment.afterMs;
}

TEST(TransferPace, AMinuteBelowOneKibPerSecondFails)
{
    ExpectPace("fast", 0, std::nullopt, {{1000, 1 << 20, true}, {61000, 100 << 20, true}, {122000, 200 << 20, true}});
    // 12 bytes at 60 s is far below the 60 KiB the first minute needs.
    ExpectPace("a byte every five seconds", 0, std::nullopt, {{5000, 1, true}, {55000, 11, true}, {60000, 12, false}});
    ExpectPace("just enough", 0, std::nullopt, {{60000, 60 * 1024, true}, {120000, 120 * 1024, true}, {180000, 180 * 1024 - 1, false}});
    ExpectPace("a fast minute does not carry a slow one", 0, std::nullopt,
               {{60000, 10 << 20, true}, {120000, (10 << 20) + 100, false}});
    // Starting 0xFFFF0000, the tick passes zero 65536 ms later, so the check at 70000 ms comes
    // after the wrap.
    ExpectPace("across the wrap of the tick", 0xFFFF0000u, std::nullopt, {{30000, 10, true}, {70000, 20, false}});
}

TEST(TransferPace, AKnownSizeEndsWithinAMinutePlusASecondPerKib)
{
    // 600 KiB: a deadline of 60 + 600 seconds; each minute at 1 KiB/s or more.
    ExpectPace("in time", 0, 600 * 1024, {{600000, 600 * 1024, true}, {659000, 600 * 1024, true}});
    // 600 KiB gives a deadline of 60 + 600 = 660 s, so 659000 ms keeps and 660001 ms fails.
    ExpectPace("past the deadline", 0, 600 * 1024, {{600000, 600 * 1024, true}, {660001, 700 * 1024, false}});
    // 10 KiB gives a 70 s deadline from the start at 100, so 70001 ms later fails despite the
    // rate.
    ExpectPace("a small file at a good rate, past its deadline", 100, 10 * 1024,
               {{61000, 200 * 1024, true}, {70001, 400 * 1024, false}});
    // size * 1000 would pass 2^64 and wrap to a deadline of a minute.
    ExpectPace("an announced size of 16 PB", 0, 18446744073709552u,
               {{60000, 100 << 20, true}, {120000, 200 << 20, true}});
}

} // namespace
