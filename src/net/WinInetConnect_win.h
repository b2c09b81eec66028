// What the FTP and HTTP connections share: one WinINet session and one
// connection to one server.
#pragma once
#include "run/Connect.h"
#include "net/InternetHandle_win.h"

#include <cstdint>
#include <optional>
#include <string>

struct ServerAddress {
    std::wstring server; // host name, no scheme
    std::wstring user;   // may be empty
    std::wstring password;
    uint16_t port = 0;
};

// The context value of every WinINet call of the layer.
constexpr DWORD_PTR INTERNET_CONTEXT = 1;

// The largest piece of a transfer read at a time; a stop request is seen between
// pieces. Each platform read costs about the same whatever its size.
constexpr DWORD TRANSFER_PIECE_SIZE = 64 * 1024;

// The name every request announces.
extern const wchar_t* const AGENT_NAME;



// Where a download is written until it is complete: a transfer that broke off
// leaves it, and the next one continues it.
std::wstring PartialPath(const std::wstring& localPath);

// The file at `path` opened for writing at `offset`: made empty at 0, otherwise
// cut to `offset` bytes. Invalid on failure.
UniqueFile OpenForWritingAt(const std::wstring& path, uint64_t offset);

// The size of the file at `path`; 0 when there is none.
uint64_t FileSizeOf(const std::wstring& path);

// Makes the complete partial file the download; false when it cannot.
bool CompletePartial(const std::wstring& localPath);

// The WinINet code of a failure. Some WinINet implementations pass on the socket
// error of a broken connection (WSAECONNRESET, ...) where WinINet names it.
DWORD InternetErrorCode(DWORD error);

// The outcome of a platform call, with the error code read right after it failed:
// the retry rules decide on that code.
struct CallResult {
    bool ok = false;
    DWORD error = ERROR_SUCCESS;

    static CallResult Success() { return {true, ERROR_SUCCESS}; }
    static CallResult LastError() { return {false, InternetErrorCode(GetLastError())}; }
};

// Copies what `source` delivers into `file` until it ends, piece by piece, each
// read as soon as it arrives; `copied` counts the bytes. Fails when a read or a
// write fails, as a timed-out transfer when it falls behind the least pace
// (`size`: the bytes announced, if any), with ERROR_FILE_TOO_LARGE beyond
// `maxBytes`, and as cancelled when `stop` is requested.
CallResult CopyToFile(HINTERNET source, HANDLE file, const StopSignal& stop, std::optional<uint64_t> size,
                      uint64_t maxBytes, uint64_t& copied);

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
