#include "ui/StatusTable.h"

#include "framework/Text.h"
#include "run/RetryRules.h"
#include "run/RunMode.h"
#include "ui/ResourceIds.h"

#include <algorithm>

namespace {

constexpr int32_t SECONDS_PER_MINUTE = 60;
constexpr int32_t MINUTES_PER_HOUR = 60;
// The longest a busy server may make a run wait.
constexpr int32_t MAX_WAIT_MINUTES = static_cast<int32_t>(MAX_RETRY_AFTER_SECONDS / SECONDS_PER_MINUTE);

std::wstring Filled(const std::wstring& text, const wchar_t* token, int32_t value)
{
    return ReplaceAll(text, token, std::to_wstring(value));
}

} // namespace

TickKind KindOf(int32_t status, int32_t mode)
{
    switch (status) {
    case IDS_NEW_UPDATER_AVAILABLE:
    case IDS_DISK_SPACE_LOW:
    case IDS_NEW_SUITE_AVAILABLE:
    case IDS_SUITE_RUNNING:
        return TickKind::Question;
    case IDS_DOWNLOAD_SUCCEEDED:
        return TickKind::DownloadFinished;
    case IDS_TRAY_ICON_ENABLED:
    case IDS_DOWNLOADING_SUITE:
    case IDS_INSTALLING:
        return TickKind::TrayStep;
    case IDS_DOWNLOAD_FAILED:
    case IDS_REMOVE_OLD_FILES_FAILED:
    case IDS_UPDATER_UPDATE_FAILED:
    case IDS_SUITE_CHECK_FAILED:
    case IDS_DISABLE_SUITE_FAILED:
    case IDS_ENABLE_SUITE_FAILED:
    case IDS_RELEASE_REFUSED:
    case IDS_UPDATE_SUCCEEDED:
        return TickKind::ClosingNotice;
    case IDS_NETWORK_INVALID:
    case IDS_CANNOT_CONNECT_SERVER:
    case IDS_UNKNOWN_CONDITION:
    case IDS_NO_SERVER_VERSION:
    case IDS_ALREADY_LATEST:
    case IDS_SERVER_BUSY:
    case IDS_CERTIFICATE_REFUSED:
        return mode == MODE_MANUAL ? TickKind::ClosingNotice : TickKind::QuietClose;
    case IDS_UPDATE_ENDED:
        return TickKind::QuietClose;
    case IDS_UPDATER_RESTARTING:
        return TickKind::Restart;
    default:
        return TickKind::Nothing;
    }
}

bool NeedsWaitingWorker(TickKind kind)
{
    return kind == TickKind::Question || kind == TickKind::DownloadFinished || kind == TickKind::TrayStep;
}

bool MustFinish(int32_t status)
{
    return status == IDS_INSTALLING || status == IDS_REMOVING_OLD_FILES || status == IDS_REPLACING_FILES ||
           status == IDS_ROLLING_BACK;
}

int32_t TrayStepIcon(int32_t status)
{
    switch (status) {
    case IDS_DOWNLOADING_SUITE:
        return IDI_TRAY_DOWNLOAD;
    case IDS_INSTALLING:
        return IDI_TRAY_READY;
    default:
        return IDI_TRAY_APP;
    }
}

std::wstring TrayText(const std::wstring& statusText, int32_t progress)
{
    return ReplaceAll(statusText, L"%VALUE%", std::to_wstring(progress)).substr(0, TRAY_TEXT_LENGTH);
}

std::wstring WaitText(const WaitTexts& texts, int32_t minutes)
{
    const int32_t wait = std::clamp(minutes, 1, MAX_WAIT_MINUTES);
    const int32_t hours = wait / MINUTES_PER_HOUR;
    const int32_t restMinutes = wait % MINUTES_PER_HOUR;
    if (hours == 0)
        return Filled(texts.minutes, L"%MINUTES%", wait);
    if (restMinutes == 0)
        return Filled(texts.hours, L"%HOURS%", hours);
    return Filled(Filled(texts.hoursMinutes, L"%HOURS%", hours), L"%MINUTES%", restMinutes);
}
