// The connection to an HTTP or HTTPS server: one GET per file, over kept
// connections, redirects followed by the layer's own rules; TLS 1.2 at least,
// the server's certificate always checked against the system's trusted roots
// and the host name.
#pragma once
#include "net/CurlConnect_win.h"
#include "net/SystemProxy_win.h"

// Transfers at once over HTTP, unless the server takes fewer.
constexpr int HTTP_PARALLEL_TRANSFERS = 4;

class HttpConnect : public CurlConnect {
public:
    HttpConnect(const ServerAddress& address, bool secure);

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

    bool m_secure;
    SystemProxy m_systemProxy;
    std::string m_trustedRoots; // PEM, read once for the connection
};
