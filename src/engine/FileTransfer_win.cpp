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
#include "run/RunTrace_win.h"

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

bool Download(const UpdateContext& context, const FetchSource& source)
{
    return context.connection && EnsureDirectory(ParentPath(source.localPath)) &&
           context.connection->Download(source.remoteName, source.localPath, source.size, context.channel.Stop());
}

// Fetches an encoded source, checks it, decodes it into the file's place and
// checks the result; removes the source, and the result unless it is right.
bool FetchEncoded(const UpdateContext& context, const PlannedFile& file, const FetchSource& source)
{
    const bool delivered = Download(context, source) &&
                           MatchesReleasedFile(source.localPath, ManifestFile{"", source.size, source.sha256}) &&
                           DecodeSource(source, file.localPath, file.released->size, context.channel.Stop()) &&
                           HoldsPlannedFile(file, file.localPath);
    DeleteFileW(source.localPath.c_str());
    if (!delivered)
        DeleteFileW(file.localPath.c_str());
    return delivered;
}

FetchResult FetchPlain(const UpdateContext& context, const PlannedFile& file, const FetchSource& plain)
{
    for (int attempt = 0; attempt < PLAIN_ATTEMPTS && !context.channel.StopRequested(); ++attempt) {
        const Check check = Download(context, plain) ? CheckPlannedFile(file, file.localPath) : Check::OtherFile;
        if (check == Check::Holds)
            return {FileOutcome::Verified, FileSizeOf(file.localPath)};
        // No unverified file stays in the download tree.
        DeleteFileW(file.localPath.c_str());
        // Not the file the vendor signed: the list's digest but not the release's, or longer.
        if (check == Check::ListedButNotReleased ||
            (context.connection && context.connection->LastDownloadTooLarge()))
            return {FileOutcome::Refused, 0};
    }
    return {FileOutcome::Failed, 0};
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

FetchResult FetchPlannedFile(const UpdateContext& context, const PlannedFile& file)
{
    // A file an earlier run left is used when it checks.
    if (PathExists(file.localPath)) {
        if (HoldsPlannedFile(file, file.localPath))
            return {FileOutcome::Verified, 0};
        DeleteFileW(file.localPath.c_str());
    }
    if (!EnsureDirectory(ParentPath(file.localPath)))
        return {FileOutcome::Failed, 0};
    FetchResult result{FileOutcome::Failed, 0};
    for (const FetchSource& source : file.sources) {
        if (context.channel.StopRequested())
            break;
        if (!source.encoding) {
            result = FetchPlain(context, file, source);
            if (result.outcome == FileOutcome::Verified)
                TraceLine("fetched " + ToUtf8(file.listPath) + " from plain");
            break;
        }
        if (FetchEncoded(context, file, source)) {
            result = {FileOutcome::Verified, source.size};
            TraceLine("fetched " + ToUtf8(file.listPath) + " from " + SourceName(source));
            break;
        }
        TraceLine("source " + std::string(SourceName(source)) + " of " + ToUtf8(file.listPath) + " failed");
    }
    if (result.outcome == FileOutcome::Verified)
        RemoveOtherSources(file);
    return result;
}

bool UpdaterCopyDiffers(const UpdateContext& context)
{
    const std::optional<std::wstring> fetched = DigestOf(JoinPath(context.workDir, L"morvex.exe"));
    if (!fetched)
        return false;
    const std::optional<std::wstring> running = DigestOf(JoinPath(context.moduleDir, context.exeName));
    return running && *running != *fetched;
}
