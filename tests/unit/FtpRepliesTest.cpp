/*
 * Tests the FTP reply helpers. ScanReply takes one reply from the front of received bytes and
 * reports how many bytes it used, or says more are needed or the reply is malformed. The other
 * helpers read a scanned reply: the passive port of a 227 or 229 reply, whether a 211 feature list
 * has UTF8, and the size in a 213 reply. IsSafeFtpArgument rejects text that could end a command
 * line early.
 */
#include "net/FtpReplies.h"

#include <gtest/gtest.h>

namespace {

FtpReply Reply(int code, const std::string& text)
{
    return FtpReply{code, text};
}

TEST(FtpReplies, ScanReadsOneReplyAtATime)
{
    struct Case {
        const char* received;
        ReplyScan scan;
        int code;
        size_t consumed;
    };
    // consumed runs through the closing line end, so a second reply in the buffer is left for the
    // next call: "220 ready\n" is 10 bytes. A multi-line reply ends only at a line with its own
    // code followed by a space, so "211-not yet" does not end it; the full reply is 44 bytes. The
    // first digit must be 1 to 5, and the fourth character a space, a hyphen or the line end. On
    // NeedMore and Malformed, code and consumed stay 0.
    const Case cases[] = {
        {"220 ready\r\n", ReplyScan::Complete, 220, 11},
        {"220 ready\n230 next\r\n", ReplyScan::Complete, 220, 10},
        {"220\r\n", ReplyScan::Complete, 220, 5},
        {"211-Features:\r\n UTF8\r\n211-not yet\r\n211 End\r\n", ReplyScan::Complete, 211, 44},
        // Lines inside a multi-line reply may begin with other codes.
        {"250-first\r\n550 inside\r\n250 last\r\n", ReplyScan::Complete, 250, 33},
        {"", ReplyScan::NeedMore, 0, 0},
        {"220 rea", ReplyScan::NeedMore, 0, 0},
        {"211-Features:\r\n UTF8\r\n", ReplyScan::NeedMore, 0, 0},
        {"hello\r\n", ReplyScan::Malformed, 0, 0},
        {"22 short\r\n", ReplyScan::Malformed, 0, 0},
        {"620 no such class\r\n", ReplyScan::Malformed, 0, 0},
        {"220+odd\r\n", ReplyScan::Malformed, 0, 0},
    };
    for (const Case& c : cases) {
        FtpReply reply;
        size_t consumed = 0;
        EXPECT_EQ(ScanReply(c.received, reply, consumed), c.scan) << c.received;
        EXPECT_EQ(reply.code, c.code) << c.received;
        EXPECT_EQ(consumed, c.consumed) << c.received;
    }
}

// A reply still open at MAX_FTP_REPLY_BYTES is malformed instead of waiting for more. A buffer one
// byte short of the bound still waits.
TEST(FtpReplies, AReplyWithoutEndIsRefusedAtTheBound)
{
    FtpReply reply;
    size_t consumed = 0;
    std::string endless = "211-Features:\r\n";
    while (endless.size() < MAX_FTP_REPLY_BYTES)
        endless += " FEATURE\r\n";
    EXPECT_EQ(ScanReply(endless, reply, consumed), ReplyScan::Malformed);
    EXPECT_EQ(ScanReply(std::string(MAX_FTP_REPLY_BYTES, 'x'), reply, consumed), ReplyScan::Malformed);
    EXPECT_EQ(ScanReply(std::string(MAX_FTP_REPLY_BYTES - 1, '2'), reply, consumed), ReplyScan::NeedMore);
}

TEST(FtpReplies, ScanKeepsTheText)
{
    FtpReply reply;
    size_t consumed = 0;
    ASSERT_EQ(ScanReply("211-Features:\r\n UTF8\r\n211 End\r\n", reply, consumed), ReplyScan::Complete);
    // Line ends come back as "\n" alone, with the code prefixes kept.
    EXPECT_EQ(reply.text, "211-Features:\n UTF8\n211 End\n");
}

// A 227 port is the last two numbers as high and low byte: 195 * 256 + 80 = 50000, and 4 * 256 + 1
// = 1025. A number above 255, a port of 0 or fewer than six numbers give nothing. A 229 port sits
// between three like delimiters and one more, and must fit 16 bits. Any other code gives nothing.
TEST(FtpReplies, PassivePort)
{
    struct Case {
        int code;
        const char* text;
        std::optional<uint16_t> port;
    };
    const Case cases[] = {
        {227, "227 Entering Passive Mode (127,0,0,1,195,80).\n", 50000},
        {227, "227 Entering Passive Mode 10,1,2,3,0,21\n", 21},
        // The address is not read: another host named here changes nothing.
        {227, "227 =(8,8,8,8,4,1)\n", 1025},
        {229, "229 Entering Extended Passive Mode (|||6446|)\n", 6446},
        {229, "229 ok (!!!21!)\n", 21},
        {227, "227 Entering Passive Mode (127,0,0,1,256,1).\n", std::nullopt},
        {227, "227 Entering Passive Mode (127,0,0,1,0,0).\n", std::nullopt},
        {227, "227 Entering Passive Mode (127,0,0,1,4).\n", std::nullopt},
        {227, "227 no numbers\n", std::nullopt},
        {229, "229 (|||65536|)\n", std::nullopt},
        {229, "229 (||6446|)\n", std::nullopt},
        {229, "229 (|||6446)\n", std::nullopt},
        {200, "200 (127,0,0,1,4,1)\n", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PassivePort(Reply(c.code, c.text)), c.port) << c.text;
}

// A feature line counts only if it is exactly UTF8, ignoring case and surrounding spaces, and only
// in a 211 reply.
TEST(FtpReplies, Utf8AmongTheFeatures)
{
    EXPECT_TRUE(AnnouncesUtf8(Reply(211, "211-Features:\n EPRT\n UTF8\n211 End\n")));
    EXPECT_TRUE(AnnouncesUtf8(Reply(211, "211-Features:\n utf8 \n211 End\n")));
    EXPECT_FALSE(AnnouncesUtf8(Reply(211, "211-Features:\n EPRT\n MDTM\n211 End\n")));
    EXPECT_FALSE(AnnouncesUtf8(Reply(211, "211-Features:\n UTF8-NOT\n211 End\n")));
    EXPECT_FALSE(AnnouncesUtf8(Reply(500, "500 UTF8\n")));
}

// The whole uint64 range is read. One more than the maximum, extra words, an empty number or a
// sign are refused, as is any code other than 213.
TEST(FtpReplies, ReplySize)
{
    EXPECT_EQ(ReplySize(Reply(213, "213 1048576\n")), 1048576u);
    EXPECT_EQ(ReplySize(Reply(213, "213 0\n")), 0u);
    EXPECT_EQ(ReplySize(Reply(213, "213 18446744073709551615\n")), ~uint64_t{0});
    for (const char* bad : {"213 18446744073709551616\n", "213 12 bytes\n", "213 \n", "213 -1\n"})
        EXPECT_FALSE(ReplySize(Reply(213, bad))) << bad;
    EXPECT_FALSE(ReplySize(Reply(550, "550 12\n")));
}

// CR, LF and NUL are refused, while non-ASCII UTF-8 text passes.
TEST(FtpReplies, ArgumentsCannotStartAnotherCommand)
{
    EXPECT_TRUE(IsSafeFtpArgument("/update/版本 5.0"));
    EXPECT_FALSE(IsSafeFtpArgument("a.bin\r\nDELE b"));
    EXPECT_FALSE(IsSafeFtpArgument("a\n"));
    EXPECT_FALSE(IsSafeFtpArgument(std::string_view("a\0b", 3)));
}

} // namespace
