// Progress of long work on a terminal: files and bytes done, and the rate.
// Silent when the output is not a terminal.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class Progress {
public:
    Progress(std::string verb, uint64_t totalFiles, uint64_t totalBytes, bool toTerminal);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Safe from any thread.
    void AddBytes(uint64_t bytes) { m_bytes += bytes; }
    void AddFile() { ++m_files; }

private:
    void Show(bool final) const;

    std::string m_verb;
    uint64_t m_totalFiles;
    uint64_t m_totalBytes;
    std::atomic<uint64_t> m_files{0};
    std::atomic<uint64_t> m_bytes{0};
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    bool m_toTerminal;
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::thread m_painter;
};
