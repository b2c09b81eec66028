#include "engine/UpdateWorker_win.h"

#include "config/InstallLayout_win.h"
#include "engine/DiskSpace_win.h"
#include "engine/FileTransfer_win.h"
#include "engine/Replacement_win.h"
#include "engine/SuiteProcesses_win.h"
#include "engine/UpdateRun.h"
#include "engine/VersionCheck_win.h"
#include "run/RunTrace_win.h"

#include <ctime>
#include <string>

namespace {

// The run's operations on this system; the window is reached through the run's channel.
class SystemOperations : public UpdateOperations {
public:
    explicit SystemOperations(RunChannel& channel) : m_channel(channel) {}

    void Publish(int32_t status) override
    {
        m_channel.Publish(status);
        TraceStatus(status);
    }
    void PublishProgress(int32_t status, int32_t progress) override
    {
        m_channel.Publish(status, progress);
        TraceStatus(status);
    }
    int32_t Ask(int32_t status, const LowSpace& lowSpace) override
    {
        // Traced before the wait: the window may answer at once.
        TraceStatus(status);
        const int32_t answer = m_channel.Ask(status, lowSpace);
        TraceLine("answer " + std::to_string(answer));
        return answer;
    }
    bool StopRequested() const override { return m_channel.StopRequested(); }

    void TraceStatus(int32_t status) const
    {
        TraceLine("status " + std::to_string(status) + " progress " + std::to_string(m_channel.Read().progress) +
                  " tick " + std::to_string(GetTickCount()));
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
    RunChannel& m_channel;
};

} // namespace

DWORD UpdateWorker(void* job)
{
    const WorkerJob work = *static_cast<const WorkerJob*>(job);
    SystemOperations operations(work.context->channel);
    operations.TraceStatus(work.context->channel.Read().status); // the initial status
    RunUpdate(*work.context, work.mode, operations);
    return 0;
}
