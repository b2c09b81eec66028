#include "engine/DiskSpace_win.h"

#include <windows.h>

namespace {

constexpr int MEGABYTE_SHIFT = 20;

} // namespace

std::optional<uint64_t> FreeMegabytes(const std::wstring& directory)
{
    // The caller's share, which quotas may make smaller than the disk's own free space.
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(directory.c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return available.QuadPart >> MEGABYTE_SHIFT;
}
