/*
 * Reads FTP reply text without any network. ScanReply takes the first complete reply off a byte
 * buffer, and PassivePort, AnnouncesUtf8 and ReplySize read facts out of a reply it built.
 * ReadNumber reads each number under a limit the caller gives, so no value overflows, and both
 * passive formats refuse port 0. IsSafeFtpArgument checks the other direction, the bytes a command
 * may carry.
 */
#include "net/FtpReplies.h"

#include <cctype>

namespace {

constexpr int FTP_PASSIVE = 227;
constexpr int FTP_EXTENDED_PASSIVE = 229;
constexpr int FTP_FILE_STATUS = 213;
constexpr int FTP_SYSTEM_STATUS = 211;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The code a reply line begins with: three digits, the first from 1 to 5.
std::optional<int> LineCode(std::string_view line)
{
    // Example: "227" gives 227; "099" and "22x" give none.
    if (line.size() < 3 || line[0] < '1' || line[0] > '5' || !IsDigit(line[1]) || !IsDigit(line[2]))
        return std::nullopt;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// The character after the code: '-' when more lines follow.
char LineMark(std::string_view line)
{
    // A line of just the three digits reads as ' ', like a single-line reply.
    return line.size() > 3 ? line[3] : ' ';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Reads the decimal number at `text[position]` on, at most `limit`; moves `position` past it.
std::optional<uint64_t> ReadNumber(std::string_view text, size_t& position, uint64_t limit)
{
    uint64_t value = 0;
    const size_t start = position;
    for (; position < text.size() && IsDigit(text[position]); ++position) {
        const unsigned digit = static_cast<unsigned>(text[position] - '0');
        // Checked before multiplying: value * 10 + digit stays within limit exactly when value <=
        // (limit - digit) / 10. Example with limit 255: value 25 and digit 6 give 249 / 10 = 24,
        // less than 25, so it is refused.
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    // No digit at `position` gives none and leaves `position` where it was.
    if (position == start)
        return std::nullopt;
    return value;
}

std::string_view FirstLine(const FtpReply& reply)
{
    // Without a newline, find gives npos and the whole text is the first line.
    return std::string_view(reply.text).substr(0, reply.text.find('\n'));
}

// "h1,h2,h3,h4,p1,p2", from the first digit after the code.
std::optional<uint16_t> PortOfPassive(std::string_view line)
{
    // The search starts after the code and its mark, so the digits of "227" are not taken for h1.
    size_t position = line.find_first_of("0123456789", 4);
    uint64_t numbers[6] = {};
    for (int index = 0; index < 6; ++index) {
        if (position == std::string_view::npos)
            return std::nullopt;
        const std::optional<uint64_t> number = ReadNumber(line, position, 255);
        // Each of the first five numbers must be followed directly by ','; anything may follow the
        // sixth.
        if (!number || (index < 5 && (position >= line.size() || line[position++] != ',')))
            return std::nullopt;
        numbers[index] = *number;
    }
    // Example: p1 4 and p2 1 give 4 * 256 + 1 = 1025; h1 to h4 are only checked, never used.
    const uint64_t port = numbers[4] * 256 + numbers[5];
    return port == 0 ? std::nullopt : std::optional<uint16_t>(static_cast<uint16_t>(port));
}

// "(|||port|)", any printable delimiter in place of "|".
std::optional<uint16_t> PortOfExtendedPassive(std::string_view line)
{
    size_t position = line.find('(');
    // Needs "(" and at least four more characters: three delimiters and a digit.
    if (position == std::string_view::npos || line.size() < position + 5)
        return std::nullopt;
    const char delimiter = line[position + 1];
    if (line[position + 2] != delimiter || line[position + 3] != delimiter)
        return std::nullopt;
    position += 4;
    const std::optional<uint64_t> port = ReadNumber(line, position, 65535);
    // The number must be followed by the delimiter and ')'; "(|||6446|)" gives 6446.
    if (!port || *port == 0 || line.substr(position, 2) != std::string{delimiter, ')'})
        return std::nullopt;
    return static_cast<uint16_t>(*port);
}

} // namespace

ReplyScan ScanReply(std::string_view received, FtpReply& reply, size_t& consumed)
{
    FtpReply scanned;
    bool multiLine = false;
    for (size_t start = 0;;) {
        const size_t end = received.find('\n', start);
        // With no newline yet, more is needed unless the buffer already holds MAX_FTP_REPLY_BYTES;
        // a newline at or beyond that limit always gives Malformed, since the buffer is then at
        // least that long.
        if (end == std::string_view::npos || end >= MAX_FTP_REPLY_BYTES)
            return received.size() >= MAX_FTP_REPLY_BYTES ? ReplyScan::Malformed : ReplyScan::NeedMore;
        std::string_view line = received.substr(start, end - start);
        // Strips any CRs before the LF, so "\r\n" and "\n" endings read alike.
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::optional<int> code = LineCode(line);
        const char mark = LineMark(line);
        const bool first = start == 0;
        // Only the first line must carry a code and ' ' or '-'; the lines inside a multi-line
        // reply may hold any text.
        if (first && (!code || (mark != ' ' && mark != '-')))
            return ReplyScan::Malformed;
        if (first) {
            scanned.code = *code;
            multiLine = mark == '-';
        }
        scanned.text.append(line).push_back('\n');
        start = end + 1;
        // A multi-line reply ends only at a later line with the same code and a space, as in
        // "211-Features" through "211 End".
        if (!multiLine || (!first && code == scanned.code && mark == ' ')) {
            reply = std::move(scanned);
            // `consumed` counts every byte up to and including the last newline, CRs too.
            consumed = start;
            return ReplyScan::Complete;
        }
    }
}

std::optional<uint16_t> PassivePort(const FtpReply& reply)
{
    if (reply.code == FTP_PASSIVE)
        return PortOfPassive(FirstLine(reply));
    if (reply.code == FTP_EXTENDED_PASSIVE)
        return PortOfExtendedPassive(FirstLine(reply));
    return std::nullopt;
}

bool AnnouncesUtf8(const FtpReply& feat)
{
    // A FEAT reply counts only with code 211.
    if (feat.code != FTP_SYSTEM_STATUS)
        return false;
    std::string_view lines(feat.text);
    for (size_t start = 0; start < lines.size();) {
        size_t end = lines.find('\n', start);
        if (end == std::string_view::npos)
            end = lines.size();
        // Each line is trimmed and upper-cased, and only a line that is exactly "UTF8" counts, so
        // "UTF8 ON" or the "211-" header line does not.
        std::string feature(Trimmed(lines.substr(start, end - start)));
        for (char& c : feature)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (feature == "UTF8")
            return true;
        start = end + 1;
    }
    return false;
}

std::optional<uint64_t> ReplySize(const FtpReply& reply)
{
    if (reply.code != FTP_FILE_STATUS)
        return std::nullopt;
    // Skips the three code digits; the rest, trimmed, must be digits only, so "213 1024" gives
    // 1024 and "213 1024 bytes" gives none.
    const std::string_view size = Trimmed(FirstLine(reply).substr(3));
    size_t position = 0;
    const std::optional<uint64_t> value = ReadNumber(size, position, ~uint64_t{0});
    if (!value || position != size.size())
        return std::nullopt;
    return value;
}

bool IsSafeFtpArgument(std::string_view argument)
{
    // The view is three characters long so that the NUL is searched for too.
    return argument.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}
