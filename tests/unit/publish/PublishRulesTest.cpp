#include "IniText.h"
#include "PublishRules.h"

#include <gtest/gtest.h>

namespace {

TEST(PublishRules, ListPathProblems)
{
    struct Case {
        std::string path;
        bool ok;
    };
    const Case cases[] = {
        {"program/corvane.exe", true},
        {"share/Program Files/a b.txt", true},
        {"program/a\tb.dll", false},
        {"program/a\rb", false},
        {"program/a\nb", false},
        {"share/\xE5\xAD\x97.txt", false},  // not ASCII
        {"share/caf\xE9.txt", false},
        {"share/a:b", false},
        {"share/a|b", false},
        {"share/a\\b", false},
        {"share/a?b", false},
        {"share/trailing /x", false},
        {" leading/x", false},
        {"share/ends-with-point.", false},
        {"share/x\x01y", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!ListPathProblem(c.path).has_value(), c.ok) << testing::PrintToString(c.path);
}

TEST(PublishRules, ListPathsAndUpdaterFiles)
{
    EXPECT_EQ(ToListPath("share/fonts/a.ttf"), "share\\fonts\\a.ttf");
    EXPECT_TRUE(IsUpdaterOwnFile("program\\morvex.exe"));
    EXPECT_TRUE(IsUpdaterOwnFile("Program\\UpVersion.INI"));
    EXPECT_TRUE(IsUpdaterOwnFile("program\\code_list.txt"));
    EXPECT_FALSE(IsUpdaterOwnFile("program\\corvane.exe"));
    EXPECT_FALSE(IsUpdaterOwnFile("morvex.exe"));
}

TEST(PublishRules, DecimalNumbersAndSuiteVersions)
{
    for (const char* number : {"1", "1.2", "10.05", "0"})
        EXPECT_TRUE(IsDecimalNumber(number)) << number;
    for (const char* text : {"", "1.", ".5", "1.2.3", "v1", "1,2", " 1", "-1", "1e3"})
        EXPECT_FALSE(IsDecimalNumber(text)) << text;
    EXPECT_FALSE(SuiteVersionProblem("5.0.1 (build 7)"));
    for (const char* text : {"", "5.0\t1", " 5.0", "5.0 ", "5.0\n", "\xE7\x89\x88"})
        EXPECT_TRUE(SuiteVersionProblem(text)) << testing::PrintToString(std::string(text));
}

TEST(PublishRules, UnchangedFilesKeepTheirToken)
{
    const PreviousList previous = ReadPreviousList("aaa\tprogram\\a.dll\t4.0\r\n"
                                                   "bbb\tShare\\B.txt\t4.1\r\n"
                                                   "broken line\r\n");
    EXPECT_EQ(ChangeToken(previous, {"aaa", "program\\a.dll", ""}, "5.0"), "4.0");
    EXPECT_EQ(ChangeToken(previous, {"bbb", "share\\b.txt", ""}, "5.0"), "4.1"); // letter case of the path
    EXPECT_EQ(ChangeToken(previous, {"ccc", "program\\a.dll", ""}, "5.0"), "5.0"); // content changed
    EXPECT_EQ(ChangeToken(previous, {"ddd", "program\\new.dll", ""}, "5.0"), "5.0");
    EXPECT_EQ(ChangeToken({}, {"aaa", "program\\a.dll", ""}, "5.0"), "5.0");
}

TEST(PublishRules, ListLineRoundTrip)
{
    const FileListEntry entry{"900150983cd24fb0d6963f7d28e17f72", "share\\a b.txt", "5.0"};
    const std::string line = FormatListLine(entry);
    EXPECT_EQ(line, "900150983cd24fb0d6963f7d28e17f72\tshare\\a b.txt\t5.0\r\n");
    const std::optional<FileListEntry> back = ParseListLine(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, entry.path);
    EXPECT_EQ(back->token, entry.token);
}

TEST(IniText, ReadsAsTheProfileFunctionsDo)
{
    const std::vector<IniSection> sections = ParseIni("; comment\r\n[Server]\r\n Host = example \r\nport=\r\n"
                                                      "[version]\nupdater=1.2\nofficer=5.0 beta\n");
    EXPECT_EQ(FindIniValue(sections, "server", "HOST"), "example");
    EXPECT_EQ(FindIniValue(sections, "server", "port"), "");
    EXPECT_EQ(FindIniValue(sections, "version", "officer"), "5.0 beta");
    EXPECT_FALSE(FindIniValue(sections, "server", "user"));
    EXPECT_EQ(FormatIni({{"version", {{"updater", "2"}}}}), "[version]\r\nupdater=2\r\n");
}

TEST(IniText, ProfileFilesOutsideAsciiAreWrittenAsUtf16)
{
    const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"[server]\r\nhost=h\r\n", "[server]\r\nhost=h\r\n"},
        {"d=/版本\r\n", std::string("\xFF\xFE" "d\0=\0/\0\x48\x72\x2C\x67\r\0\n\0", 16)},
        // Beyond the basic plane: a surrogate pair.
        {"\xF0\x9F\x98\x80", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)},
        // Not UTF-8 (code page 936 bytes, an overlong form, a cut sequence): written as it is.
        {"d=/\xB0\xE6\xB1\xBE", "d=/\xB0\xE6\xB1\xBE"},
        {"\xC0\xAF", "\xC0\xAF"},
        {"\xE7\x89", "\xE7\x89"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProfileFileBytes(c.text), c.bytes) << c.text;
        EXPECT_EQ(ProfileFileText(c.bytes), c.text) << c.text;
    }
    EXPECT_EQ(ProfileFileText(std::string("\xFF\xFE\x00\xD8", 4)), "\xEF\xBF\xBD");  // a lone surrogate
}

} // namespace
