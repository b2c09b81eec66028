#include "engine/ReleaseManifest.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const std::string DIGEST(64, 'a');

std::string Pointer(const std::string& changedLine = "", const std::string& with = "")
{
    std::string text = "morvex release pointer 1\nproduct\tTarnvelOffice\nsuite\t5.0\nupdater\t2\n"
                       "sequence\t1765000000\nexpires\t1800000000\nmanifest\t1234 " + DIGEST +
                       "\nrollout\t10\nstart-delay\t3600\nreport\t/updates/report\n";
    if (!changedLine.empty()) {
        const size_t start = text.find("\n" + changedLine + "\t") + 1;
        text.replace(start, text.find('\n', start) + 1 - start, with);
    }
    return text;
}

TEST(ReleasePointer, ReadsWhatItWrites)
{
    const std::optional<ReleasePointer> pointer = ParsePointer(Pointer());
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->suiteVersion, "5.0");
    EXPECT_EQ(pointer->manifestSize, 1234u);
    EXPECT_EQ(pointer->manifestSha256, DIGEST);
    EXPECT_EQ(pointer->rolloutPercent, 10u);
    EXPECT_EQ(pointer->startDelaySeconds, 3600u);
    EXPECT_EQ(pointer->reportPath, "/updates/report");
    EXPECT_EQ(FormatPointer(*pointer), Pointer());
    // Without reports.
    const std::optional<ReleasePointer> quiet = ParsePointer(Pointer("report", ""));
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->reportPath, "");
    EXPECT_EQ(FormatPointer(*quiet), Pointer("report", ""));
}

TEST(ReleasePointer, RefusesWhatIsNotOne)
{
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a share above 100", Pointer("rollout", "rollout\t101\n")},
        {"a share that is not a number", Pointer("rollout", "rollout\t-1\n")},
        {"a delay beyond a day", Pointer("start-delay", "start-delay\t86401\n")},
        {"no share", Pointer("rollout", "")},
        {"a field twice", Pointer() + "rollout\t10\n"},
        {"an unknown field", Pointer() + "mirror\thttp://x/\n"},
        {"a manifest larger than any", Pointer("manifest", "manifest\t99999999999 " + DIGEST + "\n")},
        {"a digest of another form", Pointer("manifest", "manifest\t1234 " + std::string(64, 'A') + "\n")},
        {"a report path with a query", Pointer("report", "report\t/report?x=1\n")},
        {"a relative report path", Pointer("report", "report\treport\n")},
        {"an updater version of another form", Pointer("updater", "updater\tv2\n")},
        {"another header", "morvex release pointer 2" + Pointer().substr(Pointer().find('\n'))},
        {"no final newline", Pointer().substr(0, Pointer().size() - 1)},
        {"too long", Pointer() + std::string(MAX_POINTER_BYTES, '\n')},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(ParsePointer(c.text)) << c.name;
}

TEST(ReleasePointer, NamesOnlyTheManifestItWasWrittenFor)
{
    const ReleasePointer pointer = *ParsePointer(Pointer());
    const ReleaseManifest manifest{"TarnvelOffice", "5.0", "2", 1765000000, 1800000000, {}};
    const auto with = [&](const std::function<void(ReleaseManifest&)>& change) {
        ReleaseManifest changed = manifest;
        change(changed);
        return changed;
    };
    const struct {
        const char* name;
        ReleaseManifest manifest;
        uint64_t size;
        std::string sha256;
        bool named;
    } cases[] = {
        {"its manifest", manifest, 1234, DIGEST, true},
        // A pointer re-signed later keeps naming the manifest it was built with.
        {"an earlier sequence", with([](ReleaseManifest& m) { m.sequence -= 1; }), 1234, DIGEST, true},
        {"another expiry", with([](ReleaseManifest& m) { m.expires += 1; }), 1234, DIGEST, true},
        {"another size", manifest, 1235, DIGEST, false},
        {"other bytes", manifest, 1234, std::string(64, 'b'), false},
        {"another product", with([](ReleaseManifest& m) { m.product = "Other"; }), 1234, DIGEST, false},
        {"another suite", with([](ReleaseManifest& m) { m.suiteVersion = "5.1"; }), 1234, DIGEST, false},
        {"another updater", with([](ReleaseManifest& m) { m.updaterVersion = "3"; }), 1234, DIGEST, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PointerNamesManifest(pointer, c.manifest, c.size, c.sha256), c.named) << c.name;
}

} // namespace
