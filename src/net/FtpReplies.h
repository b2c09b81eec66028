// Rules of the FTP control connection that need no network: reading the
// server's replies, which are hostile until checked, and the facts they carry.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A reply that is still incomplete after this many bytes is refused.
constexpr size_t MAX_FTP_REPLY_BYTES = 64 * 1024;

// Reply codes the client acts on.
constexpr int FTP_SERVICE_CLOSING = 421;
constexpr int FTP_NOT_FOUND = 550;

struct FtpReply {
    int code = 0;      // 100 to 599
    std::string text;  // every line of the reply, each ending in "\n"

    bool IsPreliminary() const { return code < 200; }
    bool IsPositive() const { return code >= 200 && code < 400; }
};

enum class ReplyScan {
    Complete,   // `reply` and `consumed` are set
    NeedMore,   // the reply goes on beyond what has arrived
    Malformed,  // not an FTP reply, or longer than MAX_FTP_REPLY_BYTES
};

// Reads the first reply in `received`: one line "ddd text", or the lines from
// "ddd-text" to the next line that begins with the same "ddd ". Lines end in
// "\r\n" or "\n".
ReplyScan ScanReply(std::string_view received, FtpReply& reply, size_t& consumed);

// The data port of a passive-mode reply: 227 "(h1,h2,h3,h4,p1,p2)" or 229
// "(|||port|)". The address part of a 227 reply is not read: the data
// connection goes to the server the control connection reached.
std::optional<uint16_t> PassivePort(const FtpReply& reply);

// Whether a FEAT reply lists UTF8 among the server's features.
bool AnnouncesUtf8(const FtpReply& feat);

// The size of a 213 reply to SIZE.
std::optional<uint64_t> ReplySize(const FtpReply& reply);

// Whether `argument` can follow a command on its line: no CR, LF or NUL,
// which would end the command or start another.
bool IsSafeFtpArgument(std::string_view argument);
