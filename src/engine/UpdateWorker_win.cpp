#include "engine/UpdateWorker_win.h"

#include "app/CommandLine.h"
#include "config/InstallLayout_win.h"
#include "engine/Answers.h"
#include "engine/DiskSpace_win.h"
#include "engine/FileTransfer_win.h"
#include "engine/Replacement_win.h"
#include "engine/SuiteProcesses_win.h"
#include "engine/UpdateRun.h"
#include "engine/VersionCheck_win.h"
#include "framework/UniqueHandle_win.h"

#include <ctime>
#include <string>

volatile LONG g_answer = ANSWER_IDLE;
HANDLE g_answerEvent = nullptr;
volatile LONG g_keepRunning = 1;
volatile LONG g_isElevated = 0;
volatile LONG g_operate = OPERATE_NONE;
std::wstring g_lowSpaceDrive;
volatile LONG g_lowSpaceMb = 0;

namespace {

// Appends lines to the trace file named by TRACE_VARIABLE, if any.
class Trace {
public:
    Trace()
    {
        wchar_t path[MAX_PATH] = {};
        if (GetEnvironmentVariableW(TRACE_VARIABLE, path, MAX_PATH) > 0)
            m_file.Reset(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }

    void Write(const std::string& line) const
    {
        if (!m_file)
            return;
        const std::string text = line + "\r\n";
        DWORD written = 0;
        WriteFile(m_file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }

private:
    UniqueFile m_file;
};

// The run's operations on this system, with the shared values of the hand-shake.
class SystemOperations : public UpdateOperations {
public:
    void StatusPublished(const UpdateContext& context) override
    {
        m_trace.Write("status " + std::to_string(context.status) + " progress " + std::to_string(context.progress) +
                      " tick " + std::to_string(GetTickCount()) + " process " + std::to_string(GetCurrentProcessId()));
    }
    int32_t WaitForAnswer() override
    {
        InterlockedExchange(&g_answer, ANSWER_WAITING);
        WaitForSingleObject(g_answerEvent, INFINITE);
        const LONG answer = InterlockedExchange(&g_answer, ANSWER_IDLE);
        m_trace.Write("answer " + std::to_string(answer) + " process " + std::to_string(GetCurrentProcessId()));
        return answer;
    }
    bool KeepRunning() const override { return InterlockedCompareExchange(&g_keepRunning, 0, 0) != 0; }
    bool IsElevated() const override { return g_isElevated != 0; }
    int32_t Operate() const override { return g_operate; }
    void SetLowSpace(const std::wstring& drive, int32_t megabytes) override
    {
        g_lowSpaceDrive = drive;
        InterlockedExchange(&g_lowSpaceMb, megabytes);
    }

    uint32_t RandomSeed() override { return static_cast<uint32_t>(std::time(nullptr)); }
    std::optional<uint64_t> FreeMegabytes(const std::wstring& directory) override { return ::FreeMegabytes(directory); }
    bool EnsureDirectory(const std::wstring& path) override { return ::EnsureDirectory(path); }
    void RemoveFile(const std::wstring& path) override { DeleteFileW(path.c_str()); }
    void RemoveEmptyDirectory(const std::wstring& path) override { RemoveDirectoryW(path.c_str()); }
    std::wstring ModuleDir() override { return GetModuleDir(); }

    bool UpdaterVersionIsNewer(const UpdateContext& context, const std::wstring& directory) override
    {
        return ::UpdaterVersionIsNewer(context, directory);
    }
    bool SuiteVersionDiffers(const UpdateContext& context, const std::wstring& directory) override
    {
        return ::SuiteVersionDiffers(context, directory);
    }
    bool UpdaterCopyDiffers(const UpdateContext& context) override { return ::UpdaterCopyDiffers(context); }
    bool ReplaceUpdater(const UpdateContext& context) override { return ::ReplaceUpdater(context); }
    bool BuildDownloadList(UpdateContext& context) override { return ::BuildDownloadList(context); }
    bool DownloadNextFile(UpdateContext& context, bool& verified) override
    {
        return ::DownloadNextFile(context, verified);
    }
    bool IsSuiteRunning(const UpdateContext& context, bool& enumerated) override
    {
        return ::IsSuiteRunning(context, enumerated);
    }
    bool SetSuiteEnabled(const UpdateContext& context, bool enable) override
    {
        return ::SetSuiteEnabled(context, enable);
    }
    bool BackupNextFile(UpdateContext& context, bool& moved) override { return ::BackupNextFile(context, moved); }
    bool RestoreNextBackup(UpdateContext& context) override { return ::RestoreNextBackup(context); }
    void DeleteBackups(UpdateContext& context) override { ::DeleteBackups(context); }
    bool InstallNextFile(UpdateContext& context, bool& installed) override
    {
        return ::InstallNextFile(context, installed);
    }
    void RemoveInstalledNewFiles(UpdateContext& context) override { ::RemoveInstalledNewFiles(context); }
    bool CommitVersionFiles(const UpdateContext& context) override { return ::CommitVersionFiles(context); }

private:
    Trace m_trace;
};

} // namespace

DWORD UpdateWorker(void* context)
{
    SystemOperations operations;
    UpdateContext& run = *static_cast<UpdateContext*>(context);
    operations.StatusPublished(run); // the initial status, for the trace
    RunUpdate(run, operations);
    return 0;
}
