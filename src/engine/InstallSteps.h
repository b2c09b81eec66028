// The end of a run: the go-ahead to install, the wait for the suite to close,
// and the install's phases with their rollback, as the user follows them.
#pragma once
#include "engine/UpdateRun.h"

// Asks until the user chooses to install now (true) or the run is to stop.
bool AwaitInstallGoAhead(UpdateOperations& operations);

// Asks the user to close the suite while a program of it runs; false when they
// decline or the suite's programs cannot be enumerated.
bool WaitForSuiteToClose(UpdateOperations& operations, const UpdateContext& context);

// Installs the downloaded files of `plan` under the journal; the last status tells how it ended.
void Install(UpdateOperations& operations, UpdateContext& context, const std::vector<PlannedFile>& plan);
