#include "engine/UpdateWorker_win.h"

#include "config/InstallLayout_win.h"
#include "engine/DiskSpace_win.h"
#include "engine/FileAccess_win.h"
#include "framework/Paths.h"
#include "engine/FileList.h"
#include "engine/FileTransfer_win.h"
#include "engine/InstallTransaction_win.h"
#include "engine/Replacement_win.h"
#include "engine/SuiteProcesses_win.h"
#include "engine/UpdateRun.h"
#include "engine/VersionCheck_win.h"
#include "run/RunTrace_win.h"

#include <ctime>
#include <string>

namespace {

// The file system as the install plan sees it.
class SystemFiles : public InstalledFiles {
public:
    std::optional<std::wstring> Find(const std::wstring& path) const override { return FindAsSpelled(path); }
};

// The downloaded files of the run, where they lie and where they go; none when
// a listed path would leave the installation.
std::optional<InstallInputs> InstallInputsOf(const UpdateContext& context)
{
    InstallInputs inputs{context.suiteRoot, context.moduleDir, context.workDir,
                         JoinPath(context.workDir, context.serverDirName), {}};
    for (const std::wstring& entry : context.downloadList) {
        const std::wstring path = EntryPath(entry);
        if (!IsSafeListPath(path))
            return std::nullopt;
        inputs.newFiles.push_back(path);
    }
    return inputs;
}

// The run's operations on this system; the window is reached through the run's channel.
class SystemOperations : public UpdateOperations {
public:
    SystemOperations(RunChannel& channel, ChangeObserver afterChange)
        : m_channel(channel), m_afterChange(std::move(afterChange))
    {
    }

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

    bool BeginInstall(UpdateContext& context) override
    {
        const std::optional<InstallInputs> inputs = InstallInputsOf(context);
        if (inputs)
            m_install = InstallTransaction::Begin(context.workDir, PlanInstall(*inputs, SystemFiles()), m_afterChange);
        return m_install.has_value();
    }
    bool RunInstallPhase(InstallPhase phase) override { return m_install->RunTo(PhaseEnd(m_install->Plan(), phase)); }
    void RollBackInstall() override { m_install->RollBack(); }
    bool FinishInstall() override { return m_install->Finish(); }

private:
    RunChannel& m_channel;
    ChangeObserver m_afterChange;
    std::optional<InstallTransaction> m_install;
};

} // namespace

DWORD UpdateWorker(void* job)
{
    const WorkerJob work = *static_cast<const WorkerJob*>(job);
    SystemOperations operations(work.context->channel, work.afterChange);
    operations.TraceStatus(work.context->channel.Read().status); // the initial status
    RunUpdate(*work.context, work.mode, operations);
    return 0;
}
