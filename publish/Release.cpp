/*
 * Finds and checks the files of a release image without stopping at the first fault. ScanRelease
 * walks the root and hands each entry to ScanEntry, which either records a ReleaseFile or adds a
 * problem to the same ReleaseScan. The files are then sorted by relative path, and
 * FindCaseCollisions reports pairs that Windows would treat as one file. IsWithin compares
 * canonical path components, and the link checks rely on it.
 */
#include "Release.h"

#include "PublishRules.h"

#include <algorithm>
#include <map>

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& relativePath)
{
    return "\"" + relativePath + "\"";
}

// Adds the entry at `entry` to the scan, or says what is wrong with it.
void ScanEntry(const fs::path& root, const fs::directory_entry& entry, ReleaseScan& scan)
{
    std::error_code error;
    const std::string relative = fs::relative(entry.path(), root, error).generic_string();
    // A link is resolved against its own folder and made canonical. If it points to a file inside
    // the root, it falls through and is recorded under the link's own path.
    if (entry.is_symlink(error)) {
        fs::path target = fs::read_symlink(entry.path(), error);
        if (target.is_relative())
            target = entry.path().parent_path() / target;
        target = fs::weakly_canonical(target, error);
        if (error || !IsWithin(target, root)) {
            scan.problems.push_back(Quoted(relative) + " is a link that leaves the release folder");
            return;
        }
        if (fs::is_directory(target, error)) {
            scan.problems.push_back(Quoted(relative) + " is a link to a folder; copy the folder instead");
            return;
        }
    }
    if (entry.is_directory(error))
        return;
    if (!entry.is_regular_file(error)) {
        scan.problems.push_back(Quoted(relative) + " is not a regular file");
        return;
    }
    if (const std::optional<std::string> problem = ListPathProblem(relative)) {
        scan.problems.push_back(Quoted(relative) + " " + *problem);
        return;
    }
    // The file size comes from the directory entry, so for a link it is the size of the file the
    // link points to.
    scan.files.push_back({entry.path(), relative, entry.file_size(error)});
}

// Windows sees names that differ only in letter case as one file.
void FindCaseCollisions(ReleaseScan& scan)
{
    std::map<std::string, std::string> seen;
    for (const ReleaseFile& file : scan.files) {
        // Because the files are sorted first, the path that comes first in the order is kept, and
        // any later path that lowers to the same text is reported against it.
        const auto [known, added] = seen.emplace(LowerListText(file.relativePath), file.relativePath);
        if (!added)
            scan.problems.push_back(Quoted(file.relativePath) + " and " + Quoted(known->second) +
                                    " are one file on Windows");
    }
}

} // namespace

bool IsWithin(const fs::path& inner, const fs::path& outer)
{
    const fs::path innerPath = fs::weakly_canonical(fs::absolute(inner));
    const fs::path outerPath = fs::weakly_canonical(fs::absolute(outer));
    const auto mismatch = std::mismatch(outerPath.begin(), outerPath.end(), innerPath.begin(), innerPath.end());
    // A match is also accepted when the only unmatched part of outer is an empty last element. For
    // example, "/r/" iterates as "/", "r", "", so "/r/a" still counts as within it.
    return mismatch.first == outerPath.end() || (std::next(mismatch.first) == outerPath.end() && mismatch.first->empty());
}

ReleaseScan ScanRelease(const fs::path& root)
{
    ReleaseScan scan;
    std::error_code error;
    // With no directory options, links to folders are not followed, so their contents are never
    // scanned; ScanEntry reports such links instead. Any error, whether opening or advancing, ends
    // the walk.
    fs::recursive_directory_iterator entries(root, fs::directory_options::none, error);
    for (; !error && entries != fs::recursive_directory_iterator(); entries.increment(error))
        ScanEntry(root, *entries, scan);
    if (error)
        scan.problems.push_back("cannot read the release folder " + root.string() + ": " + error.message());
    std::sort(scan.files.begin(), scan.files.end(),
              [](const ReleaseFile& a, const ReleaseFile& b) { return a.relativePath < b.relativePath; });
    FindCaseCollisions(scan);
    return scan;
}
