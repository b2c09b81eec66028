#include "net/ProxyRules.h"

#include <gtest/gtest.h>

namespace {

std::string Row(const std::wstring& first, const std::wstring& second = L"")
{
    return testing::PrintToString(first) + " " + testing::PrintToString(second);
}

std::string Shown(const std::optional<ProxyServer>& proxy)
{
    return proxy ? testing::PrintToString(proxy->host) + ":" + std::to_string(proxy->port) : "direct";
}

TEST(ProxyRules, OriginOfUrl)
{
    const struct {
        const wchar_t* url;
        std::optional<UrlOrigin> origin;
    } cases[] = {
        {L"http://127.0.0.1:8080/update/a.bin", UrlOrigin{L"http", L"127.0.0.1", 8080}},
        {L"HTTP://Mirror.Example.COM/", UrlOrigin{L"http", L"mirror.example.com", 0}},
        {L"https://user:pass@host:443/x?y=1:2", UrlOrigin{L"https", L"host", 443}},
        {L"http://user@h:1@host:81/", UrlOrigin{L"http", L"host", 81}},
        {L"http://[::1]:80/", UrlOrigin{L"http", L"::1", 80}},
        {L"http://[FE80::1]/", UrlOrigin{L"http", L"fe80::1", 0}},
        {L"http://host?x=a/b", UrlOrigin{L"http", L"host", 0}},
        {L"http://host#top", UrlOrigin{L"http", L"host", 0}},
        {L"http://host:/", UrlOrigin{L"http", L"host", 0}},
        {L"", std::nullopt},
        {L"host/path", std::nullopt},
        {L"://host/", std::nullopt},
        {L"ht tp://host/", std::nullopt},
        {L"http:///path", std::nullopt},
        {L"http://user@/path", std::nullopt},
        {L"http://host:0/", std::nullopt},
        {L"http://host:65536/", std::nullopt},
        {L"http://host:8o/", std::nullopt},
        {L"http://host: 80/", std::nullopt},
        {L"http://[::1/", std::nullopt},
        {L"http://[::1]x/", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OriginOf(c.url), c.origin) << Row(c.url);
}

TEST(ProxyRules, ProxyForScheme)
{
    const struct {
        const wchar_t* list;
        const wchar_t* scheme;
        std::optional<ProxyServer> proxy;
    } cases[] = {
        // One server for every scheme.
        {L"127.0.0.1:3128", L"http", ProxyServer{L"127.0.0.1", 3128}},
        {L"127.0.0.1:3128", L"https", ProxyServer{L"127.0.0.1", 3128}},
        {L"proxy", L"http", ProxyServer{L"proxy", 80}},
        {L"http://Proxy.corp:8080/", L"http", ProxyServer{L"Proxy.corp", 8080}},
        {L"[::1]:3128", L"http", ProxyServer{L"::1", 3128}},
        // A server per scheme.
        {L"http=h1:1;https=h2:2", L"http", ProxyServer{L"h1", 1}},
        {L"http=h1:1;https=h2:2", L"https", ProxyServer{L"h2", 2}},
        {L"http=h1:1;https=h2:2", L"ftp", std::nullopt},
        {L"HTTP=h1:1", L"http", ProxyServer{L"h1", 1}},
        {L"http=h1:1 https=h2:2", L"https", ProxyServer{L"h2", 2}},
        {L" ;\t;http=h1:1;; ", L"http", ProxyServer{L"h1", 1}},
        {L"http=http://h1:8080", L"http", ProxyServer{L"h1", 8080}},
        {L"ftp=h3:3;socks=s:1080", L"http", std::nullopt},
        {L"http=h1:1;http=h2:2", L"http", ProxyServer{L"h1", 1}},
        // A scheme's own entry wins over an earlier one for every scheme.
        {L"h0:9;http=h1:1", L"http", ProxyServer{L"h1", 1}},
        {L"h0:9;http=h1:1", L"https", ProxyServer{L"h0", 9}},
        // Unreadable entries are passed over.
        {L"http=h1:99999;h0:9", L"http", ProxyServer{L"h0", 9}},
        {L"http=;h0:9", L"http", ProxyServer{L"h0", 9}},
        {L"http=:8080", L"http", std::nullopt},
        {L"user@proxy:8080", L"http", std::nullopt},
        {L"https://proxy:443", L"http", std::nullopt},
        {L"proxy:0", L"http", std::nullopt},
        {L"proxy:http", L"http", std::nullopt},
        {L"proxy:80/path", L"http", std::nullopt},
        {L"[::1:3128", L"http", std::nullopt},
        {L"代理:8080", L"http", std::nullopt},
        {L"", L"http", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shown(ProxyForScheme(c.list, c.scheme)), Shown(c.proxy)) << Row(c.list, c.scheme);
}

TEST(ProxyRules, BypassesProxy)
{
    const struct {
        const wchar_t* list;
        const wchar_t* host;
        bool bypassed;
    } cases[] = {
        {L"<local>", L"intranet", true},
        {L"<LOCAL>", L"intranet", true},
        {L"<local>", L"127.0.0.1", false},
        {L"<local>", L"example.com", false},
        {L"<local>", L"::1", false},
        {L"*.example.com", L"www.example.com", true},
        {L"*.example.com", L"a.b.EXAMPLE.com", true},
        {L"*.example.com", L"example.com", false},
        {L"*.example.com", L"wwwexample.com", false},
        {L"*.example.com", L"www.example.com.evil", false},
        {L"Example.COM", L"example.com", true},
        {L"127.0.0.1", L"127.0.0.1", true},
        {L"127.0.0.1", L"127.0.0.10", false},
        {L"127.*", L"127.0.0.1", true},
        {L"10.*", L"110.0.0.1", false},
        {L"*example*", L"myexample.org", true},
        {L"a*b*c", L"axxbyyc", true},
        {L"a*b*c", L"axxbyy", false},
        {L"*.*.com", L"a.b.com", true},
        {L"*", L"anything", true},
        {L"a.com;127.0.0.1", L"127.0.0.1", true},
        {L"a.com 127.0.0.1", L"127.0.0.1", true},
        {L"a.com\t<local>", L"intranet", true},
        {L"a.com;b.com", L"c.com", false},
        {L"127.0.0.1:8080", L"127.0.0.1", false},
        {L"", L"127.0.0.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BypassesProxy(c.list, c.host), c.bypassed) << Row(c.list, c.host);
}

TEST(ProxyRules, ManualProxyFor)
{
    const UrlOrigin local{L"http", L"127.0.0.1", 8080};
    const struct {
        const wchar_t* proxyList;
        const wchar_t* bypassList;
        std::optional<ProxyServer> proxy;
    } cases[] = {
        {L"127.0.0.1:3128", L"<local>", ProxyServer{L"127.0.0.1", 3128}},
        {L"127.0.0.1:3128", L"", ProxyServer{L"127.0.0.1", 3128}},
        {L"127.0.0.1:3128", L"<local>;127.0.0.1", std::nullopt},
        {L"https=127.0.0.1:3128", L"", std::nullopt},
        {L"", L"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shown(ManualProxyFor(local, c.proxyList, c.bypassList)), Shown(c.proxy))
            << Row(c.proxyList, c.bypassList);
}

TEST(ProxyRules, CurlProxyOption)
{
    EXPECT_EQ(CurlProxyOption(std::nullopt), "");
    EXPECT_EQ(CurlProxyOption(ProxyServer{L"127.0.0.1", 3128}), "http://127.0.0.1:3128");
    EXPECT_EQ(CurlProxyOption(ProxyServer{L"proxy.corp", 80}), "http://proxy.corp:80");
    EXPECT_EQ(CurlProxyOption(ProxyServer{L"::1", 8080}), "http://[::1]:8080");
}

} // namespace
