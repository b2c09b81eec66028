#include "Publisher.h"

#include "FileWork.h"
#include "Hasher.h"
#include "Progress.h"
#include "PublishRules.h"
#include "Release.h"
#include "Signing.h"
#include "Sources.h"
#include "engine/ReleaseManifest.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Small enough that a piece is still in the cache when it is hashed and copied.
constexpr size_t CHUNK = 128 << 10;
const char* const SERVER_KEYS[] = {"protocol", "host", "port", "user", "password", "directory"};
const fs::path PROGRAM = "program";

using Problems = std::vector<std::string>;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

fs::path NormalFolder(const fs::path& folder)
{
    fs::path normal = fs::absolute(folder).lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
}

// Hashes `from`, copying it to `to` unless that is empty. None on a read or write failure.
// The MD5 (for the file list) and the SHA-256 (for the manifest) of a file, and its size.
struct FileDigests {
    std::string md5;
    std::string sha256;
    uint64_t size = 0;
};

// The digests a pass takes: a check without the manifest needs MD5 alone.
enum class DigestsWanted { Md5, Md5AndSha256 };

std::optional<FileDigests> HashFile(const fs::path& from, const fs::path& to, Progress& progress,
                                    DigestsWanted wanted = DigestsWanted::Md5AndSha256)
{
    const File input(std::fopen(from.c_str(), "rb"));
    if (!input)
        return std::nullopt;
    File output;
    if (!to.empty()) {
        output.reset(std::fopen(to.c_str(), "wb"));
        if (!output)
            return std::nullopt;
    }
    Hasher md5(Hasher::Algorithm::Md5);
    std::optional<Hasher> sha256;
    if (wanted == DigestsWanted::Md5AndSha256)
        sha256.emplace(Hasher::Algorithm::Sha256);
    uint64_t size = 0;
    std::vector<char> chunk(CHUNK);
    for (;;) {
        const size_t read = std::fread(chunk.data(), 1, chunk.size(), input.get());
        if (read > 0) {
            md5.Update(chunk.data(), read);
            if (sha256)
                sha256->Update(chunk.data(), read);
            size += read;
            if (output && std::fwrite(chunk.data(), 1, read, output.get()) != read)
                return std::nullopt;
            progress.AddBytes(read);
        }
        if (read < chunk.size())
            break;
    }
    if (std::ferror(input.get()) || (output && std::fflush(output.get()) != 0))
        return std::nullopt;
    progress.AddFile();
    return FileDigests{md5.HexDigest(), sha256 ? sha256->HexDigest() : std::string(), size};
}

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
    for (const auto& file : {options.previous, options.notes}) {
        if (file && !ReadText(*file))
            problems.push_back("cannot read " + file->string());
    }
    return problems;
}

// The release's own section "server", with the given values over it.
IniValues ServerSection(const fs::path& release, const IniValues& overrides)
{
    IniValues values =
        SectionValues(ParseIni(ProfileFileText(ReadText(release / PROGRAM / "upversion.ini").value_or(""))), "server");
    for (const auto& [key, value] : overrides) {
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
    digests.assign(scan.files.size(), FileDigests());
    Problems problems;
    std::mutex problemsMutex;
    Progress progress("hashed", scan.files.size(), totalBytes, showProgress);
    ForEachParallel(scan.files.size(), jobs, [&](size_t i) {
        const ReleaseFile& file = scan.files[i];
        const fs::path target = staging / file.relativePath;
        std::error_code error;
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
    const PreviousList previous = ReadPreviousList(options.previous ? ReadText(*options.previous).value_or("") : "");
    std::string list;
    for (size_t i = 0; i < scan.files.size(); ++i) {
        FileListEntry entry{digests[i].md5, ToListPath(scan.files[i].relativePath), ""};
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
    if (!WriteText(program / "code_list.txt", list) ||
        !WriteText(program / "upversion.ini", ProfileFileBytes(FormatIni(upversion))) ||
        !WriteText(program / "Notes.txt", notes))
        return {"cannot write the version files into " + program.string()};
    return {};
}

// The manifest of the staged tree: every file of the release (the version files
// as written for it), signed with `key` beside it.
// Signs `text` with the release key and writes both into the tree's program folder.
Problems WriteSigned(const BuildOptions& options, const fs::path& staging, const wchar_t* name,
                     const wchar_t* signatureName, const std::string& text)
{
    std::string problem;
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
    for (const FileListEntry& entry : entries)
        listed.push_back(*manifest.Find(entry.path));
    Problems problems;
    const SourceOptions sourceOptions{options.deltaFrom, options.level, options.jobs, showProgress};
    const ReleaseSources sources{Sha256Of(manifestText),
                                 MakeSources(staging, listed, releasePaths, sourceOptions, problems)};
    if (!problems.empty())
        return problems;
    return WriteSigned(options, staging, SOURCES_NAME, SOURCES_SIGNATURE_NAME, FormatSources(sources));
}

Problems WriteManifest(const BuildOptions& options, const ReleaseScan& scan, const std::vector<FileDigests>& digests,
                       const std::vector<FileListEntry>& entries, const fs::path& staging, bool showProgress)
{
    const uint64_t now = options.published.value_or(static_cast<uint64_t>(std::time(nullptr)));
    ReleaseManifest manifest{PRODUCT_NAME, options.suiteVersion, options.updaterVersion, now,
                             now + uint64_t{options.expiresDays} * 24 * 60 * 60, {}};
    // The version files of the tree are the ones written for it, not the image's.
    const std::vector<std::string> written = {"program\\upversion.ini", "program\\code_list.txt", "program\\Notes.txt"};
    const auto isWritten = [&](const std::string& path) {
        return std::any_of(written.begin(), written.end(),
                           [&](const std::string& name) { return LowerListText(name) == LowerListText(path); });
    };
    for (size_t i = 0; i < scan.files.size(); ++i) {
        const std::string path = ToListPath(scan.files[i].relativePath);
        if (!isWritten(path))
            manifest.files.push_back({path, digests[i].size, digests[i].sha256});
    }
    Progress quiet("", 0, 0, false);
    for (const std::string& path : written) {
        const std::optional<FileDigests> digest = HashFile(staging / RemoteNameOf(path), fs::path(), quiet);
        if (!digest)
            return {"cannot read " + path + " back"};
        manifest.files.push_back({path, digest->size, digest->sha256});
    }
    const std::string text = FormatManifest(manifest);
    Problems problems = WriteSigned(options, staging, MANIFEST_NAME, SIGNATURE_NAME, text);
    if (problems.empty() && options.level > 0)
        problems = WriteSources(options, manifest, text, entries, staging, showProgress);
    return problems;
}

// Whether the sources of `tree`, where it has them, are signed by `publicKey`,
// belong to the manifest `manifestText` and deliver its files.
Problems VerifyReleaseSources(const fs::path& tree, const VerifyOptions& options, const ReleaseManifest& manifest,
                              const std::string& manifestText)
{
    const fs::path program = tree / PROGRAM;
    const std::optional<std::string> text = ReadText(program / fs::path(SOURCES_NAME));
    if (!text)
        return {};
    const std::optional<std::string> signature = ReadText(program / fs::path(SOURCES_SIGNATURE_NAME));
    std::string problem;
    if (!signature)
        return {"program/" + fs::path(SOURCES_SIGNATURE_NAME).string() + " is missing"};
    if (!VerifySignature(*text, std::vector<uint8_t>(signature->begin(), signature->end()), *options.publicKey,
                         problem))
        return {fs::path(SOURCES_NAME).string() + ": " + problem};
    const std::optional<ReleaseSources> sources = ParseSources(*text);
    if (!sources)
        return {"the sources are not well-formed"};
    if (sources->manifestSha256 != Sha256Of(manifestText))
        return {"the sources belong to another manifest"};
    return VerifySources(tree, manifest, *sources, options.deltaFrom, options.jobs);
}

// Whether the manifest of `tree` is signed by `publicKey` and every file it names
// is as it says, and so are its sources; the files in `hashed` (by list path) are not read again.
Problems VerifyManifest(const fs::path& tree, const VerifyOptions& options,
                        const std::map<std::string, FileDigests>& hashed)
{
    const fs::path& publicKey = *options.publicKey;
    const fs::path program = tree / PROGRAM;
    const std::optional<std::string> text = ReadText(program / fs::path(MANIFEST_NAME));
    const std::optional<std::string> signature = ReadText(program / fs::path(SIGNATURE_NAME));
    if (!text || !signature)
        return {"program/" + fs::path(MANIFEST_NAME).string() + " or its signature is missing"};
    std::string problem;
    if (!VerifySignature(*text, std::vector<uint8_t>(signature->begin(), signature->end()), publicKey, problem))
        return {problem};
    const std::optional<ReleaseManifest> manifest = ParseManifest(*text);
    if (!manifest)
        return {"the manifest is not well-formed"};
    Problems problems;
    Progress quiet("", 0, 0, false);
    for (const ManifestFile& file : manifest->files) {
        const auto known = hashed.find(file.path);
        const std::optional<FileDigests> found =
            known != hashed.end() ? known->second : HashFile(tree / RemoteNameOf(file.path), fs::path(), quiet);
        if (!found)
            problems.push_back("\"" + file.path + "\" is in the manifest but missing or unreadable");
        else if (found->sha256 != file.sha256 || found->size != file.size)
            problems.push_back("\"" + file.path + "\" is not the file the manifest signs");
    }
    const Problems sourceProblems = VerifyReleaseSources(tree, options, *manifest, *text);
    problems.insert(problems.end(), sourceProblems.begin(), sourceProblems.end());
    return problems;
}

// Puts the finished tree in place of `out`, keeping the old one until the new one is there.
Problems ReplaceFolder(const fs::path& staging, const fs::path& out)
{
    std::error_code error;
    const fs::path old = out.parent_path() / ("." + out.filename().string() + ".old");
    fs::remove_all(old, error);
    if (fs::exists(out))
        fs::rename(out, old, error);
    if (!error)
        fs::rename(staging, out, error);
    if (error)
        return {"cannot put the new tree in place of " + out.string() + ": " + error.message()};
    fs::remove_all(old, error);
    return {};
}

fs::path StagingFolder(const fs::path& out)
{
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return out.parent_path() / ("." + out.filename().string() + ".staging-" + std::to_string(stamp));
}

} // namespace

Problems BuildTree(const BuildOptions& options, std::ostream& log, bool showProgress)
{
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
    fs::create_directories(staging / PROGRAM, error);
    if (error)
        return {"cannot create " + staging.string() + ": " + error.message()};
    std::vector<FileDigests> digests;
    std::vector<FileListEntry> entries;
    problems = CopyRelease(scan, staging, options.jobs, showProgress, digests);
    if (problems.empty())
        problems = WriteVersionFiles(options, release, scan, digests, staging, entries);
    if (problems.empty() && options.key)
        problems = WriteManifest(options, scan, digests, entries, staging, showProgress);
    if (problems.empty())
        problems = ReplaceFolder(staging, out);
    if (!problems.empty()) {
        fs::remove_all(staging, error);
        return problems;
    }
    const auto changed = std::count_if(entries.begin(), entries.end(),
                                       [&](const FileListEntry& e) { return e.token == options.suiteVersion; });
    log << "published " << entries.size() << " listed files (" << changed << " new or changed) and the updater "
        << options.updaterVersion << " to " << out.string() << "\n";
    return {};
}

Problems VerifyTree(const VerifyOptions& options, std::ostream& log, bool showProgress)
{
    const fs::path tree = NormalFolder(options.tree);
    const fs::path program = tree / PROGRAM;
    Problems problems;
    for (const char* name : {"morvex.exe", "Notes.txt"}) {
        if (!fs::is_regular_file(program / name))
            problems.push_back("program/" + std::string(name) + " is missing");
    }
    const std::vector<IniSection> upversion = ParseIni(ProfileFileText(ReadText(program / "upversion.ini").value_or("")));
    const std::optional<std::string> updater = FindIniValue(upversion, "version", "updater");
    const std::optional<std::string> suite = FindIniValue(upversion, "version", "officer");
    if (!updater || !IsDecimalNumber(*updater))
        problems.push_back("program/upversion.ini has no decimal [version] updater");
    if (!suite || suite->empty())
        problems.push_back("program/upversion.ini has no [version] officer");
    const std::optional<std::string> listText = ReadText(program / "code_list.txt");
    if (!listText) {
        problems.push_back("program/code_list.txt is missing");
        return problems;
    }

    std::vector<FileListEntry> entries;
    std::istringstream lines(*listText);
    std::string line;
    while (std::getline(lines, line)) {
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
        totalBytes += error ? 0 : size;
    }
    // One read of each listed file serves the list and the manifest.
    const DigestsWanted wanted = options.publicKey ? DigestsWanted::Md5AndSha256 : DigestsWanted::Md5;
    std::vector<std::optional<FileDigests>> found(entries.size());
    {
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
        if (found[i])
            hashed.emplace(entries[i].path, *found[i]);
    }
    if (options.publicKey) {
        const Problems manifestProblems = VerifyManifest(tree, options, hashed);
        problems.insert(problems.end(), manifestProblems.begin(), manifestProblems.end());
    }
    if (problems.empty())
        log << "verified " << entries.size() << " listed files in " << tree.string()
            << (options.publicKey ? " and their signed manifest" : "") << "\n";
    return problems;
}
