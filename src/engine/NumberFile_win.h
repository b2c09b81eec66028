// Small numbers the working folder keeps from one run to the next, one a file.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// The decimal number in the file at `path`; none when there is none, or anything else.
std::optional<uint64_t> ReadNumberFile(const std::wstring& path);

// Writes `value` to the file at `path`, through to the disk.
void WriteNumberFile(const std::wstring& path, uint64_t value);
