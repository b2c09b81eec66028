/*
 * Loads the message and the title from the string table and shows a message box with no owner
 * window.
 */
#include "framework/MessageBox_win.h"

#include "framework/FrameworkIds.h"
#include "framework/ResourceString_win.h"

int ShowMessageBox(UINT textId, UINT type)
{
    const std::wstring text = LoadResourceString(textId);
    const std::wstring caption = LoadResourceString(IDS_APP_TITLE);
    return MessageBoxW(nullptr, text.c_str(), caption.c_str(), type);
}
