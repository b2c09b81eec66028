/*
 * Exercises DecodeZstd, which pulls a zstd frame through a reader callback, optionally decodes it
 * against a prefix (the base of a patch), and hands the output to a writer callback, under a
 * window limit and an output limit. Text builds repetitive data. FrameWithWindow builds frames
 * with a chosen window and no content size. Decode backs the callbacks with strings and can make a
 * chosen call fail. The tests check round trips of Compress and MakePatch output, each refusal
 * result, and that MakePatch refuses inputs needing a window past MAX_WINDOW_LOG.
 */
#include "Encoder.h"
#include "engine/ReleaseManifest.h"
#include "engine/ZstdDecode.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <string>

namespace {

std::string Text(size_t size, char seed)
{
    std::string text;
    for (size_t i = 0; text.size() < size; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + seed + "\n";
    text.resize(size);
    return text;
}

// A frame that announces no size and a window of 2^windowLog, as a hostile server's might.
std::string FrameWithWindow(const std::string& data, int windowLog)
{
    // With the content-size flag off, the frame header cannot show the size, so the decoder has
    // only the declared window to go by.
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
    // Streamed, so that the encoder never learns the size and keeps the window.
    std::string frame(ZSTD_compressBound(data.size()) + 1024, '\0');
    ZSTD_outBuffer output{frame.data(), frame.size(), 0};
    ZSTD_inBuffer input{data.data(), data.size(), 0};
    ZSTD_compressStream2(context, &output, &input, ZSTD_e_continue);
    ZSTD_inBuffer end{nullptr, 0, 0};
    // With ZSTD_e_end, the call returns how many bytes are still to flush; zero means the frame is
    // complete. The compressBound-plus-1024 buffer gives the flush room to finish.
    while (ZSTD_compressStream2(context, &output, &end, ZSTD_e_end) != 0) {
    }
    ZSTD_freeCCtx(context);
    frame.resize(output.pos);
    return frame;
}

struct Decoding {
    DecodeResult result;
    std::string output;
};

// Decodes `frame` in small reads; `failRead`/`failWrite` make the nth call fail.
Decoding Decode(const std::string& frame, std::string_view prefix, uint32_t windowLog, uint64_t maxOutput,
                int failRead = -1, int failWrite = -1)
{
    // The reader hands out at most 1000 bytes per call, so a frame spans many reads. Once the
    // frame is used up it returns zero.
    size_t position = 0;
    int reads = 0;
    int writes = 0;
    std::string output;
    const DecodeReader read = [&](uint8_t* buffer, size_t size) -> std::optional<size_t> {
        // Calls are counted from zero, so failRead = 1 fails the second read and failWrite = 0
        // fails the first write.
        if (reads++ == failRead)
            return std::nullopt;
        const size_t piece = std::min({size, frame.size() - position, size_t{1000}});
        std::copy_n(frame.data() + position, piece, buffer);
        position += piece;
        return piece;
    };
    const DecodeWriter write = [&](const uint8_t* bytes, size_t size) {
        if (writes++ == failWrite)
            return false;
        output.append(reinterpret_cast<const char*>(bytes), size);
        return true;
    };
    return {DecodeZstd(read, write, prefix, windowLog, maxOutput), output};
}

// Both the plain compressed file and the patch against the 300000-byte base must decode to
// `changed`. The patch stays under 200 bytes because the base supplies almost all of the content.
TEST(ZstdDecode, CompressedFilesAndPatchesDecodeToTheirFiles)
{
    const std::string base = Text(300000, 'a');
    std::string changed = base;
    changed.replace(1000, 5, "XXXXX");
    changed += "appended";
    const std::optional<Encoded> compressed = Compress(changed, 19);
    const std::optional<Encoded> patch = MakePatch(base, changed, 19);
    ASSERT_TRUE(compressed && patch);
    EXPECT_LT(patch->bytes.size(), 200u);
    for (const auto& [frame, prefix, windowLog] : {std::tuple{compressed->bytes, std::string(), compressed->windowLog},
                                                   std::tuple{patch->bytes, base, patch->windowLog}}) {
        // maxOutput is exactly the file's size, so output that reaches the limit without passing
        // it is accepted.
        const Decoding decoded = Decode(frame, prefix, windowLog, changed.size());
        EXPECT_EQ(decoded.result, DecodeResult::Decoded);
        EXPECT_TRUE(decoded.output == changed);
    }
}

// Each row changes one thing. Output one byte over the limit gives TooLarge. A frame window of
// 2^21 against a release window of 20 gives WindowTooLarge. A patch without its base gives
// Corrupt. A window past MAX_WINDOW_LOG is refused even when 31 is allowed. Cut or empty input
// gives Truncated, while foreign or damaged bytes give Corrupt. A failing callback gives
// ReadFailed or WriteFailed.
TEST(ZstdDecode, HostileOrBrokenInputIsRefused)
{
    const std::string base = Text(300000, 'a');
    const std::string file = Text(300000, 'b');
    const std::string frame = Compress(file, 3)->bytes;
    const std::string patch = MakePatch(base, file, 3)->bytes;
    const struct {
        const char* name;
        std::string frame;
        std::string prefix;
        uint32_t windowLog;
        uint64_t maxOutput;
        int failRead;
        int failWrite;
        DecodeResult expected;
    } cases[] = {
        {"one byte more than allowed", frame, "", 20, file.size() - 1, -1, -1, DecodeResult::TooLarge},
        {"a window larger than the release says", FrameWithWindow(file, 21), "", 20, file.size(), -1, -1,
         DecodeResult::WindowTooLarge},
        {"a patch without its base", patch, "", 27, file.size(), -1, -1, DecodeResult::Corrupt},
        {"a window beyond the cap, whatever the release says", FrameWithWindow(file, MAX_WINDOW_LOG + 1), "", 31,
         file.size(), -1, -1, DecodeResult::WindowTooLarge},
        {"the window the release says", FrameWithWindow(file, 20), "", 20, file.size(), -1, -1,
         DecodeResult::Decoded},
        {"cut in the middle", frame.substr(0, frame.size() / 2), "", 20, file.size(), -1, -1, DecodeResult::Truncated},
        {"no data", "", "", 20, file.size(), -1, -1, DecodeResult::Truncated},
        {"not zstd", "PK\3\4 an archive of another kind", "", 20, file.size(), -1, -1, DecodeResult::Corrupt},
        {"a damaged frame", frame.substr(0, 20) + std::string(200, '\xff') + frame.substr(220), "", 20, file.size(),
         -1, -1, DecodeResult::Corrupt},
        {"a read fails", frame, "", 20, file.size(), 1, -1, DecodeResult::ReadFailed},
        {"a write fails", frame, "", 20, file.size(), -1, 0, DecodeResult::WriteFailed},
    };
    for (const auto& row : cases)
        EXPECT_EQ(Decode(row.frame, row.prefix, row.windowLog, row.maxOutput, row.failRead, row.failWrite).result,
                  row.expected)
            << row.name;
}

TEST(ZstdDecode, NoPatchNeedsAWindowBeyondTheCap)
{
    // The base is 2^(MAX_WINDOW_LOG-1) bytes and the file is one byte longer, so together they
    // exceed 2^MAX_WINDOW_LOG and MakePatch gives nothing.
    const std::string half(size_t{1} << (MAX_WINDOW_LOG - 1), 'x');
    EXPECT_FALSE(MakePatch(half, half + "y", 1)) << "the base and the file exceed 2^MAX_WINDOW_LOG";
}

} // namespace
