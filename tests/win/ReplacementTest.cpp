// Backup, installation, rollback and self-replacement on real files.
#include "engine/FileTransfer_win.h"
#include "engine/Replacement_win.h"
#include "framework/UniqueHandle_win.h"

#include "WinTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Opens a file without any sharing, as a program that uses it does: it cannot be moved.
UniqueFile HoldOpen(const std::wstring& path)
{
    return UniqueFile(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}

class Installation : public testing::Test {
protected:
    void SetUp() override
    {
        context.workDir = m_scratch / L"work";
        context.suiteRoot = m_scratch / L"suite";
        context.moduleDir = context.suiteRoot + L"\\program";
        context.exeName = L"morvex.exe";
        context.serverDirName = L"5.0";
        for (const std::wstring& dir : {context.workDir, context.suiteRoot, context.moduleDir})
            CreateDirectoryW(dir.c_str(), nullptr);
    }

    std::wstring Installed(const std::wstring& path) const { return context.suiteRoot + L"\\" + path; }
    std::wstring Downloaded(const std::wstring& path) const { return context.workDir + L"\\5.0\\" + path; }

    void Put(const std::wstring& path, const std::string& content) const
    {
        EnsureParent(path);
        WriteTextFile(path, content);
    }

    static void EnsureParent(const std::wstring& path)
    {
        std::wstring parent = path.substr(0, path.rfind(L'\\'));
        SHCreateDirectory(parent);
    }

    static void SHCreateDirectory(const std::wstring& path)
    {
        if (path.empty() || DirectoryExists(path))
            return;
        SHCreateDirectory(path.substr(0, path.rfind(L'\\')));
        CreateDirectoryW(path.c_str(), nullptr);
    }

    // A changed file for each of `paths`: installed with "old", downloaded with "new".
    void PrepareChanged(const std::vector<std::wstring>& paths)
    {
        for (const std::wstring& path : paths) {
            Put(Installed(path), "old " + std::string(path.begin(), path.end()));
            Put(Downloaded(path), "new " + std::string(path.begin(), path.end()));
            context.replacedPaths.push_back(path);
            context.downloadList.push_back(L"digest\t" + path + L"\t5.0");
        }
    }

    ScratchDirectory m_scratch;
    UpdateContext context;
};

TEST_F(Installation, BackupFailureRestoresEveryMovedFile)
{
    PrepareChanged({L"a.txt", L"sub\\b.txt", L"c.txt", L"d.txt", L"e.txt"});
    {
        const UniqueFile inUse = HoldOpen(Installed(L"c.txt"));
        ASSERT_TRUE(inUse);
        bool moved = true;
        int backedUp = 0;
        while (BackupNextFile(context, moved) && moved)
            ++backedUp;
        EXPECT_EQ(backedUp, 2);
        EXPECT_FALSE(moved);
        EXPECT_FALSE(FileExists(Installed(L"a.txt")));
        while (RestoreNextBackup(context)) {
        }
    }
    EXPECT_EQ(context.backupCursor, -1);
    for (const wchar_t* path : {L"a.txt", L"sub\\b.txt", L"c.txt", L"d.txt", L"e.txt"})
        EXPECT_EQ(ReadTextFile(Installed(path)).substr(0, 3), "old") << testing::PrintToString(std::wstring(path));
}

TEST_F(Installation, FailedInstallIsUndone)
{
    PrepareChanged({L"a.txt"});
    for (const wchar_t* path : {L"n.txt", L"m.txt"}) {
        Put(Downloaded(path), "new file");
        context.downloadList.push_back(std::wstring(L"digest\t") + path + L"\t5.0");
    }
    // A file that no list names stands where a new one goes, and is in use.
    Put(Installed(L"m.txt"), "somebody's file");
    {
        const UniqueFile inUse = HoldOpen(Installed(L"m.txt"));
        bool moved = true;
        while (BackupNextFile(context, moved) && moved) {
        }
        bool installed = true;
        while (installed && InstallNextFile(context, installed)) {
        }
        EXPECT_FALSE(installed);
        EXPECT_EQ(context.downloadCursor, 2);
        RemoveInstalledNewFiles(context);
        context.backupCursor = 0;
        while (RestoreNextBackup(context)) {
        }
    }
    EXPECT_EQ(ReadTextFile(Installed(L"a.txt")), "old a.txt");
    EXPECT_FALSE(FileExists(Installed(L"n.txt")));
    EXPECT_EQ(ReadTextFile(Installed(L"m.txt")), "somebody's file");
}

TEST_F(Installation, NestedPathsAndAPlainFileInTheWay)
{
    PrepareChanged({L"share\\deep\\er\\x.txt", L"new\\dir\\y.txt"});
    Put(context.workDir + L"\\old\\share", "a plain file where the backup tree needs a folder");
    DeleteFileW(Installed(L"new\\dir\\y.txt").c_str()); // changed, but no longer installed
    bool moved = true;
    while (BackupNextFile(context, moved))
        ASSERT_TRUE(moved);
    bool installed = true;
    while (InstallNextFile(context, installed))
        ASSERT_TRUE(installed);
    EXPECT_EQ(ReadTextFile(Installed(L"share\\deep\\er\\x.txt")), "new share\\deep\\er\\x.txt");
    EXPECT_EQ(ReadTextFile(Installed(L"new\\dir\\y.txt")), "new new\\dir\\y.txt");
    EXPECT_EQ(ReadTextFile(context.workDir + L"\\old\\share\\deep\\er\\x.txt"), "old share\\deep\\er\\x.txt");
    context.backupCursor = 0;
    DeleteBackups(context);
    EXPECT_FALSE(FileExists(context.workDir + L"\\old\\share\\deep\\er\\x.txt"));
}

TEST_F(Installation, VersionFilesAreCommittedTogetherOrNotAtAll)
{
    Put(context.moduleDir + L"\\upversion.ini", "old version");
    Put(context.moduleDir + L"\\code_list.txt", "old list");
    Put(context.workDir + L"\\upversion.ini", "new version");
    Put(context.workDir + L"\\code_list.txt", "new list");
    {
        const UniqueFile inUse = HoldOpen(context.moduleDir + L"\\code_list.txt");
        EXPECT_FALSE(CommitVersionFiles(context));
    }
    EXPECT_EQ(ReadTextFile(context.moduleDir + L"\\upversion.ini"), "old version");
    EXPECT_EQ(ReadTextFile(context.moduleDir + L"\\code_list.txt"), "old list");

    Put(context.workDir + L"\\upversion.ini", "new version");
    EXPECT_TRUE(CommitVersionFiles(context));
    EXPECT_EQ(ReadTextFile(context.moduleDir + L"\\upversion.ini"), "new version");
    EXPECT_EQ(ReadTextFile(context.moduleDir + L"\\code_list.txt"), "new list");
}

TEST_F(Installation, SelfReplacement)
{
    const std::wstring running = context.moduleDir + L"\\morvex.exe";
    const std::wstring fetched = context.workDir + L"\\morvex.exe";
    Put(running, "old updater");
    Put(fetched, "new updater");
    {
        const UniqueFile inUse = HoldOpen(running);
        EXPECT_FALSE(ReplaceUpdater(context));
    }
    EXPECT_EQ(ReadTextFile(running), "old updater");
    {
        const UniqueFile inUse = HoldOpen(fetched);
        EXPECT_FALSE(ReplaceUpdater(context));
    }
    EXPECT_EQ(ReadTextFile(running), "old updater");
    EXPECT_TRUE(ReplaceUpdater(context));
    EXPECT_EQ(ReadTextFile(running), "new updater");
    EXPECT_FALSE(FileExists(fetched));
}

class CountingConnect : public Connect {
public:
    int downloads = 0;
    bool HasSession() const override { return true; }
    bool IsConnected() const override { return true; }
    bool ChangeDir(const std::wstring&) override { return true; }
    bool Download(const std::wstring&, const std::wstring& localPath, const StopSignal&) override
    {
        ++downloads;
        WriteTextFile(localPath, "abc");
        return true;
    }
};

TEST_F(Installation, DownloadsAreCheckedAndUnsafePathsNeverFetched)
{
    auto connection = std::make_unique<CountingConnect>();
    CountingConnect& server = *connection;
    context.connection = std::move(connection);
    context.downloadList = {
        L"900150983cd24fb0d6963f7d28e17f72\tprogram\\a.dll\t5.0", // "abc"
        L"900150983cd24fb0d6963f7d28e17f72\tprogram\\left.dll\t5.0",
        L"00000000000000000000000000000000\tprogram\\bad.dll\t5.0",
        L"900150983cd24fb0d6963f7d28e17f72\t..\\outside.dll\t5.0",
        L"900150983cd24fb0d6963f7d28e17f72\tC:\\outside.dll\t5.0",
    };
    Put(Downloaded(L"program\\left.dll"), "abc"); // left by an earlier run
    const struct {
        bool verified;
        int downloads;
    } expected[] = {{true, 1}, {true, 1}, {false, 4}, {false, 4}, {false, 4}};
    for (const auto& step : expected) {
        const int32_t cursor = context.downloadCursor;
        bool verified = !step.verified;
        ASSERT_TRUE(DownloadNextFile(context, verified));
        EXPECT_EQ(verified, step.verified) << cursor;
        EXPECT_EQ(server.downloads, step.downloads) << cursor;
        if (!verified)
            ++context.downloadCursor; // go on past the failure, as no run does, to see the next
    }
    EXPECT_FALSE(FileExists(Downloaded(L"program\\bad.dll")));
    EXPECT_FALSE(DownloadNextFile(context, *std::make_unique<bool>().get()));
}

} // namespace
