// Windows path text: folders and names joined and split at backslashes.
#pragma once
#include <string>

// Everything before the last backslash; empty when there is none.
std::wstring ParentPath(const std::wstring& path);

// Everything after the last backslash; the whole path when there is none.
std::wstring FileNamePart(const std::wstring& path);

// Joins a folder and a name with exactly one backslash.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
