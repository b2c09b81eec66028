/*
 * File steps of a download: the partial file's name, opening it at an offset, its size, and
 * renaming it into place.
 */
#include "net/Transfer_win.h"


std::wstring PartialPath(const std::wstring& localPath)
{
    return localPath + L".part";
}

UniqueFile OpenForWritingAt(const std::wstring& path, uint64_t offset)
{
    // Share mode 0 shuts others out while the file is written. A nonzero offset requires that the
    // file already exist.
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, offset == 0 ? CREATE_ALWAYS : OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    // Setting the end at the offset drops any bytes past it, so the download continues from
    // exactly there.
    if (file && (!SetFilePointerEx(file.Get(), position, nullptr, FILE_BEGIN) || !SetEndOfFile(file.Get())))
        file.Reset();
    return file;
}

uint64_t FileSizeOf(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

bool CompletePartial(const std::wstring& localPath)
{
    return MoveFileExW(PartialPath(localPath).c_str(), localPath.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}
