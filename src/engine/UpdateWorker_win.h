// The worker thread of an update run and the values it shares with the user interface.
#pragma once
#include <windows.h>

#include <string>

// The answer slot (ANSWER_*), written with interlocked operations by both sides.
extern volatile LONG g_answer;
// Auto-reset; the interface signals it after answering. Made by the interface.
extern HANDLE g_answerEvent;
// Cleared when the main window closes; a woken worker then stops.
extern volatile LONG g_keepRunning;
// 1 when the process has administrative rights.
extern volatile LONG g_isElevated;
// The step the user agreed to before a restart (OPERATE_*), set by start-up.
extern volatile LONG g_operate;
// The drive and the megabytes of the last disk-space question.
extern std::wstring g_lowSpaceDrive;
extern volatile LONG g_lowSpaceMb;

// The thread function: runs the update of the UpdateContext at `context`; returns 0.
DWORD UpdateWorker(void* context);

// Names the file that records every status and answer of a run, when set; for tests
// and support only, it changes nothing else.
constexpr wchar_t TRACE_VARIABLE[] = L"MORVEX_TRACE";
