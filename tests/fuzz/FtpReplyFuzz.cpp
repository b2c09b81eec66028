// libFuzzer target: the FTP reply reader on arbitrary server bytes. It must
// never crash, and a reply it reads must lie within what arrived and be read
// again the same from its own text.
#include "net/FtpReplies.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    FtpReply reply;
    size_t consumed = 0;
    if (ScanReply(received, reply, consumed) != ReplyScan::Complete)
        return 0;
    if (consumed == 0 || consumed > size || reply.code < 100 || reply.code > 599)
        std::abort();
    PassivePort(reply);
    AnnouncesUtf8(reply);
    ReplySize(reply);
    FtpReply again;
    size_t againConsumed = 0;
    if (ScanReply(reply.text, again, againConsumed) != ReplyScan::Complete || again.code != reply.code ||
        again.text != reply.text)
        std::abort();
    return 0;
}
