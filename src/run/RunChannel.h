// The one channel between the worker of a run and the window that shows it:
// the current status and progress, the bytes of the download, the open question
// with its answer, the facts of the disk-space question and the stop request.
// It alone holds the locks; every answer is tied to the question it answers.
#pragma once
#include "run/Statuses.h"
#include "run/StopSignal.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

// The states of a question and the answers to it.
constexpr int32_t ANSWER_IDLE = 0;     // no question open; also "woken without an answer"
constexpr int32_t ANSWER_WAITING = 1;  // the worker has asked and sleeps
constexpr int32_t ANSWER_TAKEN = 2;    // the window is showing the question
constexpr int32_t ANSWER_CONTINUE = 3;
constexpr int32_t ANSWER_STOP = 4;
constexpr int32_t ANSWER_LATER = 5;

// The drive that lacks space and the megabytes the run needs there.
struct LowSpace {
    std::wstring drive;
    int32_t megabytes = 0;
};

// What the window sees at one moment: a status and its question, read together.
struct RunView {
    int32_t status = IDS_UPDATE_INITIALISING;
    int32_t progress = 0;
    uint32_t question = 0;      // the open question, named by its number; 0 when none
    // ANSWER_WAITING, then ANSWER_TAKEN while the window shows the question; the
    // answer (ANSWER_IDLE for a wake-up) until the worker has read it.
    int32_t slot = ANSWER_IDLE;
    LowSpace lowSpace;          // with the question IDS_DISK_SPACE_LOW
    uint64_t fetchedBytes = 0;  // of the download, so far
    uint64_t totalBytes = 0;    // of the download; 0 when not known
};

class RunChannel {
public:
    RunChannel() = default;
    RunChannel(const RunChannel&) = delete;
    RunChannel& operator=(const RunChannel&) = delete;

    // The worker's side.
    void Publish(int32_t status);
    void Publish(int32_t status, int32_t progress);
    // The bytes fetched so far and the bytes to fetch (0 when not known).
    void PublishBytes(uint64_t fetched, uint64_t total);
    // Asks `status` and sleeps until this very question is answered. Returns the
    // answer, ANSWER_IDLE when the window woke it without one, and ANSWER_STOP
    // once a stop is requested, whatever was answered.
    int32_t Ask(int32_t status, const LowSpace& lowSpace = {});

    // The window's side. Each acts only on the question named, while it is open.
    RunView Read() const;
    // Marks the question as shown; false when it is not open or already taken.
    bool Take(uint32_t question);
    // ANSWER_CONTINUE, ANSWER_STOP or ANSWER_LATER; false when the question is
    // closed or already answered.
    bool Answer(uint32_t question, int32_t answer);
    // Ends the wait of a question that nobody has taken, without an answer.
    bool Wake(uint32_t question);

    // Either side.
    void RequestStop();
    bool StopRequested() const { return m_stop.IsRequested(); }
    const StopSignal& Stop() const { return m_stop; }

private:
    // Whether the worker still waits for `question`.
    bool IsOpen(uint32_t question) const
    {
        return question != 0 && question == m_view.question &&
               (m_view.slot == ANSWER_WAITING || m_view.slot == ANSWER_TAKEN);
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_answeredChanged;
    RunView m_view;
    uint32_t m_lastQuestion = 0;
    StopSignal m_stop;
};
