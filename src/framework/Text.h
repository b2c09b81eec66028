// Small text rules shared by the portable code.
#pragma once
#include <string>

// The runtime's locale-aware case mapping, applied to every character.
std::wstring ToLower(std::wstring text);
std::wstring ToUpper(std::wstring text);

// Removes white space (the runtime's wide-character space test) from both ends.
std::wstring Trim(const std::wstring& text);

// `text` with every `token` replaced by `value`.
std::wstring ReplaceAll(std::wstring text, const std::wstring& token, const std::wstring& value);

bool StartsWith(const std::wstring& text, const std::wstring& prefix);

// UTF-16 text as UTF-8 (a lone surrogate becomes U+FFFD).
std::string ToUtf8(const std::wstring& text);
