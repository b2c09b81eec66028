/*
 * Tests PlanFetches, which turns download-list lines into planned files with ordered fetch
 * sources. It also tests DownloadShare, which turns received and settled bytes into a percentage,
 * and DownloadBytes. The Planning fixture owns the list, a signed release of two files, the
 * offered sources and a map of installed file hashes. Plan points FetchPlanInputs at those members
 * and counts hash lookups, so tests edit the members and plan again. Unsigned planning passes no
 * release or sources and works from the list alone.
 */
#include "engine/FetchPlan.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// BASE is the hash of the installed a.dll, so patches built on BASE can apply. OTHER_BASE matches
// nothing installed. SHA serves as every file and source hash.
const std::string BASE(64, 'b');
const std::string OTHER_BASE(64, 'c');
const std::string SHA(64, 'a');

// The window log defaults to 20. Only patches are given a base.
ReleaseSource Source(SourceKind kind, const std::string& path, const std::string& sourcePath, uint64_t size,
                     uint32_t windowLog = 20, const std::string& base = "")
{
    return {kind, path, sourcePath, size, SHA, windowLog, base};
}

struct Planning {
    // One line in md5, path and token form, naming a.dll from the release.
    std::vector<std::wstring> list = {L"0123\tlib\\a.dll\t5.0"};
    // The release lists a.dll at 1000 bytes and b.dll at 10 bytes; those sizes are what plain
    // sources and the size checks compare against.
    ReleaseManifest release{PRODUCT_NAME, "5.0", "1", 1, 2, {{"lib\\a.dll", 1000, SHA}, {"lib\\b.dll", 10, SHA}}};
    ReleaseSources sources{SHA, {}};
    // Keyed by the absolute path under suiteRoot, as the planner asks for it.
    std::map<std::wstring, std::string> installed = {{L"C:\\suite\\lib\\a.dll", BASE}};
    // Counts calls to installedSha256, so tests can see when the planner hashes the installed
    // file.
    int installedAsked = 0;

    // The lambda captures this and reads installed at call time, so edits made after construction
    // are seen. It is only used during the PlanFetches call.
    std::optional<std::vector<PlannedFile>> Plan(bool signedRelease = true)
    {
        FetchPlanInputs inputs;
        inputs.downloadList = &list;
        inputs.downloadDir = L"C:\\work\\5.0";
        inputs.suiteRoot = L"C:\\suite";
        inputs.release = signedRelease ? &release : nullptr;
        inputs.sources = signedRelease ? &sources : nullptr;
        inputs.installedSha256 = [this](const std::wstring& path) -> std::optional<std::string> {
            ++installedAsked;
            const auto found = installed.find(path);
            return found == installed.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        return PlanFetches(inputs);
    }

    // The planned sources of the one file, as kind and size.
    std::vector<std::pair<std::optional<SourceKind>, uint64_t>> SourcesPlanned()
    {
        // value() throws when no plan is made, so callers use this only for lists that plan. Only
        // the first planned file is read.
        std::vector<std::pair<std::optional<SourceKind>, uint64_t>> found;
        const std::vector<PlannedFile> plan = Plan().value();
        for (const FetchSource& source : plan.front().sources)
            found.emplace_back(source.encoding, source.size);
        return found;
    }
};

TEST(FetchPlan, EveryFormOfAFileOnceInPlace)
{
    Planning planning;
    // The patch names its file in capitals, yet it is still matched to lib\a.dll.
    planning.sources.sources = {Source(SourceKind::Compressed, "lib\\a.dll", "lib\\a.dll.zst", 400),
                                Source(SourceKind::Patch, "LIB\\A.DLL", "lib\\a.dll.b.zpatch", 30, 20, BASE)};
    // The result has three sources, cheapest first: the 30-byte patch, the 400-byte compressed
    // file, then the 1000-byte plain file. Remote names use forward slashes. Encoded files are
    // stored beside the target under downloadDir, and the plain source writes straight to the
    // target path.
    const std::optional<std::vector<PlannedFile>> plan = planning.Plan();
    ASSERT_TRUE(plan && plan->size() == 1);
    const PlannedFile& file = plan->front();
    EXPECT_EQ(file.listPath, L"lib\\a.dll");
    EXPECT_EQ(file.localPath, L"C:\\work\\5.0\\lib\\a.dll");
    EXPECT_EQ(file.md5, "0123");
    ASSERT_TRUE(file.released);
    EXPECT_EQ(file.released->size, 1000u);
    ASSERT_EQ(file.sources.size(), 3u);
    const FetchSource& patch = file.sources[0];
    EXPECT_EQ(patch.encoding, SourceKind::Patch);
    EXPECT_EQ(patch.remoteName, L"lib/a.dll.b.zpatch");
    EXPECT_EQ(patch.localPath, L"C:\\work\\5.0\\lib\\a.dll.b.zpatch");
    EXPECT_EQ(patch.basePath, L"C:\\suite\\lib\\a.dll");
    EXPECT_EQ(file.sources[1].encoding, SourceKind::Compressed);
    const FetchSource& plain = file.sources[2];
    EXPECT_FALSE(plain.encoding);
    EXPECT_EQ(plain.remoteName, L"lib/a.dll");
    EXPECT_EQ(plain.localPath, file.localPath);
    EXPECT_EQ(plain.size, 1000u);
}

TEST(FetchPlan, OnlyTheSourcesThisInstallationCanUse)
{
    using Kind = std::optional<SourceKind>;
    // An empty encoding marks the plain file itself.
    const Kind patch = SourceKind::Patch, compressed = SourceKind::Compressed, plain = std::nullopt;
    // Each dropped row leaves only the plain file: a patch whose base hash is not installed, a
    // window above MAX_WINDOW_LOG, a source not smaller than the 1000-byte file, a source path
    // that lands on a release file (matched without regard to case), and a source for b.dll, which
    // is not in the list.
    const struct {
        const char* name;
        std::vector<ReleaseSource> offered;
        std::vector<std::pair<Kind, uint64_t>> planned;
    } cases[] = {
        {"the fewest bytes first", {Source(SourceKind::Compressed, "lib\\a.dll", "x.zst", 400),
                                    Source(SourceKind::Patch, "lib\\a.dll", "x.p1", 500, 20, BASE),
                                    Source(SourceKind::Patch, "lib\\a.dll", "x.p2", 300, 20, BASE)},
         {{patch, 300}, {compressed, 400}, {patch, 500}, {plain, 1000}}},
        {"a patch from another base", {Source(SourceKind::Patch, "lib\\a.dll", "x.p", 30, 20, OTHER_BASE)},
         {{plain, 1000}}},
        {"a window beyond the cap", {Source(SourceKind::Compressed, "lib\\a.dll", "x.zst", 400, MAX_WINDOW_LOG + 1)},
         {{plain, 1000}}},
        {"not smaller than the file", {Source(SourceKind::Compressed, "lib\\a.dll", "x.zst", 1000)}, {{plain, 1000}}},
        {"where a file of the release lies", {Source(SourceKind::Compressed, "lib\\a.dll", "LIB\\B.dll", 5)},
         {{plain, 1000}}},
        {"another file's", {Source(SourceKind::Compressed, "lib\\b.dll", "b.zst", 5)}, {{plain, 1000}}},
    };
    for (const auto& row : cases) {
        // A fresh Planning for each row, so only its offered sources differ.
        Planning planning;
        planning.sources.sources = row.offered;
        EXPECT_EQ(planning.SourcesPlanned(), row.planned) << row.name;
    }
}

// Two patches for one file still cost a single hash of the installed file. When the file is
// missing, both patches drop and only the plain file remains. A plan with no patch never asks for
// a hash.
TEST(FetchPlan, TheInstalledFileIsHashedOnceAndOnlyForAPatch)
{
    Planning planning;
    planning.sources.sources = {Source(SourceKind::Patch, "lib\\a.dll", "p1", 30, 20, OTHER_BASE),
                                Source(SourceKind::Patch, "lib\\a.dll", "p2", 40, 20, BASE)};
    EXPECT_EQ(planning.SourcesPlanned().size(), 2u);
    EXPECT_EQ(planning.installedAsked, 1);
    planning.installed.clear(); // a file the installation lacks
    EXPECT_EQ(planning.SourcesPlanned().size(), 1u);
    planning.sources.sources = {Source(SourceKind::Compressed, "lib\\a.dll", "z", 30)};
    planning.installedAsked = 0;
    planning.Plan();
    EXPECT_EQ(planning.installedAsked, 0);
}

// One bad line, placed after a valid one, is enough to leave the whole list without a plan. The
// unsigned case after the loop shows that without a release any safe relative path is accepted,
// with only the plain source and no release entry.
TEST(FetchPlan, ListsThatCannotBeFetchedSafelyHaveNoPlan)
{
    const struct {
        const char* name;
        std::wstring line;
        bool signedRelease;
    } cases[] = {
        {"no two TABs", L"0123\tlib\\a.dll", false},
        {"leaves the folder", L"0123\t..\\a.dll\t5.0", false},
        {"absolute", L"0123\tC:\\a.dll\t5.0", false},
        {"not in the signed release", L"0123\tlib\\c.dll\t5.0", true},
    };
    for (const auto& row : cases) {
        Planning planning;
        planning.list = {L"0123\tlib\\b.dll\t5.0", row.line};
        EXPECT_FALSE(planning.Plan(row.signedRelease)) << row.name;
    }
    Planning unsigned_;
    unsigned_.list = {L"0123\tlib\\c.dll\t5.0"};
    const std::optional<std::vector<PlannedFile>> plan = unsigned_.Plan(false);
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->front().released);
    EXPECT_EQ(plan->front().sources.size(), 1u);
}

// Sized plans count bytes: the total starts as the cheapest source of each file, 90 + 10 = 100.
// Bytes beyond that raise the total, giving 10 + 1000 = 1010 after the fallback. Percent stays at
// 99 until every file is settled, even when received equals total. Settling a file with 0 bytes,
// one already present, still completes it. An unsigned plan has no sizes, so TotalBytes is 0 and
// Percent counts settled files: 1 of 2 is 50.
TEST(FetchPlan, ShareCountsTheBytesFetchedAgainstThoseStillToComeOrElseTheFiles)
{
    Planning planning;
    planning.list = {L"0123\tlib\\a.dll\t5.0", L"0123\tlib\\b.dll\t5.0"};
    planning.sources.sources = {Source(SourceKind::Patch, "lib\\a.dll", "p", 90, 20, BASE)};
    const std::vector<PlannedFile> plan = *planning.Plan(); // a patch of 90 bytes, a plain file of 10

    DownloadShare inOrder(plan);
    EXPECT_EQ(inOrder.Percent(), 0);
    EXPECT_EQ(inOrder.TotalBytes(), 100u);
    inOrder.Received(45); // half the patch, under way
    EXPECT_EQ(inOrder.Percent(), 45);
    inOrder.Received(45);
    inOrder.Settled(0, {FileOutcome::Verified, 90});
    EXPECT_EQ(inOrder.Percent(), 90);
    inOrder.Settled(1, {FileOutcome::Verified, 0}); // left by an earlier run
    EXPECT_EQ(inOrder.Percent(), 100);

    DownloadShare fallback(plan);
    fallback.Received(10);
    fallback.Settled(1, {FileOutcome::Verified, 10}); // the second file first
    EXPECT_EQ(fallback.Percent(), 10);
    fallback.Received(1000); // the patch failed: the plain file comes instead
    EXPECT_EQ(fallback.Percent(), 99) << "full only once every file is settled";
    EXPECT_EQ(fallback.TotalBytes(), 1010u);
    fallback.Settled(0, {FileOutcome::Verified, 1000});
    EXPECT_EQ(fallback.Percent(), 100);

    const std::vector<PlannedFile> unsized = *planning.Plan(false);
    DownloadShare files(unsized);
    files.Received(12345);
    files.Settled(1, {FileOutcome::Verified, 12345});
    EXPECT_EQ(files.Percent(), 50);
    EXPECT_EQ(files.TotalBytes(), 0u);
}

// The sum counts each file's release size plus the size of each encoded source: 1000 + 10 for the
// files, 400 + 5 for the compressed forms. Without a release there are no sizes, and the result is
// empty.
TEST(FetchPlan, DownloadBytesCountTheDecodingOfTheEncodedFilesFetchedAtOnce)
{
    Planning planning;
    planning.list = {L"0123\tlib\\a.dll\t5.0", L"0123\tlib\\b.dll\t5.0"};
    planning.sources.sources = {Source(SourceKind::Compressed, "lib\\a.dll", "a.zst", 400),
                                Source(SourceKind::Compressed, "lib\\b.dll", "b.zst", 5)};
    EXPECT_EQ(DownloadBytes(*planning.Plan()), 1000u + 10u + 400u + 5u);
    EXPECT_FALSE(DownloadBytes(*planning.Plan(false)));
}

} // namespace
