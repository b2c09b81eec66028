// libFuzzer target: the decoder of compressed files and patches on arbitrary
// bytes, as a hostile server could send them. The first byte chooses the window
// the release allows; the decoder must never crash, never write more than its
// bound, and never decode with a window beyond the one allowed.
#include "engine/ZstdDecode.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace {

constexpr uint64_t MAX_OUTPUT = 1 << 20;
// A base for patches, as an installed file would be.
constexpr std::string_view PREFIX = "morvex base file: the installed version of a library, patched by the frame.\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint32_t windowLog = 10 + data[0] % 11; // 2^10 to 2^20
    const std::string_view frame(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t position = 0;
    uint64_t written = 0;
    const DecodeReader read = [&](uint8_t* buffer, size_t capacity) -> std::optional<size_t> {
        const size_t piece = std::min({capacity, frame.size() - position, size_t{97}});
        std::copy_n(frame.data() + position, piece, buffer);
        position += piece;
        return piece;
    };
    const DecodeWriter write = [&](const uint8_t*, size_t count) {
        written += count;
        return true;
    };
    for (const std::string_view prefix : {std::string_view(), PREFIX}) {
        written = 0;
        position = 0;
        const DecodeResult result = DecodeZstd(read, write, prefix, windowLog, MAX_OUTPUT);
        if (written > MAX_OUTPUT || (result == DecodeResult::Decoded && position != frame.size()))
            std::abort();
    }
    return 0;
}
