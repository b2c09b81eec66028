// The file lists of a run, and the download and check of each planned file.
#pragma once
#include "engine/FetchPlan.h"
#include "engine/UpdateRun.h"
#include "run/UpdateContext.h"

// Rebuilds downloadList and replacedPaths from the installed and the published
// code_list.txt; false (nothing changed) when either cannot be read.
bool BuildDownloadList(UpdateContext& context);

// Has every file of `plan` in the download tree with the list's digest and,
// where the release is signed, its size and SHA-256: the copy an earlier run
// left, else the first of its sources that delivers it (an encoded one is
// checked against its own size and SHA-256 before it is decoded), several
// files fetched at once over the run's connection. A failed source leaves
// nothing and the next is tried; the plain file is tried three times, and
// with a signed release a plain file that is not the release's is refused.
// Tells `watcher` of each file as it is settled; ends at the first that is
// not verified, or when the watcher says so.
void FetchPlannedFiles(const UpdateContext& context, const std::vector<PlannedFile>& plan, FetchWatcher& watcher);

// True only when the fetched and the running updater both have digests and they differ.
bool UpdaterCopyDiffers(const UpdateContext& context);
