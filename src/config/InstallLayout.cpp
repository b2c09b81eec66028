/*
 * Path rules without system calls: the data-directory suffix from a UserInstallation value, the
 * joining of such a suffix to a Windows folder, and the list of directories to create for a path,
 * with the directory test passed in by the caller.
 */
#include "config/InstallLayout.h"

#include <algorithm>

namespace {

const std::wstring DEFAULT_PROFILE_NAME = L"corvane";

} // namespace

std::wstring ProfileSuffix(const std::optional<std::wstring>& userInstallation)
{
    if (!userInstallation || userInstallation->empty())
        return L"/" + DEFAULT_PROFILE_NAME;
    const size_t slash = userInstallation->find(L'/');
    if (slash == std::wstring::npos)
        return L"/" + DEFAULT_PROFILE_NAME;
    // E.g. "x/abc/def" gives "/abc/def": the part before the first "/" is dropped.
    return L"/" + userInstallation->substr(slash + 1);
}

std::wstring AppendSuffix(const std::wstring& folder, const std::wstring& suffix)
{
    std::wstring path = folder + suffix;
    // Only the suffix's slashes are turned into backslashes; the folder part stays as given.
    std::replace(path.begin() + static_cast<std::ptrdiff_t>(folder.size()), path.end(), L'/', L'\\');
    return path;
}

std::vector<std::wstring> MissingDirectoryChain(
    std::wstring path, const std::function<bool(const std::wstring&)>& isDirectory)
{
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    std::vector<std::wstring> chain{path};
    while (chain.size() < MAX_DIRECTORY_CHAIN) {
        std::wstring parent = ParentPath(chain.back());
        // A parent shorter than 3 characters is taken as a drive or root and is never listed for
        // creation.
        if (parent.size() < 3 || isDirectory(parent))
            break;
        chain.push_back(std::move(parent));
    }
    return chain;
}
