// The connection to the update server, over FTP or HTTP, as a run uses it:
// one file at a time, or many queued and fetched several at once.
#pragma once
#include "run/StopSignal.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// One file to fetch.
struct FileRequest {
    std::wstring remoteName; // relative to the current remote directory, "/" or "\\"-separated
    std::wstring localPath;
    uint64_t maxBytes = ~uint64_t{0}; // the most the file may have
    bool exactSize = false;           // maxBytes is the file's very size: a shorter one broke off
    uint32_t waitMs = 0;              // asked no sooner than this after it is queued
};

// How a transfer ended.
enum class TransferOutcome {
    Fetched,  // the file lies complete at its local path
    Failed,   // it could not be had; what arrived may stay beside it to be continued
    Missing,  // the server says there is no such file
    TooLarge, // the server sent, or announced, more than the file may have; nothing stays
    Busy,     // the server said it is busy: nothing more is asked of it in this run
    Untrusted, // the server's certificate could not be verified: nothing more is asked of it
};

struct FinishedTransfer {
    size_t tag = 0; // as given to Queue
    TransferOutcome outcome = TransferOutcome::Failed;
};

// The most transfers a connection runs at once.
constexpr int MAX_PARALLEL_TRANSFERS = 8;

// Told, now and then while transfers run, how many more bytes have arrived.
using ReceivedBytes = std::function<void(uint64_t bytes)>;

class Connect {
public:
    virtual ~Connect() = default;
    Connect() = default;
    Connect(const Connect&) = delete;
    Connect& operator=(const Connect&) = delete;

    // False when not even the transfer library could be set up.
    virtual bool HasSession() const = 0;
    virtual bool IsConnected() const = 0;
    // Makes `directory` ("/"-separated) the current remote directory.
    virtual bool ChangeDir(const std::wstring& directory) = 0;

    // Puts `request`, relative to the current remote directory, in line to be
    // fetched; `tag` names it when it has finished.
    virtual void Queue(size_t tag, const FileRequest& request) = 0;
    // Runs the queued transfers, several at once, until the next one ends;
    // none when nothing is queued. Once `stop` is requested it ends every
    // transfer within a second and removes what they had fetched, and gives none.
    virtual std::optional<FinishedTransfer> NextFinished(const StopSignal& stop,
                                                         const ReceivedBytes& received = {}) = 0;

    // Ends every queued and running transfer, removing what this run fetched of them.
    virtual void CancelTransfers() = 0;
    // Asks the server once, within a few seconds, for `pathAndQuery` (from its
    // root), to tell it how a run ended; the answer is not read. Only an HTTP
    // server is told.
    virtual void SendReport(const std::string& /*pathAndQuery*/) {}

    // Fetches one file on its own; false unless it was fetched.
    virtual bool Download(const std::wstring& remoteName, const std::wstring& localPath, uint64_t maxBytes,
                          const StopSignal& stop) = 0;

    std::wstring CurrentDir() const { return m_curDir; }
    // What a server that answered busy (HTTP 503 or 429, FTP 421) asked: its
    // Retry-After value, empty without one. None while it has not.
    const std::optional<std::string>& BusyAnswer() const { return m_busy; }
    // Whether a server's certificate could not be verified.
    bool CertificateRefused() const { return m_untrusted; }
    // Whether the last Download failed because the file was larger than allowed:
    // then it is not the file asked for, whatever else may have gone wrong.
    bool LastDownloadTooLarge() const { return m_lastOutcome == TransferOutcome::TooLarge; }
    // Whether the server answered the last Download that the file does not exist.
    bool LastDownloadMissing() const { return m_lastOutcome == TransferOutcome::Missing; }

    // No bound but the least pace of a transfer.
    static constexpr uint64_t ANY_SIZE = ~uint64_t{0};

protected:
    // Changes only through a successful ChangeDir.
    std::wstring m_curDir = L"/.";
    std::optional<std::string> m_busy;
    bool m_untrusted = false;
    TransferOutcome m_lastOutcome = TransferOutcome::Failed; // of the last Download
};
