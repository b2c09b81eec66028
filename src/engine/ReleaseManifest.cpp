/*
 * Turns the release's three signed text documents (manifest, pointer and sources) into structures
 * and back. Each document is a header line followed by tab-separated lines and must end in a
 * newline. DocumentLines checks size, ending and header, Split cuts lines into fields, and small
 * validators (Number, IsDigest, IsSafePath and the version checks) refuse anything not in the form
 * the Format functions write. Manifest and pointer share their release lines through ReleaseLines
 * and their acceptance rules through JudgeDocument; TakesRelease and ReportQuery serve how a
 * release is handed out and reported.
 */
#include "engine/ReleaseManifest.h"

#include "engine/FileList.h"
#include "net/ConnectionRules.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

// Each document's first line must equal its header exactly, so a header with a different number
// after it is refused outright.
const std::string HEADER = "morvex release manifest 1";
const std::string SOURCES_HEADER = "morvex release sources 1";
const std::string POINTER_HEADER = "morvex release pointer 1";
// Both directions use this one table: formatting looks a kind up by key, parsing searches it by
// name, so a new kind needs only an entry here.
const std::map<SourceKind, std::string> SOURCE_KIND_NAMES = {{SourceKind::Patch, "patch"},
                                                            {SourceKind::Compressed, "compressed"}};
// 19 decimal digits stay below 2^64, so Number can hand them to stoull without any overflow check.
constexpr size_t MAX_NUMBER_DIGITS = 19;

// Always returns at least one part, even for empty text, and keeps empty parts: "a\t\tb" gives
// "a", "" and "b". Callers rely on parts[0] existing.
std::vector<std::string> Split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        parts.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.emplace_back(text.substr(start));
    return parts;
}

std::optional<uint64_t> Number(const std::string& text)
{
    // Refuses signs, spaces and leading "+", which stoull would otherwise accept; leading zeros
    // pass, so "007" reads as 7.
    if (text.empty() || text.size() > MAX_NUMBER_DIGITS || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text);
}

bool IsDigest(const std::string& text)
{
    // Only lower-case hex of exactly 64 digits, the form the writers use; upper-case digests are
    // refused rather than folded.
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool IsSafePath(const std::string& path)
{
    return IsSafeListPath(WidenListText(path));
}

std::optional<ManifestFile> ParseFile(const std::vector<std::string>& fields)
{
    // A file line is "file", path, size, digest; the name in fields[0] was already matched by the
    // caller.
    if (fields.size() != 4 || !IsSafePath(fields[1]) || !IsDigest(fields[3]))
        return std::nullopt;
    const std::optional<uint64_t> size = Number(fields[2]);
    if (!size)
        return std::nullopt;
    return ManifestFile{fields[1], *size, fields[3]};
}

// The lines of a document after its header; none unless it ends with a newline and starts with `header`.
std::optional<std::vector<std::string>> DocumentLines(std::string_view text, const std::string& header,
                                                      uint64_t maxBytes)
{
    // The final newline is required so a document cut short in transfer cannot parse as a shorter
    // but valid one.
    if (text.size() > maxBytes || text.empty() || text.back() != '\n')
        return std::nullopt;
    // Only the last newline is dropped; "H\nproduct\tX\n" gives the lines "H" and "product\tX",
    // and a blank line inside stays as an empty line that the parsers later refuse.
    std::vector<std::string> lines = Split(text.substr(0, text.size() - 1), '\n');
    if (lines.empty() || lines[0] != header)
        return std::nullopt;
    lines.erase(lines.begin());
    return lines;
}

// The header and the lines that a manifest and a pointer share: the release they name.
template <typename Document>
std::string ReleaseLines(const std::string& header, const Document& document)
{
    // The five release lines come out in a fixed order, but the parsers read them into a map, so
    // order is not checked on the way in.
    return header + "\nproduct\t" + document.product + "\nsuite\t" + document.suiteVersion + "\nupdater\t" +
           document.updaterVersion + "\nsequence\t" + std::to_string(document.sequence) + "\nexpires\t" +
           std::to_string(document.expires) + "\n";
}

// kind, path, source path, size, digest, window[, base digest]
std::optional<ReleaseSource> ParseSource(const std::vector<std::string>& fields)
{
    // The kind is looked up before the field count is known, which is safe because Split always
    // yields a fields[0].
    const auto kind = std::find_if(SOURCE_KIND_NAMES.begin(), SOURCE_KIND_NAMES.end(),
                                   [&](const auto& named) { return named.second == fields[0]; });
    // Patches carry a seventh field, the base digest; compressed sources have six, so the count
    // itself depends on the kind just found.
    if (kind == SOURCE_KIND_NAMES.end() || fields.size() != (kind->first == SourceKind::Patch ? 7u : 6u) ||
        !IsSafePath(fields[1]) || !IsSafePath(fields[2]) || !IsDigest(fields[4]))
        return std::nullopt;
    const std::optional<uint64_t> size = Number(fields[3]);
    // Capping the text at two digits before Number keeps the window small enough to cast to
    // uint32_t below; "027" has three characters and is refused.
    const std::optional<uint64_t> window = fields[5].size() <= 2 ? Number(fields[5]) : std::nullopt;
    if (!size || !window || *window < MIN_WINDOW_LOG || *window > 31)
        return std::nullopt;
    ReleaseSource source{kind->first, fields[1], fields[2], *size, fields[4], static_cast<uint32_t>(*window), ""};
    // Only patches read fields[6]; the field-count check above guarantees it exists exactly then.
    if (source.kind == SourceKind::Patch) {
        if (!IsDigest(fields[6]))
            return std::nullopt;
        source.baseSha256 = fields[6];
    }
    return source;
}

} // namespace

// A linear scan that lowercases every entry on each call, matching the case-blind duplicate check
// in ParseManifest.
const ManifestFile* ReleaseManifest::Find(std::string_view path) const
{
    const std::string wanted = LowerListText(path);
    const auto found = std::find_if(files.begin(), files.end(),
                                    [&](const ManifestFile& file) { return LowerListText(file.path) == wanted; });
    return found == files.end() ? nullptr : &*found;
}

std::string FormatManifest(const ReleaseManifest& manifest)
{
    std::string text = ReleaseLines(HEADER, manifest);
    for (const ManifestFile& file : manifest.files)
        text += "file\t" + file.path + "\t" + std::to_string(file.size) + "\t" + file.sha256 + "\n";
    return text;
}

std::optional<ReleaseManifest> ParseManifest(std::string_view text)
{
    const std::optional<std::vector<std::string>> lines = DocumentLines(text, HEADER, MAX_MANIFEST_BYTES);
    if (!lines)
        return std::nullopt;
    ReleaseManifest manifest;
    std::map<std::string, std::string> fields;
    std::set<std::string> paths;
    for (const std::string& line : *lines) {
        const std::vector<std::string> parts = Split(line, '\t');
        // File lines may repeat; every other line must name a field once.
        if (parts[0] == "file") {
            const std::optional<ManifestFile> file = ParseFile(parts);
            // Paths are compared in lower case, so "A\b.dll" and "a\B.DLL" count as the same file
            // and the second is refused.
            if (!file || !paths.insert(LowerListText(file->path)).second)
                return std::nullopt;
            manifest.files.push_back(*file);
        } else if (parts.size() != 2 || !fields.emplace(parts[0], parts[1]).second) {
            return std::nullopt;
        }
    }
    const std::set<std::string> expected = {"product", "suite", "updater", "sequence", "expires"};
    std::set<std::string> present;
    for (const auto& field : fields)
        present.insert(field.first);
    // Comparing the whole set refuses both a missing field and any unknown one.
    if (present != expected)
        return std::nullopt;
    manifest.product = fields["product"];
    manifest.suiteVersion = fields["suite"];
    manifest.updaterVersion = fields["updater"];
    const std::optional<uint64_t> sequence = Number(fields["sequence"]);
    const std::optional<uint64_t> expires = Number(fields["expires"]);
    // Done only after the set check, so the operator[] lookups above never invent an empty field.
    if (!sequence || !expires || !IsVersionText(manifest.suiteVersion) || !IsUpdaterVersion(manifest.updaterVersion) ||
        manifest.product.empty())
        return std::nullopt;
    manifest.sequence = *sequence;
    manifest.expires = *expires;
    return manifest;
}

std::string FormatPointer(const ReleasePointer& pointer)
{
    std::string text = ReleaseLines(POINTER_HEADER, pointer);
    // Size and digest share one tab field, separated by a space, which ReadManifestField splits
    // apart.
    text += "manifest\t" + std::to_string(pointer.manifestSize) + " " + pointer.manifestSha256 + "\n";
    text += "rollout\t" + std::to_string(pointer.rolloutPercent) + "\n";
    text += "start-delay\t" + std::to_string(pointer.startDelaySeconds) + "\n";
    // An empty report path writes no line, and ParsePointer then reads it back as empty.
    if (!pointer.reportPath.empty())
        text += "report\t" + pointer.reportPath + "\n";
    return text;
}

namespace {

bool IsReportPath(const std::string& path)
{
    // With signed or unsigned char alike, bytes outside printable ASCII fail one of the two
    // bounds; spaces, '?' and '#' are refused so the path cannot carry a query or fragment.
    return !path.empty() && path.size() <= MAX_REPORT_PATH_LENGTH && path[0] == '/' &&
           std::all_of(path.begin(), path.end(), [](char c) { return c > 0x20 && c < 0x7F && c != '?' && c != '#'; });
}

// "SIZE SHA256"
bool ReadManifestField(const std::string& text, ReleasePointer& pointer)
{
    const std::vector<std::string> parts = Split(text, ' ');
    // The size is read only when there are exactly two parts, so parts[1] below is never out of
    // range.
    const std::optional<uint64_t> size = parts.size() == 2 ? Number(parts[0]) : std::nullopt;
    // A pointer naming a manifest larger than the most the updater reads is refused here, before
    // any fetch.
    if (!size || *size > MAX_MANIFEST_BYTES || !IsDigest(parts[1]))
        return false;
    pointer.manifestSize = *size;
    pointer.manifestSha256 = parts[1];
    return true;
}

} // namespace

std::optional<ReleasePointer> ParsePointer(std::string_view text)
{
    const std::optional<std::vector<std::string>> lines = DocumentLines(text, POINTER_HEADER, MAX_POINTER_BYTES);
    if (!lines)
        return std::nullopt;
    std::map<std::string, std::string> fields;
    for (const std::string& line : *lines) {
        const std::vector<std::string> parts = Split(line, '\t');
        // Unlike the manifest, every pointer line is a two-field name and value; there is no
        // repeated line kind.
        if (parts.size() != 2 || !fields.emplace(parts[0], parts[1]).second)
            return std::nullopt;
    }
    const std::set<std::string> required = {"product", "suite",    "updater", "sequence",
                                            "expires", "manifest", "rollout", "start-delay"};
    std::set<std::string> present;
    for (const auto& field : fields)
        present.insert(field.first);
    // Removing the optional field before comparing lets its presence or absence pass, while any
    // other extra or missing field still refuses the pointer.
    present.erase("report");
    if (present != required)
        return std::nullopt;
    ReleasePointer pointer;
    pointer.product = fields["product"];
    pointer.suiteVersion = fields["suite"];
    pointer.updaterVersion = fields["updater"];
    pointer.reportPath = fields.count("report") ? fields["report"] : "";
    const std::optional<uint64_t> sequence = Number(fields["sequence"]);
    const std::optional<uint64_t> expires = Number(fields["expires"]);
    const std::optional<uint64_t> rollout = Number(fields["rollout"]);
    const std::optional<uint64_t> delay = Number(fields["start-delay"]);
    // Rollout at most 100 and delay at most 86400 seconds; ReadManifestField fills the manifest
    // size and digest as part of this check.
    if (!sequence || !expires || !rollout || *rollout > FULL_ROLLOUT || !delay || *delay > MAX_START_DELAY_SECONDS ||
        pointer.product.empty() || !IsVersionText(pointer.suiteVersion) || !IsUpdaterVersion(pointer.updaterVersion) ||
        !ReadManifestField(fields["manifest"], pointer) || (fields.count("report") && !IsReportPath(pointer.reportPath)))
        return std::nullopt;
    pointer.sequence = *sequence;
    pointer.expires = *expires;
    pointer.rolloutPercent = static_cast<uint32_t>(*rollout);
    pointer.startDelaySeconds = static_cast<uint32_t>(*delay);
    return pointer;
}

std::string ReportQuery(const std::string& from, const std::string& to, const std::string& outcome,
                        const std::string& protocol)
{
    // Each value goes through PercentEncoded before the separators are added, so the values cannot
    // introduce '&' or '=' of their own.
    return "from=" + PercentEncoded(from) + "&to=" + PercentEncoded(to) + "&status=" + PercentEncoded(outcome) +
           "&protocol=" + PercentEncoded(protocol);
}

bool PointerNamesManifest(const ReleasePointer& pointer, const ReleaseManifest& manifest, uint64_t size,
                          const std::string& sha256)
{
    // Sequence and expiry are deliberately left out, as the header explains.
    return pointer.manifestSize == size && pointer.manifestSha256 == sha256 && pointer.product == manifest.product &&
           pointer.suiteVersion == manifest.suiteVersion && pointer.updaterVersion == manifest.updaterVersion;
}

std::string FormatSources(const ReleaseSources& sources)
{
    std::string text = SOURCES_HEADER + "\n";
    text += "manifest\t" + sources.manifestSha256 + "\n";
    for (const ReleaseSource& source : sources.sources) {
        // at() cannot throw here because the table names every SourceKind.
        text += SOURCE_KIND_NAMES.at(source.kind) + "\t" + source.path + "\t" + source.sourcePath + "\t" +
                std::to_string(source.size) + "\t" + source.sha256 + "\t" + std::to_string(source.windowLog);
        // The trailing base digest is written for patches only, matching the seven-field rule in
        // ParseSource.
        text += source.kind == SourceKind::Patch ? "\t" + source.baseSha256 + "\n" : "\n";
    }
    return text;
}

std::optional<ReleaseSources> ParseSources(std::string_view text)
{
    const std::optional<std::vector<std::string>> lines = DocumentLines(text, SOURCES_HEADER, MAX_SOURCES_BYTES);
    // An empty list means no manifest line, which is required; zero sources after it are allowed.
    if (!lines || lines->empty())
        return std::nullopt;
    const std::vector<std::string> manifest = Split(lines->front(), '\t');
    if (manifest.size() != 2 || manifest[0] != "manifest" || !IsDigest(manifest[1]))
        return std::nullopt;
    ReleaseSources sources{manifest[1], {}};
    // Any bad source line refuses the whole document rather than skipping that source.
    for (auto line = lines->begin() + 1; line != lines->end(); ++line) {
        const std::optional<ReleaseSource> source = ParseSource(Split(*line, '\t'));
        if (!source)
            return std::nullopt;
        sources.sources.push_back(*source);
    }
    return sources;
}

bool IsVersionText(std::string_view text)
{
    // The cast keeps UTF-8 bytes (0x80 and up) from reading as negative and being taken for
    // control characters; only bytes below 0x20 and 0x7F are refused.
    return !text.empty() && text.size() <= 32 &&
           std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool IsUpdaterVersion(std::string_view text)
{
    // Ruling out a leading or trailing dot, then allowing at most one, gives "2" and "2.5" but not
    // ".5", "2." or "2.5.1".
    if (text.empty() || text.size() > 16 || text.front() == '.' || text.back() == '.')
        return false;
    return text.find_first_not_of("0123456789.") == std::string_view::npos &&
           std::count(text.begin(), text.end(), '.') <= 1;
}

namespace {

template <typename Document>
ManifestVerdict JudgeDocument(const Document& document, uint64_t now, std::optional<uint64_t> lastSequence)
{
    // Checked in this order, so a document for another product is reported as such even when it
    // has also expired.
    if (document.product != PRODUCT_NAME)
        return ManifestVerdict::OtherProduct;
    // The expiry second itself already counts as expired.
    if (now >= document.expires)
        return ManifestVerdict::Expired;
    // An equal sequence is Trusted, so the same release read again is accepted; only a strictly
    // lower one is Older.
    if (lastSequence && document.sequence < *lastSequence)
        return ManifestVerdict::Older;
    return ManifestVerdict::Trusted;
}

} // namespace

ManifestVerdict Judge(const ReleaseManifest& manifest, uint64_t now, std::optional<uint64_t> lastSequence)
{
    return JudgeDocument(manifest, now, lastSequence);
}

ManifestVerdict Judge(const ReleasePointer& pointer, uint64_t now, std::optional<uint64_t> lastSequence)
{
    return JudgeDocument(pointer, now, lastSequence);
}

bool TakesRelease(uint32_t draw, uint32_t rolloutPercent)
{
    // A share is turned into draws by multiplying by 100: a rollout of 25 takes draws 0 to 2499, 0
    // takes none, and anything above 100 is capped to all 10000.
    return draw < std::min(rolloutPercent, FULL_ROLLOUT) * (ROLLOUT_DRAWS / FULL_ROLLOUT);
}
