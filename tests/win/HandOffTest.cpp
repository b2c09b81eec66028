// The hand-off between two real processes: this test is the old updater, and
// handoffprobe.exe, started by it, the new one.
#include "app/HandOff.h"
#include "app/HandOff_win.h"

#include "HexText.h"
#include "WinTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

class HandOff : public testing::Test {
protected:
    // The counter and process id give each fixture its own pipe name, so tests do not meet each
    // other's pipes.
    HandOff() : m_key(L"morvex-handoff-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(++s_pipes))
    {
    }

    static std::wstring Probe() { return L"\"" + BuiltProbePath(L"handoffprobe.exe") + L"\""; }

    // A run for the folders that the probe accepts.
    std::unique_ptr<UpdateContext> RunForProbe() const
    {
        const std::wstring out = m_scratch / L"location.txt";
        // The probe's location mode writes four lines: work folder, module folder, exe name and
        // suite root.
        EXPECT_EQ(RunAndWait(Probe() + L" location \"" + out + L"\""), 0);
        std::istringstream lines(ReadTextFile(out));
        std::string workDir, moduleDir, exeName, suiteRoot;
        std::getline(lines, workDir);
        std::getline(lines, moduleDir);
        std::getline(lines, exeName);
        std::getline(lines, suiteRoot);
        auto run = std::make_unique<UpdateContext>();
        UpdateContext& context = *run;
        context.serverConfig = {0, L"http://", L"127.0.0.1", L"8080", L"me", L"secret", L"/update/5.0"};
        context.channel.Publish(IDS_NEW_SUITE_AVAILABLE, 0);
        context.serverDirName = L"5.0";
        // Wide copies each char into one wchar_t.
        context.workDir = Wide(workDir);
        context.moduleDir = Wide(moduleDir);
        context.exeName = Wide(exeName);
        context.suiteRoot = Wide(suiteRoot);
        context.replacedPaths = {L"program\\corvane.exe"};
        // Entries are tab-separated: hex digest, relative path and a number; the second path holds
        // non-ASCII characters.
        context.downloadList = {L"d41d8cd98f00b204e9800998ecf8427e\tprogram\\corvane.exe\t7",
                                L"0cc175b9c0f1b6a831c399e269772661\tshare\\\x7248\x672c.txt\t7"};
        return run;
    }

    UniqueKernelHandle StartReceiver() const
    {
        return StartProcess(Probe() + L" receive " + m_key + L" \"" + ReceivedFile() + L"\"");
    }

    // What the receiver wrote: the run's bytes and whether it made a connection,
    // or "none"; then how long it took.
    std::string Received(HANDLE receiver) const
    {
        // The receiver must exit with code 0 before its output file is read.
        EXPECT_EQ(WaitForExit(receiver), 0);
        return ReadTextFile(ReceivedFile());
    }

    static std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

    std::wstring ReceivedFile() const { return m_scratch / L"received.txt"; }

    const std::wstring m_key;

private:
    static inline int s_pipes = 0;
    ScratchDirectory m_scratch;
};

TEST_F(HandOff, CarriesEveryFieldToTheStartedProcess)
{
    const auto run = RunForProbe();
    const UniqueKernelHandle receiver = StartReceiver();
    ASSERT_TRUE(receiver);
    EXPECT_TRUE(SendHandOff(*run, m_key, receiver.Get()));
    const std::string received = Received(receiver.Get());
    // Everything before the last space (the timing) must be the hex of the encoded body followed
    // by " connection".
    EXPECT_EQ(received.substr(0, received.rfind(' ')), HexText(EncodeHandOffBody(*run)) + " connection");
}

TEST_F(HandOff, WithoutAServerTheNewProcessStartsAfreshAfterFiveSeconds)
{
    const UniqueKernelHandle receiver = StartReceiver();
    ASSERT_TRUE(receiver);
    // No sender is started, so the receiver gives up on its own.
    std::istringstream words(Received(receiver.Get()));
    std::string result;
    unsigned long takenMs = 0;
    words >> result >> takenMs;
    EXPECT_EQ(result, "none");
    EXPECT_GE(takenMs, HANDOFF_FIND_MS);
    // Allows up to 1500 ms beyond HANDOFF_FIND_MS for process start and scheduling.
    EXPECT_LT(takenMs, HANDOFF_FIND_MS + 1500);
}

TEST_F(HandOff, PipeMadeFirstByAnotherProgramIsRefusedOnBothSides)
{
    const auto run = RunForProbe();
    // The squatter creates the pipe under the same key first and serves a well-formed body.
    const UniqueKernelHandle squatter = StartProcess(Probe() + L" squat " + m_key + L" " + Wide(HexText(EncodeHandOffBody(*run))));
    ASSERT_TRUE(squatter);
    const std::wstring pipe = L"\\\\.\\pipe\\" + m_key;
    // Polls every 50 ms, up to 200 times, until the pipe exists or the wait fails for any other
    // reason.
    for (int i = 0; i < 200 && !WaitNamedPipeW(pipe.c_str(), 0) && GetLastError() == ERROR_FILE_NOT_FOUND; ++i)
        Sleep(50);

    const UniqueKernelHandle receiver = StartReceiver();
    ASSERT_TRUE(receiver);
    // The name is taken: this side does not serve at all.
    EXPECT_FALSE(SendHandOff(*run, m_key, receiver.Get()));
    // The squatter's run is well-formed and names the receiver's folders, but it
    // does not come from the receiver's parent.
    EXPECT_EQ(Received(receiver.Get()).substr(0, 5), "none ");
    EXPECT_EQ(WaitForExit(squatter.Get()), 0);
}

TEST_F(HandOff, RunForOtherFoldersIsRefused)
{
    // A pointer to member picks each folder field in turn; each round gets a fresh run and
    // receiver.
    for (std::wstring UpdateContext::*path :
         {&UpdateContext::workDir, &UpdateContext::moduleDir, &UpdateContext::exeName, &UpdateContext::suiteRoot}) {
        const auto run = RunForProbe();
        (*run).*path = L"C:\\elsewhere";
        const UniqueKernelHandle receiver = StartReceiver();
        ASSERT_TRUE(receiver);
        // Sending still succeeds; only the receiver's check rejects the run.
        EXPECT_TRUE(SendHandOff(*run, m_key, receiver.Get()));
        EXPECT_EQ(Received(receiver.Get()).substr(0, 5), "none ");
    }
}

TEST_F(HandOff, ServerStopsWaitingWhenTheStartedProcessEnds)
{
    // With no arguments the probe ends at once, so no one ever connects.
    const UniqueKernelHandle quitter = StartProcess(Probe());
    ASSERT_TRUE(quitter);
    const DWORD started = GetTickCount();
    EXPECT_FALSE(SendHandOff(*RunForProbe(), m_key, quitter.Get()));
    // Serving must stop on the process exit, well before half of HANDOFF_SERVE_MS.
    EXPECT_LT(static_cast<DWORD>(GetTickCount() - started), HANDOFF_SERVE_MS / 2);
}

TEST(Elevation, SwitchCanOnlyMakeTheProcessUnelevated)
{
    const ScratchDirectory scratch;
    const std::wstring out = scratch / L"elevated.txt";
    const std::wstring probe = L"\"" + BuiltProbePath(L"handoffprobe.exe") + L"\" elevated \"" + out + L"\"";
    // Wine runs every program elevated.
    ASSERT_EQ(RunAndWait(probe), 0);
    EXPECT_EQ(ReadTextFile(out), "1");
    for (const wchar_t* unelevated : {L" -unelevated", L" /UNELEVATED"}) {
        ASSERT_EQ(RunAndWait(probe + unelevated), 0);
        EXPECT_EQ(ReadTextFile(out), "0") << unelevated;
    }
    // Neither "-unelevated=no" nor "-elevated" makes the probe unelevated, so it still reports
    // "1".
    ASSERT_EQ(RunAndWait(probe + L" -unelevated=no -elevated"), 0);
    EXPECT_EQ(ReadTextFile(out), "1");
}

} // namespace
