// The smaller forms of a release's files that a tree offers beside them: each
// file zstd-compressed, and patches from the same file of earlier releases.
#pragma once
#include "engine/ReleaseManifest.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

struct SourceOptions {
    std::vector<std::filesystem::path> deltaFrom; // earlier releases: images or published trees
    int level = 19;                               // zstd's level
    unsigned jobs = 0;                            // files at a time; 0: one per core
    bool showProgress = false;
};

// Writes beside each file of `files` (in the tree at `root`) its compressed form
// and a patch from every earlier release whose file differs, each kept only when
// clearly smaller than the smallest form before it and when its name is no file
// of the release (`releasePaths`, lower-cased). Returns what it kept, or adds to `problems`.
std::vector<ReleaseSource> MakeSources(const std::filesystem::path& root, const std::vector<ManifestFile>& files,
                                       const std::set<std::string>& releasePaths, const SourceOptions& options,
                                       std::vector<std::string>& problems);

// Whether the sources in the tree at `root` are what `sources` says and deliver
// the files `manifest` names: every source's size and SHA-256, no source larger
// than its plain file, every compressed file decoded, and every patch applied
// to its base, found by its digest in the `deltaFrom` releases.
std::vector<std::string> VerifySources(const std::filesystem::path& root, const ReleaseManifest& manifest,
                                       const ReleaseSources& sources,
                                       const std::vector<std::filesystem::path>& deltaFrom, unsigned jobs);
