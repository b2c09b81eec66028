// Whether the suite runs.
#pragma once
#include "run/UpdateContext.h"

// True when a process runs a suite program from the context's moduleDir.
// `enumerated` is false when the process list could not be read at all; then
// the answer is false too.
bool IsSuiteRunning(const UpdateContext& context, bool& enumerated);
