// What libcurl calls during one attempt: the body into the partial file
// within its bound, the headers and replies within theirs, and the pace and
// the stop between them.
#include "net/CurlConnect_win.h"

#include <cctype>

namespace {

// When `header` starts with `name` in any case, sets `value` to the rest of the line with trailing
// CR and LF cut; otherwise `value` keeps what it had. Only the header's side is lowered, so `name`
// must be given in lowercase.
void StartsWithout(const std::string& header, const char* name, std::string& value)
{
    const size_t length = std::char_traits<char>::length(name);
    if (header.size() < length)
        return;
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(header[i])) != name[i])
            return;
    }
    value = header.substr(length);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
        value.pop_back();
}

} // namespace

bool CurlConnect::OpenBody(Transfer& transfer)
{
    // Reached at the first body bytes of an attempt, or from Finish when the body was empty, so
    // the body is placed only once per attempt.
    const std::optional<uint64_t> start = BodyStart(transfer);
    if (!start) {
        transfer.bodyRefused = true;
        return false;
    }
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer.easy.Get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    // The second test subtracts only after the first has shown `*start` to be at most maxBytes, so
    // it cannot wrap: maxBytes 1000, start 400 and an announced 700 give 700 > 600, too large.
    if (*start > transfer.maxBytes ||
        (announced > 0 && static_cast<uint64_t>(announced) > transfer.maxBytes - *start)) {
        transfer.tooLarge = true;
        return false;
    }
    transfer.bodyStart = start;
    transfer.file = OpenForWritingAt(PartialPath(transfer.localPath), *start);
    // A length of -1 means libcurl knows none, so the pace gets no expected size.
    transfer.pace.emplace(transfer.startTick,
                          announced >= 0 ? std::optional<uint64_t>(announced) : std::nullopt);
    return transfer.file.IsValid();
}

size_t CurlConnect::OnBody(char* data, size_t size, size_t count, void* context)
{
    Transfer& transfer = *static_cast<Transfer*>(context);
    const size_t bytes = size * count;
    if (!transfer.HasBody())
        return 0;
    // A refusal that OpenBody marks in bodyRefused goes on to be dropped below; any other failure
    // returns fewer bytes than given, which makes libcurl end the attempt.
    if (!transfer.file && !transfer.bodyRefused && !transfer.owner->OpenBody(transfer) && !transfer.bodyRefused)
        return 0;
    // A short answer that is not the file (an error page, a redirect) is read
    // and dropped, so that its connection can carry the next request.
    if (transfer.bodyRefused) {
        transfer.dropped += bytes;
        return transfer.dropped <= MAX_REPLY_BYTES ? bytes : 0;
    }
    // OpenBody and every earlier write keep bodyStart plus written at most maxBytes, so the
    // subtraction cannot wrap: maxBytes 1000, start 400, written 550 leaves room for 50.
    if (bytes > transfer.maxBytes - *transfer.bodyStart - transfer.written) {
        transfer.tooLarge = true;
        return 0;
    }
    DWORD written = 0;
    if (!WriteFile(transfer.file.Get(), data, static_cast<DWORD>(bytes), &written, nullptr) || written != bytes)
        return 0;
    transfer.written += bytes;
    // Counted for Report, which passes it on and clears it.
    transfer.owner->m_unreported += bytes;
    transfer.lastByteTick = GetTickCount();
    return bytes;
}

size_t CurlConnect::OnHeader(char* data, size_t size, size_t count, void* context)
{
    Transfer& transfer = *static_cast<Transfer*>(context);
    const size_t bytes = size * count;
    // The replies never exceed MAX_REPLY_BYTES, so the subtraction cannot wrap; a header that
    // would cross the bound ends the attempt as broken.
    if (bytes > MAX_REPLY_BYTES - transfer.replies.size()) {
        transfer.broke = true;
        return 0;
    }
    const std::string line(data, bytes);
    transfer.replies += line;
    transfer.lastByteTick = GetTickCount();
    // A new response (after a "100 Continue", say) brings its own headers.
    if (line.compare(0, 5, "HTTP/") == 0) {
        transfer.location.clear();
        transfer.contentRange.clear();
        transfer.retryAfter.clear();
    }
    StartsWithout(line, "location:", transfer.location);
    StartsWithout(line, "content-range:", transfer.contentRange);
    StartsWithout(line, "retry-after:", transfer.retryAfter);
    return bytes;
}

int CurlConnect::OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    Transfer& transfer = *static_cast<Transfer*>(context);
    const uint32_t now = GetTickCount();
    // A stop ends the attempt without marking it broken.
    if (transfer.stop->IsRequested())
        return 1;
    // Unsigned tick differences stay right across the tick counter's wrap; returning nonzero makes
    // libcurl end the attempt.
    if (now - transfer.lastByteTick > TRANSFER_IDLE_TIMEOUT_MS ||
        (transfer.pace && !transfer.pace->Keeps(now, transfer.written))) {
        transfer.broke = true;
        return 1;
    }
    return 0;
}
