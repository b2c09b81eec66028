#include "engine/UpdateRun.h"

#include "run/RunMode.h"
#include "run/RunChannel.h"

#include "WindowSide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace {

class FakeConnect : public Connect {
public:
    bool hasSession = true;
    bool connected = true;
    std::set<std::wstring> missing; // remote names that fail to download
    bool servesPointer = false;     // a tree published before pointers has none
    std::wstring busyAt;            // the server answers busy, asking two minutes, when this is asked for
    std::vector<std::wstring> log;

    bool HasSession() const override { return hasSession; }
    bool IsConnected() const override { return connected; }
    // Logs the change and remembers the directory for the request log; a directory named in
    // missing fails.
    bool ChangeDir(const std::wstring& directory) override
    {
        log.push_back(L"cd " + directory);
        m_curDir = directory;
        return missing.count(directory) == 0;
    }
    // Each request's outcome is fixed when it is queued. Once the busyAt name is asked, that
    // request and every later one come back Busy.
    void Queue(size_t tag, const FileRequest& request) override
    {
        log.push_back(L"get " + request.remoteName + L" in " + m_curDir);
        if (request.remoteName == busyAt) {
            m_busy = "120";
            m_queued.push_back({tag, TransferOutcome::Busy});
            return;
        }
        if (m_busy) {
            m_queued.push_back({tag, TransferOutcome::Busy});
            return;
        }
        // Names starting with POINTER_NAME, the pointer and its signature, count as absent unless
        // servesPointer is set.
        const bool pointer = request.remoteName.rfind(POINTER_NAME, 0) == 0;
        const bool absent = missing.count(request.remoteName) != 0 || (pointer && !servesPointer);
        m_queued.push_back({tag, absent ? TransferOutcome::Missing : TransferOutcome::Fetched});
    }
    // Hands back queued results first in, first out, and nullopt when none are left; the stop
    // signal and byte counter are not used.
    std::optional<FinishedTransfer> NextFinished(const StopSignal&, const ReceivedBytes&) override
    {
        if (m_queued.empty())
            return std::nullopt;
        const FinishedTransfer finished = m_queued.front();
        m_queued.pop_front();
        return finished;
    }
    void CancelTransfers() override { m_queued.clear(); }
    void SendReport(const std::string& pathAndQuery) override { reports.push_back(pathAndQuery); }
    // Runs one request through Queue and NextFinished with tag 0, so it logs and fails the same
    // way a queued request does.
    bool Download(const std::wstring& remoteName, const std::wstring& localPath, uint64_t maxBytes,
                  const StopSignal& stop) override
    {
        Queue(0, {remoteName, localPath, maxBytes, false, 0});
        m_lastOutcome = NextFinished(stop, {})->outcome;
        return m_lastOutcome == TransferOutcome::Fetched;
    }

    std::vector<std::string> reports;

private:
    std::deque<FinishedTransfer> m_queued;
};

std::string NarrowName(const std::wstring& path)
{
    // rfind gives npos when there is no backslash, and npos + 1 wraps to 0, so the whole path is
    // kept. Each wide character is narrowed on its own, which suits the plain names used here.
    const std::wstring name = path.substr(path.rfind(L'\\') + 1);
    return std::string(name.begin(), name.end());
}

// Scripted answers and results; records what the run published and did.
class FakeOperations : public UpdateOperations {
public:
    // What the user answers, per status, in order; CONTINUE when nothing is scripted.
    std::map<int32_t, std::deque<int32_t>> answers;
    // The main window closes when this question is asked.
    int32_t closeAt = 0;
    // Set by closeAt or stopAfterFile; from then on Ask answers stop and StopRequested reports
    // true.
    bool stopRequested = false;
    // Passed to the run as RunMode's elevation; false takes the restricted path, which only
    // announces.
    bool elevated = true;
    int32_t mode = MODE_MANUAL;
    int32_t operate = OPERATE_NONE;
    // Each query takes the next scripted value for its directory; unscripted queries get 100000.
    std::map<std::wstring, std::deque<uint64_t>> freeMegabytes; // per directory; plenty when not scripted
    bool updaterNewer = false;
    bool copyDiffers = true;
    bool replaceUpdater = true;
    bool suiteDiffers = true;
    bool listBuilt = true;
    // How many entries BuildDownloadList adds.
    int files = 1;
    // Index of the file whose fetch fails; -1 means none.
    int badDownload = -1;
    int refusedDownload = -1; // a listed file that is not the one the release names
    // Whether the run fetches and checks the signed release files (pointer, manifest and the
    // files' membership).
    bool checksReleases = false;
    ReleasePointer pointer;      // what the server's pointer says, when it has one
    bool pointerTrusted = true;

    uint32_t draw = 0;           // this installation's draw for staged releases
    bool cleared = false;        // the server's busy answers were forgotten
    bool manifestTrusted = true;
    std::set<std::wstring> notReleased; // fetched files that are not the release's
    bool versionsReleased = true;
    bool listReleased = true;
    int stopAfterFile = -1; // the window closes while this file is fetched
    int runningChecks = 0; // times a suite program is still found running
    bool enumerated = true;
    bool planWorks = true;
    std::vector<uint64_t> releasedSizes; // per file, as a signed release names them; none when empty
    std::vector<uint64_t> fetchedBytes;  // per file, the bytes its fetch moved
    std::optional<InstallPhase> failingPhase;
    bool enableWorks = true;

    // Every status published or asked, in order, so questions appear where they were asked.
    std::vector<int32_t> published;
    std::vector<int32_t> progress;
    std::vector<std::pair<uint64_t, uint64_t>> publishedBytes; // fetched and whole
    std::vector<std::string> calls;
    std::wstring lowSpaceDrive;
    // The drive and megabytes of the last low-space question.
    int32_t lowSpaceMb = 0;

    void Publish(int32_t status) override { published.push_back(status); }
    void PublishProgress(int32_t status, int32_t percent) override
    {
        published.push_back(status);
        progress.push_back(percent);
    }
    void PublishBytes(uint64_t fetched, uint64_t total) override { publishedBytes.push_back({fetched, total}); }
    // As the channel: once the window has closed, every question is answered "stop".
    int32_t Ask(int32_t status, const LowSpace& lowSpace) override
    {
        published.push_back(status);
        if (status == IDS_DISK_SPACE_LOW) {
            lowSpaceDrive = lowSpace.drive;
            lowSpaceMb = lowSpace.megabytes;
        }
        if (status == closeAt)
            stopRequested = true;
        // operator[] makes an empty queue for an unscripted status, so such questions are answered
        // ANSWER_CONTINUE; scripted answers are used once each, in order.
        std::deque<int32_t>& scripted = answers[status];
        int32_t answer = ANSWER_CONTINUE;
        if (!scripted.empty()) {
            answer = scripted.front();
            scripted.pop_front();
        }
        // The stop check comes after the scripted answer is taken, so a window closed at this
        // question still uses up that answer.
        return stopRequested ? ANSWER_STOP : answer;
    }
    bool StopRequested() const override { return stopRequested; }
    uint32_t RandomSeed() override { return 7; }
    std::optional<uint64_t> FreeMegabytes(const std::wstring& directory) override
    {
        std::deque<uint64_t>& scripted = freeMegabytes[directory];
        if (scripted.empty())
            return 100000;
        const uint64_t free = scripted.front();
        scripted.pop_front();
        return free;
    }
    bool EnsureDirectory(const std::wstring&) override { return true; }
    void RemoveFile(const std::wstring& path) override { calls.push_back("remove " + NarrowName(path)); }
    void RemoveEmptyDirectory(const std::wstring&) override { calls.push_back("remove directory"); }
    std::wstring ModuleDir() override { return L"C:\\Suite\\program"; }

    bool UpdaterVersionIsNewer(const UpdateContext&, const std::wstring&) override
    {
        calls.push_back("updater version");
        return updaterNewer;
    }
    bool SuiteVersionDiffers(const UpdateContext&, const std::wstring&) override
    {
        calls.push_back("suite version");
        return suiteDiffers;
    }
    bool UpdaterCopyDiffers(const UpdateContext&) override { return copyDiffers; }
    bool ReplaceUpdater(const UpdateContext&) override
    {
        calls.push_back("replace updater");
        return replaceUpdater;
    }
    // Adds "digest\tfileN\tnew" entries with replaced path fileN; when listBuilt is false it adds
    // nothing and fails.
    bool BuildDownloadList(UpdateContext& context) override
    {
        for (int i = 0; listBuilt && i < files; ++i) {
            context.downloadList.push_back(L"digest\tfile" + std::to_wstring(i) + L"\tnew");
            context.replacedPaths.push_back(L"file" + std::to_wstring(i));
        }
        return listBuilt;
    }
    // Plans with the real PlanFetches over the built list. The first releasedSizes.size() files
    // then get that released size on the release record and on their last source.
    std::optional<std::vector<PlannedFile>> PlanDownload(const UpdateContext& context) override
    {
        if (!listReleased)
            return std::nullopt;
        FetchPlanInputs inputs;
        inputs.downloadList = &context.downloadList;
        std::optional<std::vector<PlannedFile>> plan = PlanFetches(inputs);
        for (size_t i = 0; i < releasedSizes.size(); ++i) {
            (*plan)[i].released = ManifestFile{"", releasedSizes[i], ""};
            (*plan)[i].sources.back().size = releasedSizes[i];
        }
        return plan;
    }
    // Goes file by file: a stop set at stopAfterFile is already in place when that file settles.
    // Bytes are reported before the file settles, and the loop ends as soon as the watcher answers
    // false.
    void FetchFiles(UpdateContext&, const std::vector<PlannedFile>& plan, FetchWatcher& watcher) override
    {
        for (size_t index = 0; index < plan.size(); ++index) {
            const int file = static_cast<int>(index);
            if (file == stopAfterFile)
                stopRequested = true;
            const FileOutcome outcome = file == badDownload       ? FileOutcome::Failed
                                        : file == refusedDownload ? FileOutcome::Refused
                                                                  : FileOutcome::Verified;
            const uint64_t bytes = index < fetchedBytes.size() ? fetchedBytes[index] : 0;
            watcher.Received(bytes);
            if (!watcher.Settled(index, {outcome, bytes}))
                return;
        }
    }

    bool ChecksReleases() const override { return checksReleases; }
    std::optional<ReleasePointer> AcceptPointer(const std::wstring&) override
    {
        calls.push_back("accept pointer");
        return pointerTrusted ? std::optional<ReleasePointer>(pointer) : std::nullopt;
    }
    InstalledVersions Installed(const UpdateContext&) override { return {L"4.0", L"1"}; }
    uint32_t RolloutDraw(const UpdateContext&) override { return draw; }
    uint32_t StartDelayLimit(const UpdateContext&) override { return 0; }
    // Records the server's retry text and returns 2, which the busy test expects as the last
    // progress value.
    uint32_t RecordBusy(const UpdateContext&, const std::string& retryAfter) override
    {
        calls.push_back("busy " + retryAfter);
        return 2;
    }
    void ClearBusy(const UpdateContext&) override { cleared = true; }
    bool AcceptManifest(const std::wstring&) override
    {
        calls.push_back("accept manifest");
        return manifestTrusted;
    }
    uint64_t SizeLimit(const std::wstring&, uint64_t otherwise) const override { return otherwise; }
    bool IsReleaseFile(const std::wstring& listPath, const std::wstring&) override
    {
        return notReleased.count(listPath) == 0;
    }
    bool VersionsAreRelease(const UpdateContext&, const std::wstring&) override { return versionsReleased; }
    void RemoveDownloads(const UpdateContext&) override { calls.push_back("remove downloads"); }
    // Reports the suite running as many times as runningChecks allows, then not running. With
    // enumerated false it never reports running but marks the list as unreadable.
    bool IsSuiteRunning(const UpdateContext&, bool& enumeratedOut) override
    {
        enumeratedOut = enumerated;
        return enumerated && runningChecks-- > 0;
    }
    bool BeginInstall(UpdateContext&, const std::vector<PlannedFile>&) override
    {
        calls.push_back(planWorks ? "plan" : "plan failed");
        return planWorks;
    }
    bool RunInstallPhase(InstallPhase phase) override
    {
        // The names are indexed by the InstallPhase value, so they follow its order: Disable,
        // BackUp, Install, Commit.
        const char* names[] = {"disable", "backup", "install", "commit"};
        const bool works = phase != failingPhase;
        calls.push_back(std::string(names[static_cast<int>(phase)]) + (works ? "" : " failed"));
        return works;
    }
    void RollBackInstall() override { calls.push_back("roll back"); }
    bool FinishInstall() override
    {
        calls.push_back("finish");
        return enableWorks;
    }
};

// The same run against a real channel, on a thread of its own; the test is the window.
class ChannelOperations : public FakeOperations {
public:
    // The channel the test thread reads and answers as the window.
    RunChannel channel;

    void Publish(int32_t status) override
    {
        FakeOperations::Publish(status);
        channel.Publish(status);
    }
    // Questions are recorded but answered through the channel, so the inherited scripted answers
    // and closeAt are not used here.
    int32_t Ask(int32_t status, const LowSpace& lowSpace) override
    {
        published.push_back(status);
        return channel.Ask(status, lowSpace);
    }
    bool StopRequested() const override { return channel.StopRequested(); }
};

struct Harness {
    // A default server config with the work folder, module folder and updater path that the
    // disk-space tests refer to.
    UpdateContext context{ServerConfig(), {L"C:\\Data", L"C:\\Suite\\program", L"C:\\Suite\\program\\morvex.exe"}};
    // Kept so tests can script the server after ownership has moved into the context.
    FakeConnect* connection = nullptr;
    FakeOperations ops;

    Harness()
    {
        context.serverConfig.directory = L"/update";
        auto fake = std::make_unique<FakeConnect>();
        connection = fake.get();
        // The context owns the connection from here; connection stays valid only as long as
        // context does.
        context.connection = std::move(fake);
    }

    std::vector<int32_t> Run()
    {
        // One run per Harness; the published statuses accumulate in ops and are returned.
        RunUpdate(context, RunMode{ops.mode, ops.operate, ops.elevated}, ops);
        return ops.published;
    }
};

using Statuses = std::vector<int32_t>;
// Every run ends by removing what it fetched for itself.
const std::vector<std::string> CLEANUP = {"remove upversion.ini", "remove code_list.txt", "remove morvex.exe",
                                          "remove release.pointer", "remove release.pointer.sig",
                                          "remove release.manifest", "remove release.manifest.sig",
                                          "remove release.sources", "remove release.sources.sig"};

// The files a run asked the server for.
long Fetches(const FakeConnect& connection)
{
    // Counts the logged requests, one per queued "get".
    return std::count_if(connection.log.begin(), connection.log.end(),
                         [](const std::wstring& entry) { return entry.rfind(L"get ", 0) == 0; });
}

// Takes the first list by value, so chained calls build new lists without touching their
// arguments.
std::vector<std::string> Then(std::vector<std::string> calls, const std::vector<std::string>& more)
{
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}
// The statuses of a complete elevated run with one file and every question answered "continue".
const Statuses FULL_RUN = {117, 131, 122, 123, 117, 132, 125, 126, 149, 133, 129, 152};

TEST(UpdateRun, CompleteElevatedRun)
{
    Harness run;
    EXPECT_EQ(run.Run(), FULL_RUN);
    // All install phases run in order, followed by the removal of every file the run fetched for
    // itself.
    EXPECT_EQ(run.ops.calls, Then({"updater version", "suite version", "plan", "disable", "backup", "install", "commit",
                                   "finish"},
                                  CLEANUP));
    // Version files come from /update/program; the suite's files from /update.
    EXPECT_EQ(run.connection->log,
              (std::vector<std::wstring>{L"cd /update", L"cd /update/program", L"get upversion.ini in /update/program",
                                         L"cd /update", L"cd /update/program", L"get code_list.txt in /update/program",
                                         L"cd /update"}));
}

// A missing connection object or session publishes 111, and an unconnected one 112, with nothing
// published before it.
TEST(UpdateRun, MissingConnectionEndsBeforeTheDiskCheck)
{
    Harness noObject;
    noObject.context.connection.reset();
    EXPECT_EQ(noObject.Run(), Statuses{111});
    Harness noSession;
    noSession.connection->hasSession = false;
    EXPECT_EQ(noSession.Run(), Statuses{111});
    Harness notConnected;
    notConnected.connection->connected = false;
    EXPECT_EQ(notConnected.Run(), Statuses{112});
}

// A missing directory, version file or newer updater all end in the same error after 117.
TEST(UpdateRun, UnreachableServerFiles)
{
    Harness noDirectory;
    noDirectory.connection->missing = {L"/update"};
    EXPECT_EQ(noDirectory.Run(), (Statuses{117, 139}));
    Harness noVersionFile;
    noVersionFile.connection->missing = {L"upversion.ini"};
    EXPECT_EQ(noVersionFile.Run(), (Statuses{117, 139}));
    Harness noUpdater;
    noUpdater.ops.updaterNewer = true;
    noUpdater.connection->missing = {L"morvex.exe"};
    EXPECT_EQ(noUpdater.Run(), (Statuses{117, 139}));
}

TEST(UpdateRun, RestrictedPathOnlyAnnounces)
{
    Harness newerUpdater;
    newerUpdater.ops.elevated = false;
    newerUpdater.ops.updaterNewer = true;
    EXPECT_EQ(newerUpdater.Run(), (Statuses{117, 131, 116, 137}));
    // The restricted path removes the version file and its folder before the usual cleanup.
    EXPECT_EQ(newerUpdater.ops.calls, Then({"updater version", "remove upversion.ini", "remove directory"}, CLEANUP));

    Harness newerSuite;
    newerSuite.ops.elevated = false;
    EXPECT_EQ(newerSuite.Run(), (Statuses{117, 131, 122, 131, 123, 137}));

    Harness sameSuite;
    sameSuite.ops.elevated = false;
    sameSuite.ops.suiteDiffers = false;
    EXPECT_EQ(sameSuite.Run(), (Statuses{117, 131, 122, 138}));

    Harness declined;
    declined.ops.elevated = false;
    declined.ops.updaterNewer = true;
    declined.ops.answers[131] = {ANSWER_STOP};
    EXPECT_EQ(declined.Run(), (Statuses{117, 131}));

    Harness noCheckFile;
    noCheckFile.ops.elevated = false;
    noCheckFile.connection->missing = {L"upversion.ini"};
    // A missing check file on the restricted path ends with 130 rather than the elevated path's
    // 139.
    EXPECT_EQ(noCheckFile.Run(), (Statuses{117, 130}));
}

TEST(UpdateRun, SelfUpdate)
{
    Harness sameDigest;
    sameDigest.ops.updaterNewer = true;
    sameDigest.ops.copyDiffers = false;
    // A newer updater whose copy already matches is not replaced, so the run goes on as a full
    // run.
    EXPECT_EQ(sameDigest.Run(), FULL_RUN);

    Harness accepted;
    accepted.ops.updaterNewer = true;
    EXPECT_EQ(accepted.Run(), (Statuses{117, 116, 141}));

    Harness declined;
    declined.ops.updaterNewer = true;
    declined.ops.answers[116] = {ANSWER_STOP};
    EXPECT_EQ(declined.Run(), (Statuses{117, 116}));

    Harness agreedBefore;
    agreedBefore.ops.updaterNewer = true;
    // OPERATE_UPDATER skips question 116; a failed replacement then ends with 140.
    agreedBefore.ops.operate = OPERATE_UPDATER;
    agreedBefore.ops.replaceUpdater = false;
    EXPECT_EQ(agreedBefore.Run(), (Statuses{117, 140}));
}

TEST(UpdateRun, AgreedSuiteUpdateSkipsTheOffer)
{
    Harness run;
    run.ops.operate = OPERATE_OFFICE;
    Statuses expected = FULL_RUN;
    // Index 3 of FULL_RUN is 123, the offer that an agreed suite update skips.
    expected.erase(expected.begin() + 3);
    EXPECT_EQ(run.Run(), expected);
}

TEST(UpdateRun, TheSignedPointerDecidesBeforeTheManifestIsFetched)
{
    const struct {
        const char* row;
        int32_t mode;
        const char* suite; // the pointer's; 4.0 is installed
        uint32_t share;
        uint32_t draw;
        bool takes;
    } cases[] = {
        {"nothing newer", MODE_MANUAL, "4.0", 100, 0, false},
        {"an automatic run outside the share", MODE_AUTO, "5.0", 10, 1000, false},
        {"an automatic run inside the share", MODE_AUTO, "5.0", 10, 999, true},
        {"a halted release, automatically", MODE_AUTO, "5.0", 0, 0, false},
        {"a halted release, asked for by the user", MODE_MANUAL, "5.0", 0, ROLLOUT_DRAWS - 1, true},
    };
    // The rows show a draw of 999 inside a share of 10 and 1000 outside it. A share of 0 stops
    // automatic runs, but a manual run still takes the release even with the highest draw.
    for (const auto& c : cases) {
        Harness run;
        run.ops.checksReleases = true;
        run.ops.mode = c.mode;
        run.connection->servesPointer = true;
        run.ops.pointer.rolloutPercent = c.share;
        run.ops.pointer.suiteVersion = c.suite;
        run.ops.pointer.updaterVersion = "1";
        run.ops.draw = c.draw;
        const Statuses published = run.Run();
        const bool manifestFetched =
            std::count(run.connection->log.begin(), run.connection->log.end(), L"get release.manifest in /update/program");
        EXPECT_EQ(manifestFetched, c.takes) << c.row;
        if (!c.takes) {
            EXPECT_EQ(published, (Statuses{117, 131, 122, 138})) << c.row << ": ends as an up-to-date check does";
            // Only the pointer and its signature were requested.
            EXPECT_EQ(Fetches(*run.connection), 2) << c.row << ": the pointer and its signature alone";
        }
    }
    // A pointer that is not trusted ends the run as a refusal, with nothing more fetched.
    Harness refused;
    refused.ops.checksReleases = true;
    refused.connection->servesPointer = true;
    refused.ops.pointerTrusted = false;
    EXPECT_EQ(refused.Run(), (Statuses{117, IDS_RELEASE_REFUSED}));
    EXPECT_EQ(Fetches(*refused.connection), 2);
}

TEST(UpdateRun, ABusyServerEndsTheRunAtOnceAndIsLeftAloneUntilItAsked)
{
    // The busy answer is tried at each of the first three files a run requests.
    for (const wchar_t* busyAt : {L"release.pointer", L"upversion.ini", L"code_list.txt"}) {
        Harness run;
        run.ops.checksReleases = true;
        run.connection->servesPointer = true;
        run.connection->busyAt = busyAt;
        const Statuses published = run.Run();
        ASSERT_FALSE(published.empty());
        EXPECT_EQ(published.back(), IDS_SERVER_BUSY) << busyAt;
        // The last progress value is the wait in minutes that RecordBusy returned.
        EXPECT_EQ(run.ops.progress.back(), 2) << busyAt << ": the minutes to wait";
        EXPECT_EQ(std::count(run.ops.calls.begin(), run.ops.calls.end(), "busy 120"), 1) << busyAt;
        // The busy answer is kept for later runs rather than cleared.
        EXPECT_FALSE(run.ops.cleared) << busyAt;
        // Nothing is asked after the busy answer.
        const auto busy = std::find_if(run.connection->log.begin(), run.connection->log.end(),
                                       [&](const std::wstring& entry) { return entry.find(busyAt) != std::wstring::npos; });
        // No request follows the one answered busy.
        EXPECT_EQ(std::count_if(busy + 1, run.connection->log.end(),
                                [](const std::wstring& entry) { return entry.rfind(L"get ", 0) == 0; }),
                  0)
            << busyAt;
    }
    Harness answered;
    answered.Run();
    EXPECT_TRUE(answered.ops.cleared) << "a run the server answered forgets its busy answers";
}

// Publishes into the run's own channel, as the program's operations do; answers as scripted.
class RunChannelOperations : public FakeOperations {
public:
    // Publishes into the run's own context channel as well as the record, while questions stay
    // scripted by FakeOperations.
    explicit RunChannelOperations(RunChannel& channel) : m_channel(channel) {}
    void Publish(int32_t status) override
    {
        FakeOperations::Publish(status);
        m_channel.Publish(status);
    }
    void PublishProgress(int32_t status, int32_t percent) override
    {
        FakeOperations::PublishProgress(status, percent);
        m_channel.Publish(status, percent);
    }

private:
    RunChannel& m_channel;
};

TEST(UpdateRun, ARunThatTriedTheReleaseReportsHowItEnded)
{
    const struct {
        const char* row;
        const char* suite;
        int badDownload;
        std::vector<std::string> reports;
    } cases[] = {
        {"installed", "5.0 beta", -1, {"/updates/report?from=4.0&to=5.0%20beta&status=success&protocol=ftp"}},
        {"a download that failed", "5.0", 0, {"/updates/report?from=4.0&to=5.0&status=download-failed&protocol=ftp"}},
        {"nothing newer: no report", "4.0", -1, {}},
    };
    for (const auto& c : cases) {
        Harness run;
        RunChannelOperations ops(run.context.channel);
        run.connection->servesPointer = true;
        ops.checksReleases = true;
        ops.operate = OPERATE_OFFICE;
        ops.badDownload = c.badDownload;
        ops.pointer.suiteVersion = c.suite;
        ops.pointer.updaterVersion = "1";
        ops.pointer.reportPath = "/updates/report";
        // Each row builds its own RunMode, because these operations are not those of the Harness.
        RunUpdate(run.context, RunMode{MODE_MANUAL, ops.operate, true}, ops);
        // The report carries the installed and release suite versions, with the blank encoded as
        // %20, the outcome and the protocol. No report is sent when the pointer names nothing
        // newer.
        EXPECT_EQ(run.connection->reports, c.reports) << c.row;
    }
}

TEST(UpdateRun, NothingToUpdate)
{
    Harness sameVersion;
    sameVersion.ops.suiteDiffers = false;
    EXPECT_EQ(sameVersion.Run(), (Statuses{117, 131, 122, 138}));
    Harness emptyList;
    emptyList.ops.files = 0;
    EXPECT_EQ(emptyList.Run(), (Statuses{117, 131, 122, 138}));
    // A newer version whose list cannot be had is an error.
    Harness noList;
    noList.ops.listBuilt = false;
    // A newer version whose list cannot be built or fetched ends in 139, unlike an empty list,
    // which counts as up to date.
    EXPECT_EQ(noList.Run(), (Statuses{117, 131, 122, 139}));
    Harness listNotFetched;
    listNotFetched.connection->missing = {L"code_list.txt"};
    EXPECT_EQ(listNotFetched.Run(), (Statuses{117, 131, 122, 139}));
}

TEST(UpdateRun, ProgressPerFile)
{
    Harness run;
    run.ops.files = 3;
    EXPECT_EQ(run.Run(), (Statuses{117, 131, 122, 123, 117, 132, 125, 125, 125, 126, 149, 133, 129, 152}));
    // Progress is the integer percent of files done: 1 of 3 gives 33.
    EXPECT_EQ(run.ops.progress, (std::vector<int32_t>{33, 66, 100}));
}

TEST(UpdateRun, TheDownloadCountsTheReleasesBytes)
{
    constexpr uint64_t MIB = 1 << 20;
    Harness run;
    run.ops.files = 2;
    run.ops.releasedSizes = {700 * MIB, 100 * MIB};
    run.ops.fetchedBytes = {7 * MIB, 100 * MIB}; // the first came as a patch
    // The second query for the work folder, 800 MB, is short of the 801 needed, so question 119 is
    // asked; the answer is continue and the next query has enough.
    run.ops.freeMegabytes[L"C:\\Data"] = {5000, 800, 5000};
    run.ops.answers[119] = {ANSWER_CONTINUE};
    EXPECT_EQ(run.Run(), (Statuses{117, 131, 122, 123, 117, 119, 132, 125, 125, 126, 149, 133, 129, 152}));
    EXPECT_EQ(run.ops.lowSpaceMb, 801) << "the files and the largest encoded form beside them, above the fixed 600";
    EXPECT_EQ(run.ops.progress, (std::vector<int32_t>{6, 100}));
    // The first pair totals the released sizes of 800 MiB; once all files have settled, the total
    // becomes the 107 MiB actually moved.
    EXPECT_EQ(run.ops.publishedBytes, (std::vector<std::pair<uint64_t, uint64_t>>{{7 * MIB, 800 * MIB}, {107 * MIB, 107 * MIB}}));
}

TEST(UpdateRun, FailedDownload)
{
    Harness run;
    run.ops.files = 3;
    run.ops.badDownload = 1;
    // The failure of the second file ends the run with 121 right after the first file's progress.
    EXPECT_EQ(run.Run(), (Statuses{117, 131, 122, 123, 117, 132, 125, 121}));
}

TEST(UpdateRun, LaterThenTrayClick)
{
    Harness run;
    run.ops.answers[126] = {ANSWER_LATER, ANSWER_CONTINUE};
    run.ops.answers[143] = {ANSWER_IDLE}; // the click wakes the worker without an answer
    // "Later" moves to 143; a wake-up without an answer brings 126 back, and "continue" then
    // installs.
    EXPECT_EQ(run.Run(), (Statuses{117, 131, 122, 123, 117, 132, 125, 126, 143, 126, 149, 133, 129, 152}));

    Harness abandoned;
    abandoned.ops.answers[126] = {ANSWER_LATER};
    abandoned.ops.answers[143] = {ANSWER_STOP};
    EXPECT_EQ(abandoned.Run(), (Statuses{117, 131, 122, 123, 117, 132, 125, 126, 143}));
}

TEST(UpdateRun, OnlyInstallNowInstalls)
{
    // Wake-ups without an answer, wherever they fall, bring the question back.
    Harness woken;
    // At 126 a wake-up without an answer asks 126 again rather than returning to 143, so the
    // second scripted 143 answer is never used and only the final STOP ends the run.
    woken.ops.answers[126] = {ANSWER_LATER, ANSWER_IDLE, ANSWER_IDLE, ANSWER_STOP};
    woken.ops.answers[143] = {ANSWER_IDLE, ANSWER_IDLE};
    EXPECT_EQ(woken.Run(), (Statuses{117, 131, 122, 123, 117, 132, 125, 126, 143, 126, 126, 126}));
    EXPECT_EQ(std::count(woken.ops.calls.begin(), woken.ops.calls.end(), "disable"), 0);
}

TEST(UpdateRun, TrayClicksAtThePostponedInstallNeverInstall)
{
    // A click wakes the postponed run when the window sees status 143; these
    // are clicks before, during and after the run asks again.
    const struct {
        const char* row;
        std::function<void(RunChannel&, const RunView& postponed)> clicks;
    } cases[] = {
        {"two clicks before the question comes back",
         [](RunChannel& channel, const RunView& postponed) {
             // Only the first wake of a question succeeds; a second wake of the same question
             // returns false.
             EXPECT_TRUE(channel.Wake(postponed.question));
             EXPECT_FALSE(channel.Wake(postponed.question));
         }},
        {"clicks while it comes back",
         [](RunChannel& channel, const RunView& postponed) {
             channel.Wake(postponed.question);
             for (int i = 0; i < 200; ++i) {
                 const RunView view = channel.Read();
                 if (view.status == IDS_UPDATE_LATER)
                     channel.Wake(view.question);
             }
         }},
        {"a click after it came back",
         [](RunChannel& channel, const RunView& postponed) {
             channel.Wake(postponed.question);
             EXPECT_TRUE(channel.Wake(WaitForQuestion(channel, IDS_DOWNLOAD_SUCCEEDED).question));
         }},
    };
    for (const auto& c : cases) {
        ChannelOperations ops;
        UpdateContext context{ServerConfig(), {L"C:\\Data", L"C:\\Suite\\program", L"C:\\Suite\\program\\morvex.exe"}};
        context.connection = std::make_unique<FakeConnect>();
        // The worker runs on its own thread; context and ops are captured by reference and stay
        // alive until join.
        std::thread worker([&] { RunUpdate(context, RunMode{MODE_MANUAL, OPERATE_OFFICE, true}, ops); });
        for (int32_t step : {IDS_TRAY_ICON_ENABLED, IDS_DOWNLOADING_SUITE})
            ops.channel.Answer(WaitForQuestion(ops.channel, step).question, ANSWER_CONTINUE);
        ops.channel.Answer(WaitForQuestion(ops.channel, IDS_DOWNLOAD_SUCCEEDED).question, ANSWER_LATER);
        // The clicks start once the postponed status 143 is visible in the channel.
        c.clicks(ops.channel, WaitForQuestion(ops.channel, IDS_UPDATE_LATER));
        // The install question is open again, and nothing has been installed.
        const RunView asked = WaitForQuestion(ops.channel, IDS_DOWNLOAD_SUCCEEDED);
        // Stopping at the reopened question ends the run, so join returns.
        ops.channel.Answer(asked.question, ANSWER_STOP);
        worker.join();
        EXPECT_EQ(std::count(ops.published.begin(), ops.published.end(), IDS_INSTALLING), 0) << c.row;
        EXPECT_EQ(std::count(ops.calls.begin(), ops.calls.end(), "disable"), 0) << c.row;
        EXPECT_EQ(ops.published.back(), IDS_DOWNLOAD_SUCCEEDED) << c.row;
    }
}

TEST(UpdateRun, StopDuringTheDownloadEndsIt)
{
    Harness run;
    run.ops.files = 3;
    run.ops.stopAfterFile = 1;
    EXPECT_EQ(run.Run(), (Statuses{117, 131, 122, 123, 117, 132, 125}));
    // The stop set before file 1 settles leaves downloadCursor at 2.
    EXPECT_EQ(run.context.downloadCursor, 2);
}

TEST(UpdateRun, ClosingTheMainWindowAtAQuestionEndsTheRun)
{
    for (int32_t question : {131, 123, 132, 126, 127, 149}) {
        Harness run;
        run.ops.closeAt = question;
        // One running check makes the run ask 127, so that question can also be where the window
        // closes.
        run.ops.runningChecks = 1;
        const Statuses published = run.Run();
        EXPECT_EQ(published.back(), question);
        EXPECT_EQ(std::count(run.ops.calls.begin(), run.ops.calls.end(), "disable"), 0) << question;
    }
}

TEST(UpdateRun, RunningSuite)
{
    Harness closedByUser;
    closedByUser.ops.runningChecks = 2;
    // Two running checks ask 127 twice before the install goes on.
    EXPECT_EQ(closedByUser.Run(), (Statuses{117, 131, 122, 123, 117, 132, 125, 126, 127, 127, 149, 133, 129, 152}));
    Harness declined;
    declined.ops.runningChecks = 1;
    declined.ops.answers[127] = {ANSWER_STOP};
    EXPECT_EQ(declined.Run().back(), 127);
    Harness unreadable;
    unreadable.ops.enumerated = false;
    // A process list that cannot be read ends the run with 145.
    EXPECT_EQ(unreadable.Run().back(), 145);
}

TEST(UpdateRun, AFailureAnywhereInTheInstallRollsItBack)
{
    using Calls = std::vector<std::string>;
    const Calls before = {"updater version", "suite version", "plan"};
    const struct {
        const char* row;
        bool planWorks;
        std::optional<InstallPhase> failing;
        bool enableWorks;
        Statuses last;
        Calls calls;
    } cases[] = {
        {"no plan: nothing changed", false, std::nullopt, true, {149, 146}, {}},
        {"disabling", true, InstallPhase::Disable, true, {149, 146}, {"disable failed", "roll back"}},
        {"backing up", true, InstallPhase::BackUp, true, {133, 136, 135}, {"disable", "backup failed", "roll back"}},
        {"installing", true, InstallPhase::Install, true, {129, 136, 135},
         {"disable", "backup", "install failed", "roll back"}},
        {"committing", true, InstallPhase::Commit, true, {129, 136, 135},
         {"disable", "backup", "install", "commit failed", "roll back"}},
        {"enabling after the commit", true, std::nullopt, false, {129, 147},
         {"disable", "backup", "install", "commit", "finish"}},
    };
    for (const auto& c : cases) {
        Harness run;
        run.ops.planWorks = c.planWorks;
        run.ops.failingPhase = c.failing;
        run.ops.enableWorks = c.enableWorks;
        const Statuses published = run.Run();
        // Compares only the tail of the published statuses, as long as the row's list.
        EXPECT_EQ(Statuses(published.end() - static_cast<long>(c.last.size()), published.end()), c.last) << c.row;
        Calls expected = before;
        if (!c.planWorks)
            expected.back() = "plan failed";
        // A failed plan is logged as "plan failed" in place of "plan", and the cleanup always
        // follows.
        EXPECT_EQ(run.ops.calls, Then(Then(expected, c.calls), CLEANUP)) << c.row;
    }
}

TEST(UpdateRun, WhatIsNotTheSignedReleaseIsRefused)
{
    const struct {
        const char* row;
        std::function<void(Harness&)> attack;
        Statuses statuses;
    } cases[] = {
        {"manifest refused", [](Harness& run) { run.ops.manifestTrusted = false; }, {117, 155}},
        {"manifest missing", [](Harness& run) { run.connection->missing = {L"release.manifest"}; }, {117, 155}},
        {"upversion.ini not the release's",
         [](Harness& run) { run.ops.notReleased = {L"program\\upversion.ini"}; }, {117, 155}},
        {"versions not the release's", [](Harness& run) { run.ops.versionsReleased = false; }, {117, 155}},
        {"updater not the release's",
         [](Harness& run) {
             run.ops.updaterNewer = true;
             run.ops.notReleased = {L"program\\morvex.exe"};
         },
         {117, 155}},
        {"list not the release's",
         [](Harness& run) { run.ops.notReleased = {L"program\\code_list.txt"}; }, {117, 131, 122, 155}},
        {"an entry the release does not name", [](Harness& run) { run.ops.listReleased = false; },
         {117, 131, 122, 155}},
        {"a listed file not the release's", [](Harness& run) { run.ops.refusedDownload = 0; },
         {117, 131, 122, 123, 117, 132, 155}},
        {"restricted: versions not the release's",
         [](Harness& run) {
             run.ops.elevated = false;
             run.ops.versionsReleased = false;
         },
         {117, 155}},
    };
    for (const auto& c : cases) {
        Harness run;
        run.ops.checksReleases = true;
        c.attack(run);
        // Every refusal ends the run with 155 and removes the downloads exactly once, without
        // planning an install.
        EXPECT_EQ(run.Run(), c.statuses) << c.row;
        EXPECT_EQ(std::count(run.ops.calls.begin(), run.ops.calls.end(), "plan"), 0) << c.row;
        EXPECT_EQ(std::count(run.ops.calls.begin(), run.ops.calls.end(), "remove downloads"), 1) << c.row;
    }
    // Without release keys nothing is fetched or checked but the versions' form.
    Harness keyless;
    EXPECT_EQ(keyless.Run(), FULL_RUN);
    // With release checks off, the manifest is never accepted or even asked about.
    EXPECT_EQ(std::count(keyless.ops.calls.begin(), keyless.ops.calls.end(), "accept manifest"), 0);
    Harness poisoned;
    poisoned.ops.versionsReleased = false;
    // A versions file that is not the release's is still refused with release checks off.
    EXPECT_EQ(poisoned.Run(), (Statuses{117, 155}));
}

TEST(UpdateRun, DiskSpaceIsAskedForUntilThereIsEnough)
{
    Harness run;
    // Exactly the required amount is not enough; the user frees space and goes on.
    run.ops.freeMegabytes[L"C:\\Data"] = {5, 6};
    // The first query finds 5 MB free, which equals the need but is not enough, so 119 is asked
    // before 131; the next query finds 6 and the run goes on.
    EXPECT_EQ(run.Run(), (Statuses{117, 119, 131, 122, 123, 117, 132, 125, 126, 149, 133, 129, 152}));
    EXPECT_EQ(run.ops.lowSpaceDrive, L"C:");
    EXPECT_EQ(run.ops.lowSpaceMb, 5);

    Harness declined;
    declined.ops.freeMegabytes[L"C:\\Suite\\program"] = {200};
    declined.ops.answers[119] = {ANSWER_STOP};
    // The module folder is checked later than the work folder; 200 MB free there prompts the
    // question, and STOP ends the run.
    EXPECT_EQ(declined.Run(), (Statuses{117, 131, 122, 123, 117, 119}));
    EXPECT_EQ(declined.ops.lowSpaceMb, 200);
}

TEST(UpdateRun, RandomNameFromTheAlphabet)
{
    const std::wstring name = RandomName(12345);
    // Eight characters, each a letter, digit or underscore.
    ASSERT_EQ(name.size(), 8u);
    for (wchar_t c : name)
        EXPECT_TRUE(c == L'_' || std::iswalnum(static_cast<wint_t>(c))) << testing::PrintToString(name);
    // The same seed gives the same name, and the next seed gives a different one.
    EXPECT_EQ(RandomName(12345), name);
    EXPECT_NE(RandomName(12346), name);
}

} // namespace
