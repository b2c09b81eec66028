// The signed documents of a release. The manifest says what a published release
// holds; the sources name the smaller forms of its files (compressed, or patches
// from earlier releases) that the tree offers beside them. The publisher writes
// both into the tree's "program" folder; the updater checks their signatures,
// then every file it fetches against them.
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
constexpr wchar_t SOURCES_NAME[] = L"release.sources";
constexpr wchar_t SOURCES_SIGNATURE_NAME[] = L"release.sources.sig";
constexpr uint64_t MAX_SOURCES_BYTES = 16 << 20;
// The largest zstd window (as a power of two) a release may ask of the updater:
// the decoder's memory stays within a 32-bit process's reach.
constexpr uint32_t MAX_WINDOW_LOG = 27;
constexpr uint32_t MIN_WINDOW_LOG = 10;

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

// The release pointer: a few hundred signed bytes that a run fetches first. It
// names the release's versions and its manifest (size and SHA-256), and how the
// release is given out: to what share of installations, how long an automatic
// check waits after the system starts, and where runs report how they ended.
constexpr wchar_t POINTER_NAME[] = L"release.pointer";
constexpr wchar_t POINTER_SIGNATURE_NAME[] = L"release.pointer.sig";
constexpr uint64_t MAX_POINTER_BYTES = 4096;
constexpr uint32_t FULL_ROLLOUT = 100;
constexpr uint32_t MAX_START_DELAY_SECONDS = 24 * 60 * 60;
constexpr size_t MAX_REPORT_PATH_LENGTH = 256;

struct ReleasePointer {
    std::string product;
    std::string suiteVersion;
    std::string updaterVersion;
    uint64_t sequence = 0;
    uint64_t expires = 0;
    uint64_t manifestSize = 0;
    std::string manifestSha256;
    uint32_t rolloutPercent = FULL_ROLLOUT; // 0 halts the release for automatic runs
    uint32_t startDelaySeconds = 0;         // the most an automatic check waits after the system starts
    std::string reportPath;                 // empty: no reports
};

std::string FormatPointer(const ReleasePointer& pointer);

// None unless `text` is exactly one well-formed pointer: its header, every
// field once (the report path may be left out), versions of the manifest's
// forms, a share of 0 to 100, a delay of at most a day, and a report path that
// is an absolute URL path of printable ASCII without a query.
std::optional<ReleasePointer> ParsePointer(std::string_view text);

// The stable draws of installations: each takes a release given to `rolloutPercent`
// of them when its draw, below ROLLOUT_DRAWS, falls within that share.
constexpr uint32_t ROLLOUT_DRAWS = 10000;
bool TakesRelease(uint32_t draw, uint32_t rolloutPercent);

// The query of a run's report to the vendor: the suite versions before and
// after, how the run ended (`outcome`: success, rolled-back, refused,
// download-failed, busy, no-space, stopped or other) and the protocol;
// nothing that names the machine or its user.
std::string ReportQuery(const std::string& from, const std::string& to, const std::string& outcome,
                        const std::string& protocol);

// Whether `pointer` names the release `manifest` holds, whose bytes have `size` and `sha256`:
// the bytes and the versions. Not the sequence or the expiry: a pointer re-signed
// with another share carries its own, later sequence and its own expiry, and is
// judged against the last pointer accepted, the manifest against the last manifest.
bool PointerNamesManifest(const ReleasePointer& pointer, const ReleaseManifest& manifest, uint64_t size,
                          const std::string& sha256);

// The form of a file a source delivers.
enum class SourceKind {
    Patch,      // zstd applied with the installed file of digest `baseSha256` as its prefix
    Compressed, // zstd
};

struct ReleaseSource {
    SourceKind kind = SourceKind::Compressed;
    std::string path;       // the release file it delivers, as the manifest names it
    std::string sourcePath; // where the tree holds it, relative to its root, backslash-separated
    uint64_t size = 0;
    std::string sha256;
    uint32_t windowLog = 0; // the zstd window it needs, as a power of two
    std::string baseSha256; // patches only
};

struct ReleaseSources {
    std::string manifestSha256; // of the manifest these sources belong to
    std::vector<ReleaseSource> sources;
};

std::string FormatSources(const ReleaseSources& sources);

// None unless `text` is exactly one well-formed sources document: its header,
// the manifest's digest once, and sources with safe paths, sizes, digests and
// windows between MIN_WINDOW_LOG and 31.
std::optional<ReleaseSources> ParseSources(std::string_view text);

enum class ManifestVerdict { Trusted, OtherProduct, Expired, Older };

// Whether a manifest with a valid signature may be used at `now` (seconds since
// 1970) by a machine that last accepted `lastSequence`.
ManifestVerdict Judge(const ReleaseManifest& manifest, uint64_t now, std::optional<uint64_t> lastSequence);
// The same for a pointer, against the last pointer accepted.
ManifestVerdict Judge(const ReleasePointer& pointer, uint64_t now, std::optional<uint64_t> lastSequence);
