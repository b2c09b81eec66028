/*
 * Runs a queue of file transfers and bodyless requests on one libcurl multi handle, several at
 * once. Queue and RunRequest put work in m_waiting; NextFinished loops, starting due transfers up
 * to m_parallel through StartDue and StartAttempt, driving libcurl, and passing ended attempts
 * through CollectFinished to Finish, which puts results in m_done and hands out one per call.
 * Finish decides whether an attempt is done, tried again at the front of m_waiting (maybe after a
 * wait), or ends all work because the server is busy or its certificate failed. After that, Queue
 * answers new requests at once.
 */
#include "net/CurlConnect_win.h"

#include "net/ConnectionRules.h"

#include <algorithm>

namespace {

// How long the loop waits for the sockets before it looks at the stop again.
constexpr int WAIT_SLICE_MS = 100;
// libcurl's own piece size, the least worth asking for.
constexpr uint64_t SMALLEST_PIECE_SIZE = CURL_MAX_WRITE_SIZE;
// How often at most the bytes that arrived are told.
constexpr uint32_t REPORT_INTERVAL_MS = 200;

// Pieces as large as the file may be, within the layer's bounds: a small file
// is not given a large buffer that it would never fill.
long PieceSize(uint64_t maxBytes)
{
    // A 1000-byte bound gets CURL_MAX_WRITE_SIZE; a bound above TRANSFER_PIECE_SIZE gets
    // TRANSFER_PIECE_SIZE.
    return static_cast<long>(std::clamp<uint64_t>(maxBytes, SMALLEST_PIECE_SIZE, TRANSFER_PIECE_SIZE));
}

bool IsDue(const Transfer& transfer, uint32_t now)
{
    // The signed difference stays right across the tick counter's wrap: a start at 704 after
    // wrapping, checked at 4294967100, gives -900, not yet due.
    return !transfer.waits || static_cast<int32_t>(now - transfer.startAfterTick) >= 0;
}

// Failures that mean the server could not be reached or did not take the request.
bool IsConnectionFailure(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_LOGIN_DENIED:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return true;
    default:
        return false;
    }
}

// Reply codes of a server that takes no more now: FTP 421, HTTP 503 and 429.
bool IsBusyReply(long code)
{
    return code == 421 || code == 503 || code == 429;
}

long ReplyCode(const Transfer& transfer)
{
    long reply = 0;
    curl_easy_getinfo(transfer.easy.Get(), CURLINFO_RESPONSE_CODE, &reply);
    return reply;
}

long NewConnections(const Transfer& transfer)
{
    long connections = 0;
    curl_easy_getinfo(transfer.easy.Get(), CURLINFO_NUM_CONNECTS, &connections);
    return connections;
}

} // namespace

bool CurlIsReady()
{
    // A function-local static runs the global set-up once per process; a failure is kept and never
    // tried again.
    static const bool ready = curl_global_init(CURL_GLOBAL_WIN32) == CURLE_OK;
    return ready;
}

CurlConnect::CurlConnect(const ServerAddress& address, int parallel)
    : m_address(address),
      m_parallel(std::clamp(parallel, 1, MAX_PARALLEL_TRANSFERS)),
      m_random(GetTickCount() ^ (GetCurrentProcessId() << 16))
{
    // Without a multi handle HasSession is false and no transfer can run.
    if (CurlIsReady())
        m_multi.Reset(curl_multi_init());
}

CurlConnect::~CurlConnect()
{
    Abandon();
}

void CurlConnect::Queue(size_t tag, const FileRequest& request)
{
    // Once the server was found busy or untrusted, a new request is answered at once and never
    // queued.
    if (m_busy || m_untrusted) {
        m_done.push_back({tag, m_busy ? TransferOutcome::Busy : TransferOutcome::Untrusted});
        return;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->tag = tag;
    transfer->remotePath = RemotePath(m_curDir, request.remoteName);
    transfer->localPath = request.localPath;
    transfer->maxBytes = request.maxBytes;
    transfer->exactSize = request.exactSize;
    transfer->waits = request.waitMs > 0;
    // Read only when `waits` is set, so a zero wait starts at the next StartDue.
    transfer->startAfterTick = GetTickCount() + request.waitMs;
    m_waiting.push_back(std::move(transfer));
}

std::optional<FinishedTransfer> CurlConnect::NextFinished(const StopSignal& stop, const ReceivedBytes& received)
{
    // Runs until a result is ready, no work is left, or a stop is requested.
    while (m_done.empty() && (!m_waiting.empty() || !m_running.empty()) && !stop.IsRequested()) {
        StartDue(stop);
        if (m_running.empty()) {
            // Every transfer waits to be tried again.
            stop.SleepUnlessStopped(WAIT_SLICE_MS);
            continue;
        }
        int active = 0;
        // Runs libcurl, which calls OnBody, OnHeader and OnProgress for the running transfers.
        curl_multi_perform(m_multi.Get(), &active);
        CollectFinished();
        Report(received, false);
        if (m_done.empty())
            curl_multi_wait(m_multi.Get(), nullptr, 0, WAIT_SLICE_MS, nullptr);
    }
    Report(received, true);
    if (stop.IsRequested()) {
        // A stop drops everything, including results not yet handed out, and removes the partial
        // files of attempted transfers.
        Abandon();
        return std::nullopt;
    }
    if (m_done.empty())
        return std::nullopt;
    const FinishedTransfer finished = m_done.front();
    m_done.pop_front();
    return finished;
}

bool CurlConnect::Download(const std::wstring& remoteName, const std::wstring& localPath, uint64_t maxBytes,
                           const StopSignal& stop)
{
    Queue(0, {remoteName, localPath, maxBytes, false, 0});
    const std::optional<FinishedTransfer> finished = NextFinished(stop);
    // A stop or an empty queue counts as Failed.
    m_lastOutcome = finished ? finished->outcome : TransferOutcome::Failed;
    return m_lastOutcome == TransferOutcome::Fetched;
}

TransferOutcome CurlConnect::RunRequest(const std::wstring& remotePath, const StopSignal& stop, bool once,
                                        std::string* replies)
{
    // With no local path the request has no body, so libcurl asks without one.
    auto transfer = std::make_unique<Transfer>();
    transfer->remotePath = remotePath;
    transfer->once = once;
    transfer->repliesOut = replies;
    m_waiting.push_back(std::move(transfer));
    const std::optional<FinishedTransfer> finished = NextFinished(stop);
    return finished ? finished->outcome : TransferOutcome::Failed;
}

void CurlConnect::StartDue(const StopSignal& stop)
{
    const uint32_t now = GetTickCount();
    for (auto next = m_waiting.begin();
         next != m_waiting.end() && static_cast<int>(m_running.size()) < m_parallel;) {
        if (!IsDue(**next, now)) {
            ++next;
            continue;
        }
        std::unique_ptr<Transfer> transfer = std::move(*next);
        next = m_waiting.erase(next);
        // A transfer that cannot start (no URL, no handle, or refused by the multi handle) ends as
        // Failed without another attempt.
        if (StartAttempt(*transfer, stop))
            m_running.push_back(std::move(transfer));
        else
            m_done.push_back({transfer->tag, TransferOutcome::Failed});
    }
}

bool CurlConnect::StartAttempt(Transfer& transfer, const StopSignal& stop)
{
    // The URL is built on the first attempt only; Judge may point it elsewhere for the next.
    if (transfer.url.empty())
        transfer.url = UrlOf(transfer.remotePath).value_or("");
    transfer.easy.Reset(transfer.url.empty() ? nullptr : curl_easy_init());
    if (!transfer.easy)
        return false;
    // Every field of the attempt is reset, since the same Transfer is reused for each attempt.
    transfer.commands.Reset();
    transfer.file.Reset();
    transfer.bodyStart.reset();
    transfer.written = transfer.dropped = 0;
    transfer.replies.clear();
    transfer.location.clear();
    transfer.contentRange.clear();
    transfer.retryAfter.clear();
    transfer.tooLarge = transfer.bodyRefused = transfer.broke = false;
    transfer.startTick = transfer.lastByteTick = GetTickCount();
    transfer.pace.reset();
    transfer.owner = this;
    transfer.stop = &stop;
    transfer.attempted = true;
    // The size of the partial file left by an earlier attempt is where this one continues.
    transfer.resumeFrom = transfer.HasBody() ? FileSizeOf(PartialPath(transfer.localPath)) : 0;
    // A part longer than the file may be is not a part of it.
    if (transfer.resumeFrom > transfer.maxBytes) {
        DeleteFileW(PartialPath(transfer.localPath).c_str());
        transfer.resumeFrom = 0;
    }

    CURL* easy = transfer.easy.Get();
    curl_easy_setopt(easy, CURLOPT_URL, transfer.url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NOBODY, transfer.HasBody() ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, PieceSize(transfer.maxBytes));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(CONNECT_TIMEOUT_MS));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlConnect::OnBody);
    // The Transfer sits behind a unique_ptr, so its address stays valid for the callbacks while it
    // moves between the queues.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlConnect::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlConnect::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    // Without this, libcurl would never call OnProgress, and neither the stop nor the idle and
    // pace checks would take effect.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    SetProtocolOptions(transfer);
    return curl_multi_add_handle(m_multi.Get(), easy) == CURLM_OK;
}

void CurlConnect::CollectFinished()
{
    int left = 0;
    // A message for a handle no longer in m_running is passed over.
    while (CURLMsg* message = curl_multi_info_read(m_multi.Get(), &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        const auto running = std::find_if(m_running.begin(), m_running.end(), [message](const auto& transfer) {
            return transfer->easy.Get() == message->easy_handle;
        });
        if (running == m_running.end())
            continue;
        std::unique_ptr<Transfer> transfer = std::move(*running);
        m_running.erase(running);
        // The result is read before removing the handle, since libcurl's message data does not
        // survive curl_multi_remove_handle.
        const CURLcode code = message->data.result;
        curl_multi_remove_handle(m_multi.Get(), transfer->easy.Get());
        Finish(std::move(transfer), code);
    }
}

void CurlConnect::Finish(std::unique_ptr<Transfer> transfer, CURLcode code)
{
    // An empty body never reached OnBody, so the partial file is opened, or the response refused,
    // here.
    if (code == CURLE_OK && transfer->HasBody() && !transfer->file && !OpenBody(*transfer))
        code = CURLE_WRITE_ERROR;
    // The file is closed before it is completed or removed.
    transfer->file.Reset();
    // A file of exact size must end at maxBytes: start 400 and 500 written give 900, short of
    // 1000, so the attempt counts as partial.
    if (code == CURLE_OK && transfer->HasBody() && transfer->exactSize &&
        *transfer->bodyStart + transfer->written != transfer->maxBytes)
        code = CURLE_PARTIAL_FILE;
    if (transfer->repliesOut)
        *transfer->repliesOut = transfer->replies;
    if (code == CURLE_OK) {
        m_connected = true;
        const bool placed = !transfer->HasBody() || CompletePartial(transfer->localPath);
        m_done.push_back({transfer->tag, placed ? TransferOutcome::Fetched : TransferOutcome::Failed});
        return;
    }
    if (RefusedAnotherConnection(*transfer, code)) {
        // The server takes no more than the connections that still run, for the rest of the run.
        m_parallel = std::max(1, static_cast<int>(m_running.size()));
        transfer->waits = false;
        m_waiting.push_front(std::move(transfer));
        return;
    }
    // A new connection refused after others were taken, when they have just ended: the server
    // takes fewer connections than were opened; one at a time is tried before it counts as busy.
    if (m_parallel > 1 && m_connected && AnsweredBusy(*transfer) && NewConnections(*transfer) > 0) {
        m_parallel = 1;
        transfer->waits = false;
        m_waiting.push_front(std::move(transfer));
        return;
    }
    if (AnsweredBusy(*transfer)) {
        // The server's Retry-After text is kept with the busy state.
        m_busy = transfer->retryAfter;
        EndAll(*transfer, TransferOutcome::Busy);
        return;
    }
    // A certificate that cannot be verified is not tried again, on this server or another.
    if (code == CURLE_PEER_FAILED_VERIFICATION) {
        m_untrusted = true;
        EndAll(*transfer, TransferOutcome::Untrusted);
        return;
    }
    // Other failures leave m_connected as it was.
    if (IsConnectionFailure(code))
        m_connected = false;
    // A body over its bound is final without asking the protocol, and its partial file is removed
    // below.
    AttemptVerdict verdict{AttemptVerdict::Final, TransferOutcome::TooLarge};
    if (!transfer->tooLarge)
        verdict = Judge(*transfer, code);
    // A request asked for once ends at its first failure, whatever the protocol would do.
    if (transfer->once)
        verdict.kind = AttemptVerdict::Final;
    if (verdict.kind == AttemptVerdict::Final) {
        if (verdict.outcome == TransferOutcome::TooLarge)
            DeleteFileW(PartialPath(transfer->localPath).c_str());
        m_done.push_back({transfer->tag, verdict.outcome});
        return;
    }
    transfer->waits = verdict.waitMs > 0;
    transfer->startAfterTick = GetTickCount() + verdict.waitMs;
    // At the front, so StartDue looks at it before later transfers.
    m_waiting.push_front(std::move(transfer));
}

bool CurlConnect::RefusedAnotherConnection(const Transfer& transfer, CURLcode code) const
{
    // A busy answer, or a new connection that was not taken, while other transfers run.
    const bool refused = AnsweredBusy(transfer) || (IsConnectionFailure(code) && NewConnections(transfer) > 0);
    // Only an attempt that wrote nothing, while others still run, counts as refused for lack of
    // connections.
    return refused && transfer.written == 0 && !m_running.empty();
}

bool CurlConnect::AnsweredBusy(const Transfer& transfer)
{
    // An FTP server's 421 on a connection it had already taken closes an idle one; at its greeting, it is busy.
    const long reply = ReplyCode(transfer);
    // A 421 counts only on an attempt that opened a new connection: the same reply on a reused one
    // is not busy.
    return IsBusyReply(reply) && transfer.written == 0 && (reply != 421 || NewConnections(transfer) > 0);
}

void CurlConnect::EndAll(const Transfer& transfer, TransferOutcome outcome)
{
    m_done.push_back({transfer.tag, outcome});
    for (const auto& running : m_running) {
        // Handles are only taken out of the multi handle; they are freed when the transfers are
        // cleared.
        curl_multi_remove_handle(m_multi.Get(), running->easy.Get());
        m_done.push_back({running->tag, outcome});
    }
    for (const auto& waiting : m_waiting)
        m_done.push_back({waiting->tag, outcome});
    m_running.clear();
    m_waiting.clear();
}

void CurlConnect::Abandon()
{
    for (const auto& transfer : m_running) {
        curl_multi_remove_handle(m_multi.Get(), transfer->easy.Get());
        // Files are closed first so that the deletes below can remove them.
        transfer->file.Reset();
    }
    for (const auto* queue : {&m_running, &m_waiting}) {
        for (const auto& transfer : *queue) {
            // A transfer never attempted leaves its partial file alone.
            if (transfer->attempted && transfer->HasBody())
                DeleteFileW(PartialPath(transfer->localPath).c_str());
        }
    }
    m_running.clear();
    m_waiting.clear();
    m_done.clear();
}

void CurlConnect::Report(const ReceivedBytes& received, bool now)
{
    const uint32_t tick = GetTickCount();
    // With 0 unreported nothing is told; otherwise at most once per REPORT_INTERVAL_MS unless
    // `now`.
    if (m_unreported == 0 || (!now && tick - m_lastReportTick < REPORT_INTERVAL_MS))
        return;
    // An empty `received` still clears the count, so bytes are never told late in one lump.
    if (received)
        received(m_unreported);
    m_unreported = 0;
    m_lastReportTick = tick;
}
