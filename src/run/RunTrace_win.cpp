/*
 * Each line reopens the file named by the trace variable for appending, shared for reading and
 * writing, so several processes may add to it. A name that is unset, empty or too long for
 * MAX_PATH writes nothing.
 */
#include "run/RunTrace_win.h"

#include "framework/UniqueHandle_win.h"

#include <windows.h>

void TraceLine(const std::string& line)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(TRACE_VARIABLE, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    const UniqueFile file(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    const std::string text = line + " process " + std::to_string(GetCurrentProcessId()) + "\r\n";
    DWORD written = 0;
    WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
