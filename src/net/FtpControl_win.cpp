/*
 * Speaks the FTP control connection directly over a socket. Open connects, reads the greeting,
 * logs in, settles how names are written and switches to binary, closing again on any failure.
 * Every command goes through Send and then ReadFinalReply, which takes complete replies out of
 * m_received and reads more bytes under one deadline. Any socket failure, malformed reply or 421
 * goes through Broken, which closes the socket, so IsOpen turns false and later commands fail with
 * ERROR_INTERNET_DISCONNECTED. Retrieve asks SIZE, opens a passive data connection, tries REST at
 * the length of the partial file, sends RETR and copies the data into that file, while m_utf8, set
 * by AgreeOnNames, decides how Encode writes every name.
 */
#include "net/FtpControl_win.h"

#include "framework/Text.h"

namespace {

constexpr int FTP_READY = 220;
constexpr int FTP_LOGGED_IN = 230;
constexpr int FTP_NEED_PASSWORD = 331;
constexpr int FTP_RESTART_ACCEPTED = 350;

const char* const ANONYMOUS_USER = "anonymous";
const char* const ANONYMOUS_PASSWORD = "anonymous@";

// `text` in the ANSI code page; none when a character has no exact counterpart there.
std::optional<std::string> ToAnsi(const std::wstring& text)
{
    // When the ANSI code page is UTF-8 itself, the text goes through ToUtf8, because the best-fit
    // flag and the approximation check below are meant for the other code pages.
    if (GetACP() == CP_UTF8)
        return ToUtf8(text);
    const int length = static_cast<int>(text.size());
    BOOL approximated = FALSE;
    // The first call only measures; WC_NO_BEST_FIT_CHARS stops a character without an exact
    // counterpart from turning into a look-alike, and `approximated` reports it instead.
    const int size =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), length, nullptr, 0, nullptr, &approximated);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), length, bytes.data(), size, nullptr,
                            &approximated);
    // A size of 0 for non-empty text means the conversion failed; empty text gives an empty
    // string, not none.
    if (approximated || (size == 0 && length > 0))
        return std::nullopt;
    return bytes;
}

} // namespace

CallResult FtpControl::Open(const ServerAddress& address)
{
    // Closing first makes a reopened connection start with no leftover bytes and with ANSI names.
    Close();
    CallResult result = ConnectTcp(address.server, address.port, m_socket, m_peer);
    if (result.ok)
        result = Login(address);
    if (result.ok) {
        AgreeOnNames();
        result = Expect("TYPE I");
    }
    // A failure after the socket opened, such as a refused login, still leaves the connection
    // closed.
    if (!result.ok)
        Close();
    return result;
}

void FtpControl::Close()
{
    // Drops the socket and any buffered reply bytes and returns to ANSI names, so the next Open
    // starts afresh.
    m_socket.Reset();
    m_received.clear();
    m_utf8 = false;
}

CallResult FtpControl::ChangeDir(const std::wstring& directory)
{
    const std::optional<std::string> path = Encode(directory);
    // A directory that cannot be encoded fails as ERROR_INVALID_NAME without anything being sent.
    if (!path)
        return CallResult::Failure(ERROR_INVALID_NAME);
    return Expect("CWD " + *path);
}

std::optional<uint64_t> FtpControl::FileSize(const std::wstring& name)
{
    const std::optional<std::string> encoded = Encode(name);
    if (!encoded)
        return std::nullopt;
    return SizeOf(*encoded);
}

CallResult FtpControl::Retrieve(const std::wstring& name, const std::wstring& partialPath, uint64_t maxBytes,
                                const StopSignal& stop)
{
    const std::optional<std::string> encoded = Encode(name);
    if (!encoded)
        return CallResult::Failure(ERROR_INVALID_NAME);
    // Checked after Encode, so a name that cannot be written fails as invalid even on a closed
    // connection.
    if (!IsOpen())
        return CallResult::Failure(ERROR_INTERNET_DISCONNECTED);
    // SIZE may give nothing; then the server's size is never compared and only maxBytes bounds the
    // copy.
    const std::optional<uint64_t> size = SizeOf(*encoded);
    // Too large is known before any data connection is opened; the part already there is handed to
    // SettlePart with that failure.
    if (size && *size > maxBytes)
        return SettlePart(partialPath, CallResult::Failure(ERROR_FILE_TOO_LARGE), stop);
    UniqueSocket data;
    // The passive reply must come before REST and RETR, so the data connection is opened first.
    CallResult result = OpenDataConnection(data);
    if (!result.ok)
        return result;
    // Example: size 1000 and a part of 400 bytes continue at 400; a part of 1000 bytes or more
    // starts again at 0.
    uint64_t offset = FileSizeOf(partialPath);
    // A part as long as the whole file, or longer than the file may be, is not a part of it.
    if (offset > maxBytes || (size && offset >= *size))
        offset = 0;
    // If the server refuses REST, the offset is 0 and ReceiveFile writes the part from its start.
    offset = RestartAt(offset);
    uint64_t copied = 0;
    result = SettlePart(partialPath,
                        ReceiveFile(std::move(data), *encoded, partialPath, offset, size, maxBytes, stop, copied), stop);
    if (!result.ok)
        return result;
    // Example: size 1000, offset 400, copied 500 gives 900, which fails as aborted but keeps the
    // 900 bytes; more than 1000 deletes the part, since it cannot be a prefix of the file.
    if (size && offset + copied != *size) {
        if (offset + copied > *size)
            DeleteFileW(partialPath.c_str());
        return CallResult::Failure(ERROR_INTERNET_CONNECTION_ABORTED);
    }
    return CallResult::Success();
}

CallResult FtpControl::Login(const ServerAddress& address)
{
    FtpReply reply;
    CallResult result = ReadFinalReply(reply);
    if (!result.ok)
        return result;
    if (reply.code != FTP_READY)
        return Refused(reply);
    // An anonymous login sends the given password when there is one, and ANONYMOUS_PASSWORD only
    // when the password is empty too.
    const bool anonymous = address.user.empty();
    const std::optional<std::string> user = anonymous ? ANONYMOUS_USER : Encode(address.user);
    const std::optional<std::string> password =
        anonymous && address.password.empty() ? ANONYMOUS_PASSWORD : Encode(address.password);
    if (!user || !password)
        return CallResult::Failure(ERROR_INTERNET_LOGIN_FAILURE);
    result = Command("USER " + *user, reply);
    // PASS is sent only when the server asks for it with 331; a 230 straight after USER logs in
    // without it.
    if (result.ok && reply.code == FTP_NEED_PASSWORD)
        result = Command("PASS " + *password, reply);
    if (!result.ok)
        return result;
    // Any other final code, such as 332 or 530, fails as a login failure.
    return reply.code == FTP_LOGGED_IN ? CallResult::Success() : CallResult::Failure(ERROR_INTERNET_LOGIN_FAILURE);
}

void FtpControl::AgreeOnNames()
{
    FtpReply reply;
    // A failed FEAT, a FEAT refused by the server, or one without UTF8 keeps ANSI names.
    if (!Command("FEAT", reply).ok || !AnnouncesUtf8(reply))
        return;
    // Some servers that announce UTF-8 use it without being asked, and refuse to be.
    Command("OPTS UTF8 ON", reply);
    m_utf8 = true;
}

CallResult FtpControl::Expect(const std::string& command)
{
    FtpReply reply;
    const CallResult result = Command(command, reply);
    if (!result.ok)
        return result;
    // Positive here means a final code from 200 to 399.
    return reply.IsPositive() ? CallResult::Success() : Refused(reply);
}

CallResult FtpControl::Command(const std::string& command, FtpReply& reply)
{
    const CallResult sent = Send(command);
    // A failed send has already closed the connection through Broken, so no reply is awaited.
    return sent.ok ? ReadFinalReply(reply) : sent;
}

CallResult FtpControl::Send(const std::string& command)
{
    if (!IsOpen())
        return CallResult::Failure(ERROR_INTERNET_DISCONNECTED);
    // The CRLF is added only here; Encode has rejected arguments with CR, LF or NUL, so an
    // argument cannot start a second command.
    const CallResult sent = SendAll(m_socket.Get(), command + "\r\n");
    return sent.ok ? sent : Broken(sent.error);
}

CallResult FtpControl::ReadFinalReply(FtpReply& reply)
{
    // One bound for all of them: preliminary replies without end hold nothing up.
    const TickDeadline deadline(GetTickCount(), FTP_REPLY_TIMEOUT_MS);
    CallResult result = ReadReply(reply, deadline);
    // Preliminary replies such as 150 are read and dropped until a code of 200 or more arrives.
    while (result.ok && reply.IsPreliminary())
        result = ReadReply(reply, deadline);
    return result;
}

CallResult FtpControl::ReadReply(FtpReply& reply, const TickDeadline& deadline)
{
    for (;;) {
        size_t consumed = 0;
        // ScanReply reads only the buffer; bytes past the reply stay in m_received for the next
        // one.
        const ReplyScan scan = ScanReply(m_received, reply, consumed);
        if (scan == ReplyScan::Malformed)
            return Broken(ERROR_INTERNET_CONNECTION_ABORTED);
        if (scan == ReplyScan::Complete) {
            m_received.erase(0, consumed);
            // A 421 is a complete reply, but it means the server is closing, so the connection is
            // closed and reported as reset.
            return reply.code == FTP_SERVICE_CLOSING ? Broken(ERROR_INTERNET_CONNECTION_RESET) : CallResult::Success();
        }
        // The deadline is checked before each wait; once it is spent, the read fails as a timeout
        // and closes the connection.
        const DWORD remaining = deadline.RemainingMs(GetTickCount());
        const CallResult waited = remaining > 0 ? WaitReadable(m_socket.Get(), remaining)
                                                : CallResult::Failure(ERROR_INTERNET_TIMEOUT);
        if (!waited.ok)
            return Broken(waited.error);
        char piece[4096];
        int received = 0;
        bool ended = false;
        const CallResult result = ReceiveSome(m_socket.Get(), piece, sizeof piece, received, ended);
        // The server ending the stream before a complete reply counts as a reset.
        if (!result.ok || ended)
            return Broken(result.ok ? ERROR_INTERNET_CONNECTION_RESET : result.error);
        m_received.append(piece, static_cast<size_t>(received));
    }
}

CallResult FtpControl::Refused(const FtpReply& reply)
{
    // Only 550 maps to ERROR_FILE_NOT_FOUND; every other refusal is ERROR_INTERNET_EXTENDED_ERROR.
    return CallResult::Failure(reply.code == FTP_NOT_FOUND ? ERROR_FILE_NOT_FOUND : ERROR_INTERNET_EXTENDED_ERROR);
}

CallResult FtpControl::Broken(DWORD error)
{
    Close();
    return CallResult::Failure(error);
}

std::optional<std::string> FtpControl::Encode(const std::wstring& text) const
{
    std::optional<std::string> bytes = m_utf8 ? ToUtf8(text) : ToAnsi(text);
    // A name that cannot be converted, or whose bytes hold CR, LF or NUL, gives none, so callers
    // send nothing for it.
    if (!bytes || !IsSafeFtpArgument(*bytes))
        return std::nullopt;
    return bytes;
}

std::optional<uint64_t> FtpControl::SizeOf(const std::string& encodedName)
{
    FtpReply reply;
    // A broken connection gives none here; a reply other than 213 gives none through ReplySize.
    if (!Command("SIZE " + encodedName, reply).ok)
        return std::nullopt;
    return ReplySize(reply);
}

CallResult FtpControl::OpenDataConnection(UniqueSocket& data)
{
    FtpReply reply;
    // EPSV is used for IPv6 peers, since a PASV reply can only carry an IPv4 address.
    const CallResult result = Command(m_peer.Family() == AF_INET6 ? "EPSV" : "PASV", reply);
    if (!result.ok)
        return result;
    // The data connection goes to the host the control connection reached, whatever the reply names.
    const std::optional<uint16_t> port = PassivePort(reply);
    if (!port)
        return reply.IsPositive() ? Broken(ERROR_INTERNET_CONNECTION_ABORTED) : Refused(reply);
    return ConnectTcp(m_peer.WithPort(*port), data);
}

uint64_t FtpControl::RestartAt(uint64_t offset)
{
    FtpReply reply;
    // An offset of 0 sends no REST; a failed command or any reply but 350 means the transfer
    // starts at 0.
    if (offset == 0 || !Command("REST " + std::to_string(offset), reply).ok || reply.code != FTP_RESTART_ACCEPTED)
        return 0;
    return offset;
}

CallResult FtpControl::ReceiveFile(UniqueSocket data, const std::string& encodedName, const std::wstring& partialPath,
                                   uint64_t offset, std::optional<uint64_t> size, uint64_t maxBytes,
                                   const StopSignal& stop, uint64_t& copied)
{
    // The part is opened at `offset` before RETR, so a file that cannot be opened fails without
    // starting a transfer.
    const UniqueFile file = OpenForWritingAt(partialPath, offset);
    if (!file)
        return CallResult::LastError();
    FtpReply reply;
    CallResult result = Send("RETR " + encodedName);
    if (result.ok)
        result = ReadReply(reply, TickDeadline(GetTickCount(), FTP_REPLY_TIMEOUT_MS));
    if (!result.ok)
        return result;
    // A final reply instead of a preliminary one means no data follows: a positive one closes as
    // aborted, a negative one maps through Refused.
    if (!reply.IsPreliminary())
        return reply.IsPositive() ? Broken(ERROR_INTERNET_CONNECTION_ABORTED) : Refused(reply);
    // The bytes still to come when the size is known; the copy limit is maxBytes less what the
    // part already holds.
    const std::optional<uint64_t> remaining = size ? std::optional<uint64_t>(*size - offset) : std::nullopt;
    result = CopyToFile(SocketPieces(data.Get()), file.Get(), stop, remaining, maxBytes - offset, copied);
    // The data socket is closed on this side before the server's closing reply is awaited.
    data.Reset();
    // A transfer given up leaves its reply to come: the connection goes with it.
    if (!result.ok)
        return Broken(result.error);
    result = ReadFinalReply(reply);
    if (!result.ok)
        return result;
    // A negative closing reply fails as aborted even when bytes arrived.
    return reply.IsPositive() ? CallResult::Success() : CallResult::Failure(ERROR_INTERNET_CONNECTION_ABORTED);
}
