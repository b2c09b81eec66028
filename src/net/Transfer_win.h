// What every connection and download shares, whatever carries it: the server,
// the outcome of a platform call, the partial file beside the download, and
// the copy loop that keeps the least pace.
#pragma once
#include "framework/UniqueHandle_win.h"
#include "run/StopSignal.h"

#include <wininet.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct ServerAddress {
    std::wstring server; // host name, no scheme
    std::wstring user;   // may be empty
    std::wstring password;
    uint16_t port = 0;
};

// The largest piece of a transfer read at a time; a stop request is seen between
// pieces, and memory stays this size whatever the file's.
constexpr DWORD TRANSFER_PIECE_SIZE = 1024 * 1024;

// The code of a failed transfer, in WinINet's terms (ERROR_INTERNET_...), which
// the retry rules decide on. Socket errors of a broken connection
// (WSAECONNRESET, ...) are given their WinINet names.
DWORD InternetErrorCode(DWORD error);

// The outcome of a platform call, with the error code read right after it failed.
struct CallResult {
    bool ok = false;
    DWORD error = ERROR_SUCCESS;

    static CallResult Success() { return {true, ERROR_SUCCESS}; }
    static CallResult Failure(DWORD error) { return {false, error}; }
    static CallResult LastError() { return {false, InternetErrorCode(GetLastError())}; }
};

// Where a download is written until it is complete: a transfer that broke off
// leaves it, and the next one continues it.
std::wstring PartialPath(const std::wstring& localPath);

// The file at `path` opened for writing at `offset`: made empty at 0, otherwise
// cut to `offset` bytes. Invalid on failure.
UniqueFile OpenForWritingAt(const std::wstring& path, uint64_t offset);

// The size of the file at `path`; 0 when there is none.
uint64_t FileSizeOf(const std::wstring& path);

// `result` of a transfer into the partial file at `partialPath`, after removing
// that file when it cannot be continued: the run is stopping, or the server
// sent more than the file may be.
CallResult SettlePart(const std::wstring& partialPath, const CallResult& result, const StopSignal& stop);

// Makes the complete partial file the download; false when it cannot.
bool CompletePartial(const std::wstring& localPath);

// One read of a transfer into `buffer`: `read` bytes; or none, with `ended` at
// the end of the data and without it when nothing arrived within a short wait.
using ReadPiece = std::function<CallResult(BYTE* buffer, DWORD size, DWORD& read, bool& ended)>;

// Copies what `readPiece` delivers into `file` until the data ends; `copied`
// counts the bytes. Fails when a read or a write fails, as a timed-out
// transfer when it falls behind the least pace (`size`: the bytes announced,
// if any), with ERROR_FILE_TOO_LARGE beyond `maxBytes`, and as cancelled when
// `stop` is requested.
CallResult CopyToFile(const ReadPiece& readPiece, HANDLE file, const StopSignal& stop, std::optional<uint64_t> size,
                      uint64_t maxBytes, uint64_t& copied);
