#include "engine/Replacement_win.h"

#include "config/InstallLayout.h"
#include "config/InstallLayout_win.h"
#include "engine/FileAccess_win.h"
#include "engine/FileList.h"
#include "engine/FileTransfer_win.h"
#include "framework/Text.h"

#include <windows.h>

#include <set>

namespace {

const wchar_t* const VERSION_FILES[] = {L"upversion.ini", L"code_list.txt"};

std::wstring InstalledPath(const UpdateContext& context, const std::wstring& path)
{
    return JoinPath(context.suiteRoot, path);
}

std::wstring BackupPath(const UpdateContext& context, const std::wstring& path)
{
    return JoinPath(JoinPath(context.workDir, L"old"), path);
}

std::wstring DownloadedPath(const UpdateContext& context, const std::wstring& path)
{
    return JoinPath(JoinPath(context.workDir, context.serverDirName), path);
}

// Where the installed version files wait while the new ones are moved in.
std::wstring SavedVersionPath(const UpdateContext& context, const std::wstring& name)
{
    return JoinPath(JoinPath(context.workDir, L"old-version"), name);
}

bool MoveInto(const std::wstring& from, const std::wstring& to)
{
    EnsureDirectory(ParentPath(to));
    return MoveReplacing(from, to);
}

// Puts the saved copy of a version file back, or removes the new file when there was none.
void RestoreVersionFile(const UpdateContext& context, const std::wstring& name, bool hadOne)
{
    const std::wstring installed = JoinPath(context.moduleDir, name);
    if (hadOne)
        MoveReplacing(SavedVersionPath(context, name), installed);
    else
        DeleteFileW(installed.c_str());
}

} // namespace

bool BackupNextFile(UpdateContext& context, bool& moved)
{
    if (context.backupCursor >= static_cast<int32_t>(context.replacedPaths.size()))
        return false;
    const std::wstring& path = context.replacedPaths[context.backupCursor];
    const std::wstring backup = BackupPath(context, path);
    moved = IsSafeListPath(path) && EnsureDirectory(ParentPath(backup));
    if (moved && PathExists(InstalledPath(context, path)))
        moved = MoveReplacing(InstalledPath(context, path), backup);
    if (moved)
        ++context.backupCursor;
    return true;
}

bool RestoreNextBackup(UpdateContext& context)
{
    if (context.backupCursor < 0 || context.backupCursor >= static_cast<int32_t>(context.replacedPaths.size()))
        return false;
    const std::wstring& path = context.replacedPaths[context.backupCursor];
    if (IsSafeListPath(path))
        MoveInto(BackupPath(context, path), InstalledPath(context, path));
    --context.backupCursor;
    return true;
}

void DeleteBackups(UpdateContext& context)
{
    for (; context.backupCursor < static_cast<int32_t>(context.replacedPaths.size()); ++context.backupCursor) {
        const std::wstring& path = context.replacedPaths[context.backupCursor];
        if (IsSafeListPath(path))
            DeleteNowOrAtRestart(BackupPath(context, path));
    }
}

bool InstallNextFile(UpdateContext& context, bool& installed)
{
    if (context.downloadCursor >= static_cast<int32_t>(context.downloadList.size()))
        return false;
    const std::wstring path = EntryPath(context.downloadList[context.downloadCursor]);
    installed = IsSafeListPath(path) && MoveInto(DownloadedPath(context, path), InstalledPath(context, path));
    if (installed)
        ++context.downloadCursor;
    return true;
}

void RemoveInstalledNewFiles(UpdateContext& context)
{
    const std::set<std::wstring> replaced(context.replacedPaths.begin(), context.replacedPaths.end());
    for (int32_t i = 0; i < context.downloadCursor && i < static_cast<int32_t>(context.downloadList.size()); ++i) {
        const std::wstring path = EntryPath(context.downloadList[i]);
        if (IsSafeListPath(path) && replaced.count(ToLower(path)) == 0)
            DeleteFileW(InstalledPath(context, path).c_str());
    }
}

bool CommitVersionFiles(const UpdateContext& context)
{
    if (!EnsureDirectory(ParentPath(SavedVersionPath(context, VERSION_FILES[0]))))
        return false;
    bool hadOne[2] = {};
    for (int i = 0; i < 2; ++i) {
        const std::wstring installed = JoinPath(context.moduleDir, VERSION_FILES[i]);
        hadOne[i] = PathExists(installed);
        if (hadOne[i] && !CopyFileW(installed.c_str(), SavedVersionPath(context, VERSION_FILES[i]).c_str(), FALSE))
            return false;
    }
    for (int i = 0; i < 2; ++i) {
        if (!MoveReplacing(JoinPath(context.workDir, VERSION_FILES[i]), JoinPath(context.moduleDir, VERSION_FILES[i]))) {
            for (int done = 0; done < i; ++done)
                RestoreVersionFile(context, VERSION_FILES[done], hadOne[done]);
            return false;
        }
    }
    for (const wchar_t* name : VERSION_FILES)
        DeleteFileW(SavedVersionPath(context, name).c_str());
    return true;
}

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
