/*
 * File helpers for the publishing tools: whole-file text read and written in binary mode, a
 * parallel loop over indices, the SHA-256 of a string, folder normalization, and HashFile.
 * HashFile reads a file in CHUNK-sized pieces, feeds each piece to MD5 and, when asked, SHA-256,
 * copies it to a destination when one is given, and reports each piece and the finished file to
 * the progress counter.
 */
#include "FileWork.h"

#include "Hasher.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Small enough that a piece is still in the cache when it is hashed and copied.
constexpr size_t CHUNK = 128 << 10;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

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
    // Each thread takes the next unclaimed index from the shared counter, so every index below
    // `count` runs once, on whichever thread claims it, and `work` must tolerate concurrent calls.
    auto worker = [&] {
        for (size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> threads;
    // The calling thread works too, so at most jobs - 1 extra threads start and never more than
    // count - 1: count 3 with jobs 8 starts 2, and count 0 starts none.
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

fs::path NormalFolder(const fs::path& folder)
{
    fs::path normal = fs::absolute(folder).lexically_normal();
    // A trailing separator leaves an empty file name after normalizing, so the parent is taken:
    // "/srv/tree/" becomes "/srv/tree".
    return normal.has_filename() ? normal : normal.parent_path();
}

std::optional<FileDigests> HashFile(const fs::path& from, const fs::path& to, Progress& progress,
                                    DigestsWanted wanted)
{
    const File input(std::fopen(from.c_str(), "rb"));
    if (!input)
        return std::nullopt;
    File output;
    if (!to.empty()) {
        output.reset(std::fopen(to.c_str(), "wb"));
        if (!output)
            return std::nullopt;
    }
    Hasher md5(Hasher::Algorithm::Md5);
    std::optional<Hasher> sha256;
    if (wanted == DigestsWanted::Md5AndSha256)
        sha256.emplace(Hasher::Algorithm::Sha256);
    uint64_t size = 0;
    std::vector<char> chunk(CHUNK);
    for (;;) {
        const size_t read = std::fread(chunk.data(), 1, chunk.size(), input.get());
        if (read > 0) {
            md5.Update(chunk.data(), read);
            if (sha256)
                sha256->Update(chunk.data(), read);
            size += read;
            if (output && std::fwrite(chunk.data(), 1, read, output.get()) != read)
                return std::nullopt;
            progress.AddBytes(read);
        }
        // A short read means end of file or a read error; the ferror check below tells the two
        // apart.
        if (read < chunk.size())
            break;
    }
    if (std::ferror(input.get()) || (output && std::fflush(output.get()) != 0))
        return std::nullopt;
    // Counted only once the whole file has been read, copied and flushed.
    progress.AddFile();
    return FileDigests{md5.HexDigest(), sha256 ? sha256->HexDigest() : std::string(), size};
}
