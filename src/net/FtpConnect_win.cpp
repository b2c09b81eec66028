#include "net/FtpConnect_win.h"

#include "run/RetryRules.h"
#include "net/ConnectionRules.h"

namespace {

// The text in `codePage`; none when a character has no exact form there.
std::optional<std::string> InCodePage(UINT codePage, const std::wstring& text)
{
    if (text.empty())
        return std::string();
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL substituted = FALSE;
    BOOL* check = codePage == CP_UTF8 ? nullptr : &substituted;
    const int size = WideCharToMultiByte(codePage, flags, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, check);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size <= 0 || WideCharToMultiByte(codePage, flags, text.c_str(), static_cast<int>(text.size()), bytes.data(),
                                         size, nullptr, check) != size || substituted)
        return std::nullopt;
    return bytes;
}

bool IsAscii(const std::wstring& text)
{
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; });
}

// Failures after which the control connection is still good: the data
// connection broke off, or the server would not send this file now.
bool KeepsConnection(CURLcode code)
{
    return code == CURLE_PARTIAL_FILE || code == CURLE_FTP_COULDNT_RETR_FILE ||
           code == CURLE_FTP_COULDNT_USE_REST || code == CURLE_BAD_DOWNLOAD_RESUME;
}

} // namespace

FtpConnect::FtpConnect(const ServerAddress& address, DWORD reconnectWaitMs)
    : CurlConnect(address, FTP_PARALLEL_TRANSFERS), m_reconnectWaitMs(reconnectWaitMs)
{
    if (!HasSession())
        return;
    const StopSignal unstopped;
    std::string replies;
    m_loggingIn = true;
    SetConnected(RunRequest(L"", unstopped, true, &replies) == TransferOutcome::Fetched);
    m_loggingIn = false;
    m_utf8 = AnnouncesUtf8(replies);
}

bool FtpConnect::ChangeDir(const std::wstring& directory)
{
    if (directory == m_curDir)
        return true;
    // Directory changes are not given the run's stop request: their reconnect waits run out.
    const StopSignal unstopped;
    if (RunRequest(directory + L"/", unstopped, false) != TransferOutcome::Fetched)
        return false;
    m_curDir = directory;
    return true;
}

std::optional<std::string> FtpConnect::Encode(const std::wstring& text) const
{
    if (!IsSafeFtpArgument(text))
        return std::nullopt;
    return InCodePage(m_utf8 ? CP_UTF8 : CP_ACP, text);
}

std::optional<std::string> FtpConnect::UrlOf(const std::wstring& remotePath) const
{
    const std::optional<std::string> path = Encode(remotePath);
    if (!path)
        return std::nullopt;
    return "ftp://" + InCodePage(CP_UTF8, Address().server).value_or("") + ":" + std::to_string(Address().port) +
           FtpUrlPath(*path);
}

void FtpConnect::SetProtocolOptions(Transfer& transfer)
{
    CURL* easy = transfer.easy.Get();
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    // FTP goes direct, whatever the environment's proxy variables say.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // The user name and password as the server reads them before any agreement on names.
    if (!Address().user.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, InCodePage(CP_ACP, Address().user).value_or("").c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, InCodePage(CP_ACP, Address().password).value_or("").c_str());
    }
    // A file is asked for by its whole path, without a CWD, a round trip saved
    // wherever files lie in many folders; a directory is entered with one CWD.
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(transfer.HasBody() ? CURLFTPMETHOD_NOCWD
                                                                                         : CURLFTPMETHOD_SINGLECWD));
    // The data connection goes to the server the control connection reached, whatever a passive reply names.
    curl_easy_setopt(easy, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, FTP_REPLY_TIMEOUT_S);
    curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(transfer.resumeFrom));
    // A file of known size is asked for without its SIZE, a round trip saved;
    // a continued one needs it, and what arrives is counted either way.
    if (transfer.exactSize && transfer.resumeFrom == 0)
        curl_easy_setopt(easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    // Commands before the request, each allowed to fail ("*"): the server's features at the
    // login; UTF-8 names on every connection that asks for a name outside ASCII.
    const char* command = m_loggingIn                               ? "*FEAT"
                          : m_utf8 && !IsAscii(transfer.remotePath) ? "*OPTS UTF8 ON"
                                                                    : nullptr;
    if (command) {
        transfer.commands.Reset(curl_slist_append(nullptr, command));
        curl_easy_setopt(easy, CURLOPT_QUOTE, transfer.commands.Get());
    }
}

AttemptVerdict FtpConnect::Judge(Transfer& transfer, CURLcode code)
{
    // No such file, or no such directory for it.
    if (code == CURLE_REMOTE_FILE_NOT_FOUND || code == CURLE_REMOTE_ACCESS_DENIED)
        return {AttemptVerdict::Final, TransferOutcome::Missing};
    // The server cannot continue the part, or it is not a part of the file the server has.
    if (code == CURLE_FTP_COULDNT_USE_REST || code == CURLE_BAD_DOWNLOAD_RESUME)
        DeleteFileW(PartialPath(transfer.localPath).c_str());
    // On a good connection, again soon; after a broken one, on a new connection after the reconnect wait.
    if (!transfer.broke && KeepsConnection(code) && transfer.quickRetries + 1 < FTP_ATTEMPTS) {
        ++transfer.quickRetries;
        return {AttemptVerdict::Again, TransferOutcome::Failed, RetryWaitMs(transfer.quickRetries, Random())};
    }
    if (transfer.waitedRetries < FTP_ATTEMPTS) {
        ++transfer.waitedRetries;
        return {AttemptVerdict::Again, TransferOutcome::Failed, m_reconnectWaitMs};
    }
    return {};
}
