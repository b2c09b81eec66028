/*
 * Reads and writes INI text as a list of named sections, each holding key and value pairs in file
 * order, and converts a profile file's bytes to and from text. Lookups compare section and key
 * names after LowerListText and take the first match. ProfileFileBytes keeps ASCII text as it is
 * and writes other UTF-8 as UTF-16LE behind a byte-order mark; ProfileFileText turns that form
 * back into UTF-8 and passes anything else through.
 */
#include "IniText.h"

#include "PublishRules.h"
#include "framework/Text.h"

#include <algorithm>
#include <sstream>

std::vector<IniSection> ParseIni(const std::string& text)
{
    std::vector<IniSection> sections;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = TrimListText(line);
        // Blank lines and lines starting with ';' are skipped, judged after trimming.
        if (line.empty() || line[0] == ';')
            continue;
        if (line.front() == '[') {
            // The name runs to the first ']', or to the line's end when there is none; sections
            // with the same name stay separate entries.
            const size_t close = line.find(']');
            sections.push_back({TrimListText(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)), {}});
            continue;
        }
        const size_t equals = line.find('=');
        // Key lines before the first section, and lines without '=', are dropped.
        if (sections.empty() || equals == std::string::npos)
            continue;
        // The split is at the first '=', so "a=b=c" gives key "a" and value "b=c".
        sections.back().values.emplace_back(TrimListText(line.substr(0, equals)),
                                             TrimListText(line.substr(equals + 1)));
    }
    return sections;
}

IniValues SectionValues(const std::vector<IniSection>& sections, const std::string& section)
{
    for (const IniSection& candidate : sections) {
        if (LowerListText(candidate.name) == LowerListText(section))
            return candidate.values;
    }
    return {};
}

std::optional<std::string> FindIniValue(const std::vector<IniSection>& sections, const std::string& section,
                                        const std::string& key)
{
    // The loop runs over the returned copy, which lives for the whole loop.
    for (const auto& [name, value] : SectionValues(sections, section)) {
        if (LowerListText(name) == LowerListText(key))
            return value;
    }
    return std::nullopt;
}

std::string FormatIni(const std::vector<IniSection>& sections)
{
    std::string text;
    for (const IniSection& section : sections) {
        // Sections follow each other with no blank line between them.
        text += "[" + section.name + "]\r\n";
        for (const auto& [key, value] : section.values)
            text += key + "=" + value + "\r\n";
    }
    return text;
}

namespace {

const char UTF16LE_MARK[] = "\xFF\xFE";

// The code points of UTF-8 `text`; none when it is not UTF-8 (overlong forms,
// surrogates and values beyond U+10FFFF included).
std::optional<std::vector<char32_t>> DecodeUtf8(const std::string& text)
{
    std::vector<char32_t> points;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Bytes 0x80 to 0xBF cannot start a sequence and give length 0.
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > text.size())
            return std::nullopt;
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. E.g. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        char32_t point = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            point = (point << 6) | (next & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // The least values reject overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte
        // form needs.
        if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return std::nullopt;
        points.push_back(point);
        i += length;
    }
    return points;
}

void AppendUtf16Le(std::string& bytes, char16_t unit)
{
    // Low byte first, as little-endian order requires.
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
}

} // namespace

std::string ProfileFileBytes(const std::string& text)
{
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // ASCII text skips decoding; text that is ASCII or not UTF-8 is returned unchanged.
    const std::optional<std::vector<char32_t>> points = ascii ? std::nullopt : DecodeUtf8(text);
    if (!points)
        return text;
    std::string bytes = UTF16LE_MARK;
    for (const char32_t point : *points) {
        if (point < 0x10000) {
            AppendUtf16Le(bytes, static_cast<char16_t>(point));
        } else {
            // Code points past U+FFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600,
            // giving 0xD83D and 0xDE00.
            AppendUtf16Le(bytes, static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10)));
            AppendUtf16Le(bytes, static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
        }
    }
    return bytes;
}

std::string ProfileFileText(const std::string& bytes)
{
    if (bytes.compare(0, 2, UTF16LE_MARK) != 0)
        return bytes;
    // Each UTF-16 unit in a wide character of its own; ToUtf8 joins the pairs.
    std::wstring units;
    // A trailing odd byte has no partner and is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return ToUtf8(units);
}
