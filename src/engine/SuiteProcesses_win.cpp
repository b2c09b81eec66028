#include "engine/SuiteProcesses_win.h"

#include "engine/SuiteProcesses.h"
#include "framework/SystemFunction_win.h"
#include "framework/UniqueHandle_win.h"

#include <psapi.h>

#include <optional>
#include <vector>

namespace {

// Room for the image path of any program a suite folder holds.
constexpr DWORD MAX_IMAGE_PATH = 4096;

using ImageNameQuery = BOOL(WINAPI*)(HANDLE process, DWORD flags, LPWSTR name, PDWORD size);

// From Windows Vista on the image name is asked of the system, which knows it
// for 64-bit processes too; Windows XP asks the process's own module list.
std::optional<std::wstring> ImagePath(DWORD processId)
{
    static const ImageNameQuery queryImageName =
        SystemFunction<ImageNameQuery>(L"kernel32.dll", "QueryFullProcessImageNameW");
    std::vector<wchar_t> path(MAX_IMAGE_PATH);
    if (queryImageName) {
        const UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
        DWORD length = MAX_IMAGE_PATH;
        if (!process || !queryImageName(process.Get(), 0, path.data(), &length))
            return std::nullopt;
        return std::wstring(path.data(), length);
    }
    const UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    const DWORD length = process ? GetModuleFileNameExW(process.Get(), nullptr, path.data(), MAX_IMAGE_PATH) : 0;
    if (length == 0)
        return std::nullopt;
    return std::wstring(path.data(), length);
}

bool EnumerateProcesses(uint32_t* ids, size_t capacity, size_t& written)
{
    DWORD bytes = 0;
    if (!EnumProcesses(reinterpret_cast<DWORD*>(ids), static_cast<DWORD>(capacity * sizeof(DWORD)), &bytes))
        return false;
    written = bytes / sizeof(DWORD);
    return true;
}


} // namespace

bool IsSuiteRunning(const UpdateContext& context, bool& enumerated)
{
    const std::optional<std::vector<uint32_t>> ids = CompleteProcessList(EnumerateProcesses);
    enumerated = ids.has_value();
    if (!enumerated)
        return false;
    for (const uint32_t id : *ids) {
        const std::optional<std::wstring> path = ImagePath(id);
        if (path && IsSuiteProgram(*path, context.moduleDir))
            return true;
    }
    return false;
}
