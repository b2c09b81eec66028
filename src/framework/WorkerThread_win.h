// A worker thread, owned: started with a priority, joined before it is freed.
#pragma once
#include "framework/UniqueHandle_win.h"

class WorkerThread {
public:
    using Function = DWORD (*)(void* parameter);

    WorkerThread() = default;
    // Waits for a running thread before its handle is closed.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Creates the thread suspended, sets its priority and resumes it.
    bool Start(Function function, void* parameter, int priority);
    bool IsRunning() const;
    // Waits until the thread has returned; true at once when none was started.
    bool Join(DWORD milliseconds = INFINITE) const;
    // Lets a thread that did not end in time run on unowned; the end of the process stops it.
    void Abandon() { m_thread.Reset(); }

private:
    struct Launch {
        Function function;
        void* parameter;
    };
    static DWORD WINAPI Entry(void* launch);

    Launch m_launch{};
    UniqueKernelHandle m_thread;
};
