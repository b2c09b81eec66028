/*
 * Tests TickDeadline, a span of milliseconds counted from a start tick of a 32-bit counter.
 * RemainingMs is expected to clamp at zero, and ElapsedMs to equal the wrapped difference, so both
 * stay right when the tick passes 0xFFFFFFFF.
 */
#include "framework/TickDeadline.h"

#include <gtest/gtest.h>

namespace {

TEST(TickDeadline, RemainingTimeIsRightAcrossTheWrapOfTheTick)
{
    const struct {
        const char* row;
        uint32_t start;
        uint32_t now;
        uint32_t remaining; // of a 5000 ms span
    } cases[] = {
        {"at the start", 1000, 1000, 5000},
        {"midway", 1000, 3500, 2500},
        {"just before the end", 1000, 5999, 1},
        {"at the end", 1000, 6000, 0},
        {"long after", 1000, 4000000000u, 0},
        {"started before the wrap, now before it", 0xFFFFF000u, 0xFFFFFFFFu, 5000 - 0xFFF},
        {"started before the wrap, now after it", 0xFFFFF000u, 100, 5000 - 0x1000 - 100},
        {"ended after the wrap", 0xFFFFF000u, 1000, 0},
        {"started at the last tick", 0xFFFFFFFFu, 0, 4999},
    };
    for (const auto& c : cases) {
        const TickDeadline deadline(c.start, 5000);
        EXPECT_EQ(deadline.RemainingMs(c.now), c.remaining) << c.row;
        // now - start is uint32_t arithmetic. For example, a start of 0xFFFFF000 and a now of 100
        // give 0x1000 + 100 = 4196 ms elapsed and 804 ms remaining.
        EXPECT_EQ(deadline.ElapsedMs(c.now), c.now - c.start) << c.row;
    }
}

} // namespace
