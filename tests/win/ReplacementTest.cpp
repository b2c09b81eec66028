// Self-replacement and verified downloads on real files.
#include "engine/FileTransfer_win.h"
#include "engine/Replacement_win.h"
#include "framework/Paths.h"
#include "framework/UniqueHandle_win.h"

#include "WinTestSupport.h"

#include <gtest/gtest.h>

#include <map>

#include <deque>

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

    ScratchDirectory m_scratch;
    UpdateContext context;
};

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

// A server whose every file is "abc", fetched one at a time.
class CountingConnect : public Connect {
public:
    int downloads = 0;
    bool HasSession() const override { return true; }
    bool IsConnected() const override { return true; }
    bool ChangeDir(const std::wstring&) override { return true; }
    void Queue(size_t tag, const FileRequest& request) override { m_queued.push_back({tag, request.localPath}); }
    std::optional<FinishedTransfer> NextFinished(const StopSignal&, const ReceivedBytes& received) override
    {
        if (m_queued.empty())
            return std::nullopt;
        const auto [tag, localPath] = m_queued.front();
        m_queued.pop_front();
        ++downloads;
        WriteTextFile(localPath, "abc");
        received(3);
        return FinishedTransfer{tag, TransferOutcome::Fetched};
    }
    void CancelTransfers() override { m_queued.clear(); }
    bool Download(const std::wstring&, const std::wstring&, uint64_t, const StopSignal&) override { return false; }

private:
    std::deque<std::pair<size_t, std::wstring>> m_queued;
};

// Keeps what the fetching told.
class RecordingWatcher : public FetchWatcher {
public:
    uint64_t received = 0;
    std::map<size_t, FetchResult> settled;

    void Received(uint64_t bytes) override { received += bytes; }
    bool Settled(size_t index, const FetchResult& result) override
    {
        settled[index] = result;
        return true;
    }
};

TEST_F(Installation, DownloadsAreChecked)
{
    auto connection = std::make_unique<CountingConnect>();
    CountingConnect& server = *connection;
    context.connection = std::move(connection);
    context.downloadList = {
        L"900150983cd24fb0d6963f7d28e17f72\tprogram\\a.dll\t5.0", // "abc"
        L"900150983cd24fb0d6963f7d28e17f72\tprogram\\left.dll\t5.0",
        L"00000000000000000000000000000000\tprogram\\bad.dll\t5.0",
    };
    Put(Downloaded(L"program\\left.dll"), "abc"); // left by an earlier run
    FetchPlanInputs inputs;
    inputs.downloadList = &context.downloadList;
    inputs.downloadDir = JoinPath(context.workDir, context.serverDirName);
    const std::optional<std::vector<PlannedFile>> plan = PlanFetches(inputs);
    ASSERT_TRUE(plan);
    RecordingWatcher watcher;
    FetchPlannedFiles(context, *plan, watcher);
    const struct {
        FileOutcome outcome;
        uint64_t bytes;
    } expected[] = {{FileOutcome::Verified, 3}, {FileOutcome::Verified, 0}, {FileOutcome::Failed, 0}};
    ASSERT_EQ(watcher.settled.size(), 3u);
    for (size_t i = 0; i < plan->size(); ++i) {
        EXPECT_EQ(watcher.settled[i].outcome, expected[i].outcome) << i;
        EXPECT_EQ(watcher.settled[i].bytes, expected[i].bytes) << i;
    }
    EXPECT_EQ(server.downloads, 4) << "a.dll once, bad.dll three times";
    EXPECT_EQ(watcher.received, 12u);
    EXPECT_FALSE(FileExists(Downloaded(L"program\\bad.dll")));
}

} // namespace
