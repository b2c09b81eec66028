#include "config/InstallLayout.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(InstallLayout, ProfileSuffixFromUserInstallation)
{
    struct Case {
        std::optional<std::wstring> value;
        const wchar_t* suffix;
    };
    const Case cases[] = {
        {std::nullopt, L"/corvane"},
        {L"", L"/corvane"},
        {L"noslash", L"/corvane"},
        {L"$SYSUSERCONFIG/Suite 5", L"/Suite 5"},
        {L"a/b/c", L"/b/c"},
        {L"ends/", L"/"},
        {L"/lead", L"/lead"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProfileSuffix(c.value), c.suffix) << testing::PrintToString(c.value.value_or(L"<missing>"));
}

TEST(InstallLayout, SuffixBecomesBackslashedFolder)
{
    EXPECT_EQ(AppendSuffix(L"C:\\Data", L"/b/c"), L"C:\\Data\\b\\c");
    EXPECT_EQ(AppendSuffix(L"C:\\Data", L"/"), L"C:\\Data\\");
    EXPECT_EQ(AppendSuffix(L"C:\\odd/folder", L"/x"), L"C:\\odd/folder\\x"); // only the suffix is turned
}

TEST(InstallLayout, PathParts)
{
    EXPECT_EQ(ParentPath(L"C:\\suite\\program"), L"C:\\suite");
    EXPECT_EQ(ParentPath(L"C:"), L"");
    EXPECT_EQ(FileNamePart(L"C:\\suite\\program\\morvex.exe"), L"morvex.exe");
    EXPECT_EQ(FileNamePart(L"morvex.exe"), L"morvex.exe");
    EXPECT_EQ(JoinPath(L"C:\\a", L"x.ini"), L"C:\\a\\x.ini");
    EXPECT_EQ(JoinPath(L"C:\\a\\", L"x.ini"), L"C:\\a\\x.ini");
    EXPECT_EQ(JoinPath(L"C:", L"x.ini"), L"C:\\x.ini");
}

std::vector<std::wstring> ChainWithExisting(const std::wstring& path, std::set<std::wstring> existing)
{
    return MissingDirectoryChain(path, [&](const std::wstring& p) { return existing.count(p) > 0; });
}

TEST(InstallLayout, ChainStopsAtTheFirstExistingDirectory)
{
    const std::vector<std::wstring> expected{L"C:\\a\\b\\c", L"C:\\a\\b"};
    EXPECT_EQ(ChainWithExisting(L"C:\\a\\b\\c\\\\", {L"C:\\a"}), expected);
}

TEST(InstallLayout, ChainStopsAtTheDrive)
{
    const std::vector<std::wstring> expected{L"C:\\a\\b", L"C:\\a"};
    EXPECT_EQ(ChainWithExisting(L"C:\\a\\b", {}), expected);
    EXPECT_EQ(ChainWithExisting(L"C:", {}), std::vector<std::wstring>{L"C:"});
}

TEST(InstallLayout, ChainHoldsAtMost32Levels)
{
    std::wstring path = L"C:";
    for (int level = 0; level < 40; ++level)
        path += L"\\d" + std::to_wstring(level);
    const std::vector<std::wstring> chain = ChainWithExisting(path, {});
    ASSERT_EQ(chain.size(), MAX_DIRECTORY_CHAIN);
    EXPECT_EQ(chain.front(), path);
    EXPECT_EQ(chain.back(), ParentPath(chain[30]));
}

} // namespace
