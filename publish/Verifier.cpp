/*
 * Checks a published tree against its own list and, when a public key is given, against its signed
 * manifest, sources and pointer. VerifyTree reads code_list.txt, hashes every listed file once in
 * parallel and compares the MD5 digests. The digests it obtained are passed on as hashed, so
 * VerifyManifest compares SHA-256 and size without reading those files again. VerifyManifest then
 * adds the problems found by VerifyReleaseSources and VerifyPointer. Problems are collected as
 * messages rather than stopping at the first, except where a missing list or an unreadable
 * manifest leaves nothing to check.
 */
#include "Publisher.h"

#include "FileWork.h"
#include "Pointer.h"
#include "Progress.h"
#include "PublishRules.h"
#include "SignedFiles.h"
#include "Signing.h"
#include "Sources.h"
#include "engine/ReleaseManifest.h"

#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Problems = std::vector<std::string>;

// Whether the sources of `tree`, where it has them, are signed by `publicKey`,
// belong to the manifest `manifestText` and deliver its files.
Problems VerifyReleaseSources(const fs::path& tree, const VerifyOptions& options, const ReleaseManifest& manifest,
                              const std::string& manifestText)
{
    const fs::path program = tree / PROGRAM;
    std::error_code error;
    // A tree without the sources file has no sources to check, and that is not a problem.
    if (!fs::exists(program / fs::path(SOURCES_NAME), error))
        return {};
    std::string problem;
    // Parsing waits for ReadSigned. When it returns no text, its problem message is returned as
    // is.
    const std::optional<std::string> text =
        ReadSigned(program, SOURCES_NAME, SOURCES_SIGNATURE_NAME, *options.publicKey, KeyHalf::Public, problem);
    if (!text)
        return {problem};
    const std::optional<ReleaseSources> sources = ParseSources(*text);
    if (!sources)
        return {"the sources are not well-formed"};
    // Binds the sources to this exact manifest text, so sources made for another manifest fail
    // here even with a good signature.
    if (sources->manifestSha256 != Sha256Of(manifestText))
        return {"the sources belong to another manifest"};
    return VerifySources(tree, manifest, *sources, options.deltaFrom, options.jobs);
}

// Whether the manifest of `tree` is signed by `publicKey` and every file it names
// is as it says, and so are its sources and its pointer (`pointer`); the files in
// `hashed` (by list path) are not read again.
Problems VerifyManifest(const fs::path& tree, const VerifyOptions& options,
                        const std::map<std::string, FileDigests>& hashed, std::optional<ReleasePointer>& pointer)
{
    const fs::path program = tree / PROGRAM;
    std::string problem;
    const std::optional<std::string> text =
        ReadSigned(program, MANIFEST_NAME, SIGNATURE_NAME, *options.publicKey, KeyHalf::Public, problem);
    if (!text)
        return {problem};
    const std::optional<ReleaseManifest> manifest = ParseManifest(*text);
    if (!manifest)
        return {"the manifest is not well-formed"};
    Problems problems;
    Progress quiet("", 0, 0, false);
    for (const ManifestFile& file : manifest->files) {
        // Files already hashed by VerifyTree reuse those digests. Only files that the manifest
        // names but the list does not are read here, with a silent progress.
        const auto known = hashed.find(file.path);
        const std::optional<FileDigests> found =
            known != hashed.end() ? known->second : HashFile(tree / RemoteNameOf(file.path), fs::path(), quiet);
        if (!found)
            problems.push_back("\"" + file.path + "\" is in the manifest but missing or unreadable");
        else if (found->sha256 != file.sha256 || found->size != file.size)
            problems.push_back("\"" + file.path + "\" is not the file the manifest signs");
    }
    // Both checks run even when files failed above, so one pass reports every problem. pointer is
    // passed on to VerifyPointer, and VerifyTree's log line describes it when it is set.
    for (const Problems& more : {VerifyReleaseSources(tree, options, *manifest, *text),
                                 VerifyPointer(program, *options.publicKey, *manifest, *text, pointer)})
        problems.insert(problems.end(), more.begin(), more.end());
    return problems;
}

} // namespace

Problems VerifyTree(const VerifyOptions& options, std::ostream& log, bool showProgress)
{
    const fs::path tree = NormalFolder(options.tree);
    const fs::path program = tree / PROGRAM;
    Problems problems;
    // These two files must exist under program but are not otherwise checked.
    for (const char* name : {"morvex.exe", "Notes.txt"}) {
        if (!fs::is_regular_file(program / name))
            problems.push_back("program/" + std::string(name) + " is missing");
    }
    // A missing upversion.ini reads as empty text, so it shows up as the two problems below rather
    // than as a separate one.
    const std::vector<IniSection> upversion = ParseIni(ProfileFileText(ReadText(program / "upversion.ini").value_or("")));
    const std::optional<std::string> updater = FindIniValue(upversion, "version", "updater");
    const std::optional<std::string> suite = FindIniValue(upversion, "version", "officer");
    if (!updater || !IsDecimalNumber(*updater))
        problems.push_back("program/upversion.ini has no decimal [version] updater");
    if (!suite || suite->empty())
        problems.push_back("program/upversion.ini has no [version] officer");
    // Without the list nothing else can be checked, so the problems found so far are returned.
    const std::optional<std::string> listText = ReadText(program / "code_list.txt");
    if (!listText) {
        problems.push_back("program/code_list.txt is missing");
        return problems;
    }

    std::vector<FileListEntry> entries;
    std::istringstream lines(*listText);
    std::string line;
    while (std::getline(lines, line)) {
        // Blank lines are skipped. A line that ParseListLine rejects is reported and left out,
        // while the other entries are still verified.
        if (TrimListText(line).empty())
            continue;
        if (const std::optional<FileListEntry> entry = ParseListLine(line))
            entries.push_back(*entry);
        else
            problems.push_back("program/code_list.txt has a line without two TABs: " + TrimListText(line));
    }
    uint64_t totalBytes = 0;
    for (const FileListEntry& entry : entries) {
        std::error_code error;
        const uintmax_t size = fs::file_size(tree / RemoteNameOf(entry.path), error);
        // A file that cannot be sized adds nothing to the total; HashFile reports it below.
        totalBytes += error ? 0 : size;
    }
    // One read of each listed file serves the list and the manifest.
    const DigestsWanted wanted = options.publicKey ? DigestsWanted::Md5AndSha256 : DigestsWanted::Md5;
    std::vector<std::optional<FileDigests>> found(entries.size());
    {
        // The progress lives in this block only, so it ends before the results are reported.
        Progress progress("verified", entries.size(), totalBytes, showProgress);
        ForEachParallel(entries.size(), options.jobs, [&](size_t i) {
            found[i] = HashFile(tree / RemoteNameOf(entries[i].path), fs::path(), progress, wanted);
        });
    }
    std::map<std::string, FileDigests> hashed;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!found[i])
            problems.push_back("\"" + entries[i].path + "\" is listed but missing or unreadable");
        else if (found[i]->md5 != entries[i].digest)
            problems.push_back("\"" + entries[i].path + "\" has digest " + found[i]->md5 + ", the list says " +
                               entries[i].digest);
        // A file whose MD5 disagrees is still recorded, so the manifest check also judges it by
        // its SHA-256.
        if (found[i])
            hashed.emplace(entries[i].path, *found[i]);
    }
    std::optional<ReleasePointer> pointer;
    if (options.publicKey) {
        const Problems manifestProblems = VerifyManifest(tree, options, hashed, pointer);
        problems.insert(problems.end(), manifestProblems.begin(), manifestProblems.end());
    }
    // The summary is logged only when nothing failed; otherwise the caller gets the problems
    // alone.
    if (problems.empty())
        log << "verified " << entries.size() << " listed files in " << tree.string()
            << (options.publicKey ? " and their signed manifest" : "")
            << (pointer ? "; its pointer: " + DescribePointer(*pointer) : "") << "\n";
    return problems;
}
