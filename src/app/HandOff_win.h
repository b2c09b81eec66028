// The hand-off of a run from an updater to the updater it has started, over the
// pipe named after the instance key. Only the two of them can take part: the
// pipe is made first by the old updater, for this user and the administrators
// only, serves only the process it started, and the new updater takes a run
// only from its own parent, and only for its own folders.
#pragma once
#include "run/UpdateContext.h"

#include <windows.h>

#include <memory>
#include <string>

// How long the old updater serves the pipe: until the new one has connected,
// read the run and closed its end.
constexpr DWORD HANDOFF_SERVE_MS = 30000;
// How long the new updater looks for the pipe before it starts afresh.
constexpr DWORD HANDOFF_FIND_MS = 5000;

// Offers `context` once to `client`, the updater just started, and waits until
// it has taken it. False when the pipe cannot be made (another program holds its
// name), when the client does not take the run in time or ends first.
bool SendHandOff(const UpdateContext& context, const std::wstring& instanceKey, HANDLE client);

// The run that this process's parent offers; null when no pipe appears in time,
// when the pipe is served by another process, when the message is malformed or
// names other folders than `own`. The run's connection is made from its server.
std::unique_ptr<UpdateContext> ReceiveHandOff(const std::wstring& instanceKey, const UpdateContext& own);
