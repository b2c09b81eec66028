/*
 * Works out connection details from settings text and server replies without the network.
 * PlanConnection matches the trimmed, lower-cased protocol against a table for a class and default
 * port, then lets ParsePort override the port. RemotePath, ToUtf8 and PercentEncoded chain into
 * HTTP request paths; ReadRedirect turns a Location header into a RedirectTarget that TargetUrl
 * writes back as a URL.
 */
#include "net/ConnectionRules.h"

#include "framework/Text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

bool IsServerService(int serviceType)
{
    return serviceType == INET_SERVICE_FTP || serviceType == INET_SERVICE_HTTP || serviceType == INET_SERVICE_HTTPS;
}

std::wstring SchemePrefix(int serviceType)
{
    return serviceType == INET_SERVICE_HTTP ? L"http://" : serviceType == INET_SERVICE_HTTPS ? L"https://" : L"ftp://";
}

uint16_t DefaultPort(int serviceType)
{
    return serviceType == INET_SERVICE_HTTP    ? DEFAULT_HTTP_PORT
           : serviceType == INET_SERVICE_HTTPS ? DEFAULT_HTTPS_PORT
                                               : DEFAULT_FTP_PORT;
}

bool UrlPortIsValid(const std::wstring& url)
{
    const size_t separator = url.find(L"://");
    if (separator == std::wstring::npos)
        return true;
    const size_t start = separator + 3;
    // The authority runs to the first "/", "?" or "#", else to the end; user info up to the last
    // "@" is dropped, and with no "@" rfind's npos + 1 erases nothing.
    std::wstring authority = url.substr(start, url.find_first_of(L"/?#", start) - start);
    authority.erase(0, authority.rfind(L'@') + 1);
    const size_t colon = authority.rfind(L':');
    // A colon inside the brackets of an IPv6 literal names no port.
    if (colon == std::wstring::npos || authority.find(L']', colon) != std::wstring::npos)
        return true;
    const std::wstring text = authority.substr(colon + 1);
    uint16_t port = 0;
    // Digits only, since ParsePort alone would accept blanks; "h:70000" fails the range, while
    // "h:" with nothing after passes.
    return text.find_first_not_of(L"0123456789") == std::wstring::npos && ParsePort(text, port);
}

bool ParsePort(const std::wstring& text, uint16_t& port)
{
    std::wstring digits = Trim(text);
    // Leading zeros go first, so "00080" reads as 80 and "0" or "000" leaves nothing.
    digits.erase(0, digits.find_first_not_of(L'0'));
    if (digits.empty())
        return true;
    // More than five digits can only exceed 65535, and the check keeps the sum below overflow.
    if (digits.size() > 5)
        return false;
    uint32_t value = 0;
    for (wchar_t c : digits) {
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + static_cast<uint32_t>(c - L'0');
    }
    if (value > 65535)
        return false;
    // The port is written only here, so every failure leaves the caller's value as it was.
    port = static_cast<uint16_t>(value);
    return true;
}

std::optional<ConnectionPlan> PlanConnection(const ServerConfig& config)
{
    const std::wstring protocol = ToLower(Trim(config.protocol));
    // The empty text is listed too, so a server with no protocol set connects by FTP.
    const struct {
        const wchar_t* text;
        Protocol protocol;
        int service;
    } KNOWN[] = {{L"ftp://", Protocol::Ftp, INET_SERVICE_FTP},
                 {L"", Protocol::Ftp, INET_SERVICE_FTP},
                 {L"http://", Protocol::Http, INET_SERVICE_HTTP},
                 {L"https://", Protocol::Https, INET_SERVICE_HTTPS}};
    for (const auto& known : KNOWN) {
        if (protocol == known.text) {
            ConnectionPlan plan{known.protocol, DefaultPort(known.service)};
            // The result is ignored: a bad port text leaves the default in the plan.
            ParsePort(config.port, plan.port);
            return plan;
        }
    }
    return std::nullopt;
}

const char* ProtocolName(Protocol protocol)
{
    return protocol == Protocol::Http ? "http" : protocol == Protocol::Https ? "https" : "ftp";
}

std::wstring RemotePath(const std::wstring& currentDir, const std::wstring& remoteName)
{
    std::wstring path = currentDir + L"/" + remoteName;
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return path;
}

std::string PercentEncoded(const std::string& bytes)
{
    static const char HEX[] = "0123456789ABCDEF";
    const auto unreserved = [](unsigned char byte) {
        // byte != 0 because strchr finds the terminator, which would let NUL through unencoded.
        return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
               (byte != 0 && std::strchr("-._~/", byte) != nullptr);
    };
    std::string encoded;
    for (const unsigned char byte : bytes) {
        if (unreserved(byte)) {
            encoded += static_cast<char>(byte);
        } else {
            encoded += '%';
            // High nibble then low: a space (0x20) becomes "%20".
            encoded += HEX[byte >> 4];
            encoded += HEX[byte & 0xF];
        }
    }
    return encoded;
}

std::wstring HttpRequestPath(const std::wstring& currentDir, const std::wstring& remoteName)
{
    const std::string encoded = PercentEncoded(ToUtf8(RemotePath(currentDir, remoteName)));
    return std::wstring(encoded.begin(), encoded.end());
}

std::string FtpUrlPath(const std::string& encodedPath)
{
    // A URL's path after its first "/" is relative to the login directory.
    const bool absolute = !encodedPath.empty() && encodedPath[0] == '/';
    // "/pub/a b" gives "/%2Fpub/a%20b", while "dir/x" gives "/dir/x".
    return "/" + std::string(absolute ? "%2F" : "") + PercentEncoded(encodedPath.substr(absolute ? 1 : 0));
}

bool AnnouncesUtf8(const std::string& replies)
{
    bool inFeatures = false;
    size_t start = 0;
    while (start < replies.size()) {
        size_t end = replies.find('\n', start);
        if (end == std::string::npos)
            end = replies.size();
        std::string line = replies.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A multi-line reply opens with "211-" and closes with "211 "; only lines between them are
        // feature names, compared trimmed and upper-cased.
        if (line.compare(0, 4, "211-") == 0) {
            inFeatures = true;
        } else if (line.compare(0, 4, "211 ") == 0) {
            inFeatures = false;
        } else if (inFeatures) {
            const size_t first = line.find_first_not_of(" \t");
            std::string feature = first == std::string::npos ? "" : line.substr(first, line.find_last_not_of(" \t") + 1 - first);
            for (char& c : feature)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (feature == "UTF8")
                return true;
        }
    }
    return false;
}

bool IsSafeFtpArgument(const std::wstring& argument)
{
    // The explicit length of 3 keeps the NUL in the search set; a plain literal would end before
    // it.
    return argument.find_first_of(std::wstring(L"\r\n\0", 3)) == std::wstring::npos;
}

std::wstring TargetUrl(const RedirectTarget& target)
{
    return (target.secure ? L"https://" : L"http://") + target.host + L":" + std::to_wstring(target.port) + target.path;
}

std::optional<RedirectTarget> ReadRedirect(const std::wstring& location, const RedirectTarget& from)
{
    const std::wstring text = Trim(location);
    // "/x" is a path on the same server; "//host/x" is scheme-relative and falls through to be
    // rejected.
    if (StartsWith(text, L"/") && !StartsWith(text, L"//"))
        return RedirectTarget{from.host, from.port, text, from.secure};
    const std::wstring lower = ToLower(text.substr(0, 8));
    const bool secure = StartsWith(lower, L"https://");
    // A secure connection is never left for a plain one.
    if ((!secure && !StartsWith(lower, L"http://")) || (from.secure && !secure))
        return std::nullopt;
    const std::wstring rest = text.substr(secure ? 8 : 7);
    const size_t slash = rest.find(L'/');
    const std::wstring authority = rest.substr(0, slash);
    const std::wstring path = slash == std::wstring::npos ? L"/" : rest.substr(slash);
    if (authority.empty() || authority.find(L'@') != std::wstring::npos)
        return std::nullopt;
    const size_t colon = authority.rfind(L':');
    // With no colon, substr(0, npos) keeps the whole authority as host and the scheme's default
    // port stands.
    RedirectTarget target{authority.substr(0, colon), secure ? DEFAULT_HTTPS_PORT : DEFAULT_HTTP_PORT, path, secure};
    // An empty port after a colon is refused here, though ParsePort alone would accept it as
    // keep-default.
    if (colon != std::wstring::npos &&
        (!ParsePort(authority.substr(colon + 1), target.port) || authority.substr(colon + 1).empty()))
        return std::nullopt;
    if (target.host.empty() || target.port == 0)
        return std::nullopt;
    return target;
}

std::optional<uint64_t> ContentRangeStart(const std::wstring& contentRange)
{
    const std::wstring text = Trim(contentRange);
    const std::wstring unit = L"bytes ";
    const size_t dash = text.find(L'-');
    // The dash must follow at least one digit after "bytes "; "bytes -5/10" is refused.
    if (ToLower(text.substr(0, unit.size())) != unit || dash == std::wstring::npos || dash == unit.size())
        return std::nullopt;
    const std::wstring digits = text.substr(unit.size(), dash - unit.size());
    // Nineteen digits always fit in 64 bits, so stoull cannot go out of range.
    if (digits.size() > 19 || digits.find_first_not_of(L"0123456789") != std::wstring::npos)
        return std::nullopt;
    return std::stoull(digits);
}
