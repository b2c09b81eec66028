/*
 * Stores the time of the last run and the time of the system start in updatelog.ini, and decides
 * from the stored start whether an automatic check is due. Each time is stored as local text to
 * the minute, and any failure to read, parse or convert it counts as due.
 */
#include "app/Schedule_win.h"

#include "app/Schedule.h"
#include "config/InstallLayout_win.h"
#include "framework/Ini_win.h"

#include <windows.h>

#include <ctime>
#include <optional>

namespace {

const wchar_t RUN_TIME_SECTION[] = L"RunTime";
const wchar_t RUN_TIME_KEY[] = L"RunTime";
const wchar_t BOOT_TIME_KEY[] = L"BootTime";
constexpr DWORD BOOT_TIME_CAPACITY = 64;

std::wstring UpdateLogPath()
{
    return UserDataFilePath(L"updatelog.ini");
}

int64_t Now()
{
    return static_cast<int64_t>(_time64(nullptr));
}

std::optional<int64_t> LocalTimeToSeconds(const RunTimeFields& fields)
{
    std::tm local{};
    local.tm_year = fields.year - 1900;
    local.tm_mon = fields.month - 1;
    local.tm_mday = fields.day;
    local.tm_hour = fields.hour;
    local.tm_min = fields.minute;
    local.tm_isdst = -1; // the system decides on daylight-saving time
    const __time64_t seconds = _mktime64(&local);
    // _mktime64 returns -1 for a time it cannot represent.
    if (seconds == -1)
        return std::nullopt;
    return static_cast<int64_t>(seconds);
}

} // namespace

std::wstring FormatLocalTime(int64_t seconds)
{
    const __time64_t time = seconds;
    std::tm local{};
    if (_localtime64_s(&local, &time) != 0)
        return std::wstring();
    // Seconds are dropped here, so a stored boot time can be up to 59 s earlier than the real one;
    // the five-minute tolerance absorbs this.
    return FormatRunTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min});
}

void RecordRunTimes()
{
    const int64_t now = Now();
    // The current time and the start time are both derived from the same `now`.
    WriteIniValue(UpdateLogPath(), RUN_TIME_SECTION, RUN_TIME_KEY, FormatLocalTime(now));
    WriteIniValue(UpdateLogPath(), RUN_TIME_SECTION, BOOT_TIME_KEY,
                  FormatLocalTime(BootTimeSeconds(now, GetTickCount())));
}

bool IsAutoCheckDue()
{
    const IniValue stored = ReadIniValue(UpdateLogPath(), RUN_TIME_SECTION, BOOT_TIME_KEY, BOOT_TIME_CAPACITY);
    // A missing file or key means no run has been recorded yet, so a check is due.
    if (stored.lastError != ERROR_SUCCESS)
        return true;
    const std::optional<RunTimeFields> fields = ParseRunTime(stored.text);
    if (!fields)
        return true;
    const std::optional<int64_t> bootSeconds = LocalTimeToSeconds(*fields);
    if (!bootSeconds)
        return true;
    return !IsSameBoot(Now(), GetTickCount(), *bootSeconds);
}
