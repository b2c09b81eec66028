/*
 * Tests command-line handling: argument lists are walked into a fresh CMyCommandLineInfo and its
 * mode, restart and operate fields are compared with a table, a recording subclass captures the
 * exact calls WalkArguments makes, and the texts built for a restart are checked. The "no
 * arguments" row fixes the defaults every other row falls back to: MODE_MANUAL, restart 0 and
 * OPERATE_NONE.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {

// One row: the arguments given and the three values expected afterwards, with name labelling a
// failure.
struct ParseCase {
    const char* name;
    std::vector<std::wstring> arguments;
    int32_t mode;
    int32_t restart;
    int32_t operate;
};

// The rows accept only one leading "-" or "/", ignore case, and take a value only inside the same
// argument after "="; "--mod=auto", "-mod auto", "-restart=1" and "-restarting" all keep the
// defaults, and a later -mod overrides an earlier one.
const ParseCase PARSE_CASES[] = {
    {"no arguments", {}, MODE_MANUAL, 0, OPERATE_NONE},
    {"auto mode", {L"-mod=auto"}, MODE_AUTO, 0, OPERATE_NONE},
    {"slash flag, mixed case", {L"/MOD=Auto"}, MODE_AUTO, 0, OPERATE_NONE},
    {"manual after auto wins", {L"-mod=auto", L"-mod=manual"}, MODE_MANUAL, 0, OPERATE_NONE},
    {"unknown mode value", {L"-mod=automatic"}, MODE_MANUAL, 0, OPERATE_NONE},
    {"not a flag", {L"mod=auto"}, MODE_MANUAL, 0, OPERATE_NONE},
    {"double dash", {L"--mod=auto"}, MODE_MANUAL, 0, OPERATE_NONE},
    {"bare auto words", {L"/AUTO", L"-auto"}, MODE_MANUAL, 0, OPERATE_NONE},
    {"value as separate argument", {L"-mod", L"auto"}, MODE_MANUAL, 0, OPERATE_NONE},
    {"restart in capitals", {L"-RESTART"}, MODE_MANUAL, 1, OPERATE_NONE},
    {"restart with value", {L"-restart=1"}, MODE_MANUAL, 0, OPERATE_NONE},
    {"restarting", {L"-restarting"}, MODE_MANUAL, 0, OPERATE_NONE},
    {"operate office", {L"-operate=OFFICE"}, MODE_MANUAL, 0, OPERATE_OFFICE},
    {"operate updater", {L"/operate=updater"}, MODE_MANUAL, 0, OPERATE_UPDATER},
    {"unknown operate value", {L"-operate=suite"}, MODE_MANUAL, 0, OPERATE_NONE},
    {"framework switches", {L"-p", L"-dde", L"/pt", L"file.txt"}, MODE_MANUAL, 0, OPERATE_NONE},
    {"empty and lone dash", {L"", L"-", L"/"}, MODE_MANUAL, 0, OPERATE_NONE},
    {"restart hand-off", {L"-mod=auto", L"-restart", L"-operate=office"}, MODE_AUTO, 1, OPERATE_OFFICE},
};

TEST(CommandLine, ParsesEveryCase)
{
    // Each row gets a new info, so no row inherits values set by the one before it.
    for (const ParseCase& c : PARSE_CASES) {
        CMyCommandLineInfo info;
        WalkArguments(c.arguments, info);
        EXPECT_EQ(info.m_mode, c.mode) << c.name;
        EXPECT_EQ(info.m_restart, c.restart) << c.name;
        EXPECT_EQ(info.m_operate, c.operate) << c.name;
    }
}

// Stores each ParseParam call as given instead of interpreting it, to show what WalkArguments
// passes on.
class RecordingInfo : public CommandLineInfo {
public:
    struct Call {
        std::wstring param;
        bool isFlag;
        bool isLast;
    };
    std::vector<Call> calls;
    void ParseParam(const std::wstring& param, bool isFlag, bool isLast) override
    {
        calls.push_back({param, isFlag, isLast});
    }
};

TEST(CommandLine, WalkStripsOneFlagCharacterAndMarksTheLast)
{
    RecordingInfo info;
    WalkArguments({L"-a", L"/b", L"c", L"--d"}, info);
    ASSERT_EQ(info.calls.size(), 4u);
    EXPECT_EQ(info.calls[0].param, L"a");
    EXPECT_TRUE(info.calls[0].isFlag);
    EXPECT_EQ(info.calls[1].param, L"b");
    EXPECT_TRUE(info.calls[1].isFlag);
    EXPECT_EQ(info.calls[2].param, L"c");
    EXPECT_FALSE(info.calls[2].isFlag);
    // "--d" loses only its first dash and is then not treated as a flag, like the plain "c".
    EXPECT_EQ(info.calls[3].param, L"-d");
    EXPECT_FALSE(info.calls[2].isLast);
    EXPECT_TRUE(info.calls[3].isLast);
}

TEST(CommandLine, RestartArgumentsKeepTheModeAndNameTheTarget)
{
    CMyCommandLineInfo manual;
    CMyCommandLineInfo automatic;
    automatic.m_mode = MODE_AUTO;
    // The mode is copied from the info, followed by "-restart" and the target; with OPERATE_NONE
    // the text still ends with the space after "-restart".
    EXPECT_EQ(RestartArguments(manual, OPERATE_UPDATER), L"-mod=manual -restart -operate=updater");
    EXPECT_EQ(RestartArguments(automatic, OPERATE_OFFICE), L"-mod=auto -restart -operate=office");
    EXPECT_EQ(RestartArguments(manual, OPERATE_NONE), L"-mod=manual -restart ");
    // A value that names no target gives empty text.
    EXPECT_EQ(OperateArgument(7), L"");
}

} // namespace
