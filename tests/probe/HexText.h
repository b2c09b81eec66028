// Bytes as lower-case hexadecimal text and back, for passing them on command lines and in files.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline std::string HexText(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char pair[3];
    for (uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

inline std::vector<uint8_t> BytesOfHexText(const std::wstring& text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}
