// Opens message dialogs next to the notification area.
#pragma once
#include <windows.h>

// Moves `dialog`, unchanged in size and not activated, to the tray corner of the
// taskbar on the taskbar's monitor (see TrayCornerPosition) and makes it topmost.
void PlaceNearTray(HWND dialog);
