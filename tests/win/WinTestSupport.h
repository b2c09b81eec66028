// Helpers of the Windows tests: scratch folders, files and child processes.
#pragma once
#include "engine/FileAccess_win.h"
#include "framework/UniqueHandle_win.h"

#include <windows.h>

#include <string>

// A fresh folder under the temporary folder, removed with its content at the end.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::wstring& Path() const { return m_path; }
    std::wstring operator/(const std::wstring& name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

void WriteTextFile(const std::wstring& path, const std::string& bytes);
std::string ReadTextFile(const std::wstring& path);
bool FileExists(const std::wstring& path);
bool DirectoryExists(const std::wstring& path);

// The updater as built beside these tests.
std::wstring BuiltUpdaterPath();
// A test program of tests/probe, as built beside these tests.
std::wstring BuiltProbePath(const std::wstring& name);

// Starts `commandLine` without waiting; none on failure.
UniqueKernelHandle StartProcess(const std::wstring& commandLine);
// Waits up to `timeoutMs` for `process` to end; its exit code, or -1 on time-out (it is then ended).
int WaitForExit(HANDLE process, DWORD timeoutMs = 30000);
// Runs `commandLine` and waits up to `timeoutMs`; the exit code, or -1 on failure or time-out.
int RunAndWait(const std::wstring& commandLine, DWORD timeoutMs = 30000);

// The per-user data directory of an updater whose bootstrap.ini names `profileName`.
std::wstring UserDataDirFor(const std::wstring& profileName);
// The working directory of such an updater.
std::wstring WorkDirFor(const std::wstring& profileName);
