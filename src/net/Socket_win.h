// TCP connections through Windows Sockets, each wait bounded.
#pragma once
#include "net/Transfer_win.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>
#include <string_view>

struct SocketTraits {
    using Handle = SOCKET;
    static Handle Invalid() { return INVALID_SOCKET; }
    static void Close(Handle socket) { closesocket(socket); }
};

using UniqueSocket = UniqueHandle<SocketTraits>;

// Windows Sockets, started for the lifetime of the owner.
class WinsockUse {
public:
    WinsockUse();
    ~WinsockUse();
    WinsockUse(const WinsockUse&) = delete;
    WinsockUse& operator=(const WinsockUse&) = delete;

    bool IsReady() const { return m_ready; }

private:
    bool m_ready = false;
};

// An address of a TCP peer.
struct SocketAddress {
    sockaddr_storage storage{};
    int length = 0;

    int Family() const { return storage.ss_family; }
    // The same host at another port.
    SocketAddress WithPort(uint16_t port) const;
};

// The longest wait for a connection, and for a send to be taken.
constexpr DWORD SOCKET_CONNECT_TIMEOUT_MS = 10000;
constexpr DWORD SOCKET_SEND_TIMEOUT_MS = 10000;

// Connects to `host` (a name or an address) at `port`, trying each of its
// addresses; `peer` is the address reached. Sockets are non-blocking: every
// wait is one of the bounded waits below.
CallResult ConnectTcp(const std::wstring& host, uint16_t port, UniqueSocket& connected, SocketAddress& peer);
CallResult ConnectTcp(const SocketAddress& address, UniqueSocket& connected);

// Sends every byte, each wait for room bounded by SOCKET_SEND_TIMEOUT_MS.
CallResult SendAll(SOCKET socket, std::string_view bytes);

// Waits at most `waitMs` until something (data or the end) can be received;
// fails with ERROR_INTERNET_TIMEOUT when nothing came.
CallResult WaitReadable(SOCKET socket, DWORD waitMs);

// Receives what has arrived, at most `size` bytes, without waiting: none when
// nothing has, and then `ended` tells whether the data has ended.
CallResult ReceiveSome(SOCKET socket, char* buffer, int size, int& received, bool& ended);

// How long a transfer waits for data before it looks at its stop request and pace again.
constexpr DWORD SOCKET_WAIT_SLICE_MS = 250;

// What `socket` delivers, a piece at a time: each read takes what has arrived.
ReadPiece SocketPieces(SOCKET socket);
