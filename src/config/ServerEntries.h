// The checks of a server that the user specifies in the settings dialog, and the
// form in which an accepted server is kept.
#pragma once
#include "run/UpdateContext.h"
#include "net/ConnectionRules.h"

#include <functional>
#include <optional>
#include <string>

// The platform's URL parser: nothing when it cannot parse the URL.
using UrlParser = std::function<std::optional<ServerUrl>(const std::wstring&)>;

struct EntryCheck {
    int messageId = 0; // the message of the first failed check; 0 when all passed
    ServerUrl target;  // the server to try: its directory as object, the port to use
};

// The URL of `directory` on the server of `host`, one "/" between them.
std::wstring DirectoryUrl(const std::wstring& host, const std::wstring& directory);

// Checks the entries in order: host, user and password, directory, port. Trims
// host, user, password and directory in `config` as it goes.
EntryCheck CheckServerEntries(ServerConfig& config, const UrlParser& parseUrl);

// Keeps accepted entries as the connection expects them: the scheme apart, the
// bare server name, the directory as a path from "/". A port that only the host
// URL named becomes the port entry, so that the run uses the server just tried.
void NormaliseServerEntries(ServerConfig& config, const ServerUrl& target);
