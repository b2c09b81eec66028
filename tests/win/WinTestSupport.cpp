#include "WinTestSupport.h"

#include "config/InstallLayout.h"
#include "config/InstallLayout_win.h"
#include "framework/UniqueHandle_win.h"

#include <shlobj.h>

#include <fstream>
#include <sstream>

ScratchDirectory::ScratchDirectory()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static unsigned counter = 0;
    m_path = std::wstring(temp) + L"mvx" + std::to_wstring(GetCurrentProcessId()) + L"_" +
             std::to_wstring(++counter);
    RemoveTree(m_path);
    CreateDirectoryW(m_path.c_str(), nullptr);
}

ScratchDirectory::~ScratchDirectory()
{
    RemoveTree(m_path);
}

void WriteTextFile(const std::wstring& path, const std::string& bytes)
{
    std::ofstream file(path.c_str(), std::ios::binary | std::ios::trunc);
    file << bytes;
}

std::string ReadTextFile(const std::wstring& path)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

bool FileExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring BuiltUpdaterPath()
{
    // tests/win/win_tests.exe beside src/morvex.exe in the build tree
    return ParentPath(ParentPath(GetModuleDir())) + L"\\src\\morvex.exe";
}

std::wstring BuiltProbePath(const std::wstring& name)
{
    // tests/win/win_tests.exe beside tests/probe/NAME
    return ParentPath(GetModuleDir()) + L"\\probe\\" + name;
}

UniqueKernelHandle StartProcess(const std::wstring& commandLine)
{
    std::wstring mutableLine = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return UniqueKernelHandle();
    const UniqueKernelHandle thread(process.hThread);
    return UniqueKernelHandle(process.hProcess);
}

int WaitForExit(HANDLE process, DWORD timeoutMs)
{
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process, 1);
        return -1;
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process, &exitCode);
    return static_cast<int>(exitCode);
}

int RunAndWait(const std::wstring& commandLine, DWORD timeoutMs)
{
    const UniqueKernelHandle process = StartProcess(commandLine);
    return process ? WaitForExit(process.Get(), timeoutMs) : -1;
}

namespace {

std::wstring DataDirFor(int folderId, const std::wstring& profileName)
{
    wchar_t folder[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, folderId | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder);
    return AppendSuffix(folder, L"/" + profileName);
}

} // namespace

std::wstring UserDataDirFor(const std::wstring& profileName)
{
    return DataDirFor(CSIDL_APPDATA, profileName);
}

std::wstring WorkDirFor(const std::wstring& profileName)
{
    return DataDirFor(CSIDL_COMMON_APPDATA, profileName);
}
