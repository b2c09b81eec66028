// The connection to an FTP server: passive mode, retries, and reconnection after
// a dropped or timed-out connection.
#pragma once
#include "net/WinInetConnect_win.h"

// The wait before each reconnect.
constexpr DWORD FTP_RECONNECT_WAIT_MS = 10000;
// Fetches of each phase of a download; directory commands after the first.
constexpr int FTP_ATTEMPTS = 3;
// RemoteFileSize of a file that cannot be found.
constexpr uint64_t UNKNOWN_FILE_SIZE = ~uint64_t{0};

class FtpConnect : public WinInetConnect {
public:
    // `reconnectWaitMs` is for tests only; the programs keep the default.
    explicit FtpConnect(const ServerAddress& address, DWORD reconnectWaitMs = FTP_RECONNECT_WAIT_MS);

    bool ChangeDir(const std::wstring& directory) override;
    bool Download(const std::wstring& remoteName, const std::wstring& localPath, uint64_t maxBytes,
                  const StopSignal& stop) override;

    uint64_t RemoteFileSize(const std::wstring& name) const;

private:
    struct RemoteSize {
        uint64_t size;
        DWORD error; // why the file was not found
    };

    CallResult SetRemoteDir(const std::wstring& directory) const;
    // One fetch, rejected when it leaves an empty local file of a non-empty remote one.
    CallResult FetchChecked(const std::wstring& remoteName, const std::wstring& localPath, uint64_t maxBytes,
                            const StopSignal& stop) const;
    RemoteSize QueryRemoteSize(const std::wstring& name) const;
    // Asks the server to send a file from `partialSize` on; the offset it will send from.
    uint64_t ResumeAt(uint64_t partialSize) const;
    // The failure of the last FTP command; ERROR_FILE_NOT_FOUND when the server said so.
    static CallResult FailureOfLastCommand();
    // Waits, then replaces session and connection; fails at once on a stop request.
    CallResult WaitAndReconnect(const StopSignal& stop);

    DWORD m_reconnectWaitMs;
};
