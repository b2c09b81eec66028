/*
 * Runs an update on a worker thread by handing RunUpdate a SystemOperations object that carries
 * out each step on this machine. SystemOperations forwards status, progress, byte counts and
 * questions to the window through the run's channel, tracing each status, and wraps the version
 * checks, downloads, install transaction and release checks. Its release state builds up in order:
 * AcceptPointer keeps a pointer, AcceptManifest checks the manifest against it and keeps the
 * manifest and its sources, and PlanDownload, SizeLimit, IsReleaseFile, VersionsAreRelease and
 * BeginInstall then consult what was kept. Sequences, the rollout draw and the start delay are
 * kept in small number files so they carry over between runs.
 */
#include "engine/UpdateWorker_win.h"

#include "config/InstallLayout_win.h"
#include "engine/BusyRecord_win.h"
#include "engine/Digest_win.h"
#include "engine/DiskSpace_win.h"
#include "engine/FileAccess_win.h"
#include "framework/Paths.h"
#include "engine/FileList.h"
#include "engine/FileTransfer_win.h"
#include "engine/InstallTransaction_win.h"
#include "engine/NumberFile_win.h"
#include "engine/ReleaseTrust_win.h"
#include "framework/Ini_win.h"
#include "framework/Text.h"
#include "engine/Replacement_win.h"
#include "engine/SuiteProcesses_win.h"
#include "engine/UpdateRun.h"
#include "engine/VersionCheck_win.h"
#include "run/RunTrace_win.h"

#include <algorithm>
#include <ctime>
#include <string>

namespace {

// Where the working folder keeps the sequences of the last release and pointer
// accepted on this machine, and the machine's draw for staged releases.
constexpr wchar_t SEQUENCE_FILE[] = L"release.sequence";
constexpr wchar_t POINTER_SEQUENCE_FILE[] = L"pointer.sequence";
constexpr wchar_t ROLLOUT_DRAW_FILE[] = L"rollout.draw";
// Holds the start delay in seconds from the last accepted pointer; StartDelayLimit caps what it
// reads at MAX_START_DELAY_SECONDS.
constexpr wchar_t START_DELAY_FILE[] = L"start.delay";

// Keeps `sequence` in `path` unless a later one is kept there.
void RecordSequence(const std::wstring& path, uint64_t sequence)
{
    // When ReadNumberFile gives no value the sequence is written, and an equal one is not
    // rewritten. Example: kept 7, given 5, nothing changes; given 9, 9 replaces 7.
    const std::optional<uint64_t> last = ReadNumberFile(path);
    if (!last || *last < sequence)
        WriteNumberFile(path, sequence);
}

// A random number from the system's cryptographic provider, else from the clock.
uint32_t SystemRandom()
{
    uint32_t random = 0;
    const HCRYPTPROV provider = CryptoProvider();
    // With no provider, or when CryptGenRandom fails, the value is the current time in seconds
    // XORed with the milliseconds since the system started.
    if (!provider || !CryptGenRandom(provider, sizeof random, reinterpret_cast<BYTE*>(&random)))
        random = static_cast<uint32_t>(std::time(nullptr)) ^ GetTickCount();
    return random;
}

// This machine's draw for staged releases: the one kept in `path`, else a new one, kept there.
uint32_t StableDraw(const std::wstring& path)
{
    const std::optional<uint64_t> kept = ReadNumberFile(path);
    // A kept value of ROLLOUT_DRAWS or more is treated like a missing one and replaced, so the
    // result always lies in [0, ROLLOUT_DRAWS).
    if (kept && *kept < ROLLOUT_DRAWS)
        return static_cast<uint32_t>(*kept);
    // The modulo brings the random value into range; once written, later runs return the same draw
    // for as long as the file keeps it.
    const uint32_t draw = SystemRandom() % ROLLOUT_DRAWS;
    WriteNumberFile(path, draw);
    return draw;
}

// The file system as the install plan sees it.
class SystemFiles : public InstalledFiles {
public:
    // Delegates to FindAsSpelled; BeginInstall hands this object to PlanInstall.
    std::optional<std::wstring> Find(const std::wstring& path) const override { return FindAsSpelled(path); }
};

// The downloaded files of the run, where they lie, where they go and the digest
// each must still have (the signed release's where there is one).
InstallInputs InstallInputsOf(const UpdateContext& context, const std::vector<PlannedFile>& plan)
{
    // The downloads lie in the server-named folder under the working folder, the same one
    // PlanDownload and RemoveDownloads use; newFiles starts empty and is filled below.
    InstallInputs inputs{context.suiteRoot, context.moduleDir, context.workDir,
                         JoinPath(context.workDir, context.serverDirName), {}, {L"upversion.ini", L"code_list.txt"}};
    for (const PlannedFile& file : plan)
        inputs.newFiles.push_back({file.listPath, file.released ? "sha256:" + file.released->sha256 : "md5:" + file.md5});
    return inputs;
}

// The run's operations on this system; the window is reached through the run's channel.
class SystemOperations : public UpdateOperations {
public:
    // The channel is held by reference, so it must outlive these operations; UpdateWorker takes it
    // from the run's context.
    SystemOperations(RunChannel& channel, ChangeObserver afterChange)
        : m_channel(channel), m_afterChange(std::move(afterChange))
    {
    }

    // The status goes to the window before it is traced, so the trace shows the progress the
    // channel holds after publishing.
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
    void PublishBytes(uint64_t fetched, uint64_t total) override { m_channel.PublishBytes(fetched, total); }
    int32_t Ask(int32_t status, const LowSpace& lowSpace) override
    {
        // Traced before the wait: the window may answer at once.
        TraceStatus(status);
        const int32_t answer = m_channel.Ask(status, lowSpace);
        TraceLine("answer " + std::to_string(answer));
        return answer;
    }
    bool StopRequested() const override { return m_channel.StopRequested(); }

    // Public so UpdateWorker can trace the initial status; the tick, in milliseconds since the
    // system started, lets trace lines be timed against one another.
    void TraceStatus(int32_t status) const
    {
        TraceLine("status " + std::to_string(status) + " progress " + std::to_string(m_channel.Read().progress) +
                  " tick " + std::to_string(GetTickCount()));
    }

    uint32_t RandomSeed() override { return SystemRandom(); }
    std::optional<uint64_t> FreeMegabytes(const std::wstring& directory) override { return ::FreeMegabytes(directory); }
    bool EnsureDirectory(const std::wstring& path) override { return ::EnsureDirectory(path); }
    // The result is ignored: a file that cannot be removed stays where it is.
    void RemoveFile(const std::wstring& path) override { DeleteFileW(path.c_str()); }
    // RemoveDirectoryW removes only an empty folder; a folder with contents stays, and the failure
    // is ignored.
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
    // The release and its sources are passed as null until AcceptManifest has kept them.
    std::optional<std::vector<PlannedFile>> PlanDownload(const UpdateContext& context) override
    {
        FetchPlanInputs inputs;
        inputs.downloadList = &context.downloadList;
        inputs.downloadDir = JoinPath(context.workDir, context.serverDirName);
        inputs.suiteRoot = context.suiteRoot;
        inputs.release = m_release ? &*m_release : nullptr;
        inputs.sources = m_sources ? &*m_sources : nullptr;
        // Lets PlanFetches ask for the SHA-256 of an installed file; none when FileFacts gives no
        // facts. Captures nothing.
        inputs.installedSha256 = [](const std::wstring& path) -> std::optional<std::string> {
            const std::optional<ManifestFile> facts = FileFacts(path);
            return facts ? std::optional<std::string>(facts->sha256) : std::nullopt;
        };
        return PlanFetches(inputs);
    }
    void FetchFiles(UpdateContext& context, const std::vector<PlannedFile>& plan, FetchWatcher& watcher) override
    {
        FetchPlannedFiles(context, plan, watcher);
    }

    bool ChecksReleases() const override { return HasReleaseKeys(); }
    // A pointer is kept only when it reads as signed and Judge rates it Trusted at the current
    // time against the pointer sequence kept in `folder`.
    std::optional<ReleasePointer> AcceptPointer(const std::wstring& folder) override
    {
        std::optional<ReleasePointer> pointer = ReadSignedPointer(folder);
        const std::wstring sequenceFile = JoinPath(folder, POINTER_SEQUENCE_FILE);
        if (!pointer || Judge(*pointer, static_cast<uint64_t>(std::time(nullptr)), ReadNumberFile(sequenceFile)) !=
                            ManifestVerdict::Trusted)
            return std::nullopt;
        // Written only after the verdict, so a rejected pointer leaves the kept sequence and start
        // delay as they were.
        RecordSequence(sequenceFile, pointer->sequence);
        WriteNumberFile(JoinPath(folder, START_DELAY_FILE), pointer->startDelaySeconds);
        // Kept so that AcceptManifest requires the manifest this pointer names.
        m_pointer = pointer;
        return pointer;
    }
    InstalledVersions Installed(const UpdateContext& context) override { return InstalledVersionsOf(context); }
    // A missing start-delay file gives 0; the min is taken in 64 bits before narrowing, so a large
    // kept value becomes MAX_START_DELAY_SECONDS instead of wrapping.
    uint32_t StartDelayLimit(const UpdateContext& context) override
    {
        return static_cast<uint32_t>(std::min<uint64_t>(
            ReadNumberFile(JoinPath(context.workDir, START_DELAY_FILE)).value_or(0), MAX_START_DELAY_SECONDS));
    }
    // Turns the seconds RecordBusyAnswer chooses into whole minutes rounded up, at least one: 0 s
    // gives 1, 60 s gives 1, 61 s gives 2.
    uint32_t RecordBusy(const UpdateContext& context, const std::string& retryAfter) override
    {
        const uint32_t seconds = RecordBusyAnswer(context.workDir, retryAfter, SystemRandom());
        return std::max<uint32_t>(1, (seconds + 59) / 60);
    }
    void ClearBusy(const UpdateContext& context) override { ClearBusyAnswers(context.workDir); }
    uint32_t RolloutDraw(const UpdateContext& context) override
    {
        return StableDraw(JoinPath(context.workDir, ROLLOUT_DRAW_FILE));
    }
    bool AcceptManifest(const std::wstring& folder) override
    {
        std::optional<ReleaseManifest> manifest = ReadSignedManifest(folder);
        const std::wstring sequenceFile = JoinPath(folder, SEQUENCE_FILE);
        if (!manifest || Judge(*manifest, static_cast<uint64_t>(std::time(nullptr)), ReadNumberFile(sequenceFile)) !=
                             ManifestVerdict::Trusted)
            return false;
        // The manifest a pointer led to must be the one it names.
        const std::optional<ManifestFile> facts = FileFacts(JoinPath(folder, MANIFEST_NAME));
        // Without a pointer the manifest file's facts are not needed; with one, missing facts
        // reject it, and its size and SHA-256 on disk go to PointerNamesManifest.
        if (m_pointer && (!facts || !PointerNamesManifest(*m_pointer, *manifest, facts->size, facts->sha256)))
            return false;
        // Recorded only once every check above has passed.
        RecordSequence(sequenceFile, manifest->sequence);
        m_release = std::move(manifest);
        // Sources are read only when the manifest file's facts exist, keyed by its SHA-256;
        // otherwise none are kept, and the trace says which.
        m_sources = facts ? ReadSignedSources(folder, facts->sha256) : std::nullopt;
        TraceLine(m_sources ? "release sources " + std::to_string(m_sources->sources.size()) : "release sources none");
        return true;
    }
    // A file the release lists is bounded by its released size; any other, or every file while no
    // release is kept, by `otherwise`.
    uint64_t SizeLimit(const std::wstring& listPath, uint64_t otherwise) const override
    {
        const ManifestFile* file = m_release ? m_release->Find(ToUtf8(listPath)) : nullptr;
        return file ? file->size : otherwise;
    }
    // With no release every file passes; with one, the file must be listed under its list path and
    // match its released entry.
    bool IsReleaseFile(const std::wstring& listPath, const std::wstring& localPath) override
    {
        if (!m_release)
            return true;
        const ManifestFile* released = m_release->Find(ToUtf8(listPath));
        return released && MatchesReleasedFile(localPath, *released);
    }
    // An empty `directory` reads the working folder's upversion.ini. Both values must be
    // well-formed, and while a release is kept they must equal its updater and suite versions as
    // exact text.
    bool VersionsAreRelease(const UpdateContext& context, const std::wstring& directory) override
    {
        const std::wstring file = JoinPath(directory.empty() ? context.workDir : directory, L"upversion.ini");
        const std::string updater = ToUtf8(ReadIniValue(file, L"version", L"updater").text);
        const std::string suite = ToUtf8(ReadIniValue(file, L"version", L"officer").text);
        if (!IsUpdaterVersion(updater) || !IsVersionText(suite))
            return false;
        return !m_release || (updater == m_release->updaterVersion && suite == m_release->suiteVersion);
    }
    void RemoveDownloads(const UpdateContext& context) override
    {
        RemoveTree(JoinPath(context.workDir, context.serverDirName));
    }
    bool IsSuiteRunning(const UpdateContext& context, bool& enumerated) override
    {
        return ::IsSuiteRunning(context, enumerated);
    }

    // False when InstallTransaction::Begin gives no transaction; the install phase, roll-back and
    // finish calls below use m_install and so follow a successful BeginInstall.
    bool BeginInstall(UpdateContext& context, const std::vector<PlannedFile>& plan) override
    {
        InstallInputs inputs = InstallInputsOf(context, plan);
        // The manifest is installed with the version files, and committed with them.
        if (m_release)
            inputs.versionFiles.insert(inputs.versionFiles.end(), {MANIFEST_NAME, SIGNATURE_NAME});
        m_install = InstallTransaction::Begin(context.workDir, PlanInstall(inputs, SystemFiles()), m_afterChange);
        return m_install.has_value();
    }
    // Runs the transaction up to the point PhaseEnd gives for `phase` in the transaction's plan.
    bool RunInstallPhase(InstallPhase phase) override { return m_install->RunTo(PhaseEnd(m_install->Plan(), phase)); }
    void RollBackInstall() override { m_install->RollBack(); }
    bool FinishInstall() override { return m_install->Finish(); }

private:
    RunChannel& m_channel;
    ChangeObserver m_afterChange;
    // Set by BeginInstall.
    std::optional<InstallTransaction> m_install;
    // Set by AcceptManifest; while empty, SizeLimit, IsReleaseFile and VersionsAreRelease apply no
    // release checks.
    std::optional<ReleaseManifest> m_release;
    // Set by AcceptPointer; while set, AcceptManifest accepts only the manifest it names.
    std::optional<ReleasePointer> m_pointer;
    // Read in AcceptManifest along with the manifest and passed to PlanFetches.
    std::optional<ReleaseSources> m_sources;
};

} // namespace

DWORD UpdateWorker(void* job)
{
    // The job is copied at once, so the caller's WorkerJob may go away after the thread starts;
    // the context it points to may not.
    const WorkerJob work = *static_cast<const WorkerJob*>(job);
    SystemOperations operations(work.context->channel, work.afterChange);
    // Without release keys the run still goes ahead; the trace records that before the initial
    // status.
    if (!HasReleaseKeys())
        TraceLine("release keys none: digests only, unsigned releases accepted");
    operations.TraceStatus(work.context->channel.Read().status); // the initial status
    RunUpdate(*work.context, work.mode, operations);
    return 0;
}
