// Whole files read and written, and work spread over the cores.
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

std::optional<std::string> ReadText(const std::filesystem::path& path);
bool WriteText(const std::filesystem::path& path, const std::string& text);

// Runs work(i) for every i below `count` on `jobs` threads (one per core for 0).
void ForEachParallel(size_t count, unsigned jobs, const std::function<void(size_t)>& work);

// The SHA-256 of `bytes`, in lower-case hexadecimal digits.
std::string Sha256Of(const std::string& bytes);
