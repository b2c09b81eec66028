#include "net/ServerProbe_win.h"

#include "net/InternetHandle_win.h"
#include "net/WinInetConnect_win.h"

ProbeResult ProbeServer(const ServerUrl& target, const std::wstring& user, const std::wstring& password)
{
    const bool http = target.serviceType == INET_SERVICE_HTTP;
    const UniqueInternetHandle session(InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session)
        return ProbeResult::CannotConnect;
    const UniqueInternetHandle connection(InternetConnectW(
        session.Get(), target.server.c_str(), target.port, user.c_str(), password.c_str(),
        http ? INTERNET_SERVICE_HTTP : INTERNET_SERVICE_FTP, http ? 0 : INTERNET_FLAG_PASSIVE, INTERNET_CONTEXT));
    if (!connection)
        return ProbeResult::CannotConnect;
    if (!http && !FtpSetCurrentDirectoryW(connection.Get(), target.object.c_str()))
        return ProbeResult::CannotEnterDirectory;
    return ProbeResult::Reached;
}
