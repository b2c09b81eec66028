// Opens message dialogs next to the notification area.
#pragma once
#include <windows.h>

// Moves `dialog`, unchanged in size and not activated, to the tray corner of the
// taskbar on the taskbar's monitor (see TrayCornerPosition) and makes it topmost.
void PlaceNearTray(HWND dialog);

// Shows `dialog` and makes it the foreground window above every other; it stays
// topmost only if it was. The caller's process must be allowed the foreground
// (a second start of the updater allows it before it asks): sharing input with
// the foreground thread is not needed, and keeps Wine from raising the dialog.
void BringToFront(HWND dialog);
