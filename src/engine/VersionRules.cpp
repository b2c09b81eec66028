/*
 * Compares versions: updater versions as decimal numbers, suite versions as trimmed text.
 */
#include "engine/VersionRules.h"

#include "framework/Text.h"

#include <cwchar>

double VersionNumber(const std::wstring& text)
{
    return std::wcstod(text.c_str(), nullptr);
}

bool IsUpdaterVersionNewer(const std::wstring& installed, const std::wstring& published)
{
    // Numeric, so "1.10" reads as 1.1 and is older than "1.2"; text that does not start with a
    // number counts as 0.
    return VersionNumber(Trim(installed)) < VersionNumber(Trim(published));
}

bool DoSuiteVersionsDiffer(const std::wstring& installed, const std::wstring& published)
{
    return Trim(installed) != Trim(published);
}
