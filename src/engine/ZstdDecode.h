// Decoding of a compressed file or a patch, the bytes of which come from a
// server and are hostile until the result is checked: the window and the
// output are bounded before anything is allocated or written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

enum class DecodeResult {
    Decoded,
    Corrupt,        // not zstd data, or damaged
    Truncated,      // the data ends inside a frame, or holds none
    WindowTooLarge, // a frame asks a larger window than allowed
    TooLarge,       // the output would exceed its bound
    ReadFailed,
    WriteFailed,
};

// Supplies up to `size` bytes into `buffer`: their count, 0 at the end, none on failure.
using DecodeReader = std::function<std::optional<size_t>(uint8_t* buffer, size_t size)>;
// Takes the next `size` decoded bytes; false on failure.
using DecodeWriter = std::function<bool(const uint8_t* bytes, size_t size)>;

// Decodes the zstd frames that `read` supplies into `write`, with `prefix` (the
// base of a patch; empty for a compressed file) as the first frame's history,
// a window of at most 2^min(windowLog, MAX_WINDOW_LOG), and at most `maxOutput` bytes.
DecodeResult DecodeZstd(const DecodeReader& read, const DecodeWriter& write, std::string_view prefix,
                        uint32_t windowLog, uint64_t maxOutput);
