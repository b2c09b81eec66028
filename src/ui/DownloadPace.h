// What the progress window tells of a download beside its share: the bytes
// fetched and to fetch, the rate, and the time left. The rate is an average
// over the last seconds, so that the time left does not jump with every burst
// or pause of the transfer. Ticks are the system's 32-bit millisecond count,
// given by the caller; a wrap between two of them is harmless.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

// The rate is averaged over this span...
constexpr uint32_t RATE_AVERAGE_MS = 8000;
// ...and not told before the readings cover this much of it.
constexpr uint32_t RATE_FIRST_ESTIMATE_MS = 2000;

// The rate of a download, from the bytes fetched read now and then.
class DownloadRate {
public:
    // Notes that `fetched` bytes had arrived by `tick`. Fewer than before mean
    // that the download began again: the average starts afresh.
    void Note(uint32_t tick, uint64_t fetched);
    // Bytes a second over the last RATE_AVERAGE_MS; none until the readings
    // span RATE_FIRST_ESTIMATE_MS.
    std::optional<uint64_t> BytesPerSecond() const;

private:
    struct Reading {
        uint32_t tick;
        uint64_t fetched;
    };
    std::deque<Reading> m_readings;
};

// The texts of the pace, from the string table, with their placeholders.
struct PaceTexts {
    std::wstring fetched;          // %FETCHED%
    std::wstring fetchedOfTotal;   // %FETCHED%, %TOTAL%
    std::wstring rate;             // %RATE%
    std::wstring estimating;       // the time left, while the rate is not known
    std::wstring secondsLeft;      // %SECONDS%
    std::wstring minutesLeft;      // %MINUTES%
    std::wstring hoursLeft;        // %HOURS%
    std::wstring hoursMinutesLeft; // %HOURS%, %MINUTES%
};

// What the window shows; each text is empty when it has nothing to tell.
struct PaceReport {
    std::wstring amount;   // the bytes fetched, of how many when that is known
    std::wstring rate;     // once it is known
    std::wstring timeLeft; // while bytes of a known total remain
};

// The pace of a download of `total` bytes (0: not known) that has `fetched`;
// nothing before the worker has told any bytes.
PaceReport DescribePace(const PaceTexts& texts, uint64_t fetched, uint64_t total,
                        std::optional<uint64_t> bytesPerSecond);

// "999 B", "1.0 KB", "12.3 MB", "123 MB", "1.2 GB": the smallest unit (of 1024)
// that keeps the figure under 1000, with one decimal under 100, rounded half up.
std::wstring ByteSizeText(uint64_t bytes);

// `seconds` (> 0) as one says it: in steps of five seconds under a minute, then
// in whole minutes, from an hour on in hours and minutes.
std::wstring TimeLeftText(const PaceTexts& texts, uint64_t seconds);
