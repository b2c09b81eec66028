/*
 * Tries a server once: for HTTP and HTTPS only libcurl's readiness counts, and for FTP a login and
 * then the target directory.
 */
#include "net/ServerProbe_win.h"

#include "net/CurlHandles_win.h"
#include "net/FtpConnect_win.h"

ProbeResult ProbeServer(const ServerUrl& target, const std::wstring& user, const std::wstring& password)
{
    if (target.serviceType == INET_SERVICE_HTTP || target.serviceType == INET_SERVICE_HTTPS)
        return CurlIsReady() ? ProbeResult::Reached : ProbeResult::CannotConnect;
    FtpConnect connection({target.server, user, password, target.port});
    if (!connection.IsConnected())
        return ProbeResult::CannotConnect;
    // A directory refused after a good login gets its own result.
    return connection.ChangeDir(target.object) ? ProbeResult::Reached : ProbeResult::CannotEnterDirectory;
}
