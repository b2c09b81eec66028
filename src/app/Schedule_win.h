// The automatic-check schedule, kept in updatelog.ini in the per-user directory.
#pragma once
#include <cstdint>
#include <string>

// "YYYY-MM-DD-HH-MM" of `seconds` since 1970 in local time; empty when it cannot be converted.
std::wstring FormatLocalTime(int64_t seconds);

// Records the start of this run and the system start as seen now.
void RecordRunTimes();

// True unless the recorded system start is the current one (within five minutes).
bool IsAutoCheckDue();
