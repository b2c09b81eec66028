#include "framework/Ini_win.h"

#include <vector>

IniValue ReadIniValue(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                      DWORD capacity)
{
    std::vector<wchar_t> buffer(capacity, L'\0');
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetPrivateProfileStringW(section, key, nullptr, buffer.data(), capacity, file.c_str());
    IniValue value;
    value.lastError = GetLastError();
    value.text.assign(buffer.data(), length);
    return value;
}

bool IniSectionHasKeys(const std::wstring& file, const wchar_t* section)
{
    // The list of key names, into a small buffer: only whether it is empty matters.
    wchar_t names[8] = {};
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetPrivateProfileStringW(section, nullptr, nullptr, names, 8, file.c_str());
    return length != 0 && GetLastError() != ERROR_FILE_NOT_FOUND;
}

void WriteIniValue(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                   const std::wstring& value)
{
    WritePrivateProfileStringW(section, key, value.c_str(), file.c_str());
}

void DeleteIniSection(const std::wstring& file, const wchar_t* section)
{
    WritePrivateProfileStringW(section, nullptr, nullptr, file.c_str());
}
