// The release keys built into the updater, and the checks made with them.
#pragma once
#include "engine/ReleaseManifest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Whether the build carries release keys; without, the updater checks digests only.
bool HasReleaseKeys();

// Whether `signature` (as OpenSSL writes it) is one of `data` by an embedded key.
bool IsSignedByReleaseKey(const std::string& data, const std::vector<uint8_t>& signature);

// The size and the SHA-256 of a file; none when it cannot be read.
std::optional<ManifestFile> FileFacts(const std::wstring& path);

// The manifest and signature that the run fetched into `workDir`, when they are
// well-formed and signed by an embedded key.
std::optional<ReleaseManifest> ReadSignedManifest(const std::wstring& workDir);

// The pointer and signature fetched into `workDir`, when they are well-formed
// and signed by an embedded key.
std::optional<ReleasePointer> ReadSignedPointer(const std::wstring& workDir);

// The sources fetched into `workDir`, when they are well-formed, signed by an
// embedded key and belong to the manifest of digest `manifestSha256`.
std::optional<ReleaseSources> ReadSignedSources(const std::wstring& workDir, const std::string& manifestSha256);

// Whether the file at `path` is the one `released` describes.
bool MatchesReleasedFile(const std::wstring& path, const ManifestFile& released);
