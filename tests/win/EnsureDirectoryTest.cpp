#include "config/InstallLayout_win.h"

#include "WinTestSupport.h"

#include <gtest/gtest.h>

namespace {

std::wstring Nested(const std::wstring& base, int levels)
{
    std::wstring path = base;
    for (int level = 1; level <= levels; ++level)
        path += L"\\" + std::to_wstring(level % 10);
    return path;
}

TEST(EnsureDirectory, ExistingDirectoryIsKept)
{
    const ScratchDirectory scratch;
    WriteTextFile(scratch / L"keep.txt", "content");
    EXPECT_TRUE(EnsureDirectory(scratch.Path()));
    EXPECT_EQ(ReadTextFile(scratch / L"keep.txt"), "content");
}

TEST(EnsureDirectory, CreatesMissingParentsWithTrailingBackslashes)
{
    const ScratchDirectory scratch;
    EXPECT_TRUE(EnsureDirectory(scratch / L"a\\b\\c\\\\"));
    EXPECT_TRUE(DirectoryExists(scratch / L"a\\b\\c"));
}

TEST(EnsureDirectory, PlainFilesInTheWayAreReplaced)
{
    const ScratchDirectory scratch;
    WriteTextFile(scratch / L"work", "a file named like the directory");
    EXPECT_TRUE(EnsureDirectory(scratch / L"work\\inner"));
    EXPECT_TRUE(DirectoryExists(scratch / L"work\\inner"));
}

TEST(EnsureDirectory, ExaminesAtMost32Levels)
{
    const ScratchDirectory scratch;
    EXPECT_TRUE(EnsureDirectory(Nested(scratch / L"deep", 31)));   // 32 missing levels
    EXPECT_FALSE(EnsureDirectory(Nested(scratch / L"deeper", 32))); // 33 missing levels
    EXPECT_FALSE(DirectoryExists(scratch / L"deeper"));
}

TEST(EnsureDirectory, FailsWhereNothingCanBeCreated)
{
    const ScratchDirectory scratch;
    WriteTextFile(scratch / L"file", "x");
    // A name with a character that no file name may carry.
    EXPECT_FALSE(EnsureDirectory(scratch / L"bad|name\\inner"));
}

// The working folder's rights are set through the system. (Wine keeps no file
// access lists of its own: it answers with rights made from the Unix mode, so
// what was set cannot be read back here.)
TEST(RestrictToAdministrators, TheSystemTakesTheRights)
{
    ScratchDirectory scratch;
    const std::wstring folder = scratch / L"work";
    ASSERT_TRUE(EnsureDirectory(folder));
    EXPECT_TRUE(RestrictToAdministrators(folder));
    EXPECT_FALSE(RestrictToAdministrators(scratch / L"missing"));
}

} // namespace
