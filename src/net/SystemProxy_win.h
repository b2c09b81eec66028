// The proxy that the current user's internet settings name for a URL, found
// as Windows' own programs find it: read with WinHTTP, which every Windows
// from XP SP3 has.
#pragma once
#include "net/ProxyRules.h"

#include <map>
#include <optional>
#include <string>

class SystemProxy {
public:
    // Reads the settings once; without settings, every URL goes direct.
    SystemProxy();

    // The proxy for `url` ("scheme://host[:port]/..."); none for a direct
    // connection. A script of the settings is asked once per scheme, host and port.
    std::optional<ProxyServer> For(const std::wstring& url);

private:
    std::optional<ProxyServer> Decide(const std::wstring& url, const UrlOrigin& target);

    // The order Windows follows: a script found on the network, the script the
    // settings name, then the manual proxy. A script that cannot be had is not
    // asked again.
    bool m_detectScript = false;
    std::wstring m_scriptUrl;
    std::wstring m_proxyList;
    std::wstring m_bypassList;
    std::map<std::wstring, std::optional<ProxyServer>> m_decided; // by "scheme://host:port"
};
