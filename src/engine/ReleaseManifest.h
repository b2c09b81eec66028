// The release manifest: what a published release holds, signed by its vendor.
// The publisher writes it into the tree's "program" folder beside the version
// files; the updater checks its signature, then every file it fetches against it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr char PRODUCT_NAME[] = "TarnvelOffice";
constexpr wchar_t MANIFEST_NAME[] = L"release.manifest";
constexpr wchar_t SIGNATURE_NAME[] = L"release.manifest.sig";
// Far beyond a real release's manifest and signature; the most either is read to.
constexpr uint64_t MAX_MANIFEST_BYTES = 16 << 20;
constexpr uint64_t MAX_SIGNATURE_BYTES = 4096;

struct ManifestFile {
    std::string path;   // relative to the tree's root, backslash-separated, as the file list writes it
    uint64_t size = 0;
    std::string sha256; // 64 lower-case hexadecimal digits
};

struct ReleaseManifest {
    std::string product;
    std::string suiteVersion;
    std::string updaterVersion;
    uint64_t sequence = 0; // grows with every release: its publication time in seconds
    uint64_t expires = 0;  // seconds since 1970, UTC
    std::vector<ManifestFile> files;

    // The entry of `path`, found without regard to letter case.
    const ManifestFile* Find(std::string_view path) const;
};

std::string FormatManifest(const ReleaseManifest& manifest);

// None unless `text` is exactly one well-formed manifest: its header, every
// field once, versions that pass IsVersionText and IsUpdaterVersion, and files
// with safe, unrepeated paths, sizes and digests.
std::optional<ReleaseManifest> ParseManifest(std::string_view text);

// A suite version: 1 to 32 characters, none of them a control character.
bool IsVersionText(std::string_view text);
// An updater version: a decimal number ("2", "2.5") of at most 16 characters.
bool IsUpdaterVersion(std::string_view text);

enum class ManifestVerdict { Trusted, OtherProduct, Expired, Older };

// Whether a manifest with a valid signature may be used at `now` (seconds since
// 1970) by a machine that last accepted `lastSequence`.
ManifestVerdict Judge(const ReleaseManifest& manifest, uint64_t now, std::optional<uint64_t> lastSequence);
