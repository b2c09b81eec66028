/*
 * Connects, sends and receives over TCP with Windows Sockets, keeping each socket non-blocking so
 * that every wait goes through select with a bound. ConnectTcp by name resolves the host and hands
 * each address to ConnectTcp by address, which connects within SOCKET_CONNECT_TIMEOUT_MS. SendAll
 * and SocketPieces then work on the connected socket and wait only in WaitReady. Socket errors
 * become CallResult failures through InternetErrorCode, and a wait that runs out becomes
 * ERROR_INTERNET_TIMEOUT.
 */
#include "net/Socket_win.h"

#include "framework/Text.h"

#include <memory>

namespace {

CallResult SocketError()
{
    return CallResult::Failure(InternetErrorCode(static_cast<DWORD>(WSAGetLastError())));
}

// Splits milliseconds into select's seconds and microseconds: 2500 ms gives 2 s and 500000 µs.
timeval TimevalOf(DWORD milliseconds)
{
    return {static_cast<long>(milliseconds / 1000), static_cast<long>(milliseconds % 1000 * 1000)};
}

// Waits at most `waitMs` until `socket` is ready to read (or to write); fails
// with ERROR_INTERNET_TIMEOUT when it is not.
CallResult WaitReady(SOCKET socket, bool toWrite, DWORD waitMs)
{
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    timeval wait = TimevalOf(waitMs);
    // Windows ignores select's first argument. A refused connect is reported in the failed set, so
    // a count above zero does not yet mean success.
    const int count = toWrite ? select(0, nullptr, &ready, &failed, &wait) : select(0, &ready, nullptr, &failed, &wait);
    if (count == SOCKET_ERROR)
        return SocketError();
    if (count == 0)
        return CallResult::Failure(ERROR_INTERNET_TIMEOUT);
    return CallResult::Success();
}

// Connects the non-blocking `socket` within SOCKET_CONNECT_TIMEOUT_MS.
bool ConnectWithin(SOCKET socket, const sockaddr* address, int length)
{
    u_long nonBlocking = 1;
    if (ioctlsocket(socket, FIONBIO, &nonBlocking) != 0)
        return false;
    // A non-blocking connect normally reports WSAEWOULDBLOCK; any other error fails at once.
    if (connect(socket, address, length) != 0 && WSAGetLastError() != WSAEWOULDBLOCK)
        return false;
    if (!WaitReady(socket, true, SOCKET_CONNECT_TIMEOUT_MS).ok)
        return false;
    // Readiness alone does not show that the connect succeeded: SO_ERROR holds the outcome, and it
    // is nonzero when the connect was refused.
    int error = 0;
    int size = sizeof error;
    return getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 && error == 0;
}

// Lets a unique_ptr free the getaddrinfo list on every return.
struct AddressListDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

} // namespace

WinsockUse::WinsockUse()
{
    WSADATA data{};
    // WSACleanup is owed only after a successful start, so the destructor checks m_ready.
    m_ready = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

WinsockUse::~WinsockUse()
{
    if (m_ready)
        WSACleanup();
}

SocketAddress SocketAddress::WithPort(uint16_t port) const
{
    SocketAddress other = *this;
    // The port field lies at a different place in IPv4 and IPv6 addresses; any family other than
    // IPv6 is written as IPv4.
    if (Family() == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&other.storage)->sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in*>(&other.storage)->sin_port = htons(port);
    return other;
}

CallResult ConnectTcp(const std::wstring& host, uint16_t port, UniqueSocket& connected, SocketAddress& peer)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    // The port goes in as a service string, so every address returned already carries it. A failed
    // lookup reports a name failure rather than a connection failure.
    if (getaddrinfo(ToUtf8(host).c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return CallResult::Failure(ERROR_INTERNET_NAME_NOT_RESOLVED);
    const std::unique_ptr<addrinfo, AddressListDeleter> addresses(found);
    for (const addrinfo* address = found; address; address = address->ai_next) {
        // An address too long for SocketAddress is passed over rather than copied.
        if (address->ai_addrlen > sizeof peer.storage)
            continue;
        SocketAddress candidate;
        memcpy(&candidate.storage, address->ai_addr, address->ai_addrlen);
        candidate.length = static_cast<int>(address->ai_addrlen);
        // Addresses are tried in the resolver's order and the first that connects wins; only when
        // every one fails is CANNOT_CONNECT returned.
        if (ConnectTcp(candidate, connected).ok) {
            peer = candidate;
            return CallResult::Success();
        }
    }
    return CallResult::Failure(ERROR_INTERNET_CANNOT_CONNECT);
}

CallResult ConnectTcp(const SocketAddress& address, UniqueSocket& connected)
{
    UniqueSocket socket(::socket(address.Family(), SOCK_STREAM, IPPROTO_TCP));
    // On failure UniqueSocket closes the new socket, and `connected` keeps its old value.
    if (!socket || !ConnectWithin(socket.Get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length))
        return CallResult::Failure(ERROR_INTERNET_CANNOT_CONNECT);
    connected = std::move(socket);
    return CallResult::Success();
}

CallResult SendAll(SOCKET socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        const int sent = send(socket, bytes.data(), static_cast<int>(bytes.size()), 0);
        // WSAEWOULDBLOCK means the send buffer is full, so the loop waits for room instead of
        // failing.
        if (sent == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK)
            return SocketError();
        if (sent == SOCKET_ERROR) {
            const CallResult waited = WaitReady(socket, true, SOCKET_SEND_TIMEOUT_MS);
            if (!waited.ok)
                return waited;
            continue;
        }
        // send may take only part of the bytes; the rest goes on the next turn.
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return CallResult::Success();
}

CallResult WaitReadable(SOCKET socket, DWORD waitMs)
{
    return WaitReady(socket, false, waitMs);
}

CallResult ReceiveSome(SOCKET socket, char* buffer, int size, int& received, bool& ended)
{
    received = recv(socket, buffer, size, 0);
    // recv returns 0 only when the peer has ended its data.
    ended = received == 0;
    if (received != SOCKET_ERROR)
        return CallResult::Success();
    // An empty non-blocking socket is not a failure: it gives success with zero bytes, and `ended`
    // stays false.
    received = 0;
    return WSAGetLastError() == WSAEWOULDBLOCK ? CallResult::Success() : SocketError();
}

ReadPiece SocketPieces(SOCKET socket)
{
    return [socket](BYTE* buffer, DWORD size, DWORD& read, bool& ended) {
        // Takes what has arrived, up to `size`, in as many receives as that needs;
        // waits a slice only when nothing has.
        read = 0;
        // `waited` allows at most one slice of waiting per read, so a quiet socket returns after
        // about SOCKET_WAIT_SLICE_MS.
        for (bool waited = false;;) {
            int received = 0;
            const CallResult result =
                ReceiveSome(socket, reinterpret_cast<char*>(buffer + read), static_cast<int>(size - read), received, ended);
            read += static_cast<DWORD>(received);
            if (!result.ok || ended) {
                // What came before the end goes first; the next read finds the end again.
                ended = ended && read == 0;
                return result;
            }
            // Returns when the buffer is full, when arrivals stop after some data came, or when a
            // wait brought nothing. For example, 300 bytes and then none return with read = 300
            // without any wait.
            if (read == size || (received == 0 && (read > 0 || waited)))
                return result;
            if (received == 0) {
                const CallResult ready = WaitReadable(socket, SOCKET_WAIT_SLICE_MS);
                if (!ready.ok)
                    return ready.error == ERROR_INTERNET_TIMEOUT ? CallResult::Success() : ready;
                waited = true;
            }
        }
    };
}
