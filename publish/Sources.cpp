/*
 * Produces and checks the smaller forms that the update tree offers beside each release file.
 * MakeSources runs SourcesOf for every file in parallel. SourcesOf reads the file back from the
 * tree and keeps a zstd form when it is clearly smaller, then tries a patch from each distinct
 * earlier version found in the deltaFrom releases. VerifySources runs CheckSource on each signed
 * source, which must decode back to exactly the plain file. Results are gathered by index, so
 * their order follows the input rather than the threads.
 */
#include "Sources.h"

#include "Encoder.h"
#include "FileWork.h"
#include "Progress.h"
#include "engine/FileList.h"
#include "engine/ZstdDecode.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace fs = std::filesystem;

namespace {

using Problems = std::vector<std::string>;

// A form is kept when it takes at most this share of the one it would replace.
constexpr double CLEARLY_SMALLER = 0.9;

// Compares in floating point. For than = 1000 the limit is 900, so a size of 900 is kept and 901
// is not. A than of zero admits only a size of zero.
bool IsClearlySmaller(uint64_t size, uint64_t than)
{
    return static_cast<double>(size) <= CLEARLY_SMALLER * static_cast<double>(than);
}

// List paths go through RemoteNameOf before being joined to a root, the same mapping VerifyTree
// uses for the listed files.
fs::path TreePath(const fs::path& root, const std::string& listPath)
{
    return root / RemoteNameOf(listPath);
}

// The distinct earlier versions of `file`, by SHA-256.
std::map<std::string, std::string> EarlierVersions(const ManifestFile& file, const std::vector<fs::path>& releases)
{
    // Keyed by digest, so a version present in several releases appears once, and emplace keeps
    // the first one found. A version equal to the current file adds nothing, and neither does a
    // release where the file is missing or cannot be read.
    std::map<std::string, std::string> versions;
    for (const fs::path& release : releases) {
        const fs::path path = TreePath(release, file.path);
        std::error_code error;
        if (!fs::is_regular_file(path, error))
            continue;
        if (std::optional<std::string> bytes = ReadText(path)) {
            std::string sha256 = Sha256Of(*bytes);
            if (sha256 != file.sha256)
                versions.emplace(std::move(sha256), std::move(*bytes));
        }
    }
    return versions;
}

// Writes `encoded` as the source `sourcePath` of `file` unless its name is taken.
std::optional<ReleaseSource> Keep(const fs::path& root, const ManifestFile& file, SourceKind kind,
                                  const std::string& sourcePath, const Encoded& encoded,
                                  const std::set<std::string>& releasePaths, Problems& problems)
{
    // A name already used by a file of the release is skipped without adding a problem, because
    // writing it would replace that file. The name is lower-cased to match the case-folded set.
    if (releasePaths.count(LowerListText(sourcePath)) != 0)
        return std::nullopt;
    if (!WriteText(TreePath(root, sourcePath), encoded.bytes)) {
        problems.push_back("cannot write " + sourcePath);
        return std::nullopt;
    }
    return ReleaseSource{kind, file.path, sourcePath, encoded.bytes.size(), Sha256Of(encoded.bytes), encoded.windowLog,
                         ""};
}

std::vector<ReleaseSource> SourcesOf(const fs::path& root, const ManifestFile& file,
                                     const std::set<std::string>& releasePaths, const SourceOptions& options,
                                     Problems& problems)
{
    std::vector<ReleaseSource> kept;
    const std::optional<std::string> data = ReadText(TreePath(root, file.path));
    if (!data) {
        problems.push_back("cannot read " + file.path + " back");
        return kept;
    }
    // This is the bar every further form must clear: the plain size, or the compressed size once
    // that form is kept. Each patch is measured against this bar and does not lower it, so several
    // patches may be kept for one file.
    uint64_t smallest = data->size();
    if (const std::optional<Encoded> compressed = Compress(*data, options.level);
        compressed && IsClearlySmaller(compressed->bytes.size(), smallest)) {
        if (auto source = Keep(root, file, SourceKind::Compressed, file.path + ".zst", *compressed, releasePaths,
                               problems)) {
            smallest = source->size;
            kept.push_back(*source);
        }
    }
    for (const auto& [baseSha256, base] : EarlierVersions(file, options.deltaFrom)) {
        const std::optional<Encoded> patch = MakePatch(base, *data, options.level);
        if (!patch || !IsClearlySmaller(patch->bytes.size(), smallest))
            continue;
        // There is one patch per base, named by the first 16 characters of the base digest. The
        // full digest is stored in baseSha256 so that CheckSource can find the base again.
        const std::string name = file.path + "." + baseSha256.substr(0, 16) + ".zpatch";
        if (auto source = Keep(root, file, SourceKind::Patch, name, *patch, releasePaths, problems)) {
            source->baseSha256 = baseSha256;
            kept.push_back(*source);
        }
    }
    return kept;
}

// Decodes the source file at `path` with `prefix`; none unless it decodes within `maxBytes`.
std::optional<std::string> Decode(const fs::path& path, std::string_view prefix, uint32_t windowLog,
                                  uint64_t maxBytes)
{
    const std::optional<std::string> encoded = ReadText(path);
    if (!encoded)
        return std::nullopt;
    size_t position = 0;
    std::string decoded;
    // Hands out the encoded bytes in pieces of at most the requested size. Once position reaches
    // the end, it returns 0.
    const DecodeReader read = [&](uint8_t* buffer, size_t size) -> std::optional<size_t> {
        const size_t piece = std::min(size, encoded->size() - position);
        std::copy_n(encoded->data() + position, piece, buffer);
        position += piece;
        return piece;
    };
    const DecodeWriter write = [&](const uint8_t* bytes, size_t size) {
        decoded.append(reinterpret_cast<const char*>(bytes), size);
        return true;
    };
    // The prefix is the patch base, or empty for a compressed form. maxBytes bounds the output, so
    // a source that decodes past the expected size yields none.
    if (DecodeZstd(read, write, prefix, windowLog, maxBytes) != DecodeResult::Decoded)
        return std::nullopt;
    return decoded;
}

// The file of digest `sha256` at `listPath` in one of `releases`.
std::optional<std::string> FindBase(const std::string& listPath, const std::string& sha256,
                                    const std::vector<fs::path>& releases)
{
    // Releases are tried in order, and the first copy whose digest matches wins. A copy with
    // another digest is passed over.
    for (const fs::path& release : releases) {
        std::optional<std::string> bytes = ReadText(TreePath(release, listPath));
        if (bytes && Sha256Of(*bytes) == sha256)
            return bytes;
    }
    return std::nullopt;
}

std::optional<std::string> CheckSource(const fs::path& root, const ManifestFile& file, const ReleaseSource& source,
                                       const std::vector<fs::path>& deltaFrom)
{
    // Checks run from the cheapest up: the source is readable, it matches its signed size and
    // digest, it is smaller than the plain file, its window is within MAX_WINDOW_LOG, and a
    // patch's base is found. The full decode comes last, and its output must match both the size
    // and the SHA-256 of the plain file. Returns the first failure as a message, or none when all
    // checks pass.
    const std::string name = "the " + std::string(source.kind == SourceKind::Patch ? "patch" : "compressed file") +
                             " " + source.sourcePath;
    const std::optional<std::string> bytes = ReadText(TreePath(root, source.sourcePath));
    if (!bytes)
        return name + " is missing or unreadable";
    if (bytes->size() != source.size || Sha256Of(*bytes) != source.sha256)
        return name + " is not the file the sources sign";
    if (source.size >= file.size)
        return name + " is not smaller than " + file.path;
    if (source.windowLog > MAX_WINDOW_LOG)
        return name + " asks a larger window than the updater allows";
    std::optional<std::string> base;
    if (source.kind == SourceKind::Patch) {
        base = FindBase(file.path, source.baseSha256, deltaFrom);
        if (!base)
            return name + ": its base " + source.baseSha256 + " is in no --delta-from release";
    }
    const std::optional<std::string> decoded =
        Decode(TreePath(root, source.sourcePath), base.value_or(""), source.windowLog, file.size);
    if (!decoded || decoded->size() != file.size || Sha256Of(*decoded) != file.sha256)
        return name + " does not reproduce " + file.path;
    return std::nullopt;
}

} // namespace

std::vector<ReleaseSource> MakeSources(const fs::path& root, const std::vector<ManifestFile>& files,
                                       const std::set<std::string>& releasePaths, const SourceOptions& options,
                                       Problems& problems)
{
    uint64_t totalBytes = 0;
    for (const ManifestFile& file : files)
        totalBytes += file.size;
    // Each file has one slot, written only by that file's task, so the slots need no lock. The
    // shared problems list is guarded by problemsMutex instead.
    std::vector<std::vector<ReleaseSource>> made(files.size());
    std::mutex problemsMutex;
    Progress progress("encoded", files.size(), totalBytes, options.showProgress);
    ForEachParallel(files.size(), options.jobs, [&](size_t i) {
        // Each task collects into its own list and takes the lock once to append all of it.
        Problems own;
        made[i] = SourcesOf(root, files[i], releasePaths, options, own);
        progress.AddBytes(files[i].size);
        progress.AddFile();
        const std::lock_guard<std::mutex> lock(problemsMutex);
        problems.insert(problems.end(), own.begin(), own.end());
    });
    // Flattened in the order of files, whatever order the tasks finished in.
    std::vector<ReleaseSource> sources;
    for (std::vector<ReleaseSource>& ofFile : made)
        sources.insert(sources.end(), ofFile.begin(), ofFile.end());
    return sources;
}

Problems VerifySources(const fs::path& root, const ReleaseManifest& manifest, const ReleaseSources& sources,
                       const std::vector<fs::path>& deltaFrom, unsigned jobs)
{
    std::vector<std::optional<std::string>> found(sources.sources.size());
    ForEachParallel(sources.sources.size(), jobs, [&](size_t i) {
        const ReleaseSource& source = sources.sources[i];
        const ManifestFile* file = manifest.Find(source.path);
        // A source naming a path the manifest lacks is reported instead of checked, since there is
        // no file for it to reproduce.
        found[i] = file ? CheckSource(root, *file, source, deltaFrom)
                        : "the source " + source.sourcePath + " delivers " + source.path + ", which is no file of the release";
    });
    Problems problems;
    for (const std::optional<std::string>& problem : found) {
        if (problem)
            problems.push_back(*problem);
    }
    return problems;
}
