#include "net/WinInetConnect_win.h"

#include <winsock2.h>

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

bool CopyToFile(HINTERNET source, HANDLE file, const StopSignal& stop, uint64_t& copied)
{
    std::vector<BYTE> piece(TRANSFER_PIECE_SIZE);
    for (;;) {
        if (stop.IsRequested())
            return false;
        DWORD read = 0;
        if (!InternetReadFile(source, piece.data(), TRANSFER_PIECE_SIZE, &read))
            return false;
        if (read == 0)
            return true;
        DWORD written = 0;
        if (!WriteFile(file, piece.data(), read, &written, nullptr) || written != read)
            return false;
        copied += read;
    }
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
    HINTERNET session = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_DONT_CACHE);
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
