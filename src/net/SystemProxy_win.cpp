#include "net/SystemProxy_win.h"

#include "framework/UniqueHandle_win.h"
#include "version.h"

// winhttp.h and wininet.h declare the same names differently: this file alone includes winhttp.h.
#include <winhttp.h>

namespace {

// The name the requests for a script announce.
const wchar_t* const AGENT_NAME = L"morvex/" MORVEX_VERSION_TEXT;
// Bounds each step of fetching a script: name lookup, connection, request and reply.
constexpr int SCRIPT_STEP_TIMEOUT_MS = 10000;

struct WinHttpHandleTraits {
    using Handle = HINTERNET;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle handle) { WinHttpCloseHandle(handle); }
};

// Texts that WinHTTP allocates for the caller with GlobalAlloc.
struct GlobalTextTraits {
    using Handle = LPWSTR;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle text) { GlobalFree(text); }
};

using UniqueWinHttp = UniqueHandle<WinHttpHandleTraits>;
using UniqueGlobalText = UniqueHandle<GlobalTextTraits>;

std::wstring TextOf(const UniqueGlobalText& text)
{
    return text ? text.Get() : L"";
}

// The proxy list that a script answers for `url`, "" for a direct connection;
// none when the script cannot be found, fetched or run. Without `scriptUrl`
// the script is looked for on the network, by DHCP and DNS.
std::optional<std::wstring> AskScript(const std::wstring& url, const std::wstring& scriptUrl)
{
    const UniqueWinHttp session(
        WinHttpOpen(AGENT_NAME, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
        return std::nullopt;
    WinHttpSetTimeouts(session.Get(), SCRIPT_STEP_TIMEOUT_MS, SCRIPT_STEP_TIMEOUT_MS, SCRIPT_STEP_TIMEOUT_MS,
                       SCRIPT_STEP_TIMEOUT_MS);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (scriptUrl.empty()) {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    } else {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = scriptUrl.c_str();
    }
    WINHTTP_PROXY_INFO info{};
    BOOL answered = WinHttpGetProxyForUrl(session.Get(), url.c_str(), &options, &info);
    // The user's logon goes to the script's server only when that server asks for it.
    if (!answered && GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
        options.fAutoLogonIfChallenged = TRUE;
        answered = WinHttpGetProxyForUrl(session.Get(), url.c_str(), &options, &info);
    }
    const UniqueGlobalText proxy(info.lpszProxy);
    const UniqueGlobalText bypass(info.lpszProxyBypass);
    if (!answered)
        return std::nullopt;
    return info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY ? TextOf(proxy) : L"";
}

std::wstring OriginKey(const UrlOrigin& origin)
{
    return origin.scheme + L"://" + origin.host + L":" + std::to_wstring(origin.port);
}

} // namespace

SystemProxy::SystemProxy()
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&settings))
        return;
    const UniqueGlobalText scriptUrl(settings.lpszAutoConfigUrl);
    const UniqueGlobalText proxyList(settings.lpszProxy);
    const UniqueGlobalText bypassList(settings.lpszProxyBypass);
    m_detectScript = settings.fAutoDetect != FALSE;
    m_scriptUrl = TextOf(scriptUrl);
    m_proxyList = TextOf(proxyList);
    m_bypassList = TextOf(bypassList);
}

std::optional<ProxyServer> SystemProxy::For(const std::wstring& url)
{
    const std::optional<UrlOrigin> target = OriginOf(url);
    if (!target)
        return std::nullopt;
    const std::wstring key = OriginKey(*target);
    const auto decided = m_decided.find(key);
    if (decided != m_decided.end())
        return decided->second;
    return m_decided[key] = Decide(url, *target);
}

std::optional<ProxyServer> SystemProxy::Decide(const std::wstring& url, const UrlOrigin& target)
{
    // WinHTTP takes one source of a script per question (Wine refuses both at once).
    if (m_detectScript) {
        if (const std::optional<std::wstring> proxyList = AskScript(url, L""))
            return ProxyForScheme(*proxyList, target.scheme);
        m_detectScript = false;
    }
    if (!m_scriptUrl.empty()) {
        if (const std::optional<std::wstring> proxyList = AskScript(url, m_scriptUrl))
            return ProxyForScheme(*proxyList, target.scheme);
        m_scriptUrl.clear();
    }
    return ManualProxyFor(target, m_proxyList, m_bypassList);
}
