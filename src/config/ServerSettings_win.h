// The server settings files: upversion.ini beside the updater, custom.ini per user.
#pragma once
#include "run/UpdateContext.h"

// The online server: section "server" of upversion.ini, useDefault 1.
ServerConfig ReadUpversionServer();

// The server the user specified, or the default record when custom.ini names none.
ServerConfig ReadCustomServer();

// Stores a specified server, or forgets it when `config` is the online server.
void WriteCustomServer(const ServerConfig& config);
