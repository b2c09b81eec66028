/*
 * Replaces the running updater with the one downloaded into the work folder. The current
 * executable is first moved into an "old" backup folder, and then the new file is moved beside
 * where it was. If that second move fails, the backup is moved back; otherwise it is deleted,
 * either at once or at restart.
 */
#include "engine/Replacement_win.h"

#include "config/InstallLayout_win.h"
#include "engine/FileAccess_win.h"
#include "framework/Paths.h"

#include <windows.h>

bool ReplaceUpdater(const UpdateContext& context)
{
    const std::wstring backupDir = JoinPath(context.workDir, L"old");
    if (!EnsureDirectory(backupDir))
        return false;
    return ReplaceWithBackup(JoinPath(context.workDir, L"morvex.exe"), JoinPath(context.moduleDir, context.exeName),
                             JoinPath(backupDir, context.exeName));
}

bool ReplaceWithBackup(const std::wstring& newFile, const std::wstring& target, const std::wstring& backup)
{
    if (!MoveReplacing(target, backup))
        return false;
    if (!MoveReplacing(newFile, JoinPath(ParentPath(target), FileNamePart(newFile)))) {
        MoveReplacing(backup, target);
        return false;
    }
    // The running executable cannot be deleted until it ends.
    DeleteNowOrAtRestart(backup);
    return true;
}
