/*
 * Converts an update context to a byte body and back, for one updater to pass its run to another.
 * Writer appends little-endian integers, UTF-16 strings behind a marker and length prefix, and
 * counted string lists to one buffer; EncodeHandOffBody writes the context's fields in a fixed
 * order and HandOffMessage puts a 4-byte length in front. Reader walks a body with a failure flag
 * that, once set, makes every later read return an empty value. DecodeHandOffBody reads the fields
 * in that same order and then rejects any leftover byte, a status outside the known range, or
 * cursors outside their lists.
 */
#include "app/HandOff.h"

#include "framework/Text.h"

#include <limits>

namespace {

// The string marker: the byte 0xFF, then 0xFFFE as 16 bits.
constexpr uint8_t STRING_MARKER[] = {0xFF, 0xFE, 0xFF};
// Length escapes: each value written into a length field means that a wider field follows.
constexpr uint8_t LENGTH_ESCAPE_8 = 0xFF;
constexpr uint16_t LENGTH_ESCAPE_16 = 0xFFFF;
constexpr uint32_t LENGTH_ESCAPE_32 = 0xFFFFFFFF;
// A list count of 0xFFFF or more is written as this escape followed by a 4-byte count.
constexpr uint16_t COUNT_ESCAPE_16 = 0xFFFF;
// The smallest encoded string: the marker and a one-byte length.
constexpr size_t MIN_STRING_BYTES = 4;

// Collects fields into m_bytes until Take moves the buffer out.
class Writer {
public:
    void Byte(uint8_t value) { m_bytes.push_back(value); }
    // Writes the low `bytes` bytes, least significant first: 0x0102 with 2 gives 02 01.
    void Unsigned(uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            Byte(static_cast<uint8_t>(value >> (8 * i)));
    }
    // A negative value keeps its two's-complement bits, so -1 becomes FF FF FF FF.
    void Int(int32_t value) { Unsigned(static_cast<uint32_t>(value), 4); }

    void String(const std::wstring& text)
    {
        const std::u16string units = ToUtf16(text);
        for (uint8_t byte : STRING_MARKER)
            Byte(byte);
        const uint64_t length = units.size();
        // The escapes nest: 200 units take one byte, 300 take FF then 2C 01, and from 0xFFFE units
        // on the length goes into the 4-byte form after FF and FF FF.
        if (length < LENGTH_ESCAPE_8) {
            Byte(static_cast<uint8_t>(length));
        } else {
            Byte(LENGTH_ESCAPE_8);
            if (length < 0xFFFE) {
                Unsigned(length, 2);
            } else {
                Unsigned(LENGTH_ESCAPE_16, 2);
                if (length < LENGTH_ESCAPE_32) {
                    Unsigned(length, 4);
                } else {
                    Unsigned(LENGTH_ESCAPE_32, 4);
                    Unsigned(length, 8);
                }
            }
        }
        // Each unit takes two bytes, low byte first.
        for (char16_t unit : units)
            Unsigned(unit, 2);
    }

    void List(const std::vector<std::wstring>& items)
    {
        if (items.size() < COUNT_ESCAPE_16) {
            Unsigned(items.size(), 2);
        } else {
            Unsigned(COUNT_ESCAPE_16, 2);
            Unsigned(items.size(), 4);
        }
        for (const std::wstring& item : items)
            String(item);
    }

    std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
    // wchar_t holds UTF-16 units on Windows and whole code points elsewhere.
    static std::u16string ToUtf16(const std::wstring& text)
    {
        std::u16string units;
        // A code point above 0xFFFF is split into a surrogate pair: 0x1F600 minus 0x10000 is
        // 0xF600, giving D83D (0xD800 + 0x3D) and DE00 (0xDC00 + 0x200).
        for (wchar_t c : text) {
            const auto point = static_cast<uint32_t>(c);
            if (point > 0xFFFF) {
                units.push_back(static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10)));
                units.push_back(static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
            } else {
                units.push_back(static_cast<char16_t>(point));
            }
        }
        return units;
    }

    std::vector<uint8_t> m_bytes;
};

// Reads fields off a body; after the first failure every read fails.
class Reader {
public:
    // m_left counts the bytes not yet read, and m_data points at the first of them.
    Reader(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}

    bool Ok() const { return m_ok; }
    // Requires that no read failed and no byte is left, which lets decoding reject trailing bytes.
    bool AtEnd() const { return m_ok && m_left == 0; }

    uint64_t Unsigned(int bytes)
    {
        // A read past the end sets the failure flag, returns 0 and consumes nothing.
        if (!Need(static_cast<size_t>(bytes)))
            return 0;
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= static_cast<uint64_t>(m_data[i]) << (8 * i);
        Skip(static_cast<size_t>(bytes));
        return value;
    }
    int32_t Int() { return static_cast<int32_t>(static_cast<uint32_t>(Unsigned(4))); }

    std::wstring String()
    {
        // Any byte that differs from the marker fails the string.
        for (uint8_t expected : STRING_MARKER) {
            if (static_cast<uint8_t>(Unsigned(1)) != expected)
                return Fail<std::wstring>();
        }
        uint64_t length = Unsigned(1);
        if (length == LENGTH_ESCAPE_8) {
            length = Unsigned(2);
            if (length == LENGTH_ESCAPE_16) {
                length = Unsigned(4);
                if (length == LENGTH_ESCAPE_32)
                    length = Unsigned(8);
            }
        }
        // Each unit takes two bytes, so with 10 bytes left at most 5 units are accepted; the check
        // comes before FromUtf16 reserves memory, so a false length cannot cause a large
        // allocation.
        if (!m_ok || length > m_left / 2)
            return Fail<std::wstring>();
        return FromUtf16(static_cast<size_t>(length));
    }

    std::vector<std::wstring> List()
    {
        uint64_t count = Unsigned(2);
        if (count == COUNT_ESCAPE_16)
            count = Unsigned(4);
        // Each string takes at least MIN_STRING_BYTES, so 40 bytes left allow at most 10 items.
        if (!m_ok || count > m_left / MIN_STRING_BYTES)
            return Fail<std::vector<std::wstring>>();
        // Grown item by item: each takes bytes of the body, so the body bounds the memory.
        std::vector<std::wstring> items;
        // The loop stops at the first failed string, and decoding then discards the partial list.
        for (uint64_t i = 0; i < count && m_ok; ++i)
            items.push_back(String());
        return items;
    }

private:
    template <typename T>
    T Fail()
    {
        m_ok = false;
        return T();
    }

    bool Need(size_t bytes)
    {
        if (m_ok && bytes > m_left)
            m_ok = false;
        return m_ok;
    }

    void Skip(size_t bytes)
    {
        m_data += bytes;
        m_left -= bytes;
    }

    // `length` has already been checked against the remaining bytes, so these reads stay within
    // the body.
    std::wstring FromUtf16(size_t length)
    {
        std::wstring text;
        text.reserve(length);
        for (size_t i = 0; i < length; ++i) {
            uint32_t unit = static_cast<uint32_t>(Unsigned(2));
            // Where wchar_t is 4 bytes, a high surrogate is joined with the next unit when that
            // unit belongs to this string and its high byte, m_data[1] (little-endian), lies in
            // DC..DF; any other surrogate is kept as a single value.
            if constexpr (sizeof(wchar_t) == 4) {
                // A surrogate pair becomes one code point where wchar_t holds code points.
                if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length && m_data[1] >= 0xDC && m_data[1] < 0xE0) {
                    const uint32_t low = static_cast<uint32_t>(Unsigned(2));
                    // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
            text.push_back(static_cast<wchar_t>(unit));
        }
        return text;
    }

    const uint8_t* m_data;
    size_t m_left;
    bool m_ok = true;
};

// `cursor` may equal listSize, which means past the last item.
bool IsWithin(int32_t cursor, int32_t lowest, size_t listSize)
{
    return cursor >= lowest && static_cast<size_t>(cursor) <= listSize;
}

// The status lies between FIRST_STATUS and LAST_STATUS, the download cursor lies in 0..size, and
// the backup cursor is either -1 or lies in 0..size.
bool IsPlausible(const UpdateContext& context, int32_t status)
{
    return status >= FIRST_STATUS && status <= LAST_STATUS &&
           IsWithin(context.downloadCursor, 0, context.downloadList.size()) &&
           (context.backupCursor == -1 || IsWithin(context.backupCursor, 0, context.replacedPaths.size()));
}

} // namespace

// This field order must match DecodeHandOffBody exactly, because the body carries no field names.
std::vector<uint8_t> EncodeHandOffBody(const UpdateContext& context)
{
    Writer out;
    const ServerConfig& server = context.serverConfig;
    out.Int(server.useDefault);
    for (const std::wstring* text : {&server.protocol, &server.host, &server.port, &server.user, &server.password,
                                     &server.directory})
        out.String(*text);
    // Status and progress are taken from a single channel read so that they belong together.
    const RunView view = context.channel.Read();
    out.Int(view.status);
    out.Int(view.progress);
    for (const std::wstring* text :
         {&context.serverDirName, &context.workDir, &context.moduleDir, &context.exeName, &context.suiteRoot})
        out.String(*text);
    out.List(context.replacedPaths);
    out.List(context.downloadList);
    out.Int(context.downloadCursor);
    out.Int(context.backupCursor);
    return out.Take();
}

std::vector<uint8_t> HandOffMessage(const UpdateContext& context)
{
    const std::vector<uint8_t> body = EncodeHandOffBody(context);
    Writer message;
    message.Unsigned(body.size(), 4);
    std::vector<uint8_t> bytes = message.Take();
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

std::unique_ptr<UpdateContext> DecodeHandOffBody(const uint8_t* body, size_t size)
{
    // The size limit is checked before any parsing.
    if (size > MAX_HANDOFF_BODY)
        return nullptr;
    Reader in(body, size);
    auto context = std::make_unique<UpdateContext>();
    ServerConfig& server = context->serverConfig;
    server.useDefault = in.Int();
    for (std::wstring* text : {&server.protocol, &server.host, &server.port, &server.user, &server.password,
                               &server.directory})
        *text = in.String();
    const int32_t status = in.Int();
    const int32_t progress = in.Int();
    for (std::wstring* text :
         {&context->serverDirName, &context->workDir, &context->moduleDir, &context->exeName, &context->suiteRoot})
        *text = in.String();
    context->replacedPaths = in.List();
    context->downloadList = in.List();
    context->downloadCursor = in.Int();
    context->backupCursor = in.Int();
    // A failed read at any point leaves AtEnd false, so one check here covers every field.
    if (!in.AtEnd() || !IsPlausible(*context, status))
        return nullptr;
    // Status and progress go to the channel only after the whole body has been accepted.
    context->channel.Publish(status, progress);
    return context;
}

// Each of the four names is compared after ToLower, so only letter case may differ.
bool IsForProgram(const UpdateContext& received, const UpdateContext& own)
{
    return ToLower(received.workDir) == ToLower(own.workDir) && ToLower(received.moduleDir) == ToLower(own.moduleDir) &&
           ToLower(received.exeName) == ToLower(own.exeName) && ToLower(received.suiteRoot) == ToLower(own.suiteRoot);
}
