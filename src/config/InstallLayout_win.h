// Where the updater, the installed suite and the updater's data directories are.
#pragma once
#include "run/UpdateContext.h"

#include <string>

// The running executable's directory without trailing backslash; empty when unknown.
std::wstring GetModuleDir();
// GetModuleDir(), or "corvane" when that is empty.
std::wstring ModuleDirOrDefault();
// The full path of the running executable; empty when unknown.
std::wstring GetExecutablePath();

std::wstring BootstrapIniPath();
// The data-directory suffix decided by bootstrap.ini beside the executable.
std::wstring ReadProfileSuffix();

// The machine-wide working directory; false (out unchanged) when the folder is unknown.
bool GetWorkDir(std::wstring& out);
// The working directory, the executable and its directory, as a run records them.
ProgramLocation CurrentProgramLocation();
// The per-user data directory; false (out unchanged) when the folder is unknown.
bool GetUserDataDir(std::wstring& out);
// `name` in the per-user data directory, or ".\name" when that is unknown.
std::wstring UserDataFilePath(const std::wstring& name);

// Makes `path` a directory, creating missing parents (at most 32 levels) and
// deleting plain files that stand in the way.
bool EnsureDirectory(const std::wstring& path);

// Lets only SYSTEM and the administrators write to `folder` and to what it
// holds (other users may read), with the administrators as its owner, whatever
// owner and rights it had. False when the system refuses, as it does a process
// without administrative rights.
bool RestrictToAdministrators(const std::wstring& folder);
