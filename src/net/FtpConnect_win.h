// The connection to an FTP server: retries, and reconnection after a dropped
// or timed-out connection.
#pragma once
#include "net/FtpControl_win.h"
#include "run/Connect.h"

// The wait before each reconnect.
constexpr DWORD FTP_RECONNECT_WAIT_MS = 10000;
// Fetches of each phase of a download; directory commands after the first.
constexpr int FTP_ATTEMPTS = 3;
// RemoteFileSize of a file that cannot be found.
constexpr uint64_t UNKNOWN_FILE_SIZE = ~uint64_t{0};

class FtpConnect : public Connect {
public:
    // `reconnectWaitMs` is for tests only; the programs keep the default.
    explicit FtpConnect(const ServerAddress& address, DWORD reconnectWaitMs = FTP_RECONNECT_WAIT_MS);

    bool HasSession() const override { return m_winsock.IsReady(); }
    bool IsConnected() const override { return m_control.IsOpen(); }
    bool ChangeDir(const std::wstring& directory) override;
    bool Download(const std::wstring& remoteName, const std::wstring& localPath, uint64_t maxBytes,
                  const StopSignal& stop) override;

    uint64_t RemoteFileSize(const std::wstring& name);

private:
    CallResult Fetch(const std::wstring& remoteName, const std::wstring& localPath, uint64_t maxBytes,
                     const StopSignal& stop);
    // Whether a failed fetch ends the download: the server says there is no
    // such file, or sends too much; nothing to try again. Notes which it was.
    bool IsFinal(const CallResult& failed);
    // Waits, then logs in again; fails at once on a stop request.
    CallResult WaitAndReconnect(const StopSignal& stop);

    ServerAddress m_address;
    DWORD m_reconnectWaitMs;
    WinsockUse m_winsock;
    FtpControl m_control;
};
