// What the main window does with each status the worker publishes.
#pragma once
#include <cstdint>
#include <string>

enum class TickKind {
    Question,         // a dialog asks; the answer goes back to the worker
    DownloadFinished, // install now, later or never
    TrayStep,         // the tray icon changes; answered at once
    ClosingNotice,    // a notice, then the program ends
    QuietClose,       // the program ends without a word
    Restart,          // the updater was replaced: start the new one
    Nothing,
};

// The kind of `status` in run mode `mode` (MODE_MANUAL or MODE_AUTO).
TickKind KindOf(int32_t status, int32_t mode);

// Whether the kind waits for the worker to be waiting for an answer.
bool NeedsWaitingWorker(TickKind kind);

// Whether the run is replacing the suite's files at `status`: from the install
// step on, a stop must wait until the run has installed or rolled back.
bool MustFinish(int32_t status);

// The tray icon of a tray step.
int32_t TrayStepIcon(int32_t status);

// A status text with "%VALUE%" replaced by `progress`, cut to what a tray tip holds.
std::wstring TrayText(const std::wstring& statusText, int32_t progress);

// Tips, balloons and balloon titles hold at most this many characters.
constexpr size_t TRAY_TEXT_LENGTH = 63;

// The forms of a wait, from the string table, with their placeholders.
struct WaitTexts {
    std::wstring minutes;      // %MINUTES%
    std::wstring hours;        // %HOURS%
    std::wstring hoursMinutes; // %HOURS%, %MINUTES%
};

// The wait a busy server asks (the progress of IDS_SERVER_BUSY) as one says it:
// "45 分钟", from an hour on "2 小时" or "2 小时 5 分钟". Less than a minute reads
// as one, more than the longest wait a server may ask as that wait.
std::wstring WaitText(const WaitTexts& texts, int32_t minutes);
