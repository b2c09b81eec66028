// The two jobs of morvex-publish: build a server tree from a release, and verify one.
#pragma once
#include "IniText.h"
#include "Pointer.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct BuildOptions {
    std::filesystem::path release; // the new installation image
    std::filesystem::path out;     // the server tree to write
    std::string suiteVersion;
    std::string updaterVersion;
    std::optional<std::filesystem::path> previous; // the code_list.txt of the last release
    std::optional<std::filesystem::path> notes;
    IniValues server;              // over the release's own section "server"
    unsigned jobs = 0;             // files hashed at a time; 0: one per core
    std::optional<std::filesystem::path> key; // signs a release manifest with this private key
    unsigned expiresDays = 365;    // the manifest's life
    // When the release is published, in seconds since 1970: its sequence, and the
    // start of its life; the present time when not given.
    std::optional<uint64_t> published;
    // Earlier releases (images or published trees) to make patches from; with
    // --key, every listed file is offered compressed and patched beside itself.
    std::vector<std::filesystem::path> deltaFrom;
    int level = 19; // zstd's level for those; 0 offers plain files only
    // How the release is given out, in the pointer written beside the signed manifest.
    PointerChange pointer;
};

struct VerifyOptions {
    std::filesystem::path tree;
    unsigned jobs = 0;
    std::optional<std::filesystem::path> publicKey; // checks the signed manifest, sources and pointer too
    std::vector<std::filesystem::path> deltaFrom;   // where the bases of the tree's patches are found
};

// Each returns what is wrong (empty on success). Nothing of a failed build is
// left behind: the tree is made beside `out` and renamed into place at the end.
std::vector<std::string> BuildTree(const BuildOptions& options, std::ostream& log, bool showProgress);
std::vector<std::string> VerifyTree(const VerifyOptions& options, std::ostream& log, bool showProgress);
