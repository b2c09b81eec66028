#include "net/ConnectionRules.h"

#include "framework/Text.h"

#include <algorithm>

std::wstring SchemePrefix(int serviceType)
{
    return serviceType == INET_SERVICE_HTTP ? L"http://" : L"ftp://";
}

uint16_t DefaultPort(int serviceType)
{
    return serviceType == INET_SERVICE_HTTP ? DEFAULT_HTTP_PORT : DEFAULT_FTP_PORT;
}

bool UrlPortIsValid(const std::wstring& url)
{
    const size_t separator = url.find(L"://");
    if (separator == std::wstring::npos)
        return true;
    const size_t start = separator + 3;
    std::wstring authority = url.substr(start, url.find_first_of(L"/?#", start) - start);
    authority.erase(0, authority.rfind(L'@') + 1);
    const size_t colon = authority.rfind(L':');
    // A colon inside the brackets of an IPv6 literal names no port.
    if (colon == std::wstring::npos || authority.find(L']', colon) != std::wstring::npos)
        return true;
    const std::wstring text = authority.substr(colon + 1);
    uint16_t port = 0;
    return text.find_first_not_of(L"0123456789") == std::wstring::npos && ParsePort(text, port);
}

bool ParsePort(const std::wstring& text, uint16_t& port)
{
    std::wstring digits = Trim(text);
    digits.erase(0, digits.find_first_not_of(L'0'));
    if (digits.empty())
        return true;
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
    port = static_cast<uint16_t>(value);
    return true;
}

ConnectionPlan PlanConnection(const ServerConfig& config)
{
    const bool http = ToLower(config.protocol) == L"http://";
    ConnectionPlan plan{http ? Protocol::Http : Protocol::Ftp, DefaultPort(http ? INET_SERVICE_HTTP : INET_SERVICE_FTP)};
    ParsePort(config.port, plan.port);
    return plan;
}

std::wstring HttpRequestPath(const std::wstring& currentDir, const std::wstring& remoteName)
{
    std::wstring path = currentDir + L"/" + remoteName;
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return path;
}
