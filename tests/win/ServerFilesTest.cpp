#include "config/InstallLayout.h"
#include "config/InstallLayout_win.h"
#include "config/ServerSettings_win.h"
#include "framework/Ini_win.h"

#include "WinTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// custom.ini and upversion.ini of this test program, removed before and after each test.
class ServerFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::wstring userDataDir;
        ASSERT_TRUE(GetUserDataDir(userDataDir));
        ASSERT_TRUE(EnsureDirectory(userDataDir));
        RemoveFiles();
    }
    void TearDown() override { RemoveFiles(); }

    static void RemoveFiles()
    {
        DeleteFileW(CustomIni().c_str());
        DeleteFileW(UpversionIni().c_str());
    }
    static std::wstring CustomIni() { return UserDataFilePath(L"custom.ini"); }
    static std::wstring UpversionIni() { return JoinPath(GetModuleDir(), L"upversion.ini"); }
};

ServerConfig Specified(const std::wstring& password)
{
    ServerConfig config;
    config.useDefault = 0;
    config.protocol = L"ftp://";
    config.host = L"mirror.example";
    config.port = L"";
    config.user = L"me";
    config.password = password;
    config.directory = L"/versions";
    return config;
}

TEST_F(ServerFilesTest, NoCustomFileMeansTheOnlineServer)
{
    EXPECT_EQ(ReadCustomServer(), ServerConfig());
}

TEST_F(ServerFilesTest, SpecifiedServerRoundTripsWithEmptyValues)
{
    WriteCustomServer(Specified(L""));
    EXPECT_EQ(ReadCustomServer(), Specified(L""));
    // Written in UTF-16 after its byte-order mark.
    const std::string bytes = ReadTextFile(CustomIni());
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::wstring text((bytes.size() - 2) / 2, L'\0');
    std::memcpy(text.data(), bytes.data() + 2, text.size() * sizeof(wchar_t));
    EXPECT_NE(text.find(L"password="), std::wstring::npos);
    EXPECT_NE(text.find(L"port="), std::wstring::npos);
}

TEST_F(ServerFilesTest, ADirectoryOutsideTheAnsiCodePageReadsBackAsTyped)
{
    ServerConfig config = Specified(L"");
    config.directory = L"/\xC5C5\xB370\xC774\xD2B8 \x7248\x672C \x00FC"; // Hangul, Chinese and a Latin letter
    WriteCustomServer(config);
    EXPECT_EQ(ReadCustomServer().directory, config.directory);
}

TEST_F(ServerFilesTest, OnlineChoiceDeletesTheSectionOnly)
{
    WriteCustomServer(Specified(L"secret"));
    WriteIniValue(CustomIni(), L"other", L"kept", L"yes");
    WriteCustomServer(ServerConfig());
    EXPECT_EQ(ReadCustomServer(), ServerConfig());
    EXPECT_EQ(ReadTextFile(CustomIni()).find("[server]"), std::string::npos);
    EXPECT_EQ(ReadIniValue(CustomIni(), L"other", L"kept").text, L"yes");
}

TEST_F(ServerFilesTest, PresenceNeedsAKeyInTheSection)
{
    const struct {
        const char* content;
        bool specified;
    } cases[] = {
        {"[server]\r\n", false},
        {"[other]\r\nhost=x\r\n", false},
        {"[server]\r\nhost=\r\n", true},
        {"[server]\r\nunknown=1\r\n", true},
    };
    for (const auto& c : cases) {
        WriteTextFile(CustomIni(), c.content);
        EXPECT_EQ(ReadCustomServer().useDefault, c.specified ? 0 : 1) << c.content;
    }
}

TEST_F(ServerFilesTest, UpversionServerValuesAreReadAndCut)
{
    EXPECT_EQ(ReadUpversionServer(), ServerConfig()); // missing file: empty strings
    const std::string longDirectory(1500, 'd');
    WriteTextFile(UpversionIni(), "[server]\r\nprotocol=http://\r\nhost=online.example\r\nport=8080\r\n"
                                  "directory=/" + longDirectory + "\r\n[version]\r\nupdater=1\r\n");
    const ServerConfig config = ReadUpversionServer();
    EXPECT_EQ(config.useDefault, 1);
    EXPECT_EQ(config.protocol, L"http://");
    EXPECT_EQ(config.host, L"online.example");
    EXPECT_EQ(config.port, L"8080");
    EXPECT_EQ(config.user, L"");
    EXPECT_EQ(config.directory.size(), INI_VALUE_CAPACITY - 1);
}

} // namespace
