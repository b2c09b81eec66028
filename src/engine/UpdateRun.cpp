#include "engine/UpdateRun.h"

#include "run/RunMode.h"
#include "config/InstallLayout.h"
#include "engine/DiskSpace.h"
#include "engine/DownloadWatch.h"
#include "engine/InstallSteps.h"
#include "engine/ReleaseManifest.h"
#include "engine/FileList.h"
#include "engine/VersionRules.h"
#include "net/ConnectionRules.h"
#include "run/RetryRules.h"

#include <algorithm>
#include <random>

namespace {

const std::wstring RANDOM_ALPHABET = L"_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::wstring UPVERSION = L"upversion.ini";
const std::wstring CODE_LIST = L"code_list.txt";
const std::wstring UPDATER = L"morvex.exe";

// Where a run that tried a release reports how it ended, and the versions it names.
struct Report {
    std::string path;
    std::string from;
    std::string to;
};

// How a run that tried a release ended, as its report names it.
const char* ReportOutcome(int32_t finalStatus, bool stopped)
{
    if (stopped)
        return "stopped";
    switch (finalStatus) {
    case IDS_UPDATE_SUCCEEDED:
        return "success";
    case IDS_REMOVE_OLD_FILES_FAILED:
    case IDS_ROLLING_BACK:
        return "rolled-back";
    case IDS_RELEASE_REFUSED:
        return "refused";
    case IDS_DOWNLOAD_FAILED:
        return "download-failed";
    case IDS_SERVER_BUSY:
        return "busy";
    case IDS_DISK_SPACE_LOW:
        return "no-space";
    default:
        return "other";
    }
}

// One run: the context, the operations, and the run's own temporary name.
class Run {
public:
    Run(UpdateContext& context, const RunMode& mode, UpdateOperations& operations)
        : m_context(context),
          m_mode(mode),
          m_ops(operations),
          m_checkDir(JoinPath(context.workDir, RandomName(operations.RandomSeed())))
    {
    }

    void Execute();
    bool EndedBusy() const { return m_endedBusy; }
    const std::optional<Report>& ReportToSend() const { return m_report; }

private:
    void Publish(int32_t status) { m_ops.Publish(status); }
    int32_t Ask(int32_t status) { return m_ops.Ask(status, {}); }
    bool HasSpace(const std::wstring& directory, int32_t megabytes)
    {
        return CheckDiskSpace(m_ops, directory, megabytes);
    }

    Connect& Connection() { return *m_context.connection; }
    std::wstring ProgramDir() const { return m_context.serverConfig.directory + L"/program"; }

    // Ends the run with `status`, or with the refusal when a fetched file was not the release's.
    void Fail(int32_t status)
    {
        if (ServerBusy())
            EndBusy();
        else if (CertificateRefused())
            Publish(IDS_CERTIFICATE_REFUSED);
        else if (m_refused)
            Refuse();
        else
            Publish(status);
    }
    bool ServerBusy() const { return m_context.connection && m_context.connection->BusyAnswer(); }
    bool CertificateRefused() const { return m_context.connection && m_context.connection->CertificateRefused(); }
    // Ends the run on a busy server: automatic runs leave it alone until it asked.
    void EndBusy()
    {
        m_endedBusy = true;
        const uint32_t minutes = m_ops.RecordBusy(m_context, *m_context.connection->BusyAnswer());
        m_ops.PublishProgress(IDS_SERVER_BUSY, static_cast<int32_t>(minutes));
    }
    // Ends the run on what is not the signed release, keeping nothing of what was fetched.
    void Refuse()
    {
        Publish(IDS_RELEASE_REFUSED);
        m_ops.RemoveDownloads(m_context);
    }
    // Fetches `name` of the server's "/program" folder, no larger than the
    // release says (else `maxBytes`), and checks it against the release; leaves
    // nothing behind on failure. Returns to the current directory.
    bool FetchProgramFile(const std::wstring& name, const std::wstring& localPath, bool restoreOnFailure,
                          uint64_t maxBytes);
    bool Fetch(const std::wstring& name, const std::wstring& localPath, uint64_t maxBytes);
    // The release's sources and their signature, where the server has them; nothing else depends on them.
    void FetchSources();
    // Fetches and accepts the release pointer where the server has one, and
    // notes whether it offers this installation nothing. False when the run ended.
    bool ReadPointer();
    // Fetches and accepts the signed manifest, where the build checks releases.
    bool AcceptRelease();
    bool VersionsAreRelease(const std::wstring& directory);
    bool CheckConnection();
    // Without rights the run only tells that something newer is published.
    void AnnounceAndEnd(int32_t question);
    // The restricted path's look at the published upversion.ini; none when it could not be fetched.
    std::optional<bool> CompareInCheckDir(bool updater);
    // False when the run ended.
    bool CheckUpdater();
    bool CheckSuite();
    bool HasDownloadSpace();
    bool Download();

    UpdateContext& m_context;
    const RunMode m_mode;
    UpdateOperations& m_ops;
    const std::wstring m_checkDir;
    bool m_refused = false;
    // The signed pointer says there is nothing for this installation: the run
    // ends as an up-to-date one, fetching nothing more.
    bool m_nothingOffered = false;
    bool m_endedBusy = false;
    std::optional<Report> m_report;
    std::vector<PlannedFile> m_plan;
};

bool Run::Fetch(const std::wstring& name, const std::wstring& localPath, uint64_t maxBytes)
{
    const std::wstring listPath = L"program\\" + name;
    const bool fetched =
        Connection().Download(name, localPath, m_ops.SizeLimit(listPath, maxBytes), m_context.channel.Stop());
    if (fetched && m_ops.IsReleaseFile(listPath, localPath))
        return true;
    m_refused = m_refused || fetched || Connection().LastDownloadTooLarge();
    m_ops.RemoveFile(localPath);
    return false;
}

bool Run::FetchProgramFile(const std::wstring& name, const std::wstring& localPath, bool restoreOnFailure,
                           uint64_t maxBytes)
{
    const std::wstring saved = Connection().CurrentDir();
    Connection().ChangeDir(ProgramDir());
    const bool fetched = Fetch(name, localPath, maxBytes);
    if (fetched || restoreOnFailure)
        Connection().ChangeDir(saved);
    return fetched;
}

void Run::FetchSources()
{
    const std::wstring saved = Connection().CurrentDir();
    Connection().ChangeDir(ProgramDir());
    for (const auto& [name, maxBytes] : {std::pair{SOURCES_NAME, MAX_SOURCES_BYTES},
                                         std::pair{SOURCES_SIGNATURE_NAME, MAX_SIGNATURE_BYTES}}) {
        const std::wstring localPath = JoinPath(m_context.workDir, name);
        if (!Connection().Download(name, localPath, maxBytes, m_context.channel.Stop()))
            m_ops.RemoveFile(localPath);
    }
    Connection().ChangeDir(saved);
}

bool Run::ReadPointer()
{
    const std::wstring pointer = JoinPath(m_context.workDir, POINTER_NAME);
    const std::wstring signature = JoinPath(m_context.workDir, POINTER_SIGNATURE_NAME);
    // A tree published before pointers has none: its manifest is read as before.
    if (!FetchProgramFile(POINTER_NAME, pointer, true, MAX_POINTER_BYTES) ||
        !FetchProgramFile(POINTER_SIGNATURE_NAME, signature, true, MAX_SIGNATURE_BYTES)) {
        if (!ServerBusy() && !CertificateRefused())
            return true;
        Fail(IDS_NO_SERVER_VERSION);
        return false;
    }
    const std::optional<ReleasePointer> accepted = m_ops.AcceptPointer(m_context.workDir);
    if (!accepted) {
        Refuse();
        return false;
    }
    // An automatic run outside the release's share takes it later; a run the user asked for takes it now.
    const bool heldBack =
        m_mode.mode == MODE_AUTO && !TakesRelease(m_ops.RolloutDraw(m_context), accepted->rolloutPercent);
    const InstalledVersions installed = m_ops.Installed(m_context);
    const bool offered = IsUpdaterVersionNewer(installed.updater, WidenListText(accepted->updaterVersion)) ||
                         DoSuiteVersionsDiffer(installed.suite, WidenListText(accepted->suiteVersion));
    m_nothingOffered = heldBack || !offered;
    // A run that tries the release tells the vendor how it ended.
    if (!m_nothingOffered && !accepted->reportPath.empty())
        m_report = Report{accepted->reportPath, NarrowListText(installed.suite), accepted->suiteVersion};
    return true;
}

bool Run::AcceptRelease()
{
    const std::wstring manifest = JoinPath(m_context.workDir, MANIFEST_NAME);
    const std::wstring signature = JoinPath(m_context.workDir, SIGNATURE_NAME);
    const bool fetched = FetchProgramFile(MANIFEST_NAME, manifest, true, MAX_MANIFEST_BYTES) &&
                         FetchProgramFile(SIGNATURE_NAME, signature, true, MAX_SIGNATURE_BYTES);
    if (fetched)
        FetchSources();
    // A server that has no signed manifest serves no release of this vendor's;
    // one that cannot be reached says nothing about it.
    m_refused = m_refused || (fetched ? !m_ops.AcceptManifest(m_context.workDir) : Connection().LastDownloadMissing());
    return fetched && !m_refused;
}

bool Run::VersionsAreRelease(const std::wstring& directory)
{
    m_refused = m_refused || !m_ops.VersionsAreRelease(m_context, directory);
    return !m_refused;
}

bool Run::CheckConnection()
{
    if (!m_context.connection || !m_context.connection->HasSession()) {
        Publish(IDS_NETWORK_INVALID);
        return false;
    }
    if (!m_context.connection->IsConnected()) {
        Fail(IDS_CANNOT_CONNECT_SERVER);
        return false;
    }
    return true;
}

void Run::AnnounceAndEnd(int32_t question)
{
    if (Ask(IDS_TRAY_ICON_ENABLED) == ANSWER_STOP)
        return;
    Ask(question);
    Publish(IDS_UPDATE_ENDED);
}

std::optional<bool> Run::CompareInCheckDir(bool updater)
{
    const std::wstring copy = JoinPath(m_checkDir, UPVERSION);
    if (!m_ops.EnsureDirectory(m_checkDir) || !FetchProgramFile(UPVERSION, copy, !updater, VERSION_FILE_MAX_BYTES))
        return std::nullopt;
    if (!VersionsAreRelease(m_checkDir)) {
        m_ops.RemoveFile(copy);
        m_ops.RemoveEmptyDirectory(m_checkDir);
        return std::nullopt;
    }
    const bool differs = updater ? m_ops.UpdaterVersionIsNewer(m_context, m_checkDir)
                                 : m_ops.SuiteVersionDiffers(m_context, m_checkDir);
    m_ops.RemoveFile(copy);
    m_ops.RemoveEmptyDirectory(m_checkDir);
    return differs;
}

bool Run::CheckUpdater()
{
    if (m_nothingOffered)
        return true;
    if (!m_mode.elevated) {
        const std::optional<bool> newer = CompareInCheckDir(true);
        if (!newer) {
            Fail(IDS_UNKNOWN_CONDITION);
            return false;
        }
        if (*newer)
            AnnounceAndEnd(IDS_NEW_UPDATER_AVAILABLE);
        return !*newer;
    }
    if (!FetchProgramFile(UPVERSION, JoinPath(m_context.workDir, UPVERSION), true, VERSION_FILE_MAX_BYTES) ||
        !VersionsAreRelease(L"")) {
        Fail(IDS_NO_SERVER_VERSION);
        return false;
    }
    if (!m_ops.UpdaterVersionIsNewer(m_context, L""))
        return true;
    if (!FetchProgramFile(UPDATER, JoinPath(m_context.workDir, UPDATER), true, UPDATER_MAX_BYTES)) {
        Fail(IDS_NO_SERVER_VERSION);
        return false;
    }
    if (!m_ops.UpdaterCopyDiffers(m_context))
        return true;
    if (m_mode.operate != OPERATE_UPDATER && Ask(IDS_NEW_UPDATER_AVAILABLE) != ANSWER_CONTINUE)
        return false;
    Publish(m_ops.ReplaceUpdater(m_context) ? IDS_UPDATER_RESTARTING : IDS_UPDATER_UPDATE_FAILED);
    return false;
}

bool Run::CheckSuite()
{
    if (m_nothingOffered) {
        Publish(IDS_ALREADY_LATEST);
        return false;
    }
    if (!m_mode.elevated) {
        const std::optional<bool> differs = CompareInCheckDir(false);
        if (!differs) {
            Fail(IDS_UNKNOWN_CONDITION);
        } else if (!*differs) {
            Publish(IDS_ALREADY_LATEST);
        } else {
            AnnounceAndEnd(IDS_NEW_SUITE_AVAILABLE);
        }
        return false;
    }
    const std::wstring saved = Connection().CurrentDir();
    Connection().ChangeDir(ProgramDir());
    if (!m_ops.SuiteVersionDiffers(m_context, L"")) {
        Publish(IDS_ALREADY_LATEST);
        return false;
    }
    // A newer version is published: a list that cannot be had is an error, not "up to date".
    if (!Fetch(CODE_LIST, JoinPath(m_context.workDir, CODE_LIST), LIST_MAX_BYTES)) {
        Fail(IDS_NO_SERVER_VERSION);
        return false;
    }
    Connection().ChangeDir(saved);
    if (!m_ops.BuildDownloadList(m_context)) {
        Publish(IDS_NO_SERVER_VERSION);
        return false;
    }
    std::optional<std::vector<PlannedFile>> plan = m_ops.PlanDownload(m_context);
    if (!plan) {
        if (m_ops.ChecksReleases())
            Refuse();
        else
            Publish(IDS_DOWNLOAD_FAILED);
        return false;
    }
    m_plan = std::move(*plan);
    if (m_context.downloadList.empty()) {
        Publish(IDS_ALREADY_LATEST);
        return false;
    }
    return m_mode.operate == OPERATE_OFFICE || Ask(IDS_NEW_SUITE_AVAILABLE) == ANSWER_CONTINUE;
}

bool Run::HasDownloadSpace()
{
    // The fixed amount, or what the files and the decoding of the largest take.
    const uint64_t needed = DownloadBytes(m_plan).value_or(0) >> 20;
    const auto megabytes = static_cast<int32_t>(std::min<uint64_t>(std::max<uint64_t>(needed + 1, DOWNLOAD_SPACE_MB),
                                                                  INT32_MAX));
    return HasSpace(m_context.workDir, megabytes) && HasSpace(m_ops.ModuleDir(), INSTALL_SPACE_MB);
}

bool Run::Download()
{
    m_context.downloadCursor = 0;
    DownloadWatch watch(m_ops, m_context, m_plan);
    m_ops.FetchFiles(m_context, m_plan, watch);
    if (m_ops.StopRequested())
        return false;
    if (ServerBusy() || CertificateRefused()) {
        Fail(IDS_DOWNLOAD_FAILED);
        return false;
    }
    if (watch.Ended() == FileOutcome::Refused) {
        Refuse();
        return false;
    }
    if (watch.Ended() == FileOutcome::Failed || static_cast<size_t>(m_context.downloadCursor) != m_plan.size()) {
        Publish(IDS_DOWNLOAD_FAILED);
        return false;
    }
    return true;
}

void Run::Execute()
{
    // Automatic checks after the system starts are spread over the time the release asks.
    if (m_mode.mode == MODE_AUTO &&
        m_context.channel.Stop().SleepUnlessStopped(
            StartDelaySeconds(m_ops.StartDelayLimit(m_context), m_ops.RandomSeed()) * 1000))
        return;
    if (!CheckConnection())
        return;
    Publish(IDS_CHECKING_DISK_SPACE);
    if (!HasSpace(m_context.workDir, START_SPACE_MB))
        return;
    if (!Connection().ChangeDir(m_context.serverConfig.directory)) {
        Fail(IDS_NO_SERVER_VERSION);
        return;
    }
    if (m_ops.ChecksReleases() && !ReadPointer())
        return;
    if (m_ops.ChecksReleases() && !m_nothingOffered && !AcceptRelease()) {
        Fail(IDS_NO_SERVER_VERSION);
        return;
    }
    if (!CheckUpdater())
        return;
    if (Ask(IDS_TRAY_ICON_ENABLED) == ANSWER_STOP)
        return;
    Publish(IDS_CHECKING_SUITE_VERSION);
    if (!CheckSuite())
        return;
    Publish(IDS_CHECKING_DISK_SPACE);
    if (!HasDownloadSpace())
        return;
    if (Ask(IDS_DOWNLOADING_SUITE) == ANSWER_STOP || !Download() || !AwaitInstallGoAhead(m_ops))
        return;
    if (!HasSpace(m_context.workDir, INSTALL_SPACE_MB) || !HasSpace(m_ops.ModuleDir(), INSTALL_SPACE_MB))
        return;
    if (!WaitForSuiteToClose(m_ops, m_context) || Ask(IDS_INSTALLING) != ANSWER_CONTINUE)
        return;
    Install(m_ops, m_context, m_plan);
}

} // namespace

void RunUpdate(UpdateContext& context, const RunMode& mode, UpdateOperations& operations)
{
    Run run(context, mode, operations);
    run.Execute();
    if (!run.EndedBusy())
        operations.ClearBusy(context);
    if (const std::optional<Report>& report = run.ReportToSend(); report && context.connection) {
        const char* outcome = ReportOutcome(context.channel.Read().status, operations.StopRequested());
        const std::optional<ConnectionPlan> plan = PlanConnection(context.serverConfig);
        const char* protocol = plan ? ProtocolName(plan->protocol) : "other";
        context.connection->SendReport(report->path + "?" + ReportQuery(report->from, report->to, outcome, protocol));
    }
    // What the run fetched for itself; the verified suite files stay for a next run.
    for (const std::wstring& name : {UPVERSION, CODE_LIST, UPDATER, std::wstring(POINTER_NAME),
                                     std::wstring(POINTER_SIGNATURE_NAME), std::wstring(MANIFEST_NAME),
                                     std::wstring(SIGNATURE_NAME), std::wstring(SOURCES_NAME),
                                     std::wstring(SOURCES_SIGNATURE_NAME)})
        operations.RemoveFile(JoinPath(context.workDir, name));
}

bool CheckDiskSpace(UpdateOperations& operations, const std::wstring& directory, int32_t megabytes)
{
    for (;;) {
        const std::optional<uint64_t> free = operations.FreeMegabytes(directory);
        if (free && *free > static_cast<uint64_t>(megabytes))
            return true;
        if (operations.Ask(IDS_DISK_SPACE_LOW, {DrivePart(directory), megabytes}) != ANSWER_CONTINUE)
            return false;
    }
}

std::wstring RandomName(uint32_t seed)
{
    std::minstd_rand generator(seed);
    std::wstring name;
    for (int i = 0; i < 8; ++i)
        name += RANDOM_ALPHABET[generator() % RANDOM_ALPHABET.size()];
    return name;
}
