// An install carried out step by step from its plan, with its journal on disk:
// cut at any moment, the next start rolls it back, or finishes it once the new
// version files are in place.
#pragma once
#include "engine/InstallJournal.h"
#include "engine/InstallPlan.h"
#include "framework/UniqueHandle_win.h"

#include <functional>
#include <optional>
#include <string>

// Called after every change an install or a recovery makes to the file system.
// Only tests pass one (to end the process there); the programs pass none.
using ChangeObserver = std::function<void()>;

class InstallTransaction {
public:
    // Writes the plan to the journal in the working folder `workDir` and flushes
    // it; none when it cannot be written, and then nothing has changed.
    static std::optional<InstallTransaction> Begin(const std::wstring& workDir, InstallPlan plan,
                                                   ChangeObserver observer = {});

    // Runs the steps up to `end`, recording each; false when one fails.
    bool RunTo(size_t end);
    // Undoes every step done, in reverse, recording each, then enables the
    // start programs and ends the journal. A step that cannot be undone stops
    // the rollback there, the suite left disabled, for the next start to go
    // on with. False then, or when a start program could not be enabled.
    bool RollBack();
    // Runs the steps after the commit and ends the journal; false when a start
    // program could not be enabled.
    bool Finish();

    const InstallPlan& Plan() const { return m_plan; }
    size_t Done() const { return m_done; }
    // Whether the new version files are in place, and no rollback has begun.
    bool IsCommitted() const;

    // The unfinished install that the journal in `workDir` describes, for the
    // suite in `suiteRoot`; none when there is none (a journal that names other
    // places is not followed).
    static std::optional<InstallTransaction> Resume(const std::wstring& suiteRoot, const std::wstring& workDir,
                                                    ChangeObserver observer = {});

private:
    InstallTransaction(std::wstring workDir, UniqueFile journal, JournalRecord record, ChangeObserver observer);
    // Where a rollback begins: after the step that was under way, if it completed.
    size_t FirstStepToUndo();
    bool Record(const std::vector<uint8_t>& record);
    void Changed() const;
    void EndJournal();

    std::wstring m_workDir;
    UniqueFile m_journal;
    InstallPlan m_plan;
    size_t m_done;
    std::optional<size_t> m_undoneFrom;
    ChangeObserver m_observer;
};

// What the start of the updater did about an install that was cut.
enum class Recovery { None, RolledBack, Finished, Failed };

// Rolls back or finishes the install that the journal in `workDir` describes.
Recovery RecoverInstall(const std::wstring& suiteRoot, const std::wstring& workDir, ChangeObserver observer = {});

// The journal of the installation's install, in its working folder.
std::wstring JournalPath(const std::wstring& workDir);
