// Sessions of the platform libraries that the programs use, held for their lifetime.
#pragma once
#include <winsock2.h>
#include <ole2.h>
#include <windows.h>

// Windows Sockets, version 2.2.
class SocketLibrary {
public:
    SocketLibrary() : m_started(WSAStartup(MAKEWORD(2, 2), &m_data) == 0) {}
    ~SocketLibrary()
    {
        if (m_started)
            WSACleanup();
    }
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;

    bool IsStarted() const { return m_started; }

private:
    WSADATA m_data{};
    bool m_started;
};

// OLE on the calling (user-interface) thread.
class OleLibrary {
public:
    OleLibrary() : m_started(SUCCEEDED(OleInitialize(nullptr))) {}
    ~OleLibrary()
    {
        if (m_started)
            OleUninitialize();
    }
    OleLibrary(const OleLibrary&) = delete;
    OleLibrary& operator=(const OleLibrary&) = delete;

    bool IsStarted() const { return m_started; }

private:
    bool m_started;
};
