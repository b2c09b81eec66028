/*
 * Paints a one-line progress report on stderr while worker threads bump the file and byte
 * counters. For terminal output, the constructor starts a painter thread that redraws the line
 * every 200 ms under the mutex. It stops when the destructor sets the stop flag, wakes the thread
 * and joins it. Otherwise nothing is ever printed.
 */
#include "Progress.h"

#include <cstdio>

namespace {

constexpr double MIB = 1024.0 * 1024.0;
constexpr auto REFRESH = std::chrono::milliseconds(200);

} // namespace

Progress::Progress(std::string verb, uint64_t totalFiles, uint64_t totalBytes, bool toTerminal)
    : m_verb(std::move(verb)), m_totalFiles(totalFiles), m_totalBytes(totalBytes), m_toTerminal(toTerminal)
{
    if (!m_toTerminal)
        return;
    m_painter = std::thread([this] {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop.wait_for(lock, REFRESH, [this] { return m_stopping; }))
            Show(false);
    });
}

Progress::~Progress()
{
    if (!m_toTerminal)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_stop.notify_one();
    m_painter.join();
    // Painting once more after the join shows the final counts, which the last timed redraw may
    // have missed, and ends the line with a newline.
    Show(true);
}

void Progress::Show(bool final) const
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    const double mebibytes = static_cast<double>(m_bytes.load()) / MIB;
    std::fprintf(stderr, "\r%s %llu/%llu files, %.1f/%.1f MiB, %.1f MiB/s%s", m_verb.c_str(),
                 static_cast<unsigned long long>(m_files.load()), static_cast<unsigned long long>(m_totalFiles),
                 mebibytes, static_cast<double>(m_totalBytes) / MIB, seconds > 0 ? mebibytes / seconds : 0.0,
                 final ? "\n" : "");
    std::fflush(stderr);
}
