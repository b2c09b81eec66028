/*
 * Reads version values from the [version] section of upversion.ini, the installed copy in the
 * module folder and a published copy elsewhere, and compares them through VersionRules: the
 * updater's under the key updater as numbers, the suite's under officer as trimmed text.
 */
#include "engine/VersionCheck_win.h"

#include "config/InstallLayout.h"
#include "engine/VersionRules.h"
#include "framework/Ini_win.h"

namespace {

std::wstring VersionValue(const std::wstring& directory, const wchar_t* key)
{
    return ReadIniValue(JoinPath(directory, L"upversion.ini"), L"version", key).text;
}

std::wstring PublishedDir(const UpdateContext& context, const std::wstring& directory)
{
    return directory.empty() ? context.workDir : directory;
}

} // namespace

bool UpdaterVersionIsNewer(const UpdateContext& context, const std::wstring& directory)
{
    const std::wstring published = VersionValue(PublishedDir(context, directory), L"updater");
    return IsUpdaterVersionNewer(VersionValue(context.moduleDir, L"updater"), published);
}

bool SuiteVersionDiffers(const UpdateContext& context, const std::wstring& directory)
{
    const std::wstring published = VersionValue(PublishedDir(context, directory), L"officer");
    return DoSuiteVersionsDiffer(VersionValue(context.moduleDir, L"officer"), published);
}

InstalledVersions InstalledVersionsOf(const UpdateContext& context)
{
    // Suite version first, then the updater's, both taken from the installed copy in the module
    // folder.
    return {VersionValue(context.moduleDir, L"officer"), VersionValue(context.moduleDir, L"updater")};
}
