// Message boxes whose text comes from the string table.
#pragma once
#include <windows.h>

// Shows string `textId` with the application title (IDS_APP_TITLE) as caption.
int ShowMessageBox(UINT textId, UINT type = MB_OK);
