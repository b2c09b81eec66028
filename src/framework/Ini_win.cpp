/*
 * Reads, writes and deletes INI values through the private-profile functions, and turns a profile
 * into UTF-16 with a byte-order mark so those functions keep it in Unicode.
 */
#include "framework/Ini_win.h"

#include "framework/UniqueHandle_win.h"

#include <vector>

IniValue ReadIniValue(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                      DWORD capacity)
{
    std::vector<wchar_t> buffer(capacity, L'\0');
    SetLastError(ERROR_SUCCESS);
    // With no default, a missing file, section or key yields length 0 and empty text; a longer
    // value is cut to capacity - 1 characters.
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
    // A null key lists key names; eight characters hold the start of the first name, so any key
    // gives a non-zero length.
    const DWORD length = GetPrivateProfileStringW(section, nullptr, nullptr, names, 8, file.c_str());
    return length != 0 && GetLastError() != ERROR_FILE_NOT_FOUND;
}

void WriteIniValue(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                   const std::wstring& value)
{
    WritePrivateProfileStringW(section, key, value.c_str(), file.c_str());
}

void MakeUnicodeProfile(const std::wstring& file)
{
    std::string bytes;
    {
        const UniqueFile existing(
            CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        DWORD size = existing ? GetFileSize(existing.Get(), nullptr) : 0;
        // A profile far beyond any this program writes is left as it is.
        if (existing && size != INVALID_FILE_SIZE && size < (1u << 20)) {
            bytes.resize(size);
            if (!ReadFile(existing.Get(), bytes.data(), size, &size, nullptr))
                return;
            bytes.resize(size);
        }
    }
    // FF FE is the UTF-16 little-endian byte-order mark: the file is already Unicode, so nothing
    // is rewritten.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
        return;
    // Each ANSI byte yields at most one UTF-16 unit, so bytes.size() units suffice.
    std::wstring text(bytes.size(), L'\0');
    text.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                                         text.data(), static_cast<int>(text.size()))));
    // U+FEFF goes to disk as bytes FF FE; a missing or empty file becomes just that mark.
    const std::wstring unicode = L"\xFEFF" + text;
    const UniqueFile written(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD count = 0;
    if (written)
        WriteFile(written.Get(), unicode.data(), static_cast<DWORD>(unicode.size() * sizeof(wchar_t)), &count, nullptr);
}

void DeleteIniSection(const std::wstring& file, const wchar_t* section)
{
    // A null key removes the whole section.
    WritePrivateProfileStringW(section, nullptr, nullptr, file.c_str());
}
