/*
 * Gathers the Win32 taskbar and monitor geometry, passes it to TrayCornerPosition, and moves
 * dialogs there. It also raises an open dialog without leaving it topmost if it was not topmost
 * before.
 */
#include "ui/Placement_win.h"

#include "ui/Placement.h"

#include <optional>

namespace {

Rect ToRect(const RECT& rect)
{
    return {rect.left, rect.top, rect.right, rect.bottom};
}

// The shell's taskbar and its monitor's work area; none without a taskbar.
std::optional<TaskbarSite> FindTaskbar()
{
    // The shell taskbar is found by its window class. Without it or its rectangle, placement falls
    // back to the primary work area.
    const HWND taskbar = FindWindowW(L"Shell_TrayWnd", L"");
    RECT bounds;
    if (!taskbar || !GetWindowRect(taskbar, &bounds))
        return std::nullopt;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromRect(&bounds, MONITOR_DEFAULTTOPRIMARY), &monitor))
        return std::nullopt;
    return TaskbarSite{ToRect(bounds), ToRect(monitor.rcWork)};
}

} // namespace

void PlaceNearTray(HWND dialog)
{
    RECT window;
    if (!GetWindowRect(dialog, &window))
        return;
    RECT primaryWorkArea{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &primaryWorkArea, 0);
    const Point corner = TrayCornerPosition(window.right - window.left, window.bottom - window.top,
                                            FindTaskbar(), ToRect(primaryWorkArea));
    // Set topmost and not activated, so the dialog shows over other windows without taking the
    // focus.
    SetWindowPos(dialog, HWND_TOPMOST, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void BringToFront(HWND dialog)
{
    // The dialog is made topmost for a moment to come above other windows, then returned to its
    // earlier state.
    const bool topmost = (GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    ShowWindow(dialog, SW_SHOWNORMAL);
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (!topmost)
        SetWindowPos(dialog, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(dialog);
}
