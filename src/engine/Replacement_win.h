// The updater's own replacement.
#pragma once
#include "run/UpdateContext.h"

// Puts the downloaded updater in place of the running one, as "morvex.exe".
bool ReplaceUpdater(const UpdateContext& context);

// Replaces `target` by `newFile` (keeping newFile's name), restoring `target`
// from `backup` when the new file cannot be moved in.
bool ReplaceWithBackup(const std::wstring& newFile, const std::wstring& target, const std::wstring& backup);
