/*
 * Splits and joins only at backslashes; forward slashes stay ordinary characters.
 */
#include "framework/Paths.h"

std::wstring ParentPath(const std::wstring& path)
{
    const size_t backslash = path.rfind(L'\\');
    // A bare name has an empty parent.
    return backslash == std::wstring::npos ? std::wstring() : path.substr(0, backslash);
}

std::wstring FileNamePart(const std::wstring& path)
{
    const size_t backslash = path.rfind(L'\\');
    return backslash == std::wstring::npos ? path : path.substr(backslash + 1);
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name)
{
    // JoinPath("dir", "x") and JoinPath("dir\", "x") both give "dir\x".
    if (!folder.empty() && folder.back() == L'\\')
        return folder + name;
    return folder + L"\\" + name;
}
