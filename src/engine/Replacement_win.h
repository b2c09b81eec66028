// Moving files into place: backup, install, rollback, and the updater's own replacement.
#pragma once
#include "run/UpdateContext.h"

// Moves the installed file of replacedPaths[backupCursor] into the backup tree.
// False when all are done; otherwise `moved` tells whether it went (a file that
// is not there counts as moved), and the cursor moves on when it did.
bool BackupNextFile(UpdateContext& context, bool& moved);

// Moves the backup copy at backupCursor back into the installation and steps the
// cursor back; false when the cursor lies outside replacedPaths.
bool RestoreNextBackup(UpdateContext& context);

// Deletes the backup copies from backupCursor on.
void DeleteBackups(UpdateContext& context);

// Moves the downloaded file of downloadList[downloadCursor] into the installation.
// False when all are done; otherwise `installed` tells whether it went, and the
// cursor moves on when it did.
bool InstallNextFile(UpdateContext& context, bool& installed);

// Deletes the installed files of the entries before downloadCursor that replace nothing.
void RemoveInstalledNewFiles(UpdateContext& context);

// Moves the downloaded upversion.ini and code_list.txt over the installed ones:
// both or, when one cannot be moved, neither.
bool CommitVersionFiles(const UpdateContext& context);

// Puts the downloaded updater in place of the running one, as "morvex.exe".
bool ReplaceUpdater(const UpdateContext& context);

// Replaces `target` by `newFile` (keeping newFile's name), restoring `target`
// from `backup` when the new file cannot be moved in.
bool ReplaceWithBackup(const std::wstring& newFile, const std::wstring& target, const std::wstring& backup);
