// Rules of the system's proxy settings that need no system: which entry of a
// proxy list serves a scheme, and which hosts a bypass list sends direct.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// A proxy server, spoken to in HTTP whatever the scheme of the request.
struct ProxyServer {
    std::wstring host; // a name or an IPv4 address; an IPv6 address without its brackets
    uint16_t port = 0;

    bool operator==(const ProxyServer& other) const { return host == other.host && port == other.port; }
};

// The port a proxy entry without one is reached at, as the system's settings mean it.
constexpr uint16_t DEFAULT_PROXY_PORT = 80;

// Where a URL leads, as the rules match it.
struct UrlOrigin {
    std::wstring scheme; // lower case, without "://"
    std::wstring host;   // lower case; an IPv6 address without its brackets
    uint16_t port = 0;   // 0 when the URL names none

    bool operator==(const UrlOrigin& other) const
    {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
};

// The origin of "scheme://[user@]host[:port][/...]"; none without a scheme or a
// host, or with a port that is not one.
std::optional<UrlOrigin> OriginOf(const std::wstring& url);

// The proxy that `proxyList` names for `scheme`. Entries are separated by ";"
// or white space: "scheme=server" serves that scheme, a bare "server" every
// scheme without an entry of its own; a server is "[http://]host[:port][/]".
// Unreadable entries are passed over; none when no entry serves the scheme.
std::optional<ProxyServer> ProxyForScheme(const std::wstring& proxyList, const std::wstring& scheme);

// Whether `bypassList` sends `host` direct. Entries are separated by ";" or
// white space: host patterns in which "*" stands for any text (letter case
// ignored), and "<local>" for host names without a dot. Nothing else bypasses
// the proxy: not even the loopback address.
bool BypassesProxy(const std::wstring& bypassList, const std::wstring& host);

// The proxy that manual settings name for `target`; none when the bypass list
// sends it direct or the proxy list serves no proxy for its scheme.
std::optional<ProxyServer> ManualProxyFor(const UrlOrigin& target, const std::wstring& proxyList,
                                          const std::wstring& bypassList);

// libcurl's CURLOPT_PROXY for `proxy`: "http://host:port", or "" for a direct
// connection, which also keeps the environment's proxy variables from deciding.
std::string CurlProxyOption(const std::optional<ProxyServer>& proxy);
