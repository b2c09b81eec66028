/*
 * Splits a confirmed server choice into the server for the run and the record that custom.ini
 * stores.
 */
#include "config/ServerSettings.h"

ServerConfig ApplyServerChoice(const ServerChoice& choice, ServerConfig& runConfig)
{
    if (choice.config.useDefault != 0)
        return ServerConfig();
    runConfig = choice.config;
    ServerConfig stored = choice.config;
    if (!choice.rememberPassword)
        stored.password.clear();
    return stored;
}
