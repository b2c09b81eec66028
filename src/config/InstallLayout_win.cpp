#include "config/InstallLayout_win.h"

#include "config/InstallLayout.h"
#include "framework/Ini_win.h"

#include <windows.h>
#include <shlobj.h>

namespace {

bool IsDirectory(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool GetDataDir(int folder, std::wstring& out)
{
    wchar_t path[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, folder | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
        return false;
    out = AppendSuffix(path, ReadProfileSuffix());
    return true;
}

} // namespace

std::wstring GetExecutablePath()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::wstring();
    return std::wstring(path, length);
}

std::wstring GetModuleDir()
{
    return ParentPath(GetExecutablePath());
}

std::wstring ModuleDirOrDefault()
{
    const std::wstring moduleDir = GetModuleDir();
    return moduleDir.empty() ? L"corvane" : moduleDir;
}

std::wstring BootstrapIniPath()
{
    return JoinPath(GetModuleDir(), L"bootstrap.ini");
}

std::wstring ReadProfileSuffix()
{
    const IniValue value = ReadIniValue(BootstrapIniPath(), L"Bootstrap", L"UserInstallation");
    const bool missing = value.text.empty() || value.lastError == ERROR_FILE_NOT_FOUND;
    return ProfileSuffix(missing ? std::nullopt : std::optional<std::wstring>(value.text));
}

bool GetWorkDir(std::wstring& out)
{
    return GetDataDir(CSIDL_COMMON_APPDATA, out);
}

bool GetUserDataDir(std::wstring& out)
{
    return GetDataDir(CSIDL_APPDATA, out);
}

std::wstring UserDataFilePath(const std::wstring& name)
{
    std::wstring folder;
    if (!GetUserDataDir(folder))
        return L".\\" + name;
    return JoinPath(folder, name);
}

bool EnsureDirectory(const std::wstring& path)
{
    if (IsDirectory(path))
        return true;
    const std::vector<std::wstring> chain = MissingDirectoryChain(path, IsDirectory);
    for (const std::wstring& directory : chain)
        DeleteFileW(directory.c_str()); // a plain file in the way; fails harmlessly otherwise
    for (auto directory = chain.rbegin(); directory != chain.rend(); ++directory) {
        if (!CreateDirectoryW(directory->c_str(), nullptr) && !IsDirectory(*directory))
            return false;
    }
    return true;
}

ProgramLocation CurrentProgramLocation()
{
    ProgramLocation location;
    GetWorkDir(location.workDir);
    location.moduleDir = GetModuleDir();
    location.executable = GetExecutablePath();
    return location;
}
