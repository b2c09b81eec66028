// The file lists of a run, and the download and check of each listed file.
#pragma once
#include "engine/FileList.h"
#include "engine/ReleaseManifest.h"
#include "engine/UpdateRun.h"
#include "run/UpdateContext.h"

// Rebuilds downloadList and replacedPaths from the installed and the published
// code_list.txt; false (nothing changed) when either cannot be read.
bool BuildDownloadList(UpdateContext& context);

// Fetches and checks the entry at downloadCursor: false when every entry is
// done; otherwise true, with `outcome` telling whether the file is present with
// its digest and, where there is a signed `release`, is the file it names, its
// size never exceeded (then the cursor moves on). Entries whose path would lead
// outside the download tree are never fetched.
bool DownloadNextFile(UpdateContext& context, const ReleaseManifest* release, FileOutcome& outcome);

// True only when the fetched and the running updater both have digests and they differ.
bool UpdaterCopyDiffers(const UpdateContext& context);

// A line of the download list as an entry; none when it has no two TABs.
std::optional<FileListEntry> ListEntryOf(const std::wstring& entry);

// The entry's path field, or empty when the line has no two TABs.
std::wstring EntryPath(const std::wstring& entry);
