// The connection to the update server, over FTP or HTTP, as a run uses it.
#pragma once
#include "run/StopSignal.h"

#include <cstdint>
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
    // `localPath`; fails when the file would be larger than `maxBytes`, and gives
    // up soon after `stop` is requested.
    virtual bool Download(const std::wstring& remoteName, const std::wstring& localPath, uint64_t maxBytes,
                          const StopSignal& stop) = 0;

    std::wstring CurrentDir() const { return m_curDir; }
    // Whether the last Download failed because the file was larger than allowed:
    // then it is not the file asked for, whatever else may have gone wrong.
    bool LastDownloadTooLarge() const { return m_tooLarge; }
    // Whether the server answered the last Download that the file does not exist.
    bool LastDownloadMissing() const { return m_missing; }

    // No bound but the least pace of a transfer.
    static constexpr uint64_t ANY_SIZE = ~uint64_t{0};

protected:
    // Changes only through a successful ChangeDir.
    std::wstring m_curDir = L"/.";
    bool m_tooLarge = false;
    bool m_missing = false;
};
