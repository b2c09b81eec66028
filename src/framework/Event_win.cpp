/*
 * Owns an unnamed event; Wait is true only on WAIT_OBJECT_0, false on timeout or failure.
 */
#include "framework/Event_win.h"

Event::Event(EventReset reset)
    : m_handle(CreateEventW(nullptr, reset == EventReset::Manual, FALSE, nullptr))
{
}

bool Event::Wait(DWORD milliseconds) const
{
    return WaitForSingleObject(m_handle.Get(), milliseconds) == WAIT_OBJECT_0;
}
