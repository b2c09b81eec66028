#include "net/Socket_win.h"

#include "framework/Text.h"

#include <memory>

namespace {

CallResult SocketError()
{
    return CallResult::Failure(InternetErrorCode(static_cast<DWORD>(WSAGetLastError())));
}

timeval TimevalOf(DWORD milliseconds)
{
    return {static_cast<long>(milliseconds / 1000), static_cast<long>(milliseconds % 1000 * 1000)};
}

void SetBlocking(SOCKET socket, bool blocking)
{
    u_long nonBlocking = blocking ? 0 : 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
}

// Connects `socket` within SOCKET_CONNECT_TIMEOUT_MS, then leaves it blocking,
// each send bounded by SOCKET_SEND_TIMEOUT_MS.
bool ConnectWithin(SOCKET socket, const sockaddr* address, int length)
{
    SetBlocking(socket, false);
    if (connect(socket, address, length) != 0 && WSAGetLastError() != WSAEWOULDBLOCK)
        return false;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    timeval wait = TimevalOf(SOCKET_CONNECT_TIMEOUT_MS);
    if (select(0, nullptr, &writable, &failed, &wait) <= 0 || !FD_ISSET(socket, &writable) ||
        FD_ISSET(socket, &failed))
        return false;
    int error = 0;
    int size = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0 || error != 0)
        return false;
    SetBlocking(socket, true);
    DWORD sendTimeout = SOCKET_SEND_TIMEOUT_MS;
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeout), sizeof sendTimeout);
    return true;
}

struct AddressListDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

} // namespace

WinsockUse::WinsockUse()
{
    WSADATA data{};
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
    if (getaddrinfo(ToUtf8(host).c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return CallResult::Failure(ERROR_INTERNET_NAME_NOT_RESOLVED);
    const std::unique_ptr<addrinfo, AddressListDeleter> addresses(found);
    for (const addrinfo* address = found; address; address = address->ai_next) {
        if (address->ai_addrlen > sizeof peer.storage)
            continue;
        SocketAddress candidate;
        memcpy(&candidate.storage, address->ai_addr, address->ai_addrlen);
        candidate.length = static_cast<int>(address->ai_addrlen);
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
    if (!socket || !ConnectWithin(socket.Get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length))
        return CallResult::Failure(ERROR_INTERNET_CANNOT_CONNECT);
    connected = std::move(socket);
    return CallResult::Success();
}

CallResult SendAll(SOCKET socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        const int sent = send(socket, bytes.data(), static_cast<int>(bytes.size()), 0);
        if (sent == SOCKET_ERROR)
            return SocketError();
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return CallResult::Success();
}

CallResult WaitReadable(SOCKET socket, DWORD waitMs)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval wait = TimevalOf(waitMs);
    const int ready = select(0, &readable, nullptr, nullptr, &wait);
    if (ready == SOCKET_ERROR)
        return SocketError();
    return ready == 0 ? CallResult::Failure(ERROR_INTERNET_TIMEOUT) : CallResult::Success();
}

CallResult ReceiveSome(SOCKET socket, char* buffer, int size, int& received)
{
    received = recv(socket, buffer, size, 0);
    if (received == SOCKET_ERROR) {
        received = 0;
        return SocketError();
    }
    return CallResult::Success();
}

ReadPiece SocketPieces(SOCKET socket)
{
    return [socket](BYTE* buffer, DWORD size, DWORD& read, bool& ended) {
        const CallResult waited = WaitReadable(socket, SOCKET_WAIT_SLICE_MS);
        if (!waited.ok)
            return waited.error == ERROR_INTERNET_TIMEOUT ? CallResult::Success() : waited;
        int received = 0;
        const CallResult result = ReceiveSome(socket, reinterpret_cast<char*>(buffer), static_cast<int>(size), received);
        read = static_cast<DWORD>(received);
        ended = result.ok && received == 0;
        return result;
    };
}
