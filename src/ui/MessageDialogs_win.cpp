#include "ui/MessageDialogs_win.h"

#include "framework/Text.h"
#include "ui/Placement_win.h"
#include "ui/WindowMessages.h"

#include <utility>

namespace {

constexpr UINT_PTR CLOSE_TIMER = 1000;
constexpr UINT CLOSE_AFTER_MS = 5000;

} // namespace

void DisableClose(HWND window)
{
    if (const HMENU menu = GetSystemMenu(window, FALSE))
        EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
}

std::wstring WindowText(HWND window)
{
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

BOOL TrayDialog::OnInitDialog()
{
    Dialog::OnInitDialog();
    PlaceNearTray(Window());
    return TRUE;
}

TimerCloseDlg::TimerCloseDlg(UINT templateId, HWND parent) : TrayDialog(templateId, parent)
{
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
    if (m_closeTimer)
        KillTimer(Window(), std::exchange(m_closeTimer, 0));
    TrayDialog::OnCancel();
}

HasNewOfficeDlg::HasNewOfficeDlg(HWND parent) : TrayDialog(IDD_HAS_NEW_OFFICE, parent)
{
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
    const HWND text = GetDlgItem(Window(), IDC_SPACE_TEXT);
    const std::wstring filled =
        ReplaceAll(ReplaceAll(WindowText(text), L"%P%", m_driveText), L"%SPACE%", m_megabyteText);
    SetWindowTextW(text, filled.c_str());
    return TrayDialog::OnInitDialog();
}
