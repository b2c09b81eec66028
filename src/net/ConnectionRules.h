// Rules of the transfer layer that need no network: ports, schemes, request paths.
#pragma once
#include "run/UpdateContext.h"

#include <cstdint>
#include <optional>
#include <string>

// Service numbers of URLs, as the settings dialog works with them.
constexpr int INET_SERVICE_FTP = 1;
constexpr int INET_SERVICE_HTTP = 3;
constexpr int INET_SERVICE_HTTPS = 4;

constexpr uint16_t DEFAULT_FTP_PORT = 21;
constexpr uint16_t DEFAULT_HTTP_PORT = 80;
constexpr uint16_t DEFAULT_HTTPS_PORT = 443;

// Whether the settings can name a server by this service.
bool IsServerService(int serviceType);
// "http://", "https://", and "ftp://" for every other value.
std::wstring SchemePrefix(int serviceType);
// The service's default port; DEFAULT_FTP_PORT for every other value.
uint16_t DefaultPort(int serviceType);

// A URL as the platform splits it.
struct ServerUrl {
    int serviceType = 0;  // INET_SERVICE_FTP, INET_SERVICE_HTTP or another scheme's number
    std::wstring server;  // the host name alone
    std::wstring object;  // path and query; "/" when the URL names none
    uint16_t port = 0;    // the URL's port, else (and for port 0) its scheme's default

    bool operator==(const ServerUrl& other) const
    {
        return serviceType == other.serviceType && server == other.server && object == other.object &&
               port == other.port;
    }
};

// Whether the port written in the authority of `url` ("scheme://user@host:port/..."),
// if any, is a number from 0 to 65535. Some URL crackers wrap larger numbers or
// read letters as 0.
bool UrlPortIsValid(const std::wstring& url);

// Reads a port text: blanks around it and leading zeros are ignored, and nothing
// left means "keep the default" (success, `port` not written). Fails on anything
// but at most five digits worth at most 65535.
bool ParsePort(const std::wstring& text, uint16_t& port);

enum class Protocol { Ftp, Http, Https };

struct ConnectionPlan {
    Protocol protocol;
    uint16_t port;
};

// The class and port of a server's connection: "ftp://", "http://" or
// "https://" (any letter case; nothing at all is FTP, as configuration files
// written before protocols were named mean); the port text over the default.
// None for any other protocol text.
std::optional<ConnectionPlan> PlanConnection(const ServerConfig& config);

// "ftp", "http" or "https".
const char* ProtocolName(Protocol protocol);

// The path of `remoteName` in `currentDir`, with "/" for "\\".
std::wstring RemotePath(const std::wstring& currentDir, const std::wstring& remoteName);

// `bytes` with every byte but unreserved ASCII and "/" percent-encoded.
std::string PercentEncoded(const std::string& bytes);

// The path of an HTTP request for `remoteName` in `currentDir`: RemotePath in
// UTF-8, percent-encoded.
std::wstring HttpRequestPath(const std::wstring& currentDir, const std::wstring& remoteName);

// The path part of an FTP URL for the server path `encodedPath` (its bytes as
// the server reads names): an absolute path keeps its leading "/" as "%2F".
std::string FtpUrlPath(const std::string& encodedPath);

// Whether the FEAT reply among the server's reply lines `replies` lists UTF8.
bool AnnouncesUtf8(const std::string& replies);

// Whether `argument` can follow an FTP command on its line: no CR, LF or NUL,
// which would end the command or start another.
bool IsSafeFtpArgument(const std::wstring& argument);

// Where an HTTP redirect leads: its scheme, host, port and request path.
struct RedirectTarget {
    std::wstring host;
    uint16_t port = DEFAULT_HTTP_PORT;
    std::wstring path;
    bool secure = false; // https

    bool operator==(const RedirectTarget& other) const
    {
        return host == other.host && port == other.port && path == other.path && secure == other.secure;
    }
};

// The URL of a redirect target, "http[s]://host:port/path".
std::wstring TargetUrl(const RedirectTarget& target);

// The target of a Location header, absolute ("http[s]://host[:port]/path") or a
// path on the same server; none for another scheme, from HTTPS to HTTP, a bad
// port or anything else.
std::optional<RedirectTarget> ReadRedirect(const std::wstring& location, const RedirectTarget& from);

// The first byte that a Content-Range header ("bytes 100-199/200") says the body starts at.
std::optional<uint64_t> ContentRangeStart(const std::wstring& contentRange);

// The most redirects one request follows.
constexpr int MAX_REDIRECTS = 5;

