/*
 * Reads and writes one unsigned decimal number per file, with a file's whole contents being the
 * number's digits and nothing else.
 */
#include "engine/NumberFile_win.h"

#include "engine/FileAccess_win.h"
#include "framework/UniqueHandle_win.h"

std::optional<uint64_t> ReadNumberFile(const std::wstring& path)
{
    const std::optional<std::string> text = ReadFileBytes(path);
    // At most 19 digits always fits in a uint64_t, so stoull cannot overflow; signs, spaces and
    // newlines all make it none.
    if (!text || text->empty() || text->size() > 19 || text->find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(*text);
}

void WriteNumberFile(const std::wstring& path, uint64_t value)
{
    const std::string text = std::to_string(value);
    // CREATE_ALWAYS replaces any earlier number; an unopenable file writes nothing, silently.
    const UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_WRITE_THROUGH, nullptr));
    DWORD written = 0;
    if (file)
        WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
