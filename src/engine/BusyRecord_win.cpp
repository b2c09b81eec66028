/*
 * Keeps two number files in the working directory: the time before which automatic runs leave a
 * busy server alone, and the count of busy answers in a row. RecordBusyAnswer raises the count and
 * computes the next allowed check from the server's retry text, the count and a random number.
 * ClearBusyAnswers deletes both files.
 */
#include "engine/BusyRecord_win.h"

#include "engine/NumberFile_win.h"
#include "framework/Paths.h"
#include "run/RetryRules.h"

#include <windows.h>

#include <ctime>

namespace {

constexpr wchar_t NEXT_CHECK_FILE[] = L"busy.until";
constexpr wchar_t ANSWERS_FILE[] = L"busy.answers";

uint64_t Now()
{
    return static_cast<uint64_t>(std::time(nullptr));
}

} // namespace

bool ServerTakesChecksNow(const std::wstring& workDir)
{
    const std::optional<uint64_t> next = ReadNumberFile(JoinPath(workDir, NEXT_CHECK_FILE));
    // A time beyond the longest wait from now was not written by a busy answer.
    return !next || *next <= Now() || *next > Now() + MAX_RETRY_AFTER_SECONDS;
}

uint32_t RecordBusyAnswer(const std::wstring& workDir, const std::string& retryAfter, uint32_t random)
{
    const uint64_t now = Now();
    const uint64_t answers = ReadNumberFile(JoinPath(workDir, ANSWERS_FILE)).value_or(0) + 1;
    const uint64_t next =
        NextAllowedCheck(now, RetryAfterSeconds(retryAfter, now), static_cast<uint32_t>(std::min<uint64_t>(answers, 64)),
                         random);
    WriteNumberFile(JoinPath(workDir, ANSWERS_FILE), answers);
    WriteNumberFile(JoinPath(workDir, NEXT_CHECK_FILE), next);
    return static_cast<uint32_t>(next - now);
}

void ClearBusyAnswers(const std::wstring& workDir)
{
    DeleteFileW(JoinPath(workDir, ANSWERS_FILE).c_str());
    DeleteFileW(JoinPath(workDir, NEXT_CHECK_FILE).c_str());
}
