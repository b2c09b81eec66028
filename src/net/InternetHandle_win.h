// Owner of a WinINet handle (session, connection, request or search).
#pragma once
#include "framework/UniqueHandle_win.h"

#include <wininet.h>

struct InternetHandleTraits {
    using Handle = HINTERNET;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle handle) { InternetCloseHandle(handle); }
};

using UniqueInternetHandle = UniqueHandle<InternetHandleTraits>;
