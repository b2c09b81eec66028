/*
 * Builds the ordered steps of an install from the new files and what the file system holds now,
 * without changing anything. A Planner made for one PlanInstall call appends to one plan in phase
 * order: disable the start programs, back up the replaced files, make the folders and move the new
 * files in, commit the version files, then clean up and enable. It records where each phase
 * begins. m_disabled and m_made carry what earlier steps will have done, so later steps look where
 * the plan will have put things.
 */
#include "engine/InstallPlan.h"

#include "config/InstallLayout.h"
#include "engine/SuiteProcesses.h"
#include "framework/Text.h"

#include <set>

namespace {

class Planner {
public:
    // Holds references to the inputs and the file view, so it must not outlive them; PlanInstall
    // builds and uses it in one expression.
    Planner(const InstallInputs& inputs, const InstalledFiles& files)
        : m_in(inputs), m_files(files), m_startPrograms(StartProgramsIn(inputs.moduleDir))
    {
    }

    InstallPlan Make();

private:
    void Move(const std::wstring& from, const std::wstring& to)
    {
        // targetFree is set only when neither the file system nor an earlier MakeDir of the plan
        // has anything at to.
        m_plan.steps.push_back({StepKind::Move, from, to, !m_files.Find(to) && !Planned(to), ""});
    }
    bool Planned(const std::wstring& path) const { return m_made.count(ToLower(path)) != 0; }
    // The start program whose enabled path `path` is, if any.
    const StartProgram* StartProgramAt(const std::wstring& path) const;
    void DisableStartPrograms();
    void BackUp(const std::wstring& listPath);
    void MakeFolders(const std::wstring& folder);
    void Install(const NewFile& file);
    void CommitVersionFiles();
    void Finish();

    const InstallInputs& m_in;
    const InstalledFiles& m_files;
    const SuiteStartPrograms m_startPrograms;
    std::vector<NewFile> m_newFiles;
    std::set<std::wstring> m_disabled; // lower-cased enabled paths of the start programs disabled by the plan
    std::set<std::wstring> m_made;     // lower-cased folders the plan makes
    std::vector<std::wstring> m_backups;
    InstallPlan m_plan;
};

const StartProgram* Planner::StartProgramAt(const std::wstring& path) const
{
    for (const StartProgram* program : {&m_startPrograms.mainLauncher, &m_startPrograms.quickStarter}) {
        if (ToLower(program->enabledPath) == ToLower(path))
            return program;
    }
    return nullptr;
}

void Planner::DisableStartPrograms()
{
    for (const StartProgram* program : {&m_startPrograms.mainLauncher, &m_startPrograms.quickStarter}) {
        // Only a start program found under its enabled name gets a Move, and it is noted so that
        // BackUp looks for it under its disabled name.
        if (const std::optional<std::wstring> enabled = m_files.Find(program->enabledPath)) {
            Move(*enabled, program->disabledPath);
            m_disabled.insert(ToLower(program->enabledPath));
        }
    }
}

void Planner::BackUp(const std::wstring& listPath)
{
    const std::wstring installed = JoinPath(m_in.suiteRoot, listPath);
    std::optional<std::wstring> current = m_files.Find(installed);
    // A start program is backed up from its disabled name. When the plan disables it, m_files
    // still shows it at the enabled name, so the disabled path is used directly.
    if (const StartProgram* program = StartProgramAt(installed)) {
        // Disabled by the plan, or before it: either way it is under its disabled name now.
        current = m_disabled.count(ToLower(installed)) ? std::optional<std::wstring>(program->disabledPath)
                                                       : m_files.Find(program->disabledPath);
    }
    // When nothing is installed at that path, there is no backup step and nothing for Finish to
    // delete.
    if (!current)
        return;
    const std::wstring backup = JoinPath(BackupDir(m_in.workDir), listPath);
    m_plan.steps.push_back({StepKind::Move, *current, backup, false, ""});
    m_backups.push_back(backup);
}

void Planner::MakeFolders(const std::wstring& folder)
{
    // Folders that exist and folders already planned both count as present, so a folder shared by
    // several new files gets one MakeDir.
    const std::vector<std::wstring> chain = MissingDirectoryChain(
        folder, [this](const std::wstring& path) { return Planned(path) || m_files.Find(path).has_value(); });
    for (auto missing = chain.rbegin(); missing != chain.rend(); ++missing) {
        if (!Planned(*missing) && !m_files.Find(*missing)) {
            m_plan.steps.push_back({StepKind::MakeDir, *missing, L"", false, ""});
            m_made.insert(ToLower(*missing));
        }
    }
}

void Planner::Install(const NewFile& file)
{
    const std::wstring installed = JoinPath(m_in.suiteRoot, file.path);
    const StartProgram* program = StartProgramAt(installed);
    // A start program goes in under its disabled name and stays disabled until the Enable steps of
    // Finish.
    const std::wstring target = program ? program->disabledPath : installed;
    MakeFolders(ParentPath(target));
    // Whatever stood there has been moved into the backups.
    m_plan.steps.push_back({StepKind::Move, JoinPath(m_in.downloadDir, file.path), target, true, file.digest});
}

void Planner::CommitVersionFiles()
{
    // Installed version files are moved aside into SavedVersionDir first, then each fetched one
    // moves from workDir into moduleDir; the last of these moves is commitEnd's boundary.
    for (const std::wstring& name : m_in.versionFiles) {
        if (const std::optional<std::wstring> installed = m_files.Find(JoinPath(m_in.moduleDir, name)))
            m_plan.steps.push_back(
                {StepKind::Move, *installed, JoinPath(SavedVersionDir(m_in.workDir), name), false, ""});
    }
    for (const std::wstring& name : m_in.versionFiles)
        m_plan.steps.push_back({StepKind::Move, JoinPath(m_in.workDir, name), JoinPath(m_in.moduleDir, name), true, ""});
}

void Planner::Finish()
{
    for (const std::wstring& backup : m_backups)
        m_plan.steps.push_back({StepKind::Delete, backup, L"", false, ""});
    for (const std::wstring& name : m_in.versionFiles)
        m_plan.steps.push_back({StepKind::Delete, JoinPath(SavedVersionDir(m_in.workDir), name), L"", false, ""});
    // Both start programs get an Enable, whether or not the plan disabled them.
    for (const StartProgram* program : {&m_startPrograms.mainLauncher, &m_startPrograms.quickStarter})
        m_plan.steps.push_back({StepKind::Enable, program->disabledPath, program->enabledPath, false, ""});
}

InstallPlan Planner::Make()
{
    std::set<std::wstring> seen;
    // Keeps the first of several list paths that differ only in case; for example, A\x.dll and
    // a\X.DLL are installed once.
    for (const NewFile& file : m_in.newFiles) {
        if (seen.insert(ToLower(file.path)).second)
            m_newFiles.push_back(file);
    }
    DisableStartPrograms();
    // Each phase bound is the step count when that phase starts. For example, one disabled start
    // program and two backed-up files give backupBegin 1 and installBegin 3.
    m_plan.backupBegin = m_plan.steps.size();
    for (const NewFile& file : m_newFiles)
        BackUp(file.path);
    m_plan.installBegin = m_plan.steps.size();
    for (const NewFile& file : m_newFiles)
        Install(file);
    m_plan.commitBegin = m_plan.steps.size();
    CommitVersionFiles();
    m_plan.commitEnd = m_plan.steps.size();
    Finish();
    return m_plan;
}

} // namespace

std::wstring BackupDir(const std::wstring& workDir)
{
    return JoinPath(workDir, L"old");
}

std::wstring SavedVersionDir(const std::wstring& workDir)
{
    return JoinPath(workDir, L"old-version");
}

InstallPlan PlanInstall(const InstallInputs& inputs, const InstalledFiles& files)
{
    return Planner(inputs, files).Make();
}

size_t PhaseEnd(const InstallPlan& plan, InstallPhase phase)
{
    // Each phase ends where the next begins; Commit ends at commitEnd, so the cleanup steps after
    // it belong to no phase.
    switch (phase) {
    case InstallPhase::Disable:
        return plan.backupBegin;
    case InstallPhase::BackUp:
        return plan.installBegin;
    case InstallPhase::Install:
        return plan.commitBegin;
    case InstallPhase::Commit:
        break;
    }
    return plan.commitEnd;
}
