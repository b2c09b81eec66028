// What every connection and download shares, whatever carries it: the server,
// and the partial file beside a download.
#pragma once
#include "framework/UniqueHandle_win.h"

#include <cstdint>
#include <string>

struct ServerAddress {
    std::wstring server; // host name, no scheme
    std::wstring user;   // may be empty
    std::wstring password;
    uint16_t port = 0;
};

// The most a transfer hands over at a time; memory stays this size whatever the file's.
constexpr long TRANSFER_PIECE_SIZE = 1024 * 1024;

// Where a download is written until it is complete: a transfer that broke off
// leaves it, and the next one continues it.
std::wstring PartialPath(const std::wstring& localPath);

// The file at `path` opened for writing at `offset`: made empty at 0, otherwise
// cut to `offset` bytes. Invalid on failure.
UniqueFile OpenForWritingAt(const std::wstring& path, uint64_t offset);

// The size of the file at `path`; 0 when there is none.
uint64_t FileSizeOf(const std::wstring& path);

// Makes the complete partial file the download; false when it cannot.
bool CompletePartial(const std::wstring& localPath);
