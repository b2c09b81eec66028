/*
 * Tests the checks on a typed server entry. DirectoryUrl joins a host URL and a directory with one
 * slash. CheckServerEntries runs the host, user and password, directory and port checks in that
 * order, returning the message id of the first failure, or 0 with the parsed target.
 * NormaliseServerEntries then rewrites the entries from an accepted target. FakeParser stands in
 * for the URL parser: it answers only the URLs it was given and records every URL asked, so a test
 * can see which URLs a check parsed and in what order.
 */
#include "config/ServerEntries.h"
#include "config/SettingsMessages.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// A URL parser that knows a few URLs and records what it was asked.
class FakeParser {
public:
    // The known URLs are moved in; any other URL parses to nullopt.
    explicit FakeParser(std::map<std::wstring, ServerUrl> known) : m_known(std::move(known)) {}

    // The lambda captures this, so the FakeParser must outlive every copy of the returned parser;
    // each test uses it within the parser's own scope.
    UrlParser Parser()
    {
        return [this](const std::wstring& url) -> std::optional<ServerUrl> {
            m_asked.push_back(url);
            const auto found = m_known.find(url);
            // Each call is recorded before the lookup, so failed parses also appear in Asked().
            return found == m_known.end() ? std::nullopt : std::optional<ServerUrl>(found->second);
        };
    }
    const std::vector<std::wstring>& Asked() const { return m_asked; }

private:
    std::map<std::wstring, ServerUrl> m_known;
    std::vector<std::wstring> m_asked;
};

const ServerUrl FTP_ROOT{INET_SERVICE_FTP, L"h", L"/", 21};
const ServerUrl FTP_DIRECTORY{INET_SERVICE_FTP, L"h", L"/v", 21};

// Builds a specified-server config (useDefault 0) with the five text fields as given; protocol
// keeps its default.
ServerConfig Entries(const wchar_t* host, const wchar_t* user, const wchar_t* password, const wchar_t* directory,
                     const wchar_t* port)
{
    ServerConfig config;
    config.useDefault = 0;
    config.host = host;
    config.user = user;
    config.password = password;
    config.directory = directory;
    config.port = port;
    return config;
}

TEST(ServerEntries, DirectoryUrlPutsOneSlashBetweenHostAndDirectory)
{
    const struct {
        const wchar_t* host;
        const wchar_t* directory;
        const wchar_t* expected;
    } cases[] = {
        {L"ftp://h", L"v", L"ftp://h/v"},       {L"ftp://h/", L"v", L"ftp://h/v"},
        {L"ftp://h", L"/v", L"ftp://h/v"},      {L"ftp://h/", L"/v", L"ftp://h/v"},
        {L"ftp://h", L"", L"ftp://h/"},         {L"ftp://h//", L"v", L"ftp://h//v"},
        {L"http://h:81", L"a/b", L"http://h:81/a/b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DirectoryUrl(c.host, c.directory), c.expected) << testing::PrintToString(std::wstring(c.host));
}

// Each row makes one check fail while the checks before it pass, so the id shows where the order
// stops. In the first row the directory "\x01" is never reached because the blank host fails
// first. The last row shows that a user without a password and an empty port are both accepted.
TEST(ServerEntries, ChecksStopAtTheFirstFailureInTheirOrder)
{
    const ServerUrl withPath{INET_SERVICE_FTP, L"h", L"/x", 21};
    const ServerUrl gopher{2, L"h", L"/", 70};
    const ServerUrl noServer{INET_SERVICE_FTP, L"", L"/", 21};
    const struct {
        const char* row;
        ServerConfig entries;
        int message;
    } cases[] = {
        {"blank host", Entries(L" \t", L"", L"p", L"\x01", L"x"), IDS_HOST_EMPTY},
        {"host not parsed", Entries(L"h", L"", L"p", L"", L"x"), IDS_HOST_INVALID},
        {"host with a path", Entries(L"ftp://h/x", L"", L"p", L"", L"x"), IDS_HOST_INVALID},
        {"another scheme", Entries(L"gopher://h", L"", L"p", L"", L"x"), IDS_HOST_INVALID},
        {"no server", Entries(L"ftp://", L"", L"p", L"", L"x"), IDS_HOST_INVALID},
        {"password without user", Entries(L"ftp://h", L"  ", L"p", L"bad", L"x"), IDS_PASSWORD_WITHOUT_USER},
        {"directory not parsed", Entries(L"ftp://h", L"u", L"", L"bad", L"x"), IDS_DIRECTORY_INVALID},
        {"port of letters", Entries(L"ftp://h", L"u", L"p", L"v", L"x"), IDS_PORT_INVALID},
        {"port too large", Entries(L"ftp://h", L"u", L"p", L"v", L"65536"), IDS_PORT_INVALID},
        {"user without password", Entries(L"ftp://h", L"u", L"", L"v", L""), 0},
    };
    for (const auto& c : cases) {
        // A new parser per row, so answers and records never carry between rows.
        FakeParser parser({{L"ftp://h", FTP_ROOT}, {L"ftp://h/x", withPath}, {L"gopher://h", gopher},
                           {L"ftp://", noServer}, {L"ftp://h/v", FTP_DIRECTORY}});
        // A copy, because CheckServerEntries takes the entries by non-const reference and trims
        // them in place.
        ServerConfig entries = c.entries;
        EXPECT_EQ(CheckServerEntries(entries, parser.Parser()).messageId, c.message) << c.row;
    }
}

TEST(ServerEntries, AcceptedEntriesAreTrimmedAndTheEnteredPortWins)
{
    FakeParser parser({{L"ftp://h:2121/", {INET_SERVICE_FTP, L"h", L"/", 2121}},
                       {L"ftp://h:2121/v", {INET_SERVICE_FTP, L"h", L"/v", 2121}}});
    ServerConfig entries = Entries(L" ftp://h:2121/ ", L" u ", L" p ", L" v ", L" 21 ");
    const EntryCheck check = CheckServerEntries(entries, parser.Parser());
    // From the expectations: host, user, password and directory are trimmed in place while the
    // port text is left as typed. The typed port 21 overrides the URL's 2121 in the target. The
    // parser is asked for the host URL first and then for host and directory joined.
    EXPECT_EQ(check.messageId, 0);
    EXPECT_EQ(check.target, (ServerUrl{INET_SERVICE_FTP, L"h", L"/v", 21}));
    EXPECT_EQ(entries, Entries(L"ftp://h:2121/", L"u", L"p", L"v", L" 21 "));
    EXPECT_EQ(parser.Asked(), (std::vector<std::wstring>{L"ftp://h:2121/", L"ftp://h:2121/v"}));
}

TEST(ServerEntries, WithoutAPortEntryTheUrlsPortIsTried)
{
    FakeParser parser({{L"http://h:8080", {INET_SERVICE_HTTP, L"h", L"/", 8080}},
                       {L"http://h:8080/", {INET_SERVICE_HTTP, L"h", L"/", 8080}}});
    ServerConfig entries = Entries(L"http://h:8080", L"", L"", L"", L"000");
    EXPECT_EQ(CheckServerEntries(entries, parser.Parser()).target.port, 8080);
}

// The rows show protocol, host and directory taken from the target, with user and password left
// alone. A port typed as a non-zero value is kept exactly as typed. Otherwise the URL's port is
// written, or nothing when it is the scheme's default (21, 80 or 443).
TEST(ServerEntries, NormalisedEntriesKeepSchemeServerDirectoryAndTheTriedPort)
{
    const struct {
        const char* row;
        ServerUrl target;
        const wchar_t* portEntry;
        const wchar_t* protocol;
        const wchar_t* port;
    } cases[] = {
        {"ftp, default port", {INET_SERVICE_FTP, L"h", L"/", 21}, L"", L"ftp://", L""},
        {"http, default port", {INET_SERVICE_HTTP, L"h", L"/v/", 80}, L"", L"http://", L""},
        {"https, default port", {INET_SERVICE_HTTPS, L"h", L"/v/", 443}, L"", L"https://", L""},
        {"https, port in the URL", {INET_SERVICE_HTTPS, L"h", L"/", 8443}, L"", L"https://", L"8443"},
        {"entered port kept as typed", {INET_SERVICE_FTP, L"h", L"/", 2121}, L" 2121 ", L"ftp://", L" 2121 "},
        {"port only in the URL", {INET_SERVICE_FTP, L"h", L"/", 2121}, L"", L"ftp://", L"2121"},
        {"zero entered, port in the URL", {INET_SERVICE_HTTP, L"h", L"/", 8080}, L"0", L"http://", L"8080"},
    };
    for (const auto& c : cases) {
        ServerConfig entries = Entries(L"ftp://h:1/", L"u", L"p", L"v", c.portEntry);
        NormaliseServerEntries(entries, c.target);
        EXPECT_EQ(entries.protocol, c.protocol) << c.row;
        EXPECT_EQ(entries.host, c.target.server) << c.row;
        EXPECT_EQ(entries.directory, c.target.object) << c.row;
        EXPECT_EQ(entries.port, c.port) << c.row;
        EXPECT_EQ(entries.user + entries.password, L"up") << c.row;
    }
}

} // namespace
