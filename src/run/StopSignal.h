// The request to stop a run, which every long wait and transfer of the run
// looks at: set once, by any thread, and never taken back.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class StopSignal {
public:
    StopSignal() = default;
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void Request();
    bool IsRequested() const { return m_requested.load(); }
    // Waits `milliseconds`, or less when a stop is requested meanwhile; true when it was.
    bool SleepUnlessStopped(uint32_t milliseconds) const;

private:
    std::atomic<bool> m_requested{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_requestedChanged;
};
