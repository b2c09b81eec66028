// The worker thread of an update run.
#pragma once
#include "engine/InstallTransaction_win.h"
#include "run/RunMode.h"
#include "run/UpdateContext.h"

#include <windows.h>

// What the worker is given, copied as it starts: the run, which must live until
// the worker has ended, and how the run was started.
struct WorkerJob {
    UpdateContext* context = nullptr;
    RunMode mode;
    // Tests only: called after every change of the install (the programs leave it empty).
    ChangeObserver afterChange;
};

// The thread function: runs the update of the WorkerJob at `job`; returns 0.
DWORD UpdateWorker(void* job);
