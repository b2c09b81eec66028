/*
 * Tests helpers for the suite's processes. IsSuiteProgram decides from a full path and the module
 * folder whether a process is a suite program. StartProgramsIn builds the enabled and backup paths
 * of the two start programs. CompleteProcessList keeps asking a list callback with a larger buffer
 * until the ids fit, returning nullopt when the list never fits or the callback fails.
 */
#include "engine/SuiteProcesses.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The folder every suite program must lie directly in.
const wchar_t* const MODULE_DIR = L"C:\\Program Files\\Suite 5\\program";

TEST(SuiteProcesses, SuiteProgramIsKnownByFolderAndName)
{
    struct Case {
        const wchar_t* path;
        bool suite;
    };
    // The folder must equal the module folder, ignoring case, and may not be its parent or a
    // subfolder. The file name is trimmed of blanks and tabs, then compared without regard to
    // case. A known name may sit inside a longer name, as in "myquillardx", but a space inside the
    // name breaks it.
    const Case cases[] = {
        {L"C:\\Program Files\\Suite 5\\program\\quillard.exe", true},
        {L"C:\\Program Files\\Suite 5\\program\\scrivelw.exe", true},
        {L"C:\\Program Files\\Suite 5\\program\\myquillardx.exe", true},
        {L"C:\\Program Files\\Suite 5\\program\\Tallix.EXE  ", true},
        {L"C:\\Program Files\\Suite 5\\program\\ \tsketcha.exe\t", true},
        {L"c:\\PROGRAM FILES\\suite 5\\PROGRAM\\slidemor.exe", true},
        {L"C:\\Program Files\\Suite 5\\program\\morvex.exe", false},
        {L"C:\\Program Files\\Suite 5\\program\\tall ix.exe", false},
        {L"C:\\Program Files\\Suite 5\\quillard.exe", false},
        {L"C:\\Program Files\\Suite 5\\program\\sub\\quillard.exe", false},
        {L"C:\\Program Files\\Suite 5\\program\\", false},
        {L"quillard.exe", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSuiteProgram(c.path, MODULE_DIR), c.suite) << testing::PrintToString(std::wstring(c.path));
}

TEST(SuiteProcesses, EveryComponentCounts)
{
    // All fourteen component names; each must be recognised as a suite program.
    const wchar_t* const names[] = {L"corvane",  L"brisklet", L"quillard", L"slidemor", L"tallix",
                                    L"sketcha",  L"webloom",  L"formulon", L"ledgra",   L"packvel",
                                    L"relocon",  L"relowin",  L"infovel",  L"scrivel"};
    for (const wchar_t* name : names) {
        const std::wstring path = std::wstring(MODULE_DIR) + L"\\" + name + L".exe";
        EXPECT_TRUE(IsSuiteProgram(path, MODULE_DIR)) << testing::PrintToString(path);
        // One letter short of the name is not the program.
        const std::wstring shortened = std::wstring(MODULE_DIR) + L"\\" + std::wstring(name).substr(1) + L".exe";
        EXPECT_FALSE(IsSuiteProgram(shortened, MODULE_DIR)) << testing::PrintToString(shortened);
    }
}

TEST(SuiteProcesses, PathWithoutBackslashLiesInTheEmptyFolder)
{
    // A path with no backslash counts as lying in the empty folder, while "C:\\ledgra.exe" lies in
    // "C:".
    EXPECT_TRUE(IsSuiteProgram(L"ledgra.exe", L""));
    EXPECT_FALSE(IsSuiteProgram(L"notepad.exe", L""));
    EXPECT_FALSE(IsSuiteProgram(L"C:\\ledgra.exe", L""));
}

TEST(SuiteProcesses, StartProgramsAndTheirDisabledPaths)
{
    // The disabled path of each start program is its enabled path with ".backup" appended.
    const SuiteStartPrograms programs = StartProgramsIn(MODULE_DIR);
    EXPECT_EQ(programs.mainLauncher.enabledPath, L"C:\\Program Files\\Suite 5\\program\\corvane.exe");
    EXPECT_EQ(programs.mainLauncher.disabledPath, L"C:\\Program Files\\Suite 5\\program\\corvane.exe.backup");
    EXPECT_EQ(programs.quickStarter.enabledPath, L"C:\\Program Files\\Suite 5\\program\\brisklet.exe");
    EXPECT_EQ(programs.quickStarter.disabledPath, L"C:\\Program Files\\Suite 5\\program\\brisklet.exe.backup");
}

TEST(SuiteProcesses, TheProcessListIsTakenUntilItFits)
{
    // A system with `running` processes lists as many ids as the buffer holds.
    const auto systemWith = [](size_t running, int& calls) {
        return [running, &calls](uint32_t* ids, size_t capacity, size_t& written) {
            ++calls;
            written = std::min(running, capacity);
            for (size_t i = 0; i < written; ++i)
                ids[i] = static_cast<uint32_t>(i * 4 + 8);
            return true;
        };
    };
    const struct {
        size_t running;
        int calls;
    } cases[] = {{0, 1}, {7, 1}, {1023, 1}, {1024, 2}, {1025, 2}, {5000, 4}};
    for (const auto& c : cases) {
        int calls = 0;
        const auto ids = CompleteProcessList(systemWith(c.running, calls));
        ASSERT_TRUE(ids) << c.running;
        EXPECT_EQ(ids->size(), c.running);
        EXPECT_EQ(calls, c.calls) << c.running;
        if (!ids->empty()) {
            // The last id checks that the result holds the ids of the final, complete call.
            EXPECT_EQ(ids->back(), (c.running - 1) * 4 + 8);
        }
    }
    int calls = 0;
    // With a first capacity of 1024 and a largest of 4096, 5000 processes never fit and the result
    // is nullopt.
    EXPECT_FALSE(CompleteProcessList(systemWith(5000, calls), 1024, 4096)) << "beyond the largest list";
    EXPECT_FALSE(CompleteProcessList([](uint32_t*, size_t, size_t&) { return false; })) << "the system refuses";
}

} // namespace
