#include "config/InstallLayout.h"
#include "config/InstallLayout_win.h"
#include "config/ServerSettings_win.h"
#include "framework/Ini_win.h"

#include "WinTestSupport.h"

#include <gtest/gtest.h>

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
    const std::string text = ReadTextFile(CustomIni());
    EXPECT_NE(text.find("password="), std::string::npos) << text;
    EXPECT_NE(text.find("port="), std::string::npos) << text;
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
