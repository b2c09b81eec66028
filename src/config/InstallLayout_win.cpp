/*
 * Locates the updater and its data through the shell and the module path. The machine-wide working
 * directory and the per-user data directory both take the suffix that bootstrap.ini beside the
 * executable decides. It also creates directories, clearing plain files that stand in the way, and
 * can hand the working directory to the administrators.
 */
#include "config/InstallLayout_win.h"

#include "config/InstallLayout.h"
#include "framework/Ini_win.h"
#include "framework/UniqueHandle_win.h"

#include <aclapi.h>
#include <sddl.h>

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
    // CSIDL_FLAG_CREATE makes the shell create the base folder; the suffix part is created only by
    // EnsureDirectory.
    if (SHGetFolderPathW(nullptr, folder | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
        return false;
    // The suffix is read on every call, so each call reads bootstrap.ini again.
    out = AppendSuffix(path, ReadProfileSuffix());
    return true;
}

} // namespace

std::wstring GetExecutablePath()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short; a cut path counts as unknown and gives an
    // empty result.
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
    // An empty value and a missing file both count as no value and give the default suffix.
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
    // Falls back to the current directory, e.g. "custom.ini" becomes ".\custom.ini".
    if (!GetUserDataDir(folder))
        return L".\\" + name;
    return JoinPath(folder, name);
}

bool EnsureDirectory(const std::wstring& path)
{
    // An existing directory returns at once, without walking its parents.
    if (IsDirectory(path))
        return true;
    const std::vector<std::wstring> chain = MissingDirectoryChain(path, IsDirectory);
    for (const std::wstring& directory : chain)
        DeleteFileW(directory.c_str()); // a plain file in the way; fails harmlessly otherwise
    // Directories are created outermost first, the reverse of the chain; one that exists by the
    // time of its turn counts as created.
    for (auto directory = chain.rbegin(); directory != chain.rend(); ++directory) {
        if (!CreateDirectoryW(directory->c_str(), nullptr) && !IsDirectory(*directory))
            return false;
    }
    return true;
}

ProgramLocation CurrentProgramLocation()
{
    ProgramLocation location;
    // A failed lookup leaves workDir as the default-constructed location holds it.
    GetWorkDir(location.workDir);
    location.moduleDir = GetModuleDir();
    location.executable = GetExecutablePath();
    return location;
}

bool RestrictToAdministrators(const std::wstring& folder)
{
    // Owner: administrators; full control for SYSTEM and administrators, read
    // and list for users; inherited by everything below, nothing inherited from above.
    constexpr wchar_t SDDL[] = L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(SDDL, SDDL_REVISION_1, &raw, nullptr))
        return false;
    // Owns the descriptor until the function returns; owner and dacl point into it, so they are
    // used only while it lives.
    const UniqueHandle<LocalMemoryTraits<PSECURITY_DESCRIPTOR>> descriptor(raw);
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL ownerDefaulted = FALSE;
    BOOL daclPresent = FALSE;
    BOOL daclDefaulted = FALSE;
    if (!GetSecurityDescriptorOwner(raw, &owner, &ownerDefaulted) ||
        !GetSecurityDescriptorDacl(raw, &daclPresent, &dacl, &daclDefaulted))
        return false;
    // A copy, as SetNamedSecurityInfoW takes a non-const path.
    std::wstring path = folder;
    // PROTECTED_DACL_SECURITY_INFORMATION stops rights inherited from parent folders, so only the
    // rules of SDDL apply.
    return SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                 OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                     PROTECTED_DACL_SECURITY_INFORMATION,
                                 owner, nullptr, dacl, nullptr) == ERROR_SUCCESS;
}
