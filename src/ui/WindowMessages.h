// Window messages and commands of the updater's windows.
#pragma once
#include <windows.h>

// Notification-area callback of the main window; lParam is the mouse message.
constexpr UINT WM_TRAY_NOTIFY = 0x046F;
// The tray menu's only item.
constexpr UINT ID_TRAY_EXIT = 1136;
// Bring the current dialog forward, or show the balloon; posted by a second start.
constexpr UINT WM_ACTIVATE_UPDATER = 0x0471;
// Fetch and open the release notes; posted by the offer's "更新列表" button.
constexpr UINT WM_SHOW_UPDATE_LIST = 0x0472;
