#include "net/WinInetConnect_win.h"

#include "net/TransferPace.h"
#include "version.h"

#include <winsock2.h>

#include <algorithm>
#include <vector>

namespace {

// Time-outs of every session and request, in milliseconds.
const struct {
    DWORD option;
    DWORD milliseconds;
} TIMEOUTS[] = {
    {INTERNET_OPTION_CONNECT_TIMEOUT, 10000},
    {INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, 20000},
    {INTERNET_OPTION_SEND_TIMEOUT, 10000},
    {INTERNET_OPTION_RECEIVE_TIMEOUT, 10000},
};

} // namespace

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

#define WIDEN_TEXT(text) L##text
#define WIDE(text) WIDEN_TEXT(text)
const wchar_t* const AGENT_NAME = L"morvex/" WIDE(MORVEX_VERSION_TEXT);

CallResult CopyToFile(HINTERNET source, HANDLE file, const StopSignal& stop, std::optional<uint64_t> size,
                      uint64_t maxBytes, uint64_t& copied)
{
    std::vector<BYTE> piece(TRANSFER_PIECE_SIZE);
    TransferPace pace(GetTickCount(), size);
    for (;;) {
        if (stop.IsRequested())
            return {false, ERROR_CANCELLED};
        if (!pace.Keeps(GetTickCount(), copied))
            return {false, ERROR_INTERNET_TIMEOUT};
        // Waits for some data, so that a read never waits for a whole piece of a slow server.
        DWORD available = 0;
        if (!InternetQueryDataAvailable(source, &available, 0, 0))
            return CallResult::LastError();
        DWORD read = 0;
        const DWORD wanted = available == 0 ? 1 : std::min(available, TRANSFER_PIECE_SIZE);
        if (!InternetReadFile(source, piece.data(), wanted, &read))
            return CallResult::LastError();
        if (read == 0)
            return CallResult::Success();
        if (read > maxBytes - copied)
            return {false, ERROR_FILE_TOO_LARGE};
        DWORD written = 0;
        if (!WriteFile(file, piece.data(), read, &written, nullptr) || written != read)
            return CallResult::LastError();
        copied += read;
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

bool CompletePartial(const std::wstring& localPath)
{
    return MoveFileExW(PartialPath(localPath).c_str(), localPath.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

WinInetConnect::WinInetConnect(const ServerAddress& address, DWORD service, DWORD flags)
    : m_address(address), m_service(service), m_flags(flags)
{
    OpenSession();
    OpenConnection();
}

CallResult WinInetConnect::OpenSession()
{
    m_connection.Reset();
    m_session.Reset();
    HINTERNET session = InternetOpenW(AGENT_NAME, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_DONT_CACHE);
    if (!session)
        return CallResult::LastError();
    m_session.Reset(session);
    SetTimeouts(m_session.Get());
    return CallResult::Success();
}

void WinInetConnect::SetTimeouts(HINTERNET handle)
{
    for (const auto& timeout : TIMEOUTS) {
        DWORD value = timeout.milliseconds;
        InternetSetOptionW(handle, timeout.option, &value, sizeof value);
    }
}

CallResult WinInetConnect::OpenConnection()
{
    m_connection.Reset();
    if (!m_session)
        return {false, ERROR_INTERNET_DISCONNECTED};
    HINTERNET connection = InternetConnectW(m_session.Get(), m_address.server.c_str(), m_address.port,
                                            m_address.user.c_str(), m_address.password.c_str(), m_service,
                                            m_flags, INTERNET_CONTEXT);
    if (!connection)
        return CallResult::LastError();
    m_connection.Reset(connection);
    return CallResult::Success();
}
