#include "engine/FileTransfer_win.h"

#include "config/InstallLayout_win.h"
#include "engine/Digest_win.h"
#include "engine/FileAccess_win.h"
#include "engine/FileList.h"
#include "engine/ReleaseTrust_win.h"
#include "engine/SourceDecoding_win.h"
#include "framework/Paths.h"
#include "framework/Text.h"
#include "net/Transfer_win.h"
#include "run/RetryRules.h"
#include "run/RunTrace_win.h"

#include <random>

namespace {

constexpr int PLAIN_ATTEMPTS = 3;

std::optional<std::wstring> DigestOf(const std::wstring& path)
{
    HelpReadFile source(path);
    std::wstring digest;
    if (!source.IsOpen() || ComputeDigest(source, digest) != ERROR_SUCCESS)
        return std::nullopt;
    return digest;
}

// What a check of a fetched file found.
enum class Check { Holds, OtherFile, ListedButNotReleased };

// Whether the file at `path` is `file`: the list's digest and the release's
// size and SHA-256, both taken in one read.
Check CheckPlannedFile(const PlannedFile& file, const std::wstring& path)
{
    HelpReadFile source(path);
    std::wstring md5;
    std::wstring sha256;
    uint64_t size = 0;
    const DWORD error = !source.IsOpen() ? source.m_error
                        : file.released  ? ComputeDigests(source, md5, sha256, size)
                                         : ComputeDigest(source, md5);
    if (error != ERROR_SUCCESS || md5 != WidenListText(file.md5))
        return Check::OtherFile;
    if (file.released && (size != file.released->size || sha256 != WidenListText(file.released->sha256)))
        return Check::ListedButNotReleased;
    return Check::Holds;
}

bool HoldsPlannedFile(const PlannedFile& file, const std::wstring& path)
{
    return CheckPlannedFile(file, path) == Check::Holds;
}

const char* SourceName(const FetchSource& source)
{
    if (!source.encoding)
        return "plain";
    return *source.encoding == SourceKind::Patch ? "patch" : "compressed";
}

// What a fetched file leaves of its other sources: resumable parts of no more use.
void RemoveOtherSources(const PlannedFile& file)
{
    for (const FetchSource& source : file.sources) {
        if (source.encoding) {
            DeleteFileW(source.localPath.c_str());
            DeleteFileW(PartialPath(source.localPath).c_str());
        }
    }
}

// The fetching of a plan's files: each file's sources in turn, several files
// at once over one connection, tagged with their index in the plan.
class PlannedFetches {
public:
    PlannedFetches(Connect& connection, const StopSignal& stop, const std::vector<PlannedFile>& plan,
                   FetchWatcher& watcher)
        : m_connection(connection),
          m_stop(stop),
          m_plan(plan),
          m_watcher(watcher),
          m_states(plan.size()),
          m_random(GetTickCount() ^ (GetCurrentProcessId() << 16))
    {
    }

    void Run()
    {
        bool going = true;
        for (size_t index = 0; index < m_plan.size() && going; ++index)
            going = Begin(index);
        const ReceivedBytes received = [this](uint64_t bytes) { m_watcher.Received(bytes); };
        while (going) {
            const std::optional<FinishedTransfer> finished = m_connection.NextFinished(m_stop, received);
            if (!finished)
                return;
            going = Settle(finished->tag, finished->outcome);
        }
        m_connection.CancelTransfers();
    }

private:
    struct FileState {
        size_t source = 0;     // the source under way
        int plainAttempts = 0;
    };

    // Uses the copy an earlier run left, else puts the first source in line.
    bool Begin(size_t index)
    {
        const PlannedFile& file = m_plan[index];
        if (PathExists(file.localPath)) {
            if (HoldsPlannedFile(file, file.localPath))
                return Done(index, {FileOutcome::Verified, 0});
            DeleteFileW(file.localPath.c_str());
        }
        return QueueSource(index);
    }

    bool QueueSource(size_t index)
    {
        const PlannedFile& file = m_plan[index];
        const FetchSource& source = file.sources[m_states[index].source];
        if (!EnsureDirectory(ParentPath(source.localPath)))
            return Done(index, {FileOutcome::Failed, 0});
        // The signed release gives every source's very size. A plain file asked
        // again waits a little longer each time.
        const int attempts = m_states[index].plainAttempts;
        const uint32_t waitMs = attempts > 0 ? RetryWaitMs(static_cast<uint32_t>(attempts), m_random()) : 0;
        m_connection.Queue(index,
                           {source.remoteName, source.localPath, source.size, file.released.has_value(), waitMs});
        return true;
    }

    // What a finished transfer brought for the file `index`; false ends the fetching.
    bool Settle(size_t index, TransferOutcome outcome)
    {
        const PlannedFile& file = m_plan[index];
        FileState& state = m_states[index];
        const FetchSource& source = file.sources[state.source];
        // A busy or untrusted server is asked nothing more in this run.
        if (outcome == TransferOutcome::Busy || outcome == TransferOutcome::Untrusted)
            return Done(index, {FileOutcome::Failed, 0});
        if (source.encoding) {
            if (Decoded(file, source, outcome)) {
                TraceLine("fetched " + ToUtf8(file.listPath) + " from " + SourceName(source));
                return Done(index, {FileOutcome::Verified, source.size});
            }
            TraceLine("source " + std::string(SourceName(source)) + " of " + ToUtf8(file.listPath) + " failed");
            ++state.source;
            return QueueSource(index);
        }
        const Check check = outcome == TransferOutcome::Fetched ? CheckPlannedFile(file, file.localPath)
                                                                : Check::OtherFile;
        if (check == Check::Holds) {
            TraceLine("fetched " + ToUtf8(file.listPath) + " from plain");
            return Done(index, {FileOutcome::Verified, FileSizeOf(file.localPath)});
        }
        // No unverified file stays in the download tree.
        DeleteFileW(file.localPath.c_str());
        // Not the file the vendor signed: the list's digest but not the release's, or longer.
        if (check == Check::ListedButNotReleased || outcome == TransferOutcome::TooLarge)
            return Done(index, {FileOutcome::Refused, 0});
        if (++state.plainAttempts < PLAIN_ATTEMPTS)
            return QueueSource(index);
        return Done(index, {FileOutcome::Failed, 0});
    }

    // Checks a fetched encoded source, decodes it into the file's place and
    // checks the result; removes the source, and the result unless it is right.
    bool Decoded(const PlannedFile& file, const FetchSource& source, TransferOutcome outcome)
    {
        const bool delivered = outcome == TransferOutcome::Fetched &&
                               MatchesReleasedFile(source.localPath, ManifestFile{"", source.size, source.sha256}) &&
                               DecodeSource(source, file.localPath, file.released->size, m_stop) &&
                               HoldsPlannedFile(file, file.localPath);
        DeleteFileW(source.localPath.c_str());
        if (!delivered)
            DeleteFileW(file.localPath.c_str());
        return delivered;
    }

    bool Done(size_t index, const FetchResult& result)
    {
        if (result.outcome == FileOutcome::Verified)
            RemoveOtherSources(m_plan[index]);
        return m_watcher.Settled(index, result) && result.outcome == FileOutcome::Verified;
    }

    Connect& m_connection;
    const StopSignal& m_stop;
    const std::vector<PlannedFile>& m_plan;
    FetchWatcher& m_watcher;
    std::vector<FileState> m_states;
    std::minstd_rand m_random;
};

} // namespace

bool BuildDownloadList(UpdateContext& context)
{
    const std::optional<std::string> installed = ReadFileBytes(JoinPath(context.moduleDir, L"code_list.txt"));
    if (!installed)
        return false;
    const std::optional<std::string> published = ReadFileBytes(JoinPath(context.workDir, L"code_list.txt"));
    if (!published)
        return false;
    DownloadPlan plan = CompareFileLists(*installed, *published);
    context.downloadList = std::move(plan.downloadList);
    context.replacedPaths = std::move(plan.replacedPaths);
    return true;
}

void FetchPlannedFiles(const UpdateContext& context, const std::vector<PlannedFile>& plan, FetchWatcher& watcher)
{
    if (context.connection)
        PlannedFetches(*context.connection, context.channel.Stop(), plan, watcher).Run();
}

bool UpdaterCopyDiffers(const UpdateContext& context)
{
    const std::optional<std::wstring> fetched = DigestOf(JoinPath(context.workDir, L"morvex.exe"));
    if (!fetched)
        return false;
    const std::optional<std::wstring> running = DigestOf(JoinPath(context.moduleDir, context.exeName));
    return running && *running != *fetched;
}
