/*
 * Table checks of the engine's version and file-list rules: updater versions compare as numbers,
 * suite versions as trimmed text, two file lists combine into a DownloadPlan, and IsSafeListPath
 * screens list paths. Each failing row is reported with its input.
 */
#include "engine/FileList.h"
#include "engine/VersionRules.h"

#include <gtest/gtest.h>

namespace {

// Versions are read as numbers, so "1.10" is 1.1 and below 1.9, and "2" equals "2.0". Surrounding
// whitespace is ignored and "2abc" counts by its leading number. An empty installed version is
// older than any published one, but an unreadable published text, or an installed "nan", never
// makes the published one newer.
TEST(VersionRules, UpdaterVersionsCompareAsNumbers)
{
    struct Case {
        const wchar_t* installed;
        const wchar_t* published;
        bool newer;
    };
    const Case cases[] = {
        {L"1.10", L"1.9", true}, // 1.1 < 1.9
        {L"2.0", L"2.0.1", false},
        {L"2", L"2.0", false},
        {L"2", L"1", false},
        {L"1", L"2", true},
        {L"", L"0.1", true},
        {L"", L"", false},
        {L"1", L"", false},
        {L" 1 ", L"\t2", true},
        {L"1", L"2abc", true},
        {L"1", L"abc", false},
        {L"nan", L"2", false},
    };
    // Printing both texts through PrintToString makes a tab or space in a failing row visible.
    for (const Case& c : cases)
        EXPECT_EQ(IsUpdaterVersionNewer(c.installed, c.published), c.newer)
            << testing::PrintToString(std::wstring(c.installed)) << " " << testing::PrintToString(std::wstring(c.published));
}

// Only surrounding spaces are dropped, so "3.0" and "3.00" differ, and so do texts that differ
// only in letter case.
TEST(VersionRules, SuiteVersionsCompareAsTrimmedTexts)
{
    EXPECT_FALSE(DoSuiteVersionsDiffer(L" 3.0", L"3.0 "));
    EXPECT_TRUE(DoSuiteVersionsDiffer(L"3.0", L"3.00"));
    EXPECT_TRUE(DoSuiteVersionsDiffer(L"3.1", L"3.0"));
    EXPECT_TRUE(DoSuiteVersionsDiffer(L"", L"3.0"));
    EXPECT_TRUE(DoSuiteVersionsDiffer(L"3.0a", L"3.0A"));
}

// Lines are digest, path and token split by tabs. A published line is downloaded when its path is
// absent from the installed list or its token differs. Paths match regardless of letter case and
// digests are not compared, so e2 stays out. d4 has a space for its second tab and is not read, so
// e4 counts as new. Blank lines are skipped and published lines are trimmed.
TEST(FileLists, ComparisonFindsNewAndChangedFiles)
{
    const std::string installed = "d1\tprogram\\a.dll\t4.0\r\n"
                                  "d2\tShare\\B.txt\t4.0\r\n"
                                  "d3\tprogram\\c.dll\t4.0\r\n"
                                  "d4\tprogram\\one-tab.dll 4.0\r\n"
                                  "\r\n"
                                  "d5\tonly\\installed.txt\t4.0\r\n";
    const std::string published = "e1\tprogram\\a.dll\t5.0\r\n"   // changed token
                                  "e2\tshare\\b.txt\t4.0\n"        // same token, other case and digest
                                  "e3\tprogram\\C.DLL\t5.0\r\n"    // changed, path in other case
                                  "e4\tprogram\\one-tab.dll\t5.0\r\n"
                                  "  e6\tprogram\\new.dll\t5.0  \r\n";
    const DownloadPlan plan = CompareFileLists(installed, published);
    EXPECT_EQ(plan.downloadList, (std::vector<std::wstring>{L"e1\tprogram\\a.dll\t5.0", L"e3\tprogram\\C.DLL\t5.0",
                                                            L"e4\tprogram\\one-tab.dll\t5.0",
                                                            L"e6\tprogram\\new.dll\t5.0"}));
    // Replaced paths are spelled as the installed list has them, and new files are not among them.
    EXPECT_EQ(plan.replacedPaths, (std::vector<std::wstring>{L"program\\a.dll", L"program\\c.dll"}));
}

// Of two installed lines for one path the later one counts, so token 2 matches. A published line
// that cannot be read is downloaded as it stands and replaces nothing.
TEST(FileLists, LaterInstalledLinesWinAndUnvalidatedPublishedLinesAreNew)
{
    const DownloadPlan plan = CompareFileLists("d\ta.txt\t1\r\nd\ta.txt\t2\r\n", "x\ta.txt\t2\r\nbroken line\r\n");
    EXPECT_EQ(plan.downloadList, std::vector<std::wstring>{L"broken line"});
    EXPECT_TRUE(plan.replacedPaths.empty());
}

// Only relative, backslash-separated names pass. A ".." inside a name is allowed, but a leading
// backslash, a drive, a ".." component, an empty component, a forward slash, a tab or a character
// reserved in Windows names fails.
TEST(FileLists, SafePaths)
{
    struct Case {
        const wchar_t* path;
        bool safe;
    };
    const Case cases[] = {
        {L"program\\a.dll", true},
        {L"share\\fonts\\Read Me.txt", true},
        {L"a..b\\c", true},
        {L"", false},
        {L"\\windows\\system32\\x.dll", false},
        {L"\\\\server\\share\\x", false},
        {L"C:\\x.dll", false},
        {L"C:x.dll", false},
        {L"program\\..\\..\\x.dll", false},
        {L"..", false},
        {L"program\\a:stream", false},
        {L"program\\a*b", false},
        {L"program\\a?b", false},
        {L"program\\a|b", false},
        {L"program\\a\"b", false},
        {L"program\\a<b>", false},
        {L"program/../x", false},
        {L"program\\\\x", false},
        {L"program\\", false},
        {L"program\\a\tb", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeListPath(c.path), c.safe) << testing::PrintToString(std::wstring(c.path));
}

} // namespace
