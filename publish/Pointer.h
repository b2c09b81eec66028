// The release pointer of a tree: written by build beside the manifest, re-signed
// by repoint with another share, start delay or report path, checked by verify.
#pragma once
#include "engine/ReleaseManifest.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

constexpr uint64_t SECONDS_PER_DAY = 24 * 60 * 60;

// How a release is given out, as the command line says; what it leaves out stays as it was.
struct PointerChange {
    std::optional<uint32_t> rolloutPercent;
    std::optional<uint32_t> startDelaySeconds;
    std::optional<std::string> reportPath; // empty: no reports

    void ApplyTo(ReleasePointer& pointer) const;
};

// What is wrong with `path` as the path runs report to, by the pointer's own rule; none if nothing.
std::optional<std::string> ReportPathProblem(const std::string& path);

// The pointer of the manifest `manifestText` (read as `manifest`): its versions,
// sequence and expiry, given out as `change` says.
ReleasePointer PointerOf(const ReleaseManifest& manifest, const std::string& manifestText, const PointerChange& change);

// The text of `pointer`; none, and `problem`, when the updater would not read it.
std::optional<std::string> PointerText(const ReleasePointer& pointer, std::string& problem);

// The sequence of a pointer that replaces one of `current`: the present time,
// or one more than `current` when the clock is not ahead of it.
uint64_t NextSequence(uint64_t current, uint64_t now);

// "rollout 10%, start delay 3600 s, reports to /updates/report"
std::string DescribePointer(const ReleasePointer& pointer);

struct RepointOptions {
    std::filesystem::path tree;
    std::filesystem::path key; // the private key that signed the tree
    PointerChange change;
    std::optional<unsigned> expiresDays; // a life from now; the current pointer's expiry otherwise
    uint64_t now = 0;                    // seconds since 1970
};

// Re-signs the pointer of a published tree and leaves everything else alone.
// What is wrong (the tree then keeps its pointer), or empty.
std::vector<std::string> RepointTree(const RepointOptions& options, std::ostream& log);

// Whether the pointer in the tree's program folder `program`, where there is one,
// is signed by `publicKey`, well-formed and names the manifest `manifestText`
// (read as `manifest`). `found` is the pointer when it is all of these.
std::vector<std::string> VerifyPointer(const std::filesystem::path& program, const std::filesystem::path& publicKey,
                                       const ReleaseManifest& manifest, const std::string& manifestText,
                                       std::optional<ReleasePointer>& found);
