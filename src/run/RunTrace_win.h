// The opt-in record of a run: every status and answer, and the shutdown's
// give-up, appended to the file that MORVEX_TRACE names. For tests and support
// only; it changes nothing else.
#pragma once
#include <string>

constexpr wchar_t TRACE_VARIABLE[] = L"MORVEX_TRACE";

// Appends `line` and the process id; nothing when no trace file is named.
void TraceLine(const std::string& line);
