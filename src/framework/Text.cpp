/*
 * Case mapping, trimming, prefix tests, token replacement and UTF-16 to UTF-8 encoding, each
 * returning a new string.
 */
#include "framework/Text.h"

#include <cstdint>

#include <cwctype>

std::wstring ToLower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    return text;
}

std::wstring ToUpper(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c)));
    return text;
}

std::wstring Trim(const std::wstring& text)
{
    auto isSpace = [](wchar_t c) { return std::iswspace(static_cast<std::wint_t>(c)) != 0; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    // end stops at begin, so all-blank text gives an empty string.
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix)
{
    // compare clamps to the text's length, so text shorter than the prefix never matches.
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::wstring ReplaceAll(std::wstring text, const std::wstring& token, const std::wstring& value)
{
    // The search resumes after the inserted value, so a value that contains the token, as "a" to
    // "aa", cannot repeat endlessly.
    for (size_t at = text.find(token); at != std::wstring::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
    return text;
}

std::string ToUtf8(const std::wstring& text)
{
    std::string utf8;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t code = static_cast<uint32_t>(text[i]) & 0x1FFFFF;
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x1F600, written F0 9F 98 80.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && (text[i + 1] & 0xFC00) == 0xDC00)
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint32_t>(text[++i]) - 0xDC00);
        else if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            code = 0xFFFD;
        // One to four bytes by range: below 0x80, 0x800, 0x10000, else four; U+00E9 gives C3 A9.
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (code >> 12));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (code >> 18));
            utf8 += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return utf8;
}
