// Rules of the automatic-check schedule: at most one automatic run per system start.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// A local time as stored in updatelog.ini, "%Y-%m-%d-%H-%M".
struct RunTimeFields {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
};

// Formats a broken-down local time as "YYYY-MM-DD-HH-MM".
std::wstring FormatRunTime(const RunTimeFields& fields);

// Reads a stored boot time. Fields the text does not supply stay 0, so four
// fields are read with minute 0. None when no field converts or a field is
// out of range (year 1970..3000, month 1..12, day 1..31, hour 0..23, minute 0..59).
std::optional<RunTimeFields> ParseRunTime(const std::wstring& text);

// The system start as seen now: the current time minus the whole seconds of up-time.
int64_t BootTimeSeconds(int64_t nowSeconds, uint32_t upTimeMs);

// True when the boot time seen now lies within five minutes of the stored one.
bool IsSameBoot(int64_t nowSeconds, uint32_t upTimeMs, int64_t storedBootSeconds);
