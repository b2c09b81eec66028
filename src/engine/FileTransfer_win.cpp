#include "engine/FileTransfer_win.h"

#include "config/InstallLayout.h"
#include "config/InstallLayout_win.h"
#include "engine/Digest_win.h"
#include "engine/FileAccess_win.h"
#include "engine/FileList.h"
#include "engine/ReleaseTrust_win.h"

namespace {

constexpr int DOWNLOAD_ATTEMPTS = 3;

std::string NarrowListText(const std::wstring& text)
{
    std::string narrow;
    for (wchar_t c : text)
        narrow += static_cast<char>(c);
    return narrow;
}


std::optional<std::wstring> DigestOf(const std::wstring& path)
{
    HelpReadFile source(path);
    std::wstring digest;
    if (!source.IsOpen() || ComputeDigest(source, digest) != ERROR_SUCCESS)
        return std::nullopt;
    return digest;
}

// One attempt: fetch unless an earlier run left the file, then check its digest.
bool FetchVerified(const UpdateContext& context, const FileListEntry& entry, const std::wstring& localPath,
                   uint64_t maxBytes)
{
    const bool present = PathExists(localPath) ||
                         (context.connection &&
                          context.connection->Download(WidenListText(RemoteNameOf(entry.path)), localPath, maxBytes,
                                                       context.channel.Stop()));
    return present && DigestOf(localPath) == WidenListText(entry.digest);
}

// Whether the file is the one the signed release names; true without a release.
bool IsTheReleasedFile(const ManifestFile* released, const std::wstring& localPath)
{
    return !released || MatchesReleasedFile(localPath, *released);
}

} // namespace

std::optional<FileListEntry> ListEntryOf(const std::wstring& entry)
{
    return ParseListLine(NarrowListText(entry));
}

std::wstring EntryPath(const std::wstring& entry)
{
    const std::optional<FileListEntry> parsed = ListEntryOf(entry);
    return parsed ? WidenListText(parsed->path) : std::wstring();
}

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

bool DownloadNextFile(UpdateContext& context, const ReleaseManifest* release, FileOutcome& outcome)
{
    if (context.downloadCursor >= static_cast<int32_t>(context.downloadList.size()))
        return false;
    outcome = FileOutcome::Failed;
    const std::optional<FileListEntry> entry = ListEntryOf(context.downloadList[context.downloadCursor]);
    if (!entry || !IsSafeListPath(WidenListText(entry->path)))
        return true;
    const std::wstring localPath =
        JoinPath(JoinPath(context.workDir, context.serverDirName), WidenListText(entry->path));
    if (!EnsureDirectory(ParentPath(localPath)))
        return true;
    const ManifestFile* released = release ? release->Find(entry->path) : nullptr;
    const uint64_t maxBytes = released ? released->size : Connect::ANY_SIZE;
    for (int attempt = 0; attempt < DOWNLOAD_ATTEMPTS && !context.channel.StopRequested(); ++attempt) {
        const bool verified = FetchVerified(context, *entry, localPath, maxBytes);
        if (verified && IsTheReleasedFile(released, localPath)) {
            outcome = FileOutcome::Verified;
            ++context.downloadCursor;
            return true;
        }
        // No unverified file stays in the download tree.
        DeleteFileW(localPath.c_str());
        if (verified || (context.connection && context.connection->LastDownloadTooLarge())) {
            // Not the file the vendor signed: its digest is the list's, or it is longer.
            outcome = FileOutcome::Refused;
            return true;
        }
    }
    return true;
}

bool UpdaterCopyDiffers(const UpdateContext& context)
{
    const std::optional<std::wstring> fetched = DigestOf(JoinPath(context.workDir, L"morvex.exe"));
    if (!fetched)
        return false;
    const std::optional<std::wstring> running = DigestOf(JoinPath(context.moduleDir, context.exeName));
    return running && *running != *fetched;
}
