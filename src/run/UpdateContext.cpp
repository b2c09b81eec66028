/*
 * Builds a run's context from the server settings and the program's location, trimming the server
 * directory first. It also checks that every path a run needs was found.
 */
#include "run/UpdateContext.h"

#include "framework/Paths.h"

bool ServerConfig::operator==(const ServerConfig& other) const
{
    return useDefault == other.useDefault && protocol == other.protocol && host == other.host &&
           port == other.port && user == other.user && password == other.password &&
           directory == other.directory;
}

UpdateContext::UpdateContext(const ServerConfig& config, const ProgramLocation& location)
    : serverConfig(config),
      workDir(location.workDir),
      moduleDir(location.moduleDir),
      exeName(location.executable.empty() ? std::wstring() : FileNamePart(location.executable)),
      suiteRoot(ParentPath(location.moduleDir))
{
    // The directory is trimmed before it is named, so "/pub/update/" names "update" rather than an
    // empty last component.
    serverConfig.directory = TrimTrailingSlashes(serverConfig.directory);
    serverDirName = ServerDirName(serverConfig.directory);
}

std::wstring TrimTrailingSlashes(std::wstring directory)
{
    while (!directory.empty() && directory.back() == L'/')
        directory.pop_back();
    return directory;
}

std::wstring ServerDirName(const std::wstring& directory)
{
    const size_t slash = directory.rfind(L'/');
    // A directory without "/" counts as the current one: "update" gives "." while "/pub/update"
    // gives "update".
    return slash == std::wstring::npos ? L"." : directory.substr(slash + 1);
}

bool HasRequiredPaths(const UpdateContext& context)
{
    return !context.workDir.empty() && !context.moduleDir.empty() && !context.exeName.empty() &&
           !context.suiteRoot.empty();
}
