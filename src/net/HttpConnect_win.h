// The connection to an HTTP server: one GET per file, over kept connections,
// redirects followed by the layer's own rules.
#pragma once
#include "net/CurlConnect_win.h"
#include "net/SystemProxy_win.h"

// Transfers at once over HTTP, unless the server takes fewer.
constexpr int HTTP_PARALLEL_TRANSFERS = 4;

class HttpConnect : public CurlConnect {
public:
    explicit HttpConnect(const ServerAddress& address);

    // Nothing is sent before a file is asked for.
    bool IsConnected() const override { return HasSession(); }
    // Only remembers the directory: requests carry it in their paths.
    bool ChangeDir(const std::wstring& directory) override;
    void SendReport(const std::string& pathAndQuery) override;

protected:
    std::optional<std::string> UrlOf(const std::wstring& remotePath) const override;
    void SetProtocolOptions(Transfer& transfer) override;
    std::optional<uint64_t> BodyStart(Transfer& transfer) override;
    AttemptVerdict Judge(Transfer& transfer, CURLcode code) override;

private:
    // What every request of the connection carries, whatever it asks for.
    void SetRequestOptions(CURL* easy, const std::string& url);

    SystemProxy m_systemProxy;
};
