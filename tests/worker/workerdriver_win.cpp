// Runs the update worker on an installation and answers its questions as the
// user interface does, so that tests can run whole updates without windows;
// and recovers a cut install as the updater's start does.
//
//   workerdriver PROTOCOL PORT USER PASSWORD DIRECTORY PROGRAM-DIR WORK-DIR [STATUS=ANSWER ...] [cut=N] [auto]
//
// MORVEX_TEST_HOST names the server's host (127.0.0.1 without it): HTTPS
// servers are reached by the name in their certificate.
//   workerdriver recover PROGRAM-DIR WORK-DIR [cut=N]
//
// The worker runs elevated on the installation whose updater directory is
// PROGRAM-DIR, in WORK-DIR (made when missing, as start-up does). Every question
// is answered "continue", but the disk-space question "stop" (so that a full
// disk ends the run instead of asking forever), unless STATUS=ANSWER pairs say
// otherwise (ANSWER a number; the pairs for a status are used in order). Set
// MORVEX_TRACE to record the statuses. Prints the final status, the peak
// working set in bytes and the number of changes the install made to the file
// system. "auto" runs it as an automatic run, else as one the user asked for.
// "recover" prints what the recovery did: none, rolled-back, finished
// or failed, and its number of changes.
//
// cut=N ends the process abruptly (exit code 3) right after the Nth change to
// the file system, as a power cut would: the worker's and the recovery's hook
// for it is given by this test tool only, never by the updater.
#include "config/InstallLayout.h"
#include "config/InstallLayout_win.h"
#include "engine/UpdateWorker_win.h"
#include "framework/WorkerThread_win.h"
#include "net/CreateConnection_win.h"

#include <psapi.h>

#include <cstdio>
#include <deque>
#include <map>
#include <string>

namespace {

using Script = std::map<int32_t, std::deque<LONG>>;

constexpr wchar_t CUT_OPTION[] = L"cut=";
constexpr wchar_t AUTOMATIC_OPTION[] = L"auto";
constexpr UINT CUT_EXIT_CODE = 3;

Script ReadScript(int argc, wchar_t** argv, int first)
{
    Script script;
    for (int i = first; i < argc; ++i) {
        const std::wstring pair = argv[i];
        const size_t equals = pair.find(L'=');
        if (equals != std::wstring::npos && pair.rfind(CUT_OPTION, 0) != 0)
            script[_wtoi(pair.substr(0, equals).c_str())].push_back(_wtoi(pair.substr(equals + 1).c_str()));
    }
    return script;
}

// Counts the changes to the file system; ends the process after the one named by cut=N, if given.
class ChangeCounter {
public:
    ChangeCounter(int argc, wchar_t** argv)
    {
        for (int i = 1; i < argc; ++i) {
            if (std::wstring(argv[i]).rfind(CUT_OPTION, 0) == 0)
                m_cutAfter = _wtoi(argv[i] + std::size(CUT_OPTION) - 1);
        }
    }
    ChangeObserver Observer()
    {
        return [this] {
            if (++m_changes == m_cutAfter)
                TerminateProcess(GetCurrentProcess(), CUT_EXIT_CODE);
        };
    }
    int Changes() const { return m_changes; }

private:
    int m_cutAfter = 0;
    int m_changes = 0;
};

int Recover(int argc, wchar_t** argv)
{
    const std::wstring programDir = argv[2];
    ChangeCounter counter(argc, argv);
    const char* const names[] = {"none", "rolled-back", "finished", "failed"};
    const Recovery recovery = RecoverInstall(ParentPath(programDir), argv[3], counter.Observer());
    std::printf("%s %d\n", names[static_cast<int>(recovery)], counter.Changes());
    return 0;
}

// Answers every open question of the worker until it ends.
void AnswerUntilDone(const WorkerThread& worker, RunChannel& channel, Script& script)
{
    while (!worker.Join(20)) {
        const RunView view = channel.Read();
        if (view.slot != ANSWER_WAITING || !channel.Take(view.question))
            continue;
        std::deque<LONG>& answers = script[view.status];
        LONG answer = view.status == IDS_DISK_SPACE_LOW ? ANSWER_STOP : ANSWER_CONTINUE;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        channel.Answer(view.question, answer);
    }
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 4 && std::wstring(argv[1]) == L"recover")
        return Recover(argc, argv);
    if (argc < 8) {
        std::fputs("usage: workerdriver PROTOCOL PORT USER PASSWORD DIRECTORY PROGRAM-DIR WORK-DIR [STATUS=ANSWER ...] "
                   "[cut=N] [auto]\n       workerdriver recover PROGRAM-DIR WORK-DIR [cut=N]\n",
                   stderr);
        return 2;
    }
    ServerConfig config;
    config.useDefault = 0;
    config.protocol = argv[1];
    wchar_t host[256] = L"127.0.0.1";
    GetEnvironmentVariableW(L"MORVEX_TEST_HOST", host, 256);
    config.host = host;
    config.port = argv[2];
    config.user = argv[3];
    config.password = argv[4];
    config.directory = argv[5];
    const std::wstring programDir = argv[6];
    const std::wstring workDir = argv[7];
    if (!EnsureDirectory(workDir))
        return 1;
    UpdateContext context(config, {workDir, programDir, JoinPath(programDir, L"morvex.exe")});
    context.connection = CreateConnection(context.serverConfig);

    Script script = ReadScript(argc, argv, 8);
    ChangeCounter counter(argc, argv);
    const bool automatic = std::wstring(argv[argc - 1]) == AUTOMATIC_OPTION;
    WorkerJob job{&context, RunMode{automatic ? MODE_AUTO : MODE_MANUAL, OPERATE_NONE, true}, counter.Observer()};
    WorkerThread worker;
    if (!worker.Start(UpdateWorker, &job, THREAD_PRIORITY_LOWEST))
        return 1;
    AnswerUntilDone(worker, context.channel, script);
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    std::printf("%d %lu %d\n", context.channel.Read().status, static_cast<unsigned long>(memory.PeakWorkingSetSize),
                counter.Changes());
    return 0;
}
