#include "engine/InstallTransaction_win.h"

#include "config/InstallLayout_win.h"
#include "engine/Digest_win.h"
#include "engine/FileAccess_win.h"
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

// Whether the file behind `file` has `digest` ("sha256:..." or "md5:...").
bool HasDigest(HANDLE file, const std::string& digest)
{
    HelpReadHandle source(file);
    std::wstring found;
    uint64_t size = 0;
    const bool sha256 = digest.rfind("sha256:", 0) == 0;
    const DWORD error = sha256 ? ComputeSha256(source, found, size) : ComputeDigest(source, found);
    const std::string expected = digest.substr(digest.find(':') + 1);
    return error == ERROR_SUCCESS && found == std::wstring(expected.begin(), expected.end());
}

bool MoveReplacing(const InstallStep& step)
{
    return MoveFileExW(step.from.c_str(), step.to.c_str(), MOVEFILE_REPLACE_EXISTING | DURABLE_MOVE) != FALSE;
}

// Moves a new file in only while it is the file that was verified: its digest is
// taken once more through a handle that keeps anyone from writing it (and that a
// writer already there keeps from opening) until it is in place.
bool MoveVerified(const InstallStep& step)
{
    const UniqueFile held(CreateFileW(step.from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    return held && HasDigest(held.Get(), step.digest) && MoveReplacing(step);
}

bool Run(const InstallStep& step)
{
    switch (step.kind) {
    case StepKind::Move:
        if (!PathExists(ParentPath(step.to)) && !EnsureDirectory(ParentPath(step.to)))
            return false;
        return step.digest.empty() ? MoveReplacing(step) : MoveVerified(step);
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

// Takes back a step that was done, or whose undoing was cut: a file still at
// `to` goes back over whatever copy of it stands at `from`. False when it cannot.
bool Undo(const InstallStep& step)
{
    if (step.kind == StepKind::MakeDir) {
        RemoveDirectoryW(step.from.c_str()); // stays when something else is in it
        return true;
    }
    if (step.kind != StepKind::Move || !PathExists(step.to))
        return true;
    return MoveFileExW(step.to.c_str(), step.from.c_str(), MOVEFILE_REPLACE_EXISTING | DURABLE_MOVE) != FALSE;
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

InstallTransaction::InstallTransaction(std::wstring workDir, UniqueFile journal, JournalRecord record,
                                       ChangeObserver observer)
    : m_workDir(std::move(workDir)),
      m_journal(std::move(journal)),
      m_plan(std::move(record.plan)),
      m_done(record.done),
      m_undoneFrom(record.undoneFrom),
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
    return InstallTransaction(workDir, std::move(journal), JournalRecord{std::move(plan), 0, std::nullopt},
                              std::move(observer));
}

bool InstallTransaction::RunTo(size_t end)
{
    for (; m_done < end && m_done < m_plan.steps.size(); ++m_done) {
        if (!Run(m_plan.steps[m_done]))
            return false;
        Changed();
        if (!Record(EncodeJournalProgress(m_done + 1)))
            return false;
    }
    return true;
}

size_t InstallTransaction::FirstStepToUndo()
{
    const size_t begun = std::min(m_done, m_plan.commitEnd);
    if (begun == m_plan.commitEnd)
        return begun;
    const InstallStep& underWay = m_plan.steps[begun];
    if (LooksDone(underWay))
        return begun + 1;
    // Not done: all it may have left is a copy to another drive that broke off,
    // where nothing stood before.
    if (underWay.kind == StepKind::Move && underWay.targetFree && PathExists(underWay.to))
        DeleteFileW(underWay.to.c_str());
    return begun;
}

bool InstallTransaction::RollBack()
{
    if (!m_undoneFrom) {
        m_undoneFrom = FirstStepToUndo();
        Record(EncodeJournalRollback(*m_undoneFrom));
    }
    while (*m_undoneFrom > 0) {
        if (!Undo(m_plan.steps[*m_undoneFrom - 1]))
            return false;
        Changed();
        --*m_undoneFrom;
        Record(EncodeJournalRollback(*m_undoneFrom));
    }
    bool enabled = true;
    for (const InstallStep& step : m_plan.steps) {
        if (step.kind == StepKind::Enable)
            enabled = Run(step) && enabled;
    }
    Changed();
    RemoveEmptyFolders(BackupDir(m_workDir));
    EndJournal();
    return enabled;
}

bool InstallTransaction::IsCommitted() const
{
    // The last version file in place, though the cut came before its record.
    const bool lastDone = m_done + 1 == m_plan.commitEnd && LooksDone(m_plan.steps[m_done]);
    return !m_undoneFrom && (m_done >= m_plan.commitEnd || lastDone);
}

bool InstallTransaction::Finish()
{
    bool enabled = true;
    for (m_done = std::max(m_done, m_plan.commitEnd); m_done < m_plan.steps.size(); ++m_done) {
        enabled = Run(m_plan.steps[m_done]) && enabled;
        Changed();
    }
    RemoveEmptyFolders(BackupDir(m_workDir));
    EndJournal();
    return enabled;
}

bool InstallTransaction::Record(const std::vector<uint8_t>& record)
{
    return WriteDurably(m_journal.Get(), record);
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
    // The next record follows the last complete one.
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(record->completeBytes);
    if (!SetFilePointerEx(journal.Get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(journal.Get()))
        return std::nullopt;
    return InstallTransaction(workDir, std::move(journal), std::move(*record), std::move(observer));
}

Recovery RecoverInstall(const std::wstring& suiteRoot, const std::wstring& workDir, ChangeObserver observer)
{
    std::optional<InstallTransaction> install =
        InstallTransaction::Resume(suiteRoot, workDir, std::move(observer));
    // A journal that could not be read stays; one that was not ours is gone.
    if (!install)
        return PathExists(JournalPath(workDir)) ? Recovery::Failed : Recovery::None;
    if (install->IsCommitted())
        return install->Finish() ? Recovery::Finished : Recovery::Failed;
    return install->RollBack() ? Recovery::RolledBack : Recovery::Failed;
}

std::wstring JournalPath(const std::wstring& workDir)
{
    return JoinPath(workDir, L"install.journal");
}
