/*
 * Tests ParseListLine, which trims a download-list line and splits it at its first and last tab
 * into digest, path and token. The path keeps any tabs between them. Also tests RemoteNameOf,
 * which swaps backslashes for slashes.
 */
#include "engine/FileList.h"

#include <gtest/gtest.h>

namespace {

TEST(FileList, SplitsAtTheFirstAndTheLastTab)
{
    struct Case {
        const char* line;
        bool parsed;
        FileListEntry entry;
    };
    // Each field is trimmed on its own, but spaces inside the path stay. "\t\t" is trimmed to
    // nothing and so has no tabs left to split on. An empty path between two tabs is still
    // accepted.
    const Case cases[] = {
        {"abc\tprogram\\a.dll\t5.0\r\n", true, {"abc", "program\\a.dll", "5.0"}},
        {"  abc \t share\\x y.txt \t 5.0 ", true, {"abc", "share\\x y.txt", "5.0"}},
        {"abc\tname\twith\ttabs\ttoken", true, {"abc", "name\twith\ttabs", "token"}},
        {"abc\t\ttoken", true, {"abc", "", "token"}},
        {"abc\tonly one tab", false, {}},
        {"no tabs", false, {}},
        {"", false, {}},
        {"\t\t", false, {}}, // trimmed away before the split
    };
    for (const Case& c : cases) {
        const std::optional<FileListEntry> entry = ParseListLine(c.line);
        ASSERT_EQ(entry.has_value(), c.parsed) << testing::PrintToString(std::string(c.line));
        if (!entry)
            continue;
        EXPECT_EQ(entry->digest, c.entry.digest);
        EXPECT_EQ(entry->path, c.entry.path);
        EXPECT_EQ(entry->token, c.entry.token);
    }
}

TEST(FileList, RemoteNamesUseSlashes)
{
    EXPECT_EQ(RemoteNameOf("share\\fonts\\a.ttf"), "share/fonts/a.ttf");
    EXPECT_EQ(RemoteNameOf("plain.txt"), "plain.txt");
}

} // namespace
