// zstd's encoder, from Debian's libzstd: compressed files and patches.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Encoded {
    std::string bytes;
    uint32_t windowLog = 0; // the window its frame asks of the decoder, as a power of two
};

// `data` as one zstd frame at `level`; none when zstd fails.
std::optional<Encoded> Compress(std::string_view data, int level);

// `data` as one zstd frame with `base` as its prefix (patch-from: long-distance
// matching, a window that reaches from the frame's end back to the base's
// start); none when that window would exceed MAX_WINDOW_LOG or zstd fails.
std::optional<Encoded> MakePatch(std::string_view base, std::string_view data, int level);
