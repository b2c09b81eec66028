/*
 * Checks the server fields the user enters and rewrites accepted ones. CheckServerEntries trims
 * and validates them through the URL parser it is given and returns the parsed target;
 * NormaliseServerEntries then splits that target back into protocol, bare host, directory and
 * port.
 */
#include "config/ServerEntries.h"

#include "config/SettingsMessages.h"

#include "framework/Text.h"

namespace {

bool IsServerRoot(const std::optional<ServerUrl>& url)
{
    // The host must parse as a server service with a server name and nothing past the root "/".
    return url && IsServerService(url->serviceType) &&
           !url->server.empty() && url->object == L"/";
}

} // namespace

std::wstring DirectoryUrl(const std::wstring& host, const std::wstring& directory)
{
    std::wstring url = host;
    // E.g. host "x/" with directory "d" gives "x/d", and host "x" with "/d" gives "x/d".
    if (!url.empty() && url.back() == L'/')
        url.pop_back();
    if (!StartsWith(directory, L"/"))
        url += L'/';
    return url + directory;
}

EntryCheck CheckServerEntries(ServerConfig& config, const UrlParser& parseUrl)
{
    config.host = Trim(config.host);
    if (config.host.empty())
        return {IDS_HOST_EMPTY, {}};
    if (!IsServerRoot(parseUrl(config.host)))
        return {IDS_HOST_INVALID, {}};
    config.user = Trim(config.user);
    config.password = Trim(config.password);
    if (config.user.empty() && !config.password.empty())
        return {IDS_PASSWORD_WITHOUT_USER, {}};
    config.directory = Trim(config.directory);
    std::optional<ServerUrl> target = parseUrl(DirectoryUrl(config.host, config.directory));
    if (!target)
        return {IDS_DIRECTORY_INVALID, {}};
    // A port entry that ParsePort rejects stops the check after the directory passed.
    if (!ParsePort(config.port, target->port))
        return {IDS_PORT_INVALID, {}};
    return {0, *target};
}

void NormaliseServerEntries(ServerConfig& config, const ServerUrl& target)
{
    config.protocol = SchemePrefix(target.serviceType);
    config.host = target.server;
    config.directory = target.object;
    // ParsePort never writes 0: a port that stays 0 means the entry names none.
    uint16_t entered = 0;
    ParsePort(config.port, entered);
    // E.g. a host URL that names port 2121 with an empty port entry stores "2121"; a service's
    // default port is never written.
    if (entered == 0 && target.port != DefaultPort(target.serviceType))
        config.port = std::to_wstring(target.port);
}
