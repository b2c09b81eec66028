// INI files through the platform's private-profile functions.
#pragma once
#include <windows.h>

#include <string>

// Values are read into buffers of this many characters, so at most 1023 are used.
constexpr DWORD INI_VALUE_CAPACITY = 1024;

struct IniValue {
    std::wstring text;   // empty when the file, section or key is missing
    DWORD lastError = 0; // the last-error code right after the read
};

// Reads a value with no default.
IniValue ReadIniValue(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                      DWORD capacity = INI_VALUE_CAPACITY);

// True when `section` of `file` holds at least one key.
bool IniSectionHasKeys(const std::wstring& file, const wchar_t* section);

// Write failures are not reported: callers go on without the value.
void WriteIniValue(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                   const std::wstring& value);
void DeleteIniSection(const std::wstring& file, const wchar_t* section);

// Makes `file` one that the profile functions write in UTF-16, so that every
// value reads back as written whatever the ANSI code page: a new file begins
// with the byte-order mark, and one in the ANSI code page is rewritten so.
void MakeUnicodeProfile(const std::wstring& file);
