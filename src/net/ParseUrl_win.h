// URLs as the platform reads them: canonicalised, then cracked.
#pragma once
#include "net/ConnectionRules.h"

#include <optional>
#include <string>

// The parts of `url`, escape sequences decoded; nothing when the platform cannot
// read it, when it is longer than INTERNET_MAX_URL_LENGTH or names a port that is
// not one.
std::optional<ServerUrl> ParseUrl(const std::wstring& url);
