#include "FileWork.h"

#include "Hasher.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

std::optional<std::string> ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return static_cast<bool>(file.flush());
}

void ForEachParallel(size_t count, unsigned jobs, const std::function<void(size_t)>& work)
{
    if (jobs == 0)
        jobs = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> threads;
    for (unsigned j = 1; j < jobs && j < count; ++j)
        threads.emplace_back(worker);
    worker();
    for (std::thread& thread : threads)
        thread.join();
}

std::string Sha256Of(const std::string& bytes)
{
    Hasher hasher(Hasher::Algorithm::Sha256);
    hasher.Update(bytes.data(), bytes.size());
    return hasher.HexDigest();
}
