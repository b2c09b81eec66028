// The least pace a transfer must keep: 1 KiB/s averaged over each minute, and,
// when its size is known, an end within a minute plus a second per KiB. A
// transfer that falls behind fails as a broken one does.
#pragma once
#include <cstdint>
#include <optional>

constexpr uint64_t MIN_BYTES_PER_SECOND = 1024;
constexpr uint32_t PACE_WINDOW_MS = 60000;

class TransferPace {
public:
    // `size`: the bytes the transfer is to bring, when the server said.
    TransferPace(uint32_t startTick, std::optional<uint64_t> size);

    // Whether the transfer, with `received` bytes by the tick `nowTick`, still keeps pace.
    bool Keeps(uint32_t nowTick, uint64_t received);

private:
    uint32_t m_start;
    std::optional<uint64_t> m_deadlineMs;
    uint32_t m_windowStart;
    uint64_t m_windowBytes = 0;
};
