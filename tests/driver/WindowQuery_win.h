// What the driver sees of the other programs' windows in its desktop.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The visible top-level windows, front to back.
std::vector<HWND> VisibleTopLevelWindows();
// Every control inside `window`, nested ones included.
std::vector<HWND> Controls(HWND window);

std::wstring ClassOf(HWND window);
// Asks the window itself (WM_GETTEXT): controls of other processes are not
// read by GetWindowText. A hung window reads as empty.
std::wstring TextOf(HWND window);
// A caption as the user reads it: "&Save" is "Save", "&&" is "&".
std::wstring WithoutAccelerators(const std::wstring& caption);

// The frontmost visible dialog (class #32770) whose title or some control's
// text contains `text`; null when there is none.
HWND FindDialog(const std::wstring& text);
// The button of `dialog` whose caption, read without accelerators, is
// `caption`; null when there is none.
HWND FindButton(HWND dialog, const std::wstring& caption);

// The desktop's taskbar, which holds the notification area; null without one.
HWND FindTaskbar();
// The frontmost visible popup menu (class #32768); null when none is open.
HWND FindPopupMenu();
// The screen point a click on the rightmost notification-area icon aims at.
POINT RightmostTrayIconCenter(HWND taskbar);
// The id of the process that owns `window`.
DWORD ProcessOf(HWND window);
// The grey levels (0 black, 255 white) of what the screen shows inside
// `window`, a few pixels of its frame left out.
std::vector<int> GreyLevels(HWND window);
