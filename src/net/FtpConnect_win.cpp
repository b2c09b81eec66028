#include "net/FtpConnect_win.h"

#include "net/ConnectionRules.h"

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

uint64_t FileSize(const WIN32_FIND_DATAW& data)
{
    return (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

} // namespace

FtpConnect::FtpConnect(const ServerAddress& address, DWORD reconnectWaitMs)
    : WinInetConnect(address, INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE), m_reconnectWaitMs(reconnectWaitMs)
{
}

bool FtpConnect::ChangeDir(const std::wstring& directory)
{
    if (directory == m_curDir)
        return true;
    CallResult result = SetRemoteDir(directory);
    for (int retry = 0; !result.ok && result.error != ERROR_FILE_NOT_FOUND && retry < FTP_ATTEMPTS; ++retry) {
        if (IsDirectoryReconnectError(result.error))
            WaitAndReconnect(UNSTOPPED);
        result = SetRemoteDir(directory);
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
    // Without a connection the first phase is skipped and a reconnect comes first.
    CallResult result{false, ERROR_INTERNET_DISCONNECTED};
    if (IsConnected()) {
        for (int attempt = 0; attempt < FTP_ATTEMPTS && !stop.IsRequested(); ++attempt) {
            result = FetchChecked(remoteName, localPath, maxBytes, stop);
            if (result.ok)
                return true;
            // The server says there is no such file, or sends too much: nothing to try again.
            m_tooLarge = result.error == ERROR_FILE_TOO_LARGE;
            m_missing = result.error == ERROR_FILE_NOT_FOUND;
            if (m_missing || m_tooLarge)
                return false;
        }
    }
    for (int attempt = 0; attempt < FTP_ATTEMPTS && !stop.IsRequested(); ++attempt) {
        if (IsDownloadReconnectError(result.error)) {
            result = WaitAndReconnect(stop);
            // The new connection stands in the login directory.
            if (result.ok && !SetRemoteDir(m_curDir).ok)
                return false;
        }
        if (!IsConnected())
            continue;
        result = FetchChecked(remoteName, localPath, maxBytes, stop);
        if (result.ok)
            return true;
        m_tooLarge = result.error == ERROR_FILE_TOO_LARGE;
        m_missing = result.error == ERROR_FILE_NOT_FOUND;
        if (m_missing || m_tooLarge)
            return false;
    }
    return false;
}

uint64_t FtpConnect::RemoteFileSize(const std::wstring& name) const
{
    return QueryRemoteSize(name).size;
}

CallResult FtpConnect::SetRemoteDir(const std::wstring& directory) const
{
    if (!IsConnected())
        return {false, ERROR_INTERNET_DISCONNECTED};
    if (!FtpSetCurrentDirectoryW(Connection(), directory.c_str()))
        return FailureOfLastCommand();
    return CallResult::Success();
}

CallResult FtpConnect::FetchChecked(const std::wstring& remoteName, const std::wstring& localPath, uint64_t maxBytes,
                                    const StopSignal& stop) const
{
    const std::wstring partial = PartialPath(localPath);
    const uint64_t offset = ResumeAt(FileSizeOf(partial));
    uint64_t copied = 0;
    {
        const UniqueInternetHandle remote(FtpOpenFileW(Connection(), remoteName.c_str(), GENERIC_READ,
                                                       INTERNET_FLAG_RELOAD | FTP_TRANSFER_TYPE_BINARY,
                                                       INTERNET_CONTEXT));
        if (!remote)
            return FailureOfLastCommand();
        const UniqueFile file = OpenForWritingAt(partial, offset);
        if (!file)
            return CallResult::LastError();
        const CallResult copy = CopyToFile(remote.Get(), file.Get(), stop, std::nullopt, maxBytes - offset, copied);
        if (!copy.ok) {
            // What arrived stays for the next attempt, unless the run is stopping or it is too much.
            if (stop.IsRequested() || copy.error == ERROR_FILE_TOO_LARGE)
                DeleteFileW(partial.c_str());
            return copy;
        }
    }
    // The platform reports a transfer that broke off before its first byte as an
    // empty file: only a remote file that is empty too makes it right.
    if (offset + copied == 0) {
        const RemoteSize remote = QueryRemoteSize(remoteName);
        if (remote.size != 0) {
            DeleteFileW(partial.c_str());
            return {false, remote.error};
        }
    }
    if (!CompletePartial(localPath))
        return CallResult::LastError();
    return CallResult::Success();
}

uint64_t FtpConnect::ResumeAt(uint64_t partialSize) const
{
    if (partialSize == 0)
        return 0;
    const std::wstring command = L"REST " + std::to_wstring(partialSize);
    return FtpCommandW(Connection(), FALSE, FTP_TRANSFER_TYPE_BINARY, command.c_str(), INTERNET_CONTEXT, nullptr)
               ? partialSize
               : 0;
}

CallResult FtpConnect::FailureOfLastCommand()
{
    const CallResult failed = CallResult::LastError();
    wchar_t response[1024] = {};
    DWORD responseError = 0;
    DWORD length = static_cast<DWORD>(std::size(response));
    if (failed.error == ERROR_INTERNET_EXTENDED_ERROR &&
        InternetGetLastResponseInfoW(&responseError, response, &length) && SaysNotFound(response))
        return {false, ERROR_FILE_NOT_FOUND};
    return failed;
}

FtpConnect::RemoteSize FtpConnect::QueryRemoteSize(const std::wstring& name) const
{
    WIN32_FIND_DATAW data{};
    const UniqueInternetHandle search(
        FtpFindFirstFileW(Connection(), name.c_str(), &data, INTERNET_FLAG_RELOAD, INTERNET_CONTEXT));
    if (!search)
        return {UNKNOWN_FILE_SIZE, GetLastError()};
    return {FileSize(data), ERROR_SUCCESS};
}

CallResult FtpConnect::WaitAndReconnect(const StopSignal& stop)
{
    if (stop.SleepUnlessStopped(m_reconnectWaitMs))
        return {false, ERROR_CANCELLED};
    CloseConnection();
    const CallResult session = OpenSession();
    if (!session.ok)
        return session;
    return OpenConnection();
}
