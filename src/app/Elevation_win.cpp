/*
 * Decides whether the process has administrative rights, and starts the updater again, either
 * through the elevation prompt or as the freshly replaced morvex.exe. Both restarts pass
 * RestartArguments, so the new process keeps the run mode and learns its target. Both hand back
 * the new process handle, which is empty on failure.
 */
#include "app/Elevation_win.h"

#include "config/InstallLayout_win.h"
#include "framework/Application_win.h"
#include "framework/Paths.h"
#include "framework/SystemVersion_win.h"
#include "framework/Text.h"

#include <shellapi.h>

namespace {

class UnelevatedSwitch : public CommandLineInfo {
public:
    void ParseParam(const std::wstring& param, bool isFlag, bool) override
    {
        // Stays true once seen, so the switch may appear anywhere among the arguments.
        m_given = m_given || (isFlag && ToLower(param) == UNELEVATED_SWITCH);
    }
    bool Given() const { return m_given; }

private:
    bool m_given = false;
};

bool UnelevatedSwitchGiven()
{
    UnelevatedSwitch unelevated;
    Application::ParseCommandLine(unelevated);
    return unelevated.Given();
}

} // namespace

bool IsElevated()
{
    if (UnelevatedSwitchGiven())
        return false;
    // Before Vista there is no token elevation to ask about.
    if (!IsVistaOrLater())
        return true;
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken))
        return false;
    const UniqueKernelHandle token(rawToken);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // Rights are claimed only when the query succeeds and fills exactly one TOKEN_ELEVATION. A
    // token that cannot be opened counts as not elevated.
    return GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           size == sizeof elevation && elevation.TokenIsElevated != 0;
}

UniqueKernelHandle RestartElevated(const CMyCommandLineInfo& cmdInfo, int32_t target)
{
    const std::wstring arguments = RestartArguments(cmdInfo, target);
    const std::wstring executable = GetExecutablePath();
    if (executable.empty())
        return UniqueKernelHandle();
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    // The process is needed to tell it from other clients of the hand-off pipe.
    execute.fMask = SEE_MASK_NOCLOSEPROCESS;
    // The runas verb brings up the elevation prompt.
    execute.lpVerb = L"runas";
    execute.lpFile = executable.c_str();
    execute.lpParameters = arguments.c_str();
    execute.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&execute))
        return UniqueKernelHandle();
    return UniqueKernelHandle(execute.hProcess);
}

UniqueKernelHandle RestartUpdated(const CMyCommandLineInfo& cmdInfo)
{
    // The path is quoted so that folders with spaces work. commandLine is not const because
    // CreateProcessW may write into its buffer.
    std::wstring commandLine =
        L"\"" + JoinPath(GetModuleDir(), L"morvex.exe") + L"\" " + RestartArguments(cmdInfo, OPERATE_UPDATER);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return UniqueKernelHandle();
    // The thread handle is taken only so that it is closed on return.
    const UniqueKernelHandle thread(process.hThread);
    return UniqueKernelHandle(process.hProcess);
}
