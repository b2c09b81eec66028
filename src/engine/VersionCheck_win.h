// The version checks on the installed and a published upversion.ini.
#pragma once
#include "run/UpdateContext.h"

// `directory` holds the published copy; empty means the working directory.
bool UpdaterVersionIsNewer(const UpdateContext& context, const std::wstring& directory);
bool SuiteVersionDiffers(const UpdateContext& context, const std::wstring& directory);

// Whether published versions `suiteVersion` and `updaterVersion` offer the
// installation something: a newer updater, or another suite version.
bool OffersUpdate(const UpdateContext& context, const std::wstring& suiteVersion, const std::wstring& updaterVersion);
