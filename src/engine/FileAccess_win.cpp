/*
 * Wraps Win32 file calls for the engine, holding every search and file handle in a UniqueHandle or
 * UniqueFile so it closes when the call returns. The two removal functions share one recursive
 * walk that differs only in whether files are deleted.
 */
#include "engine/FileAccess_win.h"

#include "framework/UniqueHandle_win.h"

#include <vector>

bool PathExists(const std::wstring& path)
{
    WIN32_FIND_DATAW data;
    // A failed search yields an invalid handle; a found one is closed at once.
    return UniqueHandle<FindHandleTraits>(FindFirstFileW(path.c_str(), &data)).IsValid();
}

std::optional<std::wstring> FindAsSpelled(const std::wstring& path)
{
    WIN32_FIND_DATAW data;
    if (!UniqueHandle<FindHandleTraits>(FindFirstFileW(path.c_str(), &data)))
        return std::nullopt;
    const size_t backslash = path.rfind(L'\\');
    // Only the last name takes the spelling the search found; the folders keep the caller's
    // spelling.
    return (backslash == std::wstring::npos ? std::wstring() : path.substr(0, backslash + 1)) + data.cFileName;
}

std::optional<std::string> ReadFileBytes(const std::wstring& path)
{
    const UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    // Other readers may share the file, but writers are shut out while it is read.
    if (!file)
        return std::nullopt;
    std::string content;
    char chunk[64 * 1024];
    DWORD read = 0;
    for (;;) {
        if (!ReadFile(file.Get(), chunk, sizeof chunk, &read, nullptr))
            return std::nullopt;
        // A successful read of zero bytes marks the end of the file.
        if (read == 0)
            return content;
        content.append(chunk, read);
    }
}

bool MoveReplacing(const std::wstring& from, const std::wstring& to)
{
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != FALSE;
}

void DeleteNowOrAtRestart(const std::wstring& path)
{
    // A file already gone counts as deleted; any other failure schedules the deletion for the next
    // restart.
    if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

namespace {

// Deletes the files below `root` when `withFiles`, then every folder that is empty, deepest first.
void RemoveBelow(const std::wstring& root, bool withFiles)
{
    // Subfolders are collected and walked only after the block below closes its search handle, so
    // at most one search is open at a time.
    std::vector<std::wstring> folders;
    {
        WIN32_FIND_DATAW data;
        const UniqueHandle<FindHandleTraits> search(FindFirstFileW((root + L"\\*").c_str(), &data));
        for (BOOL more = search.IsValid(); more; more = FindNextFileW(search.Get(), &data)) {
            const std::wstring name = data.cFileName;
            const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            // Without withFiles, files fall through both branches and stay, so the folders that
            // hold them stay too.
            if (!isFolder && withFiles)
                DeleteFileW((root + L"\\" + name).c_str());
            else if (isFolder && name != L"." && name != L"..")
                folders.push_back(root + L"\\" + name);
        }
    }
    for (const std::wstring& folder : folders)
        RemoveBelow(folder, withFiles);
    // This fails, leaving the folder in place, while anything remains in it.
    RemoveDirectoryW(root.c_str());
}

} // namespace

void RemoveEmptyFolders(const std::wstring& root)
{
    RemoveBelow(root, false);
}

void RemoveTree(const std::wstring& root)
{
    RemoveBelow(root, true);
}
