#include "engine/SuiteProcesses.h"

#include "config/InstallLayout.h"
#include "framework/Text.h"

namespace {

// Upper-case base names of the suite's programs: a file name containing one is the suite's.
const wchar_t* const SUITE_PROGRAM_NAMES[] = {
    L"CORVANE",  // main launcher
    L"BRISKLET", // quick starter
    L"QUILLARD", // word processor
    L"SLIDEMOR", // presentation
    L"TALLIX",   // spreadsheet
    L"SKETCHA",  // drawing
    L"WEBLOOM",  // web editor
    L"FORMULON", // formula editor
    L"LEDGRA",   // database
    L"PACKVEL",  // extension package tool
    L"RELOCON",  // console rebase tool
    L"RELOWIN",  // windowed rebase tool
    L"INFOVEL",  // information tool
    L"SCRIVEL",  // script interpreter, "scrivelw.exe" included
};

const std::wstring MAIN_LAUNCHER = L"corvane.exe";
const std::wstring QUICK_STARTER = L"brisklet.exe";
// Renaming a start program away keeps the suite from starting during an update.
const std::wstring DISABLED_SUFFIX = L".backup";

StartProgram StartProgramAt(const std::wstring& moduleDir, const std::wstring& name)
{
    const std::wstring path = JoinPath(moduleDir, name);
    return {path, path + DISABLED_SUFFIX};
}

} // namespace

bool IsSuiteProgram(const std::wstring& modulePath, const std::wstring& moduleDir)
{
    if (ToUpper(ParentPath(modulePath)) != ToUpper(moduleDir))
        return false;
    // Blanks around the name cannot make or break a match, so it is not trimmed.
    const std::wstring name = ToUpper(FileNamePart(modulePath));
    for (const wchar_t* program : SUITE_PROGRAM_NAMES) {
        if (name.find(program) != std::wstring::npos)
            return true;
    }
    return false;
}

SuiteStartPrograms StartProgramsIn(const std::wstring& moduleDir)
{
    return {StartProgramAt(moduleDir, MAIN_LAUNCHER), StartProgramAt(moduleDir, QUICK_STARTER)};
}

std::optional<std::vector<uint32_t>> CompleteProcessList(const ProcessEnumerator& enumerate, size_t initialCapacity,
                                                         size_t maxCapacity)
{
    for (size_t capacity = initialCapacity; capacity <= maxCapacity; capacity *= 2) {
        std::vector<uint32_t> ids(capacity);
        size_t written = 0;
        if (!enumerate(ids.data(), capacity, written) || written > capacity)
            return std::nullopt;
        if (written < capacity) {
            ids.resize(written);
            return ids;
        }
    }
    return std::nullopt;
}
