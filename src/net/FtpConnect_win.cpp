#include "net/FtpConnect_win.h"

namespace {

// Directory changes are not given the run's stop request: their reconnect waits run out.
const StopSignal UNSTOPPED;

bool IsDirectoryReconnectError(DWORD error)
{
    return error == ERROR_INTERNET_TIMEOUT || error == ERROR_INTERNET_CONNECTION_RESET;
}

bool IsDownloadReconnectError(DWORD error)
{
    switch (error) {
    case ERROR_INTERNET_TIMEOUT:
    case ERROR_INTERNET_CONNECTION_RESET:
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_DISCONNECTED:
    case ERROR_INTERNET_EXTENDED_ERROR:
        return true;
    default:
        return false;
    }
}

} // namespace

FtpConnect::FtpConnect(const ServerAddress& address, DWORD reconnectWaitMs)
    : m_address(address), m_reconnectWaitMs(reconnectWaitMs)
{
    if (m_winsock.IsReady())
        m_control.Open(m_address);
}

bool FtpConnect::ChangeDir(const std::wstring& directory)
{
    if (directory == m_curDir)
        return true;
    CallResult result = m_control.ChangeDir(directory);
    for (int retry = 0; !result.ok && result.error != ERROR_FILE_NOT_FOUND && retry < FTP_ATTEMPTS; ++retry) {
        if (IsDirectoryReconnectError(result.error))
            WaitAndReconnect(UNSTOPPED);
        result = m_control.ChangeDir(directory);
    }
    if (result.ok)
        m_curDir = directory;
    return result.ok;
}

bool FtpConnect::Download(const std::wstring& remoteName, const std::wstring& localPath, uint64_t maxBytes,
                          const StopSignal& stop)
{
    m_tooLarge = false;
    m_missing = false;
    CallResult result = CallResult::Failure(ERROR_INTERNET_DISCONNECTED);
    // First on the connection there is, as long as there is one.
    for (int attempt = 0; attempt < FTP_ATTEMPTS && IsConnected() && !stop.IsRequested(); ++attempt) {
        result = Fetch(remoteName, localPath, maxBytes, stop);
        if (result.ok || IsFinal(result))
            return result.ok;
    }
    // Then on a new connection wherever the last one broke.
    for (int attempt = 0; attempt < FTP_ATTEMPTS && !stop.IsRequested(); ++attempt) {
        if (IsDownloadReconnectError(result.error)) {
            result = WaitAndReconnect(stop);
            // The new connection stands in the login directory.
            if (result.ok && !m_control.ChangeDir(m_curDir).ok)
                return false;
        }
        if (!IsConnected())
            continue;
        result = Fetch(remoteName, localPath, maxBytes, stop);
        if (result.ok || IsFinal(result))
            return result.ok;
    }
    return false;
}

uint64_t FtpConnect::RemoteFileSize(const std::wstring& name)
{
    return m_control.FileSize(name).value_or(UNKNOWN_FILE_SIZE);
}

CallResult FtpConnect::Fetch(const std::wstring& remoteName, const std::wstring& localPath, uint64_t maxBytes,
                             const StopSignal& stop)
{
    const CallResult result = m_control.Retrieve(remoteName, PartialPath(localPath), maxBytes, stop);
    if (!result.ok)
        return result;
    return CompletePartial(localPath) ? CallResult::Success() : CallResult::LastError();
}

bool FtpConnect::IsFinal(const CallResult& failed)
{
    m_tooLarge = failed.error == ERROR_FILE_TOO_LARGE;
    m_missing = failed.error == ERROR_FILE_NOT_FOUND;
    return m_missing || m_tooLarge;
}

CallResult FtpConnect::WaitAndReconnect(const StopSignal& stop)
{
    if (stop.SleepUnlessStopped(m_reconnectWaitMs))
        return CallResult::Failure(ERROR_CANCELLED);
    return m_control.Open(m_address);
}
