// The files of a release image, found and checked before anything is written.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ReleaseFile {
    std::filesystem::path source; // where the content is read from
    std::string relativePath;     // "/"-separated, relative to the release root
    uint64_t size = 0;
};

struct ReleaseScan {
    std::vector<ReleaseFile> files; // sorted by relative path
    std::vector<std::string> problems;
};

// Every regular file under `root`. Links to files inside the release count as
// those files; links that leave it, links to folders, special files, paths the
// file list cannot carry and names that collide on Windows are problems.
ReleaseScan ScanRelease(const std::filesystem::path& root);

// Whether `inner` lies in `outer` or is `outer` (both made absolute and normal).
bool IsWithin(const std::filesystem::path& inner, const std::filesystem::path& outer);
