/*
 * Request sets the flag under the mutex before notifying, so a sleeper that checks it under the
 * same mutex cannot miss the wake-up.
 */
#include "run/StopSignal.h"

#include <chrono>

void StopSignal::Request()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_requested = true;
    }
    m_requestedChanged.notify_all();
}

bool StopSignal::SleepUnlessStopped(uint32_t milliseconds) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_requestedChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return IsRequested(); });
}
