// One try of a server before a run uses it.
#pragma once
#include "net/ConnectionRules.h"

#include <string>

enum class ProbeResult { Reached, CannotConnect, CannotEnterDirectory };

// On a session of its own, with the platform's default time-outs: an FTP server
// is logged in to (passive mode) and its directory `target.object` entered; for
// HTTP only the connection object is made, so nothing is sent.
ProbeResult ProbeServer(const ServerUrl& target, const std::wstring& user, const std::wstring& password);
