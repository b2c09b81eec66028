/*
 * Table-driven tests of the connection rules: port texts and ports inside URLs, scheme prefixes
 * and default ports per service, the plan built from the configured protocol and port texts,
 * request paths for HTTP and FTP, redirect targets, Content-Range starts, the UTF8 feature in FTP
 * replies, and which FTP arguments may be sent. Failures print the input through PrintToString,
 * because many inputs hold whitespace, control characters or non-ASCII text.
 */
#include "net/ConnectionRules.h"

#include <gtest/gtest.h>

namespace {

TEST(ConnectionRules, ParsePort)
{
    // Expected wherever ParsePort must not write: on failure, and also on blank or zero text,
    // which it accepts without changing the port.
    constexpr uint16_t UNTOUCHED = 4321;
    struct Case {
        const wchar_t* text;
        bool ok;
        uint16_t port;
    };
    // Surrounding whitespace and leading zeros are allowed ("0000065535" gives 65535); signs,
    // inner spaces, letters and values above 65535 fail.
    const Case cases[] = {
        {L"", true, UNTOUCHED},       {L"   ", true, UNTOUCHED},  {L"0", true, UNTOUCHED},
        {L"000", true, UNTOUCHED},    {L" 080 ", true, 80},       {L"\t21\n", true, 21},
        {L"65535", true, 65535},      {L"0000065535", true, 65535}, {L"1", true, 1},
        {L"65536", false, UNTOUCHED}, {L"123456", false, UNTOUCHED}, {L"99999", false, UNTOUCHED},
        {L"8o", false, UNTOUCHED},    {L"-1", false, UNTOUCHED},  {L"+80", false, UNTOUCHED},
        {L"80 80", false, UNTOUCHED}, {L"abc", false, UNTOUCHED},
    };
    for (const Case& c : cases) {
        uint16_t port = UNTOUCHED;
        EXPECT_EQ(ParsePort(c.text, port), c.ok) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(port, c.port) << testing::PrintToString(std::wstring(c.text));
    }
}

TEST(ConnectionRules, UrlPortIsValid)
{
    // Only a port right after the host counts: "u:p@" is user info, colons inside "[::1]", the
    // path or the query are ignored, an empty port after ":" is valid, and "no scheme:99999" is
    // valid too.
    const struct {
        const wchar_t* url;
        bool valid;
    } cases[] = {
        {L"ftp://h/", true},           {L"ftp://h:21/", true},         {L"ftp://h:65535", true},
        {L"ftp://h:/", true},          {L"ftp://u:p@h/", true},        {L"ftp://u:p@h:2121/x", true},
        {L"ftp://[::1]/", true},       {L"ftp://[::1]:21/", true},     {L"ftp://h/a:b", true},
        {L"http://h?x=1:2", true},     {L"no scheme:99999", true},
        {L"ftp://h:65536/", false},    {L"ftp://h:99999", false},      {L"ftp://h:abc/", false},
        {L"ftp://u:p@h:8o/", false},   {L"ftp://[::1]:x/", false},     {L"ftp://h:-1/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlPortIsValid(c.url), c.valid) << testing::PrintToString(std::wstring(c.url));
}

TEST(ConnectionRules, SchemePrefix)
{
    EXPECT_EQ(SchemePrefix(INET_SERVICE_HTTP), L"http://");
    EXPECT_EQ(SchemePrefix(INET_SERVICE_HTTPS), L"https://");
    EXPECT_EQ(SchemePrefix(INET_SERVICE_FTP), L"ftp://");
    // Service 0 falls back to the FTP prefix and port 21, yet IsServerService still rejects it.
    EXPECT_EQ(SchemePrefix(0), L"ftp://");
    EXPECT_EQ(DefaultPort(INET_SERVICE_HTTP), 80);
    EXPECT_EQ(DefaultPort(INET_SERVICE_HTTPS), 443);
    EXPECT_EQ(DefaultPort(INET_SERVICE_FTP), 21);
    EXPECT_EQ(DefaultPort(0), 21);
    EXPECT_TRUE(IsServerService(INET_SERVICE_HTTPS));
    EXPECT_FALSE(IsServerService(0));
    EXPECT_FALSE(IsServerService(2)); // gopher
}

TEST(ConnectionRules, PlanFromProtocolAndPortTexts)
{
    struct Case {
        const wchar_t* protocol;
        const wchar_t* port;
        std::optional<Protocol> expected;
        uint16_t expectedPort;
    };
    // Protocol texts match ignoring case and surrounding spaces, and an empty protocol means FTP;
    // a port text that is zero or fails keeps the protocol's default, so "65536" with http gives
    // 80.
    const Case cases[] = {
        {L"http://", L"", Protocol::Http, 80},       {L"HTTP://", L"", Protocol::Http, 80},
        {L"ftp://", L"", Protocol::Ftp, 21},         {L"FTP://", L"2121", Protocol::Ftp, 2121},
        {L"https://", L"", Protocol::Https, 443},    {L" HTTPS:// ", L"8443", Protocol::Https, 8443},
        {L"", L"", Protocol::Ftp, 21},               {L"http://", L" 8080 ", Protocol::Http, 8080},
        {L"http://", L"000", Protocol::Http, 80},    {L"http://", L"65536", Protocol::Http, 80},
        {L"ftp://", L"x21", Protocol::Ftp, 21},
        // Never FTP by default.
        {L"gopher://", L"", std::nullopt, 0},        {L"http", L"", std::nullopt, 0},
        {L"ftps://", L"", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        ServerConfig config;
        config.protocol = c.protocol;
        config.port = c.port;
        const std::optional<ConnectionPlan> plan = PlanConnection(config);
        const std::string row = testing::PrintToString(std::wstring(c.protocol)) + " " +
                                testing::PrintToString(std::wstring(c.port));
        ASSERT_EQ(plan.has_value(), c.expected.has_value()) << row;
        if (plan) {
            EXPECT_EQ(plan->protocol, *c.expected) << row;
            EXPECT_EQ(plan->port, c.expectedPort) << row;
        }
    }
}

TEST(ConnectionRules, HttpRequestPath)
{
    // The name is appended after one "/" with no normalising, so "/." stays, and backslashes in
    // the name become "/".
    EXPECT_EQ(HttpRequestPath(L"/.", L"upversion.ini"), L"/./upversion.ini");
    EXPECT_EQ(HttpRequestPath(L"/update/5.0/program", L"sub/file.txt"), L"/update/5.0/program/sub/file.txt");
    EXPECT_EQ(HttpRequestPath(L"/update", L"share\\fonts\\a.ttf"), L"/update/share/fonts/a.ttf");
    // Outside unreserved ASCII: UTF-8, percent-encoded.
    EXPECT_EQ(HttpRequestPath(L"/update/\x7248\x672c 5.1", L"Read Me+#%?.txt"),
              L"/update/%E7%89%88%E6%9C%AC%205.1/Read%20Me%2B%23%25%3F.txt");
}

TEST(ConnectionRules, RedirectTargets)
{
    // The request being redirected: a relative Location keeps its host and port, so
    // "/mirror/upversion.ini" stays on port 8080.
    const RedirectTarget from{L"updates.example", 8080, L"/update/5.0/program/upversion.ini"};
    // An absolute URL without a port takes its scheme's default and without a path gets "/"; other
    // schemes, scheme-relative URLs, user info, bad or empty ports, an empty host and names
    // lacking a leading "/" give no target.
    const struct {
        const wchar_t* location;
        std::optional<RedirectTarget> target;
    } cases[] = {
        {L"/mirror/upversion.ini", RedirectTarget{L"updates.example", 8080, L"/mirror/upversion.ini"}},
        {L"http://127.0.0.1:9000/a/b.ini", RedirectTarget{L"127.0.0.1", 9000, L"/a/b.ini"}},
        {L"HTTP://mirror.example", RedirectTarget{L"mirror.example", 80, L"/"}},
        {L" http://mirror.example/x?y=1 ", RedirectTarget{L"mirror.example", 80, L"/x?y=1"}},
        {L"https://mirror.example/a", RedirectTarget{L"mirror.example", 443, L"/a", true}},
        {L"HTTPS://mirror.example:8443", RedirectTarget{L"mirror.example", 8443, L"/", true}},
        {L"ftp://mirror.example/a", std::nullopt},
        {L"//mirror.example/a", std::nullopt},
        {L"http://user@mirror.example/a", std::nullopt},
        {L"http://mirror.example:99999/a", std::nullopt},
        {L"http://mirror.example:/a", std::nullopt},
        {L"http://:80/a", std::nullopt},
        {L"", std::nullopt},
        {L"upversion.ini", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadRedirect(c.location, from), c.target) << testing::PrintToString(std::wstring(c.location));
    // From HTTPS: never back to HTTP; a path stays secure.
    const RedirectTarget secure{L"updates.example", 443, L"/a", true};
    EXPECT_EQ(ReadRedirect(L"http://updates.example/b", secure), std::nullopt);
    EXPECT_EQ(ReadRedirect(L"/b", secure), (RedirectTarget{L"updates.example", 443, L"/b", true}));
    // The port is written out even when it is the scheme's default.
    EXPECT_EQ(TargetUrl(secure), L"https://updates.example:443/a");
}

TEST(ConnectionRules, ContentRangeStart)
{
    // The start is the first number after the unit, which matches "bytes" ignoring case; a missing
    // start, another unit, non-digits or a number too large to hold all fail.
    EXPECT_EQ(ContentRangeStart(L"bytes 100-199/200"), 100u);
    EXPECT_EQ(ContentRangeStart(L"Bytes 0-0/*"), 0u);
    for (const wchar_t* bad : {L"", L"bytes -5/10", L"items 1-2/3", L"bytes x-2/3", L"bytes 99999999999999999999-1/2"})
        EXPECT_FALSE(ContentRangeStart(bad)) << testing::PrintToString(std::wstring(bad));
}

} // namespace

// Every result begins with the URL's own "/"; the path's bytes follow as UTF-8 with space, "%",
// ";", "?" and "#" percent-encoded, and an empty path gives only "/".
TEST(ConnectionRules, FtpUrlPath)
{
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"/update/program/", "/%2Fupdate/program/"},      // absolute: the leading "/" is kept as "%2F"
        {"/./code_list.txt", "/%2F./code_list.txt"},
        {"share/a b.txt", "/share/a%20b.txt"},             // relative to the login directory
        {"/\xE7\x89\x88 5.0/%;?#", "/%2F%E7%89%88%205.0/%25%3B%3F%23"},
        {"", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FtpUrlPath(c.path), c.url) << c.path;
}

TEST(ConnectionRules, AnnouncesUtf8)
{
    const std::string login = "220 ready\r\n331 password\r\n230 in\r\n257 \"/\"\r\n";
    // A feature line matches when, trimmed and ignoring case, it is exactly UTF8, with CRLF or
    // bare LF endings; "UTF8-NOT" and UTF8 inside a 500 reply do not.
    EXPECT_TRUE(AnnouncesUtf8(login + "211-Features:\r\n EPRT\r\n UTF8\r\n211 End\r\n"));
    EXPECT_TRUE(AnnouncesUtf8(login + "211-Features:\n utf8 \n211 End\n"));
    EXPECT_FALSE(AnnouncesUtf8(login + "211-Features:\r\n EPRT\r\n MDTM\r\n211 End\r\n"));
    EXPECT_FALSE(AnnouncesUtf8(login + "211-Features:\r\n UTF8-NOT\r\n211 End\r\n"));
    EXPECT_FALSE(AnnouncesUtf8(login + "500 UTF8\r\n"));
    EXPECT_FALSE(AnnouncesUtf8("220-Welcome\r\n UTF8\r\n220 ready\r\n")) << "only the feature list counts";
}

TEST(ConnectionRules, IsSafeFtpArgument)
{
    // Non-ASCII text and spaces pass; CR, LF and NUL fail, since a line end inside an argument
    // would send the text after it as a further command, as in the DELE row.
    EXPECT_TRUE(IsSafeFtpArgument(L"/update/版本 5.0"));
    EXPECT_FALSE(IsSafeFtpArgument(L"a.bin\r\nDELE b"));
    EXPECT_FALSE(IsSafeFtpArgument(L"a\n"));
    // The length is given explicitly so that the string keeps the NUL and the "b" after it.
    EXPECT_FALSE(IsSafeFtpArgument(std::wstring(L"a\0b", 3)));
}
