// The files a run fetches, each read once, at the run's edge, from the download
// list, the signed release and the installed files: where it goes, what it must
// be, and the places it can be had from, the fewest bytes first.
#pragma once
#include "engine/ReleaseManifest.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One place a file can be had from.
struct FetchSource {
    std::optional<SourceKind> encoding; // none: the plain file
    std::wstring remoteName;            // relative to the server directory, "/"-separated
    // Where the fetched bytes lie: the download itself for the plain file, a
    // file of their own, removed once decoded, for the others.
    std::wstring localPath;
    uint64_t size = 0;                  // the most bytes it may have; exactly these with a digest
    std::string sha256;                 // empty for the plain file, which the file's own checks cover
    uint32_t windowLog = 0;
    std::wstring basePath;              // patches: the installed file they apply to
};

struct PlannedFile {
    std::wstring listPath;  // as the list writes it, backslash-separated
    std::wstring localPath; // where the download lies, in the download tree
    std::string md5;        // the list's digest
    std::optional<ManifestFile> released; // the signed release's size and SHA-256, where there is one
    std::vector<FetchSource> sources;     // the fewest bytes first; the plain file last
};

struct FetchPlanInputs {
    const std::vector<std::wstring>* downloadList = nullptr; // lines of the published list
    std::wstring downloadDir;
    std::wstring suiteRoot;
    const ReleaseManifest* release = nullptr; // none: the list's digests alone
    const ReleaseSources* sources = nullptr;  // none: plain files alone
    // The SHA-256 of an installed file; none when it cannot be read.
    std::function<std::optional<std::string>(const std::wstring& path)> installedSha256;
};

// One planned file per line of the download list; none when a line has no two
// TABs, a path would leave its folder, or the release does not name a file.
// A patch is planned only when the installed file is its base; no source is
// planned that asks a larger window than MAX_WINDOW_LOG, is not smaller than the
// plain file, or lies where a file of the release does.
std::optional<std::vector<PlannedFile>> PlanFetches(const FetchPlanInputs& inputs);

// What became of one planned file.
enum class FileOutcome {
    Verified, // fetched, or found, with the right digests
    Failed,   // it could not be had
    Refused,  // it is not the file the signed release names
};

struct FetchResult {
    FileOutcome outcome = FileOutcome::Failed;
    uint64_t bytes = 0; // the bytes of the source that delivered it; 0 for a file an earlier run left
};

// What the fetching of the planned files tells as it goes.
class FetchWatcher {
public:
    virtual ~FetchWatcher() = default;
    // More bytes arrived.
    virtual void Received(uint64_t bytes) = 0;
    // The planned file `index` is settled; false ends the fetching.
    virtual bool Settled(size_t index, const FetchResult& result) = 0;
};

// How far a download is, its files settled in any order: the bytes really
// fetched against those still to come, which the unsettled files' first
// sources will take where every size is known; else in files.
class DownloadShare {
public:
    explicit DownloadShare(const std::vector<PlannedFile>& plan);

    void Received(uint64_t bytes) { m_fetched += bytes; }
    void Settled(size_t index, const FetchResult& result);

    uint64_t FetchedBytes() const { return m_fetched; }
    // What was fetched and what is still to come; 0 when a size is unknown.
    uint64_t TotalBytes() const;
    int32_t Percent() const;

private:
    uint64_t StillToCome() const;

    const std::vector<PlannedFile>& m_plan;
    std::vector<bool> m_settled;
    size_t m_settledFiles = 0;
    bool m_sized = true;
    uint64_t m_fetched = 0;
    uint64_t m_settledBytes = 0; // of m_fetched, what the settled files' sources brought
    uint64_t m_unsettled = 0;    // the first sources' sizes of the files not settled
};

// The most bytes the download writes into its folder: every file, and beside
// the largest of them the encoded forms of as many files as are fetched at
// once, while they are decoded. None when a size is unknown.
std::optional<uint64_t> DownloadBytes(const std::vector<PlannedFile>& plan);
