// What the working folder keeps of a server that answered busy: when an
// automatic run may ask it again, and how many busy answers came in a row.
#pragma once
#include <cstdint>
#include <string>

// Whether an automatic run may ask the server now.
bool ServerTakesChecksNow(const std::wstring& workDir);

// Keeps a busy answer that asked `retryAfter` (empty: nothing); returns the
// seconds until the server may be asked again.
uint32_t RecordBusyAnswer(const std::wstring& workDir, const std::string& retryAfter, uint32_t random);

// Forgets the busy answers.
void ClearBusyAnswers(const std::wstring& workDir);
