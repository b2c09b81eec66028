/*
 * Reads and writes section "server" of two INI files through one key table: upversion.ini beside
 * the executable holds the online server, and custom.ini in the per-user data directory holds the
 * user's own server.
 */
#include "config/ServerSettings_win.h"

#include "config/InstallLayout.h"
#include "config/InstallLayout_win.h"
#include "framework/Ini_win.h"

#include <utility>

namespace {

const wchar_t SERVER_SECTION[] = L"server";

// The keys of section "server", in the order they are written.
const std::pair<const wchar_t*, std::wstring ServerConfig::*> SERVER_KEYS[] = {
    {L"protocol", &ServerConfig::protocol}, {L"host", &ServerConfig::host},
    {L"port", &ServerConfig::port},         {L"user", &ServerConfig::user},
    {L"password", &ServerConfig::password}, {L"directory", &ServerConfig::directory},
};

ServerConfig ReadServerSection(const std::wstring& file, int32_t useDefault)
{
    ServerConfig config;
    config.useDefault = useDefault;
    // Each key fills its field through the member pointer, so the table alone decides which keys
    // are read and written.
    for (const auto& [key, field] : SERVER_KEYS)
        config.*field = ReadIniValue(file, SERVER_SECTION, key).text;
    return config;
}

std::wstring CustomIniPath()
{
    return UserDataFilePath(L"custom.ini");
}

} // namespace

ServerConfig ReadUpversionServer()
{
    return ReadServerSection(JoinPath(GetModuleDir(), L"upversion.ini"), 1);
}

ServerConfig ReadCustomServer()
{
    // When the section has no keys, the default record comes back instead of a record of empty
    // fields.
    if (!IniSectionHasKeys(CustomIniPath(), SERVER_SECTION))
        return ServerConfig();
    return ReadServerSection(CustomIniPath(), 0);
}

void WriteCustomServer(const ServerConfig& config)
{
    if (config.useDefault != 0) {
        // Choosing the online server deletes the section, so ReadCustomServer then returns the
        // default record.
        DeleteIniSection(CustomIniPath(), SERVER_SECTION);
        return;
    }
    // Stored as typed: a directory may hold any character.
    MakeUnicodeProfile(CustomIniPath());
    // Keys are written in the table's order.
    for (const auto& [key, field] : SERVER_KEYS)
        WriteIniValue(CustomIniPath(), SERVER_SECTION, key, config.*field);
}
