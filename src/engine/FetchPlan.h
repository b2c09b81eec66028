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

// The share, in percent, of a download that has fetched `fetchedBytes` and
// finished the files before `next`: counted in the bytes the remaining files'
// first sources will take where every size is known, else in files.
int32_t FetchedShare(const std::vector<PlannedFile>& plan, size_t next, uint64_t fetchedBytes);

// The most bytes the download writes into its folder: every file, and beside
// the largest of them its encoded form while it is decoded. None when a size is unknown.
std::optional<uint64_t> DownloadBytes(const std::vector<PlannedFile>& plan);
