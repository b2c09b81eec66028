#include "engine/InstallTransaction_win.h"

#include "config/InstallLayout_win.h"
#include "engine/FileAccess_win.h"
#include "engine/InstallJournal.h"
#include "framework/Paths.h"

#include <windows.h>

namespace {

constexpr DWORD DURABLE_MOVE = MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;

bool WriteDurably(HANDLE file, const std::vector<uint8_t>& bytes)
{
    DWORD written = 0;
    return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size() && FlushFileBuffers(file);
}

// A start program goes back to its enabled name unless something is there already.
bool EnableStartProgram(const std::wstring& disabled, const std::wstring& enabled)
{
    if (PathExists(enabled) || !PathExists(disabled))
        return true;
    return MoveFileExW(disabled.c_str(), enabled.c_str(), DURABLE_MOVE) != FALSE;
}

bool Run(const InstallStep& step)
{
    switch (step.kind) {
    case StepKind::Move:
        if (!PathExists(ParentPath(step.to)) && !EnsureDirectory(ParentPath(step.to)))
            return false;
        return MoveFileExW(step.from.c_str(), step.to.c_str(), MOVEFILE_REPLACE_EXISTING | DURABLE_MOVE) != FALSE;
    case StepKind::MakeDir:
        return CreateDirectoryW(step.from.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
    case StepKind::Delete:
        DeleteNowOrAtRestart(step.from);
        return true;
    case StepKind::Enable:
        return EnableStartProgram(step.from, step.to);
    }
    return false;
}

// Whether a step's change is there, whatever the journal recorded.
bool LooksDone(const InstallStep& step)
{
    switch (step.kind) {
    case StepKind::Move:
        return !PathExists(step.from) && PathExists(step.to);
    case StepKind::MakeDir:
        return PathExists(step.from);
    default:
        return false;
    }
}

// Takes a step back, from whatever state it is in; false when a moved file cannot return.
bool Undo(const InstallStep& step)
{
    if (step.kind == StepKind::MakeDir) {
        RemoveDirectoryW(step.from.c_str()); // stays when something else is in it
        return true;
    }
    if (step.kind != StepKind::Move)
        return true;
    const bool fromThere = PathExists(step.from);
    const bool toThere = PathExists(step.to);
    if (!fromThere && toThere)
        return MoveFileExW(step.to.c_str(), step.from.c_str(), DURABLE_MOVE) != FALSE;
    // A copy to another drive that broke off, where nothing stood before.
    if (fromThere && toThere && step.targetFree)
        DeleteFileW(step.to.c_str());
    return true;
}

std::optional<std::vector<uint8_t>> ReadAll(HANDLE file)
{
    std::vector<uint8_t> bytes;
    uint8_t chunk[64 * 1024];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &read, nullptr))
            return std::nullopt;
        if (read == 0)
            return bytes;
        bytes.insert(bytes.end(), chunk, chunk + read);
    }
}

} // namespace

InstallTransaction::InstallTransaction(std::wstring workDir, UniqueFile journal, InstallPlan plan, size_t done,
                                       ChangeObserver observer)
    : m_workDir(std::move(workDir)),
      m_journal(std::move(journal)),
      m_plan(std::move(plan)),
      m_done(done),
      m_observer(std::move(observer))
{
}

std::optional<InstallTransaction> InstallTransaction::Begin(const std::wstring& workDir, InstallPlan plan,
                                                            ChangeObserver observer)
{
    const std::wstring journalPath = JournalPath(workDir);
    UniqueFile journal(CreateFileW(journalPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    if (!journal)
        return std::nullopt;
    if (!WriteDurably(journal.Get(), EncodeJournalPlan(plan))) {
        journal.Reset();
        DeleteFileW(journalPath.c_str());
        return std::nullopt;
    }
    return InstallTransaction(workDir, std::move(journal), std::move(plan), 0, std::move(observer));
}

bool InstallTransaction::RunTo(size_t end)
{
    for (; m_done < end && m_done < m_plan.steps.size(); ++m_done) {
        if (!Run(m_plan.steps[m_done]))
            return false;
        Changed();
        if (!Record(m_done + 1))
            return false;
    }
    return true;
}

bool InstallTransaction::RollBack()
{
    bool restored = true;
    // The step at m_done may have been half done when the install stopped.
    for (size_t step = std::min(m_done + 1, m_plan.commitEnd); step-- > 0;) {
        restored = Undo(m_plan.steps[step]) && restored;
        Changed();
    }
    bool enabled = true;
    for (const InstallStep& step : m_plan.steps) {
        if (step.kind == StepKind::Enable)
            enabled = Run(step) && enabled;
    }
    Changed();
    if (restored) {
        RemoveEmptyFolders(BackupDir(m_workDir));
        EndJournal();
    }
    return restored && enabled;
}

bool InstallTransaction::Finish()
{
    bool enabled = true;
    for (; m_done < m_plan.steps.size(); ++m_done) {
        enabled = Run(m_plan.steps[m_done]) && enabled;
        Changed();
    }
    RemoveEmptyFolders(BackupDir(m_workDir));
    EndJournal();
    return enabled;
}

bool InstallTransaction::Record(size_t done)
{
    return WriteDurably(m_journal.Get(), EncodeJournalProgress(done));
}

void InstallTransaction::Changed() const
{
    if (m_observer)
        m_observer();
}

void InstallTransaction::EndJournal()
{
    m_journal.Reset();
    DeleteFileW(JournalPath(m_workDir).c_str());
}

std::optional<InstallTransaction> InstallTransaction::Resume(const std::wstring& suiteRoot,
                                                             const std::wstring& workDir, ChangeObserver observer)
{
    const std::wstring journalPath = JournalPath(workDir);
    UniqueFile journal(CreateFileW(journalPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    if (!journal)
        return std::nullopt;
    const std::optional<std::vector<uint8_t>> bytes = ReadAll(journal.Get());
    std::optional<JournalRecord> record = bytes ? DecodeJournal(*bytes) : std::nullopt;
    if (!record || !StaysWithin(record->plan, suiteRoot, workDir)) {
        // Cut before its plan was complete, no change was made; or not ours to follow.
        journal.Reset();
        DeleteFileW(journalPath.c_str());
        return std::nullopt;
    }
    size_t done = record->done;
    if (done < record->plan.steps.size() && LooksDone(record->plan.steps[done]))
        ++done;
    return InstallTransaction(workDir, std::move(journal), std::move(record->plan), done, std::move(observer));
}

Recovery RecoverInstall(const std::wstring& suiteRoot, const std::wstring& workDir, ChangeObserver observer)
{
    std::optional<InstallTransaction> install =
        InstallTransaction::Resume(suiteRoot, workDir, std::move(observer));
    if (!install)
        return Recovery::None;
    if (install->IsCommitted())
        return install->Finish() ? Recovery::Finished : Recovery::Failed;
    return install->RollBack() ? Recovery::RolledBack : Recovery::Failed;
}

std::wstring JournalPath(const std::wstring& workDir)
{
    return JoinPath(workDir, L"install.journal");
}
