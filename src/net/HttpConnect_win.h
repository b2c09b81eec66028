// The connection to an HTTP server: one GET per file, streamed to disk.
#pragma once
#include "net/WinInetConnect_win.h"

class HttpConnect : public WinInetConnect {
public:
    explicit HttpConnect(const ServerAddress& address);

    // Only remembers the directory: requests carry it in their paths.
    bool ChangeDir(const std::wstring& directory) override;
    bool Download(const std::wstring& remoteName, const std::wstring& localPath, uint64_t maxBytes,
                  const StopSignal& stop) override;
};
