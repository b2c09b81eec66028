#include "net/Transfer_win.h"

#include "net/TransferPace.h"

#include <winsock2.h>

#include <vector>

DWORD InternetErrorCode(DWORD error)
{
    switch (error) {
    case WSAECONNRESET:
        return ERROR_INTERNET_CONNECTION_RESET;
    case WSAECONNABORTED:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    case WSAETIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    default:
        return error;
    }
}

std::wstring PartialPath(const std::wstring& localPath)
{
    return localPath + L".part";
}

UniqueFile OpenForWritingAt(const std::wstring& path, uint64_t offset)
{
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, offset == 0 ? CREATE_ALWAYS : OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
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

CallResult SettlePart(const std::wstring& partialPath, const CallResult& result, const StopSignal& stop)
{
    if (stop.IsRequested() || result.error == ERROR_FILE_TOO_LARGE)
        DeleteFileW(partialPath.c_str());
    return result;
}

bool CompletePartial(const std::wstring& localPath)
{
    return MoveFileExW(PartialPath(localPath).c_str(), localPath.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

CallResult CopyToFile(const ReadPiece& readPiece, HANDLE file, const StopSignal& stop, std::optional<uint64_t> size,
                      uint64_t maxBytes, uint64_t& copied)
{
    std::vector<BYTE> piece(TRANSFER_PIECE_SIZE);
    TransferPace pace(GetTickCount(), size);
    for (;;) {
        if (stop.IsRequested())
            return CallResult::Failure(ERROR_CANCELLED);
        if (!pace.Keeps(GetTickCount(), copied))
            return CallResult::Failure(ERROR_INTERNET_TIMEOUT);
        DWORD read = 0;
        bool ended = false;
        const CallResult result = readPiece(piece.data(), TRANSFER_PIECE_SIZE, read, ended);
        if (!result.ok || ended)
            return result;
        if (read > maxBytes - copied)
            return CallResult::Failure(ERROR_FILE_TOO_LARGE);
        DWORD written = 0;
        if (read > 0 && (!WriteFile(file, piece.data(), read, &written, nullptr) || written != read))
            return CallResult::LastError();
        copied += read;
    }
}
