// The free space of the disk that holds the installation.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// Whole megabytes (MiB) free for the caller on the disk of `directory`; none when unknown.
std::optional<uint64_t> FreeMegabytes(const std::wstring& directory);
