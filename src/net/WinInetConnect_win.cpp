/*
 * Provides WinINet access for the layer. It opens a session that follows the system's
 * preconfigured proxy and skips the cache, then one connection to a ServerAddress, and it supplies
 * a reader that hands request data over as it arrives. The constructor opens the session and then
 * the connection. OpenSession drops both before making anew, and a new session takes the time-outs
 * of TIMEOUTS.
 */
#include "net/WinInetConnect_win.h"

#include "version.h"

#include <algorithm>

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

// Two macro steps let MORVEX_VERSION_TEXT expand before the L prefix is pasted to it.
#define WIDEN_TEXT(text) L##text
#define WIDE(text) WIDEN_TEXT(text)
const wchar_t* const AGENT_NAME = L"morvex/" WIDE(MORVEX_VERSION_TEXT);

ReadPiece InternetPieces(HINTERNET source)
{
    return [source](BYTE* buffer, DWORD size, DWORD& read, bool& ended) {
        // Waits for some data; a read of what has arrived then returns at once.
        DWORD available = 0;
        if (!InternetQueryDataAvailable(source, &available, 0, 0))
            return CallResult::LastError();
        // With nothing available, one byte is still asked for, so the end shows as read == 0.
        // Otherwise the read is cut to what has arrived: 4096 bytes available for a 1 MiB buffer
        // reads 4096.
        if (!InternetReadFile(source, buffer, available == 0 ? 1 : std::min(available, size), &read))
            return CallResult::LastError();
        ended = read == 0;
        return CallResult::Success();
    };
}

WinInetConnect::WinInetConnect(const ServerAddress& address, DWORD service, DWORD flags)
    : m_address(address), m_service(service), m_flags(flags)
{
    OpenSession();
    OpenConnection();
}

CallResult WinInetConnect::OpenSession()
{
    // The connection goes first because it hangs off the session.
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
        // A failed option is passed over, and that handle keeps WinINet's own time-out for it.
        InternetSetOptionW(handle, timeout.option, &value, sizeof value);
    }
}

CallResult WinInetConnect::OpenConnection()
{
    m_connection.Reset();
    // Without a session no connection can be made, and this reports disconnected instead of
    // calling WinINet with a null handle.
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
