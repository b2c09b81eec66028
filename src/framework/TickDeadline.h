// A deadline on the system's 32-bit millisecond tick, which wraps every 49.7
// days: the time elapsed is now - start in unsigned 32-bit arithmetic, which
// stays right across a wrap.
#pragma once
#include <cstdint>

class TickDeadline {
public:
    TickDeadline(uint32_t startTick, uint32_t spanMs) : m_start(startTick), m_span(spanMs) {}

    uint32_t ElapsedMs(uint32_t nowTick) const { return nowTick - m_start; }
    // 0 once the span has passed.
    uint32_t RemainingMs(uint32_t nowTick) const
    {
        const uint32_t elapsed = ElapsedMs(nowTick);
        return elapsed >= m_span ? 0 : m_span - elapsed;
    }

private:
    uint32_t m_start;
    uint32_t m_span;
};
