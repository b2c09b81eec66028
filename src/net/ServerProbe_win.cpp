#include "net/ServerProbe_win.h"

#include "net/InternetHandle_win.h"
#include "net/FtpControl_win.h"
#include "net/WinInetConnect_win.h"

namespace {

// An FTP login and a change into the URL's directory.
ProbeResult ProbeFtpServer(const ServerUrl& target, const std::wstring& user, const std::wstring& password)
{
    const WinsockUse winsock;
    FtpControl control;
    if (!winsock.IsReady() || !control.Open({target.server, user, password, target.port}).ok)
        return ProbeResult::CannotConnect;
    return control.ChangeDir(target.object).ok ? ProbeResult::Reached : ProbeResult::CannotEnterDirectory;
}

} // namespace

ProbeResult ProbeServer(const ServerUrl& target, const std::wstring& user, const std::wstring& password)
{
    if (target.serviceType != INET_SERVICE_HTTP)
        return ProbeFtpServer(target, user, password);
    const UniqueInternetHandle session(InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session)
        return ProbeResult::CannotConnect;
    const UniqueInternetHandle connection(InternetConnectW(session.Get(), target.server.c_str(), target.port,
                                                           user.c_str(), password.c_str(), INTERNET_SERVICE_HTTP, 0,
                                                           INTERNET_CONTEXT));
    return connection ? ProbeResult::Reached : ProbeResult::CannotConnect;
}
