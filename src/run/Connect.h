// The connection to the update server, over FTP or HTTP, as a run uses it.
#pragma once
#include "run/StopSignal.h"

#include <string>

class Connect {
public:
    virtual ~Connect() = default;
    Connect() = default;
    Connect(const Connect&) = delete;
    Connect& operator=(const Connect&) = delete;

    // False when not even the platform's internet session could be opened.
    virtual bool HasSession() const = 0;
    virtual bool IsConnected() const = 0;
    // Makes `directory` ("/"-separated) the current remote directory.
    virtual bool ChangeDir(const std::wstring& directory) = 0;
    // Fetches `remoteName`, relative to the current remote directory, to
    // `localPath`; gives up soon after `stop` is requested.
    virtual bool Download(const std::wstring& remoteName, const std::wstring& localPath, const StopSignal& stop) = 0;

    std::wstring CurrentDir() const { return m_curDir; }

protected:
    // Changes only through a successful ChangeDir.
    std::wstring m_curDir = L"/.";
};
