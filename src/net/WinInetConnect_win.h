// A connection through WinINet: one session and one connection to one server.
#pragma once
#include "run/Connect.h"
#include "net/InternetHandle_win.h"
#include "net/Transfer_win.h"

#include <cstdint>
#include <string>

// The context value of every WinINet call of the layer.
constexpr DWORD_PTR INTERNET_CONTEXT = 1;

// The name every request announces.
extern const wchar_t* const AGENT_NAME;

// What a WinINet request delivers, a piece at a time: each read takes what has
// arrived, so that it never waits for a whole piece of a slow server.
ReadPiece InternetPieces(HINTERNET source);

class WinInetConnect : public Connect {
public:
    bool HasSession() const override { return m_session.IsValid(); }
    bool IsConnected() const override { return m_connection.IsValid(); }

protected:
    // Opens the session, then the connection for `service` with `flags`; a
    // failure shows only as HasSession() or IsConnected() false.
    WinInetConnect(const ServerAddress& address, DWORD service, DWORD flags);

    // A new session with the layer's time-outs, in place of any old one and its connection.
    CallResult OpenSession();
    // A new connection on the current session, in place of any old one.
    CallResult OpenConnection();
    void CloseConnection() { m_connection.Reset(); }

    HINTERNET Connection() const { return m_connection.Get(); }
    HINTERNET Session() const { return m_session.Get(); }
    const ServerAddress& Address() const { return m_address; }

    // The layer's time-outs on a session or on a request: some WinINet
    // implementations apply them only where a transfer happens.
    static void SetTimeouts(HINTERNET handle);

private:
    ServerAddress m_address;
    DWORD m_service;
    DWORD m_flags;
    // Declared in this order so that the connection is closed before the session.
    UniqueInternetHandle m_session;
    UniqueInternetHandle m_connection;
};
