// Whether the process has administrative rights, and the restarts of the updater:
// through the elevation prompt, and of a freshly replaced updater.
#pragma once
#include "app/CommandLine.h"
#include "framework/UniqueHandle_win.h"

// The switch that makes IsElevated report false, so that the path without rights
// can be run where every process is elevated (tests under Wine). Nothing else
// reads it, and it is not passed on to a restart.
constexpr wchar_t UNELEVATED_SWITCH[] = L"unelevated";

// True on systems without elevation (before version 6.0) and for an elevated
// token, unless the program was started with -unelevated.
bool IsElevated();

// Starts this program again through the elevation prompt, in the same run mode,
// as a restart that has agreed to `target`. Returns the new process; none when
// the system refused (the user declined, for one).
UniqueKernelHandle RestartElevated(const CMyCommandLineInfo& cmdInfo, int32_t target);

// Starts the updater of this installation, just replaced, in the same run mode,
// as a restart that has agreed to replace the updater. Returns the new process;
// none when it could not be started.
UniqueKernelHandle RestartUpdated(const CMyCommandLineInfo& cmdInfo);
