/*
 * Decodes a zstd-compressed source fetched to disk into its output file, streaming it through
 * reader and writer callbacks. For a patch, MappedBase maps the installed base file read-only, and
 * its bytes are given to the decoder as its reference. The optional holding MappedBase owns the
 * file, mapping and view handles until DecodeSource returns, so the view stays valid throughout
 * decoding. Only a Decoded result counts as success.
 */
#include "engine/SourceDecoding_win.h"

#include "engine/ZstdDecode.h"
#include "framework/UniqueHandle_win.h"

#include <string_view>

namespace {

// The installed file a patch applies to, mapped for reading.
class MappedBase {
public:
    // Bytes beyond the largest window could never be referred to: such a base is refused.
    explicit MappedBase(const std::wstring& path)
        : m_file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
        LARGE_INTEGER size{};
        if (!m_file || !GetFileSizeEx(m_file.Get(), &size) || size.QuadPart > (LONGLONG{1} << MAX_WINDOW_LOG))
            return;
        m_opened = true;
        // A zero-length base is accepted with empty bytes and no mapping, since a zero-size file
        // cannot be mapped.
        if (size.QuadPart == 0)
            return;
        m_mapping.Reset(CreateFileMappingW(m_file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
        if (m_mapping)
            m_view.Reset(MapViewOfFile(m_mapping.Get(), FILE_MAP_READ, 0, 0, 0));
        // A failed mapping or view leaves the base unopened, so the patch is refused.
        if (m_view)
            m_bytes = std::string_view(static_cast<const char*>(m_view.Get()), static_cast<size_t>(size.QuadPart));
        else
            m_opened = false;
    }

    bool IsOpen() const { return m_opened; }
    std::string_view Bytes() const { return m_bytes; }

private:
    UniqueFile m_file;
    UniqueKernelHandle m_mapping;
    UniqueMappedView m_view;
    std::string_view m_bytes;
    bool m_opened = false;
};

} // namespace

bool DecodeSource(const FetchSource& source, const std::wstring& outPath, uint64_t maxBytes, const StopSignal& stop)
{
    std::optional<MappedBase> base;
    if (source.encoding == SourceKind::Patch) {
        base.emplace(source.basePath);
        if (!base->IsOpen())
            return false;
    }
    const UniqueFile input(CreateFileW(source.localPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    // CREATE_ALWAYS truncates any earlier output, so a repeated decode starts from an empty file.
    const UniqueFile output(CreateFileW(outPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!input || !output)
        return false;
    const DecodeReader read = [&](uint8_t* buffer, size_t size) -> std::optional<size_t> {
        DWORD got = 0;
        // A raised stop is reported as a failed read, which ends the decode.
        if (stop.IsRequested() || !ReadFile(input.Get(), buffer, static_cast<DWORD>(size), &got, nullptr))
            return std::nullopt;
        return got;
    };
    const DecodeWriter write = [&](const uint8_t* bytes, size_t size) {
        DWORD written = 0;
        // A short write counts as a failure.
        return WriteFile(output.Get(), bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
    };
    return DecodeZstd(read, write, base ? base->Bytes() : std::string_view(), source.windowLog, maxBytes) ==
           DecodeResult::Decoded;
}
