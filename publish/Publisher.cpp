/*
 * Turns a release folder into a published tree. BuildTree first checks the options and scans the
 * release. It then copies and hashes every file into a hidden staging folder beside the output,
 * and writes the file list, upversion.ini and notes. With a key, it also writes the signed
 * manifest, its signed pointer and, above compression level 0, the signed sources. Each step
 * returns a list of problems, and the next step runs only while that list is empty. Only a fully
 * built staging folder replaces the output; otherwise it is removed.
 */
#include "Publisher.h"

#include "FileWork.h"
#include "Progress.h"
#include "PublishRules.h"
#include "Release.h"
#include "Signing.h"
#include "Sources.h"
#include "engine/ReleaseManifest.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <ctime>

namespace fs = std::filesystem;

namespace {

// Matched exactly, so --server keys must be given in lower case; ServerSection then matches them
// against the release's keys in any case.
const char* const SERVER_KEYS[] = {"protocol", "host", "port", "user", "password", "directory"};

using Problems = std::vector<std::string>;

// Collects every problem instead of stopping at the first, except for a missing release folder,
// which makes the later checks meaningless.
Problems CheckOptions(const BuildOptions& options, const fs::path& release, const fs::path& out)
{
    Problems problems;
    if (!IsDecimalNumber(options.updaterVersion))
        problems.push_back("the updater version \"" + options.updaterVersion + "\" is not a decimal number such as 1.2");
    if (const std::optional<std::string> problem = SuiteVersionProblem(options.suiteVersion))
        problems.push_back("the suite version " + *problem);
    for (const auto& [key, value] : options.server) {
        if (std::none_of(std::begin(SERVER_KEYS), std::end(SERVER_KEYS), [&](const char* k) { return key == k; }))
            problems.push_back("--server " + key + ": the keys are protocol, host, port, user, password, directory");
    }
    if (!fs::is_directory(release)) {
        problems.push_back("the release folder " + release.string() + " does not exist");
        return problems;
    }
    if (!fs::is_regular_file(release / PROGRAM / "morvex.exe"))
        problems.push_back("the release has no program/morvex.exe");
    // Output inside the release would be scanned into itself. A release inside the output would be
    // deleted when the old output is removed after replacement.
    if (IsWithin(out, release))
        problems.push_back("the output folder " + out.string() + " lies inside the release folder");
    else if (IsWithin(release, out))
        problems.push_back("the output folder " + out.string() + " holds the release folder");
    if (fs::exists(out) && !fs::is_directory(out))
        problems.push_back("the output " + out.string() + " exists and is not a folder");
    for (const fs::path& earlier : options.deltaFrom) {
        if (!fs::is_directory(earlier))
            problems.push_back("the earlier release " + earlier.string() + " does not exist");
    }
    // These files are only tested for readability here; they are read again when the version files
    // are written.
    for (const auto& file : {options.previous, options.notes}) {
        if (file && !ReadText(*file))
            problems.push_back("cannot read " + file->string());
    }
    return problems;
}

// The release's own section "server", with the given values over it.
IniValues ServerSection(const fs::path& release, const IniValues& overrides)
{
    // Starts from the server section of the release's own upversion.ini.
    IniValues values =
        SectionValues(ParseIni(ProfileFileText(ReadText(release / PROGRAM / "upversion.ini").value_or(""))), "server");
    for (const auto& [key, value] : overrides) {
        // The release's keys are lower-cased before comparing. With "Host=a" in the release,
        // "--server host=b" replaces the value and keeps the spelling "Host". A key the release
        // lacks is appended.
        auto known = std::find_if(values.begin(), values.end(), [&](const auto& kv) { return LowerListText(kv.first) == key; });
        if (known != values.end())
            known->second = value;
        else
            values.emplace_back(key, value);
    }
    return values;
}

std::string DefaultNotes(const std::string& suiteVersion, const std::vector<FileListEntry>& entries)
{
    // UTF-8 with its byte-order mark, so that Notepad shows the Chinese title.
    std::string notes = "\xEF\xBB\xBFTarnvelOffice " + suiteVersion + " 更新列表\r\n\r\n";
    // The default notes list only new or changed files: those whose token is the present suite
    // version.
    for (const FileListEntry& entry : entries) {
        if (entry.token == suiteVersion)
            notes += entry.path + "\r\n";
    }
    return notes;
}

// Copies and hashes every file of the release into `staging`.
Problems CopyRelease(const ReleaseScan& scan, const fs::path& staging, unsigned jobs, bool showProgress,
                     std::vector<FileDigests>& digests)
{
    uint64_t totalBytes = 0;
    for (const ReleaseFile& file : scan.files)
        totalBytes += file.size;
    // Sized in advance, so each worker writes only its own slot by index without a lock. The
    // shared problems list does need the mutex.
    digests.assign(scan.files.size(), FileDigests());
    Problems problems;
    std::mutex problemsMutex;
    Progress progress("hashed", scan.files.size(), totalBytes, showProgress);
    ForEachParallel(scan.files.size(), jobs, [&](size_t i) {
        const ReleaseFile& file = scan.files[i];
        const fs::path target = staging / file.relativePath;
        std::error_code error;
        // The error is not checked here; a missing folder shows up when HashFile cannot write the
        // copy.
        fs::create_directories(target.parent_path(), error);
        if (const std::optional<FileDigests> digest = HashFile(file.source, target, progress)) {
            digests[i] = *digest;
            return;
        }
        std::lock_guard<std::mutex> lock(problemsMutex);
        problems.push_back("cannot read \"" + file.relativePath + "\" or write its copy");
    });
    return problems;
}

Problems WriteVersionFiles(const BuildOptions& options, const fs::path& release, const ReleaseScan& scan,
                           const std::vector<FileDigests>& digests, const fs::path& staging,
                           std::vector<FileListEntry>& entries)
{
    // Without --previous the list is empty, so every file gets the present suite version as its
    // token.
    const PreviousList previous = ReadPreviousList(options.previous ? ReadText(*options.previous).value_or("") : "");
    std::string list;
    for (size_t i = 0; i < scan.files.size(); ++i) {
        FileListEntry entry{digests[i].md5, ToListPath(scan.files[i].relativePath), ""};
        // The updater's own files are left out of the list but still copied and included in the
        // manifest.
        if (IsUpdaterOwnFile(entry.path))
            continue;
        entry.token = ChangeToken(previous, entry, options.suiteVersion);
        list += FormatListLine(entry);
        entries.push_back(entry);
    }
    const std::vector<IniSection> upversion = {
        {"server", ServerSection(release, options.server)},
        {"version", {{"updater", options.updaterVersion}, {"officer", options.suiteVersion}}},
    };
    const std::string notes = options.notes ? ReadText(*options.notes).value_or("")
                                            : DefaultNotes(options.suiteVersion, entries);
    const fs::path program = staging / PROGRAM;
    // The writes stop at the first failure, so a later file is not written after an earlier one
    // failed.
    if (!WriteText(program / "code_list.txt", list) ||
        !WriteText(program / "upversion.ini", ProfileFileBytes(FormatIni(upversion))) ||
        !WriteText(program / "Notes.txt", notes))
        return {"cannot write the version files into " + program.string()};
    return {};
}

// Signs `text` with the release key and writes both into the tree's program folder.
Problems WriteSigned(const BuildOptions& options, const fs::path& staging, const wchar_t* name,
                     const wchar_t* signatureName, const std::string& text)
{
    std::string problem;
    // Needs options.key; it is called only on the path that BuildTree takes when a key was given.
    const std::optional<std::vector<uint8_t>> signature = Sign(text, *options.key, problem);
    if (!signature)
        return {problem};
    const fs::path program = staging / PROGRAM;
    const std::string signatureText(signature->begin(), signature->end());
    if (!WriteText(program / fs::path(name), text) || !WriteText(program / fs::path(signatureName), signatureText))
        return {"cannot write " + fs::path(name).string() + " into " + program.string()};
    return {};
}

// The compressed forms and patches of the listed files, signed as the sources of the manifest `manifestText`.
Problems WriteSources(const BuildOptions& options, const ReleaseManifest& manifest, const std::string& manifestText,
                      const std::vector<FileListEntry>& entries, const fs::path& staging, bool showProgress)
{
    std::set<std::string> releasePaths;
    for (const ManifestFile& file : manifest.files)
        releasePaths.insert(LowerListText(file.path));
    std::vector<ManifestFile> listed;
    // Every entry path comes from the same scan the manifest was built from, so each one has a
    // manifest file.
    for (const FileListEntry& entry : entries)
        listed.push_back(*manifest.Find(entry.path));
    Problems problems;
    const SourceOptions sourceOptions{options.deltaFrom, options.level, options.jobs, showProgress};
    // The sources name their manifest by the SHA-256 of its text.
    const ReleaseSources sources{Sha256Of(manifestText),
                                 MakeSources(staging, listed, releasePaths, sourceOptions, problems)};
    if (!problems.empty())
        return problems;
    return WriteSigned(options, staging, SOURCES_NAME, SOURCES_SIGNATURE_NAME, FormatSources(sources));
}

// The signed pointer to the manifest `manifestText`, which an updater fetches first.
Problems WritePointer(const BuildOptions& options, const ReleaseManifest& manifest, const std::string& manifestText,
                      const fs::path& staging)
{
    std::string problem;
    // PointerText may refuse the pointer, for example over a change the updater would not read;
    // its problem is passed on.
    const std::optional<std::string> text = PointerText(PointerOf(manifest, manifestText, options.pointer), problem);
    if (!text)
        return {problem};
    return WriteSigned(options, staging, POINTER_NAME, POINTER_SIGNATURE_NAME, *text);
}

// The manifest of the staged tree: every file of the release (the version files
// as written for it), signed beside it, with its pointer and sources.
Problems WriteManifest(const BuildOptions& options, const ReleaseScan& scan, const std::vector<FileDigests>& digests,
                       const std::vector<FileListEntry>& entries, const fs::path& staging, bool showProgress)
{
    // --published fixes the time; otherwise the present wall-clock time is used. With 365 days the
    // expiry lies 365 × 86400 = 31,536,000 seconds later.
    const uint64_t now = options.published.value_or(static_cast<uint64_t>(std::time(nullptr)));
    ReleaseManifest manifest{PRODUCT_NAME, options.suiteVersion, options.updaterVersion, now,
                             now + options.expiresDays * SECONDS_PER_DAY, {}};
    // The version files of the tree are the ones written for it, not the image's.
    const std::vector<std::string> written = {"program\\upversion.ini", "program\\code_list.txt", "program\\Notes.txt"};
    const auto isWritten = [&](const std::string& path) {
        return std::any_of(written.begin(), written.end(),
                           [&](const std::string& name) { return LowerListText(name) == LowerListText(path); });
    };
    // A scanned copy of a version file is replaced by the one written for the tree, matched in any
    // letter case.
    for (size_t i = 0; i < scan.files.size(); ++i) {
        const std::string path = ToListPath(scan.files[i].relativePath);
        if (!isWritten(path))
            manifest.files.push_back({path, digests[i].size, digests[i].sha256});
    }
    // A progress display that never paints, because HashFile needs one.
    Progress quiet("", 0, 0, false);
    for (const std::string& path : written) {
        const std::optional<FileDigests> digest = HashFile(staging / RemoteNameOf(path), fs::path(), quiet);
        if (!digest)
            return {"cannot read " + path + " back"};
        manifest.files.push_back({path, digest->size, digest->sha256});
    }
    const std::string text = FormatManifest(manifest);
    // The manifest is signed first because the pointer and the sources both take its text. Each
    // later document is written only if the one before it succeeded.
    Problems problems = WriteSigned(options, staging, MANIFEST_NAME, SIGNATURE_NAME, text);
    if (problems.empty())
        problems = WritePointer(options, manifest, text, staging);
    if (problems.empty() && options.level > 0)
        problems = WriteSources(options, manifest, text, entries, staging, showProgress);
    return problems;
}

// Puts the finished tree in place of `out`, keeping the old one until the new one is there.
Problems ReplaceFolder(const fs::path& staging, const fs::path& out)
{
    std::error_code error;
    // A leftover ".NAME.old" from an earlier run is removed first, so that the rename can take its
    // place.
    const fs::path old = out.parent_path() / ("." + out.filename().string() + ".old");
    fs::remove_all(old, error);
    // A failed first rename leaves the error set, so the staging folder is not moved.
    if (fs::exists(out))
        fs::rename(out, old, error);
    if (!error)
        fs::rename(staging, out, error);
    if (error)
        return {"cannot put the new tree in place of " + out.string() + ": " + error.message()};
    // A failure to remove the old tree is ignored; the new tree is already in place.
    fs::remove_all(old, error);
    return {};
}

fs::path StagingFolder(const fs::path& out)
{
    // The steady-clock count varies the staging name from run to run.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return out.parent_path() / ("." + out.filename().string() + ".staging-" + std::to_string(stamp));
}

} // namespace

Problems BuildTree(const BuildOptions& options, std::ostream& log, bool showProgress)
{
    // Both folders are normalised before checking, so that IsWithin compares like with like.
    const fs::path release = NormalFolder(options.release);
    const fs::path out = NormalFolder(options.out);
    Problems problems = CheckOptions(options, release, out);
    if (!problems.empty())
        return problems;
    const ReleaseScan scan = ScanRelease(release);
    if (!scan.problems.empty())
        return scan.problems;

    const fs::path staging = StagingFolder(out);
    std::error_code error;
    // The program folder is made up front because the version files and signed documents go into
    // it.
    fs::create_directories(staging / PROGRAM, error);
    if (error)
        return {"cannot create " + staging.string() + ": " + error.message()};
    std::vector<FileDigests> digests;
    std::vector<FileListEntry> entries;
    problems = CopyRelease(scan, staging, options.jobs, showProgress, digests);
    if (problems.empty())
        problems = WriteVersionFiles(options, release, scan, digests, staging, entries);
    // Without a key the tree has only the copies, the list, upversion.ini and the notes: no
    // manifest, pointer or sources.
    if (problems.empty() && options.key)
        problems = WriteManifest(options, scan, digests, entries, staging, showProgress);
    if (problems.empty())
        problems = ReplaceFolder(staging, out);
    if (!problems.empty()) {
        // The staging folder is removed on any failure. The output is untouched unless
        // ReplaceFolder failed after moving it aside.
        fs::remove_all(staging, error);
        return problems;
    }
    // New or changed files are those that got the present suite version as their token.
    const auto changed = std::count_if(entries.begin(), entries.end(),
                                       [&](const FileListEntry& e) { return e.token == options.suiteVersion; });
    log << "published " << entries.size() << " listed files (" << changed << " new or changed) and the updater "
        << options.updaterVersion << " to " << out.string() << "\n";
    return {};
}
