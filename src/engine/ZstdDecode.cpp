/*
 * Streams zstd data from a reader callback into a writer callback through fixed-size buffers, with
 * the decoder's window limited and the total output counted against a bound. Each failure maps to
 * its own DecodeResult, and Decoded needs input that ends exactly at the end of a frame.
 */
#include "engine/ZstdDecode.h"

#include "engine/ReleaseManifest.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct DContextDeleter {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

DecodeResult ErrorResult(size_t code)
{
    // Only a too-large window is told apart; every other decoder error counts as Corrupt.
    return ZSTD_getErrorCode(code) == ZSTD_error_frameParameter_windowTooLarge ? DecodeResult::WindowTooLarge
                                                                                : DecodeResult::Corrupt;
}

} // namespace

DecodeResult DecodeZstd(const DecodeReader& read, const DecodeWriter& write, std::string_view prefix,
                        uint32_t windowLog, uint64_t maxOutput)
{
    const std::unique_ptr<ZSTD_DCtx, DContextDeleter> context(ZSTD_createDCtx());
    // The requested log is clamped into [MIN_WINDOW_LOG, MAX_WINDOW_LOG] before it is set, so a
    // tiny or huge value still gives a bounded window.
    const int allowedLog = static_cast<int>(std::clamp(windowLog, MIN_WINDOW_LOG, MAX_WINDOW_LOG));
    if (!context || ZSTD_isError(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, allowedLog)) ||
        (!prefix.empty() && ZSTD_isError(ZSTD_DCtx_refPrefix(context.get(), prefix.data(), prefix.size()))))
        return DecodeResult::Corrupt;
    // The buffers take the library's recommended streaming sizes.
    std::vector<uint8_t> in(ZSTD_DStreamInSize());
    std::vector<uint8_t> out(ZSTD_DStreamOutSize());
    uint64_t written = 0;
    size_t frameOpen = 1; // what the decoder still expects; 0 right after a frame's end
    bool anyInput = false;
    for (;;) {
        const std::optional<size_t> got = read(in.data(), in.size());
        if (!got)
            return DecodeResult::ReadFailed;
        if (*got == 0)
            break;
        anyInput = true;
        ZSTD_inBuffer input{in.data(), *got, 0};
        // Starting pos at the full size makes the inner loop run; after that, a full output buffer
        // means the decoder may hold more output, so the loop goes round again.
        ZSTD_outBuffer output{out.data(), out.size(), out.size()};
        // Until the input is taken and the decoder has nothing more to give.
        while (input.pos < input.size || output.pos == output.size) {
            output.pos = 0;
            frameOpen = ZSTD_decompressStream(context.get(), &output, &input);
            if (ZSTD_isError(frameOpen))
                return ErrorResult(frameOpen);
            written += output.pos;
            // Checked before the bytes are written, so output past maxOutput never reaches the
            // writer.
            if (written > maxOutput)
                return DecodeResult::TooLarge;
            if (output.pos > 0 && !write(out.data(), output.pos))
                return DecodeResult::WriteFailed;
        }
    }
    // Empty input is Truncated, as is input whose last call still expected more of a frame (a
    // nonzero hint).
    return anyInput && frameOpen == 0 ? DecodeResult::Decoded : DecodeResult::Truncated;
}
