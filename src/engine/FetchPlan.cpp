#include "engine/FetchPlan.h"

#include "engine/FileList.h"
#include "framework/Paths.h"
#include "run/Connect.h"

#include <algorithm>
#include <set>

namespace {

FetchSource PlainSource(const std::wstring& listPath, const std::wstring& localPath, const ManifestFile* released)
{
    FetchSource plain;
    plain.remoteName = WidenListText(RemoteNameOf(NarrowListText(listPath)));
    plain.localPath = localPath;
    plain.size = released ? released->size : Connect::ANY_SIZE;
    return plain;
}

// The encoded sources of `file` that the installation can use, the fewest bytes first.
std::vector<FetchSource> EncodedSources(const FetchPlanInputs& inputs, const ManifestFile& released,
                                        const std::set<std::string>& releasePaths)
{
    const std::wstring basePath = JoinPath(inputs.suiteRoot, WidenListText(released.path));
    std::optional<std::optional<std::string>> installedSha256; // asked once, when a patch needs it
    std::vector<FetchSource> found;
    const std::string wanted = LowerListText(released.path);
    for (const ReleaseSource& source : inputs.sources->sources) {
        if (LowerListText(source.path) != wanted || source.windowLog > MAX_WINDOW_LOG ||
            source.size >= released.size || releasePaths.count(LowerListText(source.sourcePath)) != 0)
            continue;
        if (source.kind == SourceKind::Patch) {
            if (!installedSha256)
                installedSha256 = inputs.installedSha256(basePath);
            if (*installedSha256 != source.baseSha256)
                continue;
        }
        const std::wstring sourcePath = WidenListText(source.sourcePath);
        found.push_back({source.kind, WidenListText(RemoteNameOf(source.sourcePath)),
                         JoinPath(inputs.downloadDir, sourcePath), source.size, source.sha256, source.windowLog,
                         source.kind == SourceKind::Patch ? basePath : std::wstring()});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const FetchSource& a, const FetchSource& b) { return a.size < b.size; });
    return found;
}

} // namespace

std::optional<std::vector<PlannedFile>> PlanFetches(const FetchPlanInputs& inputs)
{
    std::set<std::string> releasePaths;
    if (inputs.release) {
        for (const ManifestFile& file : inputs.release->files)
            releasePaths.insert(LowerListText(file.path));
    }
    std::vector<PlannedFile> plan;
    for (const std::wstring& line : *inputs.downloadList) {
        const std::optional<FileListEntry> entry = ParseListLine(NarrowListText(line));
        const std::wstring listPath = entry ? WidenListText(entry->path) : std::wstring();
        const ManifestFile* released = inputs.release && entry ? inputs.release->Find(entry->path) : nullptr;
        if (!entry || !IsSafeListPath(listPath) || (inputs.release && !released))
            return std::nullopt;
        PlannedFile file{listPath, JoinPath(inputs.downloadDir, listPath), entry->digest, std::nullopt, {}};
        if (released) {
            file.released = *released;
            if (inputs.sources)
                file.sources = EncodedSources(inputs, *released, releasePaths);
        }
        file.sources.push_back(PlainSource(listPath, file.localPath, released));
        plan.push_back(std::move(file));
    }
    return plan;
}

int32_t FetchedShare(const std::vector<PlannedFile>& plan, size_t next, uint64_t fetchedBytes)
{
    if (plan.empty())
        return 100;
    const bool sized = std::all_of(plan.begin(), plan.end(), [](const PlannedFile& file) { return file.released; });
    if (!sized)
        return static_cast<int32_t>(std::min(next, plan.size()) * 100 / plan.size());
    uint64_t remaining = 0;
    for (size_t i = next; i < plan.size(); ++i)
        remaining += plan[i].sources.front().size;
    const uint64_t total = fetchedBytes + remaining;
    return total == 0 ? 100 : static_cast<int32_t>(static_cast<double>(fetchedBytes) / static_cast<double>(total) * 100.0);
}

std::optional<uint64_t> DownloadBytes(const std::vector<PlannedFile>& plan)
{
    uint64_t files = 0;
    uint64_t largestEncoded = 0;
    for (const PlannedFile& file : plan) {
        if (!file.released)
            return std::nullopt;
        files += file.released->size;
        if (file.sources.size() > 1)
            largestEncoded = std::max(largestEncoded, file.sources.front().size);
    }
    return files + largestEncoded;
}
