// Functions of later Windows versions, looked up at run time so that the
// programs still load on Windows XP SP3, where they are missing.
#pragma once
#include <windows.h>

// The function `name` of the loaded system library `library`; null where the
// system lacks it. `FunctionPointer` is its pointer type, calling convention included.
template <typename FunctionPointer>
FunctionPointer SystemFunction(const wchar_t* library, const char* name)
{
    const HMODULE module = GetModuleHandleW(library);
    if (!module)
        return nullptr;
    return reinterpret_cast<FunctionPointer>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
