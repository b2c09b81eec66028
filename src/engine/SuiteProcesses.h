// Rules of suite process control that need no system: which programs belong to the suite.
#pragma once
#include <string>

// True when `modulePath` lies directly in `moduleDir` (letter case aside) and its
// file name, upper-cased, contains a suite program's name.
bool IsSuiteProgram(const std::wstring& modulePath, const std::wstring& moduleDir);

// A program that starts the suite: where it is, and where it is kept while the suite is disabled.
struct StartProgram {
    std::wstring enabledPath;
    std::wstring disabledPath;
};

struct SuiteStartPrograms {
    StartProgram mainLauncher;
    StartProgram quickStarter;
};

// The main launcher and the quick starter of the suite installed in `moduleDir`.
SuiteStartPrograms StartProgramsIn(const std::wstring& moduleDir);
