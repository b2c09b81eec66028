/*
 * Owns one thread that runs a plain function; the destructor joins it, so destroying a
 * WorkerThread waits for the thread unless Abandon dropped the handle.
 */
#include "framework/WorkerThread_win.h"

WorkerThread::~WorkerThread()
{
    Join();
}

bool WorkerThread::Start(Function function, void* parameter, int priority)
{
    if (m_thread)
        return false;
    // Kept in the object because the new thread reads it through a pointer after Start returns.
    m_launch = Launch{function, parameter};
    // Suspended so the priority applies before the function runs.
    m_thread.Reset(CreateThread(nullptr, 0, &WorkerThread::Entry, &m_launch, CREATE_SUSPENDED, nullptr));
    if (!m_thread)
        return false;
    SetThreadPriority(m_thread.Get(), priority);
    if (ResumeThread(m_thread.Get()) == static_cast<DWORD>(-1)) {
        // The thread never ran a line: ending it cannot leave anything half done.
        TerminateThread(m_thread.Get(), ERROR_GEN_FAILURE);
        m_thread.Reset();
        return false;
    }
    return true;
}

bool WorkerThread::IsRunning() const
{
    return m_thread && WaitForSingleObject(m_thread.Get(), 0) == WAIT_TIMEOUT;
}

bool WorkerThread::Join(DWORD milliseconds) const
{
    return !m_thread || WaitForSingleObject(m_thread.Get(), milliseconds) == WAIT_OBJECT_0;
}

DWORD WINAPI WorkerThread::Entry(void* launch)
{
    const Launch& target = *static_cast<const Launch*>(launch);
    return target.function(target.parameter);
}
