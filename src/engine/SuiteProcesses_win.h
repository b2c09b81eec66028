// Whether the suite runs, and keeping it from starting while it is updated.
#pragma once
#include "run/UpdateContext.h"

// True when a process runs a suite program from the context's moduleDir.
// `enumerated` is false when the process list could not be read at all; then
// the answer is false too.
bool IsSuiteRunning(const UpdateContext& context, bool& enumerated);

// Disabling renames the main launcher and the quick starter to their disabled
// paths, all or nothing; enabling moves them back, dropping a disabled copy
// that an enabled one has replaced. True on success.
bool SetSuiteEnabled(const UpdateContext& context, bool enable);
