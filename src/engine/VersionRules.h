// How the installed and the published versions are compared.
#pragma once
#include <string>

// The updater's version as a number: the longest decimal prefix after leading
// blanks (as the C runtime converts text to double); 0 when there is none.
double VersionNumber(const std::wstring& text);

// True when the published updater version is greater than the installed one, as numbers.
bool IsUpdaterVersionNewer(const std::wstring& installed, const std::wstring& published);

// True when the suite versions differ as texts, once trimmed.
bool DoSuiteVersionsDiffer(const std::wstring& installed, const std::wstring& published);
