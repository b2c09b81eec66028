/*
 * Tests UpdateContext, built from a ServerConfig and a ProgramLocation of work folder, module
 * folder and executable path. The constructor strips trailing slashes from the server directory
 * and names its last part. It splits off the executable's name and the folder above the module
 * folder, starts the channel at status 101 with progress 0, and owns the connection.
 * HasRequiredPaths reports whether the work folder, suite root and executable name were all found.
 */
#include "run/UpdateContext.h"

#include <gtest/gtest.h>

namespace {

// A Connect that does nothing and adds one to the caller's counter when destroyed, so a test can
// see who owns and frees the connection.
class CountingConnect : public Connect {
public:
    explicit CountingConnect(int& destroyed) : m_destroyed(destroyed) {}
    ~CountingConnect() override { ++m_destroyed; }
    bool HasSession() const override { return true; }
    bool IsConnected() const override { return true; }
    bool ChangeDir(const std::wstring&) override { return true; }
    void Queue(size_t, const FileRequest&) override {}
    std::optional<FinishedTransfer> NextFinished(const StopSignal&, const ReceivedBytes&) override { return {}; }
    void CancelTransfers() override {}
    bool Download(const std::wstring&, const std::wstring&, uint64_t, const StopSignal&) override { return true; }

private:
    int& m_destroyed;
};

ServerConfig ConfigWithDirectory(const std::wstring& directory)
{
    ServerConfig config;
    config.useDefault = 0;
    config.protocol = L"ftp://";
    config.host = L"updates.example";
    config.directory = directory;
    return config;
}

// Work folder, module folder and executable path of an installed updater.
const ProgramLocation INSTALLED{L"C:\\ProgramData\\corvane", L"C:\\Suite\\program",
                                L"C:\\Suite\\program\\morvex.exe"};

TEST(UpdateContext, ServerDirectoryNaming)
{
    struct Case {
        const wchar_t* directory;
        const wchar_t* stored;
        const wchar_t* dirName;
    };
    // Trailing slashes are removed, so "/" and "///" become empty. The name is the part after the
    // last remaining slash, or "." when no slash is left.
    const Case cases[] = {
        {L"/update/5.0/", L"/update/5.0", L"5.0"},
        {L"/update/5.0", L"/update/5.0", L"5.0"},
        {L"abc", L"abc", L"."},
        {L"", L"", L"."},
        {L"/", L"", L"."},
        {L"///", L"", L"."},
        {L"/top", L"/top", L"top"},
    };
    for (const Case& c : cases) {
        const UpdateContext context(ConfigWithDirectory(c.directory), INSTALLED);
        EXPECT_EQ(context.serverConfig.directory, c.stored) << "directory " << testing::PrintToString(std::wstring(c.directory));
        EXPECT_EQ(context.serverDirName, c.dirName) << "directory " << testing::PrintToString(std::wstring(c.directory));
    }
}

TEST(UpdateContext, BuiltFromTheProgramLocation)
{
    const UpdateContext context(ConfigWithDirectory(L"/u"), INSTALLED);
    EXPECT_EQ(context.channel.Read().status, 101);
    EXPECT_EQ(context.channel.Read().progress, 0);
    EXPECT_EQ(context.workDir, L"C:\\ProgramData\\corvane");
    EXPECT_EQ(context.moduleDir, L"C:\\Suite\\program");
    EXPECT_EQ(context.exeName, L"morvex.exe");
    EXPECT_EQ(context.suiteRoot, L"C:\\Suite");
    EXPECT_EQ(context.connection, nullptr);
    EXPECT_TRUE(context.downloadList.empty());
    EXPECT_TRUE(HasRequiredPaths(context));
}

TEST(UpdateContext, RequiredPathsMissing)
{
    // A default context has none of the paths.
    EXPECT_FALSE(HasRequiredPaths(UpdateContext()));
    // An updater directly in a drive root has no installation root above it.
    const UpdateContext inRoot(ServerConfig(), {L"C:\\ProgramData\\corvane", L"C:", L"C:\\morvex.exe"});
    EXPECT_EQ(inRoot.suiteRoot, L"");
    EXPECT_FALSE(HasRequiredPaths(inRoot));
    const UpdateContext noWorkDir(ServerConfig(), {L"", L"C:\\Suite\\program", L"C:\\Suite\\program\\morvex.exe"});
    EXPECT_FALSE(HasRequiredPaths(noWorkDir));
    const UpdateContext noExecutable(ServerConfig(), {L"C:\\w", L"C:\\Suite\\program", L""});
    EXPECT_EQ(noExecutable.exeName, L"");
    EXPECT_FALSE(HasRequiredPaths(noExecutable));
}

TEST(UpdateContext, DestroyingTheContextDestroysItsConnection)
{
    int destroyed = 0;
    {
        UpdateContext context(ConfigWithDirectory(L"/u"), INSTALLED);
        // The context's unique_ptr takes ownership; leaving the block must destroy the connection
        // exactly once.
        context.connection = std::make_unique<CountingConnect>(destroyed);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ServerConfig, CopiesAreIndependent)
{
    const ServerConfig original = ConfigWithDirectory(L"/u");
    ServerConfig copy = original;
    copy.password = L"changed";
    EXPECT_EQ(original.password, L"");
    EXPECT_FALSE(copy == original);
    // A default config has useDefault 1, which the other tests clear to mark a specified server.
    EXPECT_EQ(ServerConfig().useDefault, 1);
}

} // namespace
