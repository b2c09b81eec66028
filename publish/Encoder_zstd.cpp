/*
 * Turns bytes into one zstd frame, either alone at a compression level or as a patch against a
 * base held as the frame's prefix, and reports the window the frame asks of its decoder. Both
 * paths build a fresh context, set its parameters and hand it to Finish, which compresses into a
 * buffer sized by ZSTD_compressBound, reads the frame header back and rounds its window size up to
 * a power of two. MakePatch sizes its window to cover base and data together, and refuses one
 * above MAX_WINDOW_LOG before compressing anything.
 */
#include "Encoder.h"

#include "engine/ReleaseManifest.h"

#define ZSTD_STATIC_LINKING_ONLY // the frame header tells the window a frame asks
#include <zstd.h>

#include <memory>

namespace {

struct CContextDeleter {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
using CContext = std::unique_ptr<ZSTD_CCtx, CContextDeleter>;

// The smallest power of two, as its exponent, that holds `bytes`.
uint32_t WindowLogFor(uint64_t bytes)
{
    uint32_t log = MIN_WINDOW_LOG;
    // The cap at 63 keeps the shift inside 64 bits. E.g. 3,000,000 bytes give 22, since 2^21 =
    // 2,097,152 is too small and 2^22 = 4,194,304 holds it, provided MIN_WINDOW_LOG is not above
    // 22.
    while (log < 63 && (uint64_t{1} << log) < bytes)
        ++log;
    return log;
}

std::optional<Encoded> Finish(ZSTD_CCtx* context, std::string_view data)
{
    std::string frame(ZSTD_compressBound(data.size()), '\0');
    const size_t size = ZSTD_compress2(context, frame.data(), frame.size(), data.data(), data.size());
    ZSTD_frameHeader header{};
    if (ZSTD_isError(size) || ZSTD_getFrameHeader(&header, frame.data(), size) != 0)
        return std::nullopt;
    frame.resize(size);
    return Encoded{std::move(frame), WindowLogFor(header.windowSize)};
}

} // namespace

std::optional<Encoded> Compress(std::string_view data, int level)
{
    const CContext context(ZSTD_createCCtx());
    if (!context || ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level)))
        return std::nullopt;
    return Finish(context.get(), data);
}

std::optional<Encoded> MakePatch(std::string_view base, std::string_view data, int level)
{
    const uint32_t windowLog = WindowLogFor(uint64_t{base.size()} + data.size());
    if (windowLog > MAX_WINDOW_LOG)
        return std::nullopt;
    const CContext context(ZSTD_createCCtx());
    if (!context || ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_enableLongDistanceMatching, 1)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, static_cast<int>(windowLog))) ||
        ZSTD_isError(ZSTD_CCtx_refPrefix(context.get(), base.data(), base.size())))
        return std::nullopt;
    return Finish(context.get(), data);
}
