#include "engine/SuiteProcesses_win.h"

#include "engine/FileAccess_win.h"
#include "engine/SuiteProcesses.h"
#include "framework/UniqueHandle_win.h"

#include <psapi.h>

#include <optional>

namespace {

constexpr DWORD MAX_PROCESSES = 1024;

// The path of a process's main module; none for processes we may not inspect.
std::optional<std::wstring> MainModulePath(DWORD processId)
{
    const UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process)
        return std::nullopt;
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameExW(process.Get(), nullptr, path, MAX_PATH);
    if (length == 0)
        return std::nullopt;
    return std::wstring(path, length);
}


bool DisableSuite(const SuiteStartPrograms& programs)
{
    const StartProgram& launcher = programs.mainLauncher;
    const StartProgram& starter = programs.quickStarter;
    if (PathExists(launcher.enabledPath) && !MoveReplacing(launcher.enabledPath, launcher.disabledPath))
        return false;
    if (!PathExists(starter.enabledPath))
        return true;
    if (MoveReplacing(starter.enabledPath, starter.disabledPath))
        return true;
    MoveReplacing(launcher.disabledPath, launcher.enabledPath); // leave the suite startable
    return false;
}

bool EnableProgram(const StartProgram& program)
{
    if (PathExists(program.enabledPath)) {
        DeleteFileW(program.disabledPath.c_str()); // superseded; a leftover does no harm
        return true;
    }
    return MoveReplacing(program.disabledPath, program.enabledPath);
}

bool EnableSuite(const SuiteStartPrograms& programs)
{
    const bool launcher = EnableProgram(programs.mainLauncher);
    const bool starter = EnableProgram(programs.quickStarter); // even when the launcher failed
    return launcher && starter;
}

} // namespace

bool IsSuiteRunning(const UpdateContext& context, bool& enumerated)
{
    DWORD ids[MAX_PROCESSES];
    DWORD bytes = 0;
    enumerated = EnumProcesses(ids, sizeof(ids), &bytes) != FALSE;
    if (!enumerated)
        return false;
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
        const std::optional<std::wstring> path = MainModulePath(ids[i]);
        if (path && IsSuiteProgram(*path, context.moduleDir))
            return true;
    }
    return false;
}

bool SetSuiteEnabled(const UpdateContext& context, bool enable)
{
    const SuiteStartPrograms programs = StartProgramsIn(context.moduleDir);
    return enable ? EnableSuite(programs) : DisableSuite(programs);
}
