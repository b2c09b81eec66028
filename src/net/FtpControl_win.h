// The control connection to an FTP server, spoken by the layer itself: passive
// mode, binary transfers, names in UTF-8 when the server announces it (in the
// ANSI code page otherwise), every reply read within a bound.
#pragma once
#include "framework/TickDeadline.h"
#include "net/FtpReplies.h"
#include "net/Socket_win.h"

#include <optional>
#include <string>

// The longest wait for a reply of the server.
constexpr DWORD FTP_REPLY_TIMEOUT_MS = 20000;

class FtpControl {
public:
    // Connects and logs in (an empty user name logs in as "anonymous"), then
    // agrees on names and binary transfers.
    CallResult Open(const ServerAddress& address);
    bool IsOpen() const { return m_socket.IsValid(); }
    void Close();

    CallResult ChangeDir(const std::wstring& directory);
    // The size the server gives for `name`; none when it gives none.
    std::optional<uint64_t> FileSize(const std::wstring& name);
    // Fetches `name` into `partialPath`, continuing the bytes already there
    // when the server can start from them. Fails with ERROR_FILE_NOT_FOUND
    // when the server says there is no such file, with ERROR_FILE_TOO_LARGE
    // beyond `maxBytes`, and as a broken connection when fewer or more bytes
    // arrive than the server said. What arrived stays for the next attempt
    // (see SettlePart).
    CallResult Retrieve(const std::wstring& name, const std::wstring& partialPath, uint64_t maxBytes,
                        const StopSignal& stop);

private:
    CallResult Login(const ServerAddress& address);
    void AgreeOnNames();
    // `command`, failing unless the server agrees.
    CallResult Expect(const std::string& command);
    // `command` and its reply; any preliminary replies are passed over.
    CallResult Command(const std::string& command, FtpReply& reply);
    CallResult Send(const std::string& command);
    // The next reply, which must be complete by `deadline`.
    CallResult ReadReply(FtpReply& reply, const TickDeadline& deadline);
    // The next reply that is not preliminary, all of them within FTP_REPLY_TIMEOUT_MS.
    CallResult ReadFinalReply(FtpReply& reply);
    // The failure a negative reply means.
    CallResult Refused(const FtpReply& reply);
    // Closes the connection and fails with `error`.
    CallResult Broken(DWORD error);
    // A path or name as the server reads it; none when it cannot be written so.
    std::optional<std::string> Encode(const std::wstring& text) const;
    std::optional<uint64_t> SizeOf(const std::string& encodedName);
    CallResult OpenDataConnection(UniqueSocket& data);
    // Where the server will send the file from: `offset` when it agrees, else 0.
    uint64_t RestartAt(uint64_t offset);
    CallResult ReceiveFile(UniqueSocket data, const std::string& encodedName, const std::wstring& partialPath,
                           uint64_t offset, std::optional<uint64_t> size, uint64_t maxBytes, const StopSignal& stop,
                           uint64_t& copied);

    UniqueSocket m_socket;
    SocketAddress m_peer;
    std::string m_received; // what arrived beyond the last reply
    bool m_utf8 = false;
};
