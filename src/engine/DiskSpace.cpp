/*
 * Finds a path's drive part by its first colon: "C:\x" gives "C:".
 */
#include "engine/DiskSpace.h"

std::wstring DrivePart(const std::wstring& path)
{
    const size_t colon = path.find(L':');
    return colon == std::wstring::npos ? std::wstring() : path.substr(0, colon + 1);
}
