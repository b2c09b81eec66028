/*
 * Implements the tray-placed message dialogs. Each one places itself beside the notification area
 * while it initialises. Some first fill placeholders in their text, and a few close themselves on
 * a timer or report a button press to the parent window.
 */
#include "ui/MessageDialogs_win.h"

#include "framework/ResourceString_win.h"
#include "framework/Text.h"
#include "ui/Placement_win.h"
#include "ui/WindowMessages.h"

#include <utility>

namespace {

// Timer id that the self-closing notices use on their own windows.
constexpr UINT_PTR CLOSE_TIMER = 1000;
constexpr UINT CLOSE_AFTER_MS = 5000;

// Replaces `token` in the text of the dialog's control `controlId` with `value`.
void FillPlaceholder(HWND dialog, int controlId, const wchar_t* token, const std::wstring& value)
{
    const HWND control = GetDlgItem(dialog, controlId);
    // Every occurrence of the token is replaced, and the control's text is written back.
    SetWindowTextW(control, ReplaceAll(WindowText(control), token, value).c_str());
}

} // namespace

void DisableClose(HWND window)
{
    if (const HMENU menu = GetSystemMenu(window, FALSE))
        EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
}

std::wstring WindowText(HWND window)
{
    // The buffer has one extra character for the terminator. The result is cut to the count
    // actually copied, so it is empty when the control has no text.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

WaitTexts LoadWaitTexts()
{
    return {LoadResourceString(IDS_WAIT_MINUTES), LoadResourceString(IDS_WAIT_HOURS),
            LoadResourceString(IDS_WAIT_HOURS_MINUTES)};
}

BOOL TrayDialog::OnInitDialog()
{
    Dialog::OnInitDialog();
    PlaceNearTray(Window());
    return TRUE;
}

TimerCloseDlg::TimerCloseDlg(UINT templateId, HWND parent) : TrayDialog(templateId, parent)
{
    // The timer ends the notice through WM_CLOSE, the same path the close box takes.
    OnTimer(CLOSE_TIMER, [this] { SendMessageW(Window(), WM_CLOSE, 0, 0); });
}

BOOL TimerCloseDlg::OnInitDialog()
{
    TrayDialog::OnInitDialog();
    m_closeTimer = SetTimer(Window(), CLOSE_TIMER, CLOSE_AFTER_MS, nullptr);
    return TRUE;
}

void TimerCloseDlg::OnCancel()
{
    // std::exchange zeroes the id, so the timer is killed only once even if cancel runs twice.
    if (m_closeTimer)
        KillTimer(Window(), std::exchange(m_closeTimer, 0));
    TrayDialog::OnCancel();
}

HasNewOfficeDlg::HasNewOfficeDlg(HWND parent) : TrayDialog(IDD_HAS_NEW_OFFICE, parent)
{
    // The message is posted to the parent and the dialog is not ended, so the question stays open
    // while the notes are shown.
    OnCommand(IDC_UPDATE_LIST, [this] { PostMessageW(Parent(), WM_SHOW_UPDATE_LIST, 0, 0); });
}

WaitDlg::WaitDlg(HWND parent) : TrayDialog(IDD_WAIT, parent)
{
    OnCommand(IDC_LATER, [this] { EndDialog(IDC_LATER); });
}

BOOL WaitDlg::OnInitDialog()
{
    TrayDialog::OnInitDialog();
    DisableClose(Window());
    return TRUE;
}

PartitionDlg::PartitionDlg(HWND parent, std::wstring driveText, std::wstring megabyteText)
    : TrayDialog(IDD_PARTITION, parent), m_driveText(std::move(driveText)), m_megabyteText(std::move(megabyteText))
{
}

BOOL PartitionDlg::OnInitDialog()
{
    // Both placeholders sit in the same control and are filled before the base class places the
    // dialog.
    FillPlaceholder(Window(), IDC_SPACE_TEXT, L"%P%", m_driveText);
    FillPlaceholder(Window(), IDC_SPACE_TEXT, L"%SPACE%", m_megabyteText);
    return TrayDialog::OnInitDialog();
}

ServerBusyDlg::ServerBusyDlg(HWND parent, int32_t waitMinutes)
    : TrayDialog(IDD_SERVER_BUSY, parent), m_waitMinutes(waitMinutes)
{
}

BOOL ServerBusyDlg::OnInitDialog()
{
    FillPlaceholder(Window(), IDC_WAIT_TEXT, L"%WAIT%", WaitText(LoadWaitTexts(), m_waitMinutes));
    return TrayDialog::OnInitDialog();
}
