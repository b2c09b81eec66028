// The phase sequence of one update run, written against the operations it
// needs, so that every branch can be followed without the system.
#pragma once
#include "engine/FetchPlan.h"
#include "engine/InstallPlan.h"
#include "run/RunMode.h"
#include "run/UpdateContext.h"

#include <cstdint>
#include <optional>
#include <string>

struct InstalledVersions {
    std::wstring suite;
    std::wstring updater;
};

// Everything a run asks of the user interface and of the system.
class UpdateOperations {
public:
    virtual ~UpdateOperations() = default;

    // The window, through the run's channel. Ask returns the answer to this very
    // question: ANSWER_IDLE when woken without one, ANSWER_STOP once the run is to stop.
    virtual void Publish(int32_t status) = 0;
    virtual void PublishProgress(int32_t status, int32_t progress) = 0;
    // The bytes a download has fetched and its whole, as far as known (0: unknown).
    virtual void PublishBytes(uint64_t fetched, uint64_t total) = 0;
    virtual int32_t Ask(int32_t status, const LowSpace& lowSpace) = 0;
    virtual bool StopRequested() const = 0;

    // A random number, drawn apart from other installations'.
    virtual uint32_t RandomSeed() = 0;
    virtual std::optional<uint64_t> FreeMegabytes(const std::wstring& directory) = 0;
    virtual bool EnsureDirectory(const std::wstring& path) = 0;
    virtual void RemoveFile(const std::wstring& path) = 0;
    virtual void RemoveEmptyDirectory(const std::wstring& path) = 0;
    // The running updater's directory, asked afresh.
    virtual std::wstring ModuleDir() = 0;

    // The steps of the update; `directory` empty means the working directory.
    virtual bool UpdaterVersionIsNewer(const UpdateContext& context, const std::wstring& directory) = 0;
    virtual bool SuiteVersionDiffers(const UpdateContext& context, const std::wstring& directory) = 0;
    virtual bool UpdaterCopyDiffers(const UpdateContext& context) = 0;
    virtual bool ReplaceUpdater(const UpdateContext& context) = 0;
    virtual bool BuildDownloadList(UpdateContext& context) = 0;
    // The files of the download list as a plan; none when a line cannot be
    // fetched safely or, with a signed release, names a file it does not hold.
    virtual std::optional<std::vector<PlannedFile>> PlanDownload(const UpdateContext& context) = 0;
    // Has every planned file verified in the download tree, several fetched at
    // once: left by an earlier run, or fetched from its sources in turn,
    // nothing left of a failed one. Tells `watcher` as it goes, and ends at
    // the first file that is not verified or when the watcher says so.
    virtual void FetchFiles(UpdateContext& context, const std::vector<PlannedFile>& plan, FetchWatcher& watcher) = 0;

    // The vendor's signed release (ReleaseManifest.h). A build without release
    // keys checks none, and then every check below passes but the versions' form.
    virtual bool ChecksReleases() const = 0;
    // Reads the release pointer and its signature fetched into `folder`:
    // signed by a built-in key, this product's, not expired, not older than the
    // last pointer accepted here. Keeps it: the manifest must then be the one it
    // names, and the versions its. None when refused.
    virtual std::optional<ReleasePointer> AcceptPointer(const std::wstring& folder) = 0;
    // The installed suite's and updater's versions, as its upversion.ini gives them.
    virtual InstalledVersions Installed(const UpdateContext& context) = 0;
    // The most an automatic check waits after the system starts, as the last
    // pointer accepted here asked; 0 without one.
    virtual uint32_t StartDelayLimit(const UpdateContext& context) = 0;
    // Keeps that the server answered busy, asking `retryAfter` (empty: nothing),
    // so that automatic runs leave it alone until then; returns the minutes to wait.
    virtual uint32_t RecordBusy(const UpdateContext& context, const std::string& retryAfter) = 0;
    // Forgets the server's busy answers: it took a run's requests.
    virtual void ClearBusy(const UpdateContext& context) = 0;
    // This installation's draw for staged releases, below ROLLOUT_DRAWS: made
    // once at random, and the same at every later run.
    virtual uint32_t RolloutDraw(const UpdateContext& context) = 0;
    // Reads the manifest and its signature fetched into `folder`: signed by a
    // built-in key, this product's, not expired, not older than the last one
    // accepted here. Keeps it for the checks below; false when refused. The
    // release's signed sources, when fetched there too and of this manifest,
    // are kept for the plan; without them files are fetched plain.
    virtual bool AcceptManifest(const std::wstring& folder) = 0;
    // The most bytes the release's file at `listPath` may have: its size in the
    // manifest, or `otherwise` without one.
    virtual uint64_t SizeLimit(const std::wstring& listPath, uint64_t otherwise) const = 0;
    // Whether the fetched file at `localPath` is the one the manifest names at `listPath`.
    virtual bool IsReleaseFile(const std::wstring& listPath, const std::wstring& localPath) = 0;
    // Whether the upversion.ini in `directory` (empty: the working folder) holds
    // versions of the right form, and the manifest's.
    virtual bool VersionsAreRelease(const UpdateContext& context, const std::wstring& directory) = 0;
    // Deletes the run's downloads, verified ones too.
    virtual void RemoveDownloads(const UpdateContext& context) = 0;
    virtual bool IsSuiteRunning(const UpdateContext& context, bool& enumerated) = 0;

    // The install, as a plan kept in a journal. BeginInstall makes the plan of
    // the downloaded files and writes its journal (false: nothing has changed);
    // each phase then runs its steps, false when one fails.
    virtual bool BeginInstall(UpdateContext& context, const std::vector<PlannedFile>& plan) = 0;
    virtual bool RunInstallPhase(InstallPhase phase) = 0;
    // Undoes all the install did and enables the suite.
    virtual void RollBackInstall() = 0;
    // Removes the backups and enables the suite; false when it could not be enabled.
    virtual bool FinishInstall() = 0;
};

// The most bytes of the files the run fetches for itself, where no signed manifest says.
constexpr uint64_t VERSION_FILE_MAX_BYTES = 64 << 10;
constexpr uint64_t LIST_MAX_BYTES = 64 << 20;
constexpr uint64_t UPDATER_MAX_BYTES = 256 << 20;

// Megabytes the run needs free, at its start, before downloading and before installing.
constexpr int32_t START_SPACE_MB = 5;
constexpr int32_t DOWNLOAD_SPACE_MB = 600;
constexpr int32_t INSTALL_SPACE_MB = 200;

// Runs the update from start to end; the last status tells how it ended.
void RunUpdate(UpdateContext& context, const RunMode& mode, UpdateOperations& operations);

// Asks until the drive of `directory` has more than `megabytes` free; false when
// the user declines or the program is closing.
bool CheckDiskSpace(UpdateOperations& operations, const std::wstring& directory, int32_t megabytes);

// Eight characters of "_", digits and letters, from `seed`.
std::wstring RandomName(uint32_t seed);
