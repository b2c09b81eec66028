// Rules of suite process control that need no system: which programs belong to the suite.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// Fills `ids` with at most `capacity` process ids; false on failure, else `written` is how many.
using ProcessEnumerator = std::function<bool(uint32_t* ids, size_t capacity, size_t& written)>;

// Every id of the system's process list. A full buffer may have cut the list
// short, so it is taken again into one twice as large until it no longer fills
// it. None when `enumerate` fails or the list would need more than `maxCapacity` ids.
std::optional<std::vector<uint32_t>> CompleteProcessList(const ProcessEnumerator& enumerate,
                                                         size_t initialCapacity = 1024,
                                                         size_t maxCapacity = 1 << 20);
