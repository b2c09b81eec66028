#include "app/Elevation_win.h"

#include "config/InstallLayout_win.h"
#include "framework/UniqueHandle_win.h"

#include <shellapi.h>

bool IsElevated()
{
    const DWORD version = GetVersion();
    if (((version & 0xFF) << 8 | ((version >> 8) & 0xFF)) < 0x0600)
        return true;
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken))
        return false;
    const UniqueKernelHandle token(rawToken);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           size == sizeof elevation && elevation.TokenIsElevated != 0;
}

bool RestartElevated(const CMyCommandLineInfo& cmdInfo, int32_t target)
{
    const std::wstring arguments = RestartArguments(cmdInfo, target);
    const std::wstring executable = GetExecutablePath();
    if (executable.empty())
        return false;
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    execute.lpVerb = L"runas";
    execute.lpFile = executable.c_str();
    execute.lpParameters = arguments.c_str();
    execute.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&execute) != FALSE;
}
