// Path rules of the installation and of the updater's data directories.
#pragma once
#include "framework/Paths.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The data-directory suffix from bootstrap.ini's UserInstallation value: "/" and
// everything after the value's first "/"; "/corvane" when the value is missing,
// empty or has no "/".
std::wstring ProfileSuffix(const std::optional<std::wstring>& userInstallation);

// Appends a "/"-separated suffix to a Windows folder, turning "/" into "\".
std::wstring AppendSuffix(const std::wstring& folder, const std::wstring& suffix);

// The most directory levels that EnsureDirectory examines.
constexpr size_t MAX_DIRECTORY_CHAIN = 32;

// The directories EnsureDirectory must create for `path` (trailing backslashes
// removed), innermost first: `path`, then each parent until one is shorter than
// 3 characters, already exists, or MAX_DIRECTORY_CHAIN are listed.
std::vector<std::wstring> MissingDirectoryChain(
    std::wstring path, const std::function<bool(const std::wstring&)>& isDirectory);
