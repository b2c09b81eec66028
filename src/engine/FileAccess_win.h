// Small file operations of the engine.
#pragma once
#include <optional>
#include <string>

// Whether a directory search finds `path` (a directory of that name counts).
bool PathExists(const std::wstring& path);

// `path` with its last name as the file system spells it; none when nothing is there.
std::optional<std::wstring> FindAsSpelled(const std::wstring& path);

// The whole content of a file opened for reading while others may not write it;
// none when it cannot be read to its end.
std::optional<std::string> ReadFileBytes(const std::wstring& path);

// Moves with MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED.
bool MoveReplacing(const std::wstring& from, const std::wstring& to);

// Deletes a file now, or at the next restart when it is in use.
void DeleteNowOrAtRestart(const std::wstring& path);

// Removes `root` and the folders below it that hold no file, deepest first.
void RemoveEmptyFolders(const std::wstring& root);

// Removes `root` with everything in it.
void RemoveTree(const std::wstring& root);
