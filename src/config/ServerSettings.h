// Which server a run uses, and what custom.ini keeps of the user's choice.
#pragma once
#include "run/UpdateContext.h"

// What the server settings dialog hands back when it is confirmed.
struct ServerChoice {
    ServerConfig config;        // useDefault 1: the online server
    bool rememberPassword = false;
};

// Applies a confirmed choice. The run keeps the online server (`runConfig` as read
// from upversion.ini) or takes the specified one, password included; the returned
// record is what custom.ini stores: the default record for the online server, or
// the specified one with its password only when it is to be remembered.
ServerConfig ApplyServerChoice(const ServerChoice& choice, ServerConfig& runConfig);
