// One try of a server before a run uses it.
#pragma once
#include "net/ConnectionRules.h"

#include <string>

enum class ProbeResult { Reached, CannotConnect, CannotEnterDirectory };

// On a connection of its own: an FTP server is logged in to and its directory
// `target.object` entered; for HTTP only the connection object is made, so
// nothing is sent.
ProbeResult ProbeServer(const ServerUrl& target, const std::wstring& user, const std::wstring& password);
