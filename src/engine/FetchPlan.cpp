/*
 * Builds the fetch plan from the download list, the signed release and its encoded sources, and
 * measures a download against that plan. PlanFetches turns each list line into a PlannedFile whose
 * sources are the usable encoded forms, smallest first, followed by the plain file. DownloadShare
 * and DownloadBytes then read those sources and take the first one as the form a file is most
 * likely fetched in. DownloadShare keeps a reference to the plan, so the plan must outlive it.
 */
#include "engine/FetchPlan.h"

#include "engine/FileList.h"
#include "framework/Paths.h"
#include "run/Connect.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <set>

namespace {

// The plain download of a listed file; its size is the release's when there is one, else
// Connect::ANY_SIZE.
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
    // Outer empty means not asked yet; inner empty means the installed file could not be read, and
    // such a value then matches no patch base.
    std::optional<std::optional<std::string>> installedSha256; // asked once, when a patch needs it
    std::vector<FetchSource> found;
    const std::string wanted = LowerListText(released.path);
    for (const ReleaseSource& source : inputs.sources->sources) {
        // Paths are matched in lower case, and a source's own path is checked against the
        // release's paths the same way.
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
    // Stable, so sources of equal size keep the order the sources list gives them.
    std::stable_sort(found.begin(), found.end(),
                     [](const FetchSource& a, const FetchSource& b) { return a.size < b.size; });
    return found;
}

} // namespace

std::optional<std::vector<PlannedFile>> PlanFetches(const FetchPlanInputs& inputs)
{
    // Lower-cased paths of every released file, against which the encoded sources' own paths are
    // checked.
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
        // One bad line fails the whole plan; with a release, every listed path must be found in
        // it.
        if (!entry || !IsSafeListPath(listPath) || (inputs.release && !released))
            return std::nullopt;
        PlannedFile file{listPath, JoinPath(inputs.downloadDir, listPath), entry->digest, std::nullopt, {}};
        if (released) {
            file.released = *released;
            if (inputs.sources)
                file.sources = EncodedSources(inputs, *released, releasePaths);
        }
        // Appended last, so the plain file is tried only after every encoded source has failed.
        file.sources.push_back(PlainSource(listPath, file.localPath, released));
        plan.push_back(std::move(file));
    }
    return plan;
}

DownloadShare::DownloadShare(const std::vector<PlannedFile>& plan) : m_plan(plan), m_settled(plan.size())
{
    for (const PlannedFile& file : plan) {
        // One file without a release entry makes the share count files instead of bytes.
        m_sized = m_sized && file.released;
        // The first source is the smallest; for a file with no encoded source it is the plain
        // file.
        m_unsettled += file.sources.front().size;
    }
}

void DownloadShare::Settled(size_t index, const FetchResult& result)
{
    // Out-of-range and repeated reports are ignored, so each file is counted at most once.
    if (index >= m_plan.size() || m_settled[index])
        return;
    m_settled[index] = true;
    ++m_settledFiles;
    m_settledBytes += result.bytes;
    m_unsettled -= m_plan[index].sources.front().size;
}

uint64_t DownloadShare::StillToCome() const
{
    // What arrived beyond the settled files' sources belongs to files under way.
    const uint64_t underWay = m_fetched > m_settledBytes ? m_fetched - m_settledBytes : 0;
    // Both differences are clamped at 0: with 100 unsettled, 70 fetched and 40 settled, 30 is
    // under way and 70 is still to come, for a total of 140.
    return m_unsettled > underWay ? m_unsettled - underWay : 0;
}

uint64_t DownloadShare::TotalBytes() const
{
    return m_sized ? m_fetched + StillToCome() : 0;
}

int32_t DownloadShare::Percent() const
{
    // This also covers an empty plan, so the division by the plan's size below never sees 0.
    if (m_settledFiles == m_plan.size())
        return 100;
    const uint64_t total = TotalBytes();
    // Counts files when a size is unknown; otherwise fetched over total, so 70 of 140 gives 50.
    const uint64_t share = !m_sized     ? m_settledFiles * 100 / m_plan.size()
                           : total == 0 ? 0
                                        : static_cast<uint64_t>(static_cast<double>(m_fetched) /
                                                                static_cast<double>(total) * 100.0);
    // Full only once every file is settled.
    return static_cast<int32_t>(std::min<uint64_t>(share, 99));
}

std::optional<uint64_t> DownloadBytes(const std::vector<PlannedFile>& plan)
{
    // Starts from the released size of every file, since each decoded file ends up in the folder.
    uint64_t files = 0;
    std::vector<uint64_t> encoded;
    for (const PlannedFile& file : plan) {
        if (!file.released)
            return std::nullopt;
        files += file.released->size;
        // More than one source means an encoded form exists, and the first source is its smallest.
        if (file.sources.size() > 1)
            encoded.push_back(file.sources.front().size);
    }
    // Only as many encoded files as transfer at once lie beside the decoded ones: with encoded
    // sizes 5, 8 and 3 and a limit of 2, the partial sort puts 8 and 5 first and adds 13.
    const size_t atOnce = std::min(encoded.size(), static_cast<size_t>(MAX_PARALLEL_TRANSFERS));
    std::partial_sort(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(atOnce), encoded.end(),
                      std::greater<>());
    return std::accumulate(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(atOnce), files);
}
