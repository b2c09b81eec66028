// The install as a plan of file-system steps, made before the first change and
// kept in a journal, so that an install cut at any moment can be rolled back
// or finished from what the journal says was done.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

enum class StepKind {
    Move,    // `from` to `to`; undone by moving it back
    MakeDir, // the folder `from`; undone by removing it
    Delete,  // the file `from`; after the commit only
    Enable,  // a start program from its disabled name `from` to `to`, unless `to` exists
};

struct InstallStep {
    StepKind kind = StepKind::Move;
    std::wstring from;
    std::wstring to;
    // Move: nothing stood at `to` when the plan was made, so a copy found there
    // while `from` still exists is a copy that broke off.
    bool targetFree = false;
    // Move of a new file: its digest ("sha256:" or "md5:" and the hexadecimal
    // digits), checked once more right before the move, through a handle that
    // keeps anyone from writing the file until it is in place.
    std::string digest;

    bool operator==(const InstallStep& other) const
    {
        return kind == other.kind && from == other.from && to == other.to && targetFree == other.targetFree &&
               digest == other.digest;
    }
};

struct InstallPlan {
    std::vector<InstallStep> steps;
    // Steps before this index are undone when the install breaks off; the last
    // of them puts the new version files in place, the point of no return.
    // From it on the install is finished: backups removed, start programs enabled.
    size_t commitEnd = 0;

    // The phases, for the statuses: disabling, backing up, installing, committing.
    size_t backupBegin = 0;
    size_t installBegin = 0;
    size_t commitBegin = 0;
};

// What the plan needs to know of the file system.
class InstalledFiles {
public:
    virtual ~InstalledFiles() = default;
    // The path as the file system spells its last name, or none when nothing is there.
    virtual std::optional<std::wstring> Find(const std::wstring& path) const = 0;
};

// A downloaded file to install: its list path and its digest ("sha256:..." or "md5:...").
struct NewFile {
    std::wstring path;
    std::string digest;
};

struct InstallInputs {
    std::wstring suiteRoot;     // the installation root: list paths are relative to it
    std::wstring moduleDir;     // the updater's folder, with the start programs and the version files
    std::wstring workDir;       // the working folder
    std::wstring downloadDir;   // where the verified downloads lie, at their list paths
    std::vector<NewFile> newFiles; // the files to install, in list order
    // The version files, fetched into the working folder and committed together last.
    std::vector<std::wstring> versionFiles = {L"upversion.ini", L"code_list.txt"};
};

// The folder of the backups, and of the installed version files during the commit.
std::wstring BackupDir(const std::wstring& workDir);
std::wstring SavedVersionDir(const std::wstring& workDir);

// The steps of an install: disable the start programs, move every file to be
// replaced into the backup folder (from wherever it is, a disabled start
// program included), make the missing folders, move the new files in (a start
// program under its disabled name), then the version files; after the commit,
// delete the backups and enable the start programs. A file keeps the name the
// file system gives it, letter case included. List paths are compared without
// regard to case; a repeated one is installed once.
InstallPlan PlanInstall(const InstallInputs& inputs, const InstalledFiles& files);

// The phases of an install, each the steps up to its end.
enum class InstallPhase { Disable, BackUp, Install, Commit };
size_t PhaseEnd(const InstallPlan& plan, InstallPhase phase);
