/*
 * The worker writes status, progress and bytes, and Ask opens a numbered question and sleeps on
 * m_answeredChanged. The window reads copies and moves the slot from waiting to taken and then to
 * an answer, or back to idle through Wake. Every window call checks IsOpen under m_mutex, so a
 * call naming an older question does nothing.
 */
#include "run/RunChannel.h"

void RunChannel::Publish(int32_t status)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_view.status = status;
}

void RunChannel::Publish(int32_t status, int32_t progress)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_view.status = status;
    m_view.progress = progress;
}

void RunChannel::PublishBytes(uint64_t fetched, uint64_t total)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_view.fetchedBytes = fetched;
    m_view.totalBytes = total;
}

int32_t RunChannel::Ask(int32_t status, const LowSpace& lowSpace)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_view.status = status;
    m_view.lowSpace = lowSpace;
    // A fresh number for each question makes a late answer to an earlier one fail IsOpen.
    m_view.question = ++m_lastQuestion;
    m_view.slot = ANSWER_WAITING;
    const uint32_t question = m_view.question;
    m_answeredChanged.wait(lock, [this, question] { return !IsOpen(question) || m_stop.IsRequested(); });
    // A requested stop overrides any answer already in the slot.
    const int32_t answer = m_stop.IsRequested() ? ANSWER_STOP : m_view.slot;
    // Closing the question here makes every later Take, Answer or Wake for it return false.
    m_view.question = 0;
    m_view.slot = ANSWER_IDLE;
    return answer;
}

RunView RunChannel::Read() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_view;
}

bool RunChannel::Take(uint32_t question)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!IsOpen(question) || m_view.slot != ANSWER_WAITING)
        return false;
    m_view.slot = ANSWER_TAKEN;
    return true;
}

bool RunChannel::Answer(uint32_t question, int32_t answer)
{
    if (answer != ANSWER_CONTINUE && answer != ANSWER_STOP && answer != ANSWER_LATER)
        return false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!IsOpen(question))
            return false;
        m_view.slot = answer;
    }
    m_answeredChanged.notify_all();
    return true;
}

bool RunChannel::Wake(uint32_t question)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!IsOpen(question) || m_view.slot != ANSWER_WAITING)
            return false;
        // Setting the slot to idle closes the question, so the waiting Ask returns ANSWER_IDLE. A
        // taken question cannot be woken, only answered.
        m_view.slot = ANSWER_IDLE;
    }
    m_answeredChanged.notify_all();
    return true;
}

void RunChannel::RequestStop()
{
    m_stop.Request();
    {
        // Taken so that a worker between its check and its sleep cannot miss the wake-up.
        const std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_answeredChanged.notify_all();
}
