/*
 * Judges a transfer against an overall deadline and a per-window rate.
 */
#include "net/TransferPace.h"

TransferPace::TransferPace(uint32_t startTick, std::optional<uint64_t> size)
    : m_start(startTick), m_windowStart(startTick)
{
    // A second per KiB, written so that no size can overflow it.
    if (size)
        m_deadlineMs = PACE_WINDOW_MS + *size / MIN_BYTES_PER_SECOND * 1000 +
                       *size % MIN_BYTES_PER_SECOND * 1000 / MIN_BYTES_PER_SECOND;
}

bool TransferPace::Keeps(uint32_t nowTick, uint64_t received)
{
    if (m_deadlineMs && static_cast<uint32_t>(nowTick - m_start) > *m_deadlineMs)
        return false;
    const uint32_t windowElapsed = nowTick - m_windowStart;
    if (windowElapsed < PACE_WINDOW_MS)
        return true;
    // A full window must bring its elapsed time times 1 KiB/s, for example 61440 bytes in 60 s;
    // the next window counts from here.
    if ((received - m_windowBytes) * 1000 < static_cast<uint64_t>(windowElapsed) * MIN_BYTES_PER_SECOND)
        return false;
    m_windowStart = nowTick;
    m_windowBytes = received;
    return true;
}
