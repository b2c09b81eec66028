/*
 * Reads proxy settings written as text lists, proxy entries such as "http=host:port;host2" and
 * bypass patterns, and decides which proxy, if any, serves a URL. OriginOf takes scheme, host and
 * port out of a URL, and ManualProxyFor checks the bypass list before ProxyForScheme picks an
 * entry for the scheme, or else one for every scheme. CurlProxyOption writes the result in the
 * form CURLOPT_PROXY takes, an empty string meaning no proxy.
 */
#include "net/ProxyRules.h"

#include "framework/Text.h"
#include "net/ConnectionRules.h"

#include <vector>

namespace {

// Spaces, tabs and line breaks separate entries just as ';' does.
const wchar_t* const ENTRY_SEPARATORS = L"; \t\r\n";
const wchar_t* const HOST_NAME_CHARACTERS = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_";
const wchar_t* const IPV6_CHARACTERS = L"0123456789abcdefABCDEF:.";

std::vector<std::wstring> EntriesOf(const std::wstring& list)
{
    std::vector<std::wstring> entries;
    // Runs of separators give no empty entries: "a; ;b" gives "a" and "b".
    for (size_t start = list.find_first_not_of(ENTRY_SEPARATORS); start != std::wstring::npos;) {
        const size_t end = list.find_first_of(ENTRY_SEPARATORS, start);
        // At the last entry, `end` is npos and substr takes the rest of the list.
        entries.push_back(list.substr(start, end - start));
        start = list.find_first_not_of(ENTRY_SEPARATORS, end);
    }
    return entries;
}

bool ConsistsOf(const std::wstring& text, const wchar_t* characters)
{
    return !text.empty() && text.find_first_not_of(characters) == std::wstring::npos;
}

// A port written in decimal, 1 to 65535; none for anything else.
std::optional<uint16_t> PortOf(const std::wstring& text)
{
    uint16_t port = 0;
    // ConsistsOf lets only digits reach ParsePort, so signs and spaces are refused; port 0 is
    // refused too.
    if (!ConsistsOf(text, L"0123456789") || !ParsePort(text, port) || port == 0)
        return std::nullopt;
    return port;
}

struct HostAndPort {
    std::wstring host;
    std::wstring port; // empty when none is written
};

// Splits "host[:port]" or "[v6]:port"; none when brackets do not close.
std::optional<HostAndPort> SplitHostAndPort(const std::wstring& authority)
{
    // "[::1]:8080" gives host "::1" and port "8080"; "[::1]x" or an unclosed bracket gives none.
    if (!authority.empty() && authority[0] == L'[') {
        const size_t close = authority.find(L']');
        if (close == std::wstring::npos)
            return std::nullopt;
        const std::wstring rest = authority.substr(close + 1);
        if (!rest.empty() && rest[0] != L':')
            return std::nullopt;
        return HostAndPort{authority.substr(1, close - 1), rest.empty() ? L"" : rest.substr(1)};
    }
    // The first colon splits, so an unbracketed "a:b:c" gives host "a" and port "b:c", which
    // PortOf then refuses.
    const size_t colon = authority.find(L':');
    if (colon == std::wstring::npos)
        return HostAndPort{authority, L""};
    return HostAndPort{authority.substr(0, colon), authority.substr(colon + 1)};
}

// A server of a proxy entry, "[http://]host[:port][/]"; none when it is not one.
std::optional<ProxyServer> ServerOf(std::wstring text)
{
    if (StartsWith(ToLower(text), L"http://"))
        text.erase(0, 7);
    if (!text.empty() && text.back() == L'/')
        text.pop_back();
    const bool bracketed = !text.empty() && text[0] == L'[';
    const std::optional<HostAndPort> parts = SplitHostAndPort(text);
    // A bracketed host may hold only hex digits, ':' and '.'; an empty host fails because
    // ConsistsOf refuses empty text.
    if (!parts || !ConsistsOf(parts->host, bracketed ? IPV6_CHARACTERS : HOST_NAME_CHARACTERS))
        return std::nullopt;
    if (parts->port.empty())
        return ProxyServer{parts->host, DEFAULT_PROXY_PORT};
    const std::optional<uint16_t> port = PortOf(parts->port);
    if (!port)
        return std::nullopt;
    return ProxyServer{parts->host, *port};
}

// Whether `text` matches `pattern`, where "*" stands for any text.
bool MatchesWildcard(const std::wstring& text, const std::wstring& pattern)
{
    // Backtracks only to the last '*' seen: "*.lan" against "pc.lan" first lets '*' take nothing,
    // then grows it one character at a time until ".lan" matches.
    size_t t = 0, p = 0;
    size_t starP = std::wstring::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (starP != std::wstring::npos) {
            // The last "*" takes one character more.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match empty text.
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

} // namespace

std::optional<UrlOrigin> OriginOf(const std::wstring& url)
{
    const size_t separator = url.find(L"://");
    // A separator at 0 means an empty scheme.
    if (separator == 0 || separator == std::wstring::npos)
        return std::nullopt;
    const std::wstring scheme = ToLower(url.substr(0, separator));
    if (!ConsistsOf(scheme, L"abcdefghijklmnopqrstuvwxyz0123456789+-."))
        return std::nullopt;
    const size_t start = separator + 3;
    // The authority runs to the first '/', '?' or '#', or to the end of the URL.
    std::wstring authority = url.substr(start, url.find_first_of(L"/?#", start) - start);
    // Drops any user info up to the last '@'; without one, rfind gives npos, npos + 1 is 0 and
    // nothing is erased.
    authority.erase(0, authority.rfind(L'@') + 1);
    const std::optional<HostAndPort> parts = SplitHostAndPort(authority);
    if (!parts || parts->host.empty())
        return std::nullopt;
    // Port 0 means the URL wrote none.
    UrlOrigin origin{scheme, ToLower(parts->host), 0};
    if (!parts->port.empty()) {
        const std::optional<uint16_t> port = PortOf(parts->port);
        if (!port)
            return std::nullopt;
        origin.port = *port;
    }
    return origin;
}

std::optional<ProxyServer> ProxyForScheme(const std::wstring& proxyList, const std::wstring& scheme)
{
    std::optional<ProxyServer> forEveryScheme;
    for (const std::wstring& entry : EntriesOf(proxyList)) {
        const size_t equals = entry.find(L'=');
        // The first entry without '=' that parses is kept as the fallback; a matching scheme entry
        // that does not parse is passed over for later ones.
        if (equals == std::wstring::npos) {
            if (!forEveryScheme)
                forEveryScheme = ServerOf(entry);
        } else if (ToLower(entry.substr(0, equals)) == ToLower(scheme)) {
            if (std::optional<ProxyServer> server = ServerOf(entry.substr(equals + 1)))
                return server;
        }
    }
    return forEveryScheme;
}

bool BypassesProxy(const std::wstring& bypassList, const std::wstring& host)
{
    const std::wstring name = ToLower(host);
    for (const std::wstring& entry : EntriesOf(bypassList)) {
        const std::wstring pattern = ToLower(entry);
        // "<local>" matches host names with no dot or colon; any other entry is a wildcard
        // pattern, both sides lower-cased.
        if (pattern == L"<local>" ? name.find_first_of(L".:") == std::wstring::npos
                                  : MatchesWildcard(name, pattern))
            return true;
    }
    return false;
}

std::optional<ProxyServer> ManualProxyFor(const UrlOrigin& target, const std::wstring& proxyList,
                                          const std::wstring& bypassList)
{
    if (BypassesProxy(bypassList, target.host))
        return std::nullopt;
    return ProxyForScheme(proxyList, target.scheme);
}

std::string CurlProxyOption(const std::optional<ProxyServer>& proxy)
{
    if (!proxy)
        return "";
    const bool ipv6 = proxy->host.find(L':') != std::wstring::npos;
    const std::string host = ToUtf8(proxy->host);
    return "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(proxy->port);
}
