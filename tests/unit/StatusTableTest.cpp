/*
 * Tests the window's status table. KindOf maps a worker status and a run mode to the TickKind the
 * window acts on. TrayStepIcon gives the icon of a tray step, and TrayText fills every %VALUE% and
 * cuts the text to TRAY_TEXT_LENGTH. WaitText words a busy server's wait in minutes, hours or
 * both, clamped to between one minute and one day.
 */
#include "ui/StatusTable.h"

#include "run/RunMode.h"
#include "run/Statuses.h"

#include <gtest/gtest.h>

namespace {

TEST(StatusTable, KindsInBothModes)
{
    struct Case {
        int32_t status;
        TickKind manual;
        TickKind automatic;
    };
    // Only the closing statuses differ by mode: in automatic mode they close quietly, while manual
    // mode shows a closing notice. 137 is quiet in both modes.
    const Case cases[] = {
        {116, TickKind::Question, TickKind::Question},
        {119, TickKind::Question, TickKind::Question},
        {123, TickKind::Question, TickKind::Question},
        {127, TickKind::Question, TickKind::Question},
        {126, TickKind::DownloadFinished, TickKind::DownloadFinished},
        {131, TickKind::TrayStep, TickKind::TrayStep},
        {132, TickKind::TrayStep, TickKind::TrayStep},
        {149, TickKind::TrayStep, TickKind::TrayStep},
        {121, TickKind::ClosingNotice, TickKind::ClosingNotice},
        {135, TickKind::ClosingNotice, TickKind::ClosingNotice},
        {140, TickKind::ClosingNotice, TickKind::ClosingNotice},
        {145, TickKind::ClosingNotice, TickKind::ClosingNotice},
        {146, TickKind::ClosingNotice, TickKind::ClosingNotice},
        {147, TickKind::ClosingNotice, TickKind::ClosingNotice},
        {155, TickKind::ClosingNotice, TickKind::ClosingNotice},
        {152, TickKind::ClosingNotice, TickKind::ClosingNotice},
        {111, TickKind::ClosingNotice, TickKind::QuietClose},
        {112, TickKind::ClosingNotice, TickKind::QuietClose},
        {130, TickKind::ClosingNotice, TickKind::QuietClose},
        {139, TickKind::ClosingNotice, TickKind::QuietClose},
        {138, TickKind::ClosingNotice, TickKind::QuietClose},
        {156, TickKind::ClosingNotice, TickKind::QuietClose},
        {157, TickKind::ClosingNotice, TickKind::QuietClose},
        {137, TickKind::QuietClose, TickKind::QuietClose},
        {141, TickKind::Restart, TickKind::Restart},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KindOf(c.status, MODE_MANUAL), c.manual) << c.status;
        EXPECT_EQ(KindOf(c.status, MODE_AUTO), c.automatic) << c.status;
    }
    // Statuses near the handled ones that both modes ignore, with 999 well outside them.
    for (int32_t status : {101, 110, 113, 114, 115, 117, 118, 120, 122, 124, 125, 128, 129, 133, 134, 136, 142, 143,
                           144, 148, 150, 151, 153, 154, 158, 999}) {
        EXPECT_EQ(KindOf(status, MODE_MANUAL), TickKind::Nothing) << status;
        EXPECT_EQ(KindOf(status, MODE_AUTO), TickKind::Nothing) << status;
    }
}

TEST(StatusTable, TrayStepsAndTexts)
{
    // Each tray-step status has its own icon id.
    EXPECT_EQ(TrayStepIcon(131), 128);
    EXPECT_EQ(TrayStepIcon(132), 140);
    EXPECT_EQ(TrayStepIcon(149), 141);
    // Of these two kinds, only a tray step leaves the worker waiting for the window.
    EXPECT_TRUE(NeedsWaitingWorker(TickKind::TrayStep));
    EXPECT_FALSE(NeedsWaitingWorker(TickKind::ClosingNotice));
    EXPECT_EQ(TrayText(L"TarnvelOffice正在下载升级包，目前完成进度%VALUE%%", 45),
              L"TarnvelOffice正在下载升级包，目前完成进度45%");
    // Every placeholder is replaced, not just the first.
    EXPECT_EQ(TrayText(L"%VALUE% and %VALUE%", 7), L"7 and 7");
    // A 100-character text with no placeholder is cut to exactly TRAY_TEXT_LENGTH characters.
    EXPECT_EQ(TrayText(std::wstring(100, L'x'), 0).size(), TRAY_TEXT_LENGTH);
}

TEST(StatusTable, EveryStatusTheWindowActsOnLiesInTheStatusRange)
{
    // Scans 0 to 999 in both modes, so a status added to KindOf outside FIRST_STATUS..LAST_STATUS
    // fails here.
    for (int32_t status = 0; status < 1000; ++status) {
        if (KindOf(status, MODE_MANUAL) != TickKind::Nothing || KindOf(status, MODE_AUTO) != TickKind::Nothing) {
            EXPECT_GE(status, FIRST_STATUS);
            EXPECT_LE(status, LAST_STATUS) << status;
        }
    }
}

TEST(StatusTable, WaitOfABusyServer)
{
    // Three templates: minutes only, whole hours, and hours with minutes; the rows show the choice
    // follows the remainder, with 60 giving hours only and 61 giving both.
    const WaitTexts texts{L"%MINUTES% 分钟", L"%HOURS% 小时", L"%HOURS% 小时 %MINUTES% 分钟"};
    const struct {
        int32_t minutes;
        const wchar_t* said;
    } cases[] = {
        {1, L"1 分钟"},
        {45, L"45 分钟"},
        {59, L"59 分钟"},
        {60, L"1 小时"},
        {61, L"1 小时 1 分钟"},
        {125, L"2 小时 5 分钟"},
        {600, L"10 小时"},
        {1439, L"23 小时 59 分钟"},
        {1440, L"24 小时"},
        // Beyond the worker's promise: at least a minute, at most a day.
        {0, L"1 分钟"},
        {-30, L"1 分钟"},
        {1441, L"24 小时"},
        {INT32_MAX, L"24 小时"},
    };
    // Out-of-range values are clamped before wording: 0 and -30 become 1 minute, and 1441 and
    // INT32_MAX become 24 hours.
    for (const auto& c : cases)
        EXPECT_EQ(WaitText(texts, c.minutes), c.said) << c.minutes;
}

} // namespace
