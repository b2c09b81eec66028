/*
 * Packs GetVersion's major and minor bytes as 0xMMmm; 6.1 gives 0x0601.
 */
#include "framework/SystemVersion_win.h"

#include <windows.h>

bool IsVistaOrLater()
{
    const DWORD version = GetVersion();
    return ((version & 0xFF) << 8 | ((version >> 8) & 0xFF)) >= 0x0600;
}
