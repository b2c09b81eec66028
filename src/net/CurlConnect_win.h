// What a connection does on libcurl, whatever the protocol: the queue of
// transfers, fetched several at once over kept connections, each written to
// its partial file within its bound, its least pace and the stop. A protocol
// says how a file is asked for and what a failed attempt means.
#pragma once
#include "net/CurlHandles_win.h"
#include "net/Transfer_win.h"
#include "net/TransferPace.h"
#include "run/Connect.h"

#include <deque>
#include <memory>
#include <random>
#include <optional>
#include <string>

// A transfer, or a server's reply, that brings nothing for this long has broken off.
constexpr uint32_t TRANSFER_IDLE_TIMEOUT_MS = 20000;
constexpr uint32_t CONNECT_TIMEOUT_MS = 10000;
// The most bytes of replies and headers one request may bring.
constexpr size_t MAX_REPLY_BYTES = 64 * 1024;

class CurlConnect;

// One file on its way, or a request without a body (`localPath` empty).
struct Transfer {
    size_t tag = 0;
    std::wstring remotePath; // from the server's root, "/"-separated
    std::wstring localPath;
    uint64_t maxBytes = 0;
    bool exactSize = false;
    std::string url;         // where the next attempt asks
    int redirects = 0;
    int quickRetries = 0;    // attempts again at once
    int waitedRetries = 0;   // attempts again after a wait
    uint32_t startAfterTick = 0;
    bool waits = false;
    bool once = false;       // never tried again
    bool attempted = false;  // by this run, so that a stop removes what it fetched
    std::string* repliesOut = nullptr;

    // The attempt under way.
    UniqueCurlEasy easy;
    UniqueCurlList commands;
    UniqueFile file;
    uint64_t resumeFrom = 0;               // the bytes of the partial file that are asked to be continued
    std::optional<uint64_t> bodyStart;     // where the body goes in the partial file, once known
    uint64_t written = 0;                  // body bytes written by this attempt
    uint64_t dropped = 0;                  // bytes of a response that is not the file
    std::string replies;                   // the server's reply lines or headers
    std::string location, contentRange;    // HTTP headers of the last response
    std::string retryAfter;
    bool tooLarge = false;
    bool bodyRefused = false;              // a response whose body is not the file
    bool broke = false;                    // behind the least pace, idle too long, or replies too long
    uint32_t startTick = 0;
    uint32_t lastByteTick = 0;
    std::optional<TransferPace> pace;
    const StopSignal* stop = nullptr;
    CurlConnect* owner = nullptr;

    bool HasBody() const { return !localPath.empty(); }
};

// What comes after a failed attempt.
struct AttemptVerdict {
    enum Kind { Final, Again } kind = Final;
    TransferOutcome outcome = TransferOutcome::Failed; // with Final
    uint32_t waitMs = 0;                               // with Again
};

class CurlConnect : public Connect {
public:
    ~CurlConnect() override;
    bool HasSession() const override { return m_multi.IsValid(); }
    bool IsConnected() const override { return m_connected; }
    void Queue(size_t tag, const FileRequest& request) override;
    std::optional<FinishedTransfer> NextFinished(const StopSignal& stop, const ReceivedBytes& received = {}) override;
    void CancelTransfers() override { Abandon(); }
    bool Download(const std::wstring& remoteName, const std::wstring& localPath, uint64_t maxBytes,
                  const StopSignal& stop) override;

protected:
    CurlConnect(const ServerAddress& address, int parallel);

    const ServerAddress& Address() const { return m_address; }
    // Runs a request without a body at `remotePath` ("/"-separated, a
    // directory ending in "/"), tried again by the protocol's rules unless
    // `once`; the queue must be empty. `replies` receives the server's replies.
    TransferOutcome RunRequest(const std::wstring& remotePath, const StopSignal& stop, bool once,
                               std::string* replies = nullptr);
    void SetConnected(bool connected) { m_connected = connected; }

    // The URL of `remotePath`; none when it cannot be asked for.
    virtual std::optional<std::string> UrlOf(const std::wstring& remotePath) const = 0;
    // The protocol's options of one attempt, on a handle that has the common ones.
    virtual void SetProtocolOptions(Transfer& transfer) = 0;
    // Where the body of the response goes in the partial file; none when the
    // response is not the file.
    virtual std::optional<uint64_t> BodyStart(Transfer& transfer) = 0;
    // What a failed attempt (`code`, or a refused body) leads to; may point
    // `transfer.url` elsewhere or remove the partial file.
    virtual AttemptVerdict Judge(Transfer& transfer, CURLcode code) = 0;
    // A random number for the jitter of waits, drawn apart from other installations'.
    uint32_t Random() { return static_cast<uint32_t>(m_random()); }

private:
    // Starts the transfers that are due, as many as may run at once.
    void StartDue(const StopSignal& stop);
    bool StartAttempt(Transfer& transfer, const StopSignal& stop);
    void CollectFinished();
    // Settles an attempt that ended: done, or in line again.
    void Finish(std::unique_ptr<Transfer> transfer, CURLcode code);
    // Whether `transfer` failed only because the server takes no further connection.
    bool RefusedAnotherConnection(const Transfer& transfer, CURLcode code) const;
    // Whether the server answered `transfer` that it is busy.
    static bool AnsweredBusy(const Transfer& transfer);
    // Ends every transfer at once with `outcome`: the server is asked nothing more in this run.
    void EndAll(const Transfer& transfer, TransferOutcome outcome);
    void Abandon();
    // Tells `received` the bytes that arrived, at most every REPORT_INTERVAL_MS unless `now`.
    void Report(const ReceivedBytes& received, bool now);
    // Opens the partial file where the body starts; false when the response
    // is not the file, is too large, or the file cannot be opened.
    bool OpenBody(Transfer& transfer);

    static size_t OnBody(char* data, size_t size, size_t count, void* context);
    static size_t OnHeader(char* data, size_t size, size_t count, void* context);
    static int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    ServerAddress m_address;
    UniqueCurlMulti m_multi;
    int m_parallel;
    bool m_connected = false;
    std::deque<std::unique_ptr<Transfer>> m_waiting;
    std::deque<std::unique_ptr<Transfer>> m_running;
    std::deque<FinishedTransfer> m_done;
    std::minstd_rand m_random;
    uint64_t m_unreported = 0;
    uint32_t m_lastReportTick = 0;
};
