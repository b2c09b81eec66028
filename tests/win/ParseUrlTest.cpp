// The platform's reading of the URLs that the settings dialog builds.
#include "net/ParseUrl_win.h"

#include <windows.h>
#include <wininet.h>

#include <gtest/gtest.h>

namespace {

TEST(ParseUrl, PartsOfServerAndDirectoryUrls)
{
    const struct {
        const wchar_t* url;
        ServerUrl expected;
    } cases[] = {
        {L"ftp://127.0.0.1", {INET_SERVICE_FTP, L"127.0.0.1", L"/", 21}},
        {L"ftp://127.0.0.1/", {INET_SERVICE_FTP, L"127.0.0.1", L"/", 21}},
        {L"FTP://mirror.example:2121", {INET_SERVICE_FTP, L"mirror.example", L"/", 2121}},
        {L"ftp://me:secret@mirror.example:/", {INET_SERVICE_FTP, L"mirror.example", L"/", 21}},
        {L"http://h", {INET_SERVICE_HTTP, L"h", L"/", 80}},
        {L"http://h:0", {INET_SERVICE_HTTP, L"h", L"/", 80}},
        {L"http://h:8080/update/5.0", {INET_SERVICE_HTTP, L"h", L"/update/5.0", 8080}},
        {L"https://h", {4, L"h", L"/", 443}},
        {L"ftp://", {INET_SERVICE_FTP, L"", L"/", 21}},
        {L"ftp://h/a/./b/../c", {INET_SERVICE_FTP, L"h", L"/a/c", 21}},
        {L"ftp://h//v", {INET_SERVICE_FTP, L"h", L"//v", 21}},
        {L"ftp://h/v?x#y", {INET_SERVICE_FTP, L"h", L"/v?x#y", 21}},
        // Escaped on the way in, decoded on the way out.
        {L"ftp://h/my versions", {INET_SERVICE_FTP, L"h", L"/my versions", 21}},
        {L"ftp://h/\x7248\x672c", {INET_SERVICE_FTP, L"h", L"/\x7248\x672c", 21}},
    };
    for (const auto& c : cases) {
        const std::optional<ServerUrl> parsed = ParseUrl(c.url);
        ASSERT_TRUE(parsed) << testing::PrintToString(std::wstring(c.url));
        EXPECT_EQ(*parsed, c.expected) << testing::PrintToString(std::wstring(c.url)) << " gave "
                                       << testing::PrintToString(parsed->server) << " "
                                       << testing::PrintToString(parsed->object) << " " << parsed->port;
    }
}

TEST(ParseUrl, UnreadableUrlsGiveNothing)
{
    const std::wstring tooLong = L"ftp://h/" + std::wstring(INTERNET_MAX_URL_LENGTH, L'd');
    for (const std::wstring& url : {std::wstring(L""), std::wstring(L"127.0.0.1"), std::wstring(L"mirror.example/v"),
                                    std::wstring(L"ftp://h:99999/"), std::wstring(L"ftp://h:abc/"), tooLong}) {
        EXPECT_FALSE(ParseUrl(url)) << testing::PrintToString(url.substr(0, 40));
    }
}

} // namespace
