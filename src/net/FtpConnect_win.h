// The connection to an FTP server: kept control connections, one per transfer
// under way; names in UTF-8 when the server announces it (in the ANSI code
// page otherwise); retries, and reconnection after a dropped or timed-out
// connection.
#pragma once
#include "net/CurlConnect_win.h"

// The wait before each reconnect.
constexpr DWORD FTP_RECONNECT_WAIT_MS = 10000;
// Fetches of each phase of a download: on the connection there is, then after reconnecting.
constexpr int FTP_ATTEMPTS = 3;
// Transfers at once over FTP, where each file costs a few round trips of its own.
constexpr int FTP_PARALLEL_TRANSFERS = 8;
// The longest wait for a reply of the server.
constexpr long FTP_REPLY_TIMEOUT_S = 20;

class FtpConnect : public CurlConnect {
public:
    // Logs in. `reconnectWaitMs` is for tests only; the programs keep the default.
    explicit FtpConnect(const ServerAddress& address, DWORD reconnectWaitMs = FTP_RECONNECT_WAIT_MS);

    bool ChangeDir(const std::wstring& directory) override;

protected:
    std::optional<std::string> UrlOf(const std::wstring& remotePath) const override;
    void SetProtocolOptions(Transfer& transfer) override;
    std::optional<uint64_t> BodyStart(Transfer& transfer) override { return transfer.resumeFrom; }
    AttemptVerdict Judge(Transfer& transfer, CURLcode code) override;

private:
    // A path or name as the server reads it; none when it cannot be written so.
    std::optional<std::string> Encode(const std::wstring& text) const;

    DWORD m_reconnectWaitMs;
    bool m_loggingIn = false;
    bool m_utf8 = false;
};
