/*
 * Reads, builds and replaces a release's pointer, the signed file that names a manifest by its
 * size and SHA-256 and carries rollout settings. ReadPointer checks the signature, the parse and
 * the match with the manifest text. RepointTree reads the signed manifest and the current pointer,
 * applies the requested change, raises the sequence, checks lifetimes, then formats, signs and
 * swaps in the new pair by renames. VerifyPointer runs the same read with the public key and
 * treats a tree without pointer files as having no problem.
 */
#include "Pointer.h"

#include "FileWork.h"
#include "SignedFiles.h"
#include "Signing.h"

#include <ctime>

namespace fs = std::filesystem;

namespace {

using Problems = std::vector<std::string>;

std::string UtcDate(uint64_t seconds)
{
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[32] = "";
    // Falls back to plain seconds when the time cannot be broken down or does not fit; otherwise
    // 86400 prints as 1970-01-02 00:00 UTC.
    if (!gmtime_r(&time, &parts) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts) == 0)
        return std::to_string(seconds) + " s after 1970";
    return text;
}

// Trees published before pointers have neither file.
bool HasPointer(const fs::path& program)
{
    std::error_code error;
    // Either file counts, so a tree with only one of the pair goes on to a read that fails rather
    // than passing as having no pointer; the error_code form returns false instead of throwing.
    return fs::exists(program / fs::path(POINTER_NAME), error) ||
           fs::exists(program / fs::path(POINTER_SIGNATURE_NAME), error);
}

// The pointer in `program`, signed by `key`, that names the manifest `manifestText`; none, and `problem`, otherwise.
std::optional<ReleasePointer> ReadPointer(const fs::path& program, const fs::path& key, KeyHalf half,
                                          const ReleaseManifest& manifest, const std::string& manifestText,
                                          std::string& problem)
{
    const std::optional<std::string> text =
        ReadSigned(program, POINTER_NAME, POINTER_SIGNATURE_NAME, key, half, problem);
    if (!text)
        return std::nullopt;
    const std::optional<ReleasePointer> pointer = ParsePointer(*text);
    // The match compares the pointer with the size and SHA-256 of the exact manifest text, so any
    // changed byte breaks it.
    if (!pointer)
        problem = "the pointer is not well-formed";
    else if (!PointerNamesManifest(*pointer, manifest, manifestText.size(), Sha256Of(manifestText)))
        problem = "the pointer names another manifest than " + ProgramFileName(MANIFEST_NAME);
    else
        return pointer;
    return std::nullopt;
}

// Why a repointed pointer that expires as `next` says must not be written, or none.
std::optional<std::string> LifeProblem(const ReleasePointer& next, const ReleaseManifest& manifest, uint64_t now)
{
    // The manifest is checked first, since no --expires value can rescue an expired release.
    if (manifest.expires <= now)
        return "the release expired on " + UtcDate(manifest.expires) + ": build it again";
    // An expiry equal to `now` already counts as expired.
    if (next.expires <= now)
        return "the pointer expired on " + UtcDate(next.expires) + ": give it a new life with --expires DAYS";
    // The updater refuses the manifest from then on, whatever the pointer says.
    if (next.expires > manifest.expires)
        return "the pointer would outlive its manifest, which expires on " + UtcDate(manifest.expires) +
               ": build the release again for a longer life";
    return std::nullopt;
}

// Puts the new pointer and its signature in place, each by a rename, so that the
// server never serves part of a file; on failure the tree keeps its old pair.
Problems ReplacePointer(const fs::path& program, const std::string& text, const std::string& signature)
{
    const fs::path pointerPath = program / fs::path(POINTER_NAME);
    const fs::path signaturePath = program / fs::path(POINTER_SIGNATURE_NAME);
    // The new files sit beside the old ones in the same folder, so each rename stays within one
    // file system.
    const auto beside = [&](const fs::path& path) { return program / ("." + path.filename().string() + ".new"); };
    // Read before anything is written so it can be put back later; a missing signature stops the
    // swap before any file changes.
    const std::optional<std::string> oldSignature = ReadText(signaturePath);
    std::error_code ignored;
    const auto fail = [&](const std::string& what) {
        // Removing a file that was already renamed away fails quietly through `ignored`.
        fs::remove(beside(pointerPath), ignored);
        fs::remove(beside(signaturePath), ignored);
        return Problems{"cannot " + what + " in " + program.string() + "; the tree keeps its pointer"};
    };
    if (!oldSignature || !WriteText(beside(pointerPath), text) || !WriteText(beside(signaturePath), signature))
        return fail("write the new pointer");
    std::error_code error;
    // The signature goes in first; if the pointer's rename then fails, the old signature is
    // rewritten and renamed back so the pair on disk still matches.
    fs::rename(beside(signaturePath), signaturePath, error);
    if (error)
        return fail("put the new signature in place (" + error.message() + ")");
    fs::rename(beside(pointerPath), pointerPath, error);
    if (error) {
        // The old pointer stays: so must the signature that matches it.
        if (WriteText(beside(signaturePath), *oldSignature))
            fs::rename(beside(signaturePath), signaturePath, ignored);
        return fail("put the new pointer in place (" + error.message() + ")");
    }
    return {};
}

} // namespace

void PointerChange::ApplyTo(ReleasePointer& pointer) const
{
    // A field the change leaves unset keeps the pointer's current value.
    pointer.rolloutPercent = rolloutPercent.value_or(pointer.rolloutPercent);
    pointer.startDelaySeconds = startDelaySeconds.value_or(pointer.startDelaySeconds);
    pointer.reportPath = reportPath.value_or(pointer.reportPath);
}

std::optional<std::string> ReportPathProblem(const std::string& path)
{
    // The pointer's parser is the one rule: a path it reads back unchanged is one the updater takes.
    ReleasePointer probe;
    // The other fields are filled only so that the pointer formats and parses; reportPath is the
    // one field that differs between calls.
    probe.product = PRODUCT_NAME;
    probe.suiteVersion = "1";
    probe.updaterVersion = "1";
    probe.manifestSha256 = std::string(64, '0');
    probe.reportPath = path;
    const std::optional<ReleasePointer> read = ParsePointer(FormatPointer(probe));
    // An empty path is refused even when it reads back unchanged.
    if (!path.empty() && read && read->reportPath == path)
        return std::nullopt;
    return "needs an absolute URL path such as /updates/report: at most " + std::to_string(MAX_REPORT_PATH_LENGTH) +
           " printable ASCII characters, without spaces, '?' or '#'";
}

ReleasePointer PointerOf(const ReleaseManifest& manifest, const std::string& manifestText, const PointerChange& change)
{
    ReleasePointer pointer;
    pointer.product = manifest.product;
    pointer.suiteVersion = manifest.suiteVersion;
    pointer.updaterVersion = manifest.updaterVersion;
    pointer.sequence = manifest.sequence;
    // Identity, sequence and expiry come from the manifest; the change then sets rollout, start
    // delay and report path.
    pointer.expires = manifest.expires;
    pointer.manifestSize = manifestText.size();
    pointer.manifestSha256 = Sha256Of(manifestText);
    change.ApplyTo(pointer);
    return pointer;
}

std::optional<std::string> PointerText(const ReleasePointer& pointer, std::string& problem)
{
    std::string text = FormatPointer(pointer);
    // The text is kept only if it parses again, so nothing the parser refuses gets signed.
    if (ParsePointer(text))
        return text;
    problem = "cannot write a pointer the updater reads: a manifest of " + std::to_string(pointer.manifestSize) +
              " bytes (at most " + std::to_string(MAX_MANIFEST_BYTES) + "), " + DescribePointer(pointer);
    return std::nullopt;
}

uint64_t NextSequence(uint64_t current, uint64_t now)
{
    // Strictly rising: the clock when it is ahead, otherwise one more. Current 500 with now 400
    // gives 501; with now 900 it gives 900.
    return now > current ? now : current + 1;
}

std::string DescribePointer(const ReleasePointer& pointer)
{
    return "rollout " + std::to_string(pointer.rolloutPercent) + "%, start delay " +
           std::to_string(pointer.startDelaySeconds) + " s, " +
           (pointer.reportPath.empty() ? "no reports" : "reports to " + pointer.reportPath);
}

Problems RepointTree(const RepointOptions& options, std::ostream& log)
{
    const fs::path tree = NormalFolder(options.tree);
    const fs::path program = tree / PROGRAM;
    std::string problem;
    // Read with the same key that signs the new pointer further down.
    const std::optional<std::string> manifestText =
        ReadSigned(program, MANIFEST_NAME, SIGNATURE_NAME, options.key, KeyHalf::Private, problem);
    if (!manifestText)
        return {problem};
    const std::optional<ReleaseManifest> manifest = ParseManifest(*manifestText);
    if (!manifest)
        return {"the manifest is not well-formed"};
    if (!HasPointer(program))
        return {tree.string() + " has no " + ProgramFileName(POINTER_NAME) +
                ": build it again with --key to give it one"};
    const std::optional<ReleasePointer> current =
        ReadPointer(program, options.key, KeyHalf::Private, *manifest, *manifestText, problem);
    if (!current)
        return {problem};

    // Starts from the current pointer, so settings the change does not name carry over.
    ReleasePointer next = *current;
    options.change.ApplyTo(next);
    next.sequence = NextSequence(current->sequence, options.now);
    // E.g. 30 days give now + 30 × SECONDS_PER_DAY; without the option the current expiry is kept.
    if (options.expiresDays)
        next.expires = options.now + *options.expiresDays * SECONDS_PER_DAY;
    if (const std::optional<std::string> life = LifeProblem(next, *manifest, options.now))
        return {*life};
    const std::optional<std::string> text = PointerText(next, problem);
    // Signing is skipped when formatting failed, leaving PointerText's problem to report.
    const std::optional<std::vector<uint8_t>> signature = text ? Sign(*text, options.key, problem) : std::nullopt;
    if (!signature)
        return {problem};
    Problems problems = ReplacePointer(program, *text, std::string(signature->begin(), signature->end()));
    // Logged only after both files are in place.
    if (problems.empty())
        log << "repointed " << tree.string() << ": " << DescribePointer(next) << "; sequence " << next.sequence
            << ", expires " << UtcDate(next.expires) << "\n";
    return problems;
}

Problems VerifyPointer(const fs::path& program, const fs::path& publicKey, const ReleaseManifest& manifest,
                       const std::string& manifestText, std::optional<ReleasePointer>& found)
{
    std::string problem;
    // No pointer files leave both `found` and `problem` empty, which counts as success; a pointer
    // that fails to read leaves `found` empty and its problem reported.
    found = HasPointer(program) ? ReadPointer(program, publicKey, KeyHalf::Public, manifest, manifestText, problem)
                                : std::nullopt;
    return problem.empty() ? Problems{} : Problems{problem};
}
