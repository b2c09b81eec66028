// Whether the process has administrative rights, and a restart that asks for them.
#pragma once
#include "app/CommandLine.h"

// True on systems without elevation (before version 6.0) and for an elevated token.
bool IsElevated();

// Starts this program again through the elevation prompt, in the same run mode,
// as a restart that has agreed to `target`; false when the system refused.
bool RestartElevated(const CMyCommandLineInfo& cmdInfo, int32_t target);
