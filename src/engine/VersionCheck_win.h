// The version checks on the installed and a published upversion.ini.
#pragma once
#include "engine/UpdateRun.h"
#include "run/UpdateContext.h"

// `directory` holds the published copy; empty means the working directory.
bool UpdaterVersionIsNewer(const UpdateContext& context, const std::wstring& directory);
bool SuiteVersionDiffers(const UpdateContext& context, const std::wstring& directory);

// The installed suite's and updater's versions.
InstalledVersions InstalledVersionsOf(const UpdateContext& context);
