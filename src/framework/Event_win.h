// An unnamed event, owned.
#pragma once
#include "framework/UniqueHandle_win.h"

enum class EventReset { Auto, Manual };

class Event {
public:
    // Creates the event non-signalled; IsValid tells whether that worked.
    explicit Event(EventReset reset);

    bool IsValid() const { return m_handle.IsValid(); }
    HANDLE Handle() const { return m_handle.Get(); }

    void Signal() const { SetEvent(m_handle.Get()); }
    // True when the event was signalled within `milliseconds`.
    bool Wait(DWORD milliseconds = INFINITE) const;

private:
    UniqueKernelHandle m_handle;
};
