// Whole files read, hashed and written, and work spread over the cores.
#pragma once
#include "Progress.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

std::optional<std::string> ReadText(const std::filesystem::path& path);
bool WriteText(const std::filesystem::path& path, const std::string& text);

// Runs work(i) for every i below `count` on `jobs` threads (one per core for 0).
void ForEachParallel(size_t count, unsigned jobs, const std::function<void(size_t)>& work);

// The SHA-256 of `bytes`, in lower-case hexadecimal digits.
std::string Sha256Of(const std::string& bytes);

// The folder of a tree or release that holds the updater and the version files.
inline const std::filesystem::path PROGRAM = "program";

// `folder` absolute and normal, without a trailing separator.
std::filesystem::path NormalFolder(const std::filesystem::path& folder);

// The MD5 (for the file list) and the SHA-256 (for the manifest) of a file, and its size.
struct FileDigests {
    std::string md5;
    std::string sha256;
    uint64_t size = 0;
};

// The digests a pass takes: a check without the manifest needs MD5 alone.
enum class DigestsWanted { Md5, Md5AndSha256 };

// Hashes `from`, copying it to `to` unless that is empty. None on a read or write failure.
std::optional<FileDigests> HashFile(const std::filesystem::path& from, const std::filesystem::path& to,
                                    Progress& progress, DigestsWanted wanted = DigestsWanted::Md5AndSha256);
